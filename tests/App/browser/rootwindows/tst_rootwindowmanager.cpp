// The root-window manager over fake windows: creation, look-up by id, kind and private state,
// activation, URL routing by open flags, the quit sequence, and deletion of the last reference on
// the main thread. No display: the fakes stand in for the windows' widgets.

#include "CCefManager.h"
#include "MainContextImpl.h"
#include "RootWindowManagerImpl.h"
#include "ZNApplication.h"

#include <QAtomicInt>
#include <QPointer>
#include <QThread>
#include <QtTest>

#include <memory>

namespace {

// Drives RootWindowManagerImpl with FakeWindow objects that it gets through the window factory. A
// fake keeps its config and lists the calls made on it, so a test can read back what the manager
// did; in the other direction OnActivated() and the delayed report in Close() reach the manager
// through the delegate. Two tests go a level higher and run a MainContextImpl over a
// FakeCefManager, which writes to g_log. Factories, quit delay and g_log are shared by the whole
// program, so a factory is set before the object that uses it is made and cleared after that
// object is gone.
int g_nextFakeId = 1;

// Stands in for a real window and is owned by reference count through RootWindowRef. The three
// Init methods all end in init() and differ in the kind and pop-up mark they pass on. What the
// tests do not look at is left empty or returns a neutral value such as a null browser.
class FakeWindow : public RootWindowInterface {
public:
    explicit FakeWindow(QThread **deletedOn = nullptr) : deletedOn_(deletedOn) {}
    ~FakeWindow() override
    {
        // The destructor runs on the thread that does the deleting, so noting the thread here
        // shows where the deletion took place. The variable belongs to the test and has to outlive
        // the window.
        if (deletedOn_)
            *deletedOn_ = QThread::currentThread();
    }

    void Init(RootWindowDelegate *delegate, const RootWindowConfig &config, const CefBrowserSettings &) override
    {
        init(delegate, config, kKindMainWindow, false);
    }
    void InitAsPage(RootWindowDelegate *delegate, const RootWindowConfig &config, const CefBrowserSettings &, bool) override
    {
        // Page windows carry the pop-up mark too, so IsPopup() is true for them and only
        // GetWindowKind() tells the two apart.
        init(delegate, config, kKindPageWindow, true);
    }
    void InitAsPopup(RootWindowDelegate *delegate, bool withControls, bool, bool, const CefPopupFeatures &,
                     CefWindowInfo &, CefRefPtr<CefClient> &, CefBrowserSettings &) override
    {
        // Only with_controls is carried over; the rest of a pop-up's config, its url included,
        // keeps the defaults.
        RootWindowConfig config;
        config.with_controls = withControls;
        init(delegate, config, kKindPopup, true);
    }
    void init(RootWindowDelegate *delegate, const RootWindowConfig &config, int kind, bool popup)
    {
        delegate_ = delegate;
        config_ = config;
        kind_ = kind;
        popup_ = popup;
        // Ids count up from 1 through the whole run and are not reset between tests, so tests
        // compare with GetWindowId() and not with literal numbers.
        id_ = g_nextFakeId++;
        // Gives the caller the address of id_ through the config it passed in. config_ was copied
        // earlier and does not carry this address, which is good only while the window lives.
        config.window_id_out = &id_;
    }
    void Show(int mode) override { calls << QStringLiteral("Show(%1)").arg(mode); }
    void Activate() override { calls << QStringLiteral("Activate"); }
    void Hide() override {}
    void SetBounds(int, int, size_t, size_t) override {}
    void Move(int x, int y) override { calls << QStringLiteral("Move(%1,%2)").arg(x).arg(y); }
    void Close(bool force) override
    {
        // A bool passed to arg() is written as a number, so a forced close reads "Close(1)" and an
        // ordinary one "Close(0)".
        calls << QStringLiteral("Close(%1)").arg(force);
        // The widget's close sequence reports back later, as a real window does.
        RootWindowRef self(this);
        // The zero timer fires on a later pass of the event loop, never inside Close(), so the
        // manager is not called back while it is still going through its windows. The captured
        // self keeps the window alive until then. Tests have to let the loop run, with QTRY_
        // macros or qWait(), before they see the window gone.
        QTimer::singleShot(0, [self]() {
            auto *w = static_cast<FakeWindow *>(self.get());
            if (w->delegate_)
                w->delegate_->OnRootWindowDestroyed(w);
        });
    }
    void OnNativeWindowClosed() override {}
    void OnNativeWindowDestroyed() override {}
    // Activate() only records the request; this is the call that tells the manager. A test that
    // wants a window to be active makes it itself, and only after init() has set the delegate.
    void OnActivated() override { delegate_->OnRootWindowActivated(this); }
    CefRefPtr<CefBrowser> GetBrowser() const override { return nullptr; }
    QWidget *GetWidget() const override { return nullptr; }
    bool HostsExtension() const override { return false; }
    void LoadUrlOrReload(const std::string &url, const bool &reload) override
    {
        calls << QStringLiteral("LoadUrlOrReload(%1,%2)").arg(QString::fromStdString(url)).arg(reload);
    }
    void AddWindowPage(const PageOpenRequest &request) override
    {
        calls << QStringLiteral("AddWindowPage(%1)").arg(QString::fromStdString(request.url));
    }
    void LoadUrl(const std::string &url) override { calls << QStringLiteral("LoadUrl(%1)").arg(QString::fromStdString(url)); }
    void NotifyPages(bool) override {}
    void OnAppModeChanged(bool) override {}
    void OnBrowserCreated(CefRefPtr<CefBrowser>) override {}
    CefRefPtr<CefRequestContext> GetRequestContext() override { return nullptr; }
    void PlaceWindow(CefRefPtr<RootWindowInterface> source) override { placedAfter = source ? source->GetWindowId() : 0; }
    bool IsInprivate() const override { return config_.inprivate; }
    QRect GetGeometry() const override { return QRect(); }
    int GetWindowKind() const override { return kind_; }
    bool HasPages() const override { return hasPages; }
    bool HasPageByUrl(const QString &) const override { return false; }
    void AddWindowWidget(QWidget *, const QIcon &, int) override {}
    void OnFirstPageCreated() override {}
    bool IsPopup() const override { return popup_; }
    bool WithControls() const override { return config_.with_controls; }
    bool IsVisible() const override { return true; }
    void DispatchEvent(QCefEvent *) override {}
    bool HasBrowserId(int) const override { return false; }
    void BringToFront() override { calls << QStringLiteral("BringToFront"); }
    int GetWindowId() const override { return id_; }
    void SetWindowId(int id) override { id_ = id; }

    RootWindowConfig config_;
    QStringList calls;
    // -1 means PlaceWindow() was never called, 0 that it was called without a source window, and
    // any other value is the source's id. Ids start at 1, so 0 cannot be mistaken for one.
    int placedAfter = -1;
    // Tests set this directly. It starts as true, so new fakes do not count in
    // GetOpenWindowCount().
    bool hasPages = true;

private:
    RootWindowDelegate *delegate_ = nullptr;
    int id_ = 0;
    int kind_ = kKindNone;
    bool popup_ = false;
    QThread **deletedOn_;
};

// The cast holds only for windows that came from a factory returning FakeWindow, as both factories
// used here do.
FakeWindow *fake(const RootWindowRef &w) { return static_cast<FakeWindow *>(w.get()); }

// Records the engine manager's calls made through the main context.
struct ManagerLog {
    int quits = 0;
    QStringList order;
};
// Has to point at a live ManagerLog while a FakeCefManager is in use, since its methods write
// through it unchecked. The tests therefore clear it after the context has been shut down and
// deleted.
ManagerLog *g_log = nullptr;

class FakeCefManager : public CCefManager {
public:
    // The quit test expects this same -1 back from MainContextImpl::Initialize().
    int initializeCef(int, char **) override { return -1; }
    int runMessageLoop() override { return 0; }
    void quitMessageLoop() override { ++g_log->quits; }
    void shutdownCef() override
    {
        // Looks up the windows' manager at the moment of shutdown, so the text recorded shows
        // which of the two went first.
        g_log->order << (GetRootWindowManagerImpl() ? "shutdown with manager" : "shutdown after manager");
    }
    bool appMode() const override { return false; }
    void setAppMode(bool) override {}
};

CCefManager *makeFakeManager(bool, const std::vector<std::string> &) { return new FakeCefManager(); }

// Counts quit events sent to the application object.
class QuitCounter : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (int(e->type()) == ZNApplication::kQuitEvent)
            ++count;
        // Returning false lets the event travel on, so counting does not stop the application from
        // handling the quit.
        return false;
    }
};

} // namespace

class TestRootWindowManager : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void createFindActivate();
    void lastIsMostRecentlyCreated();
    void popupsAndTheirTabs();
    void openUrl_data();
    void openUrl();
    void openUrlFixedIdReusesWindow();
    void quitClosesEveryWindowThenQuitsOnce();
    void noQuitWhenWindowsMayAllClose();
    void lastReferenceOnAnotherThreadDeletesOnMain();
    void contextShutdownOrder();

private:
    std::unique_ptr<RootWindowManagerImpl> manager_;
    std::vector<RootWindowConfig> seen_;
};

void TestRootWindowManager::init()
{
    RootWindowManagerImpl::SetWindowFactoryForTest([]() { return new FakeWindow(); });
    // Shortens the pause in the quit sequence to 10 ms. noQuitWhenWindowsMayAllClose() chooses its
    // waiting time by this value.
    RootWindowManagerImpl::SetQuitDelayForTest(10);
    // With true the manager starts the quit sequence when its last window is gone;
    // noQuitWhenWindowsMayAllClose() makes its own with false.
    manager_ = std::make_unique<RootWindowManagerImpl>(true);
}

void TestRootWindowManager::cleanup()
{
    // The manager goes first, while the factory it was given is still in place.
    manager_.reset();
    RootWindowManagerImpl::SetWindowFactoryForTest(nullptr);
}

void TestRootWindowManager::createFindActivate()
{
    RootWindowConfig normal;
    RootWindowConfig priv;
    priv.inprivate = true;
    RootWindowConfig frameless;
    frameless.with_controls = false;

    RootWindowRef a = manager_->CreateRootWindow(normal);
    RootWindowRef b = manager_->CreateRootWindow(priv);
    RootWindowRef page = manager_->CreatePageWindow(frameless, false);
    RootWindowRef c = manager_->CreateRootWindow(priv);

    // The first window counts as activated; creation brings main windows to the front.
    QCOMPARE(manager_->GetActiveRootWindow(), a);
    QVERIFY(fake(a)->calls.contains("BringToFront"));
    QVERIFY(!fake(page)->calls.contains("BringToFront"));

    QCOMPARE(manager_->GetRootWindowById(b->GetWindowId()), b);
    QCOMPARE(manager_->GetRootWindowById(page->GetWindowId())->GetWindowKind(), int(kKindPageWindow));
    QVERIFY(!manager_->GetRootWindowById(-1));
    QVERIFY(!manager_->GetRootWindowById(99999));
    // The main windows are a, b and c; the page window is left out. Of the four, b and c are
    // private.
    QCOMPARE(manager_->GetMainWindowCount(), 3);
    QCOMPARE(manager_->GetInprivateWindowCount(), 2);

    // Private look-up: the active window first, then the newest.
    QCOMPARE(manager_->FindRootWindowByFlag(16, true), c);
    // Until now the active window was a, which is not private, so the look-up above fell back to
    // the newest private one, c.
    manager_->ActivateRootWindow(b->GetWindowId());
    QVERIFY(fake(b)->calls.contains("Activate"));
    // The request alone does not make b active. The manager takes it as active when the window
    // reports back, and from then on b wins over the newer c.
    b->OnActivated();
    QCOMPARE(manager_->FindRootWindowByFlag(16, true), b);
    QCOMPARE(manager_->FindRootWindowByFlag(16, false), page);  // the newest ordinary one
    // Flag 8 finds the page window, and 16 has found both main and page windows. Flag 4 finds
    // neither of the private main windows.
    QCOMPARE(manager_->FindRootWindowByFlag(8, false), page);
    QVERIFY(!manager_->FindRootWindowByFlag(4, true));

    // A page window becomes active but not the last active main window.
    page->OnActivated();
    QCOMPARE(manager_->GetActiveRootWindow(), page);
    QCOMPARE(manager_->GetLastActiveMainWindow(), b);

    // Only main windows without pages count as open.
    QCOMPARE(manager_->GetOpenWindowCount(), 0);
    // Both c and page are now without pages, but page is no main window, so the count is 1 and not
    // 2.
    fake(c)->hasPages = false;
    fake(page)->hasPages = false;
    QCOMPARE(manager_->GetOpenWindowCount(), 1);

    // Closing one window removes it and forgets it as active.
    b->Close(true);
    // The window leaves the set when its delayed report arrives. The local reference b keeps the
    // object alive, so its id can still be asked for afterwards.
    QTRY_VERIFY(!manager_->GetRootWindowById(b->GetWindowId()));
    // Nothing takes b's place: the result is null although a and c are still open main windows.
    QCOMPARE(manager_->GetLastActiveMainWindow(), RootWindowRef());
    QCOMPARE(manager_->GetInprivateWindowCount(), 1);
    QCOMPARE(manager_->GetRootWindows().size(), size_t(3));
}

void TestRootWindowManager::popupsAndTheirTabs()
{
    // Without a main window, a tab asked for by a page window opens one.
    RootWindowConfig pageConfig;
    RootWindowRef page = manager_->CreatePageWindow(pageConfig, false);
    const size_t before = manager_->GetRootWindows().size();
    RootWindowRef opened = manager_->OpenPageInMainWindow("http://a/tab", true);
    QVERIFY(opened && opened != page);
    QCOMPARE(opened->GetWindowKind(), int(kKindMainWindow));
    QCOMPARE(fake(opened)->config_.url, std::string("http://a/tab"));
    QCOMPARE(manager_->GetRootWindows().size(), before + 1);

    // With one, the tab goes there (also while a page window is the active one).
    opened->OnActivated();
    // The order matters: page is now the active window while opened stays the last active main
    // window, and the tab has to follow the latter.
    page->OnActivated();
    QCOMPARE(manager_->OpenPageInMainWindow("http://a/second", false), opened);
    QVERIFY(fake(opened)->calls.contains("AddWindowPage(http://a/second)"));
    QVERIFY(!fake(page)->calls.contains("AddWindowPage(http://a/second)"));

    // A pop-up window is a window of kind 3 in the set, never placed as a main window.
    CefPopupFeatures features;
    CefWindowInfo info;
    CefRefPtr<CefClient> client;
    CefBrowserSettings settings;
    RootWindow *popup = manager_->CreateRootWindowAsPopup(true, false, false, nullptr, features, info, client, settings);
    QVERIFY(popup);
    // Takes a counted reference from the raw pointer, which is valid here because the manager's
    // set holds the window.
    RootWindowRef ref(static_cast<RootWindowInterface *>(popup));
    QCOMPARE(ref->GetWindowKind(), int(kKindPopup));
    QCOMPARE(fake(ref)->placedAfter, -1);
    QCOMPARE(manager_->GetMainWindowCount(), 1);
    QCOMPARE(manager_->GetRootWindowById(ref->GetWindowId()), ref);

    // A modal page window tells its opener once, when it is gone.
    int closed = 0;
    // An empty address opens nothing, and its callback must not run either: closed is still 0
    // after the second call.
    QVERIFY(!manager_->ShowModalPageWindow(QString(), nullptr, [&closed] { ++closed; }));
    QVERIFY(manager_->ShowModalPageWindow(QStringLiteral("http://a/modal"), nullptr, [&closed] { ++closed; }));
    // The call above does not hand out the window, so the test picks it up as the newest one.
    RootWindowRef modal = manager_->GetLastRootWindow();
    QCOMPARE(modal->GetWindowKind(), int(kKindPageWindow));
    QCOMPARE(fake(modal)->config_.url, std::string("http://a/modal"));
    QCOMPARE(closed, 0);
    modal->Close(false);
    QTRY_COMPARE(closed, 1);
    // Leaves time for a second, unwanted callback to arrive before the count is checked again.
    QTest::qWait(20);
    QCOMPARE(closed, 1);
}

void TestRootWindowManager::lastIsMostRecentlyCreated()
{
    // Windows handed out at falling addresses: address order would put the first one last.
    std::vector<FakeWindow *> pool;
    // All three are allocated before any is handed out, so they are alive together and their
    // addresses differ.
    for (int i = 0; i < 3; ++i)
        pool.push_back(new FakeWindow());
    // Highest address first: the first window created gets the highest one. A set ordered by
    // address would then name it as the last, where the test expects the third.
    std::sort(pool.begin(), pool.end(), [](FakeWindow *l, FakeWindow *r) { return l > r; });
    size_t next = 0;
    // The factory refers to locals of this test and has just three windows to give; at() throws on
    // a fourth. cleanup() replaces it once the manager is gone.
    RootWindowManagerImpl::SetWindowFactoryForTest([&]() { return pool.at(next++); });

    RootWindowRef first = manager_->CreateRootWindow(RootWindowConfig());
    RootWindowRef second = manager_->CreateRootWindow(RootWindowConfig());
    RootWindowRef third = manager_->CreateRootWindow(RootWindowConfig());
    QCOMPARE(manager_->GetLastRootWindow(), third);
    QCOMPARE(manager_->GetLastMainWindow(), third);
    // Each new window is placed after the one created before it.
    QCOMPARE(fake(first)->placedAfter, 0);
    QCOMPARE(fake(second)->placedAfter, first->GetWindowId());
    QCOMPARE(fake(third)->placedAfter, second->GetWindowId());
}

void TestRootWindowManager::openUrl_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<bool>("withActive");
    QTest::addColumn<int>("kind");        // of the window that results; 0: none
    QTest::addColumn<int>("windowsAfter");
    QTest::addColumn<bool>("inprivate");
    QTest::addColumn<bool>("withControls");
    QTest::addColumn<bool>("onTop");

    QTest::newRow("0: main window") << 0 << false << int(kKindMainWindow) << 1 << false << true << false;
    QTest::newRow("0x2 alone as 0") << 0x2 << false << int(kKindMainWindow) << 1 << false << true << false;
    QTest::newRow("0x1: page window") << 0x1 << false << int(kKindPageWindow) << 1 << false << true << false;
    // Kind 0 stands for no window: OpenUrl() has to return -1 and leave the set as it was.
    QTest::newRow("0x8 without active window") << 0x8 << false << 0 << 0 << false << true << false;
    // The count of 1 is the window that was already active, since the address becomes a page in
    // it.
    QTest::newRow("0x8 into the active window") << 0x8 << true << int(kKindMainWindow) << 1 << false << true << false;
    // The three bits are tested together as 0x700, so this row shows their joint effect and not
    // which bit causes which.
    QTest::newRow("frameless private on top") << (0x100 | 0x200 | 0x400) << false << int(kKindMainWindow) << 1 << true
                                              << false << true;
}

void TestRootWindowManager::openUrl()
{
    QFETCH(int, flags);
    QFETCH(bool, withActive);
    QFETCH(int, kind);
    QFETCH(int, windowsAfter);
    QFETCH(bool, inprivate);
    QFETCH(bool, withControls);
    QFETCH(bool, onTop);

    RootWindowRef active;
    // No OnActivated() is needed, because the first window created counts as the active one.
    if (withActive)
        active = manager_->CreateRootWindow(RootWindowConfig());
    const size_t before = manager_->GetRootWindows().size();
    const int id = manager_->OpenUrl(QStringLiteral("http://open.test/"), 0, QRect(10, 20, 300, 200), 0, flags);
    if (!kind) {
        QCOMPARE(id, -1);
        QCOMPARE(manager_->GetRootWindows().size(), before);
        return;
    }
    RootWindowRef w = manager_->GetRootWindowById(id);
    QVERIFY(w);
    QCOMPARE(w->GetWindowKind(), kind);
    QCOMPARE(int(manager_->GetRootWindows().size()), windowsAfter);
    // The window existed before the call, so its config is that of its creation and the checks
    // further down do not apply to it.
    if (flags & 0x8) {
        QCOMPARE(w, active);
        QVERIFY(fake(w)->calls.contains("AddWindowPage(http://open.test/)"));
        return;
    }
    QCOMPARE(fake(w)->config_.url, std::string("http://open.test/"));
    QCOMPARE(fake(w)->config_.inprivate, inprivate);
    QCOMPARE(fake(w)->config_.with_controls, withControls);
    QCOMPARE(fake(w)->config_.always_on_top, onTop);
    QCOMPARE(fake(w)->config_.source_bounds, CefRect(10, 20, 300, 200));
}

void TestRootWindowManager::openUrlFixedIdReusesWindow()
{
    const int id = manager_->OpenUrl(QStringLiteral("http://one.test/"), 65521, QRect(5, 6, 300, 200), 0, 0);
    QCOMPARE(id, 65521);
    RootWindowRef w = manager_->GetRootWindowById(65521);
    QVERIFY(w);
    QCOMPARE(manager_->OpenUrl(QStringLiteral("http://two.test/"), 65521, QRect(40, 50, 1, 1), 0, 0x20), 65521);
    QCOMPARE(manager_->GetRootWindows().size(), size_t(1));
    // Creating the window has already left calls in the list, so only the last three, those of the
    // second OpenUrl(), are compared. Move(40,50) is the corner of the new rectangle; its size of
    // 1 by 1 does not show up.
    const QStringList tail = fake(w)->calls.mid(fake(w)->calls.size() - 3);
    QCOMPARE(tail, (QStringList{"LoadUrlOrReload(http://two.test/,1)", "Move(40,50)", "Show(1)"}));
    // An ordinary id below the fixed range is not imposed.
    const int other = manager_->OpenUrl(QStringLiteral("http://three.test/"), 77, QRect(), 0, 0);
    // The fakes number themselves from 1, so this check needs fewer than 76 windows to have been
    // created before it in the run.
    QVERIFY(other != 77);
}

void TestRootWindowManager::quitClosesEveryWindowThenQuitsOnce()
{
    ManagerLog log;
    g_log = &log;
    MainContextImpl::SetManagerFactoryForTest(makeFakeManager);
    // Has a windows' manager of its own, separate from manager_. The global look-up has to return
    // the context's one.
    auto *context = new MainContextImpl(true);
    char arg0[] = "browser";
    char *argv[] = {arg0, nullptr};
    QCOMPARE(context->Initialize(1, argv), -1);
    RootWindowManagerImpl *manager = context->rootWindowManager();
    QCOMPARE(GetRootWindowManagerImpl(), manager);

    QuitCounter counter;
    qApp->installEventFilter(&counter);
    RootWindowRef a = manager->CreateRootWindow(RootWindowConfig());
    RootWindowRef b = manager->CreateRootWindow(RootWindowConfig());

    // False means that windows are still open: the call only starts the sequence by closing them
    // all by force. Called again with none left, it returns true.
    QVERIFY(!manager->QuitApplication());
    QVERIFY(fake(a)->calls.contains("Close(1)"));
    QVERIFY(fake(b)->calls.contains("Close(1)"));
    // After the last window went, the quit event comes back once and the loop quits once.
    QTRY_COMPARE(counter.count, 1);
    QVERIFY(manager->GetRootWindows().empty());
    QCOMPARE(log.quits, 1);
    QVERIFY(manager->QuitApplication());
    QCOMPARE(log.quits, 1);  // the context passes on one quit only

    qApp->removeEventFilter(&counter);
    // Shutdown() ends in shutdownCef(), which writes to the log, so g_log is cleared only after
    // the context is deleted.
    context->Shutdown();
    delete context;
    MainContextImpl::SetManagerFactoryForTest(nullptr);
    g_log = nullptr;
}

void TestRootWindowManager::noQuitWhenWindowsMayAllClose()
{
    RootWindowManagerImpl manager(false);
    QuitCounter counter;
    qApp->installEventFilter(&counter);
    // The reference a outlasts the manager's own, so the empty set shows that the window was
    // removed and not just deleted.
    RootWindowRef a = manager.CreateRootWindow(RootWindowConfig());
    a->Close(false);
    QTRY_VERIFY(manager.GetRootWindows().empty());
    // Give a wrongly started quit sequence time to show (its pause is 10 ms here).
    QTest::qWait(200);
    QCOMPARE(counter.count, 0);
    qApp->removeEventFilter(&counter);
}

void TestRootWindowManager::lastReferenceOnAnotherThreadDeletesOnMain()
{
    QThread *deletedOn = nullptr;
    RootWindowRef window = new FakeWindow(&deletedOn);
    QThread worker;
    QObject onWorker;
    // Functions queued to onWorker run on the thread it belongs to, which from here on is the
    // worker.
    onWorker.moveToThread(&worker);
    worker.start();
    // The only reference left travels to the worker and is dropped there.
    auto *last = new RootWindowRef(window);
    // Has to come before the queued delete, so that the reference dropped on the worker is the
    // last one.
    window = nullptr;
    QThread *releasedOn = nullptr;
    QMetaObject::invokeMethod(
        &onWorker,
        [last, &releasedOn]() {
            delete last;
            releasedOn = QThread::currentThread();
        },
        Qt::QueuedConnection);
    // Waiting here runs the main thread's event loop, which the deletion needs in order to be
    // carried out on this thread.
    QTRY_VERIFY(deletedOn != nullptr);
    QCOMPARE(releasedOn, &worker);
    QCOMPARE(deletedOn, QThread::currentThread());
    worker.quit();
    // The thread has to be finished before worker and onWorker leave scope; destroying a running
    // QThread aborts the program.
    worker.wait();
}

void TestRootWindowManager::contextShutdownOrder()
{
    ManagerLog log;
    g_log = &log;
    MainContextImpl::SetManagerFactoryForTest(makeFakeManager);
    auto *context = new MainContextImpl(false);
    char arg0[] = "browser";
    char *argv[] = {arg0, nullptr};
    context->Initialize(1, argv);
    // The false given to the context arrives at its manager as this setting.
    QVERIFY(!context->rootWindowManager()->terminateWhenAllWindowsClosed());
    context->QuitMessageLoop();
    context->QuitMessageLoop();
    QCOMPARE(log.quits, 1);
    // The windows' manager goes before the engine shuts down.
    context->Shutdown();
    // The whole list is compared, so this also proves that the engine was shut down exactly once.
    QCOMPARE(log.order, QStringList{"shutdown after manager"});
    QVERIFY(!GetRootWindowManagerImpl());
    delete context;
    // Deleting the context also clears the global pointer to it, so a later test can make a new
    // one.
    QVERIFY(!MainContext::Get());
    MainContextImpl::SetManagerFactoryForTest(nullptr);
    g_log = nullptr;
}

// Only a QCoreApplication is created, which gives timers and queued calls their event loop but
// does not allow widgets.
QTEST_GUILESS_MAIN(TestRootWindowManager)
#include "tst_rootwindowmanager.moc"
