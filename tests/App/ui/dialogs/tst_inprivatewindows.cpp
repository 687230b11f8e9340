// The in-private pop-up over real root windows (three in-private, one normal) with the page engine:
// its count follows the manager, and its button closes the in-private windows, its own among them,
// while the normal window and the process stay.
#include "BrowserSchemeHandler.h"
#include "Config.h"
#include "Kv_Popup_Inprivate.h"
#include "MainContextImpl.h"
#include "RootWindowManagerImpl.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

// Starts the browser context once for the suite, opens root windows through its manager, and
// checks the pop-up against the manager's own count. manager() reads context_, so it can be used
// only between initTestCase() and the deletion in cleanupTestCase(). Windows close through the
// event loop, so each close is followed by polling, not by an immediate check. The file has its
// own main() because some settings must precede the application object.
class TestInprivateWindows : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        Config::setGeometry(QByteArray());
        context_ = new MainContextImpl(false); // windows may all close without ending the process
        QByteArray arg0("tst_inprivatewindows");
        char* argv[] = {arg0.data(), nullptr};
        // A result of -1 means start-up goes on. argv points into the local arg0, so these
        // pointers are good only until this function returns.
        QCOMPARE(context_->Initialize(1, argv), -1);
    }
    void cleanupTestCase()
    {
        manager()->CloseAllWindows(true);
        // The manager's list must be empty before Shutdown() and the delete, so this waits up to
        // 20 seconds for the last window to go.
        QTRY_VERIFY_WITH_TIMEOUT(manager()->GetRootWindows().empty(), 20000);
        context_->Shutdown();
        delete context_;
    }

    void countAndCloseAll()
    {
        RootWindowConfig priv;
        priv.inprivate = true;
        std::vector<RootWindowRef> inprivate;
        for (int i = 0; i < 3; ++i)
            inprivate.push_back(manager()->CreateRootWindow(priv));
        RootWindowRef normal = manager()->CreateRootWindow(RootWindowConfig());
        QCOMPARE(manager()->GetInprivateWindowCount(), 3);
        QSignalSpy quitting(qApp, &QCoreApplication::aboutToQuit);

        // As the in-private main window wires its pop-up.
        QPointer<Kv_Popup_Inprivate> popup = new Kv_Popup_Inprivate(inprivate[0]->GetWidget());
        // The lambdas hold this pointer by value, so the manager has to outlive the pop-up.
        RootWindowManagerImpl* m = manager();
        popup->setWindowCounter([m] { return m->GetInprivateWindowCount(); });
        connect(popup, &Kv_Popup_Inprivate::exitInprivate, this, [m] { m->CloseAllInprivateWindows(); });
        auto* count = popup->findChild<QLabel*>("labelCount");
        popup->show();
        QCOMPARE(count->text(), QStringLiteral("3 inprivate windows opened."));
        popup->hide();

        inprivate[2]->Close(true);
        // Drops the test's own handle as well, so that nothing here still refers to the window
        // while the count falls from 3 to 2.
        inprivate.pop_back();
        QTRY_COMPARE_WITH_TIMEOUT(manager()->GetInprivateWindowCount(), 2, 20000);
        popup->show();
        QCOMPARE(count->text(), QStringLiteral("2 inprivate windows opened."));

        // The remaining handles go before the click. Only the normal window's is kept, for the
        // check at the end.
        inprivate.clear();
        QTest::mouseClick(popup->findChild<QPushButton*>("button_close"), Qt::LeftButton);
        // The pop-up may already have been deleted with its window when the click returns, so a
        // null pointer counts as hidden.
        QVERIFY(!popup || !popup->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(manager()->GetInprivateWindowCount(), 0, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(popup.isNull(), 20000); // gone with its window
        QCOMPARE(manager()->GetRootWindows().size(), size_t(1));
        QVERIFY(normal->GetWidget() && normal->GetWidget()->isVisible());
        QCOMPARE(quitting.count(), 0);
    }

private:
    RootWindowManagerImpl* manager() const { return context_->rootWindowManager(); }
    MainContextImpl* context_ = nullptr;
};

int main(int argc, char** argv)
{
    // Qt needs this attribute set before the QApplication is constructed. The scheme is registered
    // at the same early point, which QTEST_MAIN would leave no room for.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    BrowserSchemeHandler::registerScheme();
    QApplication app(argc, argv);
    TestInprivateWindows test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_inprivatewindows.moc"
