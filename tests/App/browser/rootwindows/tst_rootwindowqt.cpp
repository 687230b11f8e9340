// Real root windows on the test's display, with the page engine: main and page windows created,
// placed, found and closed through the manager; private windows with their own contexts and cache
// folders, removed after the window is gone.

#include "BrowserSchemeHandler.h"
#include "Config.h"
#include "MainContextImpl.h"
#include "RootWindowManagerImpl.h"
#include "RootWindowQt.h"
#include "WindowPlacement.h"

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QWebEngineProfile>
#include <QtTest>

class TestRootWindowQt : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void mainWindowsArePlacedAndCascaded();
    void pageWindowIsPlacedOnItsScreen();
    void privateWindowsOfOneSecondKeepApart();
    void closeSequenceTellsTheManagerOnce();

private:
    RootWindowManagerImpl *manager() const { return context_->rootWindowManager(); }
    void closeAll();
    MainContextImpl *context_ = nullptr;
};

void TestRootWindowQt::initTestCase()
{
    Config::setGeometry(QByteArray());
    // Windows may all close here without ending the process.
    context_ = new MainContextImpl(false);
    QByteArray arg0("tst_rootwindowqt");
    char *argv[] = {arg0.data(), nullptr};
    QCOMPARE(context_->Initialize(1, argv), -1);
    QVERIFY(manager());
}

void TestRootWindowQt::cleanupTestCase()
{
    closeAll();
    context_->Shutdown();
    delete context_;
}

void TestRootWindowQt::closeAll()
{
    manager()->CloseAllWindows(true);
    QTRY_VERIFY_WITH_TIMEOUT(manager()->GetRootWindows().empty(), 20000);
}

void TestRootWindowQt::mainWindowsArePlacedAndCascaded()
{
    RootWindowConfig config;
    config.url = "korvanta://home";
    int32_t *idOut = nullptr;
    config.window_id_out = nullptr;
    RootWindowRef first = manager()->CreateRootWindow(config);
    idOut = config.window_id_out;
    QVERIFY(idOut);
    QCOMPARE(*idOut, first->GetWindowId());
    QCOMPARE(first->GetWindowKind(), int(kKindMainWindow));
    QVERIFY(first->GetWidget());
    QCOMPARE(first->GetWidget()->metaObject()->className(), "MainWindow");
    QTRY_VERIFY(first->IsVisible());

    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QCOMPARE(first->GetWidget()->geometry(), WindowPlacement::defaultPlacement(area));

    RootWindowRef second = manager()->CreateRootWindow(RootWindowConfig());
    QCOMPARE(second->GetWidget()->geometry(), first->GetWidget()->geometry().translated(22, 30));
    QCOMPARE(manager()->GetLastMainWindow(), second);
    QCOMPARE(manager()->GetRootWindowById(first->GetWindowId()), first);
    QVERIFY(first->GetWindowId() != second->GetWindowId());
    closeAll();
}

void TestRootWindowQt::pageWindowIsPlacedOnItsScreen()
{
    const int id = manager()->OpenUrl(QStringLiteral("korvanta://home"), 0, QRect(-1, -1, 0, 0), 0, 0x1);
    RootWindowRef page = manager()->GetRootWindowById(id);
    QVERIFY(page);
    QCOMPARE(page->GetWindowKind(), int(kKindPageWindow));
    QVERIFY(page->IsPopup());
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QTRY_COMPARE(page->GetWidget()->geometry(), WindowPlacement::initialPlacement(QRect(-1, -1, 0, 0), area));
    QCOMPARE(manager()->GetMainWindowCount(), 0);
    closeAll();
}

void TestRootWindowQt::privateWindowsOfOneSecondKeepApart()
{
    RootWindowConfig priv;
    priv.inprivate = true;
    RootWindowRef a = manager()->CreateRootWindow(priv);
    RootWindowRef b = manager()->CreateRootWindow(priv);
    RootWindowRef normal = manager()->CreateRootWindow(RootWindowConfig());
    auto *qa = static_cast<RootWindowQt *>(a.get());
    auto *qb = static_cast<RootWindowQt *>(b.get());

    // The views asked for their contexts while the windows were built.
    QTRY_VERIFY(!qa->inprivateId().empty() && !qb->inprivateId().empty());
    const QString pathA = qa->inprivateCachePath();
    const QString pathB = qb->inprivateCachePath();
    QVERIFY2(pathA != pathB, qPrintable(pathA));
    QVERIFY(QDir(pathA).exists());
    QVERIFY(QDir(pathB).exists());

    // One context for the whole window, off the record; the ordinary window shares the global one.
    CefRefPtr<CefRequestContext> ctxA = a->GetRequestContext();
    QCOMPARE(a->GetRequestContext().get(), ctxA.get());
    QVERIFY(ctxA->profile()->isOffTheRecord());
    QVERIFY(b->GetRequestContext()->profile() != ctxA->profile());
    QVERIFY(normal->GetRequestContext()->IsGlobal());
    QCOMPARE(manager()->GetInprivateWindowCount(), 2);
    QCOMPARE(manager()->FindRootWindowByFlag(16, true)->IsInprivate(), true);

    ctxA = nullptr;
    a = nullptr;
    b = nullptr;
    qa = qb = nullptr;
    manager()->CloseAllInprivateWindows();
    QTRY_COMPARE_WITH_TIMEOUT(manager()->GetInprivateWindowCount(), 0, 20000);
    QCOMPARE(manager()->GetRootWindows().size(), size_t(1));
    // Each folder goes about a second after its window.
    QTRY_VERIFY_WITH_TIMEOUT(!QDir(pathA).exists() && !QDir(pathB).exists(), 10000);
    closeAll();
}

void TestRootWindowQt::closeSequenceTellsTheManagerOnce()
{
    RootWindowRef w = manager()->CreateRootWindow(RootWindowConfig());
    QPointer<QWidget> widget = w->GetWidget();
    QVERIFY(widget);
    // Only the window closed: the manager keeps it.
    w->OnNativeWindowClosed();
    QTest::qWait(300);
    QCOMPARE(manager()->GetRootWindows().size(), size_t(1));
    QVERIFY(widget);
    // Its browser is gone too: the widget goes and the manager is told.
    w->OnNativeWindowDestroyed();
    QTRY_VERIFY(manager()->GetRootWindows().empty());
    QTRY_VERIFY(!widget);
    QVERIFY(!w->GetWidget());
}

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    BrowserSchemeHandler::registerScheme();
    QApplication app(argc, argv);
    TestRootWindowQt test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_rootwindowqt.moc"
