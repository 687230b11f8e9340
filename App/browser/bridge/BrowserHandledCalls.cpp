#include "BrowserHandledCalls.h"

#include "BridgeTarget.h"
#include "BrowserInvokeBridge.h"
#include "PageServices.h"
#include "ProcessManager.h"
#include "QCefEvent.h"
#include "QCefView.h"
#include "RootPage.h"

#include "Application.h"
#include "paths.h"
#include "system_utils.h"

#include "IECookie.h"
#include "QIeView.h"

#include <QApplication>
#include <QClipboard>
#include <QDebug>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTimer>
#include <QWebEngineProfile>

namespace {
BrowserHandledCalls g_default;
BrowserHandledCalls* g_handler = nullptr;

// Compared in lower case.
const char* const kAnyCaseMethods[] = {
    "closewindow", "showfullscreenwindow", "showminimizedwindow", "shownormalwindow", "showmaximizedwindow",
    "showdevicewidget", "reloadforce", "rootwindowids", "activerootwindow", "devicesysinfo",
    "restartandclearbrowsercache", "getbrowserversion", "getbrowserversioncode", "sendpagedata",
    "windowreturnvalue", "enableime", "disableime", "clipboard.writetext", "clipboard.readtext",
    "setautologinsubmit"};

const unsigned kShowDeviceManagerCommand = 0x8003;

QHash<BrowserInvokeBridge*, QPointer<QIeView>>& embeddedViews()
{
    static QHash<BrowserInvokeBridge*, QPointer<QIeView>> views;
    return views;
}

int pageWindowId(BrowserInvokeBridge* bridge)
{
    RootPage* owner = bridge->ownerPage();
    return owner ? owner->GetRootWindowId() : 0;
}

// A window command's target: the id it names, else the page's window (-1 when it has none).
int commandWindowId(BrowserInvokeBridge* bridge, const QVariantList& arguments)
{
    if (!arguments.isEmpty())
        return arguments.at(0).toInt();
    const int id = pageWindowId(bridge);
    return id ? id : -1;
}

// Closed from the event loop: the page may be deleted by its close, and this call runs inside it.
void closeOwnerPage(BrowserInvokeBridge* bridge)
{
    QPointer<RootPage> owner(bridge->ownerPage());
    if (!owner)
        return;
    QTimer::singleShot(0, owner, [owner]() {
        if (owner)
            owner->close();
    });
}

void answer(BrowserInvokeBridge* bridge, const QVariantList& arguments, int64_t frameId, const QString& value)
{
    bridge->callbackEventWithFunc(arguments.at(0).toString(), 0, value, frameId);
}

QString engineVersion()
{
    static const QRegularExpression chrome(QStringLiteral("Chrome/([0-9.]+)"));
    const QRegularExpressionMatch match = chrome.match(QWebEngineProfile::defaultProfile()->httpUserAgent());
    return match.hasMatch() ? match.captured(1) : QString();
}

void setInputMethodEnabled(QWidget* widget, bool enabled)
{
    if (!widget)
        return;
    widget->setAttribute(Qt::WA_InputMethodEnabled, enabled);
    const QList<QWidget*> children = widget->findChildren<QWidget*>();
    for (QWidget* child : children)
        child->setAttribute(Qt::WA_InputMethodEnabled, enabled);
    if (!enabled && QApplication::inputMethod())
        QApplication::inputMethod()->hide();
}
} // namespace

BrowserHandledCalls::Browser& BrowserHandledCalls::browser()
{
    static Browser hooks;
    return hooks;
}

bool BrowserHandledCalls::IsBrowserFunction(const QString& functionName)
{
    static const QStringList names{QStringLiteral("exec"),    QStringLiteral("DomMeta"),
                                   QStringLiteral("notification"), QStringLiteral("openUrl"),
                                   QStringLiteral("setWindowRect"), QStringLiteral("getWindowRect")};
    return names.contains(functionName);
}

bool BrowserHandledCalls::IsEmbeddedIeMethod(const QString& method)
{
    return method.startsWith(QLatin1String("onInitIEWindowOfEmbed")) ||
           method.startsWith(QLatin1String("onShowIEWindowOfEmbed")) ||
           method.startsWith(QLatin1String("onMoveIEWindowOfEmbed")) ||
           method.startsWith(QLatin1String("onHideIEWindowOfEmbed"));
}

bool BrowserHandledCalls::IsBrowserMethod(const QString& method)
{
    if (method == QLatin1String("ExitFullscreen") || method.startsWith(QLatin1String("savePassword")) ||
        method == QLatin1String("GetMac") || method == QLatin1String("GetIP"))
        return true;
    const QString lower = method.toLower();
    for (const char* name : kAnyCaseMethods) {
        if (lower == QLatin1String(name))
            return true;
    }
    return false;
}

QRect BrowserHandledCalls::ParseOpenOptions(const QString& options, bool* inprivate)
{
    QRect rect;
    if (inprivate)
        *inprivate = false;
    const QStringList items = options.split(QLatin1Char(','));
    for (const QString& item : items) {
        const QStringList pieces = item.split(QLatin1Char('='));
        if (pieces.size() != 2)
            continue;
        const QString key = pieces.at(0).trimmed().toLower();
        const QString value = pieces.at(1).trimmed();
        // Edges move the rectangle, so a size given before them is kept.
        if (key == QLatin1String("top"))
            rect.moveTop(value.toInt());
        else if (key == QLatin1String("left"))
            rect.moveLeft(value.toInt());
        else if (key == QLatin1String("width"))
            rect.setWidth(value.toInt());
        else if (key == QLatin1String("height"))
            rect.setHeight(value.toInt());
        else if (key == QLatin1String("inprivate") && inprivate)
            *inprivate = value.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0 ||
                         value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || value.toInt() != 0;
    }
    return rect;
}

int BrowserHandledCalls::OpenFlagsForMode(int mode, bool inprivate)
{
    int flags = 0;
    switch (mode & 0xF) {
    case 1: flags = 10; break;
    case 2: flags = 18; break;
    case 3: flags = 1; break;
    case 4: flags = 257; break;
    default: return 0;
    }
    return flags | (inprivate ? 544 : 32);
}

QRect BrowserHandledCalls::PlacedGeometry(const QRect& geometry, int x, int y, int width, int height)
{
    QRect placed = geometry;
    if (x >= 0)
        placed.moveLeft(x);
    if (y >= 0)
        placed.moveTop(y);
    if (width > 99)
        placed.setWidth(width);
    if (height > 99)
        placed.setHeight(height);
    return placed;
}

void BrowserHandledCalls::OnFunctionCall(BrowserInvokeBridge* bridge, int, int64_t frameId,
                                         const QString& functionName, const QString& method,
                                         const QVariantList& arguments)
{
    if (functionName == QLatin1String("exec")) {
        Exec(bridge, frameId, method, arguments);
    } else if (functionName == QLatin1String("DomMeta")) {
        DomMeta(bridge, arguments);
    } else if (functionName == QLatin1String("notification")) {
        if (arguments.size() == 2)
            emit bridge->OnRemoteNotification(arguments.at(0).toString(), arguments.at(1).toString());
    } else if (functionName == QLatin1String("openUrl")) {
        OpenUrl(bridge, arguments);
    } else if (functionName == QLatin1String("setWindowRect")) {
        SetWindowRect(bridge, arguments);
    } else if (functionName == QLatin1String("getWindowRect")) {
        if (arguments.size() != 1)
            return;
        QRect geometry;
        const auto& hook = browser().windowGeometry;
        if (!hook || !hook(pageWindowId(bridge), &geometry))
            geometry = QRect();
        answer(bridge, arguments, frameId,
               QStringLiteral("%1,%2,%3,%4").arg(geometry.x()).arg(geometry.y()).arg(geometry.width())
                   .arg(geometry.height()));
    }
}

void BrowserHandledCalls::Exec(BrowserInvokeBridge* bridge, int64_t frameId, const QString& program,
                               const QVariantList& arguments)
{
    QString answerName;
    QStringList passed;
    bool detached = false;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString text = arguments.at(i).toString();
        if (i == arguments.size() - 1 && text.contains(QLatin1String("onLambda"))) {
            answerName = text;
            continue;
        }
        if (text == QLatin1String("-d") || text == QLatin1String("-D")) {
            detached = true;
            continue;
        }
        passed << text;
    }
    if (detached) {
        if (!QProcess::startDetached(program, passed))
            qWarning() << "BrowserInvokeBridge::ExecExpandingApplication" << "did not start" << program;
        return;
    }

    QProcess* process = bridge->execProcess();
    if (process && process->state() != QProcess::NotRunning) {
        // One program at a time per page: the page's earlier one still runs.
        qInfo() << "BrowserInvokeBridge::ExecExpandingApplication" << "busy" << process->program();
        return;
    }
    if (!process) {
        process = new QProcess(bridge);
        process->setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(process, &QProcess::stateChanged, [](QProcess::ProcessState state) {
            qInfo() << "ExecExpandingApplication" << QMetaEnum::fromType<QProcess::ProcessState>().valueToKey(state);
        });
        bridge->setExecProcess(process);
    }

    // The waits run in the event loop so the window stays responsive; the answer is the same:
    // the first output there is, or none once the program ended or the waits ran out.
    QObject* run = new QObject(process);
    QPointer<BrowserInvokeBridge> self(bridge);
    auto finish = [self, run, process, answerName, frameId](int code) {
        if (run->property("done").toBool())
            return;
        run->setProperty("done", true);
        qInfo() << "BrowserInvokeBridge::ExecExpandingApplication" << "waitForReadyRead" << code;
        const QString output = QString::fromUtf8(process->readAll());
        if (self && !answerName.isEmpty())
            self->callbackEventWithFunc(answerName, code, output, frameId);
        run->deleteLater();
    };
    QTimer* startWait = new QTimer(run);
    startWait->setSingleShot(true);
    QObject::connect(startWait, &QTimer::timeout, run, [finish]() { finish(-1); });
    QTimer* outputWait = new QTimer(run);
    outputWait->setSingleShot(true);
    QObject::connect(outputWait, &QTimer::timeout, run, [finish]() { finish(0); });
    QObject::connect(process, &QProcess::started, run, [startWait, outputWait]() {
        startWait->stop();
        outputWait->start(browser().execOutputWaitMs);
    });
    QObject::connect(process, &QProcess::readyRead, run, [finish]() { finish(0); });
    QObject::connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), run,
                     [finish]() { finish(0); });
    QObject::connect(process, &QProcess::errorOccurred, run, [finish](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish(-1);
    });
    startWait->start(browser().execStartWaitMs);
    process->start(program, passed, QIODevice::ReadWrite);
}

void BrowserHandledCalls::DomMeta(BrowserInvokeBridge* bridge, const QVariantList& arguments)
{
    RootPage* owner = bridge->ownerPage();
    if (!owner || owner->IsKernelChosenByUser())
        return;
    for (const QVariant& argument : arguments) {
        QString name;
        QString content;
        const QStringList parts = argument.toString().split(QLatin1Char('&'));
        if (parts.size() == 2) {
            for (const QString& part : parts) {
                const QStringList pieces = part.split(QLatin1Char('='));
                if (pieces.size() != 2)
                    continue;
                if (pieces.at(0) == QLatin1String("name"))
                    name = pieces.at(1);
                else if (pieces.at(0) == QLatin1String("content"))
                    content = pieces.at(1);
            }
        }
        if (name.isEmpty() || content.isEmpty() || name.toLower() != QLatin1String("renderer"))
            continue;
        QPointer<RootPage> page(owner);
        QPointer<BrowserInvokeBridge> self(bridge);
        const QStringList values = content.split(QLatin1Char('|'));
        for (const QString& value : values) {
            if (value == QLatin1String("ie-stand") || value == QLatin1String("ie-comp")) {
                qInfo() << "BrowserInvokeBridge::DomMeta" << value;
                if (owner->GetKernelType() == 1)
                    continue;
                if (bridge->target())
                    bridge->target()->StopLoad();
                QTimer::singleShot(300, owner, [page, self]() {
                    if (page)
                        page->setKernelType(1, self && self->target() ? self->target()->Url() : page->GetUrl());
                });
                return;
            }
            if (value == QLatin1String("webkit")) {
                if (owner->GetKernelType() == 1) {
                    QTimer::singleShot(500, owner, [page]() {
                        if (page)
                            page->setKernelType(0, page->GetUrl());
                    });
                }
                return;
            }
        }
    }
}

void BrowserHandledCalls::OpenUrl(BrowserInvokeBridge* bridge, const QVariantList& arguments)
{
    if (arguments.size() <= 2)
        return;
    auto isInt = [](const QVariant& v) {
        const int type = int(v.type());
        return type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::UInt ||
               type == QMetaType::ULongLong || type == QMetaType::Long || type == QMetaType::Double;
    };
    const QString url = arguments.at(0).type() == QVariant::String ? arguments.at(0).toString() : QString();
    const int mode = isInt(arguments.at(1)) ? arguments.at(1).toInt() : -1;
    int engine = isInt(arguments.at(2)) ? arguments.at(2).toInt() : -1;
    const int windowId = arguments.size() > 3 && isInt(arguments.at(3)) ? arguments.at(3).toInt() : -1;
    QRect rect;
    bool inprivate = false;
    if (arguments.size() == 5)
        rect = ParseOpenOptions(arguments.at(4).toString(), &inprivate);
    qInfo() << "BrowserInvokeBridge::OnInvokeMethodNotify" << "openUrl" << QUrl(url).adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toString()
            << mode << engine;
    RootPage* owner = bridge->ownerPage();
    if (url.isEmpty() || mode < 0 || engine < 0 || !owner)
        return;
    const auto& listed = PageServices::get().isInIeWhiteList;
    engine = (engine != 0 || (listed && listed(url))) ? 1 : 0;
    if ((mode & 0xF) == 0) {
        owner->setKernelType(engine, url);
        return;
    }
    const int flags = OpenFlagsForMode(mode, inprivate);
    if (!flags)
        return;
    if (browser().openUrl)
        browser().openUrl(url, windowId, rect, engine, flags);
}

void BrowserHandledCalls::SetWindowRect(BrowserInvokeBridge* bridge, const QVariantList& arguments)
{
    if (arguments.size() != 4)
        return;
    QWidget* anchor = nullptr;
    if (QCefView* view = bridge->view())
        anchor = view->parentWidget() ? view->parentWidget() : view;
    if (!anchor)
        anchor = bridge->ownerPage();
    QWidget* top = anchor ? anchor->window() : nullptr;
    if (!top)
        return;
    top->setGeometry(PlacedGeometry(top->geometry(), arguments.at(0).toInt(), arguments.at(1).toInt(),
                                    arguments.at(2).toInt(), arguments.at(3).toInt()));
}

QIeView* BrowserHandledCalls::EmbeddedIeView(BrowserInvokeBridge* bridge, bool create)
{
    QPointer<QIeView>& view = embeddedViews()[bridge];
    if (!view && create) {
        QWidget* owner = bridge->view() ? bridge->view()->window() : (bridge->ownerPage() ? bridge->ownerPage()->window() : nullptr);
        // A frameless tool window of the page's window, so it stays above the page it lies over.
        view = new QIeView(owner);
        view->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
        QObject::connect(bridge, &QObject::destroyed, view, [bridge, v = view]() {
            embeddedViews().remove(bridge);
            if (v)
                v->deleteLater();
        });
    }
    if (!view)
        embeddedViews().remove(bridge);
    return view;
}

void BrowserHandledCalls::OnEmbeddedIeCall(BrowserInvokeBridge* bridge, const QString& method,
                                           const QVariantList& arguments)
{
    const bool init = method.startsWith(QLatin1String("onInitIEWindowOfEmbed"));
    QIeView* ie = EmbeddedIeView(bridge, init && !arguments.isEmpty());
    if (!ie)
        return;
    // (x, y) are in the page's view; the IE window is a window of its own, placed on the screen.
    auto place = [bridge, ie](const QVariantList& values, int first) {
        QPoint origin(values.at(first).toInt(), values.at(first + 1).toInt());
        if (QCefView* view = bridge->view())
            origin = view->mapToGlobal(origin);
        ie->setGeometry(QRect(origin, QSize(values.at(first + 2).toInt(), values.at(first + 3).toInt())));
    };
    if (init) {
        const QString url = arguments.at(0).toString();
        IECookie::syncFromCefCookie(url);
        if (arguments.size() > 4) {
            place(arguments, 1);
            ie->show();
        }
        ie->NavigateToUrl(url);
    } else if (method.startsWith(QLatin1String("onShowIEWindowOfEmbed"))) {
        if (arguments.size() > 3)
            place(arguments, 0);
        ie->show();
    } else if (method.startsWith(QLatin1String("onMoveIEWindowOfEmbed"))) {
        if (arguments.size() > 3)
            place(arguments, 0);
    } else if (method.startsWith(QLatin1String("onHideIEWindowOfEmbed"))) {
        ie->hide();
    }
}

void BrowserHandledCalls::OnMethodCall(BrowserInvokeBridge* bridge, int browserId, int64_t frameId,
                                       const QString& method, const QVariantList& arguments)
{
    const Browser& hooks = browser();
    const QString lower = method.toLower();
    auto showMode = [&](int mode) {
        if (hooks.showWindow)
            hooks.showWindow(commandWindowId(bridge, arguments), mode);
    };

    if (lower == QLatin1String("closewindow")) {
        if (!arguments.isEmpty()) {
            const int id = arguments.at(0).toInt();
            qInfo() << "closeWindow, windowid=" << id;
            if (hooks.closeWindow)
                hooks.closeWindow(id);
        } else {
            closeOwnerPage(bridge);
        }
    } else if (lower == QLatin1String("showfullscreenwindow")) {
        showMode(5);
    } else if (lower == QLatin1String("showminimizedwindow")) {
        showMode(2);
    } else if (lower == QLatin1String("shownormalwindow")) {
        showMode(1);
    } else if (lower == QLatin1String("showmaximizedwindow")) {
        showMode(3);
    } else if (method == QLatin1String("ExitFullscreen")) {
        showMode(6);
    } else if (lower == QLatin1String("showdevicewidget")) {
        ProcessManager::instance()->InvokeCommandByType(kShowDeviceManagerCommand, CallbackFunc());
    } else if (lower == QLatin1String("reloadforce")) {
        if (bridge->target())
            bridge->target()->ReloadForce();
    } else if (lower == QLatin1String("rootwindowids")) {
        if (arguments.isEmpty())
            return;
        QJsonArray ids;
        if (hooks.windowIds) {
            const QList<int> all = hooks.windowIds();
            for (int id : all)
                ids.append(id);
        }
        const QJsonObject object{{QStringLiteral("cid"), pageWindowId(bridge)}, {QStringLiteral("ids"), ids}};
        answer(bridge, arguments, frameId, QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
    } else if (lower == QLatin1String("activerootwindow")) {
        if (!arguments.isEmpty() && hooks.activateWindow)
            hooks.activateWindow(arguments.at(0).toInt());
    } else if (lower == QLatin1String("devicesysinfo")) {
        if (!arguments.isEmpty())
            answer(bridge, arguments, frameId, hooks.deviceSysInfo ? hooks.deviceSysInfo() : QString());
    } else if (method.startsWith(QLatin1String("savePassword"))) {
        emit bridge->framePasswordChanging(browserId, frameId, method, arguments);
    } else if (lower == QLatin1String("restartandclearbrowsercache")) {
        QStringList keep;
        for (const QVariant& argument : arguments)
            keep << argument.toString();
        if (hooks.restartAndClearCache)
            hooks.restartAndClearCache(keep);
    } else if (lower == QLatin1String("getbrowserversion")) {
        if (arguments.isEmpty())
            return;
        QString cpu = QSysInfo::currentCpuArchitecture();
        if (cpu.isEmpty())
            cpu = QSysInfo::buildCpuArchitecture();
        answer(bridge, arguments, frameId,
               QStringLiteral("%1,%2(%3),%4,%5,%6")
                   .arg(Application::GetFileDescription(), Application::GetFileVersion(), QString::number(GetIncrementalVersion()),
                        engineVersion(), QSysInfo::kernelType(), cpu));
    } else if (lower == QLatin1String("getbrowserversioncode")) {
        if (arguments.isEmpty())
            return;
        CallbackEvent event;
        event.code = 0;
        event.funcName = arguments.at(0).toString().toStdString();
        event.response = GetIncrementalVersion();
        bridge->callbackEvent(event, frameId);
    } else if (lower == QLatin1String("sendpagedata")) {
        if (arguments.isEmpty())
            return;
        QCefEvent event(QStringLiteral("callbackEvent"));
        event.setStringProperty(QStringLiteral("data"), arguments.at(0).toString());
        event.setIntProperty(QStringLiteral("pageid"), bridge->ownerPage() ? bridge->ownerPage()->GetPageId() : 0);
        event.setIntProperty(QStringLiteral("code"), 0);
        if (hooks.broadcastEvent)
            hooks.broadcastEvent(&event);
    } else if (lower == QLatin1String("windowreturnvalue")) {
        QVariantList texts;
        for (const QVariant& argument : arguments)
            texts << argument.toString();
        // The page's window as the assistant opened it, after the texts: it ends only that route.
        texts << ProcessManager::OpenedSessionOfWindow(pageWindowId(bridge));
        bridge->Forward(QStringLiteral("plugin.ZELKA.%1").arg(method), texts, CallbackFunc());
        if (arguments.isEmpty() || !arguments.at(0).toString().startsWith(QLatin1String("type")))
            closeOwnerPage(bridge);
    } else if (lower == QLatin1String("enableime") || lower == QLatin1String("disableime")) {
        const bool enabled = lower == QLatin1String("enableime");
        setInputMethodEnabled(bridge->view(), enabled);
        if (hooks.setImeEnabled)
            hooks.setImeEnabled(enabled);
    } else if (lower == QLatin1String("clipboard.writetext")) {
        if (!arguments.isEmpty())
            QApplication::clipboard()->setText(arguments.at(0).toString());
    } else if (lower == QLatin1String("clipboard.readtext")) {
        if (!arguments.isEmpty())
            answer(bridge, arguments, frameId, QApplication::clipboard()->text());
    } else if (lower == QLatin1String("setautologinsubmit")) {
        if (!arguments.isEmpty() && bridge->ownerPage())
            bridge->ownerPage()->SetAutoSubmit(arguments.at(0).toInt() != 0);
    } else if (method == QLatin1String("GetMac")) {
        if (!arguments.isEmpty())
            answer(bridge, arguments, frameId, system_utils::GetMac(false));
    } else if (method == QLatin1String("GetIP")) {
        if (!arguments.isEmpty())
            answer(bridge, arguments, frameId, system_utils::GetIP());
    }
}

BrowserHandledCalls* BrowserHandledCalls::instance()
{
    return g_handler ? g_handler : &g_default;
}

void BrowserHandledCalls::SetInstance(BrowserHandledCalls* handler)
{
    g_handler = handler;
}
