/*
 * Serves the control channel of one FTP client. acceptNewData takes one line at a time and passes
 * it to processCommand, which applies the login and read-only checks and then calls a handler.
 * File arguments go through toLocalPath, which returns an empty string for a path outside the
 * root; handlers that touch the file system themselves answer that with 550. Listings and
 * transfers become FtpCommand objects run by the DataConnection, whose replies come back through
 * reply. previousCommand links the pairs USER/PASS, REST/transfer and RNFR/RNTO, so the second of
 * a pair must directly follow the first.
 */
#include "FtpControlConnection.h"

#include "DataConnection.h"
#include "FtpListCommand.h"
#include "FtpRetrCommand.h"
#include "FtpServerSettings.h"
#include "FtpStorCommand.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSslSocket>
#include <QTimer>
#include <QtDebug>

#include <sys/socket.h>

// Takes ownership of the socket. The canonical root is resolved once, here: if rootPath does not
// exist at this moment the result is empty, and insideRoot then refuses every path for the life of
// the connection.
FtpControlConnection::FtpControlConnection(QObject* parent, QSslSocket* socket, const QString& rootPath,
                                           const QString& userName, const QString& password, bool readOnly)
    : QObject(parent)
    , socket(socket)
    , currentFolder(QStringLiteral("/"))
    , userName(userName)
    , password(password)
    , rootPath(rootPath)
    , canonicalRoot(QFileInfo(rootPath).canonicalFilePath())
    , readOnly(readOnly)
{
    socket->setParent(this);
    // A line is taken whole or not at all: what the socket holds beyond the longest line is left
    // in the kernel, so a client that never ends its line costs no memory.
    socket->setReadBufferSize(kMaxCommandLine + 1);
    // Each reply goes out in one write: held back for the acknowledgement of the one before (which
    // the client delays, as it has nothing to send), a transfer's closing reply would wait 40 ms.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(socket, &QIODevice::readyRead, this, &FtpControlConnection::acceptNewData);
    // The data connection and a command running on it are descendants of this object, so losing
    // the control connection also ends a transfer in progress.
    connect(socket, &QAbstractSocket::disconnected, this, &QObject::deleteLater);
    dataConnection = new DataConnection(this, socket);
    reply(QStringLiteral("220 Welcome to the FTP server."));
}

FtpControlConnection::~FtpControlConnection() = default;

// Handles at most one line per call and then queues itself. readyRead is not raised again for
// bytes already buffered, so when "USER x" and "PASS y" arrive together the second line is reached
// only through the timer. The chain stops when no full line is left.
void FtpControlConnection::acceptNewData()
{
    if (lineTooLong) {
        socket->readAll();  // what the client still sends after the answer is dropped
        return;
    }
    if (!socket->canReadLine()) {
        // No line end yet and already more bytes than a line may have. The buffer limit of
        // kMaxCommandLine + 1 leaves room for the one byte that makes this true; with a limit of
        // kMaxCommandLine a plain socket would stop reading and the client would get no answer.
        if (socket->bytesAvailable() > kMaxCommandLine)
            refuseLongLine();
        return;
    }
    const QByteArray bytes = socket->readLine(kMaxCommandLine + 1);
    // The size includes the line ending: with a limit of N, a line ended by CR LF can carry N - 2
    // bytes of text.
    if (bytes.size() > kMaxCommandLine || !bytes.endsWith('\n')) {
        refuseLongLine();
        return;
    }
    const QString line = QString::fromUtf8(bytes).trimmed();
    processCommand(line);
    QTimer::singleShot(0, this, &FtpControlConnection::acceptNewData);
}

// Sets lineTooLong before anything else, so that acceptNewData discards all further input instead
// of parsing the tail of the long line as a command.
void FtpControlConnection::refuseLongLine()
{
    lineTooLong = true;
    qWarning() << "FtpControlConnection: a command line longer than" << kMaxCommandLine << "bytes from"
               << socket->peerAddress().toString() << ", closing the connection";
    reply(QStringLiteral("500 Command line too long."));
    // Half-closed, so the client reads the answer and then the end: a close with bytes of its
    // still unread would reset the connection, and the answer could be lost with it. The rest of
    // what it sends is dropped; a client that does not close goes after two seconds.
    socket->flush();
    ::shutdown(int(socket->socketDescriptor()), SHUT_WR);
    // The socket is the timer's context, so the call is dropped if the socket is destroyed sooner.
    // Aborting raises disconnected, which deletes this object.
    QTimer::singleShot(2000, socket, [socket = socket] { socket->abort(); });
}

// Bytes already written are still sent before the socket closes, so the 221 reply of quit gets
// out.
void FtpControlConnection::disconnectFromHost()
{
    socket->disconnectFromHost();
}

// Splits at the first space only, so "retr my file.txt" gives "RETR" and "my file.txt". The
// command comes back in upper case, which the comparisons elsewhere rely on; the parameters keep
// their case. Without a space the parameters are empty.
void FtpControlConnection::parseCommand(const QString& entireCommand, QString* command,
                                        QString* commandParameters) const
{
    const int pos = entireCommand.indexOf(QLatin1Char(' '));
    if (pos != -1) {
        *command = entireCommand.left(pos).trimmed().toUpper();
        *commandParameters = entireCommand.mid(pos + 1).trimmed();
    } else {
        *command = entireCommand.trimmed().toUpper();
        commandParameters->clear();
    }
}

void FtpControlConnection::processCommand(const QString& entireCommand)
{
    QString command;
    QString commandParameters;
    parseCommand(entireCommand, &command, &commandParameters);

    // Passwords never reach the log.
    if (command == QLatin1String("PASS"))
        qDebug() << "command" << "PASS ****";
    else
        qDebug() << "command" << entireCommand;

    // Checked by name: a new command that must not work before login has to be added here, and to
    // the list below if it changes files. USER, PASS, QUIT, AUTH and FEAT are left out because a
    // client needs them before it has logged in.
    static const QStringList needLogin = {
        QStringLiteral("PWD"), QStringLiteral("CWD"), QStringLiteral("TYPE"), QStringLiteral("PORT"),
        QStringLiteral("PASV"), QStringLiteral("LIST"), QStringLiteral("RETR"), QStringLiteral("REST"),
        QStringLiteral("NLST"), QStringLiteral("SIZE"), QStringLiteral("SYST"), QStringLiteral("PROT"),
        QStringLiteral("CDUP"), QStringLiteral("OPTS"), QStringLiteral("PBSZ"), QStringLiteral("NOOP"),
        QStringLiteral("STOR"), QStringLiteral("MKD"), QStringLiteral("RMD"), QStringLiteral("DELE"),
        QStringLiteral("RNFR"), QStringLiteral("RNTO"), QStringLiteral("APPE")};
    // RNFR is listed although it changes nothing itself, so a rename in read-only mode is refused
    // at its first step.
    static const QStringList writing = {
        QStringLiteral("STOR"), QStringLiteral("MKD"), QStringLiteral("RMD"), QStringLiteral("DELE"),
        QStringLiteral("RNFR"), QStringLiteral("RNTO"), QStringLiteral("APPE")};

    if (!loggedIn && needLogin.contains(command)) {
        reply(QStringLiteral("530 You must log in first."));
        return;
    }
    if (readOnly && writing.contains(command)) {
        reply(QStringLiteral("550 Can't do that in read-only mode."));
        return;
    }

    if (command == QLatin1String("USER")) {
        reply(QStringLiteral("331 User name OK, need password."));
    } else if (command == QLatin1String("PASS")) {
        pass(commandParameters);
    } else if (command == QLatin1String("QUIT")) {
        quit();
    } else if (command == QLatin1String("AUTH")) {
        auth(commandParameters);
    } else if (command == QLatin1String("FEAT")) {
        feat();
    } else if (command == QLatin1String("PWD")) {
        pwd();
    } else if (command == QLatin1String("CWD")) {
        cwd(commandParameters);
    } else if (command == QLatin1String("CDUP")) {
        cdup();
    } else if (command == QLatin1String("TYPE")) {
        reply(QStringLiteral("200 Command okay."));
    } else if (command == QLatin1String("PORT")) {
        port(commandParameters);
    } else if (command == QLatin1String("PASV")) {
        pasv();
    } else if (command == QLatin1String("LIST") || command == QLatin1String("NLST")) {
        // Drops a leading "-L" flag in either case: "LIST -l /music" lists /music, and "LIST -l"
        // alone leaves an empty path, which stands for the current folder.
        QString path = commandParameters;
        if (path.compare(QLatin1String("-L"), Qt::CaseInsensitive) == 0)
            path.clear();
        else if (path.startsWith(QLatin1String("-L "), Qt::CaseInsensitive))
            path = path.mid(3).trimmed();
        list(toLocalPath(path), command == QLatin1String("NLST"));
    } else if (command == QLatin1String("RETR")) {
        retr(toLocalPath(commandParameters));
    } else if (command == QLatin1String("REST")) {
        // Nothing is stored here. The offset stays in previousCommand, where restOffset looks for
        // it when the next command is a transfer.
        reply(QStringLiteral("350 Requested file action pending further information."));
    } else if (command == QLatin1String("STOR")) {
        stor(toLocalPath(commandParameters), false);
    } else if (command == QLatin1String("APPE")) {
        stor(toLocalPath(commandParameters), true);
    } else if (command == QLatin1String("SIZE")) {
        size(toLocalPath(commandParameters));
    } else if (command == QLatin1String("SYST")) {
        reply(QStringLiteral("215 UNIX"));
    } else if (command == QLatin1String("PROT")) {
        prot(commandParameters.toUpper());
    } else if (command == QLatin1String("OPTS")) {
        if (commandParameters.toUpper() == QLatin1String("UTF8 ON"))
            reply(QStringLiteral("200 Command okay."));
        else
            reply(QStringLiteral("502 Command not implemented."));
    } else if (command == QLatin1String("PBSZ")) {
        if (commandParameters == QLatin1String("0"))
            reply(QStringLiteral("200 Command okay."));
        else
            reply(QStringLiteral("502 Command not implemented."));
    } else if (command == QLatin1String("NOOP")) {
        reply(QStringLiteral("200 Command okay."));
    } else if (command == QLatin1String("MKD")) {
        mkd(toLocalPath(commandParameters));
    } else if (command == QLatin1String("RMD")) {
        rmd(toLocalPath(commandParameters));
    } else if (command == QLatin1String("DELE")) {
        dele(toLocalPath(commandParameters));
    } else if (command == QLatin1String("RNFR")) {
        // The source name is neither checked nor resolved yet; rnto takes it from previousCommand.
        reply(QStringLiteral("350 Requested file action pending further information."));
    } else if (command == QLatin1String("RNTO")) {
        rnto(toLocalPath(commandParameters));
    } else {
        reply(QStringLiteral("502 Command not implemented."));
    }

    // Set after the handler has run, so that pass, rnto and restOffset still see the line before
    // their own. Lines turned away by the login or read-only check return earlier and are not
    // recorded.
    previousCommand = entireCommand;
}

// Also the slot for the replies of running data commands. The text must already begin with its
// three-digit code; only the line end is added.
void FtpControlConnection::reply(const QString& replyCode)
{
    qDebug() << "reply" << replyCode;
    socket->write((replyCode + QStringLiteral("\r\n")).toUtf8());
}

// Resolves a name against currentFolder purely as text, without looking at the disk. In folder
// /a/b, "../c.txt" becomes "/a/c.txt", and "../../../x" becomes "/x", as ".." at the top is
// ignored. An empty name gives the current folder. The result starts with a slash and, apart from
// the root itself, does not end with one.
QString FtpControlConnection::toClientPath(const QString& fileName) const
{
    QString path = fileName;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!path.startsWith(QLatin1Char('/')))
        path = currentFolder + QLatin1Char('/') + path;
    QStringList parts;
    const QStringList pieces = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& piece : pieces) {
        if (piece == QLatin1String("."))
            continue;
        if (piece == QLatin1String("..")) {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts.append(piece);
    }
    return QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

// The textual mapping cannot climb above the root; a link inside the root may still lead out, so the
// nearest existing part of the path is resolved and must lie inside the root as well.
bool FtpControlConnection::insideRoot(const QString& localPath) const
{
    if (canonicalRoot.isEmpty())
        return false;
    // Climbs until something exists, so targets not yet created (MKD, STOR, RNTO) can be checked
    // too: for /srv/ftp/new/a.txt with no "new" folder, the part that gets resolved is /srv/ftp.
    QString probe = localPath;
    for (;;) {
        QFileInfo fi(probe);
        // exists() is false for a link whose target is missing. isSymLink() stops the climb at
        // such a link; its canonical path is empty, so it is refused rather than judged by its
        // parent folder.
        if (fi.exists() || fi.isSymLink()) {
            const QString real = fi.canonicalFilePath();
            if (real.isEmpty())
                return false;
            // Needs its own case: adding a slash to "/" would give "//", which no canonical path
            // starts with.
            if (canonicalRoot == QLatin1String("/"))
                return true;
            // The added slash keeps a sibling out: with the root /srv/ftp, /srv/ftp2/x does not
            // match.
            return real == canonicalRoot || real.startsWith(canonicalRoot + QLatin1Char('/'));
        }
        const QString parent = fi.absolutePath();
        // The parent of "/" is "/" itself, which ends the loop.
        if (parent == probe)
            return false;
        probe = parent;
    }
}

// With the root /srv/ftp and the current folder /a, "b.txt" becomes /srv/ftp/a/b.txt. An empty
// result means refused, and callers must test for it before using the path.
QString FtpControlConnection::toLocalPath(const QString& fileName) const
{
    const QString clientPath = toClientPath(fileName);
    const QString localPath = QDir::cleanPath(rootPath + QLatin1Char('/') + clientPath);
    qDebug() << "to local path" << fileName << "->" << localPath;
    if (!insideRoot(localPath)) {
        qWarning() << "FtpControlConnection::toLocalPath" << "refused, leads outside the root:" << fileName;
        return QString();
    }
    return localPath;
}

// "REST 100" directly followed by RETR gives 100. Any other recorded command in between gives 0,
// as does a parameter that is not a number.
qint64 FtpControlConnection::restOffset() const
{
    QString command;
    QString commandParameters;
    parseCommand(previousCommand, &command, &commandParameters);
    if (command == QLatin1String("REST"))
        return commandParameters.toLongLong();
    return 0;
}

// USER is answered with 331 whatever the name, so a wrong name shows only here, as the same 530 a
// wrong password gets. When no password is configured, PASS succeeds without looking at the name
// or the line before it.
void FtpControlConnection::pass(const QString& password)
{
    QString command;
    QString commandParameters;
    parseCommand(previousCommand, &command, &commandParameters);
    if (this->password.isEmpty()
        || (command == QLatin1String("USER") && commandParameters == userName && password == this->password)) {
        reply(QStringLiteral("230 You are logged in."));
        loggedIn = true;
    } else {
        reply(QStringLiteral("530 User name or password was incorrect."));
    }
}

void FtpControlConnection::auth(const QString& command)
{
    if (command.toUpper() != QLatin1String("TLS")) {
        reply(QStringLiteral("502 Command not implemented."));
        return;
    }
    // Must be written before encryption starts: the client waits for this reply in plain text and
    // only then begins its handshake.
    reply(QStringLiteral("234 Initializing SSL connection."));
    if (!FtpServerSettings::applyTo(socket))
        qWarning() << "FtpControlConnection::auth" << "TLS key or certificate missing";
    socket->startServerEncryption();
}

void FtpControlConnection::feat()
{
    // A multi-line reply opens with the code and a hyphen and closes with the code and a space. It
    // carries its own line ends, so it bypasses reply.
    socket->write("211-Features:\r\n UTF8\r\n211 End\r\n");
}

void FtpControlConnection::pwd()
{
    reply(QStringLiteral("257 \"%1\"").arg(currentFolder));
}

void FtpControlConnection::cwd(const QString& dir)
{
    const QString local = toLocalPath(dir);
    if (!local.isEmpty() && QFileInfo(local).isDir()) {
        // Keeps the client's view of the path, not the local one. For a folder reached through a
        // link this is the link's name, so CDUP returns to where the link lies and not to the
        // parent of its target.
        currentFolder = toClientPath(dir);
        reply(QStringLiteral("250 Requested file action okay, completed."));
    } else {
        reply(QStringLiteral("550 Requested action not taken; file unavailable."));
    }
}

// At the root this succeeds without a change; elsewhere the parent passes the same checks as any
// CWD.
void FtpControlConnection::cdup()
{
    if (currentFolder == QLatin1String("/"))
        reply(QStringLiteral("250 Requested file action okay, completed."));
    else
        cwd(QStringLiteral(".."));
}

void FtpControlConnection::port(const QString& addressAndPort)
{
    static const QRegularExpression pattern(QStringLiteral("\\s*(\\d+,\\d+,\\d+,\\d+),(\\d+),(\\d+)"));
    const QRegularExpressionMatch match = pattern.match(addressAndPort);
    if (!match.hasMatch()) {
        reply(QStringLiteral("501 Syntax error in parameters or arguments."));
        return;
    }
    const QString host = match.captured(1).replace(QLatin1Char(','), QLatin1Char('.'));
    const int port = match.captured(2).toInt() * 256 + match.captured(3).toInt();
    // The data connection goes only to the client that holds this control connection.
    const QHostAddress address(host);
    if (address.isNull() || port <= 0 || port > 65535
        || !address.isEqual(socket->peerAddress(), QHostAddress::ConvertV4MappedToIPv4)) {
        qWarning() << "FtpControlConnection::port" << "refused PORT to" << host;
        reply(QStringLiteral("500 Illegal PORT command."));
        return;
    }
    // The protection level is fixed at this point, as it is in pasv; a PROT sent afterwards counts
    // only from the next PORT or PASV.
    dataConnection->scheduleConnectToHost(host, port, encryptData);
    reply(QStringLiteral("200 Command okay."));
}

void FtpControlConnection::pasv()
{
    const int port = dataConnection->listen(encryptData);
    if (port == 0) {
        reply(QStringLiteral("425 Can't open data connection."));
        return;
    }
    QHostAddress local = socket->localAddress();
    bool ok = false;
    // The reply needs four decimal numbers, so an IPv4-mapped local address is reduced to its IPv4
    // form, just as DataConnection::listen does for the address it listens on.
    const quint32 v4 = local.toIPv4Address(&ok);
    if (ok)
        local = QHostAddress(v4);
    reply(QStringLiteral("227 Entering Passive Mode (%1,%2,%3).")
              .arg(local.toString().replace(QLatin1Char('.'), QLatin1Char(',')))
              .arg(port / 256)
              .arg(port % 256));
}

// The reply signal is connected first because setFtpCommand may start the command at once. It
// refuses when no PASV or PORT came before, or when that one has already been used; the command
// has not started then and still belongs to this method, which deletes it.
void FtpControlConnection::startOrScheduleCommand(FtpCommand* ftpCommand)
{
    connect(ftpCommand, &FtpCommand::reply, this, &FtpControlConnection::reply);
    if (!dataConnection->setFtpCommand(ftpCommand)) {
        delete ftpCommand;
        reply(QStringLiteral("425 Can't open data connection."));
    }
}

void FtpControlConnection::list(const QString& dir, bool nameListOnly)
{
    startOrScheduleCommand(new FtpListCommand(this, dir, nameListOnly));
}

void FtpControlConnection::retr(const QString& fileName)
{
    // The offset is read now, while previousCommand still holds the REST line; the command itself
    // may start only later, when the data connection is up.
    startOrScheduleCommand(new FtpRetrCommand(this, fileName, restOffset()));
}

void FtpControlConnection::stor(const QString& fileName, bool appendMode)
{
    startOrScheduleCommand(new FtpStorCommand(this, fileName, appendMode, restOffset()));
}

void FtpControlConnection::size(const QString& fileName)
{
    QFileInfo fi(fileName);
    if (fileName.isEmpty() || !fi.exists() || fi.isDir())
        reply(QStringLiteral("550 Requested action not taken; file unavailable."));
    else
        reply(QStringLiteral("213 %1").arg(fi.size()));
}

void FtpControlConnection::mkd(const QString& dir)
{
    // Creates one level only: the parent must exist already.
    if (!dir.isEmpty() && QDir().mkdir(dir))
        reply(QStringLiteral("257 \"%1\" created.").arg(dir));
    else
        reply(QStringLiteral("550 Requested action not taken; file unavailable."));
}

void FtpControlConnection::rmd(const QString& dir)
{
    // Removes empty folders only; one with content gets 550.
    if (!dir.isEmpty() && QDir().rmdir(dir))
        reply(QStringLiteral("250 Requested file action okay, completed."));
    else
        reply(QStringLiteral("550 Requested action not taken; file unavailable."));
}

void FtpControlConnection::dele(const QString& fileName)
{
    // isDir() follows links, so a link to a folder is refused here as well.
    if (!fileName.isEmpty() && !QFileInfo(fileName).isDir() && QFile::remove(fileName))
        reply(QStringLiteral("250 Requested file action okay, completed."));
    else
        reply(QStringLiteral("550 Requested action not taken; file unavailable."));
}

void FtpControlConnection::rnto(const QString& fileName)
{
    QString command;
    QString commandParameters;
    parseCommand(previousCommand, &command, &commandParameters);
    if (command != QLatin1String("RNFR") || fileName.isEmpty()) {
        reply(QStringLiteral("550 Requested action not taken; file unavailable."));
        return;
    }
    // The source is resolved only now, against the current folder, and passes the same root check
    // as the target. A missing source is therefore reported here and not in answer to RNFR.
    const QString from = toLocalPath(commandParameters);
    if (!from.isEmpty() && QDir().rename(from, fileName))
        reply(QStringLiteral("250 Requested file action okay, completed."));
    else
        reply(QStringLiteral("550 Requested action not taken; file unavailable."));
}

void FtpControlConnection::quit()
{
    reply(QStringLiteral("221 Quitting..."));
    // An attached command delays the close until it has been destroyed, so a transfer can finish
    // after QUIT. Closing at once would delete this object and the transfer with it.
    FtpCommand* running = dataConnection->ftpCommand();
    if (running)
        connect(running, &QObject::destroyed, this, &FtpControlConnection::disconnectFromHost);
    else
        disconnectFromHost();
}

// "C" leaves data connections in plain text and "P" encrypts them. This is separate from AUTH,
// which encrypts the control connection only.
void FtpControlConnection::prot(const QString& protectionLevel)
{
    if (protectionLevel == QLatin1String("C")) {
        encryptData = false;
        reply(QStringLiteral("200 Command okay."));
    } else if (protectionLevel == QLatin1String("P")) {
        encryptData = true;
        reply(QStringLiteral("200 Command okay."));
    } else {
        reply(QStringLiteral("502 Command not implemented."));
    }
}
