/*
 * Answers questions about the running program and its desktop by combining Qt with the project's
 * version table, scheme handler and autostart helpers. Nothing is kept between calls: version
 * getters go through one lookup, scheme functions through one parser, and window functions through
 * one search of the program's own windows. Autostart state lives in entry files, each tagged with
 * the kind that made it, so that switching off one mechanism leaves the other's entries alone.
 * Lookups that fail give an empty text, zero or a neutral default instead of an error.
 */
#include "Application.h"

#include "AutoStart.h"
#include "SchemeHandlers.h"
#include "VersionTable.h"
#include "file_utils.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QUrl>
#include <QWindow>

namespace Application {

namespace {

// Both key names end up at the same entry, because SetAutoRunRegValue ignores the path it is
// given.
const char kRunKey[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const char kRunKeyWow[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run";
// What made an autostart entry: the Run-key stand-in or the start-up shortcut stand-in.
const char kKindRun[] = "run";
// Stored in the entry file and compared when switching off, so changing either word would orphan
// entries already written.
const char kKindLink[] = "link";

QString ownTableValue(const QString& key)
{
    const char* value = kv::VersionTable::value(key.toUtf8().constData());
    return value ? QString::fromUtf8(value) : QString();
}

QString schemeOf(const std::string& url)
{
    return QUrl(QString::fromStdString(url), QUrl::TolerantMode).scheme();
}

// Finds a window among this program's own; null for a zero id, a foreign window or a process
// without a GUI application.
QWindow* ownWindow(WId id)
{
    if (!id || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return nullptr;
    const QWindowList windows = QGuiApplication::allWindows();
    for (QWindow* window : windows) {
        // handle() is tested first because winId() would create a native window for one that has
        // none yet.
        if (window->handle() && window->winId() == id)
            return window;
    }
    return nullptr;
}

} // namespace

QString GetVersionInfoString(const QString& filePath, const QString& key)
{
    if (key.isEmpty())
        return QString();
    if (!filePath.isEmpty()) {
        // Paths that would not fit the reader's 260-unit buffer are refused.
        if (filePath.size() >= 260)
            return QString();
        // Only the running program carries a table that can be read; other files have none.
        const QString own = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
        // The canonical form resolves symbolic links, so a link to the program counts as the
        // program. It is empty for a file that does not exist, hence the separate test: two empty
        // paths must not pass as equal.
        const QString asked = QFileInfo(filePath).canonicalFilePath();
        if (asked.isEmpty() || asked != own)
            return QString();
    }
    return ownTableValue(key);
}

QString GetProductName()
{
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? GetVersionInfoString(QString(), QStringLiteral("ProductName")) : name;
}

QString GetProductCHName()
{
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? GetVersionInfoString(QString(), QStringLiteral("ProductCHName")) : name;
}

QString GetFileDescription()
{
    return GetVersionInfoString(QString(), QStringLiteral("FileDescription"));
}

QString GetLegalCopyright()
{
    return GetVersionInfoString(QString(), QStringLiteral("LegalCopyright"));
}

QString GetFileVersion()
{
    return GetVersionInfoString(QString(), QStringLiteral("FileVersion"));
}

int GetProductVersion()
{
    bool ok = false;
    // The whole text has to be a number: "120" gives 120, while "1.2.0" fails to parse and gives
    // 0.
    const int version = GetVersionInfoString(QString(), QStringLiteral("ProductVersion")).toInt(&ok, 10);
    return ok ? version : 0;
}

bool IsSchemeRegistered(std::string url)
{
    const QString scheme = schemeOf(url);
    return !scheme.isEmpty() && !kv::SchemeHandlers::handler(scheme).isEmpty();
}

std::string GetSchemeAppName(std::string url)
{
    // Falls back in two steps: a missing handler and a handler without a display name both end
    // with the bare scheme, so "mailto:a@b" can give "mailto". Without a scheme the result is
    // empty.
    const QString scheme = schemeOf(url);
    if (!scheme.isEmpty()) {
        const QString id = kv::SchemeHandlers::handler(scheme);
        const QString name = id.isEmpty() ? QString() : kv::SchemeHandlers::applicationName(id);
        if (!name.isEmpty())
            return name.toStdString();
    }
    return scheme.toStdString();
}

bool OpenExternalUrl(std::string url)
{
    if (url.empty())
        return false;
    return QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::TolerantMode));
}

void SetAutoRunRegValue(const QString& registryPath, const QString& appPath, bool enable)
{
    // Every Run key stands for the user's autostart folder, where the user can write without rights.
    Q_UNUSED(registryPath);
    // The name stops at the first dot: "/opt/demo.app.bin" gives "demo", so programs that share
    // that part share one entry. A name starting with a dot gives nothing, and the call does
    // nothing.
    const QString valueName = QFileInfo(appPath).fileName().section(QLatin1Char('.'), 0, 0);
    if (valueName.isEmpty())
        return;
    const QString entryPath = kv::AutoStart::entryPath(valueName);
    const QString nativePath = QDir::toNativeSeparators(appPath);
    if (enable) {
        kv::AutoStart::Entry entry;
        // An entry that already starts this program is left untouched; one that names another path
        // is rewritten, which covers a program that has moved.
        if (kv::AutoStart::read(entryPath, &entry) && entry.program == nativePath)
            return;
        if (!kv::AutoStart::write(entryPath, valueName, nativePath, QString::fromLatin1(kKindRun)))
            qWarning() << "Application::SetAutoRunRegValue" << "cannot write" << entryPath;
    } else {
        kv::AutoStart::Entry entry;
        // The kind is checked before removal, so a shortcut entry that happens to have the same
        // name survives.
        if (kv::AutoStart::read(entryPath, &entry) && entry.kind == QLatin1String(kKindRun)
            && !QFile::remove(entryPath))
            qWarning() << "Application::SetAutoRunRegValue" << "cannot remove" << entryPath;
    }
}

void SetAppAutoRunInReg(const QString& appPath, bool enable)
{
    // Both calls reach the same entry, so the second normally finds the work done; if the first
    // write failed, it amounts to another try.
    SetAutoRunRegValue(QString::fromLatin1(kRunKey), appPath, enable);
    SetAutoRunRegValue(QString::fromLatin1(kRunKeyWow), appPath, enable);
}

void SetAppAutoRunInLnk(const QString& appPath, const QString& linkName, bool enable)
{
    const QString folder = kv::AutoStart::folder();
    if (folder.isEmpty() || !file_utils::createDir(folder, true)) {
        qInfo() << "Application::SetAppAutoRunInLnk" << "get system auto startup folder path failed!";
        return;
    }
    if (enable) {
        const QString linkPath = kv::AutoStart::entryPath(linkName);
        // An existing entry is kept even if it starts another program, and none is made for a
        // program file that does not exist.
        if (QFileInfo::exists(appPath) && !QFileInfo::exists(linkPath)
            && !kv::AutoStart::write(linkPath, linkName, appPath, QString::fromLatin1(kKindLink)))
            qWarning() << "Application::SetAppAutoRunInLnk" << "cannot write" << linkPath;
        return;
    }
    // Every start-up entry of ours that starts appPath goes, whatever its name.
    const QStringList files = file_utils::getFilesByPrefix(folder, QString(), 0);
    for (const QString& file : files) {
        kv::AutoStart::Entry entry;
        // The program is compared as plain text, so appPath must be spelled just as it was when
        // the entry was written.
        if (kv::AutoStart::read(file, &entry) && entry.kind == QLatin1String(kKindLink) && entry.program == appPath)
            file_utils::removeFile(file);
    }
}

void SetWindowTopMost(WId window, const bool& topMost)
{
    QWindow* w = ownWindow(window);
    if (!w) {
        qDebug() << "Window not found";
        return;
    }
    if (topMost) {
        // The flag is set before showing and raising, so the window comes up with it in force.
        // showNormal() also shows a hidden window and takes a maximised or minimised one back to
        // its normal size.
        w->setFlag(Qt::WindowStaysOnTopHint, true);
        w->showNormal();
        w->raise();
        w->requestActivate();
    } else {
        // Read before the flag changes, since afterwards the answer may differ; a window that was
        // hidden stays hidden.
        const bool visible = w->isVisible();
        w->setFlag(Qt::WindowStaysOnTopHint, false);
        if (visible)
            w->setVisible(true); // changing the flags may unmap the window
    }
}

std::string GetWritableAppDataLocation()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).toStdString();
}

std::string GetGenericCacheLocation()
{
    // Qt lists the user's own writable folder first, ahead of any shared ones; the empty check
    // guards first(), which needs at least one element.
    const QStringList locations = QStandardPaths::standardLocations(QStandardPaths::GenericCacheLocation);
    return locations.isEmpty() ? std::string() : locations.first().toStdString();
}

std::string GetTempLocation()
{
    const QStringList locations = QStandardPaths::standardLocations(QStandardPaths::TempLocation);
    return locations.isEmpty() ? std::string() : locations.first().toStdString();
}

float GetDpiScale(WId window)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return 1.0f;
    QScreen* screen = nullptr;
    // An id that matches none of our windows falls through to the primary screen, just as 0 does.
    if (QWindow* w = ownWindow(window))
        screen = w->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 1.0f;
    // For example, 96 dots per inch gives 1.0 and 144 gives 1.5.
    return static_cast<float>(screen->logicalDotsPerInchX() / 96.0);
}

} // namespace Application
