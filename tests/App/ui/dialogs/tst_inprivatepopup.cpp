// The in-private pop-up: the count read on every showing, and its button closing the in-private
// windows (the pop-up's own among them) only after it has hidden.
#include "Kv_Popup_Inprivate.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <vector>

class TestInprivatePopup : public QObject {
    Q_OBJECT
private slots:
    void countAndCloseAll()
    {
        std::vector<QPointer<QWidget>> inprivate;
        for (int i = 0; i < 3; ++i) {
            auto* window = new QWidget;
            window->setWindowTitle(QStringLiteral("inprivate %1").arg(i));
            window->show();
            inprivate.push_back(window);
        }
        QWidget normal;
        normal.show();
        auto alive = [&inprivate] {
            return int(std::count_if(inprivate.begin(), inprivate.end(), [](const QPointer<QWidget>& w) { return !w.isNull(); }));
        };
        // The pop-up belongs to the first in-private window and is deleted with it.
        QPointer<Kv_Popup_Inprivate> popup = new Kv_Popup_Inprivate(inprivate[0]);
        popup->setWindowCounter(alive);
        bool visibleWhenClosing = true;
        connect(popup, &Kv_Popup_Inprivate::exitInprivate, this, [&] {
            visibleWhenClosing = popup && popup->isVisible();
            for (auto& w : inprivate)
                delete w.data(); // at once, as a careless receiver would
        });
        auto* count = popup->findChild<QLabel*>("labelCount");
        QVERIFY(count);
        popup->show();
        QCOMPARE(count->text(), QStringLiteral("3 inprivate windows opened."));
        popup->hide();
        delete inprivate[2].data();
        popup->show();
        QCOMPARE(count->text(), QStringLiteral("2 inprivate windows opened."));

        QSignalSpy spy(popup.data(), &Kv_Popup_Inprivate::exitInprivate);
        QTest::mouseClick(popup->findChild<QPushButton*>("button_close"), Qt::LeftButton);
        QVERIFY(popup);
        QVERIFY(!popup->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(alive(), 0, 5000);
        QVERIFY(!visibleWhenClosing);
        QVERIFY(popup.isNull());
        QVERIFY(normal.isVisible());
    }

    void texts()
    {
        Kv_Popup_Inprivate popup;
        QCOMPARE(popup.contentWidget()->findChild<QLabel*>("labelTitle")->text(), QStringLiteral("InPrivate browse"));
        QCOMPARE(popup.findChild<QPushButton*>("button_close")->text(), QStringLiteral("Colose all inprivate window"));
        QCOMPARE(popup.size(), QSize(350, 200));
        QCOMPARE(popup.findChild<QLabel*>("labelTitle")->text(), QStringLiteral("Inprivate browse")); // the caption
        auto* icon = popup.findChild<QLabel*>("label");
        QVERIFY(!icon->pixmap(Qt::ReturnByValue).isNull()); // the image is in the library's resources
    }
};

QTEST_MAIN(TestInprivatePopup)
#include "tst_inprivatepopup.moc"
