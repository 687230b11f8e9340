#pragma once

#include <QSettings>
#include <QSharedPointer>
#include <QString>
#include <QVariant>

// A small value-like wrapper around one shared QSettings. Copies share the same store; it goes
// with the last copy. Every operation is inert before a file was opened: reads give the caller's
// default (or ""), writes are dropped. open and openUserScope store INI text through
// IniSettingsFormat (a save that does not complete keeps the old file); openFile uses the format
// it is given. Not thread-safe on its own: the owner serialises access.
class SettingsHelper
{
public:
    SettingsHelper();
    ~SettingsHelper();

    void openUserScope(const QString &organization, const QString &application);
    void open(const QString &fileName);
    void openFile(const QString &fileName, QSettings::Format format);

    bool contains(const QString &group, const QString &key) const;
    QVariant value(const QString &key, const QVariant &defaultValue) const;
    QString getString(const QString &group, const QString &key) const;
    // Written to the file at once unless |syncNow| is false (then by sync() or the store's own
    // later write).
    void setValue(const QString &group, const QString &key, const QVariant &value, bool syncNow = true);
    void sync();

    // The open store's file, "" when nothing is open.
    QString fileName() const;
    bool isOpen() const { return !settings.isNull(); }

    // When the INI file at path is malformed (IniSettingsFormat::parse refuses it as UTF-8 INI
    // text), renames it aside (suffix ".unreadable-" and the time) so that a later write does
    // not replace it by what little could be read. Returns the new name, or "" when the file was
    // fine or absent.
    static QString keepAsideIfUnparsable(const QString &path);

private:
    QSharedPointer<QSettings> settings;
};
