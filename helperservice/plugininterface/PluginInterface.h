#pragma once

// What a plugin of the helper service implements, and what the service offers it in return.
//
// A plugin is a Qt plugin library in the service's "plugins" folder whose root object derives from
// QObject first and PluginInterface second, declares Q_INTERFACES(PluginInterface) and carries
// metadata of this form (Q_PLUGIN_METADATA(IID "<its own IID>" FILE "<name>.json"); Qt files the
// FILE's object under "MetaData", beside "IID" and "className"):
//   { "alias": "a,b", "descripe": "", "firstUseBrowserLoad": true, "icon": "<base64 png>",
//     "isSystemPlugin": false, "key": "<24 characters, see PluginKey.h>", "pluginName": "",
//     "publishTime": "2021.03.01", "targetName": "<library base name>", "updateTime": "",
//     "version": "1.0.0.0" }
// The service calls Init, InvokeMethod, Uninit and OnPeripheralReceived on its main thread. A plugin
// may call the result callback zero, one or several times from any thread, also after InvokeMethod
// returned; it keeps its own copy. Code 0 is success, negative codes are failures.

#include "CallbackEvent.h"

#include <QDebug>
#include <QObject>
#include <QRect>
#include <QString>
#include <QVariantList>
#include <QtPlugin>

#include <functional>

namespace plugin {

// The result callback's event; registered under the meta-type name "plugin::PluginCallbackEvent".
using PluginCallbackEvent = CallbackEvent;
using PluginCallback = std::function<void(const CallbackEvent&)>;

// The host side: what a plugin may ask of the service. The sending operations may be called from any
// thread; OnPeripheralReceived on the main thread.
class PluginDelegate {
public:
    virtual int OpenUrl(const QString& url, int session_id, const QRect& appear, int browser_kernel,
                        int open_flags) = 0;
    virtual int CloseWindowByWindowId(int windowId) { Q_UNUSED(windowId); return 0; }
    virtual int HideWindowByWindowId(int windowId) { Q_UNUSED(windowId); return 0; }
    virtual int GetWindowGeometry(int windowId) { Q_UNUSED(windowId); return 0; }
    virtual void OnWindowGeometry(const QRect& rect) { Q_UNUSED(rect); }
    virtual void HiddenApplication() {}
    virtual void ShutdownApplication() {}
    virtual int SendProcessMessage(const QString& method, const QVariantList& arguments)
    {
        Q_UNUSED(method);
        Q_UNUSED(arguments);
        return 0;
    }
    virtual void OnPeripheralReceived(const QObject* peripherals) { Q_UNUSED(peripherals); }
    virtual ~PluginDelegate() = default;
};

class PluginBaseInterface {
public:
    virtual void Init(PluginDelegate* delegate) = 0;
    // A plugin that serves no calls still answers them, so that no caller waits for ever.
    virtual int InvokeMethod(const QString& method, const QVariantList& args, PluginCallback callback)
    {
        Q_UNUSED(args);
        if (callback) {
            CallbackEvent event;
            event.code = -1;
            event.msg = "The plugin serves no methods";
            event.funcName = method.toStdString();
            callback(event);
        }
        return -1;
    }
    virtual QString Request(const QString& text) { Q_UNUSED(text); return QString(); }
    virtual void Reserved(void* data) { Q_UNUSED(data); }
    // Release threads, servers and windows: the library is unloaded after this.
    virtual void Uninit() {}

protected:
    ~PluginBaseInterface() = default;
};

}  // namespace plugin

class PluginInterface : public plugin::PluginBaseInterface {
public:
    virtual ~PluginInterface()
    {
        qInfo() << "PluginInterface::~PluginInterface";
        qInfo() << "plugin::PluginBaseInterface::~PluginBaseInterface";
    }
    virtual void OnPeripheralReceived(const QObject* peripherals) { Q_UNUSED(peripherals); }

    // The frame's text for a result code; codes outside the frame's table have none.
    static QString ReplyText(int code)
    {
        switch (code) {
        case -999: return QStringLiteral("unkonw error");
        case -100: return QStringLiteral("Invoke method timeout");
        case -3: return QStringLiteral("Not found device method");
        case -2: return QStringLiteral("Not found device file");
        case -1: return QStringLiteral("Not found device identification");
        default: return QString();
        }
    }

    // Answers a call once with the code and its text (as msg and as response); returns the code.
    // An empty callback gets nothing.
    static int ReplyCallback(int code, std::function<void(const CallbackEvent&)> callback, const QString& funcName)
    {
        if (!callback)
            return code;
        const QString text = ReplyText(code);
        CallbackEvent event;
        event.code = code;
        event.msg = text.toStdString();
        event.funcName = funcName.toStdString();
        event.response = QVariant(text);
        callback(event);
        return code;
    }
    static int ReplyCallbackCode(int code, std::function<void(const CallbackEvent&)> callback)
    {
        return ReplyCallback(code, std::move(callback), QString());
    }
};

#define PluginInterface_iid "Brisvale.Plugin.PluginInterface"
Q_DECLARE_INTERFACE(PluginInterface, PluginInterface_iid)

namespace plugin {
// The IIDs and aliases of the system's own plugins.
constexpr const char kGearlinkIid[] = "Korvanta.Plugin.GearlinkInterface";
constexpr const char kZelkAssistantIid[] = "Korvanta.Plugin.ZELKAssistantPluginInterface";
constexpr const char kFerrylaneIid[] = "Korvanta.Plugin.FerrylaneInterface";
constexpr const char kDevicesAlias[] = "Gearlink";
}  // namespace plugin
