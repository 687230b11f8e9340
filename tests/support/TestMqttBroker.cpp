/*
 * Runs the broker as a child process and judges its readiness by its output, then by a test
 * connection. The port is picked once and kept in port_ for the object's life, so start() after
 * kill() or stop() comes back at the same address. publish() and subscribe() launch the
 * command-line clients against that port, so start() has to succeed first. What a subscriber
 * prints is turned back into raw bytes by payloads().
 */
#include "TestMqttBroker.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

#include <pwd.h>
#include <unistd.h>

namespace kvtest {

namespace {

// Binds to port 0 to get a number from the system; the probe closes on return, which lets the
// broker bind it. 0 means failure.
int freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// Empty when the user id has no passwd entry; start() then writes no user line.
QString currentUserName()
{
    const passwd* entry = getpwuid(getuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

} // namespace

TestMqttBroker::TestMqttBroker() = default;

TestMqttBroker::~TestMqttBroker() { stop(); }

int TestMqttBroker::reservePort()
{
    if (!port_)
        port_ = freePort();
    return port_;
}

bool TestMqttBroker::start(int timeoutMs)
{
    if (isRunning())
        return true;
    if (!port_)
        port_ = freePort();
    if (!port_ || !dir_.isValid())
        return false;
    const QString configPath = dir_.filePath(QStringLiteral("mosquitto.conf"));
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QString text = QStringLiteral("listener %1 127.0.0.1\nallow_anonymous true\npersistence false\n").arg(port_);
    const QString user = currentUserName();
    // Started by root, mosquitto would otherwise switch to its own user and lose the test's files.
    if (!user.isEmpty())
        text += QStringLiteral("user %1\n").arg(user);
    text += extraConfig_;
    // Ends the last extra line if the caller left off its newline.
    text += QLatin1Char('\n');
    config.write(text.toUtf8());
    // Flushes the buffered text to disk before the broker reads it.
    config.close();

    process_.reset(new QProcess());
    // The loop below then finds the startup message whether it goes to stdout or stderr.
    process_->setProcessChannelMode(QProcess::MergedChannels);
    process_->start(QStringLiteral("mosquitto"), {QStringLiteral("-c"), configPath});
    if (!process_->waitForStarted(timeoutMs))
        return false;
    // Launching had its own timeoutMs; the log wait and the connection share a second one, so the
    // default can take about 20 s in total.
    QElapsedTimer timer;
    timer.start();
    QByteArray log;
    // The broker says "running" once its listener is open.
    while (!log.contains(" running") && timer.elapsed() < timeoutMs && process_->state() == QProcess::Running) {
        // At least 1 ms, because Qt takes -1 as "wait forever": 10000 - 10001 would block for
        // good.
        process_->waitForReadyRead(int(qMax<qint64>(1, timeoutMs - timer.elapsed())));
        log += process_->readAll();
    }
    if (!log.contains(" running"))
        return false;
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port_));
    return socket.waitForConnected(int(qMax<qint64>(1, timeoutMs - timer.elapsed())));
}

void TestMqttBroker::kill()
{
    if (!process_)
        return;
    process_->kill();
    process_->waitForFinished(10000);
    process_.reset();
}

// Does nothing without a process, so the destructor may follow an explicit stop() or kill().
void TestMqttBroker::stop()
{
    if (!process_)
        return;
    process_->terminate();
    if (!process_->waitForFinished(5000)) {
        process_->kill();
        process_->waitForFinished(5000);
    }
    process_.reset();
}

bool TestMqttBroker::isRunning() const { return process_ && process_->state() == QProcess::Running; }

bool TestMqttBroker::publish(const QString& topic, const QByteArray& payload, const QStringList& extra)
{
    QProcess pub;
    QStringList args{QStringLiteral("-h"), host(), QStringLiteral("-p"), QString::number(port_), QStringLiteral("-q"),
                     QStringLiteral("1"), QStringLiteral("-t"), topic, QStringLiteral("-s")};
    args << extra;
    pub.start(QStringLiteral("mosquitto_pub"), args);
    if (!pub.waitForStarted(5000))
        return false;
    pub.write(payload);
    // With -s the client reads its whole stdin as one message, so it sends only after this end of
    // input.
    pub.closeWriteChannel();
    return pub.waitForFinished(10000) && pub.exitStatus() == QProcess::NormalExit && pub.exitCode() == 0;
}

std::unique_ptr<QProcess> TestMqttBroker::subscribe(const QString& topic, int count, const QStringList& extra)
{
    std::unique_ptr<QProcess> sub(new QProcess());
    // -d prints the SUBACK, which tells when the subscription is in place; payloads go to stdout
    // and the debug lines too, so a marker format keeps them apart.
    // Line-buffered, or the SUBACK line would wait in the pipe until the program ends.
    QStringList args{QStringLiteral("-oL"), QStringLiteral("mosquitto_sub"), QStringLiteral("-h"), host(),
                     QStringLiteral("-p"), QString::number(port_), QStringLiteral("-q"), QStringLiteral("1"),
                     QStringLiteral("-t"), topic, QStringLiteral("-C"), QString::number(count),
                     QStringLiteral("-d"), QStringLiteral("-F"), QStringLiteral("MSG %x")};
    args << extra;
    sub->start(QStringLiteral("stdbuf"), args);
    if (!sub->waitForStarted(5000))
        return nullptr;
    QElapsedTimer timer;
    timer.start();
    QByteArray seen;
    while (!seen.contains("received SUBACK") && timer.elapsed() < 10000 && sub->state() == QProcess::Running) {
        sub->waitForReadyRead(100);
        // Peeking leaves the output buffered for the caller, including messages that arrive right
        // after the SUBACK. Repeated bytes in seen do no harm, as it is only searched.
        seen += sub->peek(sub->bytesAvailable());
    }
    if (!seen.contains("received SUBACK"))
        return nullptr;
    return sub;
}

// Hex keeps newlines and zero bytes from breaking the line format: "MSG 6869" gives "hi", a bare
// "MSG " an empty payload, and debug lines are skipped.
QList<QByteArray> TestMqttBroker::payloads(const QByteArray& output)
{
    QList<QByteArray> list;
    for (const QByteArray& line : output.split('\n'))
        if (line.startsWith("MSG "))
            list.append(QByteArray::fromHex(line.mid(4).trimmed()));
    return list;
}

} // namespace kvtest
