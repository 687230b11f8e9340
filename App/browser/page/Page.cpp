/*
 * Runs one browser page, a tab or a window of its own, on top of two engines: a Chrome view and an
 * IE view that share one stack and are made when first needed. Commands go to the view that
 * kernelType selects; the views' events come back here, update the page's state and go out as
 * property signals or delegate calls. Find, zoom, saved passwords, push messages and developer
 * tools hang on the same state. Closing runs through PageImpl, which waits until both the widget
 * and the browser are gone before it reports the page destroyed.
 */
#include "Page.h"

#include "../RootWindowInterface.h"
#include "BrowserInvokeBridge.h"
#include "IECookie.h"
#include "IeProfile.h"
#include "PageServices.h"
#include "PageWidgets.h"
#include "Kv_Popup_SiteInfoCertificate.h"
#include "ProcessManager.h"
#include "QCefEvent.h"
#include "QCefView.h"
#include "cef_browser.h"
#include "QIeView.h"
#include "WindowFrame.h"

#include "Application.h"
#include "BugReport.h"
#include "Config.h"
#include "Kv_UtilsHelper.h"
#include "file_utils.h"
#include "paths.h"
#include "statics.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDebug>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QDateTime>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include <cmath>
#include <cstring>
#include <memory>

#ifdef __GLIBC__
#include <malloc.h>
#include <unistd.h>
#endif

// Close and destroy sequencing of a page, the same for a tab and for a page that is its own window.
class PageImpl {
public:
    // Shares the page's two outward pointers but keeps its own copies, because
    // NotifyDestroyedIfDone clears them once the end has been reported. Page's event handlers
    // therefore test the delegate held here.
    PageImpl(Page* page, RootPage::Delegate* delegate, RootWindowInterface* rootWindow)
        : page(page), delegate(delegate), rootWindow(rootWindow)
    {
    }

    // A close usually takes two passes. The first asks the browser to close and ignores the event;
    // the browser then reports closing, which sets is_closing_, and destroyed, which calls
    // page->close() again. That second pass skips the browser, accepts the event and cleans up.
    // Without a Chrome view one pass is enough.
    void closeEvent(QCloseEvent* e)
    {
        qInfo() << "PageImpl::closeEvent";
        Kv_Widget_PageDock* dock = page->devToolsDock;
        // For a page without a delegate, a tools dock closed by the user must not take the page
        // with it: only the dock's state is tidied and the close is dropped.
        if (dock && dock->closedByUser() && !delegate) {
            Cleanup();
            e->ignore();
            return;
        }
        if (dock && !dockClosing && dock->isVisible())
            dock->closeDock();
        if (page->cefView) {
            qInfo() << "PageImpl::CloseBrowser";
            // True means the browser has started closing and will report back, so the page has to
            // stay alive until then.
            if (!is_closing_ && page->cefView->closeBrowser(false)) {
                e->ignore();
                return;
            }
            // The browser is gone already: nothing will report closing.
            is_closing_ = true;
        } else {
            is_closing_ = true;
            qInfo() << "PageImpl::closeEvent" << "this->is_closing_ = true;";
        }
        e->accept();
        // The delegate hears of the accepted close before Cleanup, which may go on to report the
        // page destroyed and clear the delegate.
        if (delegate)
            delegate->OnPageClosed(page);
        Cleanup();
    }

    void OnBrowserWindowClosing()
    {
        // From here on closeEvent no longer asks the browser, so the close that follows goes
        // through.
        is_closing_ = true;
        qInfo() << "PageImpl::OnBrowserWindowClosing" << "this->is_closing_ = true;";
        if (delegate)
            delegate->OnPageClosing(page);
    }

    // Does one of two jobs. While the dock is between closing and closed it only finishes the dock
    // and resets its flags; otherwise, if the page is closing, it marks the widget side as gone.
    // With neither under way it does nothing.
    void Cleanup()
    {
        qInfo() << "PageImpl::Cleanup" << is_closing_;
        if (dockClosing && !dockClosed) {
            if (page->devToolsDock)
                page->devToolsDock->closeDock();
            dockClosing = dockClosed = false;
        } else if (is_closing_) {
            window_destroyed = true;
            if (rootWindow)
                rootWindow->OnNativeWindowClosed();
            // For a tab the browser side is completed right here. A page that is its own window
            // waits for the browser's own report.
            if (!page->isWindow())
                OnBrowserWindowDestroyed();
        }
    }

    // May be entered twice for one close. When the browser goes first, page->close() leads through
    // closeEvent and Cleanup and, for a tab, back into this method, where the inner call sets
    // browser_destroyed and reports. The outer call then continues and finds the delegate already
    // cleared, so nothing is reported twice.
    void OnBrowserWindowDestroyed()
    {
        qInfo() << "PageImpl::OnBrowserWindowDestroyed" << window_destroyed << browser_destroyed;
        if (browser_destroyed)
            return;
        if (!window_destroyed) {
            // Set before page->close(), so that the nested call does not close the page again.
            window_destroyed = true;
            page->close();
        }
        browser_destroyed = true;
        NotifyDestroyedIfDone();
    }

    void NotifyDestroyedIfDone()
    {
        qInfo() << "PageImpl::NotifyDestroyedIfDone"
                << ",window_destroyed:" << window_destroyed << ",browser_destroyed:" << browser_destroyed;
        // Both halves must be gone, in whichever order they went; the first of the two calls ends
        // here.
        if (!window_destroyed || !browser_destroyed)
            return;
        if (page->isWindow()) {
            if (RootWindowInterface* window = rootWindow) {
                // Cleared before the call, so a second arrival, even from inside it, finds no one
                // left to tell.
                rootWindow = nullptr;
                window->OnNativeWindowDestroyed();
            }
        } else if (RootPage::Delegate* d = delegate) {
            delegate = nullptr;
            d->OnPageDestroyed(page);
        }
    }

    Page* page;
    // Null for a page without a tab host, and again once OnPageDestroyed has been sent.
    RootPage::Delegate* delegate;
    RootWindowInterface* rootWindow;
    // Set when the browser reports closing or when no browser is left to ask; it turns the next
    // close event into the final one.
    bool is_closing_ = false;
    // The widget's half of the shutdown; browser_destroyed below is the other half.
    bool window_destroyed = false;
    bool browser_destroyed = false;
    // True between the dock's closing and closed signals. Page::IsClosing reports the page as
    // closing during that time, and showDockWidget resets both dock flags.
    bool dockClosing = false;
    bool dockClosed = false;
};

namespace {
// The password and push services the application installs (none in some tests).
PagePasswordService* g_passwords = nullptr;
// Shared by every page and not owned by them; while it is null, push calls from pages are ignored.
PagePushService* g_push = nullptr;

bool WatermarkEnabled()
{
    // The entries of PageServices are optional functions, so each use in this code tests the entry
    // before calling it. A missing one means no watermark here.
    const PageServices& services = PageServices::get();
    return services.watermarkEnabled && services.watermarkEnabled();
}
// Zoom factors are doubles that may have gone through a calculation or a store, so they are
// matched within this distance and not with ==.
const double kZoomEpsilon = 1e-6;

// The intranet address of the business system without a scheme ("host:8082"), as the built-in
// white list names it.
QString IntranetAddress()
{
    // The first entry without a scheme wins; with none the result is empty, which IeKernelAddress
    // tests before it compares.
    for (const QString& entry : kIeWhiteListDefaults) {
        if (!entry.contains(QLatin1String("://")))
            return entry;
    }
    return QString();
}

// The "fd://" address of IE-kernel pages: a white-listed document reads a local file, which it
// gets back Base64-encoded through its fdCallback function. True when the address was one.
bool OpenUrlHandler(const QString& url, QIeView* ieView)
{
    if (!url.startsWith(QLatin1String("fd://")))
        return false;
    const auto& listed = PageServices::get().isInIeWhiteList;
    // A document that is not listed gets no file, yet the answer is still true: the address has
    // been dealt with, and the caller must not open it as a new window.
    if (!ieView || !listed || !listed(ieView->GetUrl()))
        return true;
    QString path = url.mid(int(strlen("fd://")));
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    qInfo() << "fdFilePath:" << path;
    const QByteArray data = file_utils::readFile(path);
    // Base64 makes 4 characters of every 3 bytes begun, and one byte is spare: 5 bytes need 4 * 2
    // + 1 = 9. The buffer is then cut to the length the encoder reports.
    QByteArray encoded(4 * ((data.size() + 2) / 3) + 1, '\0');
    const int written = Base64Encode(encoded.data(), data.constData(), unsigned(data.size()));
    if (written < 0) {
        qWarning() << "`anonymous-namespace'::OpenUrlHandler" << "ZN_B64_ERROR";
        encoded.clear();
    } else {
        encoded.truncate(written);
    }
    // A failed encoding still calls the function, with an empty text, so the document gets an
    // answer either way. Base64 characters cannot end the quoted string.
    ieView->ExecuteScript(QStringLiteral("fdCallback(\"%1\")").arg(QString::fromLatin1(encoded)));
    return true;
}

#ifdef __GLIBC__
// The resident size of this process in MB, from /proc/self/statm.
long ResidentMb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    // The second field counts resident pages: 51200 pages of 4096 bytes make 200 MB. A missing
    // field reads as 0.
    return statm.readAll().split(' ').value(1).toLong() * sysconf(_SC_PAGESIZE) / (1024 * 1024);
}
#endif

// A page's views free many blocks of several MB each when they go (the engine's software-drawn
// surfaces). Once the first of them was freed, the C library serves later ones from its heap
// instead of mapping them, and a heap's freed middle stays with the process: about 20 MB for every
// closed tab, never reused but by new tabs. A moment after pages went (the engine frees the rest
// of a view's memory on its own tasks), the freed pages are handed back to the system; a burst of
// closes gives them back at least every two seconds.
void ReleaseFreedMemorySoon()
{
#ifdef __GLIBC__
    // Joins a burst into one release: ten pages closed within two seconds start one timer, and the
    // next close after it has fired starts another.
    static bool pending = false;
    if (pending)
        return;
    pending = true;
    QTimer::singleShot(2000, qApp, [] {
        pending = false;
        const long before = ResidentMb();
        QElapsedTimer took;
        took.start();
        // Asks the C library to return whatever free heap pages it can, keeping no extra room at
        // the top.
        malloc_trim(0);
        qInfo() << "Page: freed memory given back, resident MB" << before << "->" << ResidentMb() << "in"
                << took.elapsed() << "ms";
    });
#endif
}
} // namespace

// Gives the position in the table, or -1 for a factor that is not one of its steps. Callers use
// the -1 to fall back to 1.0 or to show no label.
int Page::ZoomIndexOf(double factor)
{
    int index = 0;
    for (const auto& entry : kZoomFactorTable) {
        if (std::fabs(entry.first - factor) < kZoomEpsilon)
            return index;
        ++index;
    }
    return -1;
}

// An index outside the table is moved to its nearer end, so -3 gives the first step. The table
// must not be empty, as the entry found is read at once.
double Page::ZoomFactorAt(int index)
{
    auto it = kZoomFactorTable.begin();
    std::advance(it, qBound(0, index, int(kZoomFactorTable.size()) - 1));
    return it->first;
}

QString Page::ZoomLabelOf(double factor)
{
    const int index = ZoomIndexOf(factor);
    if (index < 0)
        return QString();
    auto it = kZoomFactorTable.begin();
    std::advance(it, index);
    return QString::fromStdString(it->second);
}

int Page::SiteTypeOf(const QString& address, bool hasTlsInfo)
{
    if (address.isEmpty() || address.startsWith(QLatin1String("korvanta://home")))
        return 255;
    if (address.startsWith(QLatin1String("korvanta")) || address.startsWith(QLatin1String("chrome")))
        return 4;
    if (address.startsWith(QLatin1String("file")))
        return 3;
    if (address.startsWith(QLatin1String("http")))
        return hasTlsInfo ? 1 : 2;
    return 255;
}

// Source views show their address and the start pages a translated label, whatever title the
// document sent. Everything else keeps its own title.
QString Page::ShownTitle(const QString& address, const QString& title)
{
    if (address.startsWith(QLatin1String("view-source")))
        return address;
    if (address.startsWith(QLatin1String("korvanta://home")) || address.startsWith(QLatin1String("korvanta://inprivate")))
        return tr("New tab page");
    return title;
}

QString Page::ExternalSchemeScript(const QString& url)
{
    const QString text =
        QStringLiteral("Failed to launch ' %1 ' because the scheme does not have a registered handler.").arg(url);
    // The address comes from the page: it enters the script as a JSON string, never as code.
    const QByteArray literal = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // The text is wrapped in a one-element array to get JSON quoting, and the script takes element
    // 0 back out: console.error(["..."][0]).
    return QStringLiteral("console.error(%1[0]);").arg(QString::fromUtf8(literal));
}

// Maps what the IE side shows to an address for the Chrome view: its blank page becomes the start
// page, and a path such as "/tmp/a.html" becomes a file URL, but only if that file exists. Other
// texts pass unchanged.
QString Page::ChromeKernelAddress(const QString& url)
{
    if (url.startsWith(QLatin1String("about:blank")))
        return QStringLiteral("korvanta://home");
    if (!url.isEmpty() && QFileInfo(url).isFile())
        return QUrl::fromLocalFile(url).toString();
    return url;
}

QString Page::IeKernelAddress(const QString& url)
{
    if (url.isEmpty())
        return QStringLiteral("about:blank");
    for (const char* internal : {"korvanta://home", "korvanta://inprivate", "about:", "chrome://"}) {
        if (url.startsWith(QLatin1String(internal), Qt::CaseInsensitive))
            return QStringLiteral("about:blank");
    }
    if (url.startsWith(QLatin1String("file:///"))) {
        // The local path keeps its root: the IE view shows a path as that file.
        const QString path = QUrl(url).toLocalFile();
        return path.isEmpty() ? url : path;
    }
    const QString intranet = IntranetAddress();
    if (!intranet.isEmpty() && (url == intranet || url == intranet + QLatin1Char('/')))
        return QStringLiteral("http://") + url;
    return url;
}

// Works out the switches without performing them. In each text the first known word decides and
// the rest is skipped; kernel follows along, so a switch is listed only when it changes something.
// From kernel 0, the texts "ie-stand" and "webkit" give 1 then 0, while "webkit|ie-stand" gives
// nothing. A kernel picked by the user overrules the document, and the list stays empty.
QList<int> Page::MetaKernelSwitches(const QStringList& metas, int kernel, bool chosenByUser)
{
    QList<int> switches;
    if (chosenByUser)
        return switches;
    for (const QString& text : metas) {
        for (const QString& part : text.split(QLatin1Char('|'))) {
            if (part == QLatin1String("ie-stand") || part == QLatin1String("ie-comp")) {
                if (kernel != 1)
                    switches << (kernel = 1);
                break;
            }
            if (part == QLatin1String("webkit")) {
                if (kernel != 0)
                    switches << (kernel = 0);
                break;
            }
        }
    }
    return switches;
}

// The order of the set-up matters. siteInfo must exist before initUi, which connects it; impl must
// exist before a view is made, since the view's events use it; address and content must be set
// before initCefView, which reads both. Only the view for the requested kernel is made, the other
// one waits for a switch.
Page::Page(RootPage::Delegate* delegate, RootWindowInterface* rootWindow, const QString& url, QString content,
           int kernelType, QWidget* parent, const RootPage::Extras& extras)
    : RootPage(parent), delegate(delegate), rootWindow(rootWindow), kernelType(kernelType)
{
    qRegisterMetaType<PageDisplayProperty>("PageDisplayProperty");
    this->extras = extras;
    siteInfo = new Kv_Popup_SiteInfo(nullptr);
    impl = new PageImpl(this, delegate, rootWindow);
    setZoomLevel(1.0);
    initUi();
    address = url;
    dockTitle = url;
    this->content = content;
    if (kernelType == 1) {
        initIeView(address);
        stack->setCurrentWidget(ieView);
    } else {
        initCefView();
        stack->setCurrentWidget(cefView);
    }
    if (PageServices::get().reportPageOpen)
        PageServices::get().reportPageOpen(QUrl(url).host(), kernelType);
    // An empty page starts as 255, the value SiteTypeOf gives for an empty address; any other
    // starts at 0 until a load works out its type.
    siteType = url.isEmpty() ? 255 : 0;
    siteInfo->setSiteType(siteType);
    emitProperty(kSiteType);
}

// For a page the browser itself asked for, such as a pop-up: the Chrome view is built from the
// window data, client and settings handed in, so initCefView is not used. Its connections are
// repeated here and have to be kept in step with that method.
Page::Page(RootPage::Delegate* delegate, RootWindowInterface* rootWindow, CefWindowInfo& windowInfo,
           CefRefPtr<CefClient>& client, CefBrowserSettings& settings, QWidget* parent)
    : RootPage(parent), delegate(delegate), rootWindow(rootWindow), kernelType(0)
{
    qRegisterMetaType<PageDisplayProperty>("PageDisplayProperty");
    siteInfo = new Kv_Popup_SiteInfo(nullptr);
    impl = new PageImpl(this, delegate, rootWindow);
    setZoomLevel(1.0);
    initUi();
    address = windowInfo.url;
    dockTitle = address;
    cefView = new QCefView(windowInfo, client, settings, this, this);
    cefView->AddDelegate(this, false);
    stack->addWidget(cefView);
    bridge = new BrowserInvokeBridge(this, cefView);
    connect(bridge, &BrowserInvokeBridge::framePasswordChanging, this, &Page::framePasswordChanging);
    connect(bridge, &BrowserInvokeBridge::OnRemoteNotification, this, &Page::OnRemoteNotification);
    stack->setCurrentWidget(cefView);
    siteType = 0;
    siteInfo->setSiteType(siteType);
    emitProperty(kSiteType);
}

// The push service holds this page in its subscriptions and has to forget it first. siteInfo was
// made without a parent, so no widget tree deletes it.
Page::~Page()
{
    qInfo() << "Page::~Page";
    if (g_push)
        g_push->unSubTopicByPage(this);
    delete siteInfo;
    delete bridge;
    bridge = nullptr;
    delete impl;
    impl = nullptr;
    // The view is a child widget and is deleted only after this body has run; until then it must
    // not call a half-destroyed page.
    if (cefView)
        cefView->RemoveDelegate(this);
    ReleaseFreedMemorySoon();
}

// Builds everything around the views. Both find bars feed the same slots. The site box and the
// floating find bar are also watched through eventFilter, which turns their showing and hiding
// into property signals.
void Page::initUi()
{
    const QString icon = QDir::toNativeSeparators(Config::getAppModeWindowIcon());
    if (!icon.isEmpty() && QFileInfo(icon).isFile())
        setWindowIcon(QIcon(icon));
    auto* central = new QWidget(this);
    layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setCentralWidget(central);
    siteInfo->installEventFilter(this);
    connect(siteInfo, &Kv_Popup_SiteInfo::OnSSLClicked, this, &Page::onSSLInfo);

    stack = new QStackedWidget(central);
    // Changing the visible view is what announces a kernel change, so setKernelType sends no
    // signal itself.
    connect(stack, &QStackedWidget::currentChanged, this, [this] { emitProperty(kKernel); });
    layout->addWidget(stack);
    findBar = new Kv_Control_FindBar(central);
    layout->addWidget(findBar);
    findBar->hide();
    connect(findBar, &Kv_Control_FindBar::signalSearch, this, &Page::onFindBarTextChanged);
    connect(findBar, &Kv_Control_FindBar::signalUp, this, &Page::onFindBarUp);
    connect(findBar, &Kv_Control_FindBar::signaleDown, this, &Page::onFindBarDown);

    findBar2 = new Kv_Control_FindBar2(this);
    findBar2->installEventFilter(this);
    findBar2->hide();
    connect(findBar2, &Kv_Control_FindBar2::searchStop, this, &Page::onFindBarClosed);
    connect(findBar2, &Kv_Control_FindBar2::search, this, &Page::onFindBarTextChanged);
    connect(findBar2, &Kv_Control_FindBar2::searchUp, this, &Page::onFindBarUp);
    connect(findBar2, &Kv_Control_FindBar2::searchDown, this, &Page::onFindBarDown);

    // Without the system's frame the window hints are set by hand; the Show event later attaches
    // the replacement for moving and resizing.
    if (rootWindow && !rootWindow->WithControls())
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                       Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint | Qt::WindowFullscreenButtonHint);
}

// Makes the Chrome view once, from the current address and content; a second call changes nothing
// and returns false. Callers that want another start address put it into address first, as
// setKernelType does.
bool Page::initCefView()
{
    if (cefView)
        return false;
    qInfo() << "Page::initCefView";
    if (address == QLatin1String("korvanta://home"))
        SetFavicon(QPixmap());
    cefView = new QCefView(address, content, this, this);
    cefView->AddDelegate(this, true);
    stack->addWidget(cefView);
    bridge = new BrowserInvokeBridge(this, cefView);
    connect(bridge, &BrowserInvokeBridge::framePasswordChanging, this, &Page::framePasswordChanging);
    connect(bridge, &BrowserInvokeBridge::OnRemoteNotification, this, &Page::OnRemoteNotification);
    return true;
}

// Makes the IE view once and wires its events to the page. An empty url leaves the view
// unnavigated, which setKernelType needs so that it can copy cookies in before the first request.
bool Page::initIeView(const QString& url)
{
    if (ieView)
        return false;
    qInfo() << "Page::initIeView";
    // In-private windows keep their IE pages and cookies off the record, with their own window's
    // Chrome profile as the owner.
    QWebEngineProfile* profile = nullptr;
    if (rootWindow && rootWindow->IsInprivate()) {
        CefRefPtr<CefRequestContext> context = rootWindow->GetRequestContext();
        profile = IeProfile::offTheRecord(context && context->profile() ? static_cast<QObject*>(context->profile())
                                                                        : static_cast<QObject*>(this));
    }
    ieView = new QIeView(profile, nullptr);
    QIeView* view = ieView;
    // The view is the context object of these connections, so they end with it. They are direct:
    // the page's state is already up to date when the signal returns to the view.
    connect(view, &QIeView::Ie_DocumentMetaComplete, view, [this](const QStringList& metas) { onIeMetas(metas); },
            Qt::DirectConnection);
    connect(view, &QIeView::Ie_TitleChange, view, [this](const QString& text) {
        title = text;
        if (impl->delegate)
            impl->delegate->OnPageTitleChanged(this, text);
    }, Qt::DirectConnection);
    connect(view, &QIeView::Ie_DocumentComplete, view, [this](const QString& url) { onIeDocumentComplete(url); },
            Qt::DirectConnection);
    connect(view, &QIeView::Ie_ProgressChange, view, [this](int progress, int maximum) {
        // Counts as loading only while both numbers are positive: 30 of 100 is loading, 0 of 100
        // is not. A report of 100 of 100 still is; onIeDocumentComplete ends it.
        loading = progress >= 1 && maximum >= 1;
        emitProperty(kLoadingState);
    }, Qt::DirectConnection);
    connect(view, &QIeView::Ie_CommandStateChange, view, [this](int command, bool enabled) {
        // Command 1 carries the forward button's state and 2 the back button's; other commands
        // change neither, but the signal still goes out.
        if (command == 1)
            canGoForward = enabled;
        else if (command == 2)
            canGoBack = enabled;
        emitProperty(kLoadingState);
    }, Qt::DirectConnection);
    connect(view, &QIeView::Ie_BeforeNavigate, view, [this] { onIeBeforeNavigate(); }, Qt::DirectConnection);
    connect(view, &QIeView::Ie_NavigateComplete, view, [this](const QString& url) {
        address = url;
        setDevToolsTitle(url);
        emitProperty(kAddress);
    }, Qt::DirectConnection);
    connect(view, &QIeView::Ie_NewWindow3, view, [this, view](const QString& url) {
        if (!OpenUrlHandler(url, view))
            emit ieNewWindow3(url);
    }, Qt::DirectConnection);
    connect(view, &QIeView::Ie_StatusTextChange, view, [this](const QString& text) {
        if (impl->delegate)
            impl->delegate->OnPageStatusMessage(text);
    }, Qt::DirectConnection);
    connect(view, &QIeView::Ie_WindowClosing, view, [this] { emit ieWindowClosing(this); }, Qt::DirectConnection);
    connect(view, &QIeView::Ie_FullScreen, view, [this](bool fullscreen) {
        if (impl->delegate)
            impl->delegate->OnSetFullscreen(fullscreen);
    }, Qt::DirectConnection);
    if (!url.isEmpty()) {
        view->NavigateToUrl(url);
        dealPasswordRquest(url);
    }
    stack->insertWidget(0, view);
    return true;
}

void Page::onIeMetas(const QStringList& metas)
{
    // The list is complete before the first switch, so the change of kernelType inside the loop
    // does not affect it. Each switch reloads the current address in the other kernel.
    for (int kernel : MetaKernelSwitches(metas, kernelType, kernelChosenByUser))
        setKernelType(kernel, address);
}

void Page::onIeBeforeNavigate()
{
    loading = true;
    emitProperty(kLoadingState);
    const double stored = PageServices::get().siteZoom ? PageServices::get().siteZoom(ieView->GetUrl()) : 0;
    // Without a stored zoom the value is 0, which setZoomLevel ignores, so the page keeps the zoom
    // it had.
    setZoomLevel(stored);
    // The IE view counts in whole percent: a factor of 1.25 is compared as 125. An equal value is
    // not set again.
    if (ieView->GetZoom() != qRound(zoomFactor * 100))
        applyZoom(zoomFactor);
    qInfo() << "Ie_BeforeNavigate" << ieView->GetZoom() << zoomFactor;
    zoomText = ZoomLabelOf(zoomFactor);
    emitProperty(kZoom);
}

void Page::onIeDocumentComplete(const QString& url)
{
    loading = false;
    emitProperty(kLoadingState);
    // The IE kernel's view takes no script at document creation: the library comes with the call.
    const PageServices& services = PageServices::get();
    if (ieView && WatermarkEnabled() && services.watermarkLibrary && services.watermarkScript) {
        const QString library = services.watermarkLibrary();
        const QString call = services.watermarkScript();
        // Library and call run as one script, so the library is there when the call starts. If
        // either text is empty nothing runs.
        if (!library.isEmpty() && !call.isEmpty())
            ieView->ExecuteScript(library + QLatin1Char('\n') + call);
    }
    const QString icon = PageServices::get().favicon ? PageServices::get().favicon(url) : QString();
    SetFavicon(Kv_UtilsHelper::LoadIconPixmap(icon));
    emitProperty(kFavicon);
    zoomText = ZoomLabelOf(zoomFactor);
    emitProperty(kZoom);
}

// Navigation --------------------------------------------------------------------------------

void Page::goBack()
{
    // kernelType decides, not the existence of a view: after a switch both views exist and the
    // hidden one must not be driven. The other commands choose in the same way.
    if (kernelType == 1) {
        if (ieView)
            ieView->GoBack();
    } else if (cefView) {
        cefView->browserGoBack();
    }
}

void Page::goForward()
{
    if (kernelType == 1) {
        if (ieView)
            ieView->GoForward();
    } else if (cefView) {
        cefView->browserGoForward();
    }
}

void Page::reload()
{
    // A reload asked for by the user may fill in a password again but must not send the form by
    // itself.
    autoSubmit = false;
    if (kernelType == 1) {
        if (ieView) {
            dealPasswordRquest(ieView->GetUrl());
            ieView->Refresh();
        }
    } else if (cefView) {
        dealPasswordRquest(cefView->getUrl());
        cefView->browserReload();
    }
}

void Page::reloadIgnoreCache()
{
    if (cefView)
        cefView->browserReloadForce();
}

void Page::stopLoad()
{
    if (kernelType == 1) {
        if (ieView)
            ieView->Stop();
    } else if (cefView) {
        cefView->browserStopLoad();
    }
}

void Page::goHome()
{
    QString home = Config::getHomePage();
    // An empty home is the browser's own start page, in the Chrome kernel, reached in one
    // navigation.
    if (home.isEmpty() && kernelType != 0) {
        // setKernelType both switches and navigates; going on below would load the start page a
        // second time.
        setKernelType(0, QStringLiteral("korvanta://home"));
        return;
    }
    if (kernelType == 1) {
        if (ieView) {
            ieView->NavigateToUrl(home);
            dealPasswordRquest(home);
        }
        return;
    }
    if (home.isEmpty())
        home = QStringLiteral("korvanta://home");
    if (cefView) {
        cefView->navigateToUrl(home);
        dealPasswordRquest(cefView->getUrl());
    }
}

// Opens an address in the current kernel, except that a white-listed one moves a Chrome page to
// the IE kernel. There is no move back here: a page already in the IE kernel stays in it. With
// supplied content, the Chrome view shows that text under the address and fetches nothing.
void Page::load(const QString& url)
{
    autoSubmit = false;
    // The supplied content belongs to the address it came with; another address has to be fetched
    // for real.
    if (url != address)
        content.clear();
    address = url;
    setDevToolsTitle(url);
    if (kernelType == 0) {
        siteType = 0;
        siteInfo->setSiteType(siteType);
        emitProperty(kSiteType);
        if (PageServices::get().isInIeWhiteList && PageServices::get().isInIeWhiteList(url)) {
            // The switch navigates the IE view itself, hence the return.
            setKernelType(1, url);
            return;
        }
    }
    if (kernelType == 1) {
        if (ieView) {
            // The password check gets the translated address, the one the view was really sent to.
            const QString target = IeKernelAddress(url);
            ieView->NavigateToUrl(target);
            dealPasswordRquest(target);
        }
        return;
    }
    if (!cefView)
        return;
    if (!content.isEmpty()) {
        cefView->navigateToString(content, url);
    } else {
        cefView->navigateToUrl(url);
        dealPasswordRquest(cefView->getUrl());
    }
}

void Page::print()
{
    if (kernelType == 1) {
        if (ieView)
            ieView->Print();
    } else if (cefView) {
        cefView->print();
    }
}

void Page::printToPDF(const QString& filePath)
{
    if (kernelType == 1) {
        if (ieView)
            ieView->PrintToPdf(filePath);
    } else if (cefView) {
        cefView->printToPDF(filePath);
    }
}

// Find ----------------------------------------------------------------------------------------

void Page::showFindBar()
{
    if (kernelType == 1) {
        if (ieView)
            ieView->ShowFind();
        return;
    }
    if (!cefView)
        return;
    // Remembers the wish, not the visibility: the bar is hidden with the page and comes back on
    // its Show event while this is set.
    findBarShown = true;
    placeFloatingFindBar();
    findBar2->show();
    findBar2->raise();
    // An empty bar starts with what the page has selected.
    if (!findBar2->lineEdit()->text().isEmpty())
        return;
    auto answer = std::make_shared<QMetaObject::Connection>();
    *answer = connect(cefView, &QCefView::selectionTextReceived, this, [this, answer](qint64, const QString& text) {
        // Serves one answer only. The handle sits in shared storage because it does not exist yet
        // when the lambda is made. The text is used only if the bar is still open and still empty,
        // so a late answer does not replace what the user has typed meanwhile.
        disconnect(*answer);
        if (!text.isEmpty() && findBar2->isVisible() && findBar2->lineEdit()->text().isEmpty())
            findBar2->lineEdit()->setText(text);
    });
    cefView->requestSelectionText(0);
}

void Page::closeFindBars()
{
    if (findBar->isVisible())
        findBar->close();
    if (findBar2->isVisible())
        findBar2->close();
}

int Page::findBarHeight() const
{
    return findBar->isVisible() ? findBar->height() : 0;
}

void Page::onFindBarTextChanged(const QString& text, bool matchCase)
{
    if (kernelType != 0 || !cefView)
        return;
    if (text.isEmpty()) {
        // An emptied field ends the search instead of looking for an empty text.
        cefView->stopFinding(true);
    } else {
        // The engine goes on with a running search of the same text whatever its case flag: a
        // changed flag starts a new one.
        if (matchCase != findMatchCase)
            cefView->stopFinding(false);
        cefView->findText(text, true, matchCase, true);
    }
    findMatchCase = matchCase;
}

void Page::onFindBarUp(const QString& text, bool matchCase)
{
    // Up and Down differ from each other only in the second argument, the direction. Neither
    // updates findMatchCase; that follows the text-changed path.
    if (kernelType == 0 && cefView && !text.isEmpty())
        cefView->findText(text, false, matchCase, true);
}

void Page::onFindBarDown(const QString& text, bool matchCase)
{
    if (kernelType == 0 && cefView && !text.isEmpty())
        cefView->findText(text, true, matchCase, true);
}

void Page::onFindBarClosed()
{
    // Dropped first, so the next Show event leaves the closed bar alone. The keyboard then goes
    // back to the page.
    findBarShown = false;
    if (cefView) {
        cefView->stopFinding(true);
        cefView->setFocus();
    }
}

void Page::placeFloatingFindBar()
{
    // The anchor depends on the top-level window, so this runs again whenever the page or that
    // window moves, resizes or becomes active.
    QWidget* top = window();
    QPoint anchor;
    if (PageServices::get().findBarAnchor && PageServices::get().findBarAnchor(top, &anchor)) {
        // The floating bar is a window of its own: it is placed in screen coordinates.
        findBar2->move(anchor.x() + 9 - findBar2->width(), anchor.y() - 2);
    } else {
        findBar2->move(mapToGlobal(QPoint(0, 0)));
    }
}

void Page::onTopLevelWindowMove(const QPoint&)
{
    placeFloatingFindBar();
}

void Page::OnFindResult(int count, int activeMatchOrdinal)
{
    // Both bars are told, since either may have started the search.
    findBar->setFindResult(count, activeMatchOrdinal);
    findBar2->setFindResult(count, activeMatchOrdinal);
}

// Zoom ----------------------------------------------------------------------------------------

// The engine may show a new host's document at its own default zoom after the load began (a new
// tab's first address typed into its bar): the site's stored zoom is put back once the address has
// changed and again at the load's end.
void Page::reapplySiteZoom()
{
    const PageServices& services = PageServices::get();
    if (kernelType != 0 || !cefView || !services.siteZoom)
        return;
    const double stored = services.siteZoom(address);
    if (stored <= 0)
        return;
    setZoomLevel(stored);
    if (std::fabs(cefView->zoomFactor() - zoomFactor) <= kZoomEpsilon)
        return;
    // Set on the view directly and not through applyZoom, which would write the value just read
    // back to the store.
    cefView->setZoomFactor(zoomFactor);
    zoomText = ZoomLabelOf(zoomFactor);
    emitProperty(kZoom);
}

// Keeps zoomFactor and zoomIndex in step and touches no view; applyZoom does that. Zero or less
// means nothing is stored and changes nothing. A factor that is not a step of the table, such as
// 1.07 in a table without it, falls back to 1.0, so the table needs an entry for 1.0.
void Page::setZoomLevel(double factor)
{
    if (factor <= 0)
        return;
    int index = ZoomIndexOf(factor);
    if (index < 0) {
        factor = 1.0;
        index = ZoomIndexOf(factor);
    }
    zoomFactor = factor;
    zoomIndex = index;
}

// Besides setting the visible view, this stores the factor for the current address, from where
// later loads of the site pick it up. The IE view takes percent: 1.1 becomes 110.
void Page::applyZoom(double factor)
{
    if (kernelType == 1) {
        if (ieView)
            ieView->SetZoom(qRound(factor * 100));
    } else if (cefView) {
        cefView->setZoomFactor(factor);
    }
    if (PageServices::get().setSiteZoom)
        PageServices::get().setSiteZoom(address, factor);
}

// Moves one step along the table. With 10 steps the last index is 9: one more makes 10, which
// fails the test and is put back to 9, leaving view and label alone. zoomOut does the same at 0.
void Page::zoomIn()
{
    ++zoomIndex;
    if (zoomIndex < int(kZoomFactorTable.size())) {
        zoomFactor = ZoomFactorAt(zoomIndex);
        applyZoom(zoomFactor);
        zoomText = ZoomLabelOf(zoomFactor);
        emitProperty(kZoom);
    } else {
        zoomIndex = int(kZoomFactorTable.size()) - 1;
    }
}

void Page::zoomOut()
{
    --zoomIndex;
    if (zoomIndex < 0) {
        zoomIndex = 0;
        return;
    }
    zoomFactor = ZoomFactorAt(zoomIndex);
    applyZoom(zoomFactor);
    zoomText = ZoomLabelOf(zoomFactor);
    emitProperty(kZoom);
}

void Page::zoomReset()
{
    // A reset also stores 1.0 for the site, since it goes through applyZoom.
    setZoomLevel(1.0);
    applyZoom(zoomFactor);
    zoomText = ZoomLabelOf(zoomFactor);
    emitProperty(kZoom);
}

// Other window operations -------------------------------------------------------------------

void Page::exitFullscreen()
{
    if (kernelType == 1) {
        if (ieView)
            ieView->ExitFullScreen();
    } else if (cefView) {
        cefView->exitFullscreen();
    }
}

void Page::showDevTools(const QPoint&)
{
    if (kernelType != 0 || !cefView)
        return;
    // Asking again while the tools are open closes them, so one command works as a switch.
    if (devToolsDock && devToolsDock->isVisible()) {
        devToolsDock->closeDock();
        return;
    }
    // The engine has no inspect-at-point: the tools open on the whole page, docked. Once made,
    // the same tools come back.
    QWidget* container = devToolsDock && cefView->devToolsView() ? devToolsDock->widget() : nullptr;
    if (!container) {
        container = new QWidget;
        auto* toolsLayout = new QVBoxLayout(container);
        toolsLayout->setContentsMargins(0, 0, 0, 0);
        cefView->showDevTools(container);
    }
    showDockWidget(container, Qt::AllDockWidgetAreas);
}

void Page::showSiteInfo(const QPoint& point)
{
    if (kernelType != 0 || !cefView)
        return;
    // The box is wider than it looks by its shadow; taking that off puts its visible edge at the
    // point.
    siteInfo->move(point.x() - siteInfo->leftShadowMargin(), point.y());
    siteInfo->show();
}

void Page::onSSLInfo()
{
    qInfo() << "Page::onSSLInfo" << (cefView && cefView->hasSslInfo());
    if (!cefView)
        return;
    // The engine does not hand out the chain of a good connection: the view fetches it itself.
    const QUrl address(cefView->getUrl());
    auto* view = new Kv_Popup_SiteInfoCertificate(window());
    // An address without a port is asked on 443, one that names a port on that port.
    view->fetch(address.host(), quint16(address.port(443)));
    view->show();
}

void Page::setDevToolsTitle(const QString& text)
{
    // Kept even when there is no dock yet: showDockWidget builds the title of a later dock from
    // it.
    dockTitle = text;
    if (devToolsDock)
        devToolsDock->setTitle(QStringLiteral("DevTools-") + text);
}

void Page::resizeBrowser()
{
    if (cefView)
        cefView->resizeBrowser(size());
}

CefRefPtr<CefBrowser> Page::GetBrowser() const
{
    return cefView ? cefView->GetBrowser() : nullptr;
}

RootWindowInterface* Page::GetRootWindow() const
{
    if (!rootWindow)
        qWarning() << "Page::GetRootWindow" << "RootWindow is nullptr";
    return rootWindow;
}

void Page::OnWindowMoved()
{
    if (kernelType == 0 && cefView)
        cefView->windowMoved();
}

void Page::CancelDownload()
{
    // Nothing can be cancelled at this moment; the next progress report brings the callback that
    // OnDownloadUpdated needs for it.
    downloadCanceled = true;
}

int Page::GetRootWindowId()
{
    return rootWindow ? rootWindow->GetWindowId() : 0;
}

bool Page::IsSiteInfoVisible()
{
    return siteInfo->isVisible();
}

bool Page::IsClosing()
{
    // A dock on its way out counts as closing too, until its closed signal has arrived.
    return impl->is_closing_ || (impl->dockClosing && !impl->dockClosed);
}

bool Page::FinishClose()
{
    impl->Cleanup();
    return true;
}

void Page::DpiAdaption(double xRatio, double yRatio)
{
    if (cefView)
        cefView->DpiAdaption(int(xRatio), int(yRatio));
}

// Kernel switching ---------------------------------------------------------------------------

QWebEngineProfile* Page::ieProfile() const
{
    // Null without an IE view; in setKernelType this decides which IE cookies may be copied.
    return ieView ? ieView->profile() : nullptr;
}

// Switches the engine and loads url in it. Each way runs in the same order: translate the address,
// copy the cookies, navigate, tell the password service, show the view. Cookies go before the
// navigation so that the first request already carries the session. A missing view is made on the
// way.
void Page::setKernelType(int kernel, const QString& url)
{
    qInfo() << "Page::setKernelType" << kernel;
    kernelType = kernel;
    CefRefPtr<CefRequestContext> context = GetRequestContext();
    // Before the first Chrome view exists, the window's request context supplies the profile; with
    // neither, it is null.
    QWebEngineProfile* chromeProfile = cefView ? cefView->profile() : context ? context->profile() : nullptr;
    if (kernel == 0) {
        // Callers may pass the address member itself as url, so the target is worked out before
        // address is overwritten below.
        const QString target = ChromeKernelAddress(url);
        // Without an IE view there is no IE profile of this page to copy from: in-private pages
        // never read the persistent one.
        if (ieView || !(rootWindow && rootWindow->IsInprivate()))
            IECookie::syncFromIECookie(target, chromeProfile, ieProfile());
        if (!cefView) {
            // The new view starts on the target: one navigation.
            const QString keptAddress = address;
            // initCefView starts on address, so the target is lent to it for the call. The old
            // value is put back because the page takes a new address only when the browser reports
            // it through OnSetAddress.
            address = target;
            initCefView();
            address = keptAddress;
        } else {
            cefView->navigateToUrl(target);
        }
        dealPasswordRquest(cefView->getUrl());
        stack->setCurrentWidget(cefView);
    } else if (kernel == 1) {
        // The find bar in the layout works on the Chrome view only.
        if (findBar->isVisible())
            findBar->close();
        const QString target = IeKernelAddress(url);
        // The view is made before the copy, so an in-private page copies into its own profile;
        // it has not loaded anything yet when the cookies go in.
        initIeView(QString());
        IECookie::syncFromCefCookie(target, chromeProfile, ieProfile());
        ieView->NavigateToUrl(target);
        dealPasswordRquest(target);
        stack->setCurrentWidget(ieView);
    }
}

void Page::toggleKernel()
{
    // The start page exists in the Chrome kernel alone, so there is nothing to switch.
    if (address.startsWith(QLatin1String("korvanta://home")))
        return;
    // From now on the kernel wishes in a document's meta data are ignored, or they would undo the
    // choice at the next load.
    kernelChosenByUser = true;
    setKernelType(kernelType != 1 ? 1 : 0, address);
}

// A lighter switch than setKernelType: it works only if the IE view exists already, copies no
// cookies and sends the address untranslated. changeChromeKernel is its mirror image.
void Page::changeIEKernel()
{
    qInfo() << "ChangeIEKernel";
    if (kernelType == 1 || !ieView)
        return;
    stack->setCurrentWidget(ieView);
    ieView->NavigateToUrl(address);
    dealPasswordRquest(address);
    kernelType = 1;
}

void Page::changeChromeKernel()
{
    qInfo() << "ChangeChromeKernel";
    if (kernelType == 0 || !cefView)
        return;
    stack->setCurrentWidget(cefView);
    cefView->navigateToUrl(address);
    dealPasswordRquest(cefView->getUrl());
    kernelType = 0;
}

void Page::openDialogIE(const QString& url)
{
    qInfo() << "Page::openDialogIE" << LoggableUrl(url);
    // The dialog owns its page: closing it deletes both.
    auto* dialog = new QDialog(nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* page = new Page(delegate, rootWindow, url, content, 1, nullptr);
    // Without the window flags the page becomes a plain child in the dialog's layout and does not
    // open as a window.
    page->setWindowFlags(Qt::Widget);
    auto* dialogLayout = new QHBoxLayout(dialog);
    dialogLayout->addWidget(page);
    dialog->show();
}

// Password events and push-service calls ----------------------------------------------------

namespace {
const char* const kDefaultPushTopic = "korvanta_web_msg";
const int kMaxPublishText = 512;

// A topic text: pieces between ";" (empty ones skipped), else the whole text; empty: the default.
std::vector<std::string> pushTopics(QString text)
{
    if (text.isEmpty())
        text = QLatin1String(kDefaultPushTopic);
    // "a;;b" gives a and b, and a single topic is taken whole. The default stands in for an empty
    // text only: a text of nothing but ";" gives no topic at all.
    std::vector<std::string> topics;
    if (!text.contains(QLatin1Char(';'))) {
        topics.push_back(text.toStdString());
        return topics;
    }
    const QStringList pieces = text.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& piece : pieces)
        topics.push_back(piece.toStdString());
    return topics;
}
} // namespace

void Page::SetPasswordService(PagePasswordService* service) { g_passwords = service; }
void Page::SetPushService(PagePushService* service) { g_push = service; }

// The page takes two kinds of calls from the render side: those of the push interface, known by
// their prefix, and the news that a frame's context has gone, which ends that frame's
// subscriptions. Other methods are ignored.
void Page::OnPageServiceCall(int browserId, qint64 frameId, const QString& method, const QVariantList& arguments)
{
    if (method.startsWith(QLatin1String("KTPNS"))) {
        msgSubPubDeal(browserId, frameId, method, arguments);
    } else if (method == QLatin1String("frameContexReleased")) {
        if (g_push)
            g_push->unSubTopicByFrame(browserId, frameId);
    }
}

// The methods take their arguments by position, and the number of arguments decides what each
// position means. Calls with too few are dropped without an answer. An empty host and port 0 are
// passed on when the caller names none.
void Page::msgSubPubDeal(int browserId, qint64 frameId, const QString& method, const QVariantList& arguments)
{
    if (!g_push)
        return;
    const int count = arguments.size();
    auto text = [&arguments](int i) { return arguments.at(i).toString(); };

    if (method == QLatin1String("KTPNSPublish")) {
        if (count < 2)
            return;
        const QString data = text(0);
        const QString header = text(1);
        QString topic;
        std::string host;
        int port = 0;
        // After data and header come: with 3 arguments a topic, with 4 a host and port, with 5 or
        // more a topic, host and port. So the third argument is a host in the 4-argument form
        // only.
        if (count == 3) {
            topic = text(2);
        } else if (count == 4) {
            host = text(2).toStdString();
            port = arguments.at(3).toInt();
        } else if (count >= 5) {
            topic = text(2);
            host = text(3).toStdString();
            port = arguments.at(4).toInt();
        }
        if (topic.isEmpty())
            topic = QLatin1String(kDefaultPushTopic);
        // The limit counts UTF-16 units, before Base64 makes the data longer. Exactly 512 still
        // passes; a longer text is dropped, not cut.
        if (header.size() > kMaxPublishText || data.size() > kMaxPublishText)
            return;
        PagePushService::Publish publish;
        QJsonObject body;
        if (!header.isEmpty()) {
            QJsonParseError error;
            const QJsonDocument parsed = QJsonDocument::fromJson(header.toUtf8(), &error);
            // A header that is not a JSON object is logged and left out, and the message is still
            // published with its data.
            if (error.error != QJsonParseError::NoError || !parsed.isObject()) {
                qInfo() << "Page::msgSubPubDeal" << "header" << error.errorString();
            } else {
                const QJsonObject object = parsed.object();
                publish.clientIds = object.value(QStringLiteral("clientIds")).toString().toStdString();
                publish.webAppId = object.value(QStringLiteral("webAppId")).toString().toStdString();
                body.insert(QStringLiteral("header"), object);
            }
        }
        // The text travels as Base64 of its UTF-8 bytes: "hi" becomes "aGk=". toRevMsg undoes this
        // on arrival, so both have to change together.
        body.insert(QStringLiteral("data"), QString::fromLatin1(data.toUtf8().toBase64()));
        publish.topic = topic.toStdString();
        publish.sendTime = QDateTime::currentSecsSinceEpoch();
        publish.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
        g_push->pubData(publish, host, port);
        return;
    }

    if (method == QLatin1String("KTPNSSubscribe")) {
        // (listener) alone subscribes the default topic for no web application in particular.
        if (count < 1)
            return;
        // The listener is always the last argument and the web application the first, once there
        // are two. With 5 the order is application, topic, host, port, listener; with 4 the port
        // is missing and stays 0; with 2 the topic is empty, which pushTopics turns into the
        // default.
        const QString listener = text(count - 1);
        if (listener.isEmpty())
            return;
        const QString webAppId = count >= 2 ? text(0) : QString();
        QString topic;
        std::string host;
        int port = 0;
        if (count == 3) {
            // (web application, topic, listener), like the longer forms.
            topic = text(1);
        } else if (count == 4) {
            topic = text(1);
            host = text(2).toStdString();
        } else if (count >= 5) {
            topic = text(1);
            host = text(2).toStdString();
            port = arguments.at(3).toInt();
        }
        // Made once and shared by all subscriptions of this page. It holds only a guarded pointer,
        // so a message that arrives after the page has gone is dropped.
        if (!pushCallback) {
            QPointer<Page> self(this);
            pushCallback = [self](const PagePushService::Received& message, const PagePushService::Subscription& info) {
                if (self)
                    self->toRevMsg(message, info);
            };
        }
        PagePushService::Subscription info;
        // Browser and frame id say where an answer goes and are also what unsubscribing is matched
        // by, together with host and port.
        info.browserId = browserId;
        info.frameId = frameId;
        info.callback = listener;
        info.handler = pushCallback;
        info.host = host;
        info.port = port;
        info.page = this;
        info.url = address;
        info.webAppId = webAppId;
        g_push->subTopic(pushTopics(topic), info);
        // Text the page was created with waits here for a listener. The first subscription gets it
        // and it is cleared, so a second one does not see it again.
        if (!extras.first.empty()) {
            sendCallbackEvent(0, QString::fromUtf8(extras.first.c_str()), frameId, listener);
            extras.first.clear();
            extras.second.clear();
        }
        return;
    }

    if (method == QLatin1String("KTPNSUnsubcribe")) {
        QString topic;
        std::string host;
        int port = 0;
        // One argument is a topic, two are port and host in that order, three or more are topic,
        // host and port. Without a topic the default one is meant.
        if (count == 1) {
            topic = text(0);
        } else if (count == 2) {
            port = arguments.at(0).toInt();
            host = text(1).toStdString();
        } else if (count >= 3) {
            topic = text(0);
            host = text(1).toStdString();
            port = arguments.at(2).toInt();
        }
        g_push->unSubTopic(pushTopics(topic), browserId, frameId, host, port);
        return;
    }

    if (method == QLatin1String("KTPNSGetClientId")) {
        // The single argument names the listener that gets the id; with any other number no answer
        // is sent.
        if (count == 1)
            sendCallbackEvent(0, QString::fromStdString(g_push->getClientId()), frameId, text(0));
        return;
    }
    if (method == QLatin1String("KTPNSUserLogin")) {
        if (count >= 1 && g_push->msgUserMode())
            g_push->userLogin(text(0));
        return;
    }
    if (method == QLatin1String("KTPNSClearMsg")) {
        if (count >= 1)
            g_push->clearMessages(text(0));
    }
}

// Takes a message from the push service to the page's listener. Errors go on with their code and
// text, and messages marked as viewed go on whole. The rest must be a JSON object and pass the
// filters for type, web application and user before its data is decoded and delivered. What a
// filter stops is dropped without telling the page.
void Page::toRevMsg(const PagePushService::Received& message, const PagePushService::Subscription& info)
{
    if (message.code != 0) {
        qInfo() << "Page::toRevMsg" << "error: " << QString::fromStdString(message.errorText);
        sendCallbackEvent(message.code, QString::fromStdString(message.errorText), info.frameId, info.callback);
        return;
    }
    const QString payload = QString::fromUtf8(message.payload.data(), int(message.payload.size()));
    // This path skips the filters and hands over the raw payload, then brings the window to the
    // front.
    if (message.viewed) {
        sendCallbackEvent(0, payload, info.frameId, info.callback);
        if (rootWindow)
            rootWindow->BringToFront();
        return;
    }
    QJsonParseError error;
    const QJsonDocument parsed = QJsonDocument::fromJson(payload.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !parsed.isObject()) {
        qInfo() << "Page::toRevMsg" << error.errorString();
        return;
    }
    const QJsonObject object = parsed.object();
    QString userId;
    if (object.value(QStringLiteral("header")).isObject()) {
        const QJsonObject header = object.value(QStringLiteral("header")).toObject();
        if (header.value(QStringLiteral("type")).toInt() == 1)
            return;
        // The header's application id counts first, then the one that came with the message. If
        // both are empty the message is for everyone; otherwise it must equal the subscriber's:
        // "crm" does not reach a listener subscribed as "erp".
        QString webAppId = header.value(QStringLiteral("webAppId")).toString();
        if (webAppId.isEmpty())
            webAppId = QString::fromStdString(message.webAppId);
        qInfo() << "Page::toRevMsg" << "check webAppId : " << webAppId << info.webAppId;
        if (!webAppId.isEmpty() && webAppId != info.webAppId)
            return;
        userId = header.value(QStringLiteral("userId")).toString();
    }
    // In user mode the user named in the header has to be the current one. A message without a
    // header is checked with an empty user id.
    if (g_push && g_push->msgUserMode() && !g_push->isCurrentUser(userId))
        return;
    // A message without data passes the filters but causes no event.
    if (object.contains(QStringLiteral("data"))) {
        const QByteArray data = QByteArray::fromBase64(object.value(QStringLiteral("data")).toString().toLatin1());
        sendCallbackEvent(0, QString::fromUtf8(data), info.frameId, info.callback);
    }
}

void Page::sendCallbackEvent(int code, const QString& data, qint64 frameId, const QString& listenerName)
{
    // Events reach a page through the Chrome view only; without one they are dropped.
    if (!cefView)
        return;
    QCefEvent event(QStringLiteral("callbackEvent"));
    event.setStringProperty(QStringLiteral("data"), data);
    event.setIntProperty(QStringLiteral("code"), code);
    cefView->triggerEvent(listenerName, event, frameId);
}

// Handles the password calls of the page's frames. The method is a prefix, a dot and an event
// name; any other shape is ignored, as is every call while no password service is installed.
void Page::framePasswordChanging(int, qint64 frameId, QString method, QVariantList arguments)
{
    const QStringList parts = method.split(QLatin1Char('.'));
    if (parts.size() != 2 || !g_passwords)
        return;
    const QString event = parts.at(1);
    const int count = arguments.size();
    auto text = [&arguments](int i) { return arguments.at(i).toString(); };
    // The frame's own address, which the render side appends last to every one of these calls; a
    // page cannot name another site's frame in its own arguments.
    auto frameAddress = [&arguments]() { return arguments.isEmpty() ? QString() : arguments.last().toString(); };
    auto closeDropPopup = []() {
        QWidget* popup = g_passwords->dropPopup();
        if (popup && popup->isVisible())
            popup->close();
    };

    // Credentials are handed on, never logged.
    if (event == QLatin1String("usernamePasswordChanged")) {
        // User name, password and frame address make three arguments; an empty name or password is
        // nothing to keep.
        if (count < 3 || text(0).isEmpty() || text(1).isEmpty())
            return;
        // Typing brings up the prompt in its plain form. On form submission below, the service's
        // answer decides whether the second flag is set as well.
        emit showSavePasswordPopup(true, false);
        g_passwords->setPendingPassword(frameAddress(), text(0), text(1));
    } else if (event == QLatin1String("formSubmitFuncName")) {
        if (count < 3 || text(0).isEmpty() || text(1).isEmpty())
            return;
        const bool unsaved = g_passwords->setPendingPassword(frameAddress(), text(0), text(1));
        emit showSavePasswordPopup(true, unsaved);
    } else if (event == QLatin1String("beforeRequest")) {
        if (count < 3)
            return;
        if (g_passwords->selectPendingPassword(frameAddress()) && !monitoredFrameUrl.empty())
            g_passwords->setPendingState(1);
    } else if (event == QLatin1String("elementFocusChanged")) {
        if (count < 2 || kernelType != 0)
            return;
        // Neither of the two flags set means that the focus has left the fields, so the list of
        // saved passwords goes.
        if (!arguments.at(0).toBool() && !arguments.at(1).toBool()) {
            closeDropPopup();
            return;
        }
        CefRefPtr<CefBrowser> browser = GetBrowser();
        CefRefPtr<CefFrame> frame = browser ? browser->GetFrame(frameId) : nullptr;
        if (!frame)
            return;
        const std::string frameUrl = frame->GetURL().ToString();
        // The monitor script goes into a frame once for each address. OnBrowserLoadStart clears
        // the remembered address, so that the next document, even at the same address, gets the
        // script again.
        if (frameUrl == monitoredFrameUrl)
            return;
        monitoredFrameUrl = frameUrl;
        const QString script = g_passwords->monitorScript();
        if (cefView && !script.isEmpty() && !frameUrl.empty())
            cefView->executeJavascript(frameId, script, QString::fromStdString(frameUrl), 0);
    } else if (event == QLatin1String("clickedUsernameAndPasswordInput")) {
        // Four numbers and the address are the least. They are counted from the end: with 7
        // arguments the rectangle starts at index 2, with 5 at index 0.
        if (count < 5)
            return;
        // The rectangle the render side measured stands just before the frame's address.
        const int r = count - 5;
        QRect rect(arguments.at(r).toInt(), arguments.at(r + 1).toInt(), arguments.at(r + 2).toInt(),
                   arguments.at(r + 3).toInt());
        if (cefView) {
            // The numbers are relative to the view, while the drop list is placed on the screen.
            rect.moveTopLeft(cefView->mapToGlobal(rect.topLeft()));
            if (cefView->parentWidget()) {
                const QRect viewRect(cefView->mapToGlobal(QPoint(0, 0)), cefView->size());
                // Cuts the field to the visible part of the view. QRect::right() is the last
                // column inside, hence the + 1: in a view from 100 to 899 a field starting at 850
                // with width 100 is cut to 900 - 850 = 50.
                rect.setWidth(qMin(rect.width(), viewRect.right() + 1 - rect.left()));
                rect.setHeight(qMin(rect.height(), viewRect.bottom() + 1 - rect.top()));
            }
        }
        const QVariantList saved = g_passwords->passwordsForUrl(frameAddress());
        if (!saved.isEmpty())
            g_passwords->showPasswords(rect, saved, this, frameId, rect.height());
    } else if (event == QLatin1String("gPageScroll")) {
        closeDropPopup();
    }
}

// Called around each navigation the page starts. It resets the pending state and drops pending
// passwords of other addresses first, so the question that follows sees only what is left. The
// prompt is shown in the Chrome kernel alone; otherwise the signal hides it.
void Page::dealPasswordRquest(const QString& url)
{
    if (!g_passwords)
        return;
    g_passwords->setPendingState(0);
    g_passwords->dropOtherPendingPasswords(url);
    const bool has = g_passwords->hasPendingPassword(address);
    emit showSavePasswordPopup(has && kernelType == 0, false);
}

// QBaseWindow ---------------------------------------------------------------------------------

void Page::ShowDevToolsDock(CefRefPtr<RootWindow>, QWidget* devToolsWidget, int allowedAreas)
{
    showDockWidget(devToolsWidget, allowedAreas);
}

void Page::showDockWidget(QWidget* widget, int areas)
{
    if (!widget)
        return;
    // A dock that is shown again is neither closing nor closed. A stale dockClosing would make
    // IsClosing report the page as closing.
    impl->dockClosing = impl->dockClosed = false;
    int configured = Config::getDevToolsArea();
    // Without a positive setting the tools open on the right.
    const Qt::DockWidgetArea area = configured > 0 ? Qt::DockWidgetArea(configured) : Qt::RightDockWidgetArea;
    if (!devToolsDock) {
        devToolsDock = new Kv_Widget_PageDock(this);
        connect(devToolsDock, &Kv_Widget_PageDock::onClosing, this, &Page::OnPageDockClosing);
        connect(devToolsDock, &Kv_Widget_PageDock::onClosed, this, &Page::OnPageDockClosed);
        addDockWidget(area, devToolsDock);
    }
    widget->setMinimumSize(300, 300);
    devToolsDock->setAllowedAreas(Qt::DockWidgetAreas(areas));
    QWidget* old = devToolsDock->widget();
    if (old != widget) {
        // QDockWidget::setWidget leaves the former widget alive, so it is deleted here, deferred
        // because it may still be handling an event.
        if (old)
            old->deleteLater();
        devToolsDock->setWidget(widget);
    }
    devToolsDock->setTitle(QStringLiteral("DevTools-") + dockTitle);
    // Also needed for a dock that exists already, since addDockWidget runs for a new one only.
    devToolsDock->setDockArea(area);
}

void Page::OnPageDockClosing()
{
    qInfo() << "Page::OnPageDockClosing()";
    // Set before the delegate is told, so that it finds IsClosing() true when it asks.
    impl->dockClosing = true;
    if (impl->delegate)
        impl->delegate->OnPageClosing(this);
}

void Page::OnPageDockClosed()
{
    qInfo() << "Page::OnPageDockClosed()";
    impl->dockClosing = false;
    impl->dockClosed = true;
}

void Page::DispatchEvent(QCefEvent* event)
{
    if (!event || !bridge)
        return;
    const QVariant id = event->property(QStringLiteral("pageid"));
    // The event goes on only if it carries a whole-number page id that differs from this page's,
    // so a page does not receive its own events back.
    if (id.type() != QVariant::Int || id.toInt() == pageId)
        return;
    bridge->ReceivePageData(*event);
}

// Browser events ------------------------------------------------------------------------------

void Page::OnBrowserCreated(CefRefPtr<CefBrowser> browser)
{
    if (impl->rootWindow)
        impl->rootWindow->OnBrowserCreated(browser);
}

// Runs when the browser commits to an address. The new address comes first, because the remembered
// title, the stored zoom and the property signal all read it.
void Page::OnSetAddress(const std::string& url)
{
    const QString newUrl = QString::fromStdString(url);
    // A source view reports the bare address. With "view-source:x" shown, cutting 11 + 1
    // characters leaves "x"; if that is what was reported, the longer form is kept, and the page
    // stays recognisable as a source view.
    const bool viewSourceSame = address.startsWith(QLatin1String("view-source")) &&
                                address.mid(int(strlen("view-source")) + 1) == newUrl;
    if (!viewSourceSame) {
        address = newUrl;
        setDevToolsTitle(newUrl);
    }
    if (PageServices::get().historyTitle) {
        const QString remembered = PageServices::get().historyTitle(address);
        // The title from the history stands in until the document sends its own.
        if (!remembered.isEmpty())
            OnSetTitle(remembered.toStdString());
    }
    emitProperty(kAddress);
    reapplySiteZoom();
    if (g_passwords) {
        // A submitted form shows its outcome by moving on to a new address, so this is the place
        // to offer saving. The state is then reset, or the next address would offer it again.
        if (g_passwords->checkSubmittedPassword() == 1 && Config::getShowPasswordSavePop())
            emit showSavePasswordPopup(true, true);
        g_passwords->setPendingState(0);
    }
}

void Page::OnSetTitle(const std::string& text)
{
    const QString shown = ShownTitle(address, QString::fromStdString(text));
    title = shown;
    setWindowTitle(shown);
    // Only the length goes to the log, not the title.
    qInfo() << "Page::OnSetTitle" << "length" << shown.size();
    if (impl->delegate)
        impl->delegate->OnPageTitleChanged(this, shown);
}

void Page::OnSetFullscreen(bool fullscreen)
{
    if (impl->delegate)
        impl->delegate->OnSetFullscreen(fullscreen);
}

void Page::OnAutoResize(const CefSize&)
{
    qInfo() << "Page::OnAutoResize";
}

void Page::OnSetLoadingState(bool isLoading, bool back, bool forward)
{
    loading = isLoading;
    canGoBack = back;
    canGoForward = forward;
    emitProperty(kLoadingState);
}

void Page::OnStatusMessage(const std::string& text)
{
    if (impl->delegate)
        impl->delegate->OnPageStatusMessage(QString::fromStdString(text));
}

void Page::OnCreateNewTab(const std::string& url, bool activate)
{
    if (impl->delegate)
        impl->delegate->OnPageCreateNewTab(url, activate);
    else if (const auto& open = PageServices::get().openPageInMainWindow)
        open(url, activate);  // a page window has no tabs of its own
}

namespace {

// The watermark library goes in at document creation of the main frame, so that it is there
// for the new document (a script run now would run in the old one); with the watermark off, the
// next document gets none.
void PutWatermarkLibrary(QWebEnginePage* page)
{
    static const QString kName = QStringLiteral("korvanta-watermark-library");
    QWebEngineScriptCollection& scripts = page->scripts();
    const QList<QWebEngineScript> present = scripts.findScripts(kName);
    const PageServices& services = PageServices::get();
    const QString source = WatermarkEnabled() && services.watermarkLibrary ? services.watermarkLibrary() : QString();
    // Nothing to do if the collection already matches: one script with the same source, or none
    // when none is wanted. In any other case all scripts of this name go before the new one is
    // inserted, so there is never a second copy.
    if (present.size() == (source.isEmpty() ? 0 : 1) && (source.isEmpty() || present.first().sourceCode() == source))
        return;
    for (const QWebEngineScript& old : present)
        scripts.remove(old);
    if (source.isEmpty())
        return;
    QWebEngineScript library;
    library.setName(kName);
    library.setSourceCode(source);
    library.setInjectionPoint(QWebEngineScript::DocumentCreation);
    library.setWorldId(QWebEngineScript::MainWorld);
    // Left out of embedded frames, just as OnBrowserLoadEnd makes the watermark call for the main
    // frame only.
    library.setRunsOnSubFrames(false);
    scripts.insert(library);
}

} // namespace

// Prepares the page for a new document. A missing frame is taken for the main one; icon and
// watermark library change for that one only.
void Page::OnBrowserLoadStart(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, cef_transition_type_t transition)
{
    const bool mainFrame = !frame || frame->IsMain();
    if (mainFrame)
        ResetFavicon();
    if (mainFrame && cefView && cefView->page())
        PutWatermarkLibrary(cefView->page());
    if (transition == TT_LINK || transition == TT_EXPLICIT) {
        const QString frameUrl = frame ? QString::fromStdString(frame->GetURL().ToString()) : address;
        // The zoom is set as the load begins, so the document does not first appear at the last
        // site's size. A result of 0 keeps the current factor.
        const double stored = PageServices::get().siteZoom ? PageServices::get().siteZoom(frameUrl) : 0;
        setZoomLevel(stored);
        if (mainFrame && cefView && std::fabs(cefView->zoomFactor() - zoomFactor) > kZoomEpsilon)
            applyZoom(zoomFactor);
        zoomText = ZoomLabelOf(zoomFactor);
        emitProperty(kZoom);
        loading = true;
        emitProperty(kLoadingState);
        // Left open until the load ends, when OnBrowserLoadEnd can tell whether the connection has
        // TLS information.
        siteType = 255;
        siteInfo->setSiteType(siteType);
        emitProperty(kSiteType);
    } else if (int(transition) == 0x40000000) {
        qInfo() << "Page::OnBrowserLoadStart" << "TT_CLIENT_REDIRECT_FLAG:"
                << (frame ? LoggableUrl(QString::fromStdString(frame->GetURL().ToString())) : QString());
    }
    // Makes the next focus event put the monitor script into the new document.
    monitoredFrameUrl.clear();
}

// Settles what the load start left open: the watermark is drawn with the library already in place,
// the stored zoom is put back, the find bars close and the site type is worked out. Loading ends
// here for any frame's report, not only the main one's.
void Page::OnBrowserLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, int httpStatusCode)
{
    const bool mainFrame = !frame || frame->IsMain();
    if (mainFrame)
        qInfo() << "Page::OnBrowserLoadEnd" << "Http Status Code:" << httpStatusCode << LoggableUrl(address);
    if (mainFrame && cefView && WatermarkEnabled() && PageServices::get().watermarkScript) {
        const QString call = PageServices::get().watermarkScript();
        if (!call.isEmpty())
            cefView->executeJavascript(frame ? frame->GetIdentifier() : 0, call,
                                       frame ? QString::fromStdString(frame->GetURL().ToString()) : address, 0);
    }
    if (mainFrame)
        reapplySiteZoom();
    closeFindBars();
    loading = false;
    emitProperty(kLoadingState);
    zoomText = ZoomLabelOf(zoomFactor);
    emitProperty(kZoom);
    if (cefView) {
        siteType = SiteTypeOf(address, cefView->hasSslInfo());
        siteInfo->setSiteType(siteType);
        emitProperty(kSiteType);
    }
    // Passwords are filled in only after a status of 200 or 0; an error page gets none.
    if ((httpStatusCode == 200 || httpStatusCode == 0) && g_passwords && cefView)
        autoFillLater(frame);
    // Told last, when the state is complete and the signals are out.
    if (impl->delegate)
        impl->delegate->OnPageLoadEnd(this);
}

// The caller has made sure that the password service exists. The script is fetched now and run a
// little later, bound to the frame id and address of this moment. The timer belongs to the page
// and dies with it.
void Page::autoFillLater(CefRefPtr<CefFrame> frame)
{
    CefRefPtr<CefFrame> top = frame;
    // Climbs to the outermost frame, so the end of an embedded frame's load fills in the top
    // document as well.
    while (top && top->GetParent())
        top = top->GetParent();
    const QString frameUrl = top ? QString::fromStdString(top->GetURL().ToString()) : address;
    const qint64 frameId = top ? top->GetIdentifier() : 0;
    const QString script = g_passwords->autoFillScript(frameUrl);
    if (script.isEmpty())
        return;
    // The script carries a credential: it is handed to the frame and to nothing else.
    QTimer::singleShot(100, this, [this, frameId, frameUrl, script] {
        // Asked again, since things may have changed during the wait.
        if (!cefView || !g_passwords)
            return;
        cefView->executeJavascript(frameId, script, frameUrl, 0);
        // Sent after the fill-in script, because the form has to hold the credentials by then.
        // load and reload clear the flag.
        if (autoSubmit) {
            const QString submit = g_passwords->autoSubmitScript();
            if (!submit.isEmpty())
                cefView->executeJavascript(frameId, submit, frameUrl, 0);
        }
    });
}

// Shows the icon and keeps a copy under a name made from its address, which the services then
// record for the page. An empty picture resets the icon. An svg icon is shown but neither saved
// nor recorded.
void Page::OnFaviconChanged(const QImage& image, const std::string& iconUrl)
{
    if (image.isNull()) {
        SetFavicon(QPixmap());
        emitProperty(kFavicon);
        return;
    }
    const QString path = Kv_UtilsHelper::GetCacheDir() + Kv_UtilsHelper::GetFaviconFileName(QString::fromStdString(iconUrl));
    const QString suffix = QFileInfo(path).suffix().toLower();
    const QPixmap pixmap = QPixmap::fromImage(image);
    if (suffix != QLatin1String("svg")) {
        iconPath = path;
        // An existing file is not written again. Qt takes the format from the suffix, so a name
        // without one has to be given "png".
        if (!QFileInfo::exists(path) && !pixmap.isNull())
            pixmap.save(path, suffix.isEmpty() ? "png" : nullptr);
        if (PageServices::get().recordFavicon)
            PageServices::get().recordFavicon(address, path);
    }
    SetFavicon(pixmap);
    emitProperty(kFavicon);
}

void Page::OnGotFocus()
{
    emitProperty(kFocus);
}

void Page::OnSetClipboardText(const std::string& text)
{
    QApplication::clipboard()->setText(QString::fromStdString(text));
}

void Page::OnBeforeDownload(const DownLoadItemInfo& info, const std::string& suggestedName,
                            CefRefPtr<CefBeforeDownloadCallback> callback)
{
    // While this is set, closeEvent holds the page open.
    downloading = info.isValid;
    // A navigation that turned into a download never commits: the page keeps the address it shows,
    // not the download's, so that a reload or a kernel switch does not fetch the file again.
    if (kernelType == 0 && cefView) {
        const QString shown = cefView->getUrl();
        if (shown != address)
            OnSetAddress(shown.toStdString());
    }
    // A page never closes its own tab because a download started: the tab the user opened stays.
    if (impl->delegate)
        impl->delegate->OnPageBeforeDownloadFrom(this, info, suggestedName, callback);
}

// Keeps downloading up to date and passes the progress on. A download that is complete, cancelled
// or no longer valid frees the page, and a close that had to wait is then carried out.
void Page::OnDownloadUpdated(const DownLoadItemInfo& info, CefRefPtr<CefDownloadItemCallback> callback)
{
    if (info.isComplete || info.isCanceled) {
        qInfo() << "Page::OnDownloadUpdated" << "(download_item.isCanceled||download_item.isComplete)";
        downloading = false;
    }
    // A cancel asked for earlier is passed to the engine here, and the delegate gets no further
    // progress.
    if (downloadCanceled) {
        if (callback)
            callback->Cancel();
        return;
    }
    downloading = info.isValid && !info.isComplete && !info.isCanceled;
    if (impl->delegate)
        impl->delegate->OnPageDownloadUpdated(info, callback);
    // Only a page the user already asked to close, kept open for its download, goes now.
    if (!downloading && closeWanted)
        finishDownloadClose();
}

// Carries out the close that closeEvent put off. The wish is cleared and the page taken off the
// services' hold before it is closed.
void Page::finishDownloadClose()
{
    qInfo() << "Page::OnDownloadUpdated" << "Closing Page";
    closeWanted = false;
    if (PageServices::get().dropPageForDownload)
        PageServices::get().dropPageForDownload(this);
    QPointer<Page> self(this);
    // Closing waits for the event loop, so that the page is not torn down inside the download
    // report that led here. By then downloading is false and the close event goes through.
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->close();
    });
}

// Sorts a request for a new page in two: addresses the browser can show go to the delegate as a
// new tab, all others are handed to an outside program and open no page.
void Page::OnNotifyCreatePage(const std::string& url, CefWindowInfo& windowInfo, CefRefPtr<CefClient>& client,
                              CefBrowserSettings& settings, bool* handled)
{
    qInfo() << "Page::OnNotifyCreatePage url=" << LoggableUrl(QString::fromStdString(url));
    if (IsBrowserScheme(url)) {
        // A page window has no tabs: its pop-up is left to the view, which asks the root-window
        // manager for a pop-up window.
        if (!impl->delegate)
            return;
        // Marked as taken before the call; the delegate gets the same pointer and has the last
        // word.
        if (handled)
            *handled = true;
        impl->delegate->OnNotifyCreatePage(windowInfo, client, settings, handled);
        return;
    }
    // The page learns from its console that nothing handles the scheme. The address is still
    // passed on below.
    if (!Application::IsSchemeRegistered(url) && cefView)
        cefView->executeJavascript(0, ExternalSchemeScript(QString::fromStdString(url)));
    if (handled)
        *handled = false;
    OnOpenExternalUrl(url);
}

// Browser-window events -----------------------------------------------------------------------

void Page::OnBrowserWindowClosing()
{
    qInfo() << "Page::OnBrowserWindowClosing()" << pageId;
    impl->OnBrowserWindowClosing();
}

void Page::OnBrowserWindowDestroyed()
{
    impl->OnBrowserWindowDestroyed();
}

bool Page::OnKeyEvent(const CefKeyEvent& event)
{
    // Any key closes the list of saved passwords before the key is handled as usual.
    if (g_passwords) {
        QWidget* popup = g_passwords->dropPopup();
        if (popup && popup->isVisible())
            popup->close();
    }
    return RootPage::OnKeyEvent(event);
}

CefRefPtr<CefRequestContext> Page::GetRequestContext()
{
    return rootWindow ? rootWindow->GetRequestContext() : nullptr;
}

void Page::OnOpenExternalUrl(const std::string& url)
{
    const QString target = QString::fromStdString(url);
    // The application's own handler comes first; the process manager is the fallback.
    if (PageServices::get().openExternalUrl)
        PageServices::get().openExternalUrl(target, this);
    else
        ProcessManager::instance()->OpenSchemeUrl(target, false, this);
}

// Qt events -----------------------------------------------------------------------------------

bool Page::event(QEvent* e)
{
    switch (e->type()) {
    case QEvent::Move:
    case QEvent::Resize:
        // The floating bar does not follow the page by itself.
        placeFloatingFindBar();
        break;
    case QEvent::Show:
        // Brings back a bar that was open when the page was hidden, for example by a change of
        // tab.
        if (findBarShown)
            findBar2->show();
        // A page that is its own window without the system's frame moves and resizes by ours.
        if (isWindow() && rootWindow && !rootWindow->WithControls())
            kv::frameless::WindowFrame::attach(windowHandle());
        break;
    case QEvent::Hide:
        // The bar has to be hidden with its page, or it would stay over the next tab. findBarShown
        // is left alone for the way back.
        findBar2->hide();
        break;
    case QEvent::WindowActivate:
        if (rootWindow)
            rootWindow->OnActivated();
        placeFloatingFindBar();
        break;
    default:
        break;
    }
    return RootPage::event(e);
}

// Only watches and never swallows: the event goes on to the base class in every case. For the find
// bar and the site box, showing and hiding becomes a property signal.
bool Page::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::Show || e->type() == QEvent::Hide) {
        const PageDisplayProperty property = watched == findBar2 ? kFindBar : watched == siteInfo ? kSiteInfo : -1;
        if (property >= 0) {
            QPointer<Page> self(this);
            // The filter runs before the widget itself gets the event. The signal waits 20 ms, so
            // receivers who ask for the visibility find the new state.
            QTimer::singleShot(20, this, [self, property] {
                if (self)
                    self->emitProperty(property);
            });
        }
    }
    return RootPage::eventFilter(watched, e);
}

void Page::closeEvent(QCloseEvent* e)
{
    qInfo() << "Page::closeEvent";
    // A running download would die with its page, so the close is refused and remembered;
    // finishDownloadClose makes up for it.
    if (downloading) {
        // Closed when its download ends.
        closeWanted = true;
        e->ignore();
        if (PageServices::get().holdPageForDownload)
            PageServices::get().holdPageForDownload(this);
        return;
    }
    // Everything else about the order of closing is decided there, including whether this event is
    // accepted.
    impl->closeEvent(e);
}
