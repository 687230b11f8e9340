// The tab widget of a browser window with real pages under a window manager: tab bar and page stack
// in step, the current page's state in the navigation bar, the open-pages record, each command
// source and the tab context menu's commands, the escaped tab tool tip, and a grab of the tab bar.

#include "Config.h"
#include "ConfigFixture.h"
#include "Kv_Control_AddressBar.h"
#include "Kv_Control_BkmkBar.h"
#include "Kv_Control_NaviBar.h"
#include "Kv_Popup_General.h"
#include "Kv_Widget_Download.h"
#include "Kv_Widget_Bookmark.h"
#include "Kv_Widget_History.h"
#include "Kv_Widget_TabWidget.h"
#include "Page.h"
#include "TestHttpServer.h"
#include "WindowManagerFixture.h"

#include <QApplication>
#include <QScopeGuard>
#include <QBuffer>
#include <QTextDocument>
#include <QCloseEvent>
#include <QMenu>
#include <QTimer>
#include <QScreen>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {

// Upper limit for one wait on a page. The waits end as soon as their condition holds, so a large
// value costs time just when something fails.
const int kWaitMs = 30000;

// The window side of the pages: what MainWindow does for the tab widget with a page's title.
class TabDelegate : public RootPage::Delegate {
public:
    // Null before the window has built its tab widget and again once its teardown begins. A title
    // change arriving then finds index -1 and is dropped.
    Kv_Widget_TabWidget* tabs = nullptr;
    // Pages that have finished a load at least once. An entry stays after a new load starts, so
    // whoever wants to wait for a second load has to remove the page first, as the restore step in
    // commands() does.
    QSet<RootPage*> loaded;
    void OnPageClosed(RootPage*) override {}
    void ClosePage(RootPage*) override {}
    void OnPageDestroyed(RootPage*) override {}
    void OnPageCreated(RootPage*) override {}
    void SetCurrentPage(RootPage*) override {}
    void OnPageClosing(RootPage*) override {}
    void OnPageTitleChanged(RootPage* page, const QString& title) override
    {
        const int i = tabs ? tabs->indexOf(page) : -1;
        if (i >= 0) {
            tabs->setTabText(i, title);
            // The title is handed over raw. Escaping is the tab widget's part, which
            // toolTipIsEscaped checks.
            tabs->setTabToolTip(i, title);
        }
    }
    void OnPageStatusMessage(const QString&) override {}
    void OnPageCreateNewTab(const std::string&, bool) override {}
    void OnNotifyCreatePage(CefWindowInfo&, CefRefPtr<CefClient>&, CefBrowserSettings&, bool*) override {}
    void OnPageLoadEnd(RootPage* page) override { loaded.insert(page); }
    void OnPageBeforeDownload(DownLoadItemInfo, const std::string&, CefRefPtr<CefBeforeDownloadCallback>&) override {}
    void OnPageDownloadUpdated(DownLoadItemInfo, CefRefPtr<CefDownloadItemCallback>&) override {}
};

// A widget tab that notes being closed.
class ClosingWidget : public QWidget {
public:
    // Set by the close event and not by removal from the tab widget, so a test can tell a tab that
    // was closed from one that was merely taken out.
    bool closed = false;

protected:
    void closeEvent(QCloseEvent* e) override
    {
        closed = true;
        // The base class accepts the event. Closing does not delete the widget, as no
        // delete-on-close attribute is set here, so tests that close such tabs delete the widgets
        // themselves.
        QWidget::closeEvent(e);
    }
};

// One browser window's content: the tab widget in a shown window.
struct Window {
    explicit Window(bool inprivate = false)
    {
        holder.reset(new QWidget);
        auto* layout = new QVBoxLayout(holder.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // The holder is the parent and owns the tab widget; the tabs member is a plain pointer
        // that is valid as long as the holder lives.
        tabs = new Kv_Widget_TabWidget(inprivate, holder.get());
        layout->addWidget(tabs);
        tabs->applyAppMode(); // as the window does once at its start
        delegate.tabs = tabs;
        holder->resize(1200, 800);
        holder->show();
    }
    ~Window()
    {
        // The delegate lets go of the tab widget before the widgets are destroyed, so a page
        // reporting something while it goes cannot reach a half-destroyed tab widget.
        delegate.tabs = nullptr;
        holder.reset();
    }
    // Returns a page that belongs to the window once inserted. With makeCurrent false the tab is
    // added in the background, except that the first tab of an empty window becomes current
    // anyway.
    Page* addPage(const QString& url, bool makeCurrent = true)
    {
        auto* page = new Page(&delegate, nullptr, url, QString(), 0, nullptr);
        // Makes the page an embedded widget and not a window of its own.
        page->setWindowFlags(Qt::Widget);
        // Connected before the insertion, so changes the page reports from then on already reach
        // the tab widget.
        QObject::connect(page, &Page::dispalyPropertiesChanged, tabs, &Kv_Widget_TabWidget::onPageDisplayPropertyChanged);
        const int i = tabs->insertTab(tabs->count(), page, QIcon(), url);
        if (makeCurrent)
            tabs->setCurrentIndex(i);
        return page;
    }
    ClosingWidget* addWidget(const QString& name, bool makeCurrent = true)
    {
        auto* w = new ClosingWidget;
        // The object name equals the tab text on purpose: checkInStep compares the two to see
        // whether tab and widget still belong together.
        w->setObjectName(name);
        const int i = tabs->insertTab(tabs->count(), w, QIcon(), name);
        if (makeCurrent)
            tabs->setCurrentIndex(i);
        return w;
    }
    // Runs the event loop while it waits, returns at once for a page that has loaded before, and
    // gives false when the time is up.
    bool waitLoaded(Page* page) { return QTest::qWaitFor([&] { return delegate.loaded.contains(page); }, kWaitMs); }

    TabDelegate delegate; // outlives the pages
    std::unique_ptr<QWidget> holder;
    Kv_Widget_TabWidget* tabs = nullptr;
};

QByteArray titledPage(const QByteArray& title, const QByteArray& extraHead = QByteArray())
{
    // The title is put in unescaped, so a caller who wants markup characters in it has to pass
    // entities.
    return "<html><head><title>" + title + "</title>" + extraHead + "</head><body><p>ward list</p></body></html>";
}

// Tab bar and page stack agree: the same entries in the same order, the same current entry.
QString checkInStep(Kv_Widget_TabWidget* tabs)
{
    // Returns an empty string when both sides agree, else a sentence for the failure message. It
    // suits windows whose tabs carry the widget's object name as text, so not those with real
    // pages, whose tabs show titles.
    QStackedWidget* stack = tabs->pageStack();
    if (tabs->count() != stack->count())
        return QString("tabs %1, stack %2").arg(tabs->count()).arg(stack->count());
    for (int i = 0; i < stack->count(); ++i) {
        if (tabs->tabText(i) != stack->widget(i)->objectName())
            return QString("tab %1 is '%2', widget '%3'").arg(i).arg(tabs->tabText(i), stack->widget(i)->objectName());
    }
    // An empty stack has no current entry to compare, so the check is left out there.
    if (stack->count() > 0 && tabs->currentIndex() != stack->currentIndex())
        return QString("current tab %1, stack %2").arg(tabs->currentIndex()).arg(stack->currentIndex());
    return QString();
}

QString order(Kv_Widget_TabWidget* tabs)
{
    // Tab texts joined without a separator. With the one-letter names used in the tests, tabs a, c
    // and b read "acb", so order and number show in one comparison.
    QString s;
    for (int i = 0; i < tabs->count(); ++i)
        s += tabs->tabText(i);
    return s;
}

} // namespace

class TestTabWidget : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase()
    {
        // The shared windows hold live pages. They are destroyed here, while the server and the
        // application are still in place.
        normalWindow.reset();
        privateWindow.reset();
    }
    // Qt Test calls init before each data row as well as before each plain test. normalWindow and
    // privateWindow outlive it and serve later rows of commands().
    void init() { fixture::freshStart(); }

    void tabsAndStackInStep_data();
    void tabsAndStackInStep();
    void pagesFollowTheCurrentTab();
    void pageDisplayChanges();
    void saveOpenPages_data();
    void saveOpenPages();
    void commands_data();
    void commands();
    void closeOthersAndRight_data();
    void closeOthersAndRight();
    void exitGoesToTheApplication();
    void panesPinAndUnpin();
    void openPaneFollowsADpiChange();
    void captionHitTest();
    void mouseOnTheTabBar();
    void toolTipIsEscaped_data();
    void toolTipIsEscaped();
    void tabBarGrab();

private:
    kvtest::TestHttpServer server;
    // Created by the first row of commands() that needs the kind in question, then reused.
    std::unique_ptr<Window> normalWindow, privateWindow;
    // Indexed by the in-private flag: false is 0, the normal window's page, and true is 1.
    Page* sharedPage[2] = {nullptr, nullptr};
};

void TestTabWidget::initTestCase()
{
    // A failure in initTestCase keeps the tests from running, which is wanted here: activation and
    // real mouse clicks need a window manager.
    QVERIFY(kvtest::WindowManagerFixture::windowManagerRunning());
    QVERIFY(server.start());
    server.route("/a", kvtest::HttpResponse::text(titledPage("Admissions"), 200, "text/html"));
    server.route("/b", kvtest::HttpResponse::text(titledPage("Beds"), 200, "text/html"));
    server.route("/c", kvtest::HttpResponse::text(titledPage("Clinic"), 200, "text/html"));
    // The browser decodes these entities, so the page's title is <b>Ward</b> & co. tabBarGrab then
    // expects the tool tip to carry the encoded form again.
    server.route("/markup", kvtest::HttpResponse::text(titledPage("&lt;b&gt;Ward&lt;/b&gt; &amp; co"), 200, "text/html"));
    // A green square as favicon.
    QImage green(16, 16, QImage::Format_ARGB32);
    // pageDisplayChanges compares this exact colour, and tabBarGrab looks for pixels near it. PNG
    // keeps it without loss.
    green.fill(QColor(0, 200, 0));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    green.save(&buffer, "PNG");
    server.route("/green.png", kvtest::HttpResponse::text(png, 200, "image/png"));
    server.route("/icon", kvtest::HttpResponse::text(titledPage("Pharmacy", "<link rel=\"icon\" href=\"/green.png\">"),
                                                     200, "text/html"));
    // The loading tests need a page that stays in its loading state until stopLoad is called or
    // the window goes.
    server.route("/slow", kvtest::HttpResponse::stall());
}

// ---- Tabs and stack ----

void TestTabWidget::tabsAndStackInStep_data()
{
    // Operations: i<index><name> insert, r<index> removeTab, w<name> removeWidget, d<name> delete the
    // widget, m<from><to> move the tab, c<index> setCurrentIndex, W<name> setCurrentWidget.
    QTest::addColumn<QString>("ops");
    // tabs is the expected order, current the name of the current widget, empty for none, and
    // lastChanged the index carried by the last currentChanged signal.
    QTest::addColumn<QString>("tabs");
    QTest::addColumn<QString>("current");
    QTest::addColumn<int>("lastChanged");
    // Index 9 lies past a stack of one and -1 before it; both widgets go to the end. The first
    // insert made a current, and its signal with index 0 stays the last one.
    QTest::newRow("an index outside the stack appends") << "i0a i9b i-1c" << "abc" << "a" << 0;
    // The same widget stays current: its index moves without a change signal.
    QTest::newRow("insert before the current keeps it") << "i0a i0b i0c" << "cba" << "a" << 0;
    // With b removed from index 1, c moves down into its place, so the signal carries 1 although c
    // had been at 2.
    QTest::newRow("removing the current selects its right neighbour") << "i0a i1b i2c c1 r1" << "ac" << "c" << 1;
    QTest::newRow("removing the last current selects its left") << "i0a i1b i2c c2 r2" << "ab" << "b" << 1;
    // The signal comes for the empty state too, with -1, and currentWidget is null.
    QTest::newRow("removing the only tab: current -1") << "i0a r0" << "" << "" << -1;
    QTest::newRow("removeWidget takes its tab") << "i0a i1b i2c c2 wb" << "ac" << "c" << 1;
    // No call to the tab widget is involved: the deletion of the widget alone has to take the tab
    // away.
    QTest::newRow("a widget deleted in the stack takes its tab") << "i0a i1b i2c c1 db" << "ac" << "c" << 1;
    // Moving a from 0 to 2 gives bca. a stays the current widget, yet a signal with its new index
    // 2 is expected, unlike an insertion before the current tab.
    QTest::newRow("a moved tab moves its widget") << "i0a i1b i2c m02" << "bca" << "a" << 2;
    // abc becomes cab, then index 0 selects c and removes it. Had the stack not followed the move,
    // the wrong widget would go and the names would no longer match.
    QTest::newRow("move then remove") << "i0a i1b i2c m20 c0 r0" << "ab" << "a" << 0;
    // The name z creates a widget that was never inserted, so the current one must stay b.
    QTest::newRow("a widget not in the stack selects nothing") << "i0a i1b c1 Wz" << "ab" << "b" << 1;
    QTest::newRow("remove out of range changes nothing") << "i0a i1b r5 r-1" << "ab" << "a" << 0;
}

void TestTabWidget::tabsAndStackInStep()
{
    QFETCH(QString, ops);
    QFETCH(QString, tabs);
    QFETCH(QString, current);
    QFETCH(int, lastChanged);
    Window window;
    QSignalSpy changed(window.tabs, &Kv_Widget_TabWidget::currentChanged);
    // The guarded pointers turn null when a widget is deleted, whether by the d operation or
    // otherwise, so the clean-up at the end cannot delete it twice.
    QMap<QString, QPointer<QWidget>> widgets;
    auto named = [&](const QString& name) {
        // Creates the widget on first use of its name, and again if the earlier one has been
        // deleted.
        if (!widgets.value(name)) {
            auto* w = new QWidget;
            w->setObjectName(name);
            widgets[name] = w;
        }
        return widgets[name].data();
    };
    for (const QString& op : ops.split(' ')) {
        const QChar kind = op.at(0);
        // For an insert, the last character is the name and what stands before it the index, sign
        // included: "i-1c" gives -1 and "c".
        const QString arg = op.mid(1);
        if (kind == 'i')
            window.tabs->insertTab(arg.left(arg.size() - 1).toInt(), named(arg.right(1)), QIcon(), arg.right(1));
        else if (kind == 'r')
            window.tabs->removeTab(arg.toInt());
        else if (kind == 'w')
            window.tabs->removeWidget(named(arg));
        else if (kind == 'd')
            delete named(arg);
        else if (kind == 'm')
            window.tabs->tabBar()->moveTab(arg.left(1).toInt(), arg.mid(1).toInt());
        else if (kind == 'c')
            window.tabs->setCurrentIndex(arg.toInt());
        else if (kind == 'W')
            window.tabs->setCurrentWidget(named(arg));
        // Checked after each operation and not just at the end, so the failure names the step that
        // broke the agreement and a later step cannot hide it.
        const QString fault = checkInStep(window.tabs);
        QVERIFY2(fault.isEmpty(), qPrintable(op + ": " + fault));
    }
    QCOMPARE(order(window.tabs), tabs);
    QCOMPARE(window.tabs->currentWidget() ? window.tabs->currentWidget()->objectName() : QString(), current);
    // last() below needs a signal to look at; an empty spy would have none.
    QVERIFY(!changed.isEmpty());
    QCOMPARE(changed.last().at(0).toInt(), lastChanged);
    // Widgets with a parent go with it. What is left over here are those without one, such as z.
    for (const QPointer<QWidget>& w : widgets)
        if (w && !w->parent())
            delete w.data();
}

// ---- The current page and the navigation bar ----

void TestTabWidget::pagesFollowTheCurrentTab()
{
    Window window;
    Kv_Control_AddressBar* address = window.tabs->naviBar()->addressBarWidget();
    // Each page becomes current as it is added, so c is the current one when the switching below
    // starts.
    Page* a = window.addPage(server.url("/a"));
    Page* b = window.addPage(server.url("/b"));
    Page* c = window.addPage(server.url("/c"));
    QVERIFY(window.waitLoaded(a) && window.waitLoaded(b) && window.waitLoaded(c));
    // The title may come later than the end of the load, hence a wait of its own.
    QTRY_COMPARE_WITH_TIMEOUT(window.tabs->tabText(0), QString("Admissions"), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(window.tabs->tabText(2), QString("Clinic"), kWaitMs);
    QCOMPARE(window.tabs->pages(), QList<Page*>({a, b, c}));

    // Switching: the current page is the shown one and the address bar shows its address.
    const QList<Page*> all{a, b, c};
    // Coming from index 2, the order 0, 2, 1 makes each step a real change; selecting the current
    // index again would prove nothing.
    for (int i : {0, 2, 1}) {
        window.tabs->setCurrentIndex(i);
        QCOMPARE(window.tabs->currentPage(), all[i]);
        QCOMPARE(window.tabs->pageStack()->currentWidget(), all[i]);
        QCOMPARE(address->text(), all[i]->GetUrl());
    }

    // A widget tab: no current page, the address cleared, the page controls off.
    window.addWidget("settings");
    // currentPage is null for a tab whose widget is no Page, even though the stack does have a
    // current widget.
    QVERIFY(!window.tabs->currentPage());
    QCOMPARE(address->text(), QString());
    auto* refresh = window.tabs->naviBar()->findChild<QToolButton*>("button_refresh_");
    QVERIFY(refresh);
    QVERIFY(!refresh->isEnabled());
    window.tabs->setCurrentIndex(1);
    QCOMPARE(address->text(), b->GetUrl());
    QVERIFY(refresh->isEnabled());

    // Closing the current tab selects its right neighbour, and the bar follows it.
    window.tabs->removeTab(1);
    // c moves from index 2 to 1 and takes over as current page, and the address must change with
    // it.
    QCOMPARE(window.tabs->currentPage(), c);
    QCOMPARE(address->text(), c->GetUrl());
    // removeTab takes the page out but leaves it alive, so the test deletes it. pages() is then
    // checked to list just the two that remain.
    delete b;
    QCOMPARE(window.tabs->pages(), QList<Page*>({a, c}));
}

void TestTabWidget::pageDisplayChanges()
{
    Window window;
    Page* current = window.addPage(server.url("/a"));
    QVERIFY(window.waitLoaded(current));
    // A background tab's favicon and its loading arc follow its page.
    Page* icon = window.addPage(server.url("/icon"), false);
    QVERIFY(window.waitLoaded(icon));
    // The favicon is a request of its own and can arrive after the page's load end, so the test
    // waits for it separately.
    QTRY_VERIFY_WITH_TIMEOUT(!window.tabs->tabBar()->tabIcon(1).isNull(), kWaitMs);
    const QImage shown = window.tabs->tabBar()->tabIcon(1).pixmap(16, 16).toImage();
    // The middle pixel is well away from the icon's edges, so the plain fill colour can be
    // compared exactly.
    QCOMPARE(shown.pixelColor(8, 8), QColor(0, 200, 0));
    QCOMPARE(window.tabs->currentPage(), current);

    Page* slow = window.addPage(server.url("/slow"), false);
    // The tab data is non-zero while the page at that index loads and 0 otherwise. The wait before
    // stopLoad is needed: without it, the 0 seen afterwards could come from a load that had not
    // yet begun.
    QTRY_VERIFY_WITH_TIMEOUT(window.tabs->tabBar()->tabData(2).toUInt() != 0, kWaitMs);
    slow->stopLoad();
    QTRY_VERIFY_WITH_TIMEOUT(window.tabs->tabBar()->tabData(2).toUInt() == 0, kWaitMs);
    // Only the current page reaches the address bar.
    slow->load(server.url("/b"));
    // slow now heads for /b in the background. The address bar must still show the current page's
    // address.
    QCOMPARE(window.tabs->naviBar()->addressBarWidget()->text(), current->GetUrl());
}

// ---- Open-pages record ----

void TestTabWidget::saveOpenPages_data()
{
    // Tabs: A, B, C pages with those addresses, E a page without address, W a widget tab.
    QTest::addColumn<int>("method");
    // The private flag is a column because such a window writes no record, whatever the start-up
    // method.
    QTest::addColumn<bool>("inprivate");
    QTest::addColumn<QString>("tabs");
    QTest::addColumn<int>("current");
    QTest::addColumn<QString>("expected"); // "-" when nothing is written
    // Compared as text, so the indentation, the order of the keys and the final line break all
    // count. %1 is the index within the listed pages, not the tab index.
    const QString two = "{\n    \"curIndex\": %1,\n    \"pages\": [\n"
                        "        {\n            \"kernelType\": 0,\n            \"url\": \"%2\"\n        },\n"
                        "        {\n            \"kernelType\": 0,\n            \"url\": \"%3\"\n        }\n"
                        "    ]\n}\n";
    QTest::newRow("three pages, the first without address, the middle current")
        << 3 << false << "EAB" << 1 << two.arg(0).arg("A", "B");
    // The widget tab is not listed, so tab 2 is written as index 1. In effect curIndex is the
    // number of listed pages before the current tab, limited to the last one.
    QTest::newRow("the last current after an unlisted tab") << 3 << false << "AWB" << 2 << two.arg(1).arg("A", "B");
    // The current tab is not in the list itself; one page stands before it, which gives index 1
    // and so B.
    QTest::newRow("a widget tab current: the next listed page") << 3 << false << "AWB" << 1 << two.arg(1).arg("A", "B");
    // Two pages stand before the current tab, but the list ends at index 1, so the value is held
    // there.
    QTest::newRow("a widget tab current at the end: the last page") << 3 << false << "ABW" << 2 << two.arg(1).arg("A", "B");
    QTest::newRow("first current") << 3 << false << "ABE" << 0 << two.arg(0).arg("A", "B");
    QTest::newRow("start-up method 1") << 1 << false << "AB" << 0 << "-";
    QTest::newRow("start-up method 2") << 2 << false << "AB" << 0 << "-";
    QTest::newRow("in-private window") << 3 << true << "AB" << 0 << "-";
    // A window without a page leaves the record as it was and does not write an empty list.
    QTest::newRow("no page at all") << 3 << false << "W" << 0 << "-";
}

void TestTabWidget::saveOpenPages()
{
    QFETCH(int, method);
    QFETCH(bool, inprivate);
    QFETCH(QString, tabs);
    QFETCH(int, current);
    QFETCH(QString, expected);
    Config::setStartupMethod(method);
    const QByteArray before = "{\"curIndex\": 0, \"pages\": []}";
    // A known starting record, so that a row expecting no write can check for these very bytes.
    Config::setClosingPagesUrl(before);
    Window window(inprivate);
    for (const QChar t : tabs) {
        if (t == 'W')
            window.addWidget("settings", false);
        else
            window.addPage(t == 'E' ? QString() : server.url("/" + QString(t).toLower()), false);
    }
    window.tabs->setCurrentIndex(current);
    // Taken without waiting for the loads, so the record has to know the addresses before the
    // pages have finished.
    window.tabs->saveOpenPages();
    if (expected == "-") {
        QCOMPARE(Config::getClosingPagesUrl(), before);
        return;
    }
    // The quotation marks belong to the search text, so just a whole value "A" or "B" is replaced
    // and no letter inside an address.
    expected.replace("\"A\"", "\"" + server.url("/a") + "\"").replace("\"B\"", "\"" + server.url("/b") + "\"");
    QCOMPARE(QString::fromUtf8(Config::getClosingPagesUrl()), expected);
}

// ---- Commands ----

void TestTabWidget::commands_data()
{
    // source: navi, bar (bookmark bar), pane (bookmark pane), history, menu (tab context menu).
    // tab: 0 no tab, 1 a widget tab, 2 a page. check: "" nothing on the page, "url:X" the page
    // loads X, "zoomin", "find", "reload", "closeRequested".
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("inprivate");
    QTest::addColumn<int>("tab");
    QTest::addColumn<int>("cmd");
    QTest::addColumn<QVariant>("para");
    // Command and parameter the tab widget sends on to its window. A row has -1 when the command
    // is handled on the page itself or has no effect.
    QTest::addColumn<int>("expectCmd"); // -1: no TabWidgetCmd
    QTest::addColumn<QVariant>("expectPara");
    QTest::addColumn<QString>("check");

    using namespace NaviBarCmdNs;
    // An invalid QVariant, standing for "no parameter".
    const QVariant none;
    // The rows compare the address a page was given and do not wait for it to load, so no server
    // has to answer here.
    const QString u = "http://127.0.0.1:1/x";
    auto pair = [](const QString& url, bool p) { return QVariant::fromValue(TabWidgetUrlAndPrivate(url, p)); };
    auto urls = [](bool p, const QStringList& l) { return QVariant::fromValue(TabWidgetPrivateAndUrls(p, l)); };

    QTest::newRow("navi navigate on a page") << "navi" << false << 2 << int(NaviBar_Navigate) << QVariant(u) << -1 << none << "url:" + u;
    // Without a current page there is nothing to navigate, so the address goes out with the
    // new-tab command and is not lost.
    QTest::newRow("navi navigate on a widget tab: new tab") << "navi" << false << 1 << int(NaviBar_Navigate) << QVariant(u) << 0 << QVariant(u) << "";
    QTest::newRow("navi back without page: nothing") << "navi" << false << 1 << int(NaviBar_Back) << none << -1 << none << "";
    QTest::newRow("navi refresh") << "navi" << false << 2 << int(NaviBar_Refresh) << none << -1 << none << "reload";
    QTest::newRow("navi zoom in") << "navi" << false << 2 << int(NaviBar_ZoomIn) << none << -1 << none << "zoomin";
    QTest::newRow("navi find") << "navi" << false << 2 << int(NaviBar_Find) << none << -1 << none << "find";
    QTest::newRow("navi new page null") << "navi" << false << 2 << int(NaviBar_NewPage) << none << 0 << none << "";
    // Sent from an in-private window, yet the new window is a normal one: the menu entry and not
    // the window decides.
    QTest::newRow("navi new window") << "navi" << true << 2 << int(NaviBar_NewWindow) << none << 1 << pair("", false) << "";
    QTest::newRow("navi new in-private") << "navi" << false << 2 << int(NaviBar_NewInprivate) << none << 1 << pair("", true) << "";
    QTest::newRow("navi in-private pop-up") << "navi" << true << 2 << int(NaviBar_ShowInprivate) << QVariant(QPoint(40, 50)) << 3 << QVariant(QPoint(40, 50)) << "";
    QTest::newRow("navi full screen") << "navi" << false << 1 << int(NaviBar_FullScreen) << none << 2 << none << "";
    QTest::newRow("navi settings") << "navi" << false << 0 << int(NaviBar_Settings) << none << 5 << none << "";
    QTest::newRow("navi lock") << "navi" << false << 2 << int(NaviBar_LockApp) << none << 6 << none << "";
    QTest::newRow("navi capture") << "navi" << false << 2 << int(NaviBar_CapScreen) << none << 7 << none << "";
    QTest::newRow("navi record") << "navi" << false << 2 << int(NaviBar_ScreenRecord) << none << 8 << none << "";
    QTest::newRow("navi gif") << "navi" << false << 2 << int(NaviBar_GifRecord) << none << 9 << none << "";
    QTest::newRow("navi capture settings") << "navi" << false << 2 << int(NaviBar_CapSettings) << none << 10 << none << "";
    QTest::newRow("navi dev tools") << "navi" << false << 2 << int(NaviBar_ShowDevTool) << none << 11 << none << "";
    QTest::newRow("navi peripheral") << "navi" << false << 2 << int(NaviBar_Peripheral) << none << 12 << none << "";
    QTest::newRow("navi packages") << "navi" << false << 2 << int(NaviBar_Packwell) << none << 14 << none << "";
    // Both cache entries share one command; the parameter tells them apart, 0 here and 1 for the
    // next.
    QTest::newRow("navi browser cache") << "navi" << false << 2 << int(NaviBar_EmptyCefCache) << none << 15 << QVariant(0) << "";
    QTest::newRow("navi IE cache") << "navi" << false << 2 << int(NaviBar_EmptyIECache) << none << 15 << QVariant(1) << "";
    QTest::newRow("navi about") << "navi" << false << 2 << int(NaviBar_About) << none << 16 << none << "";
    QTest::newRow("navi feedback") << "navi" << false << 2 << int(NaviBar_FeedBack) << none << 17 << none << "";
    QTest::newRow("navi update") << "navi" << false << 2 << int(NaviBar_Update) << none << 18 << none << "";
    QTest::newRow("navi other: nothing") << "navi" << false << 2 << int(NaviBar_Other) << none << -1 << none << "";

    // In a normal window the in-private address is turned into the home address. The capitals and
    // the trailing /x show that neither the case nor an addition gets round the rule.
    QTest::newRow("bar open: in-private home rule") << "bar" << false << 2 << int(BkmkBarCmd_Open) << QVariant("korvanta://INPRIVATE/x") << -1 << none << "url:korvanta://home";
    QTest::newRow("bar open in in-private window: unchanged") << "bar" << true << 2 << int(BkmkBarCmd_Open) << QVariant("korvanta://inprivate") << -1 << none << "url:korvanta://inprivate";
    QTest::newRow("bar open on a widget tab: new tab") << "bar" << false << 1 << int(BkmkBarCmd_Open) << QVariant(u) << 0 << QVariant(u) << "";
    QTest::newRow("bar open without tab: nothing") << "bar" << false << 0 << int(BkmkBarCmd_Open) << QVariant(u) << -1 << none << "";
    QTest::newRow("bar new page") << "bar" << false << 2 << int(BkmkBarCmd_OpenInNewPage) << QVariant(u) << 0 << QVariant(u) << "";
    // The bookmark bar keeps the kind of the window it sits in. The bookmark pane and the history
    // pane differ: from an in-private window their plain new-window command asks for a normal one.
    QTest::newRow("bar new window in in-private: in-private") << "bar" << true << 2 << int(BkmkBarCmd_OpenInNewWindow) << QVariant(u) << 1 << pair(u, true) << "";
    QTest::newRow("bar new window in normal") << "bar" << false << 2 << int(BkmkBarCmd_OpenInNewWindow) << QVariant(u) << 1 << pair(u, false) << "";
    QTest::newRow("bar toggle") << "bar" << false << 2 << int(BkmkBarCmd_ToggleBar) << QVariant(QString()) << 4 << QVariant(QString("")) << "";

    QTest::newRow("pane open without tab: new tab") << "pane" << false << 0 << int(BkmkWidgetCmd_Open) << QVariant(u) << 0 << QVariant(u) << "";
    // The same address that the bookmark bar replaces is loaded unchanged when it comes from the
    // pane.
    QTest::newRow("pane open on a page, in-private rule not applied") << "pane" << false << 2 << int(BkmkWidgetCmd_Open) << QVariant("korvanta://inprivate") << -1 << none << "url:korvanta://inprivate";
    QTest::newRow("pane new page") << "pane" << false << 2 << int(BkmkWidgetCmd_OpenInNewPage) << QVariant(u) << 0 << QVariant(u) << "";
    QTest::newRow("pane new window from in-private: normal") << "pane" << true << 2 << int(BkmkWidgetCmd_OpenInNewWindow) << QVariant(u) << 1 << pair(u, false) << "";
    QTest::newRow("pane in-private window") << "pane" << false << 2 << int(BkmkWidgetCmd_OpenInInprivate) << QVariant(u) << 1 << pair(u, true) << "";
    // A parameter of the wrong type does not stop the command: it is sent with an empty address.
    QTest::newRow("pane wrong parameter type: empty address") << "pane" << false << 2 << int(BkmkWidgetCmd_OpenInNewWindow) << QVariant(QPoint(1, 2)) << 1 << pair("", false) << "";
    QTest::newRow("pane open all") << "pane" << false << 2 << int(BkmkWidgetCmd_OpenAllInNewWindow) << QVariant(QStringList{u, "b"}) << 19 << urls(false, {u, "b"}) << "";
    QTest::newRow("pane open all in-private") << "pane" << false << 2 << int(BkmkWidgetCmd_OpenAllInInprivate) << QVariant(QStringList{u}) << 19 << urls(true, {u}) << "";
    QTest::newRow("pane open all, wrong type: no addresses") << "pane" << false << 2 << int(BkmkWidgetCmd_OpenAllInNewWindow) << QVariant(QPoint()) << 19 << urls(false, {}) << "";

    QTest::newRow("history open without tab: new tab") << "history" << false << 0 << int(HisWidgetCmd_Open) << QVariant(u) << 0 << QVariant(u) << "";
    QTest::newRow("history open on a page") << "history" << false << 2 << int(HisWidgetCmd_Open) << QVariant(u) << -1 << none << "url:" + u;
    QTest::newRow("history new page") << "history" << false << 2 << int(HisWidgetCmd_OpenInNewPage) << QVariant(u) << 0 << QVariant(u) << "";
    QTest::newRow("history new window from in-private: normal") << "history" << true << 2 << int(HisWidgetCmd_OpenInNewWindow) << QVariant(u) << 1 << pair(u, false) << "";
    QTest::newRow("history in-private") << "history" << false << 2 << int(HisWidgetCmd_OpenInInprivate) << QVariant(u) << 1 << pair(u, true) << "";

    // For this source cmd is an action type of the tab context menu, not a command number of a bar
    // or pane.
    QTest::newRow("menu new tab") << "menu" << false << 2 << 1 << none << 0 << none << "";
    QTest::newRow("menu reload") << "menu" << false << 2 << 2 << none << -1 << none << "reload";
    QTest::newRow("menu close tab") << "menu" << false << 2 << 3 << none << -1 << none << "closeRequested";
}

void TestTabWidget::commands()
{
    QFETCH(QString, source);
    QFETCH(bool, inprivate);
    QFETCH(int, tab);
    QFETCH(int, cmd);
    QFETCH(QVariant, para);
    QFETCH(int, expectCmd);
    QFETCH(QVariant, expectPara);
    QFETCH(QString, check);

    // One window of each kind serves every row; the page is put back as it was after each.
    std::unique_ptr<Window>& shared = inprivate ? privateWindow : normalWindow;
    if (!shared) {
        shared.reset(new Window(inprivate));
        // The page is the window's one lasting tab. Rows that need no page or a widget tab take it
        // out for their duration and do not build a new window.
        sharedPage[inprivate] = shared->addPage(server.url("/a"));
        QVERIFY(shared->waitLoaded(sharedPage[inprivate]));
    }
    Window& window = *shared;
    Page* const kept = sharedPage[inprivate];
    Page* page = tab == 2 ? kept : nullptr;
    ClosingWidget* widgetTab = nullptr;
    // removeWidget leaves the page alive, so it can be put back later without loading it again.
    // Without a widget tab in its place, the tab widget is now empty.
    if (tab != 2)
        window.tabs->removeWidget(kept);
    if (tab == 1)
        widgetTab = window.addWidget("settings");
    // A guard and not code at the end, because a failed QCOMPARE or QVERIFY returns from the
    // function at that point, and the next row would find the window in disorder.
    auto restore = qScopeGuard([&] {
        // Deleting a null pointer does nothing, so rows without a widget tab need no test here.
        // For the others the deletion also takes the tab away.
        delete widgetTab;
        if (window.tabs->indexOf(kept) < 0)
            window.tabs->insertTab(0, kept, QIcon(), "a");
        window.tabs->setCurrentWidget(kept);
        kept->closeFindBars();
        kept->zoomReset();
        if (kept->GetUrl() != server.url("/a")) {
            // The page is still in the set from its first load. If it stayed there, the wait below
            // would return at once and the next row could start in the middle of this load.
            window.delegate.loaded.remove(kept);
            kept->load(server.url("/a"));
            window.waitLoaded(kept);
        }
    });
    // Read after the window is ready, so the first load of /a is already counted and a higher
    // number later can only mean a further request.
    const int loadsBefore = server.requestCount("/a");
    // The spies start after the tabs have been arranged and so see just what the source below
    // causes. cmdTriggered is overloaded, hence the explicit choice of signature.
    QSignalSpy commands(window.tabs, qOverload<int, QVariant>(&Kv_Widget_TabWidget::cmdTriggered));
    QSignalSpy closeRequests(window.tabs, &Kv_Widget_TabWidget::tabCloseRequested);

    // Each source sends through its own signal, as the part itself would.
    if (source == "navi")
        emit window.tabs->naviBar()->cmdTriggered(cmd, para, QVariant());
    else if (source == "bar")
        emit window.tabs->bookmarkBar()->cmdTriggered(cmd, para.toString());
    else if (source == "pane")
        emit window.tabs->bookmarkPane()->cmdTriggered(cmd, para);
    else if (source == "history")
        emit window.tabs->historyPane()->cmdTriggered(cmd, para, QVariant());
    else if (source == "menu")
        emit window.tabs->tabBar()->contextMenuActionTriggered(window.tabs->currentIndex(),
                                                              Kv_Control_TabBar::ContextMenuActionType(cmd));

    if (expectCmd < 0) {
        QCOMPARE(commands.count(), 0);
    } else {
        QCOMPARE(commands.count(), 1);
        QCOMPARE(commands.at(0).at(0).toInt(), expectCmd);
        const QVariant got = commands.at(0).at(1);
        // The two parameter types made for the tab widget are unpacked before they are compared,
        // so the result does not hang on how QVariant compares types of that sort.
        if (expectPara.userType() == qMetaTypeId<TabWidgetUrlAndPrivate>())
            QCOMPARE(got.value<TabWidgetUrlAndPrivate>(), expectPara.value<TabWidgetUrlAndPrivate>());
        else if (expectPara.userType() == qMetaTypeId<TabWidgetPrivateAndUrls>())
            QCOMPARE(got.value<TabWidgetPrivateAndUrls>(), expectPara.value<TabWidgetPrivateAndUrls>());
        else {
            // Checked besides the value, so that a missing parameter is not taken for a real one,
            // such as 0 for the browser cache.
            QCOMPARE(got.isNull(), expectPara.isNull());
            QCOMPARE(got, expectPara);
        }
    }

    if (check.startsWith("url:")) {
        QVERIFY(page);
        // No wait here: the page has to report the new address as soon as the command has been
        // handled.
        QCOMPARE(page->GetUrl(), check.mid(4));
    } else if (check == "reload") {
        // A reload leaves the address as it is, so the proof is a further request for /a at the
        // server.
        QTRY_VERIFY_WITH_TIMEOUT(server.requestCount("/a") > loadsBefore, kWaitMs);
    } else if (check == "zoomin") {
        QVERIFY(page->zoomFactorValue() > 1.0);
    } else if (check == "find") {
        QTRY_VERIFY_WITH_TIMEOUT(page->findBarShown, 5000);
    } else if (check == "closeRequested") {
        // Closing is only asked for. The window decides, and as nobody answers the signal here,
        // the tab is still there and is the current one.
        QCOMPARE(closeRequests.count(), 1);
        QCOMPARE(closeRequests.at(0).at(0).toInt(), window.tabs->currentIndex());
    } else if (page) {
        // Rows with a page but without a check still make sure that the command did not send the
        // page elsewhere.
        QCOMPARE(page->GetUrl(), server.url("/a"));
    }
}

void TestTabWidget::closeOthersAndRight_data()
{
    QTest::addColumn<int>("tabs");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("left");
    // Type 4 closes the others, type 5 those to the right. From index 2 of abcde, type 4 leaves c
    // and type 5 leaves abc.
    QTest::newRow("close others on the third of five") << 5 << 2 << 4 << "c";
    QTest::newRow("close others on the first") << 5 << 0 << 4 << "a";
    QTest::newRow("close others on the last") << 5 << 4 << 4 << "e";
    // The menu disables this entry for a single tab, but the slot can be called regardless and
    // must leave the tab alone.
    QTest::newRow("close others on the only tab") << 1 << 0 << 4 << "a";
    QTest::newRow("close right of the first") << 5 << 0 << 5 << "a";
    QTest::newRow("close right of the third") << 5 << 2 << 5 << "abc";
    QTest::newRow("close right of the last: nothing") << 5 << 4 << 5 << "abcde";
}

void TestTabWidget::closeOthersAndRight()
{
    QFETCH(int, tabs);
    QFETCH(int, index);
    QFETCH(int, type);
    QFETCH(QString, left);
    Window window;
    QList<ClosingWidget*> all;
    for (int i = 0; i < tabs; ++i)
        all << window.addWidget(QString(QChar('a' + i)));
    // Called directly, without a menu, so indexes and types can be tried that the menu would not
    // offer.
    window.tabs->onTabbarContextMenuTriggered(index, Kv_Control_TabBar::ContextMenuActionType(type));
    QCOMPARE(order(window.tabs), left);
    QVERIFY(checkInStep(window.tabs).isEmpty());
    for (ClosingWidget* w : all) {
        // Holds in both directions: a tab that went must have received its close event, and one
        // that stayed must not have.
        QCOMPARE(w->closed, !left.contains(w->objectName()));
        // The closed widgets are the test's to delete; the ones still in tabs go with the window.
        if (w->closed)
            delete w;
    }
}

// The menu's Exit reaches the application object as its quit event, at once.
void TestTabWidget::exitGoesToTheApplication()
{
    struct QuitWatcher : QObject {
        int seen = 0;
        bool eventFilter(QObject* o, QEvent* e) override
        {
            // A filter on the application object sees the events of other objects in this thread
            // too, so the receiver is compared as well. 1000 is the value of QEvent::User.
            if (o == qApp && e->type() == QEvent::Type(1000))
                ++seen;
            return false;
        }
    } watcher;
    qApp->installEventFilter(&watcher);
    Window window;
    emit window.tabs->naviBar()->cmdTriggered(NaviBarCmdNs::NaviBar_Exit, QVariant(), QVariant());
    // No event loop runs between the command and this line. An event merely posted would therefore
    // not be counted: it has to be sent directly.
    qApp->removeEventFilter(&watcher);
    QCOMPARE(watcher.seen, 1);
}

// ---- Side panes and caption ----

void TestTabWidget::panesPinAndUnpin()
{
    using namespace NaviBarCmdNs;
    Window window;
    Kv_Widget_TabWidget* tabs = window.tabs;
    // The pane pointers stay valid throughout: pinning gives a pane another parent but does not
    // create a new one. That is why parentWidget() tells where it currently is.
    QWidget* history = tabs->historyPane();
    QWidget* bookmarks = tabs->bookmarkPane();
    const QPoint anchor = tabs->mapToGlobal(QPoint(900, 80));

    // The button toggles the pop-up, placed left of the anchor.
    tabs->showHistoryWindow(anchor, QVariant());
    QTRY_VERIFY(tabs->historyPopup()->isVisible());
    QVERIFY(tabs->historyPopup()->x() < anchor.x());
    // The pop-up's top lies one pixel below the anchor, here and after the move, where an anchor
    // lowered by 10 gives 11.
    QCOMPARE(tabs->historyPopup()->y(), anchor.y() + 1);
    tabs->showHistoryWindow(anchor, QVariant());
    // The second call, with the same anchor and no parameter, hides the pop-up.
    QVERIFY(!tabs->historyPopup()->isVisible());
    // Re-placing after a screen change only moves an open pop-up.
    tabs->showHistoryWindow(anchor, QVariant());
    QTRY_VERIFY(tabs->historyPopup()->isVisible());
    tabs->showHistoryWindow(anchor + QPoint(-30, 10), QVariant(int(NaviBar_OnlyMove)));
    QVERIFY(tabs->historyPopup()->isVisible());
    QCOMPARE(tabs->historyPopup()->y(), anchor.y() + 11);

    // Pinning the bookmarks, then the history: one pane pinned at a time.
    tabs->onBookmarkWidgetPinOrCloseClicked();
    QCOMPARE(bookmarks->parentWidget(), tabs->rightArea());
    QCOMPARE(tabs->bookmarkPane()->pinMode(), 1);
    QVERIFY(tabs->rightArea()->isVisible());
    tabs->onHistoryWidgetPinOrCloseClicked();
    QCOMPARE(history->parentWidget(), tabs->rightArea());
    // Pinning the history has to send the bookmarks back into their own pop-up, without that
    // pop-up opening.
    QCOMPARE(bookmarks->parentWidget(), tabs->bookmarkPopup()->panelFrame());
    QCOMPARE(tabs->bookmarkPane()->pinMode(), 0);
    QCOMPARE(tabs->historyPane()->pinMode(), 1);
    QVERIFY(!tabs->bookmarkPopup()->isVisible());
    QVERIFY(!tabs->historyPopup()->isVisible());
    // The width may take a moment to settle in the layout, so it is waited for.
    QTRY_COMPARE(tabs->rightArea()->width(), 350);
    QVERIFY(history->isVisible());

    // A screen change keeps the pinned pane where it is.
    tabs->showHistoryWindow(anchor, QVariant(int(NaviBar_OnlyMove)));
    // The same call without the move parameter would unpin the pane, as the next step shows.
    QCOMPARE(history->parentWidget(), tabs->rightArea());
    QVERIFY(tabs->rightArea()->isVisible());
    // The button while pinned: back into its (hidden) pop-up.
    tabs->showHistoryWindow(anchor, QVariant());
    QCOMPARE(history->parentWidget(), tabs->historyPopup()->panelFrame());
    QCOMPARE(tabs->historyPane()->pinMode(), 0);
    QVERIFY(!tabs->rightArea()->isVisible());
    QVERIFY(!tabs->historyPopup()->isVisible());

    // Closing a pinned pane through its own button.
    tabs->onDownloadWidgetPinOrCloseClicked();
    // One slot serves both directions: it pins the pane when it sits in its pop-up and puts it
    // back when it is pinned.
    QCOMPARE(tabs->downloadPane()->parentWidget(), tabs->rightArea());
    tabs->onDownloadWidgetPinOrCloseClicked();
    QCOMPARE(tabs->downloadPane()->parentWidget(), tabs->downloadPopup()->panelFrame());
    QVERIFY(!tabs->rightArea()->isVisible());
}

// The screen's logical DPI changes (the window's buttons have moved by then): the open pop-up goes
// under its button again and stays open; a closed one stays closed.
void TestTabWidget::openPaneFollowsADpiChange()
{
    Window window;
    Kv_Widget_TabWidget* tabs = window.tabs;
    QVERIFY(QTest::qWaitForWindowExposed(window.holder.get()));
    auto* button = tabs->naviBar()->findChild<QToolButton*>(QStringLiteral("button_history_"));
    QVERIFY(button);
    button->click();
    QTRY_VERIFY(tabs->historyPopup()->isVisible());
    // The button's checked state goes with the open pop-up.
    QVERIFY(button->isChecked());
    QVERIFY(!tabs->bookmarkPopup()->isVisible());
    const QPoint popupBefore = tabs->historyPopup()->pos();
    const QPoint buttonBefore = button->mapToGlobal(QPoint(0, 0));

    // Narrowing the window moves the button, which gives the later comparison a shift other than
    // zero.
    window.holder->resize(window.holder->width() - 150, window.holder->height());
    // The layout follows the resize with a delay; measuring earlier would give the old position.
    QTRY_VERIFY(button->mapToGlobal(QPoint(0, 0)) != buttonBefore);
    const QPoint shift = button->mapToGlobal(QPoint(0, 0)) - buttonBefore;
    // The resize alone leaves the pop-up where it was, so the move checked below can be put down
    // to the DPI signal.
    QCOMPARE(tabs->historyPopup()->pos(), popupBefore);

    QScreen* screen = QGuiApplication::primaryScreen();
    // Qt signals are public, so the test can emit this one for the screen. The value is the
    // unchanged one: the signal itself has to cause the new placement.
    emit screen->logicalDotsPerInchChanged(screen->logicalDotsPerInch());
    QTRY_COMPARE(tabs->historyPopup()->pos(), popupBefore + shift);
    QVERIFY(tabs->historyPopup()->isVisible());
    QVERIFY(!tabs->bookmarkPopup()->isVisible());
    // Put away before the window is destroyed, so no open pop-up is left over for the next test.
    tabs->historyPopup()->hide();
}

void TestTabWidget::captionHitTest()
{
    Window window;
    window.addWidget("a");
    QVERIFY(QTest::qWaitForWindowExposed(window.holder.get()));
    Kv_Widget_TabWidget* tabs = window.tabs;
    QWidget* header = tabs->header();
    // isInTitleBar takes points in the header's coordinates, while the points below are given in
    // those of the single parts. mapTo needs the header to be an ancestor of the widget.
    auto at = [&](QWidget* w, const QPoint& p) { return w->mapTo(header, p); };
    QVERIFY(!tabs->isInTitleBar(at(tabs->tabBar(), tabs->tabBar()->tabRect(0).center())));
    QVERIFY(!tabs->isInTitleBar(at(tabs->caption()->findChild<QToolButton*>("CloseBtn"), QPoint(5, 5))));
    QVERIFY(!tabs->isInTitleBar(at(tabs->caption()->findChild<QToolButton*>("btn_add_page_"), QPoint(5, 5))));
    // The free caption between the add button and the caption buttons.
    QVERIFY(tabs->isInTitleBar(at(tabs->caption(), QPoint(tabs->caption()->width() - 300, 5))));
    // The navigation bar is no caption.
    QVERIFY(!tabs->isInTitleBar(at(tabs->naviBar(), QPoint(300, 5))));
}

// Real clicks: the context menu of a tab, a tab's close button and the add-tab button.
void TestTabWidget::mouseOnTheTabBar()
{
    using kvtest::WindowManagerFixture;
    Window window;
    QList<ClosingWidget*> all;
    for (int i = 0; i < 5; ++i)
        all << window.addWidget(QString(QChar('a' + i)));
    window.holder->activateWindow();
    // The clicks below are real ones at screen positions and go to whichever window is there, so
    // the test's window must be active first.
    QVERIFY(QTest::qWaitForWindowActive(window.holder.get()));
    Kv_Control_TabBar* bar = window.tabs->tabBar();
    auto moveTo = [](const QPoint& global) {
        return WindowManagerFixture::xdotool({"mousemove", QString::number(global.x()), QString::number(global.y())});
    };
    // Both spies start before the context menu is used. Their later counts of exactly one
    // therefore also show that "Close other tabs" sent neither a close request nor a command.
    QSignalSpy closeRequests(window.tabs, &Kv_Widget_TabWidget::tabCloseRequested);
    QSignalSpy commands(window.tabs, qOverload<int, QVariant>(&Kv_Widget_TabWidget::cmdTriggered));

    // A right click on the third tab, then "Close other tabs". The menu runs its own loop, so its
    // entry is clicked from inside that loop.
    bool entryClicked = false;
    QTimer inMenu;
    inMenu.setInterval(20);
    connect(&inMenu, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // The timer keeps running until the menu is on the screen, as a click at an entry's
        // position before that would miss it.
        if (!menu || !menu->isVisible())
            return;
        inMenu.stop();
        for (QAction* a : menu->actions()) {
            if (a->text() == "Close other tabs" && a->isEnabled()) {
                // The entry's rectangle is in menu coordinates and xdotool wants screen
                // coordinates. Success here means that the click was issued; its effect arrives
                // later as an event.
                entryClicked = moveTo(menu->mapToGlobal(menu->actionGeometry(a).center()))
                               && WindowManagerFixture::xdotool({"click", "1"});
            }
        }
        // If the entry was missing or disabled or the click failed, the menu is closed, since its
        // loop would otherwise hold up the test for good.
        if (!entryClicked)
            menu->close();
    });
    inMenu.start();
    QVERIFY(moveTo(bar->mapToGlobal(bar->tabRect(2).center())));
    // xdotool counts mouse buttons from 1: 1 is the left one, 3 the right one.
    QVERIFY(WindowManagerFixture::xdotool({"click", "3"}));
    // This wait runs the event loop in which the right click arrives and the menu opens. The timer
    // must already be running by then.
    QTRY_VERIFY_WITH_TIMEOUT(entryClicked, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(order(window.tabs), QString("c"), 5000);
    QVERIFY(checkInStep(window.tabs).isEmpty());
    // After this loop just the pointer to c may still be used, as the others have been deleted.
    for (ClosingWidget* w : all)
        if (w->closed)
            delete w;

    // The tab's close button asks the window to close the tab.
    QWidget* close = bar->tabButton(0, QTabBar::RightSide) ? bar->tabButton(0, QTabBar::RightSide)
                                                            : bar->tabButton(0, QTabBar::LeftSide);
    // c is the one tab left, so index 0 below means its button.
    QVERIFY(close);
    QVERIFY(moveTo(close->mapToGlobal(close->rect().center())));
    QVERIFY(WindowManagerFixture::xdotool({"click", "1"}));
    QTRY_COMPARE_WITH_TIMEOUT(closeRequests.count(), 1, 5000);
    QCOMPARE(closeRequests.at(0).at(0).toInt(), 0);

    // The add-tab button asks for a new tab.
    auto* add = window.tabs->caption()->findChild<QToolButton*>("btn_add_page_");
    QVERIFY(moveTo(add->mapToGlobal(add->rect().center())));
    QVERIFY(WindowManagerFixture::xdotool({"click", "1"}));
    QTRY_COMPARE_WITH_TIMEOUT(commands.count(), 1, 5000);
    QCOMPARE(commands.at(0).at(0).toInt(), int(TabWidgetCmd_NewPage));
    // The new-tab request carries no address, the same as the navigation bar's new-page command.
    QVERIFY(commands.at(0).at(1).isNull());
}

// ---- Tool tip ----

void TestTabWidget::toolTipIsEscaped_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("tip");
    // A title that Qt would show as plain text stays unescaped; with entities in it, the user
    // would read "&amp;" in the tip.
    QTest::newRow("plain") << "Ward & co" << "Ward & co";
    // Here the ampersand is escaped along with the brackets, since the tip as a whole is shown as
    // rich text.
    QTest::newRow("markup") << "<b>Ward</b> & co" << "&lt;b&gt;Ward&lt;/b&gt; &amp; co";
    QTest::newRow("an image tag") << "<img src=x onerror=1>" << "&lt;img src=x onerror=1&gt;";
    QTest::newRow("an entity") << "a &lt; b" << "a &amp;lt; b";
}

void TestTabWidget::toolTipIsEscaped()
{
    QFETCH(QString, title);
    QFETCH(QString, tip);
    Window window;
    window.addWidget("a");
    window.tabs->setTabToolTip(0, title);
    QCOMPARE(window.tabs->tabBar()->tabToolTip(0), tip);
    // The tip shows the title as it stands.
    QTextDocument shown;
    shown.setHtml(window.tabs->tabBar()->tabToolTip(0));
    // Qt decides by this same function whether a tool tip is rich text. A plain tip such as "Ward
    // & co" is shown literally, so there is nothing to decode and compare.
    if (Qt::mightBeRichText(window.tabs->tabBar()->tabToolTip(0)))
        QCOMPARE(shown.toPlainText(), title);
}

// ---- A look at it ----

void TestTabWidget::tabBarGrab()
{
    Window window;
    Page* icon = window.addPage(server.url("/icon"));
    Page* markup = window.addPage(server.url("/markup"));
    QVERIFY(window.waitLoaded(icon) && window.waitLoaded(markup));
    // Added last and so current at first. It is never waited for, because its load does not
    // finish.
    window.addPage(server.url("/slow"));
    QTRY_VERIFY_WITH_TIMEOUT(!window.tabs->tabBar()->tabIcon(0).isNull(), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(window.tabs->tabBar()->tabData(2).toUInt() != 0, kWaitMs);
    // Index 1 is ready once its title has come through, and the tool tip shows that together with
    // the escaping.
    QTRY_COMPARE_WITH_TIMEOUT(window.tabs->tabBar()->tabToolTip(1), QString("&lt;b&gt;Ward&lt;/b&gt; &amp; co"), kWaitMs);
    // Selects the middle tab, so that the favicon and the loading arc are checked on unselected
    // tabs.
    window.tabs->setCurrentIndex(1);
    window.holder->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.holder.get()));
    QTest::qWait(200); // let a few arc frames paint

    QWidget* caption = window.tabs->caption();
    // Window id 0 means the whole screen, so the part to grab is given in screen coordinates. This
    // catches what is really visible, including anything lying on top.
    const QPoint at = caption->mapToGlobal(QPoint(0, 0));
    const QImage grab =
        QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), caption->width(), caption->height()).toImage();
    // The environment variable moves the picture elsewhere; by default it lands in the current
    // directory. Saving comes before the pixel checks, so the picture is there even when one of
    // them fails.
    const QString out = qEnvironmentVariable("KV_TABS_GRAB", QDir::currentPath() + "/tabbar.png");
    QVERIFY(grab.save(out));
    qInfo() << "grab:" << out;
    // A second picture with the top 200 px of the window, meant for looking at; no check reads it.
    const QPoint win = window.holder->mapToGlobal(QPoint(0, 0));
    QGuiApplication::primaryScreen()
        ->grabWindow(0, win.x(), win.y(), window.holder->width(), 200)
        .save(out + ".window.png");

    Kv_Control_TabBar* bar = window.tabs->tabBar();
    // Turns a tab's rectangle from bar coordinates into caption coordinates, which are those of
    // the grab, as it begins at the caption's top left corner.
    auto tabArea = [&](int i) { return QRect(bar->mapTo(caption, bar->tabRect(i).topLeft()), bar->tabRect(i).size()); };
    // Looks at the first 41 columns of a tab at most, where the icon or the arc is, so the title
    // and the close button have no part in the result.
    auto count = [&](const QRect& r, auto pred) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.left() + 40 && x <= r.right(); ++x)
                if (pred(grab.pixelColor(x, y)))
                    ++n;
        return n;
    };
    // The favicon tab shows the green icon; the loading tab its bluish arc and no default favicon.
    QVERIFY(count(tabArea(0), [](const QColor& c) { return c.green() > 150 && c.red() < 60 && c.blue() < 60; }) > 20);
    // Blue has to lead red by more than 40, which rules out grey and white: there the channels are
    // about equal.
    QVERIFY(count(tabArea(2), [](const QColor& c) { return c.blue() > 120 && c.blue() > c.red() + 40; }) > 3);
    // The selected tab is painted white, the caption around it in the caption colour.
    const QRect selected = tabArea(1);
    // The tab's white is really 250 in each channel, and the comparison is exact. The point is 60
    // px right of the middle and close to the lower edge.
    QCOMPARE(grab.pixelColor(selected.center().x() + 60, selected.bottom() - 2), QColor(250, 250, 250));
    // The same distance from the right edge that captionHitTest uses for the free part of the
    // caption, so no button lies there.
    QCOMPARE(grab.pixelColor(caption->width() - 300, 3), QColor("#CECECE"));
}

QTEST_MAIN(TestTabWidget)
#include "tst_tabwidget.moc"
