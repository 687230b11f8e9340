#pragma once
// One run of the browser program in an environment the test gives, its log on standard output.

#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

#include <unistd.h>

class BrowserRun
{
public:
    BrowserRun(QProcessEnvironment env, const QStringList &arguments = QStringList())
    {
        env.insert(QStringLiteral("KORVANTA_LOG_STDOUT"), QStringLiteral("1"));
        if (::getuid() == 0)
            env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        if (!env.contains(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS")))
            env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--disable-gpu"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&process, &QProcess::readyRead, [this]() { output += process.readAll(); });
        process.start(QStringLiteral(KORVANTA_BIN_DIR "/Korvanta"), arguments);
    }
    ~BrowserRun()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
    bool waitFor(const QString &text, int timeoutMs = 60000)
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
    QString log() const { return QString::fromUtf8(output); }

    QProcess process;
    QByteArray output;
};

inline const char *browserReady() { return "run cef message loop"; }
