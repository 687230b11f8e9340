/*
 * Takes data posted to a local HTTP port, forwards it to the configured service and merges the
 * answer into what the sprite shows. A post passes from the server's thread to a pool thread,
 * where RunRoute forwards it and may then wait until a page returns a value through InvokeMethod,
 * the time runs out or the plugin stops. Sprite and delegate are called on the plugin's thread,
 * which routes reach by queued calls. One non-recursive mutex guards the shared data and the list
 * of waiting routes. Init must come first; Uninit ends the routes before the sprite is deleted.
 */
#include "ZELKAssistantPlugin.h"

#include "AssistantSprite.h"
#include "Config.h"
#include "JQHttpServer.h"
#include "JQNet.h"
#include "TrustedOrigins.h"
#include "file_utils.h"
#include "system_utils.h"

#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QNetworkRequest>
#include <QSettings>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QTranslator>
#include <QUrl>

#include <climits>

namespace {

constexpr char kRoutePath[] = "/hsp/hisDataTrans";
// Also bears on shutdown: ReleaseServer waits for routes that are still forwarding, so it can hold
// its caller for about these 30 s.
constexpr int kForwardTimeoutMs = 30000;
// Ten minutes, above the longest route under the default settings: 30 s of forwarding plus 120 s
// of waiting make 150 s. A wait_times above about 570 s, or a negative one, can take a route past
// it.
constexpr int kSessionTimeoutMs = 600000;

// "W*H": taken only with exactly two parts; a part that is not a number gives 0.
bool parseSizeText(const QString& text, QSize* size)
{
    // "320*200" gives 320x200 and "320*x" gives 320x0; "320" has one part, so the caller's size
    // stays as it was.
    const QStringList parts = text.split(QLatin1Char('*'));
    if (parts.size() != 2)
        return false;
    *size = QSize(parts.at(0).toInt(), parts.at(1).toInt());
    return true;
}

// The forwarding layer sets these itself for the body it sends.
bool isOwnForwardHeader(const QString& name)
{
    // Copied from the incoming post, host would name this local server instead of the target, and
    // the length or encoding could contradict the body sent on. Header names are compared without
    // regard to case.
    static const char* const kOwn[] = {"host", "content-length", "connection", "transfer-encoding"};
    for (const char* own : kOwn) {
        if (name.compare(QLatin1String(own), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The lines of each route go to the default category, as any qInfo(); asking it first leaves a
// line unformatted when its level is off.
const QLoggingCategory& routeLog() { return *QLoggingCategory::defaultCategory(); }

// Addresses are logged without query and fragment: they may carry patient identifiers.
QString loggedAddress(const QString& address)
{
    return QUrl(address, QUrl::TolerantMode).adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
}

}  // namespace

ZELKAssistantPlugin::ZELKAssistantPlugin()
{
    // The connection type is automatic: raised on a route thread, the slot is queued to the
    // plugin's thread; raised on the plugin's own thread, it runs at once inside the emit. The
    // slot locks the mutex, so the signal must never be raised with the mutex held.
    connect(this, &ZELKAssistantPlugin::UpdateSpriteData, this, &ZELKAssistantPlugin::OnUpdateSpriteData);
}

ZELKAssistantPlugin::~ZELKAssistantPlugin()
{
    qInfo() << "ZELKAssistantPlugin::~ZELKAssistantPlugin";
    // Does nothing after an Uninit, which has already reset the server. Without one, the routes
    // must end here, before the members they use are destroyed.
    ReleaseServer();
    delete sprite;
    sprite = nullptr;
}

QString ZELKAssistantPlugin::SettingsPath() const
{
    return file_utils::getAppFilePath(QStringLiteral("config"), QStringLiteral("ZELKAssistant.ini"));
}

SpriteData ZELKAssistantPlugin::spriteData() const
{
    // Callers get a copy, so they can work on a consistent state without holding the mutex while
    // they call the sprite or the delegate.
    std::lock_guard<std::mutex> lock(mutex);
    return data;
}

int ZELKAssistantPlugin::WaitingRoutes() const
{
    // A route that has its value still counts until its own thread wakes up and takes its entry
    // off the list.
    std::lock_guard<std::mutex> lock(mutex);
    return int(waits.size());
}

void ZELKAssistantPlugin::Init(plugin::PluginDelegate* hostDelegate)
{
    delegate = hostDelegate;
    InitConfig();

    // Has no parent widget, so the plugin owns it and deletes it in Uninit or in the destructor.
    sprite = new AssistantSprite(nullptr);
    OnUpdateSpriteData();
    // Queued, as are the connections below: the slot runs from the event loop after the sprite's
    // own event handler has returned, not nested inside it.
    connect(sprite, &AssistantSprite::SpriteClicked, this, &ZELKAssistantPlugin::OnSpriteClicked, Qt::QueuedConnection);
    connect(sprite, &AssistantSprite::SpriteHover, this, &ZELKAssistantPlugin::OnSpriteHover, Qt::QueuedConnection);
    connect(sprite, &AssistantSprite::SpriteCloseTipsView, this, &ZELKAssistantPlugin::OnSpriteCloseTipsView,
            Qt::QueuedConnection);
    connect(sprite, &AssistantSprite::GetWindowGeometry, this, &ZELKAssistantPlugin::OnGetWindowGeometry,
            Qt::QueuedConnection);
    connect(sprite, &AssistantSprite::QuitApplication, this, &ZELKAssistantPlugin::OnQuitApplication,
            Qt::QueuedConnection);
    connect(sprite, &AssistantSprite::MouseDoubleClick, this, &ZELKAssistantPlugin::OnSpriteMouseDoubleClick,
            Qt::QueuedConnection);

    if (!server) {
        // The route's handler only hands each post on to the route threads: it runs on the
        // server's network thread, without a hop through a thread of its own.
        server = std::make_shared<JQHttpServer::TcpServerManage>(0);
        routePool = std::make_unique<QThreadPool>();
        // A route keeps its thread while it forwards and while it waits for a value. Posts beyond
        // this count stay queued in the pool until a route ends.
        routePool->setMaxThreadCount(routeThreadCount);
        std::lock_guard<std::mutex> lock(mutex);
        // ReleaseServer leaves this set. For a start after Uninit it must be cleared, or every
        // route would skip its wait and answer at once.
        stopping = false;
    }
    qInfo() << "ZELKAssistantPlugin::Init begin" << QThread::currentThreadId();
    // Set before listen, so that the first post already finds its handler.
    server->setHttpAcceptedCallback(
        [this](const QPointer<JQHttpServer::Session>& session) { OnDataRouting(session); });
    listening = server->listen(QHostAddress(QStringLiteral("127.0.0.1")), port, kSessionTimeoutMs);
    if (listening) {
        qInfo() << "ZELKAssistantPlugin tcp local listen port:" << port << ",currentThread:" << QThread::currentThread();
        return;
    }
    qWarning() << "ZELKAssistantPlugin::Init" << "listen failed on port" << port;
    // In the user's language, and above the browser's windows: otherwise it stands unseen behind
    // them at every start. Shown without waiting for the user: a modal box here would hold the
    // service's main thread and every other plugin with it.
    const QString text = Translated(QT_TR_NOOP(
        "The hospital data service could not start: port %1 is already in use (by another program, or by this "
        "program of another user).\n\nHospital systems that hand data to the assistant get no answer until it "
        "starts. The assistant itself and the other functions work.\n\nTo use another port, set \"port=\" in the "
        "[server] group of\n%2\nand restart the browser.")).arg(port).arg(QDir::toNativeSeparators(SettingsPath()));
    qWarning().noquote() << "ZELKAssistantPlugin::Init" << text;
    QMessageBox* box = new QMessageBox(QMessageBox::Warning, Translated(QT_TR_NOOP("Warning!")), text, QMessageBox::Ok);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    box->setModal(false);
    box->show();
    box->raise();
    box->activateWindow();
    // Kept so that Uninit can close a box the user has left open.
    listenWarning = box;
}

QString ZELKAssistantPlugin::Translated(const char* source)
{
    // The plugin's own catalogue, by the user's language; kept out of the application's
    // translators, since its texts go with the plugin when it is unloaded.
    static const std::unique_ptr<QTranslator> chinese = [] {
        auto translator = std::make_unique<QTranslator>();
        if (QLocale::system().language() != QLocale::Chinese ||
            !translator->load(QStringLiteral(":/resource/zelkassistant_zh_CN.qm")))
            translator.reset();
        return translator;
    }();
    // There is no catalogue when the system language is not Chinese or the file does not load; a
    // text missing from the catalogue comes back empty. In each case the English source is shown.
    const QString text = chinese ? chinese->translate("ZELKAssistantPlugin", source) : QString();
    return text.isEmpty() ? QString::fromUtf8(source) : text;
}

void ZELKAssistantPlugin::InitConfig()
{
    const QString path = SettingsPath();
    qInfo() << "ZELKAssistantPlugin::InitConfig" << path;
    if (!QFile::exists(path)) {
        // The resource copy is read-only; the user edits this file.
        if (QFile::copy(QStringLiteral(":/resource/ZELKAssistant.ini"), path))
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    // Made after the copy above, so that a first start already reads the default values from the
    // new file. A later Init uses the same object again.
    if (!settings) {
        settings = new QSettings(path, QSettings::IniFormat, this);
        // Titles are Chinese text: the file is UTF-8, not Latin-1.
        settings->setIniCodec("UTF-8");
    }
    ReadServerGroup();
}

void ZELKAssistantPlugin::ReadServerGroup()
{
    settings->beginGroup(QStringLiteral("server"));
    auto text = [this](const char* key) { return settings->value(QLatin1String(key)).toString(); };
    // An absent or empty key keeps the current value. Otherwise the text goes through QVariant:
    // "0" and "false" give false, any other text gives true, "no" included.
    auto readBool = [&text](const char* key, bool* target) {
        const QString value = text(key);
        if (!value.isEmpty())
            *target = QVariant(value).toBool();
    };
    auto readText = [&text](const char* key, QString* target) {
        const QString value = text(key);
        if (!value.isEmpty())
            *target = value;
    };
    auto readSize = [&text](const char* key, QSize* target) {
        const QString value = text(key);
        if (!value.isEmpty())
            parseSizeText(value, target);
    };

    // Held to the end of the function, as the fields below are shared with the route threads. The
    // helpers above must therefore not lock it themselves.
    std::lock_guard<std::mutex> lock(mutex);
    const QString portText = text("port");
    if (!portText.isEmpty()) {
        bool ok = false;
        // Text that is not a number, and 0, leave the port as it was without a word; 70000 does so
        // with a warning. The range is checked before the cast, which would turn 70000 into 4464.
        const uint value = portText.toUInt(&ok);
        if (ok && value > 65535)
            qWarning() << "ZELKAssistantPlugin::InitConfig" << "port" << value << "out of range, keeping" << port;
        else if (ok && value != 0)
            port = quint16(value);
    }
    readSize("tipsSize", &tipsSize);
    readSize("detailSize", &detailSize);
    const QString waitText = text("wait_times");
    // Text that is not a number gives 0, which ends a route's wait as soon as its loop runs. A
    // negative number waits without limit.
    if (!waitText.isEmpty())
        data.wait_times = waitText.toInt();
    readBool("enable_tips", &data.enable_prompt);
    readBool("enable_detail", &data.enable_detail_page);
    readBool("enable_detail_controls", &data.enable_detail_controls);
    readBool("route_only", &data.route_only);
    readText("detailAddress", &data.detail_url);
    readText("tipsAddress", &data.prompt_url);
    // Tested by presence, not by content, unlike the other texts: "title=" with nothing after it
    // clears the title, while a missing key keeps it.
    if (settings->contains(QStringLiteral("title")))
        data.title = text("title");
    if (settings->contains(QStringLiteral("subtitle")))
        data.subtitle = text("subtitle");
    readText("sprite_bg", &data.sprite_bg);
    readText("sprite_hover_bg", &data.sprite_hover_bg);
    readSize("sprite_size", &data.sprite_size);
    readBool("enable_menu", &data.enable_menu);
    readBool("enable_sprite", &data.enable_sprite);
    forwardServiceAddress = text("forwardServiceAddress");
    forwardUrl = QUrl(forwardServiceAddress, QUrl::TolerantMode);
    settings->endGroup();
}

int ZELKAssistantPlugin::InvokeMethod(const QString& method, const QVariantList& args, plugin::PluginCallback callback)
{
    // Arguments carry patient data: only their lengths are logged.
    QStringList lengths;
    for (const QVariant& arg : args)
        lengths << QString::number(arg.toString().size());
    qInfo() << "ZELKAssistantPlugin::InvokeMethod:" << method << args.size()
            << QStringLiteral("(%1)").arg(lengths.join(QStringLiteral(", "))) << ",currentThread:"
            << QThread::currentThread();
    // Nothing is answered through the callback, and the result is 0 for every method, unknown ones
    // included.
    callback = nullptr;

    if (method.endsWith(QLatin1String("OnGetWindowGeometry"))) {
        // Only the last two of the four arguments, width and height, are used: computeTipsRect
        // derives the position from the sprite.
        if (args.size() == 4 && sprite)
            sprite->computeTipsRect(QRect(0, 0, args.at(2).toInt(), args.at(3).toInt()));
        return 0;
    }
    if (!method.endsWith(QLatin1String("windowreturnvalue"), Qt::CaseInsensitive))
        return 0;

    // The browser adds the calling page's window id after the page's own arguments (all texts).
    QVariantList values = args;
    int windowId = -1;
    // A last argument that is not text is taken off the list even when it is no usable id; 0 or a
    // negative number leaves windowId at -1. What remains is either the value alone or a type
    // followed by the value.
    if (!values.isEmpty() && values.constLast().type() != QVariant::String) {
        bool ok = false;
        const int id = values.takeLast().toInt(&ok);
        if (ok && id > 0)
            windowId = id;
    }
    QString type;
    QString value;
    {
        std::lock_guard<std::mutex> lock(mutex);
        windowReturnValue.clear();
        if (values.size() >= 1)
            windowReturnValue = values.at(0).toString();
        if (values.size() >= 2) {
            type = values.at(0).toString();
            windowReturnValue = values.at(1).toString();
        }
        value = windowReturnValue;
    }
    const QStringList typeParts = type.split(QLatin1Char('='));
    // For example, the arguments "type=settitle", {"title":"A"} and 7 set the title to A and leave
    // an empty value from window 7. Text that is not a JSON object with content is passed on as an
    // ordinary value.
    if (typeParts.size() == 2 && typeParts.at(0) == QLatin1String("type") &&
        typeParts.at(1) == QLatin1String("settitle")) {
        const QJsonDocument document = QJsonDocument::fromJson(value.toUtf8());
        if (document.isObject() && !document.object().isEmpty()) {
            const QJsonObject object = document.object();
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (object.contains(QLatin1String("title")))
                    data.title = object.value(QLatin1String("title")).toVariant().toString();
                if (object.contains(QLatin1String("subtitle")))
                    data.subtitle = object.value(QLatin1String("subtitle")).toVariant().toString();
                windowReturnValue.clear();
            }
            value.clear();
            // Raised after the block above has released the mutex: on this thread the slot runs
            // directly and locks it again.
            emit UpdateSpriteData();
        }
    }
    qInfo() << "windowreturnvalue" << "length" << value.size() << "window" << windowId;
    // Also called after a title change, with an empty value: the waiting route then ends and
    // replies with the hisdata of its own answer.
    EndWaitingRoute(value, windowId);
    return 0;
}

void ZELKAssistantPlugin::EndWaitingRoute(const QString& value, int windowId)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The newest route that opened this window (a later route's page replaces an earlier
        // one's in the same window), else the oldest route that opened none.
        std::shared_ptr<RouteWait> target;
        // Runs through the whole list without stopping, so the last match wins; routes are
        // appended, which makes that the newest. With A (no window), B (7) and C (7) waiting, a
        // value from window 7 ends C, the next one from 7 ends B.
        for (const std::shared_ptr<RouteWait>& wait : waits) {
            if (windowId != -1 && wait->windowId == windowId && !wait->ended)
                target = wait;
        }
        // Stops at the first match, the oldest. In the same example a value from window 9, or one
        // without a window id, ends A. When no route fits, the value reaches none.
        for (auto it = waits.cbegin(); !target && it != waits.cend(); ++it) {
            if ((*it)->windowId == -1 && !(*it)->ended)
                target = *it;
        }
        if (!target)
            return;
        // Flag and value are set under one lock, so the route that sees ended also sees its value.
        target->ended = true;
        target->value = value;
    }
    // Every waiting loop wakes up; those not ended go on waiting.
    emit QuitEventLoop();
}

void ZELKAssistantPlugin::Uninit()
{
    // The library is unloaded after this: no route may still run its code.
    ReleaseServer();
    if (listenWarning)
        listenWarning->close();
    delete sprite;
    sprite = nullptr;
}

// The order matters: first the flag, so that no route begins a new wait, then the signal for those
// already waiting, then the wait for the pool. The server and the pool are reset only once the
// routes have finished.
void ZELKAssistantPlugin::ReleaseServer()
{
    if (!server)
        return;
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    emit QuitEventLoop();
    // Routes still forwarding finish within the forward time-out; then no thread runs plugin code.
    routePool->waitForDone();
    server.reset();
    routePool.reset();
}

void ZELKAssistantPlugin::OnSpriteClicked() {}

void ZELKAssistantPlugin::OnSpriteHover(QRect rect, bool hidden)
{
    if (!delegate)
        return;
    QString url;
    bool forceLoad = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!data.enable_prompt)
            return;
        if (!hidden) {
            url = data.prompt_url;
            forceLoad = data.force_load_prompt;
            // Address and force flag are handed over once. The next hover passes an empty address
            // and no force, unless a route has brought new ones in between.
            data.prompt_url.clear();
            data.force_load_prompt = false;
        }
    }
    // The two flag values differ by 0x020, the bit OnSpriteMouseDoubleClick sets for
    // force_load_detail: 0x301 | 0x020 = 0x321.
    if (hidden)
        delegate->HideWindowByWindowId(kTipsWindowId);
    else
        delegate->OpenUrl(url, kTipsWindowId, rect, 0, forceLoad ? 0x321 : 0x301);
}

void ZELKAssistantPlugin::OnGetWindowGeometry()
{
    // InvokeMethod accepts a call named OnGetWindowGeometry with the window's size and recomputes
    // the tips rectangle from it.
    if (delegate)
        delegate->GetWindowGeometry(kTipsWindowId);
}

void ZELKAssistantPlugin::OnSpriteCloseTipsView()
{
    if (delegate)
        delegate->CloseWindowByWindowId(kTipsWindowId);
}

void ZELKAssistantPlugin::OnQuitApplication()
{
    if (delegate)
        delegate->ShutdownApplication();
}

void ZELKAssistantPlugin::OnSpriteMouseDoubleClick()
{
    if (!delegate)
        return;
    // Unlike the prompt address on hover, the detail address and its force flag stay in the shared
    // data, so each double click opens the same page until new data arrives.
    const SpriteData copy = spriteData();
    if (!copy.enable_detail_page)
        return;
    int flags = 0x201;
    if (copy.force_load_detail)
        flags |= 0x020;
    if (!copy.enable_detail_controls)
        flags |= 0x100;
    delegate->OpenUrl(copy.detail_url, kDetailWindowId, QRect(-1, -1, detailSize.width(), detailSize.height()), 0,
                      flags);
}

void ZELKAssistantPlugin::OnUpdateSpriteData()
{
    // The sprite works on a copy, without the mutex; its position for the tips is computed again
    // because the new data may have changed its size.
    const SpriteData copy = spriteData();
    if (sprite) {
        sprite->applySpriteData(copy);
        sprite->computeTipsRect(QRect(QPoint(), tipsSize));
        sprite->setHidden(!copy.enable_sprite);
    }
    if (!delegate)
        return;
    bool clear = false;
    bool login = false;
    QString userId;
    {
        // Clear and login are one-time orders: read and reset under one lock, they are sent once
        // even if several refreshes are queued. Without a delegate the function has returned
        // above, and they stay set for a later refresh.
        std::lock_guard<std::mutex> lock(mutex);
        userId = data.userId;
        clear = data.clearMessages;
        login = data.isLogin;
        if (clear || login)
            data.userId.clear();
        data.clearMessages = false;
        data.isLogin = false;
    }
    // Clearing goes before the login, so an answer that asks for both does not clear after the new
    // user is announced. Both carry the same userId.
    if (clear)
        delegate->SendProcessMessage(QStringLiteral("KTPNSClearMsg"), QVariantList{userId});
    if (login)
        delegate->SendProcessMessage(QStringLiteral("KTPNSUserLogin"), QVariantList{userId});
}

int ZELKAssistantPlugin::ApplyRouteData(const QJsonObject& object)
{
    // TakeRouteData has released the mutex when it returns, which the emit needs: on the plugin's
    // own thread the slot runs directly and locks it.
    const int openedWindow = TakeRouteData(object);
    emit UpdateSpriteData();
    return openedWindow;
}

int ZELKAssistantPlugin::TakeRouteData(const QJsonObject& object)
{
    int openedWindow = -1;
    // A missing key or a value of another type keeps the current text, so an answer may carry only
    // the fields that change. The same holds for boolKey.
    auto stringKey = [&object](const char* key, QString* target) {
        const QJsonValue v = object.value(QLatin1String(key));
        if (v.isString())
            *target = v.toString();
    };
    auto boolKey = [&object](const char* key, bool* target) {
        const QJsonValue v = object.value(QLatin1String(key));
        if (v.isBool())
            *target = v.toBool();
    };
    // Only a missing key keeps the number. A present value that is no number gives 0: "num":"3" as
    // text, or null, resets the count.
    auto numberKey = [&object](const char* key, int* target) {
        const QJsonValue v = object.value(QLatin1String(key));
        if (!v.isUndefined())
            *target = v.toInt();
    };

    bool openDetail = false;
    QJsonObject detail;
    {
        std::lock_guard<std::mutex> lock(mutex);
        stringKey("title", &data.title);
        stringKey("subtitle", &data.subtitle);
        numberKey("num", &data.num);
        stringKey("icon_url", &data.icon_url);
        stringKey("prompt_url", &data.prompt_url);
        stringKey("detail_url", &data.detail_url);
        boolKey("enable_icon", &data.enable_icon);
        boolKey("enable_prompt", &data.enable_prompt);
        boolKey("enable_detail_page", &data.enable_detail_page);
        boolKey("route_only", &data.route_only);
        boolKey("force_load_prompt", &data.force_load_prompt);
        boolKey("force_load_detail", &data.force_load_detail);
        numberKey("prompt_time", &data.prompt_time);
        // A present key with a value of another type resets these fields, to false or to an empty
        // userId, instead of keeping the old one.
        if (object.contains(QLatin1String("isLogin")))
            data.isLogin = object.value(QLatin1String("isLogin")).toBool(false);
        if (object.contains(QLatin1String("userId"))) {
            const QJsonValue v = object.value(QLatin1String("userId"));
            data.userId = v.isString() ? v.toString() : QString();
        }
        if (object.contains(QLatin1String("clearMessages")))
            data.clearMessages = object.value(QLatin1String("clearMessages")).toBool(false);
        // One key, two uses: a text is kept as data, while an object describes a detail page to
        // open. Null or a missing key does neither.
        const QJsonValue hisdata = object.value(QLatin1String("hisdata"));
        if (hisdata.isString()) {
            data.hisdata = hisdata.toString();
        } else if (!hisdata.isUndefined() && !hisdata.isNull()) {
            openDetail = true;
            detail = hisdata.toObject();
        }
    }

    // Done after the lock has ended, from the local copy in detail. Without a delegate no page
    // opens and -1 is returned, so the route waits as one without a window.
    if (openDetail && delegate) {
        const QJsonValue url = detail.value(QLatin1String("url"));
        const QString address = url.isString() ? url.toString() : QString();
        const int width = detail.value(QLatin1String("width")).toInt(0);
        const int height = detail.value(QLatin1String("height")).toInt(0);
        const int winid = detail.value(QLatin1String("winid")).toInt(-1);
        const QJsonValue controls = detail.value(QLatin1String("isControls"));
        const bool isControls = controls.isUndefined() ? true : controls.toBool(false);
        const bool alwaysOnTop = detail.value(QLatin1String("alwaysOnTop")).toBool(false);
        // With isControls false and alwaysOnTop true this becomes 0x201 | 0x100 | 0x400 = 0x701. A
        // missing isControls counts as true.
        int flags = 0x201;
        if (!isControls)
            flags |= 0x100;
        if (alwaysOnTop)
            flags |= 0x400;
        qCInfo(routeLog) << "Pop detail page url:" << loggedAddress(address) << width << height;
        OpenDetailFromRoute(address, winid, QRect(-1, -1, width, height), flags);
        // Only a positive winid is reported as the route's window. For other ids EndWaitingRoute
        // treats the route as one that opened none and may give it a value from any window.
        if (winid > 0)
            openedWindow = winid;
    }
    return openedWindow;
}

// Called from a route thread, so it only posts the request and returns at once. Posted to the same
// object before the route's UpdateSpriteData, it is also handled before it.
void ZELKAssistantPlugin::OpenDetailFromRoute(const QString& url, int winid, const QRect& rect, int flags)
{
    // The delegate talks over the host's connection, which belongs to the plugin's thread.
    QMetaObject::invokeMethod(
        this,
        [this, url, winid, rect, flags] {
            if (delegate)
                delegate->OpenUrl(url, winid, rect, 0, flags);
        },
        Qt::QueuedConnection);
}

bool ZELKAssistantPlugin::IsTrustedOrigin(const QString& origin) { return TrustedOrigins::isTrusted(origin.trimmed()); }

QByteArray ZELKAssistantPlugin::MachineId()
{
    // Read once: the identifier does not change while the service runs, and every route needs it.
    std::lock_guard<std::mutex> lock(mutex);
    // An empty result is not kept for good: the next route asks again. The mutex is held during
    // the read, so routes that arrive together do not read it twice.
    if (machineId.isEmpty())
        machineId = system_utils::GetWindowsUuid().toLatin1();
    return machineId;
}

void ZELKAssistantPlugin::OnDataRouting(const QPointer<JQHttpServer::Session>& session)
{
    qCInfo(routeLog) << "ZELKAssistantPlugin::OnDataRouting begin,currentThread:" << QThread::currentThread();
    if (!session)
        return;
    // Only the start of the address is compared, so a query after the path is accepted. A refused
    // request still gets HTTP status 200; the error is in the body's code.
    if (session->requestMethod().compare(QLatin1String("POST"), Qt::CaseInsensitive) != 0 ||
        !session->requestUrl().startsWith(QLatin1String(kRoutePath))) {
        session->replyJsonObject(QJsonObject{{QStringLiteral("code"), -999},
                                             {QStringLiteral("msg"),
                                              QStringLiteral("Not a valid POST request or an invalid request URL")}},
                                 200);
        return;
    }
    // Copied here, on the server's thread: the pool thread must not touch the session, which may
    // be gone by then.
    RouteRequest request{session->requestUrl(), session->requestHeader(), session->requestBody()};
    // The session itself belongs to the server's thread and may be gone when the route ends; its
    // reply handle answers from the route thread, or does nothing once the connection has ended.
    const JQHttpServer::SessionReply reply = session->replyHandle();
    routePool->start([this, request, reply] {
        // A web page's post carries the page's origin: only a trusted site's page may hand data on
        // in this station's name. A local program's post has no Origin.
        for (auto it = request.header.cbegin(); it != request.header.cend(); ++it) {
            if (it.key().compare(QLatin1String("origin"), Qt::CaseInsensitive) == 0 && !IsTrustedOrigin(it.value())) {
                qWarning() << "ZELKAssistantPlugin::OnDataRouting" << "refused a post of the page origin"
                           << it.value().left(200);
                reply.replyJsonObject(QJsonObject{{QStringLiteral("code"), -403},
                                                  {QStringLiteral("msg"),
                                                   QStringLiteral("this site may not reach this computer")}},
                                      403);
                return;
            }
        }
        bool refresh = false;
        // For a route that does not wait, the caller has its reply before the sprite is refreshed.
        // A waiting route has raised the refresh itself and cleared the flag.
        reply.replyJsonObject(RunRoute(request, &refresh), 200);
        if (refresh)
            emit UpdateSpriteData();
    });
}

// Runs on a pool thread and blocks it until the reply is ready. The flag tells the caller that
// shared data has changed and the sprite has not yet been told.
QJsonObject ZELKAssistantPlugin::RunRoute(const RouteRequest& route, bool* refreshAfterReply)
{
    qCInfo(routeLog) << "ZELKAssistantPlugin::OnDataRouting" << loggedAddress(route.url);

    // Stays -1 when the forwarding fails, the answer is no JSON object with content, or the answer
    // has no code; the caller then sees an error.
    int code = -1;
    QString msg = QStringLiteral("unkown error!");
    // This route's own return value: empty at the start, so that nothing an earlier route left
    // (another patient's value or error) can answer this one.
    QString routeValue;
    // What this route's own answer gave as hisdata: its reply when no value comes, never another
    // route's (the shared sprite data holds the latest of all).
    QString routeHisdata;
    qCInfo(routeLog) << "ZELKAssistantPlugin::DataRouting" << " request:" << route.body.size() << "bytes";

    QNetworkRequest request(forwardUrl);
    request.setRawHeader("client_id", MachineId());
    for (auto it = route.header.cbegin(); it != route.header.cend(); ++it) {
        if (!isOwnForwardHeader(it.key()))
            request.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
    }
    const QPair<bool, QByteArray> answer = JQNet::HTTP::post(request, route.body, kForwardTimeoutMs);
    qCInfo(routeLog) << "ZELKAssistantPlugin::DataRouting" << " response:" << answer.first << answer.second.size() << "bytes";

    if (!answer.first) {
        routeValue = QStringLiteral("NetworkRequest unkown error!");
    } else {
        const QJsonDocument document = QJsonDocument::fromJson(answer.second);
        const QJsonObject object = document.object();
        if (!document.isObject() || object.isEmpty()) {
            routeValue = QStringLiteral("Respone empty!");
        } else {
            if (object.contains(QLatin1String("code")))
                code = object.value(QLatin1String("code")).toInt(0);
            const QJsonValue msgValue = object.value(QLatin1String("msg"));
            if (msgValue.isString())
                msg = msgValue.toString();
            qCInfo(routeLog) << "ZELKAssistantPlugin::DataRouting" << "Response code:" << code << "Response msg:" << msg;
            {
                std::lock_guard<std::mutex> lock(mutex);
                // Emptied before the new answer is merged, so that the shared data does not keep
                // the text of an earlier one when this answer brings none.
                data.hisdata.clear();
            }
            // On an error code the whole answer becomes the value and its data is not merged:
            // neither the sprite nor a window changes.
            if (code != 0) {
                routeValue = QString::fromUtf8(document.toJson(QJsonDocument::Compact));
            } else if (object.contains(QLatin1String("data"))) {
                const QJsonValue dataValue = object.value(QLatin1String("data"));
                int windowId = -1;
                if (dataValue.isObject()) {
                    windowId = TakeRouteData(dataValue.toObject());
                    *refreshAfterReply = true;
                    const QJsonValue hisdata = dataValue.toObject().value(QLatin1String("hisdata"));
                    if (hisdata.isString())
                        routeHisdata = hisdata.toString();
                }
                bool routeOnly = false;
                int waitTimes = 0;
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    // Read after TakeRouteData, so a route_only in this very answer already
                    // decides whether this route waits.
                    routeOnly = data.route_only;
                    waitTimes = data.wait_times;
                }
                if (!routeOnly) {
                    // The user answers what the sprite shows: it is told before the wait.
                    if (*refreshAfterReply) {
                        *refreshAfterReply = false;
                        emit UpdateSpriteData();
                    }
                    bool timedOut = false;
                    bool ended = false;
                    QEventLoop loop;
                    QTimer timer;
                    // Queued to the loop's own thread: a value that arrives before the loop runs
                    // still ends it.
                    connect(this, &ZELKAssistantPlugin::QuitEventLoop, &loop, &QEventLoop::quit, Qt::QueuedConnection);
                    auto wait = std::make_shared<RouteWait>();
                    wait->windowId = windowId;
                    bool stopped = false;
                    {
                        // Test and insertion share one lock with the setting of stopping. Either
                        // the route sees the stop and does not wait, or it was connected before
                        // ReleaseServer raises the signal and is woken by it.
                        std::lock_guard<std::mutex> lock(mutex);
                        stopped = stopping;
                        if (!stopped)
                            waits.push_back(wait);
                    }
                    if (!stopped) {
                        if (waitTimes >= 0) {
                            timer.setSingleShot(true);
                            connect(&timer, &QTimer::timeout, &loop, [&] {
                                timedOut = true;
                                loop.quit();
                            });
                            // Computed in 64 bits, then capped: 3000000 s would be 3000000000 ms,
                            // more than an int holds, and becomes 2147483647 ms, about 24 days.
                            timer.start(int(qMin<qint64>(qint64(waitTimes) * 1000, INT_MAX)));
                        }
                        // Woken by every value and by the time-out: waits on until its own.
                        for (;;) {
                            // The mutex is not held while the loop runs, or EndWaitingRoute could
                            // never store a value. timedOut needs no lock, as the timer fires on
                            // this same thread.
                            loop.exec();
                            std::lock_guard<std::mutex> lock(mutex);
                            if (wait->ended || timedOut || stopping)
                                break;
                        }
                    }
                    {
                        // ended is read again together with the removal: a value that came just
                        // after the time-out, but before this lock, still counts.
                        std::lock_guard<std::mutex> lock(mutex);
                        waits.remove(wait);
                        ended = wait->ended;
                        routeValue = wait->value;
                    }
                    // A stop of the plugin is no time-out: code and msg stay those of the
                    // service's answer, and the reply carries the route's own hisdata.
                    if (!ended && timedOut) {
                        qCInfo(routeLog) << "route time out";
                        code = -1;
                        msg = QStringLiteral("Request timerout");
                        qCInfo(routeLog) << msg;
                    }
                }
            }
        }
    }

    qCInfo(routeLog) << "ZELKAssistantPlugin::DataRouting" << "return";
    // An empty value, whether from a title change, a time-out, a stop or a route that never
    // waited, falls back to this route's hisdata.
    const QString replyText = routeValue.isEmpty() ? routeHisdata : routeValue;
    QJsonObject reply{{QStringLiteral("code"), code}, {QStringLiteral("msg"), msg}};
    // The value {"a":1} is inserted as an object. Plain text, an array such as [1,2] and the empty
    // object {} go in as a string.
    const QJsonDocument replyDocument = QJsonDocument::fromJson(replyText.toUtf8());
    if (replyDocument.isObject() && !replyDocument.object().isEmpty())
        reply.insert(QStringLiteral("data"), replyDocument.object());
    else
        reply.insert(QStringLiteral("data"), replyText);
    return reply;
}
