/*
 * Exports the newest-named log of each visited folder into a folder the user picks. exportLogs
 * asks for that folder, fetches the log and devices paths and hands them to exportTo, which makes
 * the target and walks each source tree through copyLogFolder. The walk ends at the first failure,
 * and its false travels back up to exportLogs, which turns it into one warning; files copied
 * before that stay in place. The two test hooks are process-wide and replace the dialog and the
 * message box while they are set.
 */
#include "LogExport.h"

#include "file_utils.h"
#include "paths.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>

#include <cstdio>

namespace {
std::function<QString()> g_chooser;
std::function<void(const QString&)> g_warning;

// Copies next to the destination first and renames over it: an earlier file is replaced only
// by a whole copy.
bool replaceWithCopy(const QString& from, const QString& to)
{
    // The partial file lies beside its destination, so the rename stays within one file system. A
    // leftover from an interrupted run must go first, because QFile::copy refuses to overwrite an
    // existing file.
    const QString part = to + QLatin1String(".part");
    QFile::remove(part);
    if (!QFile::copy(from, part)) {
        QFile::remove(part);
        return false;
    }
    // On POSIX systems std::rename replaces an existing target in one step, which QFile::rename
    // would refuse to do.
    if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(to).constData()) != 0) {
        QFile::remove(part);
        return false;
    }
    return true;
}
} // namespace

void LogExport::SetFolderChooserForTest(std::function<QString()> chooser) { g_chooser = std::move(chooser); }
void LogExport::SetWarningForTest(std::function<void(const QString&)> warning) { g_warning = std::move(warning); }

bool LogExport::copyLogFolder(const QString& target, const QString& source, const QString& folderFilter,
                              const QString& subPath)
{
    const QDir sourceDir(source);
    const QString name = sourceDir.dirName();
    // The relative path grows by one folder name per level: a source ending in "log" gives "log",
    // and its subfolder "cef" gives "log/cef".
    const QString sub = subPath.isEmpty() ? name : subPath + QLatin1Char('/') + name;
    const QFileInfoList entries =
        sourceDir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    bool copied = false;
    // The list is sorted by name, so walking it backwards meets the highest name first. With
    // a-01.log, a-02.log and a-report.log, the report is skipped, a-02.log is copied, and a-01.log
    // is passed over because copied is then set.
    for (int i = entries.size() - 1; i >= 0; --i) {
        const QFileInfo& entry = entries.at(i);
        if (entry.isDir()) {
            // Subfolders are entered whatever the filter says; the filter only decides whether the
            // files directly in a folder of that name are taken.
            if (!copyLogFolder(target, entry.absoluteFilePath(), folderFilter, sub))
                return false;
            continue;
        }
        if (copied || (!folderFilter.isEmpty() && folderFilter != name) ||
            entry.fileName().contains(QLatin1String("report")))
            continue;
        // The destination folder is made only once there is a file for it, so folders without a
        // suitable log leave no empty copy.
        const QString destination = target + QLatin1Char('/') + sub;
        if (!QDir().mkpath(destination)) {
            qWarning() << "LogExport: folder not made" << destination;
            return false;
        }
        if (!replaceWithCopy(entry.absoluteFilePath(), destination + QLatin1Char('/') + entry.fileName())) {
            qWarning() << "LogExport: copy failed" << entry.absoluteFilePath() << "to" << destination;
            return false;
        }
        copied = true;
    }
    return true;
}

bool LogExport::exportTo(const QString& folder, const QString& logFolder, const QString& devicesFolder)
{
    const QString target = folder + QStringLiteral("/mv日志");
    if (!QDir().mkpath(target)) {
        qWarning() << "LogExport: folder not made" << target;
        return false;
    }
    if (!copyLogFolder(target, logFolder, QString(), QString()))
        return false;
    // A missing devices folder is no failure: the export then holds the browser's logs alone.
    if (QFileInfo(devicesFolder).isDir() &&
        !copyLogFolder(target, devicesFolder, QStringLiteral("mvMiddleLibLog"), QString()))
        return false;
    return true;
}

void LogExport::exportLogs()
{
    const QString folder =
        g_chooser ? g_chooser()
                  : QFileDialog::getExistingDirectory(nullptr, QStringLiteral("Export logs"),
                                                      QStandardPaths::writableLocation(QStandardPaths::DesktopLocation),
                                                      QFileDialog::ShowDirsOnly);
    // A cancelled dialog yields an empty path and ends the command without a warning.
    if (folder.isEmpty())
        return;
    // Trailing separators are cut so that the last path component is the folder's own name, which
    // becomes the first level under the target.
    QString logFolder = GetLogPath(QString());
    while (logFolder.endsWith(QLatin1Char('/')) || logFolder.endsWith(QLatin1Char('\\')))
        logFolder.chop(1);
    QString devices = file_utils::getDevicesFilePath(QString());
    while (devices.endsWith(QLatin1Char('/')))
        devices.chop(1);
    if (exportTo(folder, logFolder, devices))
        return;
    const QString text = QObject::tr("The logs could not be exported to %1.").arg(folder);
    if (g_warning)
        g_warning(text);
    else
        QMessageBox::warning(nullptr, QObject::tr("Export logs"), text);
}
