// The notify bar: which buttons an item shows and with which captions, what a click runs, the
// order of queued items and closing the last one.

#include "Kv_Control_NotifyBar.h"

#include <QLabel>
#include <QToolButton>
#include <QtTest>

using Item = Kv_Control_NotifyBar::Item;

namespace {
// Both action buttons carry the same object name, so callers tell them apart by position: index 0
// is checked as button 1 and index 1 as button 2. Hidden buttons are found as well, because
// findChildren ignores visibility.
QList<QToolButton*> actionButtons(Kv_Control_NotifyBar& bar)
{
    return bar.findChildren<QToolButton*>(QStringLiteral("handle_btn_"));
}
QToolButton* closeButton(Kv_Control_NotifyBar& bar)
{
    return bar.findChild<QToolButton*>(QStringLiteral("close_btn_"));
}
// Takes the first label with a text and skips the icon label, whose text is empty. Visibility is
// not looked at, so tests check the bar's own visibility separately.
QString shownText(Kv_Control_NotifyBar& bar)
{
    for (QLabel* label : bar.findChildren<QLabel*>())
        if (!label->text().isEmpty())
            return label->text();
    return QString();
}
} // namespace

class TestNotifyBar : public QObject {
    Q_OBJECT

private slots:
    void buttons_data();
    void buttons();
    void clickRunsOnlyItsHandler_data();
    void clickRunsOnlyItsHandler();
    void queueAndClose();
    void layoutTexts();
};

void TestNotifyBar::buttons_data()
{
    QTest::addColumn<QString>("text1");
    QTest::addColumn<bool>("handler1");
    QTest::addColumn<QString>("text2");
    QTest::addColumn<bool>("handler2");
    QTest::addColumn<bool>("shown1");
    QTest::addColumn<QString>("caption1");
    QTest::addColumn<bool>("shown2");
    QTest::addColumn<QString>("caption2");
    // The handler alone decides whether a button shows, and the text alone decides its caption,
    // with an empty text giving "ok". Captions are expected for hidden buttons too: "first only"
    // hides button 2 and still expects "ok" on it.
    QTest::newRow("handlers, no texts: both 'ok'") << "" << true << "" << true << true << "ok" << true << "ok";
    QTest::newRow("texts, no handlers: none") << "Retry" << false << "Details" << false << false << "Retry" << false
                                              << "Details";
    QTest::newRow("texts and handlers") << "Retry" << true << "Details" << true << true << "Retry" << true << "Details";
    QTest::newRow("first only") << "Open" << true << "" << false << true << "Open" << false << "ok";
    QTest::newRow("second only, no text") << "" << false << "" << true << false << "ok" << true << "ok";
    QTest::newRow("nothing") << "" << false << "" << false << false << "ok" << false << "ok";
}

void TestNotifyBar::buttons()
{
    QFETCH(QString, text1);
    QFETCH(bool, handler1);
    QFETCH(QString, text2);
    QFETCH(bool, handler2);
    QFETCH(bool, shown1);
    QFETCH(QString, caption1);
    QFETCH(bool, shown2);
    QFETCH(QString, caption2);
    QWidget window;
    Kv_Control_NotifyBar bar(&window);
    // Hiding the bar explicitly keeps it hidden when its parent window is shown, so the visibility
    // checked after addItem comes from addItem.
    bar.hide();
    window.show();
    Item item;
    item.text = QStringLiteral("The printer is out of paper");
    item.button1Text = text1;
    // Only the presence of a handler matters here, so an empty lambda is enough; with the flag off
    // the member stays as Item leaves it.
    if (handler1)
        item.button1Handler = [] {};
    item.button2Text = text2;
    if (handler2)
        item.button2Handler = [] {};
    bar.addItem(item);
    QVERIFY(bar.isVisible());
    const QList<QToolButton*> buttons = actionButtons(bar);
    QCOMPARE(buttons.size(), 2);
    // isVisible() is true only if every ancestor is visible as well, so these checks need the
    // window shown beforehand.
    QCOMPARE(buttons.at(0)->isVisible(), shown1);
    QCOMPARE(buttons.at(0)->text(), caption1);
    QCOMPARE(buttons.at(1)->isVisible(), shown2);
    QCOMPARE(buttons.at(1)->text(), caption2);
    QCOMPARE(shownText(bar), item.text);
}

void TestNotifyBar::clickRunsOnlyItsHandler_data()
{
    QTest::addColumn<int>("which"); // 0: button 1, 1: button 2, 2: close
    QTest::newRow("button 1") << 0;
    QTest::newRow("button 2") << 1;
    QTest::newRow("close") << 2;
}

void TestNotifyBar::clickRunsOnlyItsHandler()
{
    QFETCH(int, which);
    QWidget window;
    Kv_Control_NotifyBar bar(&window);
    window.show();
    int ran1 = 0, ran2 = 0;
    Item item;
    item.text = QStringLiteral("one");
    item.button1Handler = [&] { ++ran1; };
    item.button2Handler = [&] { ++ran2; };
    bar.addItem(item);
    // The row value doubles as the button index: 0 and 1 pick from the action buttons, while 2
    // would be past the end of that list and goes to the close button.
    QToolButton* target = which == 2 ? closeButton(bar) : actionButtons(bar).at(which);
    QTest::mouseClick(target, Qt::LeftButton);
    // Each counter may move only for its own button. For the close row both stay at 0, so closing
    // runs neither handler.
    QCOMPARE(ran1, which == 0 ? 1 : 0);
    QCOMPARE(ran2, which == 1 ? 1 : 0);
    // The item is gone with its click: the bar hides, and a second click runs nothing.
    QVERIFY(!bar.isVisible());
    QVERIFY(!bar.hasCurrent());
    // The bar is hidden by now, so the slots are called directly instead of through mouse clicks.
    // The sum stays at 1 after an action button and at 0 after close.
    bar.onHandleButton1Clicked();
    bar.onHandleButton2Clicked();
    QCOMPARE(ran1 + ran2, which == 2 ? 0 : 1);
}

void TestNotifyBar::queueAndClose()
{
    QWidget window;
    Kv_Control_NotifyBar bar(&window);
    window.show();
    QVERIFY(!bar.hasCurrent());
    for (const char* text : {"first", "second", "third"}) {
        Item item;
        item.text = QString::fromLatin1(text);
        item.level = 1;
        bar.addItem(item);
    }
    // The first is shown at once; of the waiting ones the most recent comes next.
    QCOMPARE(shownText(bar), QStringLiteral("first"));
    // The count leaves out the item on show: three were added, one is displayed, two wait.
    QCOMPARE(bar.queuedCount(), 2);
    QTest::mouseClick(closeButton(bar), Qt::LeftButton);
    QCOMPARE(shownText(bar), QStringLiteral("third"));
    QVERIFY(bar.isVisible());
    // A handler that queues another item: that one follows.
    Item asking;
    // At this point "third" is on show and "second" waits. Adding "asking" puts it on top of
    // "second", so closing "third" brings it up next.
    asking.text = QStringLiteral("asking");
    asking.button1Handler = [&bar] {
        Item follow;
        follow.text = QStringLiteral("follow-up");
        bar.addItem(follow);
    };
    bar.addItem(asking);
    QTest::mouseClick(closeButton(bar), Qt::LeftButton);
    QCOMPARE(shownText(bar), QStringLiteral("asking"));
    // The handler adds "follow-up" while "second" is still waiting. The newest waiting item wins
    // again, so "follow-up" comes first and "second" only after it is closed.
    QTest::mouseClick(actionButtons(bar).at(0), Qt::LeftButton);
    QCOMPARE(shownText(bar), QStringLiteral("follow-up"));
    QTest::mouseClick(closeButton(bar), Qt::LeftButton);
    QCOMPARE(shownText(bar), QStringLiteral("second"));
    QTest::mouseClick(closeButton(bar), Qt::LeftButton);
    QVERIFY(!bar.isVisible());
    QCOMPARE(bar.queuedCount(), 0);
    // Items still queued when the bar goes are freed with it (checked by the sanitizer runs).
    Kv_Control_NotifyBar* other = new Kv_Control_NotifyBar(&window);
    // The first item is displayed and the second waits, so the delete covers both a current and a
    // queued item. Deleting the bar also takes it out of the window's children, so the window does
    // not delete it again.
    other->addItem(Item());
    other->addItem(Item());
    delete other;
}

void TestNotifyBar::layoutTexts()
{
    Kv_Control_NotifyBar bar;
    QToolButton* close = closeButton(bar);
    QVERIFY(close);
    QCOMPARE(close->toolTip(), QStringLiteral("close to hide"));
    QVERIFY(!close->icon().isNull());
    QCOMPARE(close->iconSize(), QSize(20, 20));
    const QList<QToolButton*> buttons = actionButtons(bar);
    // These are the captions before any item was added. They differ from the lower-case "ok" that
    // an item without a text produces.
    QCOMPARE(buttons.at(0)->text(), QStringLiteral("Ok"));
    QCOMPARE(buttons.at(1)->text(), QStringLiteral("Ok2"));
    QCOMPARE(buttons.at(0)->minimumSize(), QSize(100, 30));
    // The icon follows the level; an unknown level shows the information icon.
    QLabel* icon = nullptr;
    // The icon label is recognised by its pixmap, as it has no name to search for here. This has
    // to run before the levels change, since the same label is then read again for each one.
    for (QLabel* label : bar.findChildren<QLabel*>())
        if (!label->pixmap(Qt::ReturnByValue).isNull())
            icon = label;
    QVERIFY(icon);
    // The pixmap is returned by value, so this image stays as the information icon while the label
    // changes below.
    const QImage info = icon->pixmap(Qt::ReturnByValue).toImage();
    Item warning;
    warning.level = 1;
    bar.addItem(warning);
    const QImage warn = icon->pixmap(Qt::ReturnByValue).toImage();
    QVERIFY(warn != info);
    // Nothing is queued, so this drops the warning and leaves the bar without an item. Otherwise
    // the unknown level would only wait in the queue and the icon would remain the warning.
    bar.showNext();
    Item unknown;
    unknown.level = 7;
    bar.addItem(unknown);
    QCOMPARE(icon->pixmap(Qt::ReturnByValue).toImage(), info);
}

QTEST_MAIN(TestNotifyBar)
#include "tst_notifybar.moc"
