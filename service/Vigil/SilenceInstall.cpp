/*
 * Downloads and unpacks packages without any window. downloadNext() picks a package and starts a
 * thread, and everything after that runs from the thread's end: onTransferEnded() leads to the MD5
 * check, then to a second transfer for the signature if a key is configured, and packageChecked()
 * keeps or skips the file and moves on. count is the position shared by these steps and
 * fetchingSignature tells which of the two transfers is running. finishAll() finally unpacks the
 * kept files and emits the unpack folder.
 */
#include "SilenceInstall.h"

#include "Download.h"
#include "DownloadThread.h"
#include "PackageSignature.h"
#include "VigilSettings.h"
#include "file_utils.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

SilenceInstall::SilenceInstall(QObject* parent) : QObject(parent) {}

SilenceInstall::~SilenceInstall()
{
    deleteDownloadThread();
}

// The list's records are not copied; they must stay alive until the last package has been checked.
void SilenceInstall::start(const QList<UpgradeInfo*>& list)
{
    packages = list;
    downloadNext();
}

void SilenceInstall::deleteDownloadThread()
{
    if (!downloadThread)
        return;
    DownloadThread* thread = downloadThread;
    downloadThread = nullptr;
    // Disconnected before the thread is told to stop, so signals it emits from here on do not
    // reach this object.
    thread->disconnect(this);
    thread->quit();
    delete thread;
}

void SilenceInstall::downloadNext()
{
    while (true) {
        // Walks the list from its end: with three packages, count 0, 1 and 2 pick index 2, 1 and
        // 0.
        current = count < packages.size() ? packages.at(packages.size() - 1 - count) : nullptr;
        if (!current) {
            // Holds for an empty list too (0 >= -1), so the finish signal comes even when there
            // was nothing to download.
            if (count >= packages.size() - 1)
                finishAll();
            return;
        }
        const QString name = Download::packageFileName(current->url);
        const QString suffix = QFileInfo(name).suffix().toLower();
        // Packages other than zip or rar archives are passed over, since this class starts no
        // installer itself; one unusable entry does not stop the rest.
        if (name.isEmpty() || !(suffix.contains(QLatin1String("zip")) || suffix.contains(QLatin1String("rar")))) {
            ++count;
            continue;
        }
        const QString folder = Download::packageFolder();
        file_utils::createDir(folder, true);
        const QString target = folder + QDir::separator() + name;
        QString address;
        QByteArray query;
        if (!Download::packageSource(current->url, &address, &query)) {
            ++count;
            continue;
        }
        fetchingSignature = false;
        startTransfer(address, query, target);
        return;
    }
}

void SilenceInstall::startTransfer(const QString& address, const QByteArray& query, const QString& target)
{
    deleteDownloadThread();
    lastPath = target;
    // A thread that ends without any report therefore counts as failed.
    lastSuccess = false;
    downloadThread = new DownloadThread(address, query, target);
    // Both connections deliver in this object's thread, and what the worker emits is queued in
    // order, so the last report has been stored when onTransferEnded() runs.
    connect(downloadThread, &DownloadThread::OnDownloadThreadFinished, this,
            [this](const QString& path, bool success) {
                lastPath = path;
                lastSuccess = success;
            });
    connect(downloadThread, &QThread::finished, this, &SilenceInstall::onTransferEnded);
    downloadThread->start(QThread::InheritPriority);
}

void SilenceInstall::onTransferEnded()
{
    // An end queued by a thread that has since been replaced no longer matches and must not be
    // taken for the new transfer's.
    if (sender() != downloadThread)
        return;
    if (!fetchingSignature) {
        OnDownloadFinished(lastPath, lastSuccess);
        return;
    }
    fetchingSignature = false;
    // lastPath is the signature file here; the package's own path was put aside in packagePath
    // before the second transfer.
    packageChecked(packagePath, PackageSignature::verifyFetched(packagePath, lastPath, lastSuccess));
}

void SilenceInstall::OnDownloadFinished(const QString& filePath, bool success)
{
    if (!current)
        return;
    const QString digest = success ? file_utils::getFileMd5(filePath) : QString();
    // A record without an MD5 is refused, as is a file whose digest could not be computed; the
    // case of the hex digits does not matter.
    const bool valid = !digest.isEmpty() && !current->md5.isEmpty()
                       && digest.compare(current->md5, Qt::CaseInsensitive) == 0;
    if (valid && PackageSignature::required()) {
        QString address;
        QByteArray query;
        if (Download::packageSource(Download::signatureReference(current->url), &address, &query)) {
            packagePath = filePath;
            fetchingSignature = true;
            startTransfer(address, query, filePath + QStringLiteral(".sig"));
            return;
        }
        // A required signature that has no usable address counts as a failed one.
        packageChecked(filePath, false);
        return;
    }
    packageChecked(filePath, valid);
}

void SilenceInstall::packageChecked(const QString& filePath, bool valid)
{
    if (!valid) {
        qWarning() << "SilenceInstall::OnDownloadFinished: skipped" << filePath;
        // A failed package is skipped and the others still go ahead. If it was the last,
        // downloadNext() finds none left and finishes.
        ++count;
        downloadNext();
        return;
    }
    finished.append(filePath);
    qDebug() << "SilenceInstall::OnDownloadFinished" << packages.size() << count;
    // With three packages the last one is reached at count 2.
    if (packages.size() == count + 1) {
        finishAll();
        return;
    }
    ++count;
    downloadNext();
}

void SilenceInstall::finishAll()
{
    deleteDownloadThread();
    for (const QString& file : qAsConst(finished)) {
        const QString suffix = QFileInfo(file).suffix().toLower();
        if (file_utils::isFileExist(file) && (suffix.contains(QLatin1String("zip")) || suffix.contains(QLatin1String("rar"))))
            compressFile(file);
    }
    // Set before the signal, so a slot that looks at it already sees the finished state.
    allDownloaded = true;
    emit OnUpgradeAllDownloadFinished(Download::unpackFolder());
}

void SilenceInstall::compressFile(const QString& path)
{
    qDebug() << "SilenceInstall::compressFile" << path;
    if (!file_utils::isFileExist(path))
        return;
    const QString unpacked = Download::unpackFolder();
    qDebug() << "compressFile" << unpacked;
    file_utils::removeDir(unpacked, true, true);
    file_utils::createDir(unpacked, true);
    if (!Download::extractArchive(path, unpacked))
        file_utils::removeDir(unpacked, false, true); // a refused archive leaves nothing half-written
}
