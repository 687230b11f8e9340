#pragma once
// The devices plugin: calls functions of device business libraries by name for pages (with a
// time-out that closes the device's windows), keeps the device registry fresh, installs devices
// and shows the peripheral management window.
//
// Threads: lives on the helper service's main thread, which calls every slot; a device function
// runs synchronously there. The registry refresh and installations run on threads of their own
// and report back queued.

#include "PluginInterface.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSharedPointer>
#include <QStringList>

#include <functional>

class Config;
class DeviceManageThread;
class DownloadProgress;
class PeripheralModel;
class PeripheralWidget;
class QDialog;
class QLibrary;
class QTimer;

class Gearlink : public QObject, public PluginInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Korvanta.Plugin.GearlinkInterface" FILE "Gearlink.json")
    Q_INTERFACES(PluginInterface)
public:
    Gearlink();
    ~Gearlink() override;

    void Init(plugin::PluginDelegate* delegate) override;
    int InvokeMethod(const QString& method, const QVariantList& args,
                     std::function<void(const CallbackEvent&)> callback) override;
    QString Request(const QString& text) override;
    void OnPeripheralReceived(const QObject* peripherals) override;

    QLibrary* loadLibrary(const QString& libSign, const QStringList& folders);
    void CloseDeviceWindow(const QStringList& prefixes);
    void RaiseDeviceWindows(const QStringList& prefixes, bool raise);
    void createWidget(const QString& mode);
    PeripheralWidget* widget() const { return m_widget; }
    static QStringList deviceWindowPrefixes();

    // How modal parts are shown: the update question (true for yes) and the window's exec().
    // Tests answer and drive them.
    struct Prompter {
        std::function<bool()> askUpdate;
        std::function<void(QDialog*)> showModal;
    };
    static void setPrompterForTesting(const Prompter& prompter);
    // Test hook: the call time-out in milliseconds (0 restores the setting).
    static void setTimeoutForTesting(int ms);
    // The library files loaded so far, by sign.
    QStringList cachedLibraries() const;

public slots:
    void PeripheralAutoInstall();
    void installPeripheralList(QList<PeripheralModel*> list);
    void uninstallPeripheralList(QList<PeripheralModel*> list);
    void OnDownloadThreadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void OnDownloadThreadFinished(const QString& filePath, bool succeeded);
    void OnDownloadThreadStatus(const QString& status);

private:
    void startRegistryThread();
    void onInstallThreadFinished(bool succeeded);
    DownloadProgress* beginListAction(const QList<PeripheralModel*>& list, const QString& status);
    void refreshWidgetList();
    void releaseLibrary(QLibrary* library);
    void evictLibraries(const QStringList& ids);
    int timeoutMs() const;

    PeripheralWidget* m_widget = nullptr;
    DeviceManageThread* m_thread = nullptr;
    QHash<QByteArray, QLibrary*> m_libraries;
    QString m_serviceUrl;
    Config* m_config = nullptr; // the process's settings object
    QMap<int, QTimer*> m_timers;
    int m_timeout = 120;
    QTimer* m_recheckTimer = nullptr;
    QString m_mode;
    bool m_raisePending = false;
};
