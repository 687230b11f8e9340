/*
 * Makes a small desktop entry the default application for kvtest links by writing two files under
 * the user's standard folders.
 */
#pragma once
// One outside application registered for the scheme "kvtest", in the test's own home.

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace schemetest {

// Opening with WriteOnly empties an existing file, so its old content is lost. A short write
// counts as failure.
inline bool writeFile(const QString& folder, const QString& name, const QByteArray& content)
{
    if (!QDir().mkpath(folder))
        return false;
    QFile file(folder + QLatin1Char('/') + name);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

inline bool registerKvtestHandler()
{
    // The default list names the entry by its file name, so both strings must agree. It is written
    // only if the entry was.
    return writeFile(QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation),
                     QStringLiteral("kvtest-app.desktop"),
                     "[Desktop Entry]\nType=Application\nName=KV Test App\nExec=true %u\n"
                     "MimeType=x-scheme-handler/kvtest;\n")
        && writeFile(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation),
                     QStringLiteral("mimeapps.list"),
                     "[Default Applications]\nx-scheme-handler/kvtest=kvtest-app.desktop\n");
}

} // namespace schemetest
