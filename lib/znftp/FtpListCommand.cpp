/*
 * Sends a directory listing over the data connection and reports the outcome when the command is
 * destroyed. The start checks the path, takes one snapshot of the entries and, once the data
 * socket is ready, starts a timer whose timeouts write the lines in batches. The batch that
 * reaches the end of the snapshot stops the timer and closes the socket. The destructor then picks
 * the final reply from the position reached and the failure flags.
 */
#include "FtpListCommand.h"

#include <QDateTime>
#include <QDir>
#include <QLocale>
#include <QSslSocket>
#include <QTimer>

FtpListCommand::FtpListCommand(QObject* parent, const QString& listDirectory, bool nameListOnly)
    : FtpCommand(parent)
    , listDirectory(listDirectory)
    , nameListOnly(nameListOnly)
{
}

FtpListCommand::~FtpListCommand()
{
    if (!started || failed)
        return;
    // Entries left over mean the transfer ended early. An empty listing compares 0 with 0 and so
    // counts as complete.
    if (socketFailed || index < list.size())
        emit reply(QStringLiteral("426 Connection closed; transfer aborted."));
    else
        emit reply(QStringLiteral("226 Closing data connection."));
}

void FtpListCommand::startImplementation()
{
    QFileInfo info(listDirectory);
    if (listDirectory.isEmpty() || !info.isReadable()) {
        // Keeps the destructor from sending a second final reply after this 425.
        failed = true;
        emit reply(QStringLiteral("425 File or directory is not readable or doesn't exist."));
        socket->disconnectFromHost();
        return;
    }
    emit reply(QStringLiteral("150 File status okay; about to open data connection."));

    index = 0;
    // A path to a single file gives a listing of just that file.
    if (info.isDir())
        list = QDir(listDirectory).entryInfoList();
    else
        list.append(info);

    timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &FtpListCommand::listNextBatch);
    // An interval of 0 fires once per event-loop pass, so a long listing leaves room for the
    // thread's other work between batches.
    whenSocketReady([this]() { timer->start(0); });
}

QString FtpListCommand::fileListingString(const QFileInfo& fi, int currentYear)
{
    QString line;
    line.reserve(80);
    // Tested before isDir(), which follows links: a link to a folder must show as l, not d.
    if (fi.isSymLink())
        line += QLatin1Char('l');
    else if (fi.isDir())
        line += QLatin1Char('d');
    else
        line += QLatin1Char('-');

    const QFile::Permissions p = fi.permissions();
    line += p & QFile::ReadOwner ? QLatin1Char('r') : QLatin1Char('-');
    line += p & QFile::WriteOwner ? QLatin1Char('w') : QLatin1Char('-');
    line += p & QFile::ExeOwner ? QLatin1Char('x') : QLatin1Char('-');
    line += p & QFile::ReadGroup ? QLatin1Char('r') : QLatin1Char('-');
    line += p & QFile::WriteGroup ? QLatin1Char('w') : QLatin1Char('-');
    line += p & QFile::ExeGroup ? QLatin1Char('x') : QLatin1Char('-');
    line += p & QFile::ReadOther ? QLatin1Char('r') : QLatin1Char('-');
    line += p & QFile::WriteOther ? QLatin1Char('w') : QLatin1Char('-');
    line += p & QFile::ExeOther ? QLatin1Char('x') : QLatin1Char('-');

    QString owner = fi.owner();
    if (owner.isEmpty())
        owner = QStringLiteral("unknown");
    QString group = fi.group();
    if (group.isEmpty())
        group = QStringLiteral("unknown");
    line += QLatin1Char(' ') + owner.rightJustified(10, QLatin1Char(' '));
    line += QLatin1Char(' ') + group.rightJustified(10, QLatin1Char(' '));
    line += QLatin1Char(' ') + QString::number(fi.size()).rightJustified(14, QLatin1Char(' '));

    const QLocale english(QLocale::English);
    const QDateTime modified = fi.lastModified();
    // Both forms are 12 characters wide, so the name column stays put. With currentYear 2024, a
    // file changed on 5 March 2024 at 14:07 shows "Mar 05 14:07", one from 2023 "Mar 05  2023".
    // The English locale keeps month names independent of the system's language.
    const QString format = modified.date().year() == currentYear ? QStringLiteral("MMM dd hh:mm")
                                                                 : QStringLiteral("MMM dd  yyyy");
    line += QLatin1Char(' ') + english.toString(modified, format);
    line += QLatin1Char(' ') + fi.fileName() + QStringLiteral("\r\n");
    return line;
}

void FtpListCommand::listNextBatch()
{
    if (!socket)
        return;
    const int year = QDate::currentDate().year();
    // With 23 entries the passes cover 0 to 9, 10 to 19 and 20 to 22; the third leaves index at 23
    // and ends the listing.
    const int stop = qMin(index + 10, list.size());
    QByteArray block;
    for (; index < stop; ++index) {
        const QFileInfo& fi = list.at(index);
        if (nameListOnly)
            block += (fi.fileName() + QStringLiteral("\r\n")).toUtf8();
        else
            block += fileListingString(fi, year).toUtf8();
    }
    if (!block.isEmpty())
        socket->write(block);
    if (index >= list.size()) {
        timer->stop();
        // Qt closes only after the bytes still queued are written, so the last batch is not cut
        // off.
        socket->disconnectFromHost();
    }
}
