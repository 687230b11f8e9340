#pragma once
// The page calls the browser carries out itself (program launch, meta tags, notifications,
// window opening, placement and commands, the embedded IE window, version and system queries,
// page-to-page data, input method, clipboard). The scripting bridge recognises their names and
// hands them here. This body only logs: the calls themselves come with their own work. Main thread.

#include <QString>
#include <QVariantList>

#include <cstdint>

class BrowserInvokeBridge;

class BrowserHandledCalls {
public:
    virtual ~BrowserHandledCalls() = default;

    // Function names the browser handles: exec, DomMeta, notification, openUrl, setWindowRect,
    // getWindowRect.
    static bool IsBrowserFunction(const QString& functionName);
    // Method names of the embedded IE window.
    static bool IsEmbeddedIeMethod(const QString& method);
    // Method names of the browser's own table, in the order they are recognised.
    static bool IsBrowserMethod(const QString& method);

    virtual void OnFunctionCall(BrowserInvokeBridge* bridge, int browserId, int64_t frameId,
                                const QString& functionName, const QString& method, const QVariantList& arguments);
    virtual void OnEmbeddedIeCall(BrowserInvokeBridge* bridge, const QString& method, const QVariantList& arguments);
    virtual void OnMethodCall(BrowserInvokeBridge* bridge, int browserId, int64_t frameId, const QString& method,
                              const QVariantList& arguments);

    // The handler the bridges use; never null.
    static BrowserHandledCalls* instance();
    static void SetInstance(BrowserHandledCalls* handler);
};
