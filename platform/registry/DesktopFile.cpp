/*
 * Reads desktop-entry style files into nested hashes and converts single values between their
 * escaped and plain forms. parse() keeps the values raw, so a caller passes each one through
 * unescape() or list() exactly once, and applies escape() to a plain value before writing it.
 */
#include "DesktopFile.h"

#include <QFile>

namespace kv {
namespace desktopfile {

// The output is cleared first, so after a failure the caller holds an empty set and not old data.
bool parse(const QString& path, Groups* groups)
{
    groups->clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QString current;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (QByteArray raw : lines) {
        if (raw.endsWith('\r'))
            raw.chop(1);
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            current = line.mid(1, line.size() - 2);
            // The group is entered even if no keys follow, so contains() finds it. A repeated
            // header starts the group afresh, dropping the keys read under the earlier one.
            groups->insert(current, Group());
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        // Skips lines without "=" or with nothing before it, and keys that come before the first
        // group header.
        if (eq <= 0 || current.isEmpty())
            continue;
        const QString key = line.left(eq).trimmed();
        Group& group = (*groups)[current];
        // The split is at the first "=", so Exec=app --x=1 keeps "app --x=1" as its value.
        if (!group.contains(key)) // the first occurrence counts
            group.insert(key, line.mid(eq + 1).trimmed());
    }
    return true;
}

QString unescape(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (int i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A backslash at the very end has nothing to escape and is kept.
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out += c;
            continue;
        }
        // Both characters are consumed together, so an escaped backslash followed by "n" yields a
        // backslash and an "n", not a line break. Separate replace passes would confuse the two.
        const QChar next = value.at(++i);
        switch (next.unicode()) {
        case 's': out += QLatin1Char(' '); break;
        case 'n': out += QLatin1Char('\n'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case '\\': out += QLatin1Char('\\'); break;
        // Unknown escapes keep their backslash.
        default: out += c; out += next; break;
        }
    }
    return out;
}

QString escape(const QString& value)
{
    QString out;
    out.reserve(value.size() + 8);
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\t': out += QLatin1String("\\t"); break;
        case '\r': out += QLatin1String("\\r"); break;
        default: out += c; break;
        }
    }
    // Leading blanks would be lost when the line is read back.
    if (out.startsWith(QLatin1Char(' ')))
        out.replace(0, 1, QStringLiteral("\\s"));
    // One replaced blank is enough: trimming on read stops at the backslash, so further blanks
    // behind it survive.
    return out;
}

QStringList list(const QString& value)
{
    QStringList items;
    const QStringList parts = value.split(QLatin1Char(';'));
    // The usual closing ";" yields an empty last part, which is dropped: "a.desktop;b.desktop;"
    // gives two items.
    for (const QString& part : parts) {
        const QString item = unescape(part).trimmed();
        if (!item.isEmpty())
            items.append(item);
    }
    return items;
}

} // namespace desktopfile
} // namespace kv
