/*
 * Resolves a ProgID to its library path, CLSID and call time-out by scanning ini files in order.
 * The file list is worked out afresh on each lookup, so a changed override or environment variable
 * takes effect at the next call. The path override is the only state shared between calls, and
 * g_pathMutex guards it.
 */
#include "ComClassTable.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSettings>
#include <QStandardPaths>

namespace {

QMutex g_pathMutex;
QString g_pathOverride;

// A Library of /opt/a,b/lib.so arrives as two items and is joined back into that one path.
QString joinedValue(const QVariant &value)
{
    // QSettings splits unquoted values at commas; a path may hold one.
    if (value.type() == QVariant::StringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

} // namespace

QStringList ComClassTable::tablePaths()
{
    {
        QMutexLocker lock(&g_pathMutex);
        if (!g_pathOverride.isEmpty())
            return {g_pathOverride};
    }
    const QString fromEnv = qEnvironmentVariable(kPathVariable);
    if (!fromEnv.isEmpty())
        return {fromEnv};
    return QStandardPaths::locateAll(QStandardPaths::GenericConfigLocation,
                                     QStringLiteral("kvcom/classes.ini"));
}

void ComClassTable::setTablePath(const QString &path)
{
    QMutexLocker lock(&g_pathMutex);
    g_pathOverride = path;
}

KvHResult ComClassTable::lookup(const QString &progId, ComClassEntry *entry)
{
    if (progId.isEmpty())
        return KV_E_PROGID_UNKNOWN;
    for (const QString &path : tablePaths()) {
        if (!QFileInfo(path).isFile())
            continue;
        QSettings table(path, QSettings::IniFormat);
        for (const QString &group : table.childGroups()) {
            if (group.compare(progId, Qt::CaseInsensitive) != 0)
                continue;
            table.beginGroup(group);
            QString library = joinedValue(table.value(QStringLiteral("Library"))).trimmed();
            ComClassEntry found;
            found.progId = group;
            found.clsid = joinedValue(table.value(QStringLiteral("CLSID"))).trimmed();
            // A missing, non-numeric or negative CallTimeout becomes 0, which ComObject::create
            // takes as "use the default".
            found.callTimeoutMs = qMax(0, table.value(QStringLiteral("CallTimeout")).toInt());
            table.endGroup();
            // The first matching section settles the search: one without a Library hides a
            // complete section in a later table.
            if (library.isEmpty())
                return KV_E_CLASS_NOT_REGISTERED;
            // With the table at /etc/xdg/kvcom/classes.ini, libproduct.so becomes
            // /etc/xdg/kvcom/libproduct.so.
            if (QFileInfo(library).isRelative())
                library = QFileInfo(path).absoluteDir().absoluteFilePath(library);
            found.library = QDir::cleanPath(library);
            if (entry)
                *entry = found;
            return KV_S_OK;
        }
    }
    return KV_E_PROGID_UNKNOWN;
}
