/*
 * Maps registry-style keys and value names onto groups and keys of an ini file held by QSettings.
 * Every lookup or change of a value goes through fullKey(), while the listing methods enter the
 * group and decode the names again with nameOf(). Reads sync first to pick up what others have
 * written, and changes check isWritable() and end in sync(), whose result the caller gets. The
 * store paths are shared by all objects and guarded by a mutex.
 */
#include "Registry.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

namespace kv {

namespace {

QMutex g_pathMutex;
// Indexed by Scope; an empty string means the default path applies.
QString g_storePaths[2];

// Registry key "A\\B\\C" -> settings group "A/B/C".
QString groupOf(const QString& key)
{
    QString group = key;
    group.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // cleanPath() folds repeated separators and drops a trailing one, then leading ones are
    // removed, so "\SOFTWARE\\Vendor\" and "SOFTWARE\Vendor" reach the same group.
    return QDir::cleanPath(group).remove(QRegularExpression(QStringLiteral("^/+")));
}

// A value name as a settings key: "%" and "/" are encoded (a "/" would start a group), and the
// unnamed default value gets a name no encoded name can take.
QString keyOf(const QString& name)
{
    if (name.isEmpty())
        return QStringLiteral("%default");
    QString key = name;
    // "%" must go first, or the "%" of a fresh "%2F" would be encoded again. The name "a/b%"
    // becomes "a%2Fb%25", and a value really named "%default" becomes "%25default".
    key.replace(QLatin1Char('%'), QStringLiteral("%25"));
    key.replace(QLatin1Char('/'), QStringLiteral("%2F"));
    return key;
}

QString nameOf(const QString& key)
{
    if (key == QLatin1String("%default"))
        return QString();
    QString name = key;
    // The reverse order of keyOf(): a stored "%252F" has to come back as "%2F", but decoding "%25"
    // first would turn it into "/".
    name.replace(QStringLiteral("%2F"), QStringLiteral("/"));
    name.replace(QStringLiteral("%25"), QStringLiteral("%"));
    return name;
}

QString fullKey(const QString& key, const QString& name)
{
    const QString group = groupOf(key);
    return group.isEmpty() ? keyOf(name) : group + QLatin1Char('/') + keyOf(name);
}

} // namespace

// The path is taken once, here, so a later setStorePath() does not move an object that already
// exists.
Registry::Registry(Scope scope)
    : m_scope(scope)
    , m_settings(new QSettings(storePath(scope), QSettings::IniFormat))
{
    m_settings->setIniCodec("UTF-8");
}

Registry::~Registry() = default;

QString Registry::storePath(Scope scope)
{
    {
        // The lock covers just the shared array; the path is copied out before it is released.
        QMutexLocker lock(&g_pathMutex);
        if (!g_storePaths[scope].isEmpty())
            return g_storePaths[scope];
    }
    if (scope == Machine)
        return QStringLiteral("/etc/korvanta/registry.ini");
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/korvanta/registry.ini");
}

void Registry::setStorePath(Scope scope, const QString& path)
{
    QMutexLocker lock(&g_pathMutex);
    g_storePaths[scope] = path;
}

bool Registry::isWritable() const
{
    const QFileInfo file(m_settings->fileName());
    if (file.exists())
        return file.isWritable();
    // A store that does not exist yet can be written when its folder can be made and written.
    QFileInfo folder(file.absolutePath());
    // Climbs to the nearest folder that exists. If ~/.config/korvanta is missing, ~/.config is the
    // one tested.
    while (!folder.exists() && folder.absoluteFilePath() != QLatin1String("/"))
        folder = QFileInfo(folder.absolutePath());
    return folder.isDir() && folder.isWritable();
}

bool Registry::contains(const QString& key, const QString& name) const
{
    m_settings->sync();
    return m_settings->contains(fullKey(key, name));
}

QVariant Registry::value(const QString& key, const QString& name, const QVariant& defaultValue) const
{
    m_settings->sync();
    // An ini file does not record the type of simple values, so a number or bool read from disk
    // arrives as a string and the caller has to convert it.
    return m_settings->value(fullKey(key, name), defaultValue);
}

bool Registry::setValue(const QString& key, const QString& name, const QVariant& value)
{
    // Checked up front because QSettings would accept the change in memory and report the failure
    // at the sync.
    if (!isWritable())
        return false;
    // isWritable() also accepts a store whose folder is still to be made.
    QDir().mkpath(QFileInfo(m_settings->fileName()).absolutePath());
    m_settings->setValue(fullKey(key, name), value);
    return sync();
}

bool Registry::removeValue(const QString& key, const QString& name)
{
    if (!isWritable())
        return false;
    m_settings->remove(fullKey(key, name));
    return sync();
}

bool Registry::removeKey(const QString& key)
{
    const QString group = groupOf(key);
    // An empty group is refused because QSettings would take it as a request to remove everything
    // in the current group, here the whole store.
    if (group.isEmpty() || !isWritable())
        return false;
    m_settings->remove(group);
    return sync();
}

QStringList Registry::subKeys(const QString& key) const
{
    m_settings->sync();
    const QString group = groupOf(key);
    if (!group.isEmpty())
        m_settings->beginGroup(group);
    const QStringList keys = m_settings->childGroups();
    // Must match beginGroup(): a group left open would be put in front of the keys of every later
    // call on this object.
    if (!group.isEmpty())
        m_settings->endGroup();
    return keys;
}

QStringList Registry::valueNames(const QString& key) const
{
    m_settings->sync();
    const QString group = groupOf(key);
    if (!group.isEmpty())
        m_settings->beginGroup(group);
    QStringList names;
    const QStringList keys = m_settings->childKeys();
    // Decoding returns the unnamed default value as "".
    for (const QString& k : keys)
        names.append(nameOf(k));
    if (!group.isEmpty())
        m_settings->endGroup();
    return names;
}

bool Registry::sync()
{
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}

} // namespace kv
