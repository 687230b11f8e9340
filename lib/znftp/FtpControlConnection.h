#pragma once

// FtpControlConnection: one client's control connection: login, the command set and its replies.
// Deletes itself when its socket disconnects. Child of the FtpServer, on the server's thread.

#include <QObject>
#include <QPointer>
#include <QString>

class DataConnection;
class FtpCommand;
class QSslSocket;

class FtpControlConnection : public QObject
{
    Q_OBJECT
public:
    FtpControlConnection(QObject* parent, QSslSocket* socket, const QString& rootPath,
                         const QString& userName = QString(), const QString& password = QString(),
                         bool readOnly = false);
    ~FtpControlConnection() override;

    // The longest command line taken, its line end included; a longer one ends the connection.
    static constexpr int kMaxCommandLine = 4096;

public slots:
    void reply(const QString& replyCode);
    void acceptNewData();
    void disconnectFromHost();

private:
    void processCommand(const QString& entireCommand);
    void refuseLongLine();
    // Maps a client path to a local one inside the root; empty when it would lead outside.
    QString toLocalPath(const QString& fileName) const;
    QString toClientPath(const QString& fileName) const;
    bool insideRoot(const QString& localPath) const;
    void startOrScheduleCommand(FtpCommand* ftpCommand);
    void parseCommand(const QString& entireCommand, QString* command, QString* commandParameters) const;
    qint64 restOffset() const;

    void pwd();
    void cwd(const QString& dir);
    void cdup();
    void pass(const QString& password);
    void auth(const QString& command);
    void feat();
    void port(const QString& addressAndPort);
    void pasv();
    void list(const QString& dir, bool nameListOnly);
    void retr(const QString& fileName);
    void stor(const QString& fileName, bool appendMode);
    void size(const QString& fileName);
    void mkd(const QString& dir);
    void rmd(const QString& dir);
    void dele(const QString& fileName);
    void rnto(const QString& fileName);
    void quit();
    void prot(const QString& protectionLevel);

    QSslSocket* socket;
    QString currentFolder;
    QString previousCommand;
    bool loggedIn = false;
    QString userName;
    QString password;
    QString rootPath;
    QString canonicalRoot;
    bool encryptData = false;
    bool readOnly;
    DataConnection* dataConnection;
    bool lineTooLong = false;
};
