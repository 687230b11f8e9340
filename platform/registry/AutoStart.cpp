/*
 * Builds, writes and reads back the small desktop files that start a program at log-in. write()
 * turns a program path into an Exec value through quoteExec(), and read() recovers it through
 * programOfExec(), so these two must stay exact inverses. Two layers of encoding are involved: the
 * quoting of the Exec argument inside, and the string escapes of the desktop-file helpers outside.
 */
#include "AutoStart.h"

#include "DesktopFile.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QRegularExpression>
#include <QStandardPaths>

namespace kv {

namespace {
const char kEntryGroup[] = "Desktop Entry";
const char kKindKey[] = "X-Korvanta-Kind";
// Characters that make an Exec= argument need quotes.
const char kReserved[] = " \t\n\"'\\><~|&;$*?#()`";
} // namespace

QString AutoStart::folder()
{
    // An empty result means no config location is known.
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return config.isEmpty() ? QString() : config + QStringLiteral("/autostart");
}

QString AutoStart::entryPath(const QString& id)
{
    return folder() + QLatin1Char('/') + id + QStringLiteral(".desktop");
}

bool AutoStart::read(const QString& filePath, Entry* entry)
{
    desktopfile::Groups groups;
    if (!desktopfile::parse(filePath, &groups) || !groups.contains(QLatin1String(kEntryGroup)))
        return false;
    const desktopfile::Group& group = groups.value(QLatin1String(kEntryGroup));
    // The entry is filled in after the checks, so a false return leaves the caller's object
    // untouched.
    entry->filePath = filePath;
    entry->name = desktopfile::unescape(group.value(QStringLiteral("Name")));
    // The raw value is passed on, since programOfExec() undoes the string escapes itself;
    // unescaping here as well would strip backslashes twice.
    entry->program = programOfExec(group.value(QStringLiteral("Exec")));
    entry->kind = desktopfile::unescape(group.value(QLatin1String(kKindKey)));
    return true;
}

bool AutoStart::write(const QString& filePath, const QString& name, const QString& program, const QString& kind)
{
    if (!QDir().mkpath(QFileInfo(filePath).absolutePath()))
        return false;
    QString text;
    text += QStringLiteral("[Desktop Entry]\n");
    text += QStringLiteral("Type=Application\n");
    text += QStringLiteral("Name=") + desktopfile::escape(name) + QLatin1Char('\n');
    text += QStringLiteral("Exec=") + quoteExec(program) + QLatin1Char('\n');
    // The key is left out for an empty kind, and read() then yields "" for it.
    if (!kind.isEmpty())
        text += QLatin1String(kKindKey) + QLatin1Char('=') + desktopfile::escape(kind) + QLatin1Char('\n');
    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text.toUtf8());
    // commit() also fails when an earlier write did, so the result of write() needs no check of
    // its own. Until it succeeds, an existing entry keeps its old content.
    return file.commit();
}

QString AutoStart::quoteExec(const QString& program)
{
    QString arg = program;
    // A single % starts a field code such as %U in an Exec line, so a literal one is doubled.
    arg.replace(QLatin1Char('%'), QStringLiteral("%%"));
    bool needsQuotes = arg.isEmpty();
    for (const char* c = kReserved; *c && !needsQuotes; ++c)
        needsQuotes = arg.contains(QLatin1Char(*c));
    if (needsQuotes) {
        QString quoted;
        for (const QChar c : arg) {
            // Inside double quotes these four need a backslash. For example, /opt/a$b becomes
            // "/opt/a\$b" here, and the string escape below doubles the backslash.
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
                quoted += QLatin1Char('\\');
            quoted += c;
        }
        arg = QLatin1Char('"') + quoted + QLatin1Char('"');
    }
    // The string escapes apply on top of the quoting.
    return desktopfile::escape(arg);
}

QString AutoStart::programOfExec(const QString& exec)
{
    // The layers come off in reverse order: string escapes, then quotes, then doubled percent
    // signs.
    const QString text = desktopfile::unescape(exec).trimmed();
    QString arg;
    if (text.startsWith(QLatin1Char('"'))) {
        for (int i = 1; i < text.size(); ++i) {
            const QChar c = text.at(i);
            // The character after a backslash is taken as it is, so an escaped quote does not end
            // the argument.
            if (c == QLatin1Char('\\') && i + 1 < text.size()) {
                arg += text.at(++i);
                continue;
            }
            if (c == QLatin1Char('"'))
                break;
            arg += c;
        }
    } else {
        // An unquoted program ends at the first blank: /usr/bin/app --hidden gives /usr/bin/app.
        const int end = text.indexOf(QRegularExpression(QStringLiteral("\\s")));
        arg = end < 0 ? text : text.left(end);
    }
    arg.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return arg;
}

} // namespace kv
