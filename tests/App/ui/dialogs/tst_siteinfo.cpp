// The site-information pop-up: each site type's texts, label style, certificate area and height,
// and the certificate button's order of hide and signal.
#include "Application.h"
#include "Kv_Popup_SiteInfo.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

// Sets site types on a pop-up and compares its labels, certificate area and size with a table,
// then tries two ways it hides: the certificate button and losing activation. Each test, and each
// table row, builds its own pop-up, so no state carries over except where a row sets an earlier
// type on purpose. The pop-up is shown and exposed before its parts are checked, because a child
// widget counts as visible only when its parents are.
class TestSiteInfo : public QObject {
    Q_OBJECT
private slots:
    void types_data()
    {
        // The type set before the one under test, or -1 for none.
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("infoShown");
        QTest::addColumn<QString>("info");
        QTest::addColumn<QString>("style");
        QTest::addColumn<QString>("desc");
        QTest::addColumn<bool>("certificate");
        QTest::addColumn<int>("height");
        const QString notSecure = "Your Connection to this site is not secure";
        const QString notSecureDesc = "You should not enter any sensitive information on this site (for example, "
                                      "passwords or credit cards) because it could be stolen by attackers. ";
        const QString secureDesc = "Your information (for example, passwords or credit card numbers) is private "
                                   "when it is sent to this sit. ";
        // Built from the product name at run time, so the row follows the application's name.
        const QString internal = QStringLiteral("You're viewing a secure %1 page").arg(Application::GetProductCHName());
        const QString file = "You're viewing a local or shared file";
        // Types 0 and 2 share their texts and both lack the certificate area, yet differ in
        // height: 160 against 220.
        QTest::newRow("0") << -1 << 0 << true << notSecure << "color:#CB4638;" << notSecureDesc << false << 160;
        QTest::newRow("1") << -1 << 1 << true << "Connection is secure" << "color:#2F7E3e;" << secureDesc << true << 220;
        QTest::newRow("2") << -1 << 2 << true << notSecure << "color:#CB4638;" << notSecureDesc << false << 220;
        QTest::newRow("3") << -1 << 3 << false << QString() << QString() << file << false << 100;
        // 7 and 255 expect the same result. The layout is that of type 3, with no info line and a
        // height of 100, but the description is the one for internal pages.
        QTest::newRow("7") << -1 << 7 << false << QString() << QString() << internal << false << 100;
        QTest::newRow("255") << -1 << 255 << false << QString() << QString() << internal << false << 100;
        // The last two rows change a type already set. Going from 3 to 1 must bring back the info
        // line and certificate area; going from 1 to 0 must hide that area again and shrink the
        // height from 220 to 160.
        QTest::newRow("1 after 3") << 3 << 1 << true << "Connection is secure" << "color:#2F7E3e;" << secureDesc << true
                                   << 220;
        QTest::newRow("0 after 1") << 1 << 0 << true << notSecure << "color:#CB4638;" << notSecureDesc << false << 160;
    }
    void types()
    {
        QFETCH(int, before);
        QFETCH(int, type);
        QFETCH(bool, infoShown);
        QFETCH(QString, info);
        QFETCH(QString, style);
        QFETCH(QString, desc);
        QFETCH(bool, certificate);
        QFETCH(int, height);
        Kv_Popup_SiteInfo popup;
        if (before >= 0)
            popup.setSiteType(before);
        popup.setSiteType(type);
        popup.show();
        QVERIFY(QTest::qWaitForWindowExposed(&popup));
        auto* infoLabel = popup.findChild<QLabel*>("infoLabel");
        auto* descLabel = popup.findChild<QLabel*>("descLabel");
        auto* line = popup.findChild<QWidget*>("line");
        auto* buttonFrame = popup.findChild<QWidget*>("buttonFrame");
        auto* button = popup.findChild<QPushButton*>("sslButton");
        QVERIFY(infoLabel && descLabel && line && buttonFrame && button);
        QCOMPARE(popup.siteType(), type);
        QCOMPARE(infoLabel->isVisible(), infoShown);
        // Rows without an info line hold empty strings here, so its text and style are compared
        // only when it is shown.
        if (infoShown) {
            QCOMPARE(infoLabel->text(), info);
            QCOMPARE(infoLabel->styleSheet(), style);
        }
        QCOMPARE(descLabel->text(), desc);
        QCOMPARE(line->isVisible(), certificate);
        QCOMPARE(buttonFrame->isVisible(), certificate);
        if (certificate)
            QCOMPARE(button->text(), QStringLiteral("Certificate (Valid)"));
        const QMargins m = popup.shadowMargins();
        QCOMPARE(popup.width(), 320);
        // The table's heights leave out the shadow, so the top and bottom margins are added. The
        // width of 320 is compared as it stands.
        QCOMPARE(popup.height(), height + m.top() + m.bottom());
        QCOMPARE(popup.leftShadowMargin(), m.left());
    }

    // The page's handler may show a window of its own: the pop-up is gone first.
    void certificateButtonHidesThenSignals()
    {
        Kv_Popup_SiteInfo popup;
        popup.setSiteType(1);
        popup.show();
        QVERIFY(QTest::qWaitForWindowExposed(&popup));
        // Starts as true so that the test also fails if the slot never runs. Visibility has to be
        // read inside the slot, since after the click the pop-up is hidden whichever came first.
        bool visibleAtSignal = true;
        connect(&popup, &Kv_Popup_SiteInfo::OnSSLClicked, this, [&] { visibleAtSignal = popup.isVisible(); });
        QSignalSpy spy(&popup, &Kv_Popup_SiteInfo::OnSSLClicked);
        QTest::mouseClick(popup.findChild<QPushButton*>("sslButton"), Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
        QVERIFY(!visibleAtSignal);
        QVERIFY(!popup.isVisible());
    }

    void hidesOnDeactivation()
    {
        Kv_Popup_SiteInfo popup;
        popup.show();
        QVERIFY(QTest::qWaitForWindowExposed(&popup));
        // Sent straight to the pop-up, so the test doesn't depend on the desktop moving the focus.
        // sendEvent() returns after the event is handled, so the check can follow at once.
        QEvent deactivate(QEvent::WindowDeactivate);
        QApplication::sendEvent(&popup, &deactivate);
        QVERIFY(!popup.isVisible());
    }
};

QTEST_MAIN(TestSiteInfo)
#include "tst_siteinfo.moc"
