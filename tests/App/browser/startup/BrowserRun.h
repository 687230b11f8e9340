#pragma once
// The browser program started as a real process for a test, with the test's display and a log on
// standard output; what its process tree (the browser, the engine's sub-processes, the helper
// service) has open is read from /proc.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QStringList>
#include <QtTest>

#include <unistd.h>

// Sets a key of group Security in the main settings file the browser will read (the
// administrator's list of sites, the user's answers).
inline bool setSecurityForBrowser(const QByteArray& key, const QString& value)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                           + QStringLiteral("/Korvanta/config");
    QFile file(folder + QStringLiteral("/Korvanta.ini"));
    if (!QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    return file.write("\n[Security]\n" + key + "=" + value.toUtf8() + "\n") > 0;
}

// Puts a site of the test's pages on the administrator's list, as a deployment lists its own sites.
inline bool trustSiteForBrowser(const QString& origin) { return setSecurityForBrowser("trustedOrigins", origin); }

class BrowserRun {
public:
    BrowserRun(const QString& program, const QStringList& arguments, const QProcessEnvironment& extra = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& key : extra.keys())
            env.insert(key, extra.value(key));
        start(program, arguments, env);
    }
    // The built browser, in exactly the environment the test gives.
    explicit BrowserRun(const QProcessEnvironment& environment, const QStringList& arguments = QStringList())
    {
        start(QStringLiteral(KORVANTA_BIN_DIR "/Korvanta"), arguments, environment);
    }
    ~BrowserRun()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        // The quit sequence ends the helper service and the engine's processes too.
        process.terminate();
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
    QString log() const { return QString::fromUtf8(output); }
    // What was logged after output held |mark| bytes (a byte count: the log is not all ASCII).
    QString logSince(int mark) const { return QString::fromUtf8(output.mid(mark)); }

    // Waits until the log holds |text|; false when it did not come or the browser ended first.
    bool waitFor(const QString& text, int timeoutMs = 60000)
    {
        QElapsedTimer t;
        t.start();
        while (!log().contains(text)) {
            if (t.elapsed() > timeoutMs || process.state() == QProcess::NotRunning)
                return log().contains(text);
            QTest::qWait(20);
        }
        return true;
    }
    // The exit code, or 999 when the process still runs after timeoutMs.
    int finish(int timeoutMs = 60000)
    {
        QElapsedTimer t;
        t.start();
        while (process.state() != QProcess::NotRunning && t.elapsed() < timeoutMs)
            QTest::qWait(20);
        output += process.readAll();
        return process.state() == QProcess::NotRunning ? qint8(quint8(process.exitCode())) : 999;
    }

private:
    void start(const QString& program, const QStringList& arguments, QProcessEnvironment env)
    {
        env.insert(QStringLiteral("KORVANTA_LOG_STDOUT"), QStringLiteral("1"));
        if (::getuid() == 0)
            env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        if (!env.contains(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS")))
            env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--disable-gpu"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&process, &QProcess::readyRead, [this]() { output += process.readAll(); });
        process.start(program, arguments);
    }

public:

    QList<qint64> processTree() const { return processTreeOf(process.processId()); }
    // The browser's and its engine's sockets; the helper service it starts is left out, since its
    // plugins keep local servers of their own.
    QStringList listeningSockets() const
    {
        return listeningSocketsOf(process.processId(), {QStringLiteral("KorvantaHelperService")});
    }

    // A process and every process below it, but for the sub-trees of the programs named in skip.
    static QList<qint64> processTreeOf(qint64 root, const QStringList& skip = {})
    {
        QHash<qint64, QList<qint64>> children;
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool ok = false;
            const qint64 pid = entry.toLongLong(&ok);
            if (!ok)
                continue;
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            // "pid (name) state ppid ...": the name may hold blanks and brackets.
            const QByteArray line = stat.readAll();
            const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (rest.size() > 1)
                children[rest.at(1).toLongLong()] << pid;
        }
        QList<qint64> tree{root};
        for (int i = 0; i < tree.size(); ++i) {
            for (qint64 child : children.value(tree.at(i))) {
                const QString program = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(child))).fileName();
                if (!skip.contains(program))
                    tree << child;
            }
        }
        return tree;
    }

    // "address:port" of every TCP socket that a process tree listens on.
    static QStringList listeningSocketsOf(qint64 root, const QStringList& skip = {})
    {
        QSet<QByteArray> inodes;
        for (qint64 pid : processTreeOf(root, skip)) {
            const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
            for (const QString& fd : QDir(fds).entryList(QDir::Files | QDir::System)) {
                const QByteArray raw = readLink(fds + QLatin1Char('/') + fd);
                if (raw.startsWith("socket:["))
                    inodes << raw.mid(8, raw.size() - 9);
            }
        }
        QStringList sockets;
        for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
            QFile file(QString::fromLatin1(table));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray& line : file.readAll().split('\n')) {
                const QList<QByteArray> f = line.simplified().split(' ');
                if (f.size() < 10 || f.at(3) != "0A" || !inodes.contains(f.at(9)))
                    continue;
                sockets << address(f.at(1));
            }
        }
        sockets.removeDuplicates();
        return sockets;
    }

    QProcess process;
    QByteArray output;

private:
    // The bare link text ("socket:[inode]"), which QFile would resolve as a path.
    static QByteArray readLink(const QString& path)
    {
        char buffer[256];
        const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
        return n > 0 ? QByteArray(buffer, int(n)) : QByteArray();
    }
    // "0100007F:81A1" (IPv4) or 32 hex digits and a port (IPv6), each word in host order.
    static QString address(const QByteArray& field)
    {
        const QList<QByteArray> parts = field.split(':');
        const QByteArray hex = QByteArray::fromHex(parts.value(0));
        const int port = parts.value(1).toInt(nullptr, 16);
        QHostAddress host;
        if (hex.size() == 4) {
            host = QHostAddress(quint32(quint8(hex[3])) << 24 | quint32(quint8(hex[2])) << 16
                                | quint32(quint8(hex[1])) << 8 | quint32(quint8(hex[0])));
        } else if (hex.size() == 16) {
            Q_IPV6ADDR v6;
            for (int word = 0; word < 4; ++word)
                for (int b = 0; b < 4; ++b)
                    v6[word * 4 + b] = quint8(hex[word * 4 + 3 - b]);
            host = QHostAddress(v6);
        }
        return QStringLiteral("%1:%2").arg(host.toString()).arg(port);
    }
};

// What the browser logs once its message loop runs.
inline const char* browserReady() { return "run cef message loop"; }
