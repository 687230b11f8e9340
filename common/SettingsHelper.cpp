/*
 * Forwards to a QSettings held by shared pointer. Opening again replaces the pointer in this copy
 * only, so copies made earlier stay on the former store. Grouped calls enter a group, act and
 * leave it on the shared object, so calls through different copies must not overlap.
 */
#include "SettingsHelper.h"

#include "IniSettingsFormat.h"

#include <QDebug>
#include <QTextCodec>

SettingsHelper::SettingsHelper() = default;

SettingsHelper::~SettingsHelper() = default;

void SettingsHelper::openUserScope(const QString &organization, const QString &application)
{
    settings.reset(new QSettings(IniSettingsFormat::utf8(), QSettings::UserScope, organization, application));
    qDebug() << "SettingsHelper::openUserScope" << settings->fileName();
}

void SettingsHelper::open(const QString &fileName)
{
    if (fileName.isEmpty()) {
        openUserScope(QStringLiteral("corvex"), QStringLiteral("config"));
        return;
    }
    // No codec on purpose: this store writes non-ASCII text as escape sequences.
    settings.reset(new QSettings(fileName, IniSettingsFormat::escaped()));
}

void SettingsHelper::openFile(const QString &fileName, QSettings::Format format)
{
    settings.reset(new QSettings(fileName, format));
    // Set before any value is read, so that INI text is decoded as UTF-8 from the start.
    settings->setIniCodec(QTextCodec::codecForName("UTF-8"));
}

bool SettingsHelper::contains(const QString &group, const QString &key) const
{
    if (!settings)
        return false;
    settings->beginGroup(group);
    const bool found = settings->contains(key);
    // Without this the group would prefix the keys of later calls, including those of value, which
    // takes the full "group/key".
    settings->endGroup();
    return found;
}

QVariant SettingsHelper::value(const QString &key, const QVariant &defaultValue) const
{
    if (!settings)
        return defaultValue;
    return settings->value(key, defaultValue);
}

QString SettingsHelper::getString(const QString &group, const QString &key) const
{
    if (!settings)
        return QString();
    settings->beginGroup(group);
    // A missing key gives an invalid QVariant, which reads as "".
    const QString text = settings->value(key).toString();
    settings->endGroup();
    return text;
}

void SettingsHelper::setValue(const QString &group, const QString &key, const QVariant &value, bool syncNow)
{
    if (!settings)
        return;
    settings->beginGroup(group);
    settings->setValue(key, value);
    settings->endGroup();
    if (syncNow)
        settings->sync();
}

void SettingsHelper::sync()
{
    if (settings)
        settings->sync();
}

QString SettingsHelper::fileName() const
{
    return settings ? settings->fileName() : QString();
}

QString SettingsHelper::keepAsideIfUnparsable(const QString &path)
{
    QString why;
    if (!IniSettingsFormat::isMalformedFile(path, true, &why))
        return QString();
    // Also "" when the rename fails, so an empty result does not prove the file was fine.
    return IniSettingsFormat::keepAside(path, why);
}
