#pragma once
// A real OpenSSH sshd on 127.0.0.1 at a free port, run by the test as its own user with a throw-away
// host key and user key (key login only: a test's server has no password to check). Its log names
// each login.

#include "../../support/PeerProcesses.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <signal.h>
#include <unistd.h>

namespace ferrytest {

inline quint16 freePortForTest()
{
    return kvtest::freePort();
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
                                  "AuthorizedKeysFile %2/authorized_keys\nPasswordAuthentication no\n"
                                  "KbdInteractiveAuthentication no\nPubkeyAuthentication yes\nUsePAM no\n"
                                  "StrictModes no\nPermitRootLogin yes\nLogLevel VERBOSE\n"
                                  "Subsystem sftp internal-sftp -d %3\n")
                       .arg(port)
                       .arg(dir, startDir)
                       .toUtf8());
        conf.close();
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start("/usr/sbin/sshd", {"-D", "-f", conf.fileName(), "-E", dir + "/sshd.log"});
        if (!process.waitForStarted(5000))
            return false;
        for (int i = 0; i < 200 && process.state() == QProcess::Running; ++i) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port);
            if (probe.waitForConnected(200) && probe.waitForReadyRead(2000) && probe.readAll().startsWith("SSH-"))
                return true;
            QTest::qWait(20);
        }
        qWarning() << "sshd did not start:" << process.readAll() << log();
        return false;
    }

    // Ends sshd and every session process it forked, at once.
    void kill()
    {
        const qint64 root = process.processId();
        if (root > 0) {
            for (qint64 pid : kvtest::processTree(root))
                ::kill(pid_t(pid), SIGKILL);
        }
        stop();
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
    int connections() const { return log().count("Accepted publickey"); }
    QString userKey() const { return dir_ + "/user_key"; }

    quint16 port = 0;
    QProcess process;

private:
    QString dir_;
};

}  // namespace ferrytest
