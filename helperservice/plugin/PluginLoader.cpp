/*
 * Keeps the map from plugin IID to its QPluginLoader and metadata, in step with a JSON registry
 * file that records which plugins are in use. Start queues LoadTask on a pool thread, which fills
 * the map from the registry or, when that yields nothing, from the plugins folder, and then sets
 * the loaded flag. Until that flag is set the map belongs to the task; there is no lock on it, so
 * lookups and InvokeMethod first block in WaitLoaded. InvokeMethod then leads to removal,
 * switching on or off, and installing, which change the loader first and the registry after it,
 * and announce the change by signals. A library must be unloaded explicitly before its loader is
 * deleted, because deleting a QPluginLoader leaves the library in memory.
 */
#include "PluginLoader.h"

#include "PluginKey.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibrary>
#include <QMutex>
#include <QPluginLoader>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

namespace {

// Guards the shared instance and the two test paths below, not the plugins inside the loader.
QMutex g_instanceMutex;
std::shared_ptr<PluginLoader> g_instance;
QString g_testPluginsDir;
QString g_testRegistryPath;

const char kProduct[] = "Korvanta";

// Builds a complete registry entry for a plugin not yet listed. The file path is not stored: the
// next start derives it from targetName through LibraryPathFor.
QJsonObject FullObject(const PluginInfo& info)
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), info.IID);
    o.insert(QStringLiteral("isUsed"), info.isUsed);
    o.insert(QStringLiteral("descripe"), info.descripe);
    o.insert(QStringLiteral("pluginName"), info.pluginName);
    o.insert(QStringLiteral("version"), info.version);
    o.insert(QStringLiteral("publishTime"), info.publishTime);
    o.insert(QStringLiteral("updateTime"), info.updateTime);
    o.insert(QStringLiteral("isSystemPlugin"), info.isSystemPlugin);
    o.insert(QStringLiteral("targetName"), info.targetName);
    o.insert(QStringLiteral("alias"), info.alias);
    return o;
}

// Refreshes only the descriptive fields of an entry and leaves id, isUsed and targetName alone, so
// a refresh from metadata cannot switch a plugin on or off. Callers that need those fields changed
// set them themselves.
void SetDescription(QJsonObject* o, const PluginInfo& info)
{
    o->insert(QStringLiteral("descripe"), info.descripe);
    o->insert(QStringLiteral("pluginName"), info.pluginName);
    o->insert(QStringLiteral("version"), info.version);
    o->insert(QStringLiteral("publishTime"), info.publishTime);
    o->insert(QStringLiteral("updateTime"), info.updateTime);
    o->insert(QStringLiteral("isSystemPlugin"), info.isSystemPlugin);
    o->insert(QStringLiteral("alias"), info.alias);
}

// An alias may be a comma-separated list: "pdf,print" matches "pdf", "print" and the whole string
// "pdf,print". Parts are compared exactly, without trimming, so "pdf, print" does not match
// "print".
bool AliasMatches(const QString& alias, const QString& name)
{
    if (alias == name)
        return true;
    if (!alias.contains(QLatin1Char(',')))
        return false;
    return alias.split(QLatin1Char(','), Qt::KeepEmptyParts).contains(name);
}

bool SameFile(const QString& a, const QString& b)
{
    if (a == b)
        return true;
    // A canonical path is empty for a file that does not exist, so two different missing files do
    // not count as the same one. Links to one file do.
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

// Every answer carries code -1; the outcome is in the response list.
void Reply(const CallbackFunc& callback, const QVariantList& response)
{
    if (!callback)
        return;
    CallbackEvent event;
    event.code = -1;
    event.response = response;
    callback(event);
}

}  // namespace

// The first call decides which thread the loader belongs to, and LoadTask later moves the plugin
// loaders there. The instance is handed out while the scan may still be running; Start only queues
// the work, so the lock is held briefly.
std::shared_ptr<PluginLoader> PluginLoader::instance()
{
    QMutexLocker lock(&g_instanceMutex);
    if (!g_instance) {
        const QString dir = g_testPluginsDir.isEmpty() ? DefaultPluginsDir() : g_testPluginsDir;
        const QString registry = g_testRegistryPath.isEmpty() ? DefaultRegistryPath() : g_testRegistryPath;
        g_instance = std::make_shared<PluginLoader>(dir, registry);
        g_instance->Start();
    }
    return g_instance;
}

void PluginLoader::ReleaseInstance()
{
    // The pointer is taken out under the lock but the waiting and unloading happen outside it, so
    // a long scan does not block others on the mutex. The wait comes first because the pool task
    // still uses the object and its map. Anyone still holding the shared pointer afterwards finds
    // an empty map.
    std::shared_ptr<PluginLoader> loader;
    {
        QMutexLocker lock(&g_instanceMutex);
        loader.swap(g_instance);
    }
    if (loader) {
        loader->WaitLoaded();
        loader->clearPlugins();
    }
}

// Takes effect only for an instance created afterwards. An empty string selects the default path
// again.
void PluginLoader::SetPathsForTesting(const QString& pluginsDir, const QString& registryPath)
{
    QMutexLocker lock(&g_instanceMutex);
    g_testPluginsDir = pluginsDir;
    g_testRegistryPath = registryPath;
}

QString PluginLoader::DefaultPluginsDir()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/plugins");
}

QString PluginLoader::DefaultRegistryPath()
{
    return RegistryPathFor(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

// Cuts the data location at the first occurrence of the product name, so locations that differ
// only after it share one registry. For example "/home/u/.local/share/Korvanta/Helper" is cut to
// "/home/u/.local/share/" and gives "/home/u/.local/share/Korvanta//config/pluginsManager.json";
// the double slash counts as one to the file system. Without the name in it, "/data" gives
// "/data/Korvanta//config/pluginsManager.json".
QString PluginLoader::RegistryPathFor(const QString& dataLocation)
{
    QString base = dataLocation;
    const int at = base.indexOf(QLatin1String(kProduct));
    if (at >= 0)
        base = base.left(at);
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return base + QLatin1String(kProduct) + QStringLiteral("/") + QStringLiteral("/config/pluginsManager.json");
}

QString PluginLoader::LibraryFileName(const QString& targetName)
{
    return QStringLiteral("lib") + targetName + QStringLiteral(".so");
}

PluginLoader::PluginLoader(const QString& pluginsDir, const QString& registryPath)
    : plugins_dir_(pluginsDir), registry_path_(registryPath)
{
    // Registered by name so that a PluginInfo can travel through queued signal connections.
    qRegisterMetaType<PluginInfo>("PluginInfo");
}

PluginLoader::~PluginLoader()
{
    // After ReleaseInstance the map is already empty and this does nothing more. It does not wait
    // for the scan, so the object must not be destroyed before it is marked loaded.
    clearPlugins();
    qInfo() << "PluginLoader::~PluginLoader";
}

void PluginLoader::Start()
{
    // A second call is ignored, so only one task ever fills the map. The flag has no lock of its
    // own; instance() calls this under the instance mutex.
    if (started_)
        return;
    started_ = true;
    QThreadPool::globalInstance()->start([this] { LoadTask(); });
}

// Blocks until LoadTask has finished, with a quick way out once it has. The flag is set under the
// same mutex, so a wake-up cannot slip in between the check and the wait. It must not be called
// from within LoadTask, which would wait for itself, nor on an object that was never started.
void PluginLoader::WaitLoaded()
{
    if (IsLoaded())
        return;
    QMutexLocker lock(&loaded_mutex_);
    while (!IsLoaded())
        loaded_changed_.wait(&loaded_mutex_);
}

// The returned loader has no parent: the caller either deletes it or hands it to the map, which
// then owns it.
QPluginLoader* PluginLoader::NewLoader(const QString& file) const
{
    // No ExportExternalSymbolsHint here: with it every plugin's symbols would become global and the
    // plugins (each with its own copy of the common library) would bind to one another's copies.
    // Nor the default PreventUnloadHint: an unloaded plugin must really go, so that a new build of it
    // can be loaded from the same file name.
    auto* loader = new QPluginLoader(file);
    loader->setLoadHints(QLibrary::LoadHints());
    return loader;
}

// Takes over the loader. Passing the loader already stored under this IID only replaces the info;
// the comparison below keeps that loader from being deleted.
void PluginLoader::PutEntry(QPluginLoader* loader, const PluginInfo& info)
{
    auto it = plugins_.find(info.IID);
    if (it != plugins_.end() && it->loader != loader) {
        // Two libraries with one IID: the later one wins; the earlier is not left behind loaded.
        qWarning() << "PluginLoader::PutEntry" << "replaces" << it->info.fileName << "by" << info.fileName;
        if (it->loader->isLoaded())
            it->loader->unload();
        delete it->loader;
    }
    plugins_.insert(info.IID, Entry{loader, info});
}

void PluginLoader::LoadTask()
{
    for (Entry& e : plugins_)
        delete e.loader;
    plugins_.clear();
    QDir().mkpath(plugins_dir_);
    // An existing registry decides what is loaded; without one this is a first start, so an empty
    // list is written and the folder is searched.
    if (QFileInfo(registry_path_).isFile()) {
        loadPluginsFromConfig();
    } else {
        CreateRegistry();
        loadPluginsFromPluginsDir();
    }
    // The loaders become the main thread's objects, like the rest of the loader.
    QThread* mainThread = thread();
    // An object can only be moved away by the thread it lives in, and these loaders were created
    // on the pool thread, so this has to happen before the task ends.
    for (Entry& e : plugins_)
        e.loader->moveToThread(mainThread);
    // Taken before the flag is set, since from then on other threads may change the map; the
    // queued call below carries its own copy.
    const QStringList files = PluginFiles();
    // Posted while this object surely exists (it may go as soon as it is marked loaded); by the time
    // it runs the mark is set, or about to be.
    QMetaObject::invokeMethod(
        this,
        [this, files] {
            // Runs in the loader's own thread and may get there before the flag is set, hence the
            // wait, so that receivers find the map complete.
            WaitLoaded();
            emit signalPluginsLoaded(files);
        },
        Qt::QueuedConnection);
    // The last thing this task does with the object.
    QMutexLocker lock(&loaded_mutex_);
    // Release order publishes everything written to the map before it to a thread that reads the
    // flag as true with acquire order.
    loaded_.store(true, std::memory_order_release);
    loaded_changed_.wakeAll();
}

// Turns a targetName from the registry into a path directly inside the plugins folder, for example
// "pdf" into "<folder>/libpdf.so", or returns an empty string when the name would lead elsewhere.
// A file that does not exist still gets its path, so callers must check for it.
QString PluginLoader::LibraryPathFor(const QString& targetName) const
{
    if (targetName.isEmpty() || targetName.contains(QLatin1Char('/')) || targetName.contains(QLatin1Char('\\'))
        || targetName == QLatin1String("..") || targetName == QLatin1String("."))
        return QString();
    const QString dir = QFileInfo(plugins_dir_).absoluteFilePath();
    const QString path = dir + QLatin1Char('/') + LibraryFileName(targetName);
    // A link that leads out of the folder does not count either.
    const QString canonicalDir = QFileInfo(dir).canonicalFilePath();
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // The added slash matters: with the folder "/opt/plugins", a bare prefix test would also
    // accept "/opt/plugins-old/libpdf.so".
    if (!canonical.isEmpty() && !canonical.startsWith(canonicalDir + QLatin1Char('/')))
        return QString();
    return path;
}

// Goes through the registry entries and keeps those whose library exists and has a matching key.
// The metadata is read without loading the library, so the key is checked before any of its code
// runs.
QList<PluginInfo> PluginLoader::loadPluginsFromConfig()
{
    QList<PluginInfo> result;
    QJsonArray array;
    // A registry that is not a list gives an empty array here, which ends in the folder search at
    // the bottom.
    ReadRegistry(&array, true);
    for (const QJsonValue& value : qAsConst(array)) {
        if (!value.isObject())
            continue;
        const QJsonObject o = value.toObject();
        const QString targetName = o.value(QStringLiteral("targetName")).toString();
        const QString file = LibraryPathFor(targetName);
        if (file.isEmpty()) {
            qWarning() << "PluginLoader::loadPluginsFromConfig" << targetName << " leads out of the plugins folder!";
            continue;
        }
        if (!QFileInfo(file).isFile()) {
            qWarning() << "PluginLoader::loadPluginsFromConfig" << file << " is not exist!";
            continue;
        }
        QPluginLoader* loader = NewLoader(file);
        PluginInfo info;
        ReadMetaData(loader, &info);
        // Whether a plugin is in use comes from the registry, not from the library; an entry
        // without the field counts as unused.
        info.isUsed = o.value(QStringLiteral("isUsed")).toBool(false);
        if (!VerifyPlugin(info)) {
            qWarning() << "PluginLoader::loadPluginsFromConfig" << "verify plugin failed:" << file << " is not right!";
            delete loader;
            continue;
        }
        // An unused plugin is listed without being loaded, so that it can be switched on later.
        // One marked used that fails to load is dropped from the map, while its registry entry
        // stays.
        const bool loaded = info.isUsed && loader->load();
        if (!info.isUsed || loaded) {
            qInfo() << "PluginLoader::loadPluginsFromConfig" << file << "load end" << loaded;
            PutEntry(loader, info);
            result.append(info);
        } else {
            qWarning() << "PluginLoader::loadPluginsFromConfig" << "load error" << file << loader->errorString();
            delete loader;
        }
    }
    if (result.isEmpty())
        return loadPluginsFromPluginsDir();
    // Mode 2 brings the descriptions in the registry up to date with the libraries just read,
    // leaving isUsed as it is.
    WriteConfigList(2, result);
    return result;
}

QList<PluginInfo> PluginLoader::loadPluginsFromPluginsDir()
{
    // The registry's rules hold here too: nothing from outside the folder, a plugin the registry
    // marks unused stays unloaded, and a plugin already listed is refreshed rather than listed again.
    QJsonArray registry;
    ReadRegistry(&registry, false);
    QList<PluginInfo> result;
    QDir dir(plugins_dir_);
    const QString canonicalDir = QFileInfo(dir.absolutePath()).canonicalFilePath();
    const QFileInfoList files = dir.entryInfoList(QDir::Files);
    for (const QFileInfo& fi : files) {
        const QString file = fi.absoluteFilePath();
        // Judges by the file name's suffix only; whether it really is a plugin shows in its
        // metadata.
        if (!QLibrary::isLibrary(file))
            continue;
        const QString canonical = fi.canonicalFilePath();
        // A dangling link has an empty canonical path and is skipped as well.
        if (canonical.isEmpty() || canonicalDir.isEmpty() || !canonical.startsWith(canonicalDir + QLatin1Char('/'))) {
            qWarning() << "PluginLoader::loadPluginsFromPluginsDir" << file << " leads out of the plugins folder!";
            continue;
        }
        QPluginLoader* loader = NewLoader(file);
        PluginInfo info;
        ReadMetaData(loader, &info);
        // A plugin found only by this search must ask for it with firstUseBrowserLoad in its
        // metadata. The registry path has no such condition.
        if (!VerifyPlugin(info) || !info.firstUseBrowserLoad) {
            qInfo() << "PluginLoader::loadPluginsFromPluginsDir" << "verify pliugin invalid";
            delete loader;
            continue;
        }
        bool listedUnused = false;
        for (const QJsonValue& value : qAsConst(registry)) {
            const QJsonObject o = value.toObject();
            // Only an entry that has isUsed and does not say true marks the plugin unused; a
            // missing entry or a missing field lets it load. A value that is not an object reads
            // as an empty one, whose id cannot equal a verified, non-empty IID.
            if (o.value(QStringLiteral("id")).toString() == info.IID && o.contains(QStringLiteral("isUsed")))
                listedUnused = !o.value(QStringLiteral("isUsed")).toBool(false);
        }
        if (listedUnused) {
            qInfo() << "PluginLoader::loadPluginsFromPluginsDir" << file << "is not used";
            info.isUsed = false;
            PutEntry(loader, info);
            result.append(info);
            continue;
        }
        const bool loaded = loader->load();
        qInfo() << "PluginLoader::loadPluginsFromPluginsDir" << "loader->load()" << file << loaded
                << loader->errorString();
        if (loaded) {
            info.isUsed = true;
            PutEntry(loader, info);
            result.append(info);
        } else {
            delete loader;
        }
    }
    // Mode 1 appends without looking for an existing entry, so plugins already listed must be
    // filtered out first or they would be listed twice.
    QList<PluginInfo> fresh;
    for (const PluginInfo& info : qAsConst(result)) {
        bool listed = false;
        for (const QJsonValue& value : qAsConst(registry))
            listed = listed || value.toObject().value(QStringLiteral("id")).toString() == info.IID;
        if (!listed)
            fresh.append(info);
    }
    WriteConfigList(1, fresh);
    WriteConfigList(2, result);
    return result;
}

// Fills everything the library itself can tell and leaves isUsed alone. An unreadable file or one
// without a MetaData object leaves the key empty in a new PluginInfo, which VerifyPlugin then
// rejects.
void PluginLoader::ReadMetaData(QPluginLoader* loader, PluginInfo* info)
{
    const QJsonObject meta = loader->metaData();
    info->IID = meta.value(QStringLiteral("IID")).toString();
    info->className = meta.value(QStringLiteral("className")).toString();
    info->fileName = loader->fileName();
    const QJsonValue data = meta.value(QStringLiteral("MetaData"));
    if (!data.isObject())
        return;
    const QJsonObject o = data.toObject();
    info->descripe = o.value(QStringLiteral("descripe")).toString();
    info->pluginName = o.value(QStringLiteral("pluginName")).toString();
    info->version = o.value(QStringLiteral("version")).toString();
    info->publishTime = o.value(QStringLiteral("publishTime")).toString();
    info->updateTime = o.value(QStringLiteral("updateTime")).toString();
    info->targetName = o.value(QStringLiteral("targetName")).toString();
    info->alias = o.value(QStringLiteral("alias")).toString();
    info->isSystemPlugin = o.value(QStringLiteral("isSystemPlugin")).toBool(false);
    info->firstUseBrowserLoad = o.value(QStringLiteral("firstUseBrowserLoad")).toBool(false);
    info->key = o.value(QStringLiteral("key")).toString().toLocal8Bit();
    const QByteArray icon = QByteArray::fromBase64(o.value(QStringLiteral("icon")).toString().toLocal8Bit());
    info->icon = QPixmap();
    // Pixmaps exist only on the GUI thread; the start-up task leaves the icon empty.
    QCoreApplication* app = QCoreApplication::instance();
    if (!icon.isEmpty() && app && app->inherits("QGuiApplication") && QThread::currentThread() == app->thread())
        info->icon.loadFromData(icon, "PNG");
}

// The key in the metadata must equal the one computed from IID and class name. The length test
// turns away a missing key before anything is computed.
bool PluginLoader::VerifyPlugin(const PluginInfo& info)
{
    if (info.IID.isEmpty() || info.key.size() != 24)
        return false;
    return info.key == ExpectedPluginKey(info.IID.toLocal8Bit(), info.className.toLocal8Bit());
}

QList<QPair<QString, QObject*>> PluginLoader::GetLoadedPlugins()
{
    WaitLoaded();
    QList<QPair<QString, QObject*>> result;
    for (auto it = plugins_.begin(); it != plugins_.end(); ++it) {
        // instance() would load an unloaded library by itself, so the check keeps plugins that are
        // switched off from being started by a lookup. The objects returned are valid only until
        // their plugin is unloaded.
        if (it->loader->isLoaded())
            result.append(qMakePair(it.key(), it->loader->instance()));
    }
    return result;
}

// Returns the first match in the map's order, or an empty string when there is none. With
// onlyLoaded false the plugin found may be switched off, and GetPluginInstance then returns null
// for it.
QString PluginLoader::GetIidByAlias(const QString& name, const bool& onlyLoaded)
{
    WaitLoaded();
    for (auto it = plugins_.cbegin(); it != plugins_.cend(); ++it) {
        if (onlyLoaded && !it->loader->isLoaded())
            continue;
        if (AliasMatches(it->info.alias, name))
            return it.key();
    }
    return QString();
}

QObject* PluginLoader::GetPluginInstance(const QString& iid)
{
    WaitLoaded();
    auto it = plugins_.find(iid);
    if (it == plugins_.end() || !it->loader->isLoaded())
        return nullptr;
    return it->loader->instance();
}

// Does not wait for the scan, because LoadTask itself calls it before the loaded flag is set.
QStringList PluginLoader::PluginFiles() const
{
    QStringList files;
    for (const Entry& e : plugins_)
        files << e.info.fileName;
    return files;
}

// Returns a copy, and a default-constructed PluginInfo for an unknown IID. It does not wait for
// the scan, so the caller must know that it has finished.
PluginInfo PluginLoader::Info(const QString& iid) const
{
    return plugins_.value(iid).info;
}

// Unloads without signals and without touching the registry, so the plugins in use are loaded
// again at the next start.
void PluginLoader::clearPlugins()
{
    for (auto it = plugins_.begin(); it != plugins_.end(); ++it) {
        if (it->loader->isLoaded())
            it->loader->unload();
        delete it->loader;
    }
    plugins_.clear();
    qInfo() << "PluginLoader::clearPlugins";
}

// ---- registry file ----

void PluginLoader::CreateRegistry()
{
    QFileInfo fi(registry_path_);
    QDir().mkpath(fi.absolutePath());
    // Owner-writable only: whoever may write it decides which libraries the service loads.
    if (!fi.exists())
        WriteRegistry(QJsonArray());
}

// False means the registry must not be written, since its present content could not be read or
// preserved; WriteConfig and WriteConfigList stop on it. A missing or blank file is a valid empty
// list. With keepAsideInvalid false, broken content also reads as empty but the file is left
// untouched.
bool PluginLoader::ReadRegistry(QJsonArray* array, bool keepAsideInvalid)
{
    *array = QJsonArray();
    QFile file(registry_path_);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "PluginLoader::ReadRegistry" << "cannot read" << registry_path_ << file.errorString();
        return false;
    }
    const QByteArray content = file.readAll();
    file.close();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(content, &error);
    if (doc.isArray()) {
        *array = doc.array();
        return true;
    }
    if (!content.trimmed().isEmpty() && keepAsideInvalid) {
        // Kept for the user to look at; the registry starts again from what this write adds.
        const QString aside = registry_path_ + QStringLiteral(".invalid-")
                              + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmsszzz"));
        // QFile::copy does not overwrite, and the milliseconds in the name keep successive copies
        // apart. The registry is emptied only once the copy exists.
        if (QFile::copy(registry_path_, aside)) {
            qWarning() << "PluginLoader::ReadRegistry" << "not a plugin list, kept as" << aside;
            WriteRegistry(QJsonArray());
        } else {
            qWarning() << "PluginLoader::ReadRegistry" << "not a plugin list and cannot be kept aside";
            return false;
        }
    }
    return true;
}

bool PluginLoader::WriteRegistry(const QJsonArray& array)
{
    QDir().mkpath(QFileInfo(registry_path_).absolutePath());
    // QSaveFile writes to a temporary file and puts it in place of the registry at commit, so a
    // reader sees the old list or the new one, not a half-written one.
    QSaveFile file(registry_path_);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning() << "PluginLoader::WriteRegistry" << registry_path_ << file.errorString();
        return false;
    }
    // A short write (a full disk) must leave the old file as it was: commit only what was written whole.
    const QByteArray content = QJsonDocument(array).toJson(QJsonDocument::Indented);
    if (file.write(content) != content.size() || !file.flush()) {
        qWarning() << "PluginLoader::WriteRegistry" << registry_path_ << "not written:" << file.errorString();
        // After cancelWriting, commit discards the temporary file and leaves the registry as it
        // was.
        file.cancelWriting();
        file.commit();
        return false;
    }
    if (!file.commit()) {
        qWarning() << "PluginLoader::WriteRegistry" << registry_path_ << file.errorString();
        return false;
    }
    return true;
}

// Reads the file afresh, changes one entry found by id and writes the list back, so other entries
// keep what is in the file now. Mode 0 removes the entry, 1 adds it or overwrites it including
// isUsed and targetName, 2 refreshes the description, 3 records isUsed. Modes 2 and 3 do not add a
// missing entry.
bool PluginLoader::WriteConfig(const int& mode, const PluginInfo& info)
{
    QJsonArray array;
    if (!ReadRegistry(&array, true))
        return false;
    int match = -1;
    for (int i = 0; i < array.size(); ++i) {
        if (array.at(i).isObject() && array.at(i).toObject().value(QStringLiteral("id")).toString() == info.IID) {
            match = i;
            break;
        }
    }
    switch (mode) {
    case 0:
        if (match >= 0)
            array.removeAt(match);
        break;
    case 1:
        if (match >= 0) {
            // toObject returns a copy, so the changed object has to be put back with replace.
            QJsonObject o = array.at(match).toObject();
            SetDescription(&o, info);
            o.insert(QStringLiteral("isUsed"), info.isUsed);
            o.insert(QStringLiteral("targetName"), info.targetName);
            array.replace(match, o);
        } else {
            array.append(FullObject(info));
        }
        break;
    case 2:
        if (match >= 0) {
            QJsonObject o = array.at(match).toObject();
            SetDescription(&o, info);
            array.replace(match, o);
        }
        break;
    case 3:
        if (match >= 0) {
            QJsonObject o = array.at(match).toObject();
            o.insert(QStringLiteral("isUsed"), info.isUsed);
            array.replace(match, o);
        }
        break;
    default:
        break;
    }
    return WriteRegistry(array);
}

// Handles a whole list with one read and one write. Unlike WriteConfig, mode 1 always appends, and
// mode 2 also matches by targetName.
bool PluginLoader::WriteConfigList(const int& mode, const QList<PluginInfo>& infos)
{
    QJsonArray array;
    if (!ReadRegistry(&array, true))
        return false;
    for (const PluginInfo& info : infos) {
        if (mode == 1) {
            array.append(FullObject(info));
        } else if (mode == 2) {
            for (int i = 0; i < array.size(); ++i) {
                if (!array.at(i).isObject())
                    continue;
                QJsonObject o = array.at(i).toObject();
                // Matching by targetName follows a library whose IID has changed: an entry with id
                // "a.1" and targetName "pdf" takes the id "a.2" from a new "pdf" library and keeps
                // its isUsed.
                if (o.value(QStringLiteral("id")).toString() == info.IID
                    || o.value(QStringLiteral("targetName")).toString() == info.targetName) {
                    SetDescription(&o, info);
                    o.insert(QStringLiteral("id"), info.IID);
                    array.replace(i, o);
                    break;
                }
            }
        }
    }
    return WriteRegistry(array);
}

// ---- management operations ----

int PluginLoader::InvokeMethod(unsigned code, const QVariantList& arguments, CallbackFunc callback)
{
    // Code 0x8004 answers with the plugin files; 0x8005 runs the operation named by the first
    // argument. The return value says only whether the request was recognised: 0 also comes back
    // when the operation failed or had the wrong number of arguments. Results reach the caller
    // through the callback and the signals.
    WaitLoaded();
    if (code == 0x8004) {
        if (!callback)
            return 0;
        QVariantList files;
        for (const QString& f : PluginFiles())
            files << f;
        Reply(callback, files);
        return 0;
    }
    if (code != 0x8005 || arguments.isEmpty())
        return -1;
    const int option = arguments.at(0).toInt();
    switch (option) {
    case PluginOption_Remove:
        // The count includes the option itself, so a removal is the option followed by the IID.
        if (arguments.size() == 2)
            removePlugin(arguments.at(1).toString());
        break;
    case PluginOption_Used:
        if (arguments.size() == 3)
            setPluginUsed(arguments.at(1).toString(), arguments.at(2).toBool());
        break;
    case PluginOption_Load:
    case PluginOption_Update:
        if (arguments.size() == 2)
            addPlugin(option, arguments.at(1).toString(), callback);
        break;
    default:
        break;
    }
    return 0;
}

// A plugin that is not loaded counts as success and sends no signal.
bool PluginLoader::Unload(const QString& iid, QPluginLoader* loader)
{
    if (!loader->isLoaded())
        return true;
    // The plugin stops its threads and servers before its code goes away.
    emit signalPluginAboutToUnload(iid);
    // Fails when another QPluginLoader still uses the same library, so callers must check the
    // result before they treat the plugin as gone.
    return loader->unload();
}

// Takes the plugin out of the map and the registry; the library file stays in the folder. If
// unloading fails, both are left unchanged.
void PluginLoader::removePlugin(const QString& iid)
{
    auto it = plugins_.find(iid);
    if (it == plugins_.end())
        return;
    if (it->loader->isLoaded()) {
        if (!Unload(iid, it->loader)) {
            qWarning() << "PluginLoader::removePlugin" << "loader->unload()" << false << it->loader->errorString();
            return;
        }
        emit signalPluginStatusChanged(iid, false);
    }
    // Copied because erasing the entry destroys it, while WriteConfig still needs the IID.
    const PluginInfo info = it->info;
    delete it->loader;
    plugins_.erase(it);
    WriteConfig(0, info);
}

void PluginLoader::setPluginUsed(const QString& iid, bool used)
{
    auto it = plugins_.find(iid);
    if (it == plugins_.end())
        return;
    QPluginLoader* loader = it->loader;
    // Compares with the real state of the library, not with the recorded isUsed, since the two can
    // differ.
    if (loader->isLoaded() == used) {
        // Already so: record it, nothing to load or unload.
        it->info.isUsed = used;
        WriteConfig(3, it->info);
        return;
    }
    bool ok = false;
    if (used) {
        // Points the loader at the recorded file again; if that file is gone the name is left
        // alone and load() reports the error.
        if (QFileInfo(it->info.fileName).isFile())
            loader->setFileName(it->info.fileName);
        ok = loader->load();
    } else {
        ok = Unload(iid, loader);
    }
    // On failure neither isUsed nor the registry changes, and no status signal is sent.
    if (!ok) {
        qWarning() << "PluginLoader::setPluginUsed" << false << loader->errorString();
        return;
    }
    it->info.isUsed = used;
    WriteConfig(3, it->info);
    emit signalPluginStatusChanged(iid, used);
}

// Installs the library at source into the plugins folder. Update unloads an installed version
// first; Load leaves it running and only puts the file beside it. The reply starts with Loaded
// when the source is already the installed file, Failed, or Updated. Without a callback nothing is
// done at all.
void PluginLoader::addPlugin(int option, const QString& source, const CallbackFunc& callback)
{
    if (!callback)
        return;
    // The source's own file name is kept, so "/tmp/libpdf.so" becomes "<folder>/libpdf.so".
    const QString target = QFileInfo(plugins_dir_).absoluteFilePath() + QLatin1Char('/') + QFileInfo(source).fileName();
    qInfo() << "PluginLoader::addPlugin" << target;

    QPluginLoader* fresh = NewLoader(source);
    PluginInfo info;
    ReadMetaData(fresh, &info);

    // This iterator is used almost to the end, so handlers of the signals emitted below must not
    // remove the entry.
    auto existing = plugins_.find(info.IID);
    const bool existed = existing != plugins_.end();
    QPluginLoader* loader = fresh;
    QString oldFile;
    bool oldUnloaded = false;
    if (existed) {
        // An installed plugin keeps its one loader. With fresh set to null, the deletes on the
        // failure paths below do nothing in that case.
        delete fresh;
        fresh = nullptr;
        loader = existing->loader;
        oldFile = existing->info.fileName;
        if (SameFile(loader->fileName(), source)) {
            Reply(callback, {PluginLoadResult_Loaded, source, loader->isLoaded()});
            return;
        }
    }
    // Never overwrite the library of another installed plugin.
    for (auto it = plugins_.cbegin(); it != plugins_.cend(); ++it) {
        if (it.key() != info.IID && SameFile(it->info.fileName, target)) {
            qWarning() << "PluginLoader::addPlugin" << target << "belongs to" << it.key();
            delete fresh;
            Reply(callback, {PluginLoadResult_Failed});
            return;
        }
    }
    if (existed && option == PluginOption_Update) {
        // Remembered because isLoaded is false after the unload, and the status signal is due only
        // if the plugin was running.
        const bool wasLoaded = loader->isLoaded();
        if (!Unload(info.IID, loader)) {
            qWarning() << "PluginLoader::addPlugin" << "loader->unload()" << false << loader->errorString();
            Reply(callback, {PluginLoadResult_Failed});
            return;
        }
        if (wasLoaded)
            emit signalPluginStatusChanged(info.IID, false);
        // Also set when the old version was not loaded: it means that its loader is free to take
        // the new file.
        oldUnloaded = true;
    }

    // Brings the replaced plugin back after a failed install.
    auto restoreOld = [&](const QString& backup) {
        if (!backup.isEmpty()) {
            // QFile::rename does not overwrite, so the failed new file has to go first.
            QFile::remove(target);
            QFile::rename(backup, target);
        }
        if (existed && oldUnloaded) {
            loader->setFileName(oldFile);
            // Only a plugin that was in use is started again; the signal then cancels the earlier
            // "off" one.
            if (existing->info.isUsed && loader->load())
                emit signalPluginStatusChanged(info.IID, true);
        }
    };

    QString backup;
    // A source that already lies in the folder under this name is loaded where it is, and backup
    // stays empty, meaning there is no file to put back.
    if (!SameFile(source, target)) {
        if (QFile::exists(target)) {
            // Kept until the new library has loaded, so that a failure can put the old one back.
            backup = target + QStringLiteral(".previous");
            QFile::remove(backup);
            // Renaming leaves the file itself untouched, so a plugin still loaded from it keeps
            // running; writing new content into the same file would change code that is in use.
            if (!QFile::rename(target, backup))
                backup.clear();
            // QFile::copy refuses an existing target, so the name must be free before the copy.
            if (QFile::exists(target))
                QFile::remove(target);
        }
        if (!QFile::copy(source, target)) {
            qWarning() << "PluginLoader::addPlugin" << "copy failed" << source << target;
            restoreOld(backup);
            delete fresh;
            Reply(callback, {PluginLoadResult_Failed});
            return;
        }
    }

    int mode = 1;
    if (existed && !oldUnloaded) {
        // Installed beside the plugin that keeps serving: the loaded library stays as it is and the
        // new file takes its place at the next start.
        PluginInfo kept = info;
        // The entry gets the new description but keeps the path, state and targetName of the
        // version that is still serving, so that later operations act on that one.
        kept.fileName = existing->info.fileName;
        kept.isUsed = existing->info.isUsed;
        kept.targetName = existing->info.targetName;
        existing->info = kept;
        mode = 2;
        QFile::remove(backup);
    } else {
        loader->setFileName(target);
        if (!loader->load()) {
            qWarning() << "PluginLoader::addPlugin" << "filePath: " << source << " newFilePath: " << target
                       << loader->errorString();
            restoreOld(backup);
            delete fresh;
            Reply(callback, {PluginLoadResult_Failed});
            return;
        }
        QFile::remove(backup);
        // Taken from the loader after a successful load, so the entry names the file that is
        // really loaded.
        info.fileName = loader->fileName();
        info.isUsed = true;
        // For an existing plugin this replaces the entry under the same IID with the same loader,
        // so nothing is left over to delete.
        plugins_.insert(info.IID, Entry{loader, info});
        mode = existed ? 2 : 1;
        emit signalPluginStatusChanged(info.IID, true);
    }
    WriteConfig(mode, info);
    // The reply tells whether a version was already installed, where the new file lies, and
    // whether the old version made way for it; the last is false for a first install.
    Reply(callback, {PluginLoadResult_Updated, existed, target, oldUnloaded});
}
