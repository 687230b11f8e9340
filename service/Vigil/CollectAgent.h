#pragma once
// The usage reporter: tells the collection service of the browser's start, of each page that
// opens and, every 600 s, of the active window; at start it uploads the log files written since
// the last upload. Every report begins with one query text that identifies the installation and
// describes the machine, built once at init. Values are percent-encoded, so each stays one value.
// A process-wide service; GUI thread (the HTTP traffic runs on the engine's worker threads).

#include "BaseService.h"
#include "SysInfo.h"

#include <QSharedPointer>
#include <QString>

#include <functional>
#include <memory>
#include <string>

class HttpEngine;
class QTimer;
class QWidget;

class CollectAgent : public BaseService {
    Q_OBJECT
public:
    static QSharedPointer<CollectAgent> instance();
    ~CollectAgent() override;

    void init(bool isDebug) override;
    void start() override;
    void stop() override;

    void reportPageOpen(const QString& host, int kernelType);
    const QString& clientInfo() const { return clientInformation; }
    const QString& queryPrefix() const { return prefix; }
    void setCefVersion(const std::string& version) { cefVersion = version; }
    void setAppKey(const QString& key) { appKey = key; }
    static QString clientIp();

    // The machine the description is taken from (the real one unless a test sets another).
    void setSysInfo(std::shared_ptr<const SysInfo> info) { sysInfo = std::move(info); }
    std::shared_ptr<const SysInfo> machine() const { return sysInfo; }
    QTimer* reportTimer() const { return timer; }

    // Tells a window that shows pages: true, with the host of the page it shows ("" when it shows
    // none at the moment); false for any other window. The browser sets it, so the active-window
    // report names a page window by its page's host, never by a title that can hold patient data.
    using PageHostFinder = std::function<bool(QWidget* window, QString* host)>;
    static void setPageHostFinder(PageHostFinder finder);

    // A value made safe to stand between "=" and the next "&".
    static QString encodeValue(const QString& value);

    // Test hook: drops the service, so the next instance() is a new one.
    static void resetForTesting();

public slots:
    void reportLoop();
    void crashLogReport();
    void runLogReport();

private:
    CollectAgent();
    void post(const QString& body);
    QString buildClientInfo() const;
    QString buildAppText() const;

    int interval = 600;
    QString prefix;
    QString clientInformation;
    QString osVersion;
    QTimer* timer = nullptr;
    HttpEngine* engine = nullptr;
    std::string cefVersion;
    QString appKey;
    std::shared_ptr<const SysInfo> sysInfo;
};
