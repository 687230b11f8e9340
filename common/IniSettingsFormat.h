#pragma once
// The INI text of the settings files, read and written by our own code and registered as
// QSettings formats. The text is the one QSettings' IniFormat reads and writes (sections, key and
// value escapes, "@ByteArray(...)", "@Variant(...)", lists), so files written before still read
// and other programs keep reading ours. Two things differ from IniFormat: a file is saved only
// when every byte of it reached the disk, and a file that is not well-formed (see parse) is
// refused as a whole, kept aside at the next save and never rewritten with what little could be
// read. Registration happens once per process; everything here is safe on any thread.

#include <QByteArray>
#include <QSettings>
#include <QString>

class IniSettingsFormat
{
public:
    // Non-ASCII text as UTF-8 (the stores that set the UTF-8 codec).
    static QSettings::Format utf8();
    // Non-ASCII text as escape sequences, as IniFormat writes without a codec.
    static QSettings::Format escaped();

    // Parses INI text into "group/key" entries (root keys without a group). False, with the
    // reason in why, when the text is not well-formed: a line that is neither a section, a key, a
    // comment nor blank; a section without "]"; an empty key; a NUL or other raw control byte;
    // bytes that are not UTF-8 (utf8 true, or a file with a UTF-8 byte order mark); an unknown
    // escape; an unclosed quote; a special value ("@ByteArray(", "@Variant(", ...) that is not
    // closed or does not decode.
    static bool parse(const QByteArray &text, bool utf8, QSettings::SettingsMap *map, QString *why = nullptr);
    // The text IniFormat writes for map.
    static QByteArray serialize(const QSettings::SettingsMap &map, bool utf8);

    // True when the file exists and parse refuses its text.
    static bool isMalformedFile(const QString &path, bool utf8, QString *why = nullptr);
    // Renames path aside as "<path>.unreadable-<time>"; the new name, or "" when it failed.
    static QString keepAside(const QString &path, const QString &why);
};
