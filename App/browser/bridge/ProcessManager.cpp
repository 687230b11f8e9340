/*
 * Keeps one connection between the browser and its helper service and turns messages on it into
 * browser actions. The first call of instance() builds the manager, which places a ZNProcess under
 * the module id; calls go out through InvokeMethod, and the service's messages come back through
 * OnProcessMessageNotify to the host, the application or a signal. Host, hooks and opened sessions
 * are file-level state, apart from the singleton, so they can be set before it exists and outlast
 * release(). External schemes take a separate path: OpenSchemeUrl decides or asks, and
 * OnSchemeAnswer acts on the answer.
 */
#include "ProcessManager.h"

#include "AllowedSchemeManager.h"
#include "Page.h"
#include "ProcessManagerHost.h"
#include "QCefView.h"
#include "StaleServiceKiller.h"
#include "UI_SchemeUrlDialog.h"

#include "Application.h"
#include "Config.h"
#include "paths.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QWidget>

#include <mutex>

namespace {
std::shared_ptr<ProcessManager> g_instance;
std::mutex g_instanceMutex;
// Borrowed: nothing here deletes the host, and each use tests it for null because requests can
// arrive while none is set.
ProcessManagerHost* g_host = nullptr;
// Windows opened for a plugin of the service, by the window's id: the session id it asked for.
QHash<int, int> g_openedSessions;
QString g_programForTest;
// Each member is tested on its own, so a partly filled set replaces some steps and leaves the real
// ones for the rest.
ProcessManager::SchemeHooks g_schemeHooks;
std::function<void(const QString&, const QVariantList&)> g_outgoingHook;

const char kServiceProgram[] = "KorvantaHelperService";
// The first type number Qt leaves to applications (QEvent::User), so it cannot collide with one of
// Qt's own events.
const int kQuitEventType = 1000;

// Reads an optional number. A missing key, a value of another type such as the string "7", or a
// number with a fraction gives the fallback.
int IntValue(const QJsonObject& object, const char* key, int fallback)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isDouble() ? value.toInt(fallback) : fallback;
}

// What the dialog names as the asking site: the page's origin, or its address without query and
// fragment when it has no host (a local file).
QString SiteOf(const QString& pageUrl)
{
    const QUrl url(pageUrl);
    if (url.host().isEmpty())
        return url.toDisplayString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
    // What stays is scheme, host and port. User info goes too, since a name written before the
    // host could be read as the site.
    return url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
        .toDisplayString();
}

// Both callers drop the result: once an open is attempted, the request counts as handled.
bool OpenExternal(const QString& url)
{
    return g_schemeHooks.openExternal ? g_schemeHooks.openExternal(url) : Application::OpenExternalUrl(url.toStdString());
}
} // namespace

ProcessManager* ProcessManager::instance()
{
    if (!g_instance) {
        std::lock_guard<std::mutex> lock(g_instanceMutex);
        if (!g_instance)
            g_instance.reset(new ProcessManager());
    }
    return g_instance.get();
}

bool ProcessManager::exists()
{
    return bool(g_instance);
}

void ProcessManager::release()
{
    // Declared outside the locked block so that the manager is destroyed after the mutex is free.
    // By then g_instance is empty, so exists() is false while the destructor runs, and code
    // reached from it that calls instance() does not block on a mutex this thread holds.
    std::shared_ptr<ProcessManager> gone;
    {
        std::lock_guard<std::mutex> lock(g_instanceMutex);
        gone.swap(g_instance);
    }
}

void ProcessManager::SetHost(ProcessManagerHost* host) { g_host = host; }

int ProcessManager::OpenedSessionOfWindow(int windowId)
{
    // Only ids that differ are stored, so the fallback covers the others: after session 12 opened
    // as window 57, 57 gives 12 while 58 gives 58.
    return g_openedSessions.value(windowId, windowId);
}
ProcessManagerHost* ProcessManager::Host() { return g_host; }
void ProcessManager::SetServiceProgramForTest(const QString& path) { g_programForTest = path; }
void ProcessManager::SetSchemeHooks(const SchemeHooks& hooks) { g_schemeHooks = hooks; }
void ProcessManager::SetOutgoingHookForTest(std::function<void(const QString&, const QVariantList&)> hook)
{
    g_outgoingHook = std::move(hook);
}

QString ProcessManager::ServiceProgramPath()
{
    // Either branch gives an absolute path with "." and ".." resolved, whatever the form of the
    // name set.
    if (!g_programForTest.isEmpty())
        return QDir::cleanPath(QFileInfo(g_programForTest).absoluteFilePath());
    return QDir::cleanPath(QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QLatin1String(kServiceProgram)));
}

ProcessManager::ProcessManager()
{
    const QString program = ServiceProgramPath();
    qInfo() << "ProcessManager::ProcessManager" << program;
    // The manager still exists without a supervisor: process() stays null and InvokeMethod answers
    // each call with code -1.
    if (!QFileInfo::exists(program)) {
        qWarning() << "ProcessManager::ProcessManager" << "prcoses not found";
        return;
    }
    // A service left over from an earlier run would hold plugins and devices: end it first (by
    // process id, this user's copies of this very program only), then start ours in any case.
    StaleServiceKiller::KillRunningCopies(program, kStaleKillWaitMs);
    CreateSupervisor(program);
}

void ProcessManager::CreateSupervisor(const QString& program)
{
    auto* process = new ZNProcess(program, QStringList(), kHelperServiceModuleId);
    connect(process, &ZNProcess::OnProcessMessageNotify, this, &ProcessManager::OnProcessMessageNotify);
    connect(process, &ZNProcess::OnProcessStateChanged, this, &ProcessManager::OnProcessStateChanged);
    // One supervisor for each module id. The old one is disconnected before it is replaced, since
    // a late "not running" from it would make OnProcessStateChanged restart it beside the new one.
    if (ZNProcess* old = processes_.value(process->ModuleId())) {
        disconnect(old, nullptr, this, nullptr);
        old->deleteLater();
    }
    processes_.insert(process->ModuleId(), process);
}

ProcessManager::~ProcessManager()
{
    qInfo() << "ProcessManager::~ProcessManager";
    for (ZNProcess* process : qAsConst(processes_)) {
        // Must come before Terminate: the stop would otherwise arrive as NotRunning, and
        // OnProcessStateChanged would start the service again during the teardown.
        disconnect(process, &ZNProcess::OnProcessMessageNotify, this, &ProcessManager::OnProcessMessageNotify);
        disconnect(process, &ZNProcess::OnProcessStateChanged, this, &ProcessManager::OnProcessStateChanged);
        process->Terminate(true);
        // The event loop may be gone already at quit: delete now rather than never.
        delete process;
    }
    processes_.clear();
}

void ProcessManager::ReleaseCallsOf(quint64 owner)
{
    if (ZNProcess* service = process())
        service->ReleaseOwner(owner);
}

void ProcessManager::InvokeMethod(const QString& name, const QVariantList& arguments, CallbackFunc callback,
                                  quint64 owner)
{
    if (g_outgoingHook)
        g_outgoingHook(name, arguments);
    ZNProcess* service = process();
    if (!service) {
        // Without a service the caller would wait for ever: tell it at once.
        qWarning() << "ProcessManager::InvokeMethod" << "no helper service for" << name;
        // The call-back runs inside this call, before InvokeMethod returns, so a caller must have
        // its own state ready beforehand. The event carries the name taken from the arguments,
        // which lets the caller match it to its request.
        if (callback) {
            CallbackEvent event;
            event.code = -1;
            event.msg = "helper service not available";
            event.funcName = CallbackNameOf(arguments);
            callback(event);
        }
        return;
    }
    service->SendMessage(name, arguments, std::move(callback), owner);
}

void ProcessManager::InvokeMethodByType(unsigned code, const QVariantList& arguments, CallbackFunc callback)
{
    // The code is only another spelling of a name: the call joins the common path and, with no
    // owner given, counts as the browser's own (0).
    InvokeMethod(QString::fromStdString(ProcessMessageTypeName(code)), arguments, std::move(callback));
}

void ProcessManager::InvokeCommandByType(unsigned code, CallbackFunc callback)
{
    InvokeMethodByType(code, QVariantList(), std::move(callback));
}

void ProcessManager::OnProcessStateChanged(ZNProcess* process, ZNProcess::ZNProcessState state)
{
    // Other states need no action; the same supervisor object is restarted, so its connections and
    // its place in processes_ stay valid.
    if (!process || state != ZNProcess::NotRunning)
        return;
    qInfo() << "ProcessManager::OnProcessStateChanged" << "ProcessNotRunning";
    process->Restart();
}

void ProcessManager::OnProcessMessageNotify(QString funcName, QVariantList response)
{
    // The lower-case copy makes the commands compared with it independent of case. The two KTPNS
    // names are compared with funcName as received, so another spelling of them falls through to
    // the signal at the end.
    const QString name = funcName.toLower();
    auto windowId = [&response]() { return response.value(0).toInt(); };
    // The order matters: the host is tested before it is used, and an empty list is ruled out
    // because its value(0) would read as window id 0. Requests for a window the host does not know
    // are dropped without an answer.
    auto hasWindow = [&]() { return g_host && !response.isEmpty() && g_host->HasRootWindow(windowId()); };

    if (name == QLatin1String("openurl")) {
        if (!response.isEmpty())
            OnOpenUrlRequest(response);
    } else if (name == QLatin1String("closewindowbywindowid")) {
        if (hasWindow())
            g_host->CloseRootWindow(windowId(), true);
    } else if (name == QLatin1String("hidewindowbywindowid")) {
        if (hasWindow())
            g_host->HideRootWindow(windowId());
    } else if (name == QLatin1String("getwindowgeometry")) {
        if (hasWindow()) {
            // The measurement goes back as a separate call holding x, y, width and height in that
            // order; it does not repeat the window id.
            const QRect r = g_host->RootWindowGeometry(windowId());
            InvokeMethod(QStringLiteral("plugin.ZELKA.OnGetWindowGeometry"),
                         QVariantList{r.x(), r.y(), r.width(), r.height()}, CallbackFunc());
        }
    } else if (name == QLatin1String("plugin-shutdown-application")) {
        // sendEvent delivers before it returns and does not take ownership, which is why the event
        // can live on the stack. postEvent would need one from the heap.
        QEvent quit{QEvent::Type(kQuitEventType)};
        if (QCoreApplication::instance())
            QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
    } else if (name == QLatin1String("plugin-hidden-application")) {
        qInfo() << "ProcessManager::OnProcessMessageNotify" << "kPluginHiddenApplication";
        const auto widgets = QApplication::topLevelWidgets();
        // Matched by the exact class name of the meta-object, so this file needs no header of the
        // window. The first match is hidden and the search ends.
        for (QWidget* widget : widgets) {
            if (QLatin1String(widget->metaObject()->className()) == QLatin1String("MainWindow")) {
                widget->hide();
                qInfo() << "ProcessManager::OnProcessMessageNotify" << " find MainWindow";
                break;
            }
        }
    } else if (funcName == QLatin1String("KTPNSUserLogin")) {
        // A login is forwarded only when the configuration has user mode on; clearing messages
        // below does not depend on that setting.
        if (!response.isEmpty() && Config::getAppModeMsgUserMode() && g_host)
            g_host->PushUserLogin(response.value(0).toString());
    } else if (funcName == QLatin1String("KTPNSClearMsg")) {
        if (!response.isEmpty() && g_host)
            g_host->PushClearMessages(response.value(0).toString());
    } else {
        // Whatever is not handled above is passed on with its original spelling, for listeners
        // that compare names themselves.
        emit OnProcessManagerMessageNotify(funcName, response);
    }
}

void ProcessManager::OnOpenUrlRequest(const QVariantList& response)
{
    QJsonParseError error;
    // The first argument is JSON text. Text that does not parse is logged and dropped, as is an
    // empty object without a log line; in neither case is OpenUrlFinished sent.
    const QJsonDocument document = QJsonDocument::fromJson(response.value(0).toString().toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        qWarning() << "ProcessManager::OnProcessMessageNotify" << error.errorString();
        return;
    }
    if (!document.isObject() || document.object().isEmpty())
        return;
    const QJsonObject object = document.object();
    const QJsonValue urlValue = object.value(QLatin1String("url"));
    const QString url = urlValue.isString() ? urlValue.toString() : QString();
    const int sessionId = IntValue(object, "session_id", 0);
    // Position and flags fall back to -1, sizes, session and kernel to 0. For {"appear_x": 40,
    // "session_id": "7"} the host gets the rectangle (40, -1, 0, 0) and session 0, as "7" is a
    // string.
    const int x = IntValue(object, "appear_x", -1);
    const int y = IntValue(object, "appear_y", -1);
    const int width = IntValue(object, "appear_width", 0);
    const int height = IntValue(object, "appear_height", 0);
    const int openFlags = IntValue(object, "open_flags", -1);
    const int kernel = IntValue(object, "browser_kernel", 0);
    qInfo() << "ProcessManager::OnProcessMessageNotify" << x << y << width << height << openFlags;
    if (!g_host) {
        qWarning() << "ProcessManager::OnProcessMessageNotify" << "no window layer for openurl";
        return;
    }
    const int result = g_host->OpenUrl(url, sessionId, QRect(x, y, width, height), kernel, openFlags);
    // Remembered only for a positive window id that differs from a positive session id; an equal
    // pair needs no entry, because OpenedSessionOfWindow falls back to the window's id.
    if (result > 0 && sessionId > 0 && result != sessionId)
        g_openedSessions.insert(result, sessionId);
    // Sent for a failed open too: the service reads the outcome from result and finds its request
    // by sessionId.
    InvokeMethod(QStringLiteral("plugin.cr.OpenUrlFinished"), QVariantList{result, sessionId}, CallbackFunc());
}

bool ProcessManager::OpenSchemeUrl(const QString& url, bool fromFile, QWidget* parent)
{
    const std::string target = url.toStdString();
    // False leaves the URL to the caller: it is one the browser handles itself, or no application
    // is registered for its scheme.
    if (IsBrowserScheme(target) || !Application::IsSchemeRegistered(target))
        return false;
    const QString scheme = QUrl(url).scheme();
    // The allowed list is consulted only with fromFile set; other requests go on to the question
    // even when their scheme is on the list.
    if (fromFile && (g_schemeHooks.isAllowed ? g_schemeHooks.isAllowed(scheme)
                                             : AllowedSchemeManager::instance()->isAllowed(url))) {
        OpenExternal(url);
        return true;
    }

    // This runs inside the engine's navigation call-back: it must not wait for the user, or every
    // page stops. Refusals are counted for a page's own requests only (what the user typed is
    // always asked), and for the document that made them.
    Page* page = qobject_cast<Page*>(parent);
    QCefView* view = page ? page->cefViewWidget() : nullptr;
    // Tested before operator[] below creates the entry, so the clean-up is connected once for each
    // parent. Without it a later widget at the same address would inherit the old one's refusals.
    if (!schemeQuestions_.contains(parent) && parent)
        connect(parent, &QObject::destroyed, this, [this, parent] { schemeQuestions_.remove(parent); });
    SchemeQuestions& questions = schemeQuestions_[parent];
    // Another view means another document, so its refusals start from 0. The new generation also
    // keeps the answer to a question still open from being counted against it.
    if (view != questions.document) {
        questions.document = view;
        ++questions.generation;
        questions.refusals = 0;
        if (view) {
            connect(view, &QCefView::contextCreated, this, [this, parent, view](qint64, bool isMain, const QString&) {
                // Looked up afresh because the entry may have gone since. The comparison with view
                // ignores signals from a view the page has replaced, and contexts of subframes do
                // not reset the count.
                const auto it = schemeQuestions_.find(parent);
                if (isMain && it != schemeQuestions_.end() && it->document == view) {
                    ++it->generation;
                    it->refusals = 0;
                }
            });
        }
    }
    // With a limit of 3, the third refusal is the last one asked for: the fourth request of the
    // same document ends here. Requests without a view have no document and are not cut off.
    const bool refusedEnough = questions.document && questions.refusals >= kSchemeRefusalLimit;
    if (questions.dialog || refusedEnough) {
        // A page may ask many times a second: log the first of a run, then every hundredth.
        if (++questions.unasked == 1 || questions.unasked % 100 == 0)
            qInfo() << "ProcessManager::OpenSchemeUrl" << scheme
                    << (questions.dialog ? "refused: a question is open" : "refused: the page was refused enough")
                    << questions.unasked;
        return true;
    }
    questions.unasked = 0;

    const QString appName = QString::fromStdString(Application::GetSchemeAppName(target));
    const QString title = QStringLiteral("%1 %2 %3").arg(tr("Open"), appName, tr("?"));
    if (g_schemeHooks.ask) {
        // Copied before asking, because the generation may move on while the question is open, and
        // OnSchemeAnswer compares the two.
        const quint64 document = questions.generation;
        bool alwaysAllow = false;
        const int result = g_schemeHooks.ask(title, fromFile, parent, &alwaysAllow);
        OnSchemeAnswer(parent, url, document, result == QDialog::Accepted, alwaysAllow);
        return true;
    }

    auto* dialog = new UI_SchemeUrlDialog(parent);
    dialog->setTitle(title);
    if (fromFile) {
        dialog->setContent(tr("file:// wants to open this application."));
        dialog->setCheckBoxHidden(false);
        dialog->setCheckBoxText(tr("Always allow file:// to open links of this associated app"));
    } else {
        dialog->setContent(tr("A Websit wants to open this application."));
        dialog->setCheckBoxHidden(true);
    }
    dialog->setSite(view ? SiteOf(view->getUrl()) : QString());
    dialog->setUrl(url);
    // Has to follow setSite and setUrl, as detailsHeight counts the lines they made visible. The
    // larger base leaves room for the check box.
    dialog->setFixedHeight((fromFile ? 188 : 158) + dialog->detailsHeight());
    dialog->setButtonText(tr("Cancel"), QStringLiteral("%1 %2").arg(tr("Open"), appName));
    questions.dialog = dialog;
    connect(dialog, &QDialog::finished, this, [this, parent, url, dialog, document = questions.generation](int result) {
        // The box is read while the dialog still exists. deleteLater is needed because this runs
        // inside the dialog's own signal.
        const bool alwaysAllow = dialog->isChecked();
        dialog->deleteLater();
        OnSchemeAnswer(parent, url, document, result == QDialog::Accepted, alwaysAllow);
    });
    dialog->open();
    return true;
}

void ProcessManager::OnSchemeAnswer(QWidget* parent, const QString& url, quint64 document, bool accepted,
                                    bool alwaysAllow)
{
    // parent serves only as a key and is not dereferenced: the widget may have been destroyed, and
    // its entry with it, before the answer came.
    const auto it = schemeQuestions_.find(parent);
    if (it != schemeQuestions_.end()) {
        it->dialog = nullptr;
        it->unasked = 0;
        // The increment comes last, so it happens only for a refusal by the document that was
        // asked. If that was generation 5 and the page has since loaded generation 6, the refusal
        // is not counted. Comparing for equality logs the limit once.
        if (!accepted && it->document && it->generation == document && ++it->refusals == kSchemeRefusalLimit)
            qInfo() << "ProcessManager::OpenSchemeUrl" << "refused" << kSchemeRefusalLimit
                    << "times: this document is no longer asked about";
    }
    if (!accepted)
        return;
    // Reached only after acceptance: a checked box on a cancelled question stores nothing.
    if (alwaysAllow) {
        if (g_schemeHooks.addScheme)
            g_schemeHooks.addScheme(QUrl(url).scheme());
        else
            AllowedSchemeManager::instance()->addScheme(url);
    }
    OpenExternal(url);
}
