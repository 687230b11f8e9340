#pragma once
// The update service: a random first check a little after set-up, a periodic tick that checks
// once the period has passed since the last check, and the start-up check when the user asked
// for it. The checks themselves run through UpgradeStrategy. A process-wide service; GUI thread.

#include "BaseService.h"

#include <QSharedPointer>
#include <QString>

#include <functional>

class QTimer;

class Upgrade : public BaseService {
    Q_OBJECT
public:
    static QSharedPointer<Upgrade> instance();

    void setEnable(bool value) { enable = value; }
    void setAutoCheck(bool value) { autoCheck = value; }
    void setUpgradeCheckPeriod(int seconds) { upgradeCheckPeriod = seconds; }
    void setInitDelay(int seconds) { initDelay = seconds; }
    void setStorePath(const QString& path) { storePath = path; }
    void setSilent(bool value) { silent = value; }
    void setChannelCode(int code) { channelCode = code; }
    bool getAutoCheck() const { return autoCheck; }
    int getUpgradeCheckPeriod() const { return upgradeCheckPeriod; }
    int getInitDelay() const { return initDelay; }
    int getChannelCode() const { return channelCode; }

    void init(bool isDebug) override;
    void start() override;
    void stop() override;
    void checkNow(bool interactive, bool silent);
    // The rule of the first check and of every tick.
    void automaticCheck();
    QTimer* periodicTimer() const { return timer; }

    // The hourly error file of this service.
    static QString errorFilePath(const QDateTime& utc);

    // Test hooks: what a check does instead of asking the update selection; the start-up check's
    // delay; forgetting the service.
    static void setCheckHookForTesting(std::function<void(bool interactive, bool silent)> hook);
    static void setStartDelayForTesting(int ms);
    static void resetForTesting();

public slots:
    void updateUpgradeStrategy();

private:
    Upgrade() = default;
    void writeErrorLine(int line, const QString& message);

    bool enable = true;
    bool autoCheck = true;
    int upgradeCheckPeriod = 18000;
    int initDelay = 120;
    QString storePath;
    bool silent = false;
    int channelCode = 0;
    QTimer* timer = nullptr;
    bool stopped = false;
};
