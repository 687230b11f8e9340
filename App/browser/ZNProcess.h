#pragma once

#include "IPCTransmit.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QStringList>
#include <QVariantList>

#include <deque>

class QTimer;
class QFileSystemWatcher;
class ZNLocalClient;

// Starts the helper service as a child process, opens the local link to it once it runs, sends
// the browser's calls and routes what comes back: replies to the call-back filed under their
// request id, requests from the service as OnProcessMessageNotify. Every call with a call-back
// hears at least one answer: its plugin's, or an error when the service stops before answering,
// when its page has too many calls waiting or when the link has no room for it. A live link is
// watched with a heartbeat call; a service that stops answering it is killed and started again.
// The service starts with none of the browser's descriptors besides its standard ones. Restarts
// back off when the service keeps failing. Main thread only.
class ZNProcess : public QObject, public IPCTransmit {
    Q_OBJECT
public:
    enum ZNProcessState { NotRunning = QProcess::NotRunning, Starting = QProcess::Starting, Running = QProcess::Running };
    Q_ENUM(ZNProcessState)

    ZNProcess(const QString& program, const QStringList& arguments, int moduleId, QObject* parent = nullptr);
    ~ZNProcess() override;

    void Start(const QStringList& arguments);
    // Sends a call; the call-back (may be empty) gets every reply carrying its request id. owner
    // names the page document that waits for the answer, 0 for the browser itself: each owner has
    // at most MaxCallsPerOwner calls waiting for a first answer.
    void SendMessage(const QString& name, const QVariantList& arguments, CallbackFunc callback, quint64 owner = 0);
    // The owner has gone (its document was replaced or closed): its calls wait no more, and their
    // call-backs are dropped without a call.
    void ReleaseOwner(quint64 owner);
    int WaitingCallsOf(quint64 owner) const { return waiting_per_owner_.value(owner); }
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
    // Calls waiting for their first answer.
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
        // A heartbeat goes out this long after the last one was answered; a service that leaves
        // one unanswered for heartbeatTimeoutMs is stuck.
        int heartbeatIntervalMs = 3000;
        int heartbeatTimeoutMs = 10000;
        // A service whose heartbeat waits behind a call still unanswered is inside that call (a
        // device library that blocks until its card is read): it is given this long in all before
        // it counts as stuck. A stopped process gets none of it.
        int busyGraceMs = 60000;
    };
    // Test hook for the waits above.
    static void SetTimingForTest(const Timing& timing);
    static Timing CurrentTiming();

    // Calls of one owner waiting for their first answer, at most; the next one is answered at once
    // with kCodeTooManyCalls.
    static constexpr int kMaxCallsPerOwner = 2000;
    // Answered calls whose call-backs still take further answers (a call may be answered several
    // times), at most; the oldest answered go first. Calls still waiting are never dropped.
    static constexpr int kMaxAnsweredCallbacks = 2000;
    static void SetMaxCallsPerOwnerForTest(int calls);  // 0: the default
    static int MaxCallsPerOwner();

    // The codes of the answers the supervisor gives itself, to the call's own call-back name.
    static constexpr int kCodeServiceLost = -97;   // "helper service stopped before answering"
    static constexpr int kCodeTooManyCalls = -96;  // "too many calls waiting for the helper service"
    static constexpr int kCodeLinkBusy = -95;      // "helper service is not taking calls"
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
    struct Waiting {
        CallbackFunc callback;
        quint64 owner = 0;
        std::string funcName;  // the page's call-back the call names
    };

    void SendFrame(int requestId, const QByteArray& frame);
    void ConnectClient();
    void FlushPending();
    void DropCallbacksOfGoneInstance();
    void DropClient();
    // Takes a waiting call out of the table (false when it is not there).
    bool TakeWaiting(int requestId, Waiting* out);
    static void Answer(const Waiting& waiting, int code, const char* msg);
    void SendHeartbeat();
    void OnHeartbeatMissed();

    QProcess* process_ = nullptr;
    ZNLocalClient* client_ = nullptr;
    QString program_;
    QMap<int, Waiting> callbacks_;              // calls waiting for their first answer
    QHash<quint64, int> waiting_per_owner_;
    QMap<int, CallbackFunc> answered_;           // answered, still taking further answers
    std::deque<int> answered_order_;
    QTimer* heartbeat_timer_ = nullptr;          // the next heartbeat
    QTimer* heartbeat_deadline_ = nullptr;       // the one out has to be answered by then
    int heartbeat_id_ = 0;
    int module_id_ = 0;
    QString server_name_;
    QStringList arguments_;

    std::deque<std::pair<int, QByteArray>> pending_;
    qint64 pending_bytes_ = 0;
    QTimer* restart_timer_ = nullptr;
    int restart_delay_ms_ = 0;
    int last_restart_delay_ms_ = 0;
    // Watches the service's socket folder while a started copy has not opened its server yet.
    QFileSystemWatcher* server_watch_ = nullptr;
    quint64 stale_server_inode_ = 0;
    int server_watch_generation_ = 0;  // which start the watch belongs to  // the socket file a dead copy left, not to be taken for the new one
    void WatchForServer();
    void StopWatchingForServer();
    QElapsedTimer running_since_;
    QElapsedTimer busy_since_;  // the heartbeat has waited behind an unanswered call since then
};
