#include "SettingsHelper.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QTemporaryFile>
#include <QFile>
#include <QFileInfo>
#include <QTextCodec>

SettingsHelper::SettingsHelper() = default;

SettingsHelper::~SettingsHelper() = default;

void SettingsHelper::openUserScope(const QString &organization, const QString &application)
{
    settings.reset(new QSettings(QSettings::IniFormat, QSettings::UserScope, organization, application));
    settings->setIniCodec(QTextCodec::codecForName("UTF-8"));
    qDebug() << "SettingsHelper::openUserScope" << settings->fileName();
}

void SettingsHelper::open(const QString &fileName)
{
    if (fileName.isEmpty()) {
        openUserScope(QStringLiteral("corvex"), QStringLiteral("config"));
        return;
    }
    // No codec on purpose: this store writes non-ASCII text as escape sequences.
    settings.reset(new QSettings(fileName, QSettings::IniFormat));
}

void SettingsHelper::openFile(const QString &fileName, QSettings::Format format)
{
    settings.reset(new QSettings(fileName, format));
    settings->setIniCodec(QTextCodec::codecForName("UTF-8"));
}

bool SettingsHelper::contains(const QString &group, const QString &key) const
{
    if (!settings)
        return false;
    settings->beginGroup(group);
    const bool found = settings->contains(key);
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
    const QString text = settings->value(key).toString();
    settings->endGroup();
    return text;
}

void SettingsHelper::setValue(const QString &group, const QString &key, const QVariant &value)
{
    if (!settings)
        return;
    settings->beginGroup(group);
    settings->setValue(key, value);
    settings->endGroup();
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
    if (!QFileInfo(path).isFile())
        return QString();
    // Probe a private copy: QSettings keeps parsed files in a process-wide cache, and a store
    // opened on the same file earlier would answer without parsing again.
    QSettings::Status status = QSettings::NoError;
    {
        QTemporaryFile copy(QFileInfo(path).absolutePath() + QStringLiteral("/.settings-probe-XXXXXX.ini"));
        QFile source(path);
        if (!copy.open() || !source.open(QIODevice::ReadOnly) || copy.write(source.readAll()) < 0)
            return QString();
        copy.close();
        QSettings probe(copy.fileName(), QSettings::IniFormat);
        status = probe.status();
    }
    if (status != QSettings::FormatError)
        return QString();
    const QString aside = path + QStringLiteral(".unreadable-")
                          + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmsszzz"));
    if (!QFile::rename(path, aside)) {
        qWarning() << "SettingsHelper::keepAsideIfUnparsable" << "cannot move aside" << path;
        return QString();
    }
    qWarning() << "SettingsHelper::keepAsideIfUnparsable" << path << "cannot be parsed, kept as" << aside;
    return aside;
}
