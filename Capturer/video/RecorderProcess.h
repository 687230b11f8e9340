#pragma once
// One encoder run at a time for a recorder: starts ffmpeg with an argument list (never a shell
// line), stops a recording by "q" on its standard input, bounds every wait, and tells how the
// run ended. Owned by its recorder; GUI thread only.

#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTimer>

class RecorderProcess : public QObject {
    Q_OBJECT

public:
    explicit RecorderProcess(QObject *parent = nullptr);

    // False (and logged) when the encoder is missing or a run still finishes.
    bool start(const QString &program, const QStringList &arguments, const char *who);
    // Asks a recording to end; it is killed if it has not ended within limitMs.
    void quit(int limitMs);
    // A run that must end by itself within limitMs (a conversion pass).
    void bound(int limitMs);
    bool busy() const { return process.state() != QProcess::NotRunning || starting; }
    QStringList lastArguments() const { return arguments_; }

signals:
    // The run ended: ok when it exited normally with status 0.
    void ended(bool ok);

private:
    QProcess process;
    QTimer limit;
    QStringList arguments_;
    QString who_;
    bool starting = false;
    bool reported = false;
    QByteArray errorTail;
};
