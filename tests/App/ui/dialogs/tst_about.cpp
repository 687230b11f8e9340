// The About card: its version texts, the card's slides and dodges driven to their ends, its links
// and its picture on the veil.
#include "Config.h"
#include "Kv_Dialog_About.h"
#include "KvUiSupport.h"
#include "WindowManagerFixture.h"

#include <QFrame>
#include <QLabel>
#include <QPropertyAnimation>
#include <QToolButton>
#include <QtTest>

namespace {

// Runs the card's current move to its end.
void finishMove(Kv_Dialog_About& dialog)
{
    // Setting the time to the full duration makes Qt apply the end value and stop the animation at
    // once, so no test waits for it to play. An animation that is not running is left alone.
    QPropertyAnimation* animation = dialog.animation();
    if (animation->state() == QAbstractAnimation::Running)
        animation->setCurrentTime(animation->duration());
}

// The slide does not have to be running as soon as the dialog is shown, so this polls for it.
// Calling finishMove() too early would do nothing, and the slide would then play during the
// checks.
void waitForSlideIn(Kv_Dialog_About& dialog)
{
    QTRY_VERIFY_WITH_TIMEOUT(dialog.animation()->state() == QAbstractAnimation::Running, 5000);
    finishMove(dialog);
}

} // namespace

// Each dialog here is built over parent_, a 1000 by 700 window that init() makes anew for every
// test and data row. The tests reach the dialog's parts by object name and push its animation to
// the end with finishMove(), so that positions can be compared exactly.
class TestAbout : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        parent_.reset(new QWidget);
        QPalette pal = parent_->palette();
        // The green tint matters to slideInAndOut(), which looks for it in the darkened picture of
        // the window.
        pal.setColor(QPalette::Window, QColor(200, 230, 200));
        parent_->setPalette(pal);
        parent_->setAutoFillBackground(true);
        parent_->resize(1000, 700);
        parent_->show();
        QVERIFY(QTest::qWaitForWindowExposed(parent_.get()));
    }
    void cleanup() { parent_.reset(); }

    void versionLine_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("expected");
        QTest::newRow("running architecture") << "x86_64" << "Korvanta:2.4.1.7(build 311) linux_x86_64";
        QTest::newRow("empty: the build's") << "" << "Korvanta:2.4.1.7(build 311) linux_arm64";
    }
    void versionLine()
    {
        QFETCH(QString, current);
        QFETCH(QString, expected);
        // The last argument is the build's architecture and appears only when current is empty: ""
        // gives linux_arm64, while x86_64 takes precedence over it.
        QCOMPARE(Kv_Dialog_About::versionLine("Korvanta", "2.4.1.7", 311, "linux", current, "arm64"), expected);
    }

    void texts()
    {
        Kv_Dialog_About dialog(parent_.get());
        const QString qt = dialog.findChild<QLabel*>("qtLabel")->text();
        QVERIFY2(qt.startsWith("CEF ") && qt.endsWith(", Qt " + QString::fromLatin1(qVersion())), qPrintable(qt));
        // Asks for a real version number after "CEF ": digits, a dot, and more digits or dots up
        // to the comma.
        QVERIFY2(QRegularExpression("^CEF [0-9]+\\.[0-9.]+, ").match(qt).hasMatch(), qPrintable(qt));
        const QString version = dialog.findChild<QLabel*>("versionLabel")->text();
        QVERIFY2(version.contains("(build ") && version.endsWith(" " + QSysInfo::kernelType() + "_" +
                                                                  QSysInfo::currentCpuArchitecture()),
                 qPrintable(version));
        const QString terms = dialog.findChild<QLabel*>("termsLabel")->text();
        QVERIFY(terms.contains("href=\"korvanta://terms\"") && terms.contains("href=\"korvanta://privacy\""));
        // With openExternalLinks on, QLabel would open the address itself and not emit
        // linkActivated, the signal that linkOpensPageAndCloses() depends on.
        QVERIFY(!dialog.findChild<QLabel*>("termsLabel")->openExternalLinks());
        QCOMPARE(dialog.windowTitle(), QStringLiteral("About dialog"));
    }

    void slideInAndOut_data()
    {
        QTest::addColumn<bool>("composited");
        QTest::newRow("no compositor: a darkened picture of the window") << false;
        QTest::newRow("compositor: a translucent veil") << true;
    }
    void slideInAndOut()
    {
        QFETCH(bool, composited);
        // wm_ is shared by all tests, so each row sets the compositor state it needs, and does so
        // before the dialog exists.
        if (composited)
            QVERIFY(wm_.startCompositor());
        else
            QVERIFY(wm_.stopCompositor());
        QCOMPARE(KvUi::translucencyAvailable(), composited);
        // With dodging off, the pointer reaching the close button cannot start another move before
        // the click below.
        Config::setDontMoveAbout(true);
        Kv_Dialog_About dialog(parent_.get());
        dialog.setGeometry(parent_->geometry());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTRY_VERIFY_WITH_TIMEOUT(dialog.animation()->state() == QAbstractAnimation::Running, 5000);
        const QSize veil = dialog.size();
        // The card is 700 by 420 and starts just beyond the left edge, centred in height. On a
        // veil of 1000 by 700 that is (-700, 140), and the slide ends at (150, 140).
        QCOMPARE(dialog.animation()->startValue().toPoint(), QPoint(-700, (veil.height() - 420) / 2));
        finishMove(dialog);
        QCOMPARE(dialog.card()->pos(), QPoint((veil.width() - 700) / 2, (veil.height() - 420) / 2));
        QVERIFY(dialog.isVisible());

        // The card on the veil: white in the middle, the window darkened around it.
        const QImage picture = dialog.grab().toImage();
        // 100 pixels below the centre is still on the card, which reaches 210 each way; (20, 20)
        // lies outside it.
        const QColor card = picture.pixelColor(veil.width() / 2, veil.height() / 2 + 100);
        const QColor around = picture.pixelColor(20, 20);
        QCOMPARE(card, QColor(Qt::white));
        // Without a compositor the veil must be opaque and darker than the parent, yet with more
        // green than blue, which shows that it holds the window's picture and not a plain grey.
        if (composited) // the compositor lays it over the window
            QCOMPARE(around, QColor(0, 0, 0, 70));
        else
            QVERIFY2(around.alpha() == 255 && around.lightness() < QColor(200, 230, 200).lightness() &&
                         around.green() > around.blue(),
                     qPrintable(around.name(QColor::HexArgb)));

        QTest::mouseClick(dialog.findChild<QToolButton*>("closeButton"), Qt::LeftButton);
        // Closing slides the card up until its bottom edge meets the top of the veil. The dialog
        // stays visible until that move has ended.
        QCOMPARE(dialog.animation()->endValue().toPoint(), QPoint((veil.width() - 700) / 2, -420));
        QVERIFY(dialog.isVisible());
        finishMove(dialog);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), 5000);
    }

    void dodgesToTheCornersInTurn()
    {
        Config::setDontMoveAbout(false);
        QList<QPoint> visited;
        for (int round = 0; round < 2; ++round) {
            Kv_Dialog_About dialog(parent_.get());
            dialog.setGeometry(parent_->geometry());
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            waitForSlideIn(dialog);
            const int entries = round == 0 ? 4 : 1;
            for (int i = 0; i < entries; ++i) {
                // A synthetic enter event makes the dodge independent of the real pointer.
                // sendEvent delivers it before returning, so finishMove() finds the move already
                // running.
                QEvent enter(QEvent::Enter);
                QApplication::sendEvent(dialog.findChild<QToolButton*>("closeButton"), &enter);
                finishMove(dialog);
                visited << dialog.card()->pos();
            }
            // W and H are the card's furthest positions, 300 and 280 on a veil of 1000 by 700. The
            // order is bottom-left, top-left, top-right, bottom-right.
            const int W = dialog.width() - 700, H = dialog.height() - 420;
            if (round == 0)
                QCOMPARE(visited, (QList<QPoint>{{0, H}, {0, 0}, {W, 0}, {W, H}}));
            else
                QCOMPARE(visited.last(), QPoint(0, H)); // the next dialog starts again at bottom-left
            QVERIFY(dialog.isVisible()); // dodging never closes it
        }
    }

    void stillWhenAskedTo()
    {
        Config::setDontMoveAbout(true);
        Kv_Dialog_About dialog(parent_.get());
        dialog.setGeometry(parent_->geometry());
        dialog.show();
        waitForSlideIn(dialog);
        const QPoint at = dialog.card()->pos();
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(dialog.findChild<QToolButton*>("closeButton"), &enter);
        // waitForSlideIn() has already ended the slide, so a running animation here could only
        // come from the enter event.
        QCOMPARE(dialog.animation()->state(), QAbstractAnimation::Stopped);
        QCOMPARE(dialog.card()->pos(), at);
    }

    void linkOpensPageAndCloses_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("url");
        QTest::newRow("terms") << "termsLabel" << "korvanta://terms";
        QTest::newRow("privacy") << "termsLabel" << "korvanta://privacy";
        QTest::newRow("credits") << "descLabel" << "about://credits";
    }
    void linkOpensPageAndCloses()
    {
        QFETCH(QString, label);
        QFETCH(QString, url);
        QStringList opened;
        // The opener belongs to the class, not to one dialog, so it is replaced here and reset at
        // the end of the test.
        Kv_Dialog_About::setPageOpener([&opened](const QString& u) { opened << u; });
        Kv_Dialog_About dialog(parent_.get());
        dialog.setGeometry(parent_->geometry());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QLabel* links = dialog.findChild<QLabel*>(label);
        QVERIFY(links->text().contains("href=\"" + url + "\""));
        // The signal is emitted directly, which avoids aiming a click at rich text; the check
        // above has shown that the label offers this link.
        emit links->linkActivated(url);
        QCOMPARE(opened, QStringList{url});
        QVERIFY(!dialog.isVisible());
        Kv_Dialog_About::setPageOpener({});
    }

private:
    // Parent of the dialogs, which live on the stack. They must be gone before cleanup() resets
    // it, because a QWidget deletes its children.
    std::unique_ptr<QWidget> parent_;
    kvtest::WindowManagerFixture wm_;
};

int main(int argc, char** argv)
{
    // Qt needs this attribute set before the application object exists, hence a main() of its own
    // in place of QTEST_MAIN.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestAbout test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_about.moc"
