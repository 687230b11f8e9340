#pragma once
// Debian's mosquitto broker for tests and benchmarks: listens on 127.0.0.1 at a free port with a
// throw-away configuration (anonymous clients, no persistence, optionally an ACL), and can be killed
// hard and started again on the same port. Also runs mosquitto_pub / mosquitto_sub against it.
// Use from one thread.

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace kvtest {

class TestMqttBroker {
public:
    TestMqttBroker();
    ~TestMqttBroker();
    TestMqttBroker(const TestMqttBroker&) = delete;
    TestMqttBroker& operator=(const TestMqttBroker&) = delete;

    // Lines added to the broker's configuration (before start), e.g. an ACL file's path.
    void setExtraConfig(const QString& lines) { extraConfig_ = lines; }
    // Starts the broker (again on the same port once it has run); true when it accepts clients.
    bool start(int timeoutMs = 10000);
    // SIGKILL, waits for the process to be gone.
    void kill();
    void stop();
    bool isRunning() const;
    int port() const { return port_; }
    // Picks the port now, so a client can be pointed at it before the broker runs.
    int reservePort();
    QString host() const { return QStringLiteral("127.0.0.1"); }
    QString dir() const { return dir_.path(); }

    // mosquitto_pub of one QoS-1 message; true when it exited with 0.
    bool publish(const QString& topic, const QByteArray& payload, const QStringList& extra = QStringList());
    // A mosquitto_sub on topic that prints each message's payload and ends after count messages.
    // The subscription is in place when this returns true.
    std::unique_ptr<QProcess> subscribe(const QString& topic, int count, const QStringList& extra = QStringList());
    // The payloads in a subscriber's output, byte for byte.
    static QList<QByteArray> payloads(const QByteArray& output);

private:
    QTemporaryDir dir_;
    QString extraConfig_;
    std::unique_ptr<QProcess> process_;
    int port_ = 0;
};

} // namespace kvtest
