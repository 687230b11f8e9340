#pragma once
// A real OpenSSH sshd on 127.0.0.1 at a free port, run by the test as its own user with a throw-away
// host key and user key (key login only, unless it is asked to check the system's passwords). Its
// log names each login.
//
// The port lies below the system's ephemeral range, which the kernel never hands to a connection or
// to another test's free-port probe, so a server killed and started again finds its port still free
// once the old processes are gone.

#include "../../support/PeerProcesses.h"

#include <QDir>
#include <QFile>
#include <QDeadlineTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <algorithm>

#include <signal.h>
#include <unistd.h>

namespace ferrytest {

inline quint16 freePortForTest()
{
    int ephemeralLow = 32768;
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (range.open(QIODevice::ReadOnly))
        ephemeralLow = qMax(12000, range.readAll().simplified().split(' ').value(0).toInt());
    for (int attempt = 0; attempt < 200; ++attempt) {
        const auto candidate = quint16(10000 + QRandomGenerator::global()->bounded(ephemeralLow - 10000));
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, candidate))
            return candidate;
    }
    return kvtest::freePort();
}

// True once nothing listens on 127.0.0.1:port (a socket still closing does not count).
inline bool portFree(quint16 port)
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, port);
}

// True once pid has ended (gone, or a zombie whose sockets are closed).
inline bool processGone(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray s = stat.readAll();
    const int close = s.lastIndexOf(')');
    return close < 0 || s.mid(close + 2, 1) == "Z" || s.mid(close + 2, 1) == "X";
}

class SshdPeer {
public:
    ~SshdPeer() { stop(); }

    static bool available() { return QFileInfo("/usr/sbin/sshd").isExecutable() && QFileInfo("/usr/bin/ssh-keygen").isExecutable(); }

    static bool keygen(const QString& path)
    {
        QFile::remove(path);
        QFile::remove(path + ".pub");
        return QProcess::execute("/usr/bin/ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-f", path}) == 0;
    }

    // dir holds the keys, configuration and log; a new host key is made unless one is there.
    // Relative SFTP paths start at startDir.
    bool start(const QString& dir, const QString& startDir, quint16 wantedPort = 0)
    {
        dir_ = dir;
        QDir().mkpath(dir);
        if (!QFile::exists(dir + "/host_key") && !keygen(dir + "/host_key"))
            return false;
        if (!QFile::exists(dir + "/user_key")) {
            if (!keygen(dir + "/user_key"))
                return false;
            QFile::copy(dir + "/user_key.pub", dir + "/authorized_keys");
        }
        if (geteuid() == 0)
            QDir().mkpath("/run/sshd");
        port = wantedPort ? wantedPort : freePortForTest();
        QFile conf(dir + "/sshd_config");
        if (!conf.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        conf.write(QStringLiteral("Port %1\nListenAddress 127.0.0.1\nHostKey %2/host_key\nPidFile %2/sshd.pid\n"
                                  "AuthorizedKeysFile %2/authorized_keys\nPasswordAuthentication %4\n"
                                  "KbdInteractiveAuthentication no\nPubkeyAuthentication %5\nUsePAM no\n"
                                  "StrictModes no\nPermitRootLogin yes\nLogLevel VERBOSE\n"
                                  "Subsystem sftp internal-sftp -d %3\n")
                       .arg(port)
                       .arg(dir, startDir, passwordLogins ? QStringLiteral("yes") : QStringLiteral("no"),
                            passwordLogins ? QStringLiteral("no") : QStringLiteral("yes"))
                       .toUtf8());
        conf.close();
        process.setProcessChannelMode(QProcess::MergedChannels);
        // A port asked for again may still be held a moment by a socket of the old server's last
        // session: sshd then gives up binding, and is started again until the bound.
        QDeadlineTimer deadline(30000);
        do {
            if (!portFree(port)) {
                QTest::qWait(50);
                continue;
            }
            process.start("/usr/sbin/sshd", {"-D", "-f", conf.fileName(), "-E", dir + "/sshd.log"});
            if (!process.waitForStarted(5000))
                return false;
            while (process.state() == QProcess::Running && !deadline.hasExpired()) {
                QTcpSocket probe;
                probe.connectToHost(QHostAddress::LocalHost, port);
                if (probe.waitForConnected(200) && probe.waitForReadyRead(2000) && probe.readAll().startsWith("SSH-"))
                    return true;
                QTest::qWait(20);
            }
            process.waitForFinished(5000);
        } while (!deadline.hasExpired());
        qWarning() << "sshd did not start on port" << port << process.readAll() << log();
        stop();
        return false;
    }

    // Ends sshd and every session process it forked, at once, and returns when all of them are gone
    // and the port is free again (a kill is delivered, not done, when ::kill returns).
    bool kill()
    {
        const qint64 root = process.processId();
        const QList<qint64> tree = root > 0 ? kvtest::processTree(root) : QList<qint64>();
        for (qint64 pid : tree)
            ::kill(pid_t(pid), SIGKILL);
        stop();
        QDeadlineTimer deadline(30000);
        auto gone = [&] { return std::all_of(tree.begin(), tree.end(), processGone) && portFree(port); };
        while (!gone() && !deadline.hasExpired())
            QTest::qWait(20);
        return gone();
    }

    void stop()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    QString log() const
    {
        QFile f(dir_ + "/sshd.log");
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // Logins so far (the readiness probe logs a connection but never logs in).
    int connections() const { return log().count(QRegularExpression("Accepted (publickey|password) ")); }
    QString userKey() const { return dir_ + "/user_key"; }

    quint16 port = 0;
    // Set before start: the server checks the system's passwords (it must run as root to read them)
    // and takes no keys.
    bool passwordLogins = false;
    QProcess process;

private:
    QString dir_;
};

}  // namespace ferrytest
