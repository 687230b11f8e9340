// A plugin manager row and its details dialog on the test display: what a system plugin offers, the
// switch between the user's clicks and the manager's refreshes, the shortened description and the
// default icon.

#include "OnOffButton.h"
#include "PluginsDetailsDialog.h"
#include "PluginsWidget.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

// Needed to take the option back out of the QVariants in which QSignalSpy keeps a signal's
// arguments.
Q_DECLARE_METATYPE(PluginOption)

namespace {

// Leaves the icon unset, so a row or dialog built from this record has to fall back on the default
// one. The IID is the same for every record, so refreshes in these tests concern the same plugin.
PluginInfo record(bool used, bool system = false)
{
    PluginInfo info;
    info.pluginName = QStringLiteral("echo");
    info.version = QStringLiteral("1.0.0.0");
    info.IID = QStringLiteral("Korvanta.Test.EchoInterface");
    info.publishTime = QStringLiteral("2021.03.01");
    info.updateTime = QStringLiteral("2021.03.02");
    info.descripe = QStringLiteral("A plugin for the host's tests");
    info.isUsed = used;
    info.isSystemPlugin = system;
    return info;
}

// Finds the description by its word wrap, not by an object name, so it relies on no earlier label
// in the row wrapping its text. Null when none does.
QLabel* descriptionLabel(QWidget* row)
{
    for (QLabel* label : row->findChildren<QLabel*>())
        if (label->wordWrap())
            return label;
    return nullptr;
}

bool settled(const OnOffButton* button) { return !button->isAnimating(); }

} // namespace

// Rows and dialogs are built directly from records, without a manager or real plugin files. What a
// row would tell its manager is read from signalPluginOption with a spy.
class TestPluginRows : public QObject {
    Q_OBJECT

private slots:
    // Registered at run time before the first spy is made, under the name the signal uses for its
    // parameter; a spy cannot record an argument of an unregistered type.
    void initTestCase() { qRegisterMetaType<PluginOption>("PluginOption"); }

    void systemPluginOffersOnlyDetails_data()
    {
        QTest::addColumn<bool>("system");
        QTest::newRow("system") << true;
        QTest::newRow("ordinary") << false;
    }
    void systemPluginOffersOnlyDetails()
    {
        QFETCH(bool, system);
        PluginsWidget row(record(true, system));
        row.show();
        // isVisible is true only once the window and all parents are shown, so the visibility
        // checks below would fail for every button before this.
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        auto* remove = row.findChild<QPushButton*>(QStringLiteral("pushButton_remove"));
        auto* details = row.findChild<QPushButton*>(QStringLiteral("pushButton_details"));
        QVERIFY(remove && details);
        QCOMPARE(remove->isVisible(), !system);
        QCOMPARE(row.onOffButton()->isVisible(), !system);

        QSignalSpy spy(&row, &PluginsWidget::signalPluginOption);
        // Both kinds of plugin must answer this click; the removal click further down is made for
        // ordinary ones alone, whose button is visible.
        QTest::mouseClick(details, Qt::LeftButton);
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).value<PluginOption>(), PluginOption_Details);
        // The second argument is the plugin's record, from which the receiver knows which plugin
        // the click was for.
        QCOMPARE(spy.at(0).at(1).value<PluginInfo>().IID, record(true).IID);
        if (!system) {
            QTest::mouseClick(remove, Qt::LeftButton);
            QCOMPARE(spy.size(), 2);
            QCOMPARE(spy.at(1).at(0).value<PluginOption>(), PluginOption_Remove);
        }
    }

    // A click sends the record with its new state and the row keeps it; the manager's refreshes move
    // the switch without sending anything, also when they come while it slides.
    void switchClicksAndRefreshes()
    {
        PluginsWidget row(record(false));
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        OnOffButton* button = row.onOffButton();
        // The switch must be at rest before the click, so that the slide seen later comes from the
        // test's own steps.
        QTRY_VERIFY(settled(button));
        QSignalSpy spy(&row, &PluginsWidget::signalPluginOption);

        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).value<PluginOption>(), PluginOption_Used);
        // The record started with isUsed false, so true here shows that the signal carries the
        // state after the click, not before it.
        QVERIFY(spy.at(0).at(1).value<PluginInfo>().isUsed);
        QVERIFY(row.pluginInfo().isUsed);
        QVERIFY(row.isUsed());
        QTRY_VERIFY(settled(button));

        // The click left the switch on, so this refresh to off starts a slide, which the next line
        // confirms.
        row.setPluginInfo(record(false));
        QVERIFY(button->isAnimating());
        // On and then off again arrive during that slide. The last one must win, so the row has to
        // end up off.
        row.setPluginInfo(record(true));
        row.setPluginInfo(record(false));
        QTRY_VERIFY(settled(button));
        // The state handed over mid-slide is applied once the slide ends.
        QTRY_VERIFY(settled(button) && !row.isUsed());
        QVERIFY(!row.isUsed());
        QVERIFY(!row.pluginInfo().isUsed);
        // Still the one signal from the click: none of the three refreshes was sent back as if the
        // user had made it.
        QCOMPARE(spy.size(), 1);
    }

    // The long text is "word " 200 times, 1000 characters. One row puts the zero-width space
    // U+200B in front, so that the first character alone takes no room, and the text must still be
    // shortened.
    void elideDescription_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("elided");
        QTest::newRow("short") << QStringLiteral("Short") << false;
        QTest::newRow("long") << QStringLiteral("word ").repeated(200) << true;
        QTest::newRow("zero-width first character") << QString(QChar(0x200B)) + QStringLiteral("word ").repeated(200)
                                                    << true;
        QTest::newRow("empty") << QString() << false;
    }
    void elideDescription()
    {
        QFETCH(QString, text);
        QFETCH(bool, elided);
        PluginInfo info = record(true);
        info.descripe = text;
        PluginsWidget row(info);
        // A fixed size limits the room for the text, so that 1000 characters cannot fit whatever
        // size the row would choose itself.
        row.resize(415, 111);
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        QLabel* label = descriptionLabel(&row);
        QVERIFY(label);
        // The label first holds this placeholder. Waiting for it to go keeps the checks below from
        // judging the wrong text.
        QTRY_VERIFY(label->text() != QStringLiteral("Plugin Descripe"));
        if (elided) {
            // U+2026 is the single ellipsis character; three separate dots would not pass.
            QVERIFY2(label->text().endsWith(QChar(0x2026)), qPrintable(label->text().right(10)));
            QVERIFY(label->text().size() < text.size());
        } else {
            QCOMPARE(label->text(), text);
        }
    }

    void defaultIconAndDetails()
    {
        PluginInfo info = record(true);
        PluginsWidget row(info);
        auto* icon = row.findChild<QLabel*>(QStringLiteral("label_icon"));
        QVERIFY(icon && !icon->pixmap(Qt::ReturnByValue).isNull());

        PluginsDetailsDialog dialog;
        dialog.setPluginInfo(info);
        auto text = [&](const char* name) {
            auto* label = dialog.findChild<QLabel*>(QLatin1String(name));
            return label ? label->text() : QStringLiteral("<none>");
        };
        QCOMPARE(text("label_pluginName"), info.pluginName);
        QCOMPARE(text("label_pluginVersion"), info.version);
        QCOMPARE(text("label_PluginID"), info.IID);
        QCOMPARE(text("label_PublishTime"), info.publishTime);
        QCOMPARE(text("label_updateTime"), info.updateTime);
        QCOMPARE(text("label_pluginDescripe"), info.descripe);
        auto* dialogIcon = dialog.findChild<QLabel*>(QStringLiteral("label_pluginIcon"));
        QVERIFY(dialogIcon && !dialogIcon->pixmap(Qt::ReturnByValue).isNull());

        // A plugin's own icon is shown as it is.
        QPixmap own(8, 8);
        own.fill(Qt::red);
        info.icon = own;
        // The same dialog is filled a second time, so the default icon from the first record must
        // give way to the new one.
        dialog.setPluginInfo(info);
        QCOMPARE(dialogIcon->pixmap(Qt::ReturnByValue).toImage().pixelColor(0, 0), QColor(Qt::red));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(dialog.width() > 100);
    }

    // The details card is reused for each row's details: every description shows whole, a long one
    // after a short one too.
    void detailsShowTheWholeDescription_data()
    {
        // Both orders are tried, since a height kept from the previous text would cut off a long
        // description that follows a short one.
        QTest::addColumn<QStringList>("descriptions");
        const QString longText = QStringLiteral("外设插件，浏览器和外部设备通讯的功能模块，支持同步和异步调用，"
                                                "读卡器、扫码枪、密码键盘与打印机都经由它连接到页面。");
        QTest::newRow("long") << QStringList{longText};
        QTest::newRow("short, then long") << QStringList{QStringLiteral("short"), longText};
        QTest::newRow("long, then short") << QStringList{longText, QStringLiteral("short")};
    }
    void detailsShowTheWholeDescription()
    {
        QFETCH(QStringList, descriptions);
        PluginsDetailsDialog dialog;
        auto* label = dialog.findChild<QLabel*>(QStringLiteral("label_pluginDescripe"));
        QVERIFY(label);
        for (const QString& text : descriptions) {
            PluginInfo info = record(true);
            info.descripe = text;
            dialog.setPluginInfo(info);
            // From the second text on the dialog is already visible, so this changes nothing and
            // the new text must be laid out in the open card.
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            // Lets the pending layout work run, as the label's height is only right after it.
            QCoreApplication::processEvents();
            QCOMPARE(label->text(), text);
            // For a wrapping label heightForWidth tells how tall the text is at the present width;
            // a smaller height would hide its last lines.
            QVERIFY2(label->height() >= label->heightForWidth(label->width()),
                     qPrintable(QStringLiteral("%1: %2 high, needs %3 at %4 wide")
                                    .arg(text.left(8)).arg(label->height())
                                    .arg(label->heightForWidth(label->width())).arg(label->width())));
            // The label's corner is mapped to dialog coordinates, because a label tall enough for
            // its text could still reach past the card's edge.
            QVERIFY(dialog.rect().contains(QRect(label->mapTo(&dialog, QPoint(0, 0)), label->size())));
        }
    }
};

QTEST_MAIN(TestPluginRows)
#include "tst_pluginrows.moc"
