// What the settings page's search-engine and watermark sections look like under Xvfb: the on/off
// switches, the manage button's arrows and each row's option button show the images their style
// rules and icons name, compared with those images drawn where the widget is; grabs of the two
// sections are saved.

#include "Config.h"
#include "Kv_Widget_AppSettings.h"
#include "LookCompare.h"
#include "file_utils.h"
#include "system_utils.h"

#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {
// Mean per-channel difference allowed between a widget and its expected look.
const double kTolerance = 12;
}

// One page serves all the tests, so each test selects its section first and the tests that toggle
// a button put it back. A look is judged by grabbing the widget, drawing the named image over the
// same background, and averaging the difference between the two.
class TestSettingsLooks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void switches_data();
    void switches();
    void manageButtonArrows();
    void rowOptionButtons();
    void sectionGrabs();

private:
    QImage grabOf(QWidget *w) const
    {
        // From the page, so the grab has the background the widget is drawn over.
        return page_->grab(QRect(w->mapTo(page_.get(), QPoint(0, 0)), w->size())).toImage();
    }
    // The difference between |w| and |image| drawn into |target| (widget coordinates).
    double difference(QWidget *w, const QString &image, const QRect &target) const
    {
        const QImage picture(image);
        // 255 is the largest difference a channel can have, so an image missing from the resources
        // fails the tolerance check.
        if (picture.isNull())
            return 255;
        const QImage grab = grabOf(w);
        // The top-left pixel stands for the background, which holds as long as the picture leaves
        // that corner free.
        const QColor background = grab.pixelColor(0, 0);
        const QImage expected = kvtest::expectedLook(grab, target, picture, background);
        return kvtest::lookDifference(grab, expected, grab.rect());
    }
    void save(QWidget *w, const QString &name)
    {
        // Relative to the current folder; mkpath() also succeeds when the folder is already there.
        QDir().mkpath(QStringLiteral("grabs"));
        QVERIFY(grabOf(w).save(QStringLiteral("grabs/") + name));
        qInfo() << "grab:" << QDir::current().absoluteFilePath(QStringLiteral("grabs/") + name);
    }

    QTemporaryDir program_;
    QTemporaryDir ids_;
    std::unique_ptr<Kv_Widget_AppSettings> page_;
};

void TestSettingsLooks::initTestCase()
{
    QVERIFY(program_.isValid() && ids_.isValid());
    // The identifiers and the program folder are redirected before the page is created, so that it
    // does not work on the real ones.
    system_utils::setUuidFilePathsForTesting(ids_.filePath("machine"), ids_.filePath("user"));
    file_utils::setAppDirForTesting(program_.path());
    page_.reset(new Kv_Widget_AppSettings());
    // A fixed size, set before the first show, gives the widgets the same layout on each run.
    page_->resize(923, 680);
    page_->show();
    QVERIFY(QTest::qWaitForWindowExposed(page_.get()));
}

void TestSettingsLooks::switches_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("section");
    // The section travels as an int, a type the test table can hold without registration;
    // switches() casts it back.
    QTest::newRow("same engine in the search bar") << "toolButtonEngineSameSearchBar" << int(KvE_Settings_SearchEngine);
    QTest::newRow("enable watermark") << "toolButtonEnableWatermark" << int(KvE_Settings_Watermark);
}

// Sets each state in turn and compares the switch with both pictures: it must be near its own and
// clearly further from the other.
void TestSettingsLooks::switches()
{
    QFETCH(QString, name);
    QFETCH(int, section);
    page_->showPage(KvE_Settings(section));
    auto *button = page_->findChild<QToolButton *>(name);
    QVERIFY(button);
    // The section may take some event-loop turns to appear, and a grab needs the button laid out.
    QTRY_VERIFY(button->isVisible());
    const bool was = button->isChecked();
    // Going through off and then on covers both states, whatever the switch showed at first.
    // setChecked() emits toggled() but not clicked().
    for (bool on : {false, true}) {
        button->setChecked(on);
        const QString image = on ? QStringLiteral(":/Resources/imgs/switchOn_64px.png")
                                 : QStringLiteral(":/Resources/imgs/swichOff_64px.png");
        // The picture is fitted into the button starting from its own size, so the expected image
        // is scaled as the style rule scales it.
        const QRect target = kvtest::fittedRect(QImage(image).size(), button->rect());
        const double d = difference(button, image, target);
        QVERIFY2(d < kTolerance, qPrintable(QStringLiteral("%1 %2: %3").arg(name).arg(on).arg(d)));
        // The other state's picture does not pass for this one.
        const QString other = on ? QStringLiteral(":/Resources/imgs/swichOff_64px.png")
                                 : QStringLiteral(":/Resources/imgs/switchOn_64px.png");
        // A margin is required, not just a larger value: with a difference of 4 for the right
        // picture, the wrong one must exceed 4 + 12 / 2 = 10. A tolerance wide enough for both
        // pictures would prove nothing.
        QVERIFY(difference(button, other, target) > d + kTolerance / 2);
    }
    button->setChecked(was);
}

void TestSettingsLooks::manageButtonArrows()
{
    page_->showPage(KvE_Settings_SearchEngine);
    auto *button = page_->findChild<QToolButton *>(QStringLiteral("btnManageSearchEngine"));
    QVERIFY(button);
    QTRY_VERIFY(button->isVisible());
    const QSize icon = button->iconSize();
    // An icon is drawn at its icon size in the middle of the button, not stretched over it. In a
    // button 40 wide, a 24 wide icon starts at (40 - 24) / 2 = 8.
    const QRect target((button->width() - icon.width()) / 2, (button->height() - icon.height()) / 2, icon.width(),
                       icon.height());
    for (bool open : {false, true}) {
        button->setChecked(open);
        const QString image = open ? QStringLiteral(":/Resources/imgs/down_arrow_64px.png")
                                   : QStringLiteral(":/Resources/imgs/right_arrow_64px.png");
        const double d = difference(button, image, target);
        QVERIFY2(d < kTolerance, qPrintable(QStringLiteral("open %1: %2").arg(open).arg(d)));
    }
    // Leaves the list closed for the tests that follow.
    button->setChecked(false);
}

void TestSettingsLooks::rowOptionButtons()
{
    page_->showPage(KvE_Settings_SearchEngine);
    auto *manage = page_->findChild<QToolButton *>(QStringLiteral("btnManageSearchEngine"));
    // A click toggles, so it is sent only when the list is closed. Unlike setChecked(), it also
    // emits clicked(), as a user's press does.
    if (!manage->isChecked())
        QTest::mouseClick(manage, Qt::LeftButton);
    auto *table = page_->findChild<QTableWidget *>(QStringLiteral("tableWidgetSearchEngine"));
    QVERIFY(table);
    QTRY_VERIFY(table->isVisible());
    // With no rows the loop below would pass without checking anything.
    QVERIFY(table->rowCount() >= 1);
    for (int row = 0; row < table->rowCount(); ++row) {
        // The option button sits in the fifth column as a cell widget. The cast gives null both
        // for an empty cell and for another kind of widget, so one check covers both.
        auto *option = qobject_cast<QToolButton *>(table->cellWidget(row, 4));
        QVERIFY(option);
        const QString image = QStringLiteral(":/Resources/imgs/normal_settings.png");
        const double d = difference(option, image, kvtest::fittedRect(QImage(image).size(), option->rect()));
        QVERIFY2(d < kTolerance, qPrintable(QStringLiteral("row %1: %2").arg(row).arg(d)));
    }
}

// Compares no pixels: it requires that both sections become visible and that their pictures can be
// saved for a person to look at.
void TestSettingsLooks::sectionGrabs()
{
    page_->showPage(KvE_Settings_SearchEngine);
    auto *engines = page_->findChild<QFrame *>(QStringLiteral("frameSearchEngine"));
    QVERIFY(engines);
    QTRY_VERIFY(engines->isVisible());
    save(engines, QStringLiteral("searchengines.png"));
    page_->showPage(KvE_Settings_Watermark);
    auto *watermark = page_->findChild<QWidget *>(QStringLiteral("WatermarkWidget"));
    QVERIFY(watermark);
    QTRY_VERIFY(watermark->isVisible());
    save(watermark, QStringLiteral("watermark.png"));
}

QTEST_MAIN(TestSettingsLooks)
#include "tst_settingslooks.moc"
