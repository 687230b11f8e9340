/*
 * Puts a Qt WebEngine page behind a CEF-shaped browser interface. Both constructors go through
 * setUp, which builds the engine view, the page, the RenderHost and the message router; from then
 * on page signals, render messages and downloads go out to the registered delegates, while
 * callback_ hears about closing, keys and external addresses. A message from the page is offered
 * to the router, then to the delegates, and last to the built-in handling in onRenderMessage.
 * Closing takes two steps: onCloseRequested announces it, and finishClose, run later from the
 * event loop, sets closed_, after which sendProcessMessage refuses.
 */
#include "QCefView.h"

#include "CCefCookie.h"
#include "CCefManager.h"
#include "MainContext.h"
#include "RootWindow.h"
#include "QCefPopWindow.h"
#include "BridgePage.h"
#include "RenderHost.h"

#include <QApplication>
#include <QDebug>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineCertificateError>
#include <QWebEngineDownloadItem>
#include <QWebEngineFindTextResult>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QWebEngineSettings>
#include <QWebEngineUrlScheme>

#include <atomic>
#include <cmath>
#include <memory>

namespace {
// Both constructors take the next number, so the views get 1, 2, 3 and so on in the order they are
// built. The id also goes to the RenderHost and into delegate calls.
std::atomic<int> g_nextBrowserId{1};
// Page scripts have to use these names exactly as spelled here, unless setQueryFunctionNames has
// replaced them.
CefMessageRouterConfig g_routerConfig = [] {
    CefMessageRouterConfig c;
    c.js_query_function = "ExcuteQuery";
    c.js_cancel_function = "ExcuteQueryCancel";
    return c;
}();

// Tells whether the engine can load the scheme itself: it is either listed here or registered with
// QWebEngineUrlScheme. For an unregistered scheme schemeByName gives an object with an empty name,
// so "https" gives true by the list, while "mailto" gives false unless the application registered
// it. The list is in lower case, which matches because QUrl hands out schemes in lower case.
bool isEngineScheme(const QString &scheme)
{
    static const QStringList known{"http", "https", "file", "ftp", "data", "about", "blob", "javascript",
                                   "chrome", "devtools", "view-source", "qrc", "filesystem", "ws", "wss"};
    return known.contains(scheme) || !QWebEngineUrlScheme::schemeByName(scheme.toLatin1()).name().isEmpty();
}
} // namespace

// The page: pop-ups, external schemes, certificate errors and console messages reach the view.
class KvWebPage : public BridgePage {
public:
    KvWebPage(QWebEngineProfile *profile, QObject *parent) : BridgePage(profile, parent) {}
    // Null while a pop-up page waits for a view and again once its view is destroyed, so the
    // overrides below check it before use. setUp sets it, also for an adopted page.
    QPointer<QCefView> view;

protected:
    // The engine loads the new window's content into the page returned here; null refuses the
    // window. The page shares its opener's profile and has no parent yet: popupCreated gives it
    // one and decides later, once the address is known, who shows it.
    QWebEnginePage *createWindow(WebWindowType type) override
    {
        if (!view)
            return nullptr;
        auto *popup = new KvWebPage(profile(), nullptr);
        view->popupCreated(popup, int(type));
        return popup;
    }
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        // False stops the navigation, so the current document stays while the callback gets the
        // full address. This holds for frames too, because isMainFrame is not looked at here.
        if (!isEngineScheme(url.scheme())) {
            if (view && view->callback_)
                view->callback_->OnOpenExternalUrl(url.toString().toStdString());
            return false;
        }
        return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
    }
    bool certificateError(const QWebEngineCertificateError &error) override
    {
        if (view)
            view->certificateError_ = true;
        // The engine's default answer still decides whether the load goes on; the flag set above
        // feeds hasSslInfo.
        return QWebEnginePage::certificateError(error);
    }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int line,
                                  const QString &source) override
    {
        Q_UNUSED(line);
        Q_UNUSED(source);
        if (view)
            for (auto *d : view->delegates())
                d->OnConsoleMessage(message.toStdString(), int(level));
    }
};

// The engine view; its render widget appears later, and is watched once it is there.
class KvWebView : public QWebEngineView {
public:
    using QWebEngineView::QWebEngineView;
    QPointer<QCefView> owner;

protected:
    // The check waits for the next turn of the event loop because ChildAdded can arrive while the
    // child is still being constructed and is not yet the focus proxy. Repeated child events do no
    // extra work, as watchFocusProxy returns early for a proxy it already watches.
    bool event(QEvent *e) override
    {
        // The engine's render widget is made later than the view; watch it once it is there.
        if (e->type() == QEvent::ChildAdded || e->type() == QEvent::ChildPolished)
            if (owner)
                QTimer::singleShot(0, owner, [o = owner] { if (o) o->watchFocusProxy(); });
        return QWebEngineView::event(e);
    }
};

// Turns router queries into delegate calls whose answer may come at any later time. The callback
// waits in queries_ under the query's id until responseQCefQuery answers it, the page cancels it,
// or the view closes or is destroyed.
class QCefView::QueryHandler : public CefMessageRouterBrowserSide::Handler {
public:
    explicit QueryHandler(QCefView *view) : view_(view) {}
    bool OnQuery(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, int64_t query_id, const CefString &request, bool,
                 CefRefPtr<CefMessageRouterBrowserSide::Callback> callback) override
    {
        // Stored before the delegates hear of the query, so that one of them can call
        // responseQCefQuery from inside OnProcessQueryRequest and find the entry.
        view_->queries_[query_id] = callback;
        QCefQuery query(request.toQString(), query_id);
        query.setFrameId(frame ? frame->GetIdentifier() : 0);
        for (auto *d : view_->delegates())
            d->OnProcessQueryRequest(query);
        // Claims the query for this handler even when no delegate has answered yet; the page keeps
        // waiting on the stored callback.
        return true;
    }
    void OnQueryCanceled(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, int64_t query_id) override
    {
        // A cancelled query gets no answer; a later responseQCefQuery with this id finds nothing
        // and returns false.
        view_->queries_.erase(query_id);
    }

private:
    QCefView *view_;
};

// setUp hands the configuration to the router while a view is being built, so call this before
// constructing the views that should use the new names. The router of an existing view is not
// touched here.
void QCefView::setQueryFunctionNames(const QString &query, const QString &cancel)
{
    g_routerConfig.js_query_function = query;
    g_routerConfig.js_cancel_function = cancel;
}

// Content wins over the address: when both are given, the text is shown and url serves as its
// base. With both empty the page is built but nothing is loaded. The profile comes from the
// callback's request context if it has one, else from the global profile.
QCefView::QCefView(const QString &url, const QString &content, BrowserWindowCallback *callback, QWidget *parent)
    : QWidget(parent), browserId_(g_nextBrowserId++), callback_(callback)
{
    CefRefPtr<CefRequestContext> ctx = callback ? callback->GetRequestContext() : nullptr;
    setUp(ctx ? ctx->profile() : CCefManagerImpl::globalProfile(), nullptr);
    if (!content.isEmpty())
        navigateToString(content, url);
    else if (!url.isEmpty())
        navigateToUrl(url);
}

// Builds the view around an existing pop-up page if windowInfo carries one, else around a new page
// that loads windowInfo.url. The cast relies on popupPage holding a KvWebPage, which is what
// popupCreated puts there. An adopted page keeps its own profile, since a page cannot change
// profiles after it is made.
QCefView::QCefView(CefWindowInfo &windowInfo, CefRefPtr<CefClient>, CefBrowserSettings &, BrowserWindowCallback *callback,
                   QWidget *parent)
    : QWidget(parent), browserId_(g_nextBrowserId++), callback_(callback)
{
    auto *adopted = static_cast<KvWebPage *>(windowInfo.popupPage.data());
    CefRefPtr<CefRequestContext> ctx = callback ? callback->GetRequestContext() : nullptr;
    setUp(adopted ? adopted->profile() : (ctx ? ctx->profile() : CCefManagerImpl::globalProfile()), adopted);
    // An adopted page is loaded by the engine itself, so loading the address here would start it a
    // second time.
    if (!adopted && !windowInfo.url.isEmpty())
        navigateToUrl(windowInfo.url);
    // The cleared pointer is the sign that the page has been taken. popupCreated deletes a page it
    // still finds in windowInfo, so without this line the adopted page would be destroyed under
    // the new view.
    windowInfo.popupPage = nullptr;
}

// Shared by both constructors and run before they navigate. The order matters: the page needs its
// back pointer and its render host before a first document loads, and the router has to exist
// before the event loop can deliver render messages to onRenderMessage.
void QCefView::setUp(QWebEngineProfile *profile, KvWebPage *adopted)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new KvWebView(this);
    view_->owner = this;
    CCefCookie::watch(profile);
    page_ = adopted ? adopted : new KvWebPage(profile, nullptr);
    // Unknown schemes reach acceptNavigationRequest, which hands them to the callback.
    page_->settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::AllowAllUnknownUrlSchemes);
    // For an adopted page this moves ownership from the opener's view to this one, so closing the
    // opener no longer destroys the pop-up.
    page_->setParent(view_);
    page_->view = this;
    // The render host goes in before the page loads anything, so the first document has it.
    host_ = std::make_unique<RenderHost>(page_, browserId_);
    host_->setBrowserMessageHandler([this](CefRefPtr<CefBrowser> b, CefRefPtr<CefFrame> f, CefRefPtr<CefProcessMessage> m) {
        onRenderMessage(b, f, m);
    });
    host_->setAtOnceFilter([this](const CefRefPtr<CefFrame> &frame, const CefRefPtr<CefProcessMessage> &message) {
        // Only a page's invokeMethod call that every delegate takes at once; the router and the
        // delegates' own messages are never asked for it.
        if (closed_ || !frame || message->GetName().ToString() != "QCefClient#InvokeMethodNotify")
            return false;
        // The function name has to be exactly "invokeMethod"; an "exec" call gets false here,
        // although onRenderMessage unpacks both in the same way.
        CefRefPtr<CefListValue> args = message->GetArgumentList();
        if (args->GetString(0).ToString() != "invokeMethod" || args->GetType(1) != VTYPE_STRING)
            return false;
        // For the arguments ("invokeMethod", "doc.open", 7) method is "doc.open" and list holds
        // the values from index 2 on, here just 7.
        const QString method = args->GetString(1).toQString();
        const QVariantList list = cefvalues::toVariantList(args, 2);
        // One refusal is enough for false. With no delegate registered the loop has nothing to ask
        // and the answer is true.
        for (auto *d : delegates())
            if (!d->TakesInvokeAtOnce(frame->GetIdentifier(), QStringLiteral("invokeMethod"), method, list))
                return false;
        return true;
    });
    connect(host_.get(), &RenderHost::contextCreated, this, &QCefView::contextCreated);
    connect(host_.get(), &RenderHost::contextReleased, this, [this](qint64 id) {
        for (auto *d : delegates())
            d->OnContextReleased(browserId_, id);
        emit contextReleased(id);
    });
    view_->setPage(page_);
    layout->addWidget(view_);
    setFocusProxy(view_);
    router_ = CefMessageRouterBrowserSide::Create(g_routerConfig);
    queryHandler_ = std::make_unique<QueryHandler>(this);
    // The router keeps a plain pointer to the handler, so queryHandler_ has to stay alive for as
    // long as the router may call it.
    router_->AddHandler(queryHandler_.get(), false);
    connectPage();
    // Delegates are added after the constructor returns, so the announcement waits for the event
    // loop. A delegate that joins after this has run gets no OnBrowserCreated from here.
    QTimer::singleShot(0, this, [this] {
        for (auto *d : delegates())
            d->OnBrowserCreated(GetBrowser());
    });
}

// Takes the view apart from the outside in: developer tools, waiting queries, router, render host,
// and last the back pointers. The engine view and the page are child objects that Qt destroys
// after this body has run, so they must not be able to reach the view by then.
QCefView::~QCefView()
{
    // Tools without a parent are a window of their own that no container would delete. Tools
    // inside a container are left to that container.
    if (devTools_ && !devTools_->parentWidget())
        delete devTools_.data();
    // The waiting pages get an error -1 while the router and the host still exist to carry it.
    for (auto &q : queries_)
        q.second->Failure(-1, "The view is gone");
    queries_.clear();
    if (router_)
        router_->CancelPending(nullptr, nullptr);
    host_.reset();
    // The engine view can still receive child events and the page can still call its overrides
    // while they are being destroyed; with these pointers cleared they skip the view.
    if (view_)
        view_->owner = nullptr;
    if (page_)
        page_->view = nullptr;
}

// Null and a delegate already in the list are ignored, so adding one twice does not make it hear
// events twice, and a single RemoveDelegate is enough. The view does not delete its delegates: one
// that is destroyed earlier has to be removed first.
void QCefView::AddDelegate(BrowserWindowDelegate *delegate, bool)
{
    if (delegate && std::find(delegates_.begin(), delegates_.end(), delegate) == delegates_.end())
        delegates_.push_back(delegate);
}

void QCefView::RemoveDelegate(BrowserWindowDelegate *delegate)
{
    delegates_.erase(std::remove(delegates_.begin(), delegates_.end(), delegate), delegates_.end());
}

// Null once the destructor has dropped the host.
CefRefPtr<CefBrowser> QCefView::GetBrowser() const { return host_ ? host_->browser() : nullptr; }
QWebEngineView *QCefView::webView() const { return view_; }
QWebEnginePage *QCefView::page() const { return page_; }
QWebEngineProfile *QCefView::profile() const { return page_ ? page_->profile() : nullptr; }

// Called once, from setUp. The view is the receiver or context of each connection, so Qt drops
// them when the view goes; that matters most for the profile, which can outlive the view.
void QCefView::connectPage()
{
    connect(page_, &QWebEnginePage::urlChanged, this, [this](const QUrl &u) {
        // A new address starts without a certificate mark, before the delegates are told, so that
        // one asking hasSslInfo from OnSetAddress gets the answer for the new address.
        certificateError_ = false;
        for (auto *d : delegates())
            d->OnSetAddress(u.toString().toStdString());
        emit urlChanged(u.toString());
    });
    connect(page_, &QWebEnginePage::titleChanged, this, [this](const QString &t) {
        for (auto *d : delegates())
            d->OnSetTitle(t.toStdString());
    });
    connect(page_, &QWebEnginePage::loadStarted, this, [this] {
        loading_ = true;
        for (auto *d : delegates()) {
            d->OnSetLoadingState(true, browserCanGoBack(), browserCanGoForward());
            // loadStarted does not say what caused the load, so each one is reported as
            // TT_EXPLICIT.
            d->OnBrowserLoadStart(GetBrowser(), GetBrowser()->GetMainFrame(), TT_EXPLICIT);
        }
    });
    connect(page_, &QWebEnginePage::loadProgress, this, [this](int p) {
        // The engine counts from 0 to 100 and delegates get a fraction: 45 becomes 0.45.
        for (auto *d : delegates())
            d->OnLoadingProgress(p / 100.0);
    });
    connect(page_, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        loading_ = false;
        for (auto *d : delegates()) {
            d->OnSetLoadingState(false, browserCanGoBack(), browserCanGoForward());
            // The engine tells success or failure, not the HTTP status.
            d->OnBrowserLoadEnd(GetBrowser(), GetBrowser()->GetMainFrame(), ok ? 200 : -1);
            // A failed load is reported twice to each delegate: first as an ended load with status
            // -1, then as an error with the page's address.
            if (!ok)
                d->OnBrowserLoadError(GetBrowser(), GetBrowser()->GetMainFrame(), getUrl().toStdString());
        }
        // The render side reports the loaded document's META entries (DomVisistHeaderNotify).
        if (ok) {
            CefRefPtr<CefProcessMessage> visit = CefProcessMessage::Create("DomVisist");
            visit->GetArgumentList()->SetInt(0, 0);
            sendProcessMessage(0, visit);
        }
        emit loadFinished(ok);
    });
    connect(page_, &QWebEnginePage::linkHovered, this, [this](const QString &url) {
        for (auto *d : delegates())
            d->OnStatusMessage(url.toStdString());
    });
    connect(page_, &QWebEnginePage::iconChanged, this, [this](const QIcon &icon) {
        // The icon is drawn into a 16 by 16 image once and the same image goes to each delegate,
        // together with the address it came from.
        const QImage image = icon.pixmap(QSize(16, 16)).toImage();
        for (auto *d : delegates())
            d->OnFaviconChanged(image, page_->iconUrl().toString().toStdString());
    });
    connect(page_, &QWebEnginePage::fullScreenRequested, this, [this](QWebEngineFullScreenRequest request) {
        // The engine holds the change back until the request is accepted. Leaving fullscreen
        // arrives as a request as well, with toggleOn false.
        request.accept();
        for (auto *d : delegates())
            d->OnSetFullscreen(request.toggleOn());
    });
    connect(page_, &QWebEnginePage::findTextFinished, this, [this](const QWebEngineFindTextResult &r) {
        for (auto *d : delegates())
            d->OnFindResult(r.numberOfMatches(), r.activeMatch());
    });
    connect(page_, &QWebEnginePage::windowCloseRequested, this, &QCefView::onCloseRequested);
    connect(page_, &QWebEnginePage::renderProcessTerminated, this, &QCefView::onRenderProcessTerminated);
    connect(page_, &QWebEnginePage::pdfPrintingFinished, this, &QCefView::pdfPrintingFinished);
    // The signal belongs to the profile, not to the page, so it also fires for downloads of other
    // views on the same profile; onDownloadRequested sorts those out.
    connect(page_->profile(), &QWebEngineProfile::downloadRequested, this, &QCefView::onDownloadRequested);
}

// fromUserInput completes what a user may have typed: a bare host name becomes an http address and
// an absolute path becomes a file address.
void QCefView::navigateToUrl(const QString &url)
{
    page_->load(QUrl::fromUserInput(url));
}

// The engine passes the text on as a data: address, so content whose encoded form is larger than 2
// MB does not load. Relative links in the text resolve against baseUrl.
void QCefView::navigateToString(const QString &content, const QString &baseUrl)
{
    page_->setHtml(content, QUrl(baseUrl));
}

bool QCefView::browserCanGoBack() const { return page_->history()->canGoBack(); }
bool QCefView::browserCanGoForward() const { return page_->history()->canGoForward(); }
void QCefView::browserGoBack() { page_->triggerAction(QWebEnginePage::Back); }
void QCefView::browserGoForward() { page_->triggerAction(QWebEnginePage::Forward); }
void QCefView::browserReload() { page_->triggerAction(QWebEnginePage::Reload); }
void QCefView::browserReloadForce() { page_->triggerAction(QWebEnginePage::ReloadAndBypassCache); }
void QCefView::browserStopLoad() { page_->triggerAction(QWebEnginePage::Stop); }
QString QCefView::getUrl() const { return page_->url().toString(); }
QString QCefView::getHost() const { return page_->url().host(); }
QString QCefView::getTitle() const { return page_->title(); }

// Zoom levels are steps of 20 percent: a factor of 1.44 is level 2, as 1.2 * 1.2 = 1.44. Zero and
// negative factors are ignored because they have no logarithm. The page itself is held between
// 0.25 and 5.0, the range the engine accepts.
void QCefView::setZoomFactor(double factor)
{
    if (factor <= 0)
        return;
    zoomLevel_ = std::log(factor) / std::log(1.2);
    page_->setZoomFactor(qBound(0.25, factor, 5.0));
}

double QCefView::zoomFactor() const { return page_->zoomFactor(); }

// The reverse of setZoomFactor: level 0 gives factor 1.0 and level 2 gives 1.44. Level 9 would
// give about 5.16 and is cut to 5.0, level -8 about 0.23 and is raised to 0.25.
void QCefView::setZoomLevel(double level)
{
    zoomLevel_ = level;
    page_->setZoomFactor(qBound(0.25, std::pow(1.2, level), 5.0));
}

// Searching for the same text again moves on to the next match, or to the previous one when
// forward is false. The counts arrive later through findTextFinished and reach the delegates as
// OnFindResult.
void QCefView::findText(const QString &text, bool forward, bool matchCase, bool)
{
    QWebEnginePage::FindFlags flags;
    if (!forward)
        flags |= QWebEnginePage::FindBackward;
    if (matchCase)
        flags |= QWebEnginePage::FindCaseSensitively;
    page_->findText(text, flags);
}

// An empty search text is how the engine is told to drop the search and its highlighting.
void QCefView::stopFinding(bool) { page_->findText(QString()); }

void QCefView::print()
{
    auto *printer = new QPrinter(QPrinter::HighResolution);
    QPrintDialog dialog(printer, this);
    if (dialog.exec() != QDialog::Accepted) {
        delete printer;
        return;
    }
    // Printing continues after this method has returned, so the printer cannot live on the stack;
    // the engine's answer frees it.
    page_->print(printer, [printer](bool) { delete printer; });
}

void QCefView::printToPDF(const QString &filePath) { page_->printToPdf(filePath); }

// Prints without a dialog; an empty printerName means the default printer. done gets an empty text
// on success and an error text otherwise. It runs before this method returns when the printer does
// not exist, and later from the engine's answer in the other case, so callers must cope with both.
void QCefView::printTo(const QString &printerName, std::function<void(const QString &error)> done)
{
    const QPrinterInfo info = printerName.isEmpty() ? QPrinterInfo::defaultPrinter() : QPrinterInfo::printerInfo(printerName);
    if (info.isNull()) {
        done(printerName.isEmpty() ? QStringLiteral("There is no default printer")
                                   : QStringLiteral("There is no printer named \"%1\"").arg(printerName));
        return;
    }
    // The print callback holds a share of the printer, which keeps it alive until the engine has
    // answered.
    auto printer = std::make_shared<QPrinter>(info, QPrinter::HighResolution);
    printer->setDocName(page_->title().isEmpty() ? page_->url().toString() : page_->title());
    qInfo() << "QCefView::printTo" << info.printerName();
    // The engine answers every print once, also when the page goes first (then with false).
    page_->print(printer.get(), [printer, done](bool ok) {
        done(ok ? QString() : QStringLiteral("The page could not be printed"));
    });
}

// Prints for a page and reports back as an event named by callbackId. Success gives code 0 with
// the printer name the page passed, which is empty for the default printer; failure gives code -1
// with the error text. Without a callbackId a failure is just logged.
void QCefView::onPrintMessage(int64_t frameId, const QString &printerName, const QString &callbackId)
{
    QPointer<QCefView> self(this);
    printTo(printerName, [self, frameId, printerName, callbackId](const QString &error) {
        if (!error.isEmpty())
            qWarning() << "QCefView: print:" << error;
        // The answer can come after the view is destroyed, so it is reached through a guarded
        // pointer.
        if (!self || callbackId.isEmpty())
            return;
        QCefEvent event(QStringLiteral("callbackEvent"));
        event.setIntProperty(QStringLiteral("code"), error.isEmpty() ? 0 : -1);
        event.setStringProperty(QStringLiteral("data"), error.isEmpty() ? printerName : error);
        self->triggerEvent(callbackId, event, frameId);
    });
}

// The first call decides where the tools live: inside the container, or in a window of their own
// that deletes itself on close. While they exist, further calls just show and raise them, whatever
// container is passed; closeDevTools makes a new choice possible.
void QCefView::showDevTools(QWidget *container)
{
    if (!devTools_) {
        auto *tools = new QWebEngineView(container);
        auto *toolsPage = new QWebEnginePage(page_->profile(), tools);
        tools->setPage(toolsPage);
        page_->setDevToolsPage(toolsPage);
        devTools_ = tools;
        if (container) {
            if (container->layout())
                container->layout()->addWidget(tools);
        } else {
            tools->setAttribute(Qt::WA_DeleteOnClose);
            tools->resize(900, 600);
        }
    }
    devTools_->show();
    devTools_->raise();
}

void QCefView::closeDevTools()
{
    if (!devTools_)
        return;
    // The inspected page is detached first, so it no longer refers to a tools page that is about
    // to be deleted.
    page_->setDevToolsPage(nullptr);
    devTools_->deleteLater();
    devTools_ = nullptr;
}

QWebEngineView *QCefView::devToolsView() const { return devTools_; }

// Id 0 and the main frame's id go straight to the engine, which runs code in the main frame;
// another frame is reached through the render host. The script address and line number are
// accepted but have no effect.
void QCefView::executeJavascript(int64_t frameId, const QString &code, const QString &, int)
{
    if (!frameId || frameId == host_->mainFrameId())
        page_->runJavaScript(code);
    else
        host_->executeJavaScript(frameId, code);
}

// Sends the event to one frame, or with frameId -1 to each frame the host knows. The name argument
// is what the page side receives, not event.eventName(). The message carries the name at index 0
// and the properties as a dictionary at index 1. False means that a broadcast found no frame; true
// means the messages were handed over, not that a listener ran.
bool QCefView::triggerEvent(const QString &name, const QCefEvent &event, int64_t frameId)
{
    std::vector<int64_t> targets;
    if (frameId == -1)
        targets = host_->frameIds();
    else
        targets.push_back(frameId);
    if (targets.empty())
        return false;
    for (int64_t id : targets) {
        CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create("QClient#TriggerEventNotify");
        CefRefPtr<CefListValue> a = m->GetArgumentList();
        a->SetString(0, name);
        CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
        for (auto it = event.properties().begin(); it != event.properties().end(); ++it)
            cefvalues::setVariant(dict, it.key(), it.value());
        a->SetDictionary(1, dict);
        host_->sendProcessMessage(id, m);
    }
    return true;
}

// Answers a stored query once; an id that is unknown, cancelled or already answered gives false.
bool QCefView::responseQCefQuery(const QCefQuery &query)
{
    auto it = queries_.find(query.id());
    if (it == queries_.end())
        return false;
    // The callback is taken out and its entry erased before it is called, so that code running as
    // a result of the answer does not find the query still waiting.
    CefRefPtr<CefMessageRouterBrowserSide::Callback> cb = it->second;
    queries_.erase(it);
    if (query.result())
        cb->Success(query.response());
    else
        cb->Failure(query.error(), query.response());
    return true;
}

// The text does not come back from this call: the page side replies with gSelectionText, which
// onRenderMessage turns into the selectionTextReceived signal.
void QCefView::requestSelectionText(int64_t frameId)
{
    sendProcessMessage(frameId, CefProcessMessage::Create("gGetSelectionText"));
}

// True means the message went to the host, not that the page has received it. A null message and a
// closed view give false.
bool QCefView::sendProcessMessage(int64_t frameId, CefRefPtr<CefProcessMessage> message)
{
    if (!message || closed_)
        return false;
    host_->sendProcessMessage(frameId, message);
    return true;
}

// Offers a message to the router, then to the delegates one after another until one takes it. What
// remains goes by name to the branches below, and a name that matches none of them is logged and
// dropped.
void QCefView::onRenderMessage(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefProcessMessage> message)
{
    const QString name = message->GetName().toQString();
    bool taken = router_->OnProcessMessageReceived(browser, frame, PID_RENDERER, message);
    for (auto *d : delegates())
        if (!taken && d->OnProcessMessageReceived(browser, frame, message))
            taken = true;
    if (taken) {
        // Whoever took it answers it now: a page waiting for it goes on.
        if (RenderHost::isWaitingMessage(name))
            host_->releaseWaitingCalls();
        return;
    }
    const int64_t frameId = frame ? frame->GetIdentifier() : 0;
    CefRefPtr<CefListValue> args = message->GetArgumentList();
    if (name == QLatin1String("QCefClient#InvokeMethodNotify")) {
        // Two call shapes are brought into one. ("invokeMethod", "doc.open", 7) gives method
        // "doc.open" and the list (7); a direct call such as ("setTitle", "x") gives "setTitle" as
        // both function and method and the list ("x"). If the method name of the first shape is
        // not a string, the method is empty.
        const QString fn = args->GetString(0).toQString();
        QString method = fn;
        size_t from = 1;
        if (fn == QLatin1String("invokeMethod") || fn == QLatin1String("exec")) {
            method = args->GetType(1) == VTYPE_STRING ? args->GetString(1).toQString() : QString();
            from = 2;
        }
        const QVariantList list = cefvalues::toVariantList(args, from);
        for (auto *d : delegates())
            d->OnInvokeMethodNotify(browserId_, frameId, fn, method, list);
    } else if (name == QLatin1String("elementFocusChanged")) {
        // The page's password handling takes focus changes as one of its own events.
        const QVariantList list = cefvalues::toVariantList(args);
        for (auto *d : delegates())
            d->OnInvokeMethodNotify(browserId_, frameId, QStringLiteral("invokeMethod"),
                                    QStringLiteral("savePassword.elementFocusChanged"), list);
    } else if (name == QLatin1String("DomVisistHeaderNotify")) {
        // Reported to the page's META handling as "name=...&content=..." texts.
        QStringList parts;
        CefRefPtr<CefDictionaryValue> report = args->GetDictionary(0);
        CefRefPtr<CefDictionaryValue> meta = report ? report->GetDictionary("META") : nullptr;
        // The parts follow the order of this key list, not that of the report, and absent keys are
        // skipped: a name of "keywords" with content "a" gives "name=keywords&content=a". With no
        // usable entry the delegates are still called, with an empty list.
        if (meta)
            for (const char *key : {"http-equiv", "name", "scheme", "content", "charset"})
                if (meta->HasKey(key))
                    parts << QString::fromLatin1(key) + QLatin1Char('=') + meta->GetString(key).toQString();
        const QVariantList list = parts.isEmpty() ? QVariantList() : QVariantList{parts.join(QLatin1Char('&'))};
        for (auto *d : delegates())
            d->OnInvokeMethodNotify(browserId_, frameId, QStringLiteral("DomMeta"), QStringLiteral("DomMeta"), list);
    } else if (name == QLatin1String("gSelectionText")) {
        // The signal is emitted even when the page sent no string, then with an empty text, so
        // whoever waits for the selection still gets an answer.
        emit selectionTextReceived(frameId, args->GetType(0) == VTYPE_STRING ? args->GetString(0).toQString() : QString());
    } else if (name == QLatin1String("focus")) {
        // The view's focus proxy is the engine view, so the keyboard focus ends up there.
        setFocus();
    } else if (name == QLatin1String("showModalDialog")) {
        const QString url = args->GetType(0) == VTYPE_STRING ? args->GetString(0).toQString() : QString();
        // Relative to the calling frame's document.
        const QUrl base(frame ? frame->GetURL().toQString() : getUrl());
        MainContext *context = MainContext::Get();
        RootWindowManager *manager = context ? context->GetRootWindowManager() : nullptr;
        // The page's script waits in showModalDialog until the dialog is gone.
        QPointer<QCefView> self(this);
        // Handed to the window manager to be run when the dialog is gone. The view may have been
        // destroyed by then, hence the checks of self and host_.
        auto release = [self] {
            if (self && self->host_)
                self->host_->releaseWaitingCalls();
        };
        // When nothing opens there is no dialog whose end could free the script, so the release
        // has to happen here at once.
        if (url.isEmpty() || !manager || !manager->ShowModalPageWindow(base.resolved(QUrl(url)).toString(), this, release)) {
            qWarning() << "QCefView: showModalDialog opened nothing";
            release();
        }
    } else if (name == QLatin1String("print")) {
        // Both arguments are optional: a first one that is not a string selects the default
        // printer, and a missing or non-string second one means that the page wants no answer.
        onPrintMessage(frameId, args->GetType(0) == VTYPE_STRING ? args->GetString(0).toQString() : QString(),
                       args->GetSize() > 1 && args->GetType(1) == VTYPE_STRING ? args->GetString(1).toQString() : QString());
    } else {
        qDebug() << "QCefView: message from the page not taken:" << name;
    }
}

// Offers a download to the delegates and then keeps them informed. The info lambda takes a
// snapshot of the item, the two callback classes let a delegate steer it, and both engine signals
// lead to the same update.
void QCefView::onDownloadRequested(QWebEngineDownloadItem *item)
{
    // Each view on the profile is told of the download; just the one whose page started it goes
    // on, so it is reported once.
    if (item->page() != page_)
        return;
    // The engine reports no start time or speed: both are measured here, from the request on.
    struct Timing {
        QDateTime start = QDateTime::currentDateTime();
        QDateTime end;
        QElapsedTimer clock;
        qint64 lastBytes = 0;
        qint64 lastMs = 0;
        qint64 speed = 0;
    };
    // The info lambda is copied into the update handler, which is connected twice. Shared
    // ownership makes the copies work on one clock and one set of samples.
    auto timing = std::make_shared<Timing>();
    timing->clock.start();
    auto info = [item, timing] {
        DownLoadItemInfo d;
        d.isValid = true;
        d.isInProgress = item->state() == QWebEngineDownloadItem::DownloadInProgress;
        d.isComplete = item->state() == QWebEngineDownloadItem::DownloadCompleted;
        // An interrupted download is reported as cancelled too, so delegates have a single state
        // for one that ended without completing.
        d.isCanceled = item->state() == QWebEngineDownloadItem::DownloadCancelled
                       || item->state() == QWebEngineDownloadItem::DownloadInterrupted;
        d.tb = item->totalBytes();
        d.rb = item->receivedBytes();
        // Rounded down: 300 of 1200 bytes give 25. An unknown or zero total gives -1, which also
        // keeps the division away from zero.
        d.percentComplete = item->totalBytes() > 0 ? int(item->receivedBytes() * 100 / item->totalBytes()) : -1;
        // Over at least a quarter second, so that bursts of reports do not make it jump.
        const qint64 now = timing->clock.elapsed();
        // Bytes per second since the last sample: 50000 new bytes in 500 ms give 50000 * 1000 /
        // 500 = 100000. Reports that come sooner than 250 ms repeat the last speed and leave the
        // sample alone, so their bytes count in the next one.
        if (now - timing->lastMs >= 250) {
            timing->speed = (d.rb - timing->lastBytes) * 1000 / (now - timing->lastMs);
            timing->lastBytes = d.rb;
            timing->lastMs = now;
        }
        if (d.isComplete || d.isCanceled) {
            // The end time is set at the first report of a finished state; later snapshots keep
            // it.
            if (!timing->end.isValid())
                timing->end = QDateTime::currentDateTime();
            timing->speed = 0;
        }
        d.currentSpeed = qMax<qint64>(0, timing->speed);
        d.time = timing->start;
        d.endTime = timing->end;
        d.filepath = QDir(item->downloadDirectory()).filePath(item->downloadFileName());
        d.did = item->id();
        d.url = item->url().toString();
        d.originalUrl = item->url().toString();
        d.mimeType = item->mimeType();
        return d;
    };

    // Lets a delegate start the download. The item belongs to the engine and may be gone before
    // the callback is, hence the guarded pointer.
    class BeforeCallback : public CefBeforeDownloadCallback {
    public:
        explicit BeforeCallback(QWebEngineDownloadItem *i) : item(i) {}
        void Continue(const CefString &path, bool) override
        {
            // Just the first answer counts: after accept the item has left the requested state,
            // and a second Continue does nothing.
            if (!item || item->state() != QWebEngineDownloadItem::DownloadRequested)
                return;
            const QString p = path.toQString();
            // The folder and the file name have to be set before accept, as the engine ignores
            // them afterwards. An empty path keeps the engine's own choice.
            if (!p.isEmpty()) {
                const QFileInfo fi(p);
                item->setDownloadDirectory(fi.absolutePath());
                item->setDownloadFileName(fi.fileName());
            }
            item->accept();
        }
        QPointer<QWebEngineDownloadItem> item;
        IMPLEMENT_REFCOUNTING(BeforeCallback);
    };
    // Goes along with each update, so that a delegate can keep it and cancel, pause or resume
    // later; once the item is gone the calls do nothing.
    class ItemCallback : public CefDownloadItemCallback {
    public:
        explicit ItemCallback(QWebEngineDownloadItem *i) : item(i) {}
        void Cancel() override { if (item) item->cancel(); }
        void Pause() override { if (item) item->pause(); }
        void Resume() override { if (item) item->resume(); }
        QPointer<QWebEngineDownloadItem> item;
        IMPLEMENT_REFCOUNTING(ItemCallback);
    };

    CefRefPtr<CefDownloadItemCallback> itemCb = new ItemCallback(item);
    auto updated = [this, item, info, itemCb] {
        const DownLoadItemInfo d = info();
        for (auto *dl : delegates())
            dl->OnDownloadUpdated(d, itemCb);
    };
    connect(item, &QWebEngineDownloadItem::downloadProgress, this, updated);
    // The final state is reported through this signal, while downloadProgress covers the bytes on
    // the way.
    connect(item, &QWebEngineDownloadItem::stateChanged, this, updated);
    CefRefPtr<CefBeforeDownloadCallback> before = new BeforeCallback(item);
    const DownLoadItemInfo d = info();
    // A delegate that wants the file has to call Continue before its OnBeforeDownload returns,
    // because the state is checked right after this loop. A delegate that asks the user has to
    // wait for the answer inside the call.
    for (auto *dl : delegates())
        dl->OnBeforeDownload(d, item->suggestedFileName().toStdString(), before);
    // Nobody steered it: it is dropped, as with an unanswered request.
    if (item->state() == QWebEngineDownloadItem::DownloadRequested)
        item->cancel();
}

// Holds a new pop-up page until its address is known and then finds it a home: a tab request
// passes on just the address, another one offers the page itself to the delegates, then to the
// root window manager, then to a plain QCefPopWindow.
void QCefView::popupCreated(KvWebPage *popup, int windowType)
{
    // Owned by this view until a window adopts it, so that none outlives its profile.
    popup->setParent(this);
    QPointer<KvWebPage> pending(popup);
    // Two triggers lead to decide, the first address change and the timer, and further address
    // changes follow on later navigations. The shared flag lets just the first of them act.
    auto decided = std::make_shared<bool>(false);
    // Shared with the geometry handler below, so a size that arrives before the decision is
    // included. decide copies the values, and later changes no longer count.
    auto features = std::make_shared<CefPopupFeatures>();
    auto decide = [this, pending, windowType, decided, features] {
        if (*decided || !pending)
            return;
        *decided = true;
        // The requested address is preferred because it is what the opener asked for, also when a
        // redirect has already led elsewhere.
        const QString url = pending->requestedUrl().isEmpty() ? pending->url().toString() : pending->requestedUrl().toString();
        // The receiver of OnCreateNewTab gets an address and no page, so the page made here is
        // dropped. The second argument is true for a tab in the foreground and false for a
        // background tab.
        if (windowType == QWebEnginePage::WebBrowserTab || windowType == QWebEnginePage::WebBrowserBackgroundTab) {
            for (auto *d : delegates())
                d->OnCreateNewTab(url.toStdString(), windowType == QWebEnginePage::WebBrowserTab);
            pending->deleteLater();
            return;
        }
        CefWindowInfo info;
        info.url = url;
        info.features = *features;
        // This is the offer: the QCefView constructor that adopts the page clears the pointer, and
        // the checks below read from it whether the page was taken.
        info.popupPage = pending.data();
        CefRefPtr<CefClient> client;
        CefBrowserSettings settings;
        bool handled = false;
        for (auto *d : delegates()) {
            // The first delegate that sets handled ends the round. A delegate that handles the
            // request without taking the page gives it up, and it is deleted at the end.
            d->OnNotifyCreatePage(url.toStdString(), info, client, settings, &handled);
            if (handled)
                break;
        }
        // A page that a delegate adopted without setting handled must not get a second window,
        // hence the check of the pointer as well.
        if (!handled && info.popupPage) {
            MainContext *context = MainContext::Get();
            if (RootWindowManager *manager = context ? context->GetRootWindowManager() : nullptr)
                manager->CreateRootWindowAsPopup(true, false, false, GetBrowser(), *features, info, client, settings);
            else
                QCefPopWindow::showAdopted(info);
        }
        // Taken by nobody (a page that refused it, or an address handed elsewhere): it goes now.
        if (info.popupPage) {
            qInfo() << "QCefView: pop-up page not taken, deleted";
            info.popupPage->deleteLater();
        }
    };
    // The size and place a pop-up asked for come before its first load.
    connect(popup, &QWebEnginePage::geometryChangeRequested, this, [features](const QRect &r) {
        features->x = r.x();
        features->y = r.y();
        features->width = r.width();
        features->height = r.height();
        // The engine gives (0, 0) for a pop-up that named no place.
        features->xSet = features->ySet = r.topLeft() != QPoint(0, 0);
        // A width or height of zero counts as not asked for, which leaves that dimension to
        // whoever builds the window.
        features->widthSet = r.width() > 0;
        features->heightSet = r.height() > 0;
    });
    // The engine tells a pop-up's address only once it starts loading it.
    connect(popup, &QWebEnginePage::urlChanged, this, decide);
    // Covers a pop-up that does not change its address, such as one opened blank for a script to
    // fill; after 200 ms it is placed with what is known. If the address came first, the flag
    // turns this call into a no-op.
    QTimer::singleShot(200, this, decide);
}

// Reached from the page's own close request and from a forced closeBrowser. The rest waits for the
// event loop, so the signal or call that led here has returned before the document is replaced.
void QCefView::onCloseRequested()
{
    if (closed_)
        return;
    // Set ahead of the callback so that a render process ending from now on is not reloaded.
    closing_ = true;
    if (callback_)
        callback_->OnBrowserWindowClosing();
    QTimer::singleShot(0, this, &QCefView::finishClose);
}

// Runs its body once, even if several close requests were queued, because closed_ is checked and
// set first. From then on sendProcessMessage refuses and an ended render process brings no reload.
void QCefView::finishClose()
{
    if (closed_)
        return;
    closed_ = true;
    // The queries are answered while their documents still exist; after the navigation below there
    // would be no one left to receive the error.
    for (auto &q : queries_)
        q.second->Failure(-1, "The browser is closing");
    queries_.clear();
    // The documents go (their contexts are released as on any navigation); the page stays
    // until the view is deleted.
    page_->setUrl(QUrl(QStringLiteral("about:blank")));
    // The last step: nothing of the view is used after this callback.
    if (callback_)
        callback_->OnBrowserWindowDestroyed();
}

// Force skips the page's unload handlers and goes directly to onCloseRequested. Otherwise the
// engine is asked, and its windowCloseRequested signal leads to the same place. False means the
// browser is closed already; true means that closing is under way, not that it is finished.
bool QCefView::closeBrowser(bool force)
{
    if (closed_)
        return false;
    if (force) {
        onCloseRequested();
        return true;
    }
    // Repeated unforced calls do not ask the page again while a close is under way.
    if (!closing_) {
        closing_ = true;
        // The page's unload handlers run first; the engine then asks for the close.
        page_->triggerAction(QWebEnginePage::RequestClose);
    }
    return true;
}

void QCefView::exitFullscreen() { page_->triggerAction(QWebEnginePage::ExitFullScreen); }

bool QCefView::hasSslInfo() const { return page_->url().scheme() == QLatin1String("https") && !certificateError_; }

// Puts the event filter on the engine's render widget, which is the focus proxy of the engine
// view. A new render process brings a new widget, which needs the filter again; without it
// eventFilter would miss focus and key events of the page.
void QCefView::watchFocusProxy()
{
    QObject *proxy = view_ ? view_->focusProxy() : nullptr;
    if (!proxy || proxy == focusProxy_)
        return;
    focusProxy_ = proxy;
    proxy->installEventFilter(this);
    // The render widget takes over the keys the view held before it was there, and those the
    // view held when the old render process died.
    QWidget *focused = QApplication::focusWidget();
    if (focused == view_ || (refocusAfterCrash_ && !focused))
        view_->setFocus();
    refocusAfterCrash_ = false;
}

// Logs the end of the render process, keeps the keyboard focus usable, tells the delegates, and
// then reloads the page unless the view is closing or a reload was made shortly before.
void QCefView::onRenderProcessTerminated(int status, int exitCode)
{
    static const char *const kinds[] = {"normally", "abnormally", "by a crash", "by a kill"};
    // The status is the engine's termination status used as an index: 2 reads "by a crash". Values
    // outside 0 to 3 get the general text instead of reading past the array.
    const char *kind = status >= 0 && status < 4 ? kinds[status] : "for an unknown reason";
    // User name, password, query and fragment are cut off, as they can hold private data that does
    // not belong in a log.
    const QString address = page_->url().adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
    qWarning().noquote() << QStringLiteral("QCefView: the render process of browser %1 ended %2 (status %3, exit code %4) showing %5")
                                .arg(browserId_).arg(QLatin1String(kind)).arg(status).arg(exitCode).arg(address);
    loading_ = false;
    // The engine drops the dead render widget; until a new one exists, keys reach this view
    // through its engine view, so shortcuts such as reload keep working.
    QWidget *focused = QApplication::focusWidget();
    // Remembered just when the focus was inside this view, so a user typing in another widget,
    // such as an address field, does not lose it to the reloaded page.
    if (focused && (focused == this || isAncestorOf(focused)))
        refocusAfterCrash_ = true;
    if (refocusAfterCrash_ || !focused)
        QTimer::singleShot(0, this, [this] {
            // Checked again because the focus may have moved since the timer was set. The active
            // window test keeps a view in the background from pulling the focus to itself.
            if (view_ && (refocusAfterCrash_ || !QApplication::focusWidget()) && isActiveWindow())
                view_->setFocus();
        });
    for (auto *d : delegates())
        d->OnRenderProcessTerminated(status);
    if (closing_ || closed_)
        return;
    // One automatic reload shows the page again; a page whose render process ends again soon
    // after stays as it is until the user reloads it, so a page that keeps failing does not
    // restart render processes without end.
    if (lastCrashReload_.isValid() && lastCrashReload_.elapsed() < kCrashReloadPauseMs) {
        qWarning() << "QCefView: browser" << browserId_ << "is not reloaded again by itself";
        for (auto *d : delegates())
            d->OnPageCrashed();
        return;
    }
    lastCrashReload_.start();
    QTimer::singleShot(0, this, [this] {
        // The browser may have closed between the scheduling and this call; a reload would bring
        // back a document that finishClose has just replaced.
        if (!closed_)
            page_->triggerAction(QWebEnginePage::Reload);
    });
}

// Sees the render widget's events before the engine does. This is where the callback can take a
// key ahead of the page; keyFromPage is its second chance, for keys the page left alone.
bool QCefView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == focusProxy_) {
        if (event->type() == QEvent::FocusIn) {
            for (auto *d : delegates())
                d->OnGotFocus();
        } else if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
            auto *ke = static_cast<QKeyEvent *>(event);
            const CefKeyEvent k = keytable::fromQt(ke, event->type() == QEvent::KeyPress ? KEYEVENT_RAWKEYDOWN : KEYEVENT_KEYUP, false);
            bool shortcut = false;
            // Returning true swallows the event, so the page does not see the key. Otherwise it
            // goes on to the render widget as usual.
            if (callback_ && callback_->OnPreKeyEvent(k, &shortcut))
                return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void QCefView::keyPressEvent(QKeyEvent *e)
{
    // The engine hands keys the page left unhandled to the view's parent: this widget.
    if (keyFromPage(e, false))
        e->accept();
    else
        QWidget::keyPressEvent(e);
}

void QCefView::keyReleaseEvent(QKeyEvent *e)
{
    if (keyFromPage(e, true))
        e->accept();
    else
        QWidget::keyReleaseEvent(e);
}

// Passes an unhandled key to OnKeyEvent as a key-down or key-up. True makes the two handlers above
// accept the event, so it stops here; false, also given when there is no callback, leaves it to
// QWidget, which lets it travel on to the parent widget.
bool QCefView::keyFromPage(QKeyEvent *e, bool release)
{
    if (!callback_)
        return false;
    return callback_->OnKeyEvent(keytable::fromQt(e, release ? KEYEVENT_KEYUP : KEYEVENT_RAWKEYDOWN, false));
}
