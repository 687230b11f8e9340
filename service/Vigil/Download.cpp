/*
 * Fetches the update packages one after another, checks each, unpacks the archives and starts the
 * installation. startNext begins a transfer on a DownloadThread; its end leads through
 * onTransferEnded to the digest check, to a second transfer for the signature when one is
 * required, and then to acceptPackage, which starts the next package or unpacks them all.
 * setupEvent is a separate, later step that works from the finished list. A failure at any of
 * these checks ends the chain with a message through OnAppendInstallInfo.
 */
#include "Download.h"

#include "Application.h"
#include "BugReport.h"
#include "DownloadThread.h"
#include "PackageSignature.h"
#include "ServiceAddress.h"
#include "VigilSettings.h"
#include "file_utils.h"
#include "paths.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>
#include <QUrlQuery>

#include <quazip.h>
#include <quazipfile.h>
#include <quazipfileinfo.h>

// Whole units only, as the division drops the rest: 1023 gives "1023B", 1024 and 1536 both give
// "1KB".
QString formatByteSize(qint64 bytes)
{
    static const char* const units[] = {"B", "KB", "MB", "GB"};
    int unit = 0;
    while (bytes > 1023) {
        bytes /= 1024;
        ++unit;
    }
    return QString::number(bytes) + (unit < 4 ? QLatin1String(units[unit]) : QLatin1String(""));
}

Download::Download(QObject* parent) : QObject(parent) {}

Download::~Download()
{
    deleteDownloadThread();
}

// A store path in the settings takes precedence over the default upgrade folder.
QString Download::packageFolder()
{
    const QString store = VigilSettings::instance()->storePath();
    return store.isEmpty() ? QString::fromStdString(GetUpgradePath()) : store;
}

QString Download::unpackFolder()
{
    return QString::fromStdString(GetUnpackedPath());
}

QString Download::upgradeProgram()
{
    return file_utils::appDir() + QStringLiteral("/Upgrade");
}

QString Download::packageFileName(const QString& url)
{
    const QString path = QUrl(url).path(QUrl::FullyDecoded);
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    // A decoded name may still carry a separator of the other kind or be a step out.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
        || name.contains(QLatin1Char('\\')) || name.contains(QChar(0)))
        return QString();
    return name;
}

QString Download::startNext()
{
    const QString folder = packageFolder();
    // The list is worked from its end: with three packages, count 0, 1 and 2 pick index 2, 1 and
    // 0. Past the last one, current becomes null and nothing starts.
    current = count < packages.size() ? packages.at(packages.size() - 1 - count) : nullptr;
    if (!current)
        return QString();

    const QString name = packageFileName(current->url);
    if (name.isEmpty()) {
        qWarning() << "Download::startNext: the package address names no file";
        emit OnAppendInstallInfo(tr("Download component \"%1\" failed!").arg(current->title));
        return QString();
    }
    file_utils::createDir(folder, true);
    currentTarget = folder + QDir::separator() + name;

    QString address;
    QByteArray query;
    if (!packageSource(current->url, &address, &query)) {
        emit OnAppendInstallInfo(tr("Download component \"%1\" failed!").arg(current->title));
        return QString();
    }
    // Must be cleared before startTransfer, which reads it to decide whether progress is reported.
    fetchingSignature = false;
    startTransfer(address, query, currentTarget);

    return QStringLiteral("%1 %2 \"%3\"").arg(tr("Download component: "), current->versionName, current->title);
}

// A full address is used as it stands with an empty query. Anything else is a reference that the
// package service resolves: "p/a&b.zip" becomes the query "filePath=p/a%26b.zip". Either way the
// resulting address has to pass isAllowed, and on false nothing may be fetched from it.
bool Download::packageSource(const QString& url, QString* address, QByteArray* query)
{
    query->clear();
    if (url.startsWith(QLatin1String("http://")) || url.startsWith(QLatin1String("https://"))) {
        *address = url;
    } else {
        *address = VigilSettings::downloadPackageUrl();
        // Encoded, so a reference holding "&" or "#" stays one value.
        *query = "filePath=" + QUrl::toPercentEncoding(url, "/");
    }
    if (service_address::isAllowed(*address))
        return true;
    qWarning() << "Download: refused a package address that is neither https nor loopback" << LoggableUrl(*address);
    return false;
}

// The result goes through packageSource like a package's own reference, so "p/a.zip" asks the
// service for "p/a.zip.sig".
QString Download::signatureReference(const QString& url)
{
    if (url.startsWith(QLatin1String("http://")) || url.startsWith(QLatin1String("https://")))
        return PackageSignature::signatureAddress(url);
    return url + QStringLiteral(".sig");
}

void Download::startTransfer(const QString& address, const QByteArray& query, const QString& target)
{
    deleteDownloadThread();
    lastPath = target;
    // Starts as a failure, so a thread that ends without reporting a result is not taken for a
    // success.
    lastSuccess = false;
    downloadThread = new DownloadThread(address, query, target);
    // A signature's progress is not passed on, as it would make the package's progress jump back.
    if (!fetchingSignature)
        connect(downloadThread, &DownloadThread::OnDownloadThreadProgress, this, &Download::OnDownloadProgress);
    // The result is only stored here. The next step waits for QThread::finished, because it may
    // delete this thread and start another.
    connect(downloadThread, &DownloadThread::OnDownloadThreadFinished, this,
            [this](const QString& path, bool success) {
                lastPath = path;
                lastSuccess = success;
            });
    connect(downloadThread, &QThread::finished, this, &Download::onTransferEnded);
    downloadThread->start(QThread::InheritPriority);
}

void Download::onTransferEnded()
{
    if (sender() != downloadThread)
        return; // a transfer that was replaced or stopped
    // Package and signature transfers share this slot, and the flag tells which of them has ended.
    if (fetchingSignature)
        onSignatureFetched(lastPath, lastSuccess);
    else
        OnDownloadFinished(lastPath, lastSuccess);
}

// Second half of the check begun in OnDownloadFinished. packagePath still names the package, since
// lastPath now holds the signature file. The fetch result is handed on to verifyFetched, so a
// failed fetch is judged there too.
void Download::onSignatureFetched(const QString& signaturePath, bool success)
{
    fetchingSignature = false;
    if (!PackageSignature::verifyFetched(packagePath, signaturePath, success)) {
        qWarning() << "Download: the package has no valid signature, not installed" << packagePath;
        emit OnAppendInstallInfo(tr("Check component \"%1\" invalid").arg(current->title));
        return;
    }
    acceptPackage(packagePath);
}

void Download::OnDownloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    // A server that gives no length reports 0 or less; the size from the package's description
    // then serves as the total.
    if (bytesTotal <= 0 && current)
        bytesTotal = current->fileSize;
    emit OnDownloadProgressReturn(bytesReceived, bytesTotal);
}

void Download::OnDownloadFinished(const QString& filePath, bool success)
{
    qDebug() << "Download::OnDownloadFinished" << filePath << success;
    if (!current)
        return;
    if (!success) {
        emit OnAppendInstallInfo(tr("Download component \"%1\" failed!").arg(current->title));
        return;
    }
    emit OnAppendInstallInfo(tr("Download component \"%1\" finish").arg(current->title));

    const QString digest = file_utils::getFileMd5(filePath);
    // Both digests must be present, or two empty ones would compare equal. Case is ignored, so
    // "AB12" matches "ab12".
    if (digest.isEmpty() || current->md5.isEmpty() || digest.compare(current->md5, Qt::CaseInsensitive) != 0) {
        qWarning() << "Download::OnDownloadFinished: digest mismatch" << filePath;
        emit OnAppendInstallInfo(tr("Check component \"%1\" invalid").arg(current->title));
        return;
    }
    if (PackageSignature::required()) {
        QString address;
        QByteArray query;
        if (!packageSource(signatureReference(current->url), &address, &query)) {
            emit OnAppendInstallInfo(tr("Check component \"%1\" invalid").arg(current->title));
            return;
        }
        // Both members are set before startTransfer: the flag steers the new transfer, and
        // packagePath must survive until its signature arrives. acceptPackage is then reached from
        // onSignatureFetched instead of from here.
        packagePath = filePath;
        fetchingSignature = true;
        startTransfer(address, query, filePath + QStringLiteral(".sig"));
        return;
    }
    acceptPackage(filePath);
}

void Download::acceptPackage(const QString& filePath)
{
    // Only a verified program may become one.
    if (QFileInfo(filePath).suffix().toLower().contains(QLatin1String("run")))
        QFile::setPermissions(filePath, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The two lists grow together, so one index finds a file and its title; titleOfFile depends on
    // it.
    finished.append(filePath);
    finishedTitles.append(current->title);

    // With three packages, the first two arrive here at count 0 and 1 (3 is neither 1 nor 2) and
    // start the next one. The third arrives at count 2, where 3 equals 2 + 1, and unpacking
    // begins.
    if (packages.size() != count + 1) {
        ++count;
        startNext();
        return;
    }
    deleteDownloadThread();
    // The folder is emptied once, before the first archive, so files of an earlier update do not
    // mix with this one. Archives then share it, in the order they were downloaded.
    const QString unpacked = unpackFolder();
    if (file_utils::isDirExist(unpacked))
        file_utils::removeDir(unpacked, true, true);
    static const QRegularExpression archive(QStringLiteral("(zip|rar)"));
    for (const QString& file : qAsConst(finished)) {
        // Other files, such as a ".run" program, are left where they are for setupEvent.
        if (!file_utils::isFileExist(file) || !archive.match(QFileInfo(file).suffix().toLower()).hasMatch())
            continue;
        if (!extractPackage(file)) {
            emit OnAppendInstallInfo(tr("Check component \"%1\" invalid").arg(titleOfFile(file)));
            // OnDownloadFinishedReturn is not emitted on this path, so the update is not announced
            // as ready.
            return;
        }
    }
    emit OnAppendInstallInfo(tr("All done!"));
    emit OnDownloadFinishedReturn();
}

// Falls back to the file name when the path is not in the finished list.
QString Download::titleOfFile(const QString& path) const
{
    const int index = finished.indexOf(path);
    return index >= 0 && index < finishedTitles.size() ? finishedTitles.at(index) : QFileInfo(path).fileName();
}

// A finished ".run" package takes precedence: the first one found is started and decides the
// result. Only when there is none does the upgrade program run, with the unpacked folder, the
// product name and the target version, such as "--v=12".
bool Download::setupEvent()
{
    for (const QString& file : qAsConst(finished)) {
        // True from processPackage means the package was dealt with, not that it started;
        // installerStarted holds that. A package that failed to start therefore does not fall
        // through to the upgrade program.
        if (processPackage(file))
            return installerStarted;
    }
    const QStringList arguments{QStringLiteral("--u=%1").arg(unpackFolder()),
                                QStringLiteral("--r=%1").arg(Application::GetProductName()),
                                QStringLiteral("--v=%1").arg(targetVersion)};
    const QString program = upgradeProgram();
    qDebug() << "Download::setupEvent" << program << arguments;
    // Detached, because the new process has to outlive this one, which OnKillProcess is about to
    // end.
    if (!QProcess::startDetached(program, arguments, QDir::currentPath())) {
        qWarning() << "Download::setupEvent: the upgrade program did not start" << program;
        emit OnAppendInstallInfo(tr("Start \"%1\" failed!").arg(QFileInfo(program).fileName()));
        return false;
    }
    emit OnKillProcess();
    return true;
}

// Tells whether this file was the one to run. False sends setupEvent on to the next file, and
// OnKillProcess is emitted only after a successful start.
bool Download::processPackage(const QString& path)
{
    if (!file_utils::isFileExist(path))
        return false;
    const QString suffix = QFileInfo(path).suffix().toLower();
    qDebug() << "Download::processPackage" << suffix << path;
    if (suffix.contains(QLatin1String("dmg")) || suffix.contains(QLatin1String("pkg")))
        return false;
    if (!suffix.contains(QLatin1String("run")))
        return false;
    installerStarted = QProcess::startDetached(path, QStringList(), QFileInfo(path).absolutePath());
    if (!installerStarted) {
        qWarning() << "Download::processPackage: the package did not start" << path;
        emit OnAppendInstallInfo(tr("Start \"%1\" failed!").arg(QFileInfo(path).fileName()));
        return true;
    }
    emit OnKillProcess();
    return true;
}

// May be called with no thread, which makes repeated calls harmless to its three users: the
// destructor, startTransfer and acceptPackage. The signals are disconnected before the delete, so
// nothing emitted while the thread goes down reaches this object.
void Download::deleteDownloadThread()
{
    if (!downloadThread)
        return;
    qDebug() << "Download::deleteDownloadThread";
    DownloadThread* thread = downloadThread;
    downloadThread = nullptr; // its last signals are ignored from now on
    thread->disconnect(this);
    thread->quit();
    delete thread;
}

namespace {

// The entry's place below root, or "" when the name would lead out of it.
QString entryTarget(const QString& root, QString name)
{
    // Backslashes are turned first, so the checks below see one kind of separator and "a\..\b" is
    // caught like "a/../b".
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QChar(0))
        || (name.size() >= 2 && name.at(1) == QLatin1Char(':')))
        return QString();
    // A ".." step is refused wherever it stands, even in "a/../b", which would stay inside.
    for (const QString& part : name.split(QLatin1Char('/'))) {
        if (part == QLatin1String(".."))
            return QString();
    }
    const QString target = QDir::cleanPath(root + QLatin1Char('/') + name);
    // With root "/tmp/u", "a/b.txt" passes as "/tmp/u/a/b.txt". The name "." cleans to "/tmp/u"
    // itself, lacks the slash and is refused.
    if (!target.startsWith(root + QLatin1Char('/')))
        return QString();
    return target;
}

bool isLink(const QuaZipFileInfo64& info)
{
    // The upper 16 bits hold the Unix mode, and the mask keeps its file type: 0120777 gives
    // 0120000, a symbolic link, while 0100644 gives 0100000, a plain file. A link's destination is
    // in its data, which the name check does not see.
    return ((info.externalAttr >> 16) & 0170000) == 0120000;
}

} // namespace

bool Download::extractPackage(const QString& path)
{
    qDebug() << "compress1" << path;
    if (!file_utils::isFileExist(path))
        return false;
    qDebug() << "compress1" << unpackFolder() << file_utils::isDirExist(unpackFolder());
    return extractArchive(path, unpackFolder());
}

// Works in two passes over the same archive: the first collects and checks the entries, the second
// writes them. It does not empty the folder, and a failure in the second pass leaves what was
// written before it.
bool Download::extractArchive(const QString& path, const QString& folder)
{
    // Made absolute and clean, as entryTarget compares the start of each cleaned target with it.
    const QString root = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());

    QuaZip zip(path);
    if (!zip.open(QuaZip::mdUnzip)) {
        qWarning() << "Download::extractPackage: not an archive" << path;
        return false;
    }
    // Every name is checked before anything is written, so a refused archive leaves nothing.
    struct Entry {
        QString target;
        // Archives mark a folder by a "/" at the end of its name. Cleaning removes that from
        // target, so it is noted here.
        bool folder;
        QFile::Permissions permissions;
    };
    QList<Entry> entries;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info))
            return false;
        const QString target = entryTarget(root, info.name);
        if (target.isEmpty() || isLink(info)) {
            qWarning() << "Download::extractPackage: entry refused" << info.name;
            return false;
        }
        entries.append({target, info.name.endsWith(QLatin1Char('/')), info.getPermissions()});
    }
    // goToNextFile() returns false both at the end and on an error; only the error code tells a
    // complete list from a broken one.
    if (zip.getZipError() != UNZ_OK || !file_utils::createDir(root, true))
        return false;

    int index = 0;
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    // index must keep step with the archive's order, as it pairs the current entry with the one
    // checked before. It moves in the loop header, so the continue for folders advances it too.
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile(), ++index) {
        const Entry& entry = entries.at(index);
        if (entry.folder) {
            if (!QDir().mkpath(entry.target))
                return false;
            continue;
        }
        // An archive need not list a file's folder before the file, or at all.
        if (!QDir().mkpath(QFileInfo(entry.target).absolutePath()))
            return false;
        // Reads whichever entry the archive currently stands on, which the loop has set.
        QuaZipFile in(&zip);
        if (!in.open(QIODevice::ReadOnly))
            return false;
        QFile::remove(entry.target); // later archives replace files of earlier ones
        QFile out(entry.target);
        if (!out.open(QIODevice::WriteOnly))
            return false;
        qint64 n = 0;
        while ((n = in.read(buffer.data(), buffer.size())) > 0) {
            // A short write, as on a full disk, ends the extraction.
            if (out.write(buffer.constData(), n) != n)
                return false;
        }
        // Closing comes before the error test because the entry's checksum is compared at that
        // point. A negative n means the reading itself failed.
        in.close();
        if (n < 0 || in.getZipError() != UNZ_OK) {
            qWarning() << "Download::extractPackage: damaged entry" << entry.target;
            return false;
        }
        out.close();
        const QFile::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        // The owner can read and write whatever the archive says, and execute only if the entry
        // allows it; group and other rights are dropped. An entry with mode 0755 ends as 0700, one
        // with 0444 as 0600.
        out.setPermissions((entry.permissions & (owner | QFileDevice::ExeOwner)) | owner);
    }
    return true;
}
