#pragma once
// File, folder and URL-text helpers used across the product instead of Qt's file classes.
// Stateless and safe on any thread; failures are answered with false, an empty value or 0,
// never with exceptions. Paths use "/" in results; either separator is accepted.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <string>

namespace file_utils {

bool isFileExist(const QString& path);
bool isDirExist(const QString& path);
bool isDir(const QString& path);
// True when the folder exists or was created (all missing parents when recursive).
bool createDir(const QString& path, bool recursive);
// Deletes a plain file; true only when it is gone.
bool removeFile(const QString& path);
// Renames a plain file over dst in one step; dst is left as it was when the rename fails.
bool renameFile(const QString& src, const QString& dst);
// Copies src to dst (creating dst's folders). An existing dst is replaced only with overwrite,
// and only once the new copy is complete.
bool copyFile(const QString& src, const QString& dst, bool overwrite);
// Removes a file, or a folder's contents and/or the folder itself. Links are removed, never
// followed. True when everything asked for is gone.
bool removeDir(const QString& path, bool removeSelf, bool removeContents);
QByteArray readFile(const QString& path);
QString readTextFile(const QString& path);
// Returns the number of bytes written (the size of data when complete), 0 when the file cannot
// be opened.
qint64 writeFile(const QString& path, const QByteArray& data);
// Writes text as UTF-8 with CR LF line ends; returns the text's length in UTF-16 units, 0 on failure.
qint64 writeTextFile(const QString& path, const QString& text);
QString getFileMd5(const QString& path);
QStringList getFilesByPrefix(const QString& dir, const QString& prefix, int modifiedAfterSecs);
QStringList getFiles(const QString& dir, int modifiedAfterSecs);
// A path below the program folder: "<program folder>/<subDir>/<fileName>" (subDir created, one
// level). When the program folder is not writable and the file is not already there, the same
// relative path below the per-user stand-in of the program folder (appDataProgramDir()).
QString getAppFilePath(const QString& subDir, const QString& fileName);
QString getDevicesFilePath(const QString& fileName);
QString normalizeUrl(const QString& url, bool hostOnly);
QString getMainDomain(const QString& url);
std::string percentDecode(const std::string& text);

// The program folder (QCoreApplication::applicationDirPath(), or the test override).
QString appDir();
// Per-user stand-in for the program folder, used when the program folder is not writable.
QString appDataProgramDir();
// Test hook: makes appDir() answer path (an empty path restores the real folder).
void setAppDirForTesting(const QString& path);

} // namespace file_utils
