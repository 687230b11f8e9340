// The capturer's widget kit: wheel and value clamps, the group that allows none checked, the
// shortcut field's keys, the size plate in both languages, the colour panel and the painted
// buttons as they show on screen.

#include "AppTabControl.h"
#include "ButtonGroup.h"
#include "ColorDialogButton.h"
#include "ColorPanel.h"
#include "IconButton.h"
#include "ShortcutInput.h"
#include "SizeInfoWidget.h"
#include "WidthButton.h"

#include <QApplication>
#include <QColorDialog>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTranslator>
#include <QWheelEvent>
#include <QtTest>

namespace {

// The delta is an angle in eighths of a degree, so 120 is one notch of a common mouse wheel and a
// positive value turns away from the user. The event is delivered before the function returns, so
// the caller can check the widget straight away.
void turnWheel(QWidget *widget, int delta)
{
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QWheelEvent event(at, widget->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

// A checkable button the group can hold; the group never owns it.
QPushButton *checkable(QWidget *parent)
{
    // The parent deletes the button, so the caller keeps only a plain pointer, valid as long as
    // the parent lives.
    auto *button = new QPushButton(parent);
    button->setCheckable(true);
    return button;
}

} // namespace

// Every test builds its own widgets on the stack, so none depends on what another left behind. A
// slot whose name ends in _data fills a table, and the slot of the same name runs once for each
// row of it.
class TestCapturerWidgets : public QObject {
    Q_OBJECT

private slots:
    // The value moves by delta / 120 and is kept between 1 and 25. From 5, a delta of -240 gives 5
    // - 2 = 3; from 20, a delta of 1200 gives 30, which is cut to 25.
    void widthButtonWheel_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("delta");
        QTest::addColumn<int>("value");
        QTest::newRow("one notch up") << 3 << 120 << 4;
        QTest::newRow("two notches down") << 5 << -240 << 3;
        QTest::newRow("at the top") << 25 << 120 << 25;
        QTest::newRow("at the bottom") << 1 << -120 << 1;
        QTest::newRow("less than a notch") << 7 << 119 << 7;
        // The division must round towards zero in both directions. -119 / 120 counts as 0 and
        // leaves 7; rounding down would count it as -1 and give 6.
        QTest::newRow("less than a notch down") << 7 << -119 << 7;
        QTest::newRow("past the top") << 20 << 1200 << 25;
    }

    void widthButtonWheel()
    {
        QFETCH(int, start);
        QFETCH(int, delta);
        QFETCH(int, value);
        WidthButton button(QSize(35, 35), true, start);
        QSignalSpy changed(&button, &WidthButton::changed);
        turnWheel(&button, delta);
        QCOMPARE(button.value(), value);
        // A turn of the wheel is reported once even if the value stays the same, as in the row
        // that starts at 25 and goes up.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().first().toInt(), value);
    }

    void widthButtonSetValue_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("value");
        QTest::newRow("zero") << 0 << 1;
        QTest::newRow("forty") << 40 << 25;
        QTest::newRow("inside") << 9 << 9;
    }

    void widthButtonSetValue()
    {
        QFETCH(int, width);
        QFETCH(int, value);
        WidthButton button(QSize(35, 35), true, 3);
        QSignalSpy changed(&button, &WidthButton::changed);
        // Uses the same limits as the wheel, so 0 becomes 1 and 40 becomes 25, but stays silent.
        // Code can set the value without setting off whatever listens to changed.
        button.setValue(width);
        QCOMPARE(button.value(), value);
        QCOMPARE(changed.count(), 0);
    }

    // expected is the exact log of signals in their order, with 1 for on and 0 for off. checked is
    // the index of the button left checked, or -1 for none.
    void buttonGroupSequences_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("checked");
        // Steps: "check N", "uncheck N", "click N", "uncheckAll".
        QTest::newRow("second after first") << QStringList{"check 0", "check 1"}
                                            << QStringList{"toggled 0 1", "toggled 1 1", "toggled 0 0"} << 1;
        // When the check moves from 0 to 1, the new button reports on before the old one reports
        // off, and uncheckedAll stays out because one is still checked. It comes only when button
        // 1 is unchecked as well and nothing is left.
        QTest::newRow("unchecking the checked one")
            << QStringList{"check 0", "check 1", "uncheck 1"}
            << QStringList{"toggled 0 1", "toggled 1 1", "toggled 0 0", "toggled 1 0", "uncheckedAll"} << -1;
        // The second click unchecks the button, where a plain exclusive QButtonGroup would keep it
        // checked. Both toggled and uncheckedAll come before clicked, since a button changes its
        // state before it reports the click.
        QTest::newRow("click on the checked one")
            << QStringList{"click 0", "click 0"}
            << QStringList{"toggled 0 1", "clicked 0", "toggled 0 0", "uncheckedAll", "clicked 0"} << -1;
        // With nothing checked there is nothing to undo, so no signal is sent. The next row shows
        // the same for a second uncheckAll in a row.
        QTest::newRow("uncheckAll with none checked") << QStringList{"uncheckAll"} << QStringList{} << -1;
        QTest::newRow("uncheckAll with one checked")
            << QStringList{"check 1", "uncheckAll", "uncheckAll"}
            << QStringList{"toggled 1 1", "toggled 1 0", "uncheckedAll"} << -1;
    }

    void buttonGroupSequences()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, expected);
        QFETCH(int, checked);
        // The parent is declared before the group, so the group is destroyed first, while the
        // buttons it refers to still exist.
        QWidget parent;
        ButtonGroup group;
        QList<QPushButton *> buttons{checkable(&parent), checkable(&parent)};
        // A null button must be ignored: the size checked below is 2, not 3.
        group.addButton(nullptr);
        for (QPushButton *button : buttons)
            group.addButton(button);
        QCOMPARE(group.buttons().size(), 2);
        QStringList seen;
        // The log names a button by its place in the list, because pointers differ from run to
        // run. The lambdas hold references to locals, which is sound since the group that calls
        // them ends with this function.
        connect(&group, &ButtonGroup::buttonToggled, this, [&](QAbstractButton *button, bool on) {
            seen << QStringLiteral("toggled %1 %2").arg(buttons.indexOf(static_cast<QPushButton *>(button))).arg(on);
        });
        connect(&group, &ButtonGroup::buttonClicked, this, [&](QAbstractButton *button) {
            seen << QStringLiteral("clicked %1").arg(buttons.indexOf(static_cast<QPushButton *>(button)));
        });
        connect(&group, &ButtonGroup::uncheckedAll, this, [&]() { seen << QStringLiteral("uncheckedAll"); });
        for (const QString &step : steps) {
            // "check 1" splits into the action and an index. "uncheckAll" has no second part and
            // falls through to the last branch, so parts[1] is not read for it.
            const QStringList parts = step.split(' ');
            if (parts[0] == "check")
                buttons[parts[1].toInt()]->setChecked(true);
            else if (parts[0] == "uncheck")
                buttons[parts[1].toInt()]->setChecked(false);
            else if (parts[0] == "click")
                buttons[parts[1].toInt()]->click();
            else
                group.uncheckAll();
        }
        QCOMPARE(seen, expected);
        QCOMPARE(group.checkedButton(), checked < 0 ? nullptr : buttons[checked]);
        // Counts the buttons themselves as well, so that what the group says and what the buttons
        // show cannot drift apart unnoticed.
        int checkedCount = 0;
        for (QPushButton *button : buttons)
            checkedCount += button->isChecked() ? 1 : 0;
        QCOMPARE(checkedCount, checked < 0 ? 0 : 1);
    }

    void shortcutInputKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("emitted");
        // The text the field starts with, in the order Qt writes modifiers: Ctrl, Alt, Shift. A
        // refused key must leave it as it is and send no signal.
        const QString start = QStringLiteral("Ctrl+Alt+Shift+S");
        QTest::newRow("Ctrl+Shift+A") << int(Qt::Key_A) << int(Qt::ControlModifier | Qt::ShiftModifier)
                                      << "Ctrl+Shift+A" << true;
        QTest::newRow("Shift+F8") << int(Qt::Key_F8) << int(Qt::ShiftModifier) << "Shift+F8" << true;
        // A function key is accepted without a modifier, since it types no character.
        QTest::newRow("bare F9") << int(Qt::Key_F9) << 0 << "F9" << true;
        QTest::newRow("Alt+1") << int(Qt::Key_1) << int(Qt::AltModifier) << "Alt+1" << true;
        QTest::newRow("Meta+P") << int(Qt::Key_P) << int(Qt::MetaModifier) << "Meta+P" << true;
        QTest::newRow("Escape") << int(Qt::Key_Escape) << 0 << start << false;
        QTest::newRow("Tab") << int(Qt::Key_Tab) << 0 << start << false;
        // Some keys are refused whatever is held with them: Ctrl does not make Return acceptable,
        // although it would do so for a letter.
        QTest::newRow("Ctrl+Return") << int(Qt::Key_Return) << int(Qt::ControlModifier) << start << false;
        // A modifier is pressed before the key it belongs to, so on its own it must not replace
        // the shortcut.
        QTest::newRow("Shift alone") << int(Qt::Key_Shift) << int(Qt::ShiftModifier) << start << false;
        QTest::newRow("Ctrl alone") << int(Qt::Key_Control) << int(Qt::ControlModifier) << start << false;
        QTest::newRow("Page Down") << int(Qt::Key_PageDown) << 0 << start << false;
        // A printable key needs Ctrl, Alt or Meta: taken system-wide it would eat every typed one.
        QTest::newRow("bare letter") << int(Qt::Key_A) << 0 << start << false;
        QTest::newRow("Shift+letter") << int(Qt::Key_A) << int(Qt::ShiftModifier) << start << false;
        QTest::newRow("bare digit") << int(Qt::Key_5) << 0 << start << false;
    }

    void shortcutInputKeys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, text);
        QFETCH(bool, emitted);
        ShortcutInput input(QKeySequence(QStringLiteral("Ctrl+Shift+Alt+S")));
        // The sequence was given as Ctrl+Shift+Alt+S and reads back in Qt's own order. Comparing
        // with the string as typed would fail.
        QCOMPARE(input.text(), QStringLiteral("Ctrl+Alt+Shift+S"));
        QVERIFY(input.isReadOnly());
        QSignalSpy changed(&input, &ShortcutInput::changed);
        // Sends a press and a release, yet one accepted shortcut must give one signal, so only one
        // of the two may report it.
        QTest::keyClick(&input, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(input.text(), text);
        QCOMPARE(changed.count(), emitted ? 1 : 0);
        // The signal carries a QKeySequence, so it is compared as one and not as text.
        if (emitted)
            QCOMPARE(changed.first().first().value<QKeySequence>(), QKeySequence(text));
    }

    void sizeInfoText_data()
    {
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QString>("text");
        QTest::newRow("English") << false << "640 x 480 press Enter to start,press Esc to quit";
        QTest::newRow("Chinese") << true << QString::fromUtf8("640 x 480 按 Enter 开始，按 Esc 退出");
    }

    void sizeInfoText()
    {
        QFETCH(bool, chinese);
        QFETCH(QString, text);
        QTranslator translator;
        if (chinese) {
            // The translation is read from the program's resources, so this fails if the .qm file
            // was not built into the test.
            QVERIFY(translator.load(QStringLiteral(":/languages/languages/capturer_zh_CN.qm")));
            QApplication::installTranslator(&translator);
        }
        SizeInfoWidget info;
        info.setSize(QSize(640, 480));
        // Removed before the comparison because a failed QCOMPARE leaves the function at once, and
        // the next row must not run in Chinese. The label must therefore keep the text it was
        // given in setSize.
        QApplication::removeTranslator(&translator);
        QCOMPARE(info.text(), text);
    }

    // The shortest and the longest text the plate has to hold. The small one tests the minimum
    // width of 280, the large ones that the plate grows with its text.
    void sizeInfoPlate_data()
    {
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QSize>("size");
        QTest::newRow("small") << false << QSize(1, 1);
        QTest::newRow("large") << false << QSize(38400, 21600);
        QTest::newRow("Chinese, large") << true << QSize(38400, 21600);
    }

    void sizeInfoPlate()
    {
        QFETCH(bool, chinese);
        QFETCH(QSize, size);
        QTranslator translator;
        if (chinese) {
            QVERIFY(translator.load(QStringLiteral(":/languages/languages/capturer_zh_CN.qm")));
            QApplication::installTranslator(&translator);
        }
        QWidget parent;
        // Wide enough for the long texts. The plate is a child because it is translucent and needs
        // something behind it.
        parent.resize(800, 100);
        SizeInfoWidget info(&parent);
        info.setSize(size);
        QApplication::removeTranslator(&translator);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        const QImage image = info.grab().toImage();
        QCOMPARE(image.height(), 24);
        QVERIFY(image.width() >= 280);
        // The whole text on the plate: no white at its two ends, where a cut text would run out.
        for (int x : {0, 1, 2, image.width() - 3, image.width() - 2, image.width() - 1})
            for (int y = 0; y < image.height(); ++y)
                QVERIFY2(image.pixelColor(x, y).lightness() < 120, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
        // The translucent black plate over the parent's background, and white text on it.
        const QColor corner = image.pixelColor(0, 0);
        // The limit is 70 and not 0 because some of the background shows through the black.
        QVERIFY(corner.red() < 70 && corner.green() < 70 && corner.blue() < 70);
        bool white = false;
        // Both loops stop at the first bright pixel. One is enough to prove that text was drawn,
        // without depending on the font.
        for (int x = 0; x < image.width() && !white; ++x)
            for (int y = 0; y < image.height() && !white; ++y)
                white = image.pixelColor(x, y).lightness() > 200;
        QVERIFY(white);
    }

    void colourPanelSwatch()
    {
        ColorPanel panel;
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QCOMPARE(panel.color(), QColor(Qt::red));
        QSignalSpy changed(&panel, &ColorPanel::changed);
        // The (0, 0, 0) swatch: row 0, column 2 of the grid.
        QWidget *black = nullptr;
        // Only has to exist. It shows that the grid holds this light green swatch too.
        QWidget *last = nullptr;
        for (ColorButton *button : panel.findChildren<ColorButton *>()) {
            // The large button showing the current colour is a ColorButton as well, so the search
            // would return it among the swatches.
            if (button == panel.colorButton())
                continue;
            if (button->color() == QColor(0, 0, 0))
                black = button;
            if (button->color() == QColor(128, 255, 128))
                last = button;
        }
        // Checked before black is used, because a swatch that was not found leaves a null pointer.
        QVERIFY(black && last);
        QCOMPARE(black->size(), QSize(14, 14));
        QCOMPARE(panel.colorButton()->size(), QSize(29, 29));
        QTest::mouseClick(black, Qt::LeftButton);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().first().value<QColor>(), QColor(0, 0, 0));
        QCOMPARE(panel.color(), QColor(0, 0, 0));
        // Also a colour equal to the current one is reported.
        panel.setColor(QColor(0, 0, 0));
        // The first signal came from the click and the second from setColor with the same black.
        // Unlike setValue on the width button, setting a colour from code is reported.
        QCOMPARE(changed.count(), 2);
    }

    void colourDialog()
    {
        ColorPanel panel;
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QSignalSpy changed(&panel, &ColorPanel::changed);
        // The button hands out the same dialog for both openings, so the pointer is fetched once.
        QColorDialog *dialog = panel.colorButton()->colorDialog();
        QTest::mouseClick(panel.colorButton(), Qt::LeftButton);
        // The click must return while the dialog is open; if it blocked until the dialog closed,
        // the test could not go on to drive it.
        QTRY_VERIFY_WITH_TIMEOUT(dialog->isVisible(), 5000);
        QCOMPARE(dialog->currentColor(), QColor(Qt::red));
        QVERIFY(dialog->testOption(QColorDialog::ShowAlphaChannel));
        dialog->setCurrentColor(QColor(10, 20, 30, 0));
        // A colour picked but then cancelled must neither be reported nor change the panel, which
        // still has its red.
        dialog->reject();
        QCOMPARE(changed.count(), 0);
        QCOMPARE(panel.color(), QColor(Qt::red));

        QTest::mouseClick(panel.colorButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(dialog->isVisible(), 5000);
        // The colour has to be picked again, since the first choice was rejected. Only accept()
        // passes it on, with its alpha of 0 intact.
        dialog->setCurrentColor(QColor(10, 20, 30, 0));
        dialog->accept();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(panel.color(), QColor(10, 20, 30, 0));
        // A fully transparent colour shows the hatch through the swatch.
        const QImage swatch = panel.colorButton()->grab().toImage();
        bool dark = false;
        bool light = false;
        // Skips a 3 pixel edge so that the frame does not count. The hatch must show both a dark
        // and a light pixel: the colour painted solid would have a lightness of (30 + 10) / 2 = 20
        // and give only dark ones.
        for (int x = 3; x < swatch.width() - 3; ++x) {
            for (int y = 3; y < swatch.height() - 3; ++y) {
                const int l = swatch.pixelColor(x, y).lightness();
                dark = dark || l < 60;
                light = light || l > 150;
            }
        }
        QVERIFY(dark && light);
    }

    void iconButtonSilhouette_data()
    {
        QTest::addColumn<bool>("checked");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QColor>("colour");
        // The icon drawn below is red, yet grey or white is expected. The button uses the icon
        // only as a shape and fills it with its foreground colour.
        QTest::newRow("normal") << false << true << QColor(56, 56, 56);
        QTest::newRow("checked white") << true << true << QColor(255, 255, 255);
        // Grey veil (200, 200, 200, 150) over the grey silhouette on a clear background.
        QTest::newRow("disabled") << false << false << QColor(142, 142, 142);
    }

    void iconButtonSilhouette()
    {
        QFETCH(bool, checked);
        QFETCH(bool, enabled);
        QFETCH(QColor, colour);
        QPixmap icon(25, 25);
        icon.fill(Qt::transparent);
        {
            // The inner block ends the painter before the pixmap is used, since a pixmap should
            // not be copied or drawn while something still paints on it.
            QPainter painter(&icon);
            painter.fillRect(5, 5, 15, 15, QColor(255, 0, 0));
        }
        QWidget window;
        window.resize(100, 100);
        // The window owns the button and deletes it at the end of the test.
        auto *button = new IconButton(icon, QSize(35, 35), QSize(25, 25), true, &window);
        button->setCheckedForeground(Qt::white);
        button->setCheckedBackground(QColor(64, 158, 255));
        button->setChecked(checked);
        button->setEnabled(enabled);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage image = button->grab().toImage();
        QCOMPARE(image.size(), QSize(35, 35));
        // The icon's square sits at 5 + 5 from the button's corner; outside it the background.
        const QColor centre = image.pixelColor(17, 17);
        // A difference of 3 per channel is allowed for rounding when colours are blended. The 15
        // pixel square covers 10 to 24 of the button, so (17, 17) is its middle, well away from
        // the edges.
        QVERIFY2(qAbs(centre.red() - colour.red()) <= 3 && qAbs(centre.green() - colour.green()) <= 3
                     && qAbs(centre.blue() - colour.blue()) <= 3,
                 qPrintable(centre.name()));
        // The corner lies outside the icon. It only has to differ from the silhouette, because the
        // background is not the same in the three rows.
        QVERIFY(image.pixelColor(2, 2) != centre);
    }

    void verticalTabs()
    {
        AppTabControl tabs(32, 160);
        // The tab widget takes ownership of the labels, so they are not deleted here.
        tabs.addTab(new QLabel(QStringLiteral("one")), QStringLiteral("General"));
        tabs.addTab(new QLabel(QStringLiteral("two")), QStringLiteral("Hotkeys"));
        tabs.resize(600, 400);
        tabs.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tabs));
        QCOMPARE(tabs.tabPosition(), QTabWidget::West);
        // The tabs lie flat, 160 wide and 32 high. Qt's usual tabs on the west side are turned,
        // with the text running upwards, so the control must set their size itself.
        QCOMPARE(tabs.tabBar()->tabRect(0).size(), QSize(160, 32));
        QCOMPARE(tabs.tabBar()->tabRect(1).size(), QSize(160, 32));
        // QRect::bottom() is the last row inside the rectangle, so the + 1 means that the tabs
        // touch without gap or overlap: a first tab with top 0 has bottom 31, and the second
        // begins at 32.
        QCOMPARE(tabs.tabBar()->tabRect(1).top(), tabs.tabBar()->tabRect(0).bottom() + 1);
        QCOMPARE(tabs.tabBar()->cursor().shape(), Qt::PointingHandCursor);
    }
};

QTEST_MAIN(TestCapturerWidgets)
#include "tst_capturerwidgets.moc"
