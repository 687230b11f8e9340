/*
 * Runs the encoder process and reports its end through ended(). start() launches it, quit() asks
 * it to finish, and the single-shot limit timer, armed by quit() or bound(), kills it if it takes
 * too long. A failed launch and a finished run arrive by different signals, and the reported flag
 * keeps them to one ended() per launch.
 */
#include "RecorderProcess.h"

#include <QDebug>

RecorderProcess::RecorderProcess(QObject *parent) : QObject(parent)
{
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, this, [this]() {
        qWarning().noquote() << who_ << "the encoder did not end in time and is stopped";
        // The kill makes finished arrive with CrashExit, so ended(false) is emitted there.
        process.kill();
    });
    connect(&process, &QProcess::started, this, [this]() { starting = false; });
    // The encoder's last words, for the log when a run fails.
    connect(&process, &QProcess::readyReadStandardError, this, [this]() {
        errorTail += process.readAllStandardError();
        if (errorTail.size() > 2048)
            errorTail = errorTail.right(2048);
    });
    connect(&process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // Other errors, such as a crash, are left to the finished handler; a failed launch never
        // reaches it.
        if (error != QProcess::FailedToStart)
            return;
        starting = false;
        limit.stop();
        qWarning().noquote() << who_ << "the encoder could not be started:" << process.errorString();
        if (!reported) {
            reported = true;
            emit ended(false);
        }
    });
    connect(&process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this](int code, QProcess::ExitStatus status) {
                limit.stop();
                errorTail = (errorTail + process.readAllStandardError()).right(2048);
                const bool ok = status == QProcess::NormalExit && code == 0;
                if (!ok)
                    qWarning().noquote() << who_ << "the encoder ended with" << code << "("
                                         << (status == QProcess::NormalExit ? "exit" : "crash") << "), arguments"
                                         << arguments_.join(' ') << ":" << QString::fromLocal8Bit(errorTail).trimmed();
                if (!reported) {
                    reported = true;
                    emit ended(ok);
                }
            });
}

bool RecorderProcess::start(const QString &program, const QStringList &arguments, const char *who)
{
    who_ = QString::fromLatin1(who);
    if (program.isEmpty()) {
        qWarning().noquote() << who_ << "no ffmpeg in the program folder or on the PATH: nothing recorded";
        return false;
    }
    if (busy()) {
        qWarning().noquote() << who_ << "the last recording is still being finished: nothing started";
        return false;
    }
    arguments_ = arguments;
    // These flags are reset before process.start(), since a failed launch may be signalled from
    // inside that call.
    reported = false;
    starting = true;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardOutputFile(QProcess::nullDevice());
    errorTail.clear();
    process.start(program, arguments, QIODevice::ReadWrite);
    return true;
}

void RecorderProcess::quit(int limitMs)
{
    if (process.state() == QProcess::NotRunning)
        return;
    // ffmpeg takes q on its standard input as a request to stop and complete the file, which a
    // kill would cut short.
    process.write("q\n\r");
    limit.start(limitMs);
}

void RecorderProcess::bound(int limitMs)
{
    // Suits a run that ends by itself: no q is sent, and another call restarts the countdown.
    limit.start(limitMs);
}
