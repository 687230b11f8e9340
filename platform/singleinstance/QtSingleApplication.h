#pragma once
// A QApplication of which one process per program file and user runs: the first process holds a
// lock file and serves an owner-only local socket in the user's runtime folder; later processes see
// isRunning() and hand their message to it with sendMessage. Main thread.

#include <QApplication>
#include <QString>

class QLockFile;
class QLocalServer;

class QtSingleApplication : public QApplication {
    Q_OBJECT
public:
    // An empty appId derives the instance key from the program file.
    QtSingleApplication(int &argc, char **argv, bool guiEnabled = true, const QString &appId = QString());
    ~QtSingleApplication() override;

    // Another live process owns the instance key.
    bool isRunning() const { return !primary_; }
    // Delivers |message| to the running process; true once it acknowledged it within |timeoutMs|.
    bool sendMessage(const QString &message, int timeoutMs = 5000);
    QString id() const { return key_; }

    // The instance key of an application id (the canonical program file when the id is empty).
    static QString instanceKey(const QString &appIdOrProgram);
    // Where the lock file and the socket of a key live (the user's runtime folder).
    static QString lockPath(const QString &key);
    static QString serverPath(const QString &key);

signals:
    void messageReceived(const QString &message);

private:
    void onNewConnection();

    QString key_;
    QLockFile *lock_ = nullptr;
    QLocalServer *server_ = nullptr;
    bool primary_ = false;
};
