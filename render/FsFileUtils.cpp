/*
 * Copies, finds and measures files on disk, reporting failure through plain return values (false,
 * an empty string or 0) instead of an error text.
 */
#include "FsFileUtils.h"

#include "common/file_utils.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace file_utils {

bool copyFileToPath(const QString &source, const QString &target, bool overwrite)
{
    // Copying a file onto itself succeeds without touching it. Going on with overwrite set would
    // delete the source before the copy.
    if (source == target)
        return QFileInfo(source).isFile();
    if (!QFileInfo::exists(source))
        return false;
    QString destination;
    const QFileInfo targetInfo(target);
    if (targetInfo.isFile()) {
        if (overwrite)
            QFile::remove(target);
        destination = target;
    } else {
        // A target that is not an existing file is taken as a folder: a/x.txt copied to b gives
        // b/x.txt.
        if (!createDir(target, true))
            return false;
        destination = QDir(target).filePath(QFileInfo(source).fileName());
        if (QFileInfo(destination).isFile() && overwrite)
            QFile::remove(destination);
    }
    // QFile::copy never replaces a file, so an existing destination makes this false unless it was
    // removed above.
    return QFile::copy(source, destination);
}

QString findFile(const QString &folder, const QString &fileName)
{
    if (folder.isEmpty() || fileName.isEmpty())
        return QString();
    const QString wanted = fileName.toLower();
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Unsorted);
    // Entries come unsorted, so a sub-folder met early is searched completely before later files
    // of this folder.
    for (const QFileInfo &entry : entries) {
        if (entry.isFile()) {
            if (entry.fileName().toLower() == wanted)
                return entry.absoluteFilePath();
        } else if (entry.isDir()) {
            const QString found = findFile(entry.absoluteFilePath(), fileName);
            if (!found.isEmpty())
                return found;
        }
    }
    return QString();
}

qint64 getFileSize(const QString &path)
{
    if (!QFileInfo(path).isFile()) {
        qDebug() << "file not found" << path;
        return 0;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.size();
}

} // namespace file_utils
