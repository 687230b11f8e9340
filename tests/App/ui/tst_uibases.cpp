// The chrome's bases driven through their slots and buttons on a plain test display: the scheme
// dialog's placement, the message box's answers and text wrap, the notification pop-up's level,
// the pop-up focus rule, the switch and the busy frame stepped tick by tick, the find bars' signals,
// the zoom row and the close confirmation.

#include "CFramelessWindow.h"
#include "InfoFrame.h"
#include "Kv_Control_FindBar.h"
#include "Kv_Control_FindBar2.h"
#include "Kv_Control_ZoomBar.h"
#include "Kv_Dialog_CloseComfirm.h"
#include "Kv_Popup_BaseWidget.h"
#include "Kv_Popup_General.h"
#include "Kv_Popup_Notify.h"
#include "ModalAnswerer.h"
#include "NotifyListUiItem.h"
#include "OnOffButton.h"
#include "UI_SchemeUrlDialog.h"
#include "ZNMessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <QtTest>

#include <memory>

namespace {
// The longest a polling wait may take, in milliseconds. The QTRY macros return as soon as their
// condition holds, so a large value slows down only a failing run.
const int kWaitMs = 10000;

// Searches the whole subtree by object name and type. When nothing matches it returns null, but
// logs the name first, so the log tells which object a test was after.
template <typename T>
T* child(QWidget* parent, const char* name)
{
    T* found = parent->findChild<T*>(QLatin1String(name));
    if (!found)
        qWarning() << "no child" << name;
    return found;
}

// `count` words each a little over 200 pixels wide.
QString halfLineWords(const QFont& font, int count)
{
    const QFontMetrics metrics(font);
    QString word;
    // Stops at the first width of 215 or more, so two words and a space need over 430 pixels and
    // can't share a 400-pixel line. Measuring with the given font keeps that true whatever font
    // the display has.
    while (metrics.horizontalAdvance(word) < 215)
        word += QLatin1Char('W');
    QStringList words;
    for (int i = 0; i < count; ++i)
        words << word;
    return words.join(QLatin1Char(' '));
}

// Delivers a key press straight to the widget, whether or not it has the focus, and returns once
// it has been handled. No release follows. sendEvent() takes no ownership, so the event can live
// on the stack.
void pressKey(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(widget, &press);
}
} // namespace

// Qt Test runs the private slots in declaration order. A slot with a _data partner runs once per
// row of that table, with QFETCH reading the columns by name. The slots build their own widgets,
// but the frame colour, the notification pop-up's instance and the application object are shared
// by the whole run.
class TestUiBases : public QObject {
    Q_OBJECT
private slots:
    void schemeDialogPlacement_data();
    void schemeDialogPlacement();
    void schemeDialogWithoutFocusWindowIsCentred();
    void schemeDialogAnswers_data();
    void schemeDialogAnswers();
    void messageBoxAnswers_data();
    void messageBoxAnswers();
    void messageBoxWrapsAtWordBreaks();
    void notifyLevel_data();
    void notifyLevel();
    void notifyIgnoreAllDeletesRows();
    void popupFocusRule_data();
    void popupFocusRule();
    void generalPopupTakesPanels();
    void switchSlidesAndKeepsLateValue();
    void switchInput();
    void busyFrameEllipsis();
    void embeddedFindBar();
    void floatingFindBar();
    void zoomRowButtons();
    void closeConfirmation_data();
    void closeConfirmation();
    void framelessFrameLine_data();
    void framelessFrameLine();
    void framelessDpiChanges();
    void framelessMovesAndResizesByHandWithoutWindowManager();
    // Kept last because it raises aboutToQuit on the application object that the whole run shares,
    // and whatever else listens to that signal would react too.
    void notifyInstanceGoesAtQuit();
};

void TestUiBases::schemeDialogPlacement_data()
{
    QTest::addColumn<bool>("hasFocus");
    QTest::addColumn<QRect>("focus");
    QTest::addColumn<QSize>("dialog");
    QTest::addColumn<QPoint>("expected");
    // Must stay equal to the rectangle that schemeDialogPlacement() passes in, since the expected
    // points are worked out from it.
    const QRect screen(0, 0, 1920, 1080);
    // Centred across, a fifth of the spare height down, less 52: x = 100 + (1000 - 472) / 2 = 364
    // and y = 100 + (800 - 158) / 5 - 52 = 100 + 128 - 52 = 176, with integer division.
    QTest::newRow("over a 1000 x 800 window") << true << QRect(100, 100, 1000, 800) << QSize(472, 158)
                                             << QPoint(364, 176);
    QTest::newRow("no focus window: the screen's middle") << false << QRect() << QSize(472, 158)
                                                          << QPoint((1920 - 472) / 2, (1080 - 158) / 2);
    // (100 - 158) / 5 - 52 = -63: above the screen, kept at its top.
    QTest::newRow("short window at the top") << true << QRect(100, 0, 1000, 100) << QSize(472, 158)
                                             << QPoint(364, screen.top());
}

void TestUiBases::schemeDialogPlacement()
{
    QFETCH(bool, hasFocus);
    QFETCH(QRect, focus);
    QFETCH(QSize, dialog);
    QFETCH(QPoint, expected);
    // A null pointer stands for "no focus window", so the empty QRect in that row is never read.
    // The function gets all its input as arguments, so no dialog has to be shown.
    QCOMPARE(UI_SchemeUrlDialog::placement(hasFocus ? &focus : nullptr, dialog, QRect(0, 0, 1920, 1080)), expected);
}

void TestUiBases::schemeDialogWithoutFocusWindowIsCentred()
{
    // The centred position applies only without a focus window, so a window left focused by an
    // earlier slot must show up here and not as a puzzling position below.
    QVERIFY(!QGuiApplication::focusWindow());
    UI_SchemeUrlDialog dialog;
    // Fixed before show(), so the height used in the expected position can't change after the
    // dialog has placed itself.
    dialog.setFixedHeight(158);
    dialog.show();
    // The available area need not start at 0,0, for instance beside a panel, so its origin is
    // added to the centring offset.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QCOMPARE(dialog.pos(), QPoint(area.x() + (area.width() - dialog.width()) / 2,
                                  area.y() + (area.height() - dialog.height()) / 2));
    dialog.hide();
}

void TestUiBases::schemeDialogAnswers_data()
{
    QTest::addColumn<int>("answer"); // 0 OK, 1 Cancel, 2 Esc
    QTest::addColumn<int>("result");
    // The results are QDialog's own codes: 1 is Accepted and 0 is Rejected, so Cancel and Esc look
    // the same to the caller.
    QTest::newRow("Open") << 0 << 1;
    QTest::newRow("Cancel") << 1 << 0;
    QTest::newRow("Esc") << 2 << 0;
}

void TestUiBases::schemeDialogAnswers()
{
    QFETCH(int, answer);
    QFETCH(int, result);
    UI_SchemeUrlDialog dialog;
    dialog.setButtonText(QStringLiteral("Cancel"), QStringLiteral("Open Mailer"));
    QCOMPARE(dialog.acceptButton()->text(), QStringLiteral("Open Mailer"));
    QCOMPARE(dialog.cancelButton()->text(), QStringLiteral("Cancel"));
    dialog.setCheckBoxHidden(true);
    // Has to exist before exec(), which blocks until the dialog closes. The callback runs from
    // inside that call, so the locals it captures by reference are still alive.
    kvtest::ModalAnswerer answerer([&](QWidget*) {
        if (answer == 0)
            dialog.acceptButton()->click();
        else if (answer == 1)
            dialog.cancelButton()->click();
        else
            pressKey(&dialog, Qt::Key_Escape);
    });
    QCOMPARE(dialog.exec(), result);
    // Two of the three rows expect 0, which a dialog closed in some other way would return as
    // well. This shows that the answer came from the callback.
    QVERIFY(answerer.answered());
    // Hidden and never ticked.
    QVERIFY(!dialog.isChecked());
}

void TestUiBases::messageBoxAnswers_data()
{
    QTest::addColumn<QString>("cancelText");
    QTest::addColumn<QString>("answer");
    // 0 is the general button, 1 the cancel button and -1 a box closed without a choice, by its
    // caption button or Esc. A caller must not take -1 for Cancel.
    QTest::addColumn<int>("result");
    QTest::newRow("general button") << "Cancel" << "pushButton_general" << 0;
    QTest::newRow("cancel button") << "Cancel" << "pushButton_cancel" << 1;
    QTest::newRow("caption close") << "Cancel" << "buttonClose" << -1;
    QTest::newRow("Esc") << "Cancel" << "esc" << -1;
    QTest::newRow("no cancel text: general") << "" << "pushButton_general" << 0;
    // Esc still gives -1 in the one-button form. It is not turned into the only button's 0.
    QTest::newRow("no cancel text: Esc") << "" << "esc" << -1;
}

void TestUiBases::messageBoxAnswers()
{
    QFETCH(QString, cancelText);
    QFETCH(QString, answer);
    QFETCH(int, result);
    // Starts at a value neither row expects, so the comparison at the end fails if the callback
    // never ran.
    int cancelButtons = -1;
    kvtest::ModalAnswerer answerer([&](QWidget* box) {
        // Counted while the box is open, because showMessage() hands back only the answer. An
        // empty cancel text must leave the button out altogether, not just hide it.
        cancelButtons = box->findChildren<QPushButton*>(QStringLiteral("pushButton_cancel")).size();
        if (answer == QLatin1String("esc"))
            pressKey(box, Qt::Key_Escape);
        else if (auto* button = box->findChild<QAbstractButton*>(answer))
            button->click();
    });
    QCOMPARE(ZNMessageBox::showMessage(nullptr, QStringLiteral("Plugin"), QStringLiteral("Plugin loaded!"),
                                       QStringLiteral("OK"), cancelText),
             result);
    QCOMPARE(cancelButtons, cancelText.isEmpty() ? 0 : 1);
}

void TestUiBases::messageBoxWrapsAtWordBreaks()
{
    // Words a little over half a line wide: one a line, so the text takes about twice the lines
    // its advance divided by 400 gives.
    const QString text = halfLineWords(QApplication::font(), 6);
    const QFontMetrics metrics(QApplication::font());
    const int advance = metrics.horizontalAdvance(text);
    // The advance divided by 400, rounded up. Six words of 220 pixels and five spaces of 5 make
    // 1345, so 3 and a remainder: 4 lines, where wrapping at words needs 6.
    const int counted = advance / 400 + (advance % 400 ? 1 : 0);
    // Checks the premise first: if the two heights were equal for this font, a label sized by the
    // plain division would pass as well and the test would prove nothing.
    QVERIFY(counted * metrics.height() < metrics.boundingRect(QRect(0, 0, 400, 100000), Qt::TextWordWrap, text).height());
    QRect label, content;
    int wrappedHeight = 0;
    kvtest::ModalAnswerer answerer([&](QWidget* box) {
        // The cast is unchecked and relies on the open modal widget being the message box. Its
        // geometry is copied into locals because the box can be reached only during the call.
        auto* l = static_cast<ZNMessageBox*>(box)->contentLabel();
        // Mapped into the box's coordinates so that it can be compared with box->rect()
        // afterwards.
        label = QRect(l->mapTo(box, QPoint(0, 0)), l->size());
        content = box->rect();
        // Measured again with the label's own font, which may differ from the application font
        // used for the premise above.
        wrappedHeight = QFontMetrics(l->font()).boundingRect(QRect(0, 0, 400, 100000), Qt::TextWordWrap, text).height();
        pressKey(box, Qt::Key_Escape);
    });
    ZNMessageBox::showMessage(nullptr, QStringLiteral("Long"), text, QStringLiteral("OK"));
    QVERIFY(answerer.answered());
    QCOMPARE(label.width(), 400);
    QVERIFY2(label.height() >= wrappedHeight, qPrintable(QStringLiteral("%1 < %2").arg(label.height()).arg(wrappedHeight)));
    QVERIFY(content.contains(label));
}

void TestUiBases::notifyLevel_data()
{
    QTest::addColumn<QList<int>>("levels");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("removeRow");
    QTest::addColumn<int>("afterRemove");
    // The pop-up reports the highest level among its rows. Here that is 4, and taking out row 1,
    // the one with level 4, leaves 1 and 2, so 2 is reported.
    QTest::newRow("1, 4, 2") << QList<int>{1, 4, 2} << 4 << 1 << 2;
    QTest::newRow("all 0") << QList<int>{0, 0} << 0 << 0 << 0;
    // A removeRow of -1 skips the removal. The level is 0 here as it is for rows that are all 0,
    // so only the empty label and the ignore button tell the two cases apart.
    QTest::newRow("none") << QList<int>{} << 0 << -1 << 0;
}

void TestUiBases::notifyLevel()
{
    QFETCH(QList<int>, levels);
    QFETCH(int, level);
    QFETCH(int, removeRow);
    QFETCH(int, afterRemove);
    Kv_Popup_Notify popup;
    auto* empty = child<QLabel>(&popup, "labelEmpty");
    auto* ignoreAll = child<QPushButton>(&popup, "buttonIgnoreAll");
    QVERIFY(empty && ignoreAll);
    QVERIFY(ignoreAll->isHidden());
    QList<NotifyListUiItem*> widgets;
    for (int value : levels) {
        auto* record = new NotifyMessage;
        record->level = value;
        auto* row = new NotifyListItem(record);
        popup.listWidget()->addItem(row);
        auto* widget = new NotifyListUiItem;
        // The row has to be in the list before it can be given a widget, so addItem() comes first.
        // From here on the list owns the widget.
        popup.listWidget()->setItemWidget(row, widget);
        connect(widget, &NotifyListUiItem::msgHandled, &popup, &Kv_Popup_Notify::handleMessage);
        widgets << widget;
    }
    QCOMPARE(popup.updateState(), level);
    QCOMPARE(empty->isHidden(), !levels.isEmpty());
    QCOMPARE(ignoreAll->isHidden(), levels.isEmpty());

    QSignalSpy changed(&popup, &Kv_Popup_Notify::messageChanged);
    NotifyListUiItem stray;
    // A widget that belongs to no row removes nothing, yet the signal is still sent with the
    // unchanged level. The takeFirst() below also empties the spy for the next step.
    popup.handleMessage(&stray);
    QCOMPARE(changed.takeFirst().at(0).toInt(), level);
    if (removeRow >= 0) {
        // Removing the row deletes its widget, so it is held by a QPointer, which turns null at
        // that moment and doesn't dangle.
        QPointer<NotifyListUiItem> removed = widgets.at(removeRow);
        emit removed->msgHandled(removed);
        QCOMPARE(changed.takeFirst().at(0).toInt(), afterRemove);
        QCOMPARE(popup.listWidget()->count(), levels.size() - 1);
        // Polled, because the widget is itself the sender of the signal being handled and its
        // deletion may wait until the event loop runs again.
        QTRY_VERIFY_WITH_TIMEOUT(removed.isNull(), kWaitMs);
    }
}

void TestUiBases::notifyIgnoreAllDeletesRows()
{
    Kv_Popup_Notify popup;
    QSignalSpy changed(&popup, &Kv_Popup_Notify::messageChanged);
    auto* ignoreAll = child<QPushButton>(&popup, "buttonIgnoreAll");
    // The button is hidden while the list is empty, but click() needs only an enabled button.
    // Clearing nothing still reports level 0.
    ignoreAll->click();
    QCOMPARE(changed.takeFirst().at(0).toInt(), 0);

    auto token = std::make_shared<int>(0);
    for (int level : {3, 1}) {
        auto* record = new NotifyMessage;
        record->level = level;
        // Each record's callback holds a copy of the token, so the use count follows the records'
        // lifetime: 1 here plus 2 records gives 3, and it returns to 1 only when both callbacks
        // are destroyed.
        record->onAccept = [token] {};
        popup.listWidget()->addItem(new NotifyListItem(record));
    }
    QCOMPARE(token.use_count(), 3);
    QCOMPARE(popup.updateState(), 3);
    ignoreAll->click();
    QCOMPARE(changed.takeFirst().at(0).toInt(), 0);
    QCOMPARE(popup.listWidget()->count(), 0);
    // The rows' records went with them.
    QCOMPARE(token.use_count(), 1);
    QVERIFY(!child<QLabel>(&popup, "labelEmpty")->isHidden());
}

void TestUiBases::popupFocusRule_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<bool>("hides");
    QTest::newRow("no window of the program") << "null" << false;
    QTest::newRow("the pop-up's own window") << "own" << false;
    QTest::newRow("another window of the program") << "other" << true;
    QTest::newRow("modal dialog with isChild") << "modal-child" << false;
    QTest::newRow("modal dialog without isChild") << "modal" << true;
}

void TestUiBases::popupFocusRule()
{
    QFETCH(QString, focus);
    QFETCH(bool, hides);
    QWidget window;
    window.resize(400, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    std::unique_ptr<QDialog> modal;
    if (focus.startsWith(QLatin1String("modal"))) {
        modal.reset(new QDialog(&window));
        modal->setModal(true);
        // The only difference between the two modal rows, so the property alone decides whether
        // the pop-up stays open.
        if (focus == QLatin1String("modal-child"))
            modal->setProperty("isChild", true);
        modal->show();
        // Waits until Qt itself counts the dialog as the active modal widget, so that the rule is
        // not asked too early.
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeModalWidget(), modal.get(), kWaitMs);
    }
    // Both pop-up classes must follow the same rule. The slot is not part of QWidget, the pointer
    // type they share here, so each pass casts back to the class it created.
    for (int base = 0; base < 2; ++base) {
        std::unique_ptr<QWidget> popup;
        if (base == 0)
            popup.reset(new Kv_Popup_BaseWidget(&window));
        else
            popup.reset(new Kv_Popup_General(&window));
        popup->show();
        QVERIFY(QTest::qWaitForWindowExposed(popup.get(), kWaitMs));
        QWindow* focusWindow = nullptr;
        // The native window handle is there because the pop-up has been shown. Handing the slot a
        // chosen window keeps the result independent of where the display really puts the focus.
        if (focus == QLatin1String("own"))
            focusWindow = popup->windowHandle();
        else if (focus != QLatin1String("null"))
            focusWindow = modal ? modal->windowHandle() : window.windowHandle();
        if (base == 0)
            static_cast<Kv_Popup_BaseWidget*>(popup.get())->onFocusWindowChanged(focusWindow);
        else
            static_cast<Kv_Popup_General*>(popup.get())->onFocusWindowChanged(focusWindow);
        QCOMPARE(popup->isVisible(), !hides);
    }
}

void TestUiBases::generalPopupTakesPanels()
{
    QWidget dock;
    auto* layout = new QVBoxLayout(&dock);
    auto* panel = new QWidget;
    layout->addWidget(panel);
    Kv_Popup_General popup;
    popup.addPanel(panel);
    QCOMPARE(panel->parentWidget(), popup.panelFrame());
    QCOMPARE(popup.panelFrame()->layout()->contentsMargins(), QMargins(5, 5, 5, 5));
    // Adding the panel to the dock's layout also makes it the dock's child again. The pop-up,
    // destroyed first, therefore no longer owns it.
    layout->addWidget(panel);
    QCOMPARE(panel->parentWidget(), &dock);
}

void TestUiBases::switchSlidesAndKeepsLateValue()
{
    OnOffButton button;
    QCOMPARE(button.sizeHint(), QSize(52, 26));
    QCOMPARE(button.height(), 26);
    QCOMPARE(button.thumbY(), 3.0);
    button.resize(button.sizeHint());
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    QCOMPARE(button.thumbY(), 2.5);
    QSignalSpy toggled(&button, &OnOffButton::toggled);
    // Steps the slide by hand and returns the number of ticks. No event loop runs here, so the
    // button's own timer adds none, and the limit of 100 ends the loop if the animation never
    // does.
    auto slide = [&button] {
        int ticks = 0;
        while (button.isAnimating() && ticks < 100) {
            button.onTimeout();
            ++ticks;
        }
        return ticks;
    };

    // The signal comes at the start of the slide, not at its end, so it can be read before the
    // first tick.
    button.setChecked(true);
    QCOMPARE(toggled.takeFirst().at(0).toBool(), true);
    QVERIFY(button.isAnimating());
    // Halfway through the slide the user's plugin is switched off again.
    for (int i = 0; i < 10; ++i)
        button.onTimeout();
    QVERIFY(button.thumbX() > 0 && button.thumbX() < 31);
    // A value set during a slide is held back: no signal yet, and isChecked() keeps the old answer
    // until the thumb arrives.
    button.setChecked(false);
    QVERIFY(toggled.isEmpty());
    QVERIFY(button.isChecked());
    const int ticks = slide();
    // Covers the rest of the first slide and the whole way back. If a slide took 25 ticks, that
    // would be 15 + 25 = 40.
    QVERIFY2(ticks >= 30 && ticks <= 45, qPrintable(QString::number(ticks)));
    // The late value took effect when the first slide ended, and was told.
    QCOMPARE(toggled.size(), 1);
    QCOMPARE(toggled.takeFirst().at(0).toBool(), false);
    QVERIFY(!button.isChecked());
    QCOMPARE(button.thumbX(), 0.0);

    // The current value again: told, and the first tick ends the slide.
    button.setChecked(false);
    QCOMPARE(toggled.size(), 1);
    // The thumb is already at its end, so there is no distance to cover.
    QCOMPARE(slide(), 1);
}

void TestUiBases::switchInput()
{
    OnOffButton button;
    button.resize(52, 26);
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    QSignalSpy toggled(&button, &OnOffButton::toggled);
    QTest::mouseClick(&button, Qt::RightButton);
    QVERIFY(toggled.isEmpty());
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(toggled.size(), 1);
    QVERIFY(button.isChecked());
    // A click during the slide is dropped.
    QTest::mouseClick(&button, Qt::LeftButton);
    // Unlike setChecked(), which keeps a late value, a click during the slide leaves nothing
    // behind. The thumb resting at 31 below confirms it, since a kept click would have sent it
    // back to 0.
    QCOMPARE(toggled.size(), 1);
    // Here the event loop runs, so the slide is driven by the button itself and not by calls to
    // onTimeout().
    QTRY_VERIFY_WITH_TIMEOUT(!button.isAnimating(), kWaitMs);
    QCOMPARE(button.thumbX(), 31.0);
    button.setEnabled(false);
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(toggled.size(), 1);
    QVERIFY(button.isChecked());
}

void TestUiBases::busyFrameEllipsis()
{
    InfoFrame frame;
    frame.resize(300, 80);
    frame.setInfo(true, QStringLiteral("Getting plugin info"));
    QVERIFY(frame.timer().isActive());
    QCOMPARE(frame.timer().interval(), 700);
    frame.grab(); // the first busy paint shows one dot at once
    QCOMPARE(frame.text(), QStringLiteral("Getting plugin info.     "));
    // The dots are padded with spaces to six characters, so the text keeps its length, and after
    // six dots the count goes back to one. Calling createEllipsis() directly avoids waiting 700 ms
    // a step.
    const QStringList steps{"..    ", "...   ", "....  ", "..... ", "......", ".     "};
    for (const QString& step : steps) {
        frame.createEllipsis();
        QCOMPARE(frame.text(), QStringLiteral("Getting plugin info") + step);
    }
    // The loop left the count at one dot, so this makes it two. Neither the repeated status nor
    // the stop below resets it, which is why the next busy step shows three.
    frame.createEllipsis();
    frame.setInfo(true, frame.text()); // the same state: nothing restarts or stops
    QVERIFY(frame.timer().isActive());
    frame.setInfo(false, QStringLiteral("No plugin information!"));
    QVERIFY(!frame.timer().isActive());
    QCOMPARE(frame.text(), QStringLiteral("No plugin information!"));
    // A later busy status continues the count where it stopped.
    frame.setInfo(true, QStringLiteral("Getting plugin info"));
    frame.createEllipsis();
    QCOMPARE(frame.text(), QStringLiteral("Getting plugin info..."
                                          "   "));
}

void TestUiBases::embeddedFindBar()
{
    Kv_Control_FindBar bar;
    bar.show();
    auto* edit = child<QLineEdit>(&bar, "lineEdit");
    auto* up = child<QPushButton>(&bar, "btnUp");
    auto* down = child<QPushButton>(&bar, "btnDown");
    auto* box = child<QCheckBox>(&bar, "checkBox");
    QVERIFY(!up->isEnabled() && !down->isEnabled());
    QSignalSpy search(&bar, &Kv_Control_FindBar::signalSearch);
    QSignalSpy next(&bar, &Kv_Control_FindBar::signaleDown);
    QSignalSpy previous(&bar, &Kv_Control_FindBar::signalUp);
    QTest::keyClicks(edit, QStringLiteral("ab"));
    QVERIFY(up->isEnabled() && down->isEnabled());
    // last() is used because the text was typed key by key and only the signal for the finished
    // text matters. The second value follows the check box.
    QCOMPARE(search.last(), (QVariantList{"ab", false}));
    box->click();
    QCOMPARE(search.last(), (QVariantList{"ab", true}));
    // Return in the edit does the same as the down button: it asks for the next match.
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(next.takeFirst(), (QVariantList{"ab", true}));
    up->click();
    QCOMPARE(previous.takeFirst(), (QVariantList{"ab", true}));
    // The total comes first and the current match second, the reverse of the order shown.
    bar.setFindResult(10, 3);
    QCOMPARE(bar.resultText(), QStringLiteral("3/10"));

    search.clear();
    // This bar closes on a plain Esc only, while the floating one also closes when a modifier is
    // held.
    pressKey(&bar, Qt::Key_Escape, Qt::ControlModifier);
    QVERIFY(bar.isVisible());
    QVERIFY(search.isEmpty());
    pressKey(&bar, Qt::Key_Escape);
    QVERIFY(!bar.isVisible());
    // Closing sends a search for the empty text, so the listener can drop its matches. The check
    // box keeps its state, hence the true.
    QCOMPARE(search.takeFirst(), (QVariantList{"", true}));
    QVERIFY(bar.resultText().isEmpty());
}

void TestUiBases::floatingFindBar()
{
    Kv_Control_FindBar2 bar;
    bar.show();
    auto* frame = child<QFrame>(&bar, "frameShadow");
    QVERIFY(frame->minimumHeight() == 46);
    QVERIFY(bar.counter()->isHidden());
    QVERIFY(!child<QToolButton>(&bar, "buttonUp")->isEnabled());
    QSignalSpy search(&bar, &Kv_Control_FindBar2::search);
    QSignalSpy stop(&bar, &Kv_Control_FindBar2::searchStop);
    QSignalSpy down(&bar, &Kv_Control_FindBar2::searchDown);
    QTest::keyClicks(bar.lineEdit(), QStringLiteral("x"));
    QCOMPARE(search.takeFirst(), (QVariantList{"x", true}));
    QVERIFY(child<QToolButton>(&bar, "buttonUp")->isEnabled());
    child<QToolButton>(&bar, "buttonDown")->click();
    QCOMPARE(down.takeFirst(), (QVariantList{"x", true}));
    bar.setFindResult(10, 3);
    QCOMPARE(bar.resultText(), QStringLiteral("3/10"));
    QVERIFY(!bar.counter()->isHidden());
    QTest::keyClick(bar.lineEdit(), Qt::Key_Backspace);
    QCOMPARE(search.takeFirst(), (QVariantList{"", true}));
    QVERIFY(bar.resultText().isEmpty());
    // Emptying the search text clears the count but leaves its label in place. Only closing the
    // bar hides it again, as the end of this test shows.
    QVERIFY(!bar.counter()->isHidden());

    // Esc with a modifier closes it too: the empty search first, then the stop.
    QList<QString> order;
    // Each spy records only its own signal, so the order between two signals needs one shared
    // list.
    connect(&bar, &Kv_Control_FindBar2::search, this, [&order] { order << "search"; });
    connect(&bar, &Kv_Control_FindBar2::searchStop, this, [&order] { order << "stop"; });
    pressKey(&bar, Qt::Key_Escape, Qt::ControlModifier);
    QCOMPARE(order, (QList<QString>{"search", "stop"}));
    QCOMPARE(search.takeFirst(), (QVariantList{"", true}));
    QCOMPARE(stop.size(), 1);
    QVERIFY(!bar.isVisible());
    QVERIFY(bar.counter()->isHidden());
}

void TestUiBases::zoomRowButtons()
{
    Kv_Control_ZoomBar bar;
    QSignalSpy out(&bar, &Kv_Control_ZoomBar::onZoomOut);
    QSignalSpy in(&bar, &Kv_Control_ZoomBar::onZoomIn);
    QSignalSpy reset(&bar, &Kv_Control_ZoomBar::onZoomReset);
    QSignalSpy full(&bar, &Kv_Control_ZoomBar::onFullScreen);
    const QList<std::pair<const char*, QSignalSpy*>> buttons{
        {"buttonZoomOut", &out}, {"buttonZoomIn", &in}, {"buttonResetZoom", &reset}, {"buttonFullScreen", &full}};
    for (const auto& [name, spy] : buttons) {
        child<QToolButton>(&bar, name)->click();
        // The sum over all four spies proves that the click sent one signal and no other. The next
        // line then checks that it was the right one, and clearing the spy lets the next button
        // start from zero.
        QCOMPARE(out.size() + in.size() + reset.size() + full.size(), 1);
        QCOMPARE(spy->size(), 1);
        spy->clear();
    }
    QCOMPARE(bar.zoomText(), QStringLiteral("100%"));
    bar.setZoomText(QStringLiteral("110%"));
    QCOMPARE(child<QToolButton>(&bar, "buttonResetZoom")->text(), QStringLiteral("110%"));
}

void TestUiBases::closeConfirmation_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("result");
    QTest::newRow("Close browser") << "btnClose" << 1;
    QTest::newRow("Cancel") << "btnCancel" << 0;
    QTest::newRow("Esc") << "esc" << 0;
}

void TestUiBases::closeConfirmation()
{
    QFETCH(QString, answer);
    QFETCH(int, result);
    QWidget window;
    window.resize(800, 600);
    window.show();
    Kv_Dialog_CloseComfirm dialog(&window);
    // The overlay is given the window's size explicitly, and the last check makes sure that exec()
    // leaves it that way.
    dialog.resizeOverlay(window.size());
    // Starts as true so that the check below fails if the callback never ran.
    bool checkBoxShown = true;
    kvtest::ModalAnswerer answerer([&](QWidget* shown) {
        checkBoxShown = child<QCheckBox>(shown, "checkBox")->isVisible();
        if (answer == QLatin1String("esc"))
            pressKey(shown, Qt::Key_Escape);
        else
            child<QPushButton>(shown, answer.toLatin1().constData())->click();
    });
    QCOMPARE(dialog.exec(), result);
    QVERIFY(!checkBoxShown);
    QCOMPARE(dialog.size(), window.size());
}

namespace {
// Stands in for a light or dark window by answering isDarkStyle() with the value given at
// construction.
class StyledWindow : public CFramelessWindow {
public:
    explicit StyledWindow(bool dark) : dark_(dark) {}
    bool isDarkStyle() override { return dark_; }

private:
    bool dark_;
};
} // namespace

void TestUiBases::framelessFrameLine_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QColor>("line");
    QTest::newRow("light") << false << QColor(Qt::darkGray);
    QTest::newRow("dark (in-private)") << true << QColor(Qt::black);
}

void TestUiBases::framelessFrameLine()
{
    QFETCH(bool, dark);
    QFETCH(QColor, line);
    StyledWindow window(dark);
    window.resize(300, 200);
    // The colour is a static member shared by all frameless windows. Clearing it first means that
    // the value checked at the end was set by this window's painting, and not left from an earlier
    // one.
    CFramelessWindow::frameColor = QColor();
    const QImage image = window.grab().toImage();
    // Samples the left, top and right edges away from the corners. With a width of 300, the last
    // column is 299.
    QCOMPARE(image.pixelColor(0, 100), line);
    QCOMPARE(image.pixelColor(150, 0), line);
    QCOMPARE(image.pixelColor(299, 100), line);
    // The tab bar draws with the fill colour, whatever the line.
    QCOMPARE(CFramelessWindow::frameColor, QColor(206, 206, 206));
}

void TestUiBases::framelessDpiChanges()
{
    CFramelessWindow window;
    window.resize(300, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy dpi(&window, &CFramelessWindow::dpiChanged);
    QScreen* screen = window.windowHandle()->screen();
    // The signal carries the horizontal and vertical DPI as rounded whole numbers, so the screen's
    // values are rounded the same way.
    const QList<QVariant> expected{qRound(screen->logicalDotsPerInchX()), qRound(screen->logicalDotsPerInchY())};
    // The screen's own change, and a move to another screen, both tell the window's listeners.
    QMetaObject::invokeMethod(screen, "logicalDotsPerInchChanged", Q_ARG(qreal, screen->logicalDotsPerInch()));
    QCOMPARE(dpi.size(), 1);
    QCOMPARE(dpi.takeFirst(), expected);
    // Emits Qt's own signal by name, since the display offers no second screen to move to. Passing
    // the same screen is enough to bring a notification.
    QMetaObject::invokeMethod(window.windowHandle(), "screenChanged", Q_ARG(QScreen*, screen));
    QCOMPARE(dpi.size(), 1);
    QCOMPARE(dpi.takeFirst(), expected);
    // 96 DPI counts as a scale of 1, so 120 would give 1.25.
    QCOMPARE(window.lastMonitorScale(), expected.at(0).toInt() / 96.0);
}

void TestUiBases::framelessMovesAndResizesByHandWithoutWindowManager()
{
    // No window manager runs on this display: nobody takes the system move or resize.
    class CaptionWindow : public CFramelessWindow {
    public:
        // The top 40 pixels act as the caption. A press there moves the window, while the edge
        // press further down, at y = 150, lies outside it.
        bool isInTitleBar(const QPoint& pos) override { return pos.y() < 40; }
    } window;
    window.setGeometry(100, 100, 400, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QWindow* handle = window.windowHandle();

    // Released where the pointer last was: the window moved under it meanwhile.
    const QPoint to = handle->mapToGlobal(QPoint(250, 60));
    // The press is at global (300, 120) and the release at (350, 160), so the window moves by (50,
    // 40), from (100, 100) to (150, 140).
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, QPoint(200, 20));
    QTest::mouseMove(handle, QPoint(205, 22));
    // Converted anew at each step, because the handle's local coordinates shift as soon as the
    // window moves, while the global target stays put.
    QTest::mouseMove(handle, handle->mapFromGlobal(to));
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, handle->mapFromGlobal(to));
    QTRY_COMPARE_WITH_TIMEOUT(window.pos(), QPoint(150, 140), kWaitMs);
    QCOMPARE(window.size(), QSize(400, 300));

    // The right edge, from the border test.
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, QPoint(398, 150));
    // 60 pixels to the right of the press, so the width grows from 400 to 460. The left edge
    // stays, so local coordinates remain valid during the drag and the position must not change.
    QTest::mouseMove(handle, QPoint(458, 150));
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, QPoint(458, 150));
    QTRY_COMPARE_WITH_TIMEOUT(window.size(), QSize(460, 300), kWaitMs);
    QCOMPARE(window.pos(), QPoint(150, 140));
}

void TestUiBases::notifyInstanceGoesAtQuit()
{
    QPointer<Kv_Popup_Notify> popup = Kv_Popup_Notify::instance();
    QVERIFY(popup);
    QCOMPARE(Kv_Popup_Notify::instance(), popup.data());
    // Without a parent, no other object deletes the pop-up, so its end depends on the quit signal
    // below.
    QVERIFY(!popup->parent());
    // Emits the signal by name without quitting, so the event loop can still run and carry out a
    // deletion that was put off.
    QMetaObject::invokeMethod(qApp, "aboutToQuit");
    QTRY_VERIFY_WITH_TIMEOUT(popup.isNull(), kWaitMs);
}

// Supplies main() with a QApplication, which widgets need. The moc output has to be included below
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestUiBases)
#include "tst_uibases.moc"
