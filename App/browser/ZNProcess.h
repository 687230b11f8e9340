#pragma once

#include "IPCTransmit.h"

#include <QElapsedTimer>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QStringList>
#include <QVariantList>

#include <deque>

class QTimer;
class ZNLocalClient;

// Starts the helper service as a child process, opens the local link to it once it runs, sends
// the browser's calls and routes what comes back: replies to the call-back filed under their
// request id, requests from the service as OnProcessMessageNotify. Restarts back off when the
// service keeps failing. Main thread only.
class ZNProcess : public QObject, public IPCTransmit {
    Q_OBJECT
public:
    enum ZNProcessState { NotRunning = QProcess::NotRunning, Starting = QProcess::Starting, Running = QProcess::Running };
    Q_ENUM(ZNProcessState)

    ZNProcess(const QString& program, const QStringList& arguments, int moduleId, QObject* parent = nullptr);
    ~ZNProcess() override;

    void Start(const QStringList& arguments);
    // Sends a call; the call-back (may be empty) gets every reply carrying its request id.
    void SendMessage(const QString& name, const QVariantList& arguments, CallbackFunc callback);
    void SendMessage(ZNProcessMessagePtr message, int requestId) override;
    void SendData(const char* data, const int& length) override;
    void SendBytes(QByteArray bytes) override;
    void Restart();
    void Terminate(bool notify);

    int ModuleId() const { return module_id_; }
    QString ServerName() const { return server_name_; }
    QString Program() const { return program_; }
    // The words the service is started with after the program.
    QStringList CommandLineArguments() const;
    qint64 ProcessId() const;
    bool IsLinkUp() const;
    int CallbackCount() const { return callbacks_.size(); }
    int PendingFrameCount() const { return int(pending_.size()); }
    bool IsRestartPending() const;

    struct Timing {
        int startWaitMs = 30000;
        int exitWaitMs = 5000;
        int connectDelayMs = 300;
        int restartBaseMs = 200;
        int restartMaxMs = 30000;
        int stableRunMs = 10000;
    };
    // Test hook for the waits above.
    static void SetTimingForTest(const Timing& timing);
    static Timing CurrentTiming();

    // Call-backs kept at most; the oldest go first.
    static constexpr int kMaxCallbacks = 10000;
    // Frames held while the link is down, at most this many bytes.
    static constexpr qint64 kMaxPendingBytes = 64 * 1024 * 1024;

signals:
    void OnProcessMessageNotify(QString funcName, QVariantList response);
    void OnProcessStateChanged(ZNProcess* process, ZNProcess::ZNProcessState state);
    // The link to a freshly started service is up.
    void LinkConnected();

private slots:
    void OnReadyReadStandardOutput();
    void OnReadyReadStandardError();
    void OnStateChanged(QProcess::ProcessState state);
    void OnError(QProcess::ProcessError error);
    void OnIncomingData(const QByteArray& data);

private:
    static QProcessEnvironment ServiceEnvironment();
    void SendFrame(int requestId, const QByteArray& frame);
    void ConnectClient();
    void FlushPending();
    void DropCallbacksOfGoneInstance();
    void DropClient();

    QProcess* process_ = nullptr;
    ZNLocalClient* client_ = nullptr;
    QString program_;
    QMap<int, CallbackFunc> callbacks_;
    int module_id_ = 0;
    QString server_name_;
    QStringList arguments_;

    std::deque<std::pair<int, QByteArray>> pending_;
    qint64 pending_bytes_ = 0;
    QTimer* restart_timer_ = nullptr;
    int restart_delay_ms_ = 0;
    int last_restart_delay_ms_ = 0;
    QElapsedTimer running_since_;
};
