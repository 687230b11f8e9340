/*
 * Keeps the program's settings in three INI stores behind one object created on first use: main
 * settings, App-mode settings and service addresses. Getters and setters reach it through
 * instance() and use helpers that hold m_lock for the whole access, because the current group of a
 * QSettings object is state shared between threads. setMainValue and changeEngines emit
 * systemSettingsChanged once the lock is released. Some App-mode values are also kept in a
 * process-wide cache with its own lock, taken before m_lock. Search engines lie in the main store
 * as one base64-encoded JSON array.
 */
#include "Config.h"

#include "CheckedWrite.h"
#include "ConfigKeys.h"
#include "IniSettingsFormat.h"
#include "UserDataProtection.h"
#include "file_utils.h"
#include "paths.h"
#include "statics.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QUuid>

// Stands outside the unnamed namespace because Q_INIT_RESOURCE does not work from inside one. The
// call matters when the resources are linked in from a static library, where their registration
// would otherwise be left out.
static void initCommonResources()
{
    Q_INIT_RESOURCE(common);
}

namespace {

// Null before the first instance() call and again once the quit handler or resetForTesting has
// taken the object out. A new object is stored here only under s_createLock.
QAtomicPointer<Config> s_instance;
QMutex s_createLock;

// ---- folders --------------------------------------------------------------------------------

// The running program's own per-user data folder.
QString appDataPath()
{
    return QString::fromStdString(GetAppDataPath());
}

QString programFolder()
{
    return file_utils::appDir();
}

QString appFilePath(const QString &folder, const QString &fileName)
{
    return file_utils::getAppFilePath(folder, fileName);
}

// "<own data folder>/../<product>/config/<name>.ini", with the ".." resolved.
QString productConfigFile(const QString &name)
{
    const QString sep = QDir::separator();
    // The four-argument arg() fills the places in one pass, so a percent sign and digit inside a
    // name are not taken for another place. With /data/Prog as data folder, Suite as product and
    // service as name, the result is /data/Suite/config/service.ini.
    return QDir::cleanPath(appDataPath()
                           + QStringLiteral("%1../%2/config%3%4.ini").arg(sep, kProductName, sep, name));
}

// ---- App-mode values read once per process --------------------------------------------------

struct AppModeCache
{
    // A have flag is set only after a read from an open store. Until then a getter returns the
    // field's initial value and tries again at the next call. Once it is set, later edits of the
    // file go unseen by that getter until resetForTesting clears the cache.
    bool haveMode = false;
    int mode = 0;
    bool haveAutoStart = false;
    int autoStart = 0;
    bool haveTitle = false;
    QString title;
    bool haveIcon = false;
    QString icon;
    bool haveTrayIcon = false;
    bool trayIconPlaced = false; // the leading-"/" rule has been applied
    QString trayIcon;
    bool havePeripheralShowUpdate = false;
    int peripheralShowUpdate = 0;
};
// Held while instance() and the store are used, so the order is this lock first, then s_createLock
// or m_lock. Code that holds m_lock must not ask for a cached App-mode value, or two threads can
// end up waiting for each other.
QMutex s_appModeCacheLock;
AppModeCache s_appModeCache;

const char kGroupSearchEngine[] = "SearchEngine";
const char kEngines[] = "engines";
const char kAddressBarEngine[] = "addressBarEngine";
const char kSearchBarEngine[] = "searchBarEngine";
const char kSearchSameAsAddress[] = "searchSameAsAddress";
const char kGroupService[] = "Service";
const char kUpgradeServiceUrl[] = "upgrade_service_url";
const char kDevicesServiceUrl[] = "devices_service_url";
const char kCollectServiceUrl[] = "collect_service_url";
const char kUpgradePublicKey[] = "upgrade_public_key";

// Member functions with a parameter named key hide this helper; they expect the finished text, so
// callers convert the ConfigKey before the call.
QString key(ConfigKey k)
{
    return QString::fromLatin1(configKeyName(k));
}

// These member names are the stored format. The functions that read, find and modify engines look
// fields up by the same texts, so renaming one here alone would make engines lose that field when
// they are read back.
QJsonObject engineObject(const SearchEngineData::SearchEngineInfo &info)
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), info.id);
    o.insert(QStringLiteral("isOriginal"), info.isOriginal);
    o.insert(QStringLiteral("keyword"), info.keyword);
    o.insert(QStringLiteral("searchEngine"), info.searchEngine);
    o.insert(QStringLiteral("url"), info.url);
    return o;
}

// Undoes the encoding used when engines are saved. A missing key, or text that does not decode to
// a JSON array, gives an empty array instead of an error, so callers have no separate failure
// case.
QJsonArray parseEngines(const QByteArray &stored)
{
    return QJsonDocument::fromJson(QByteArray::fromBase64(stored)).array();
}

} // namespace

// ---- life cycle -------------------------------------------------------------------------------

Config *Config::instance()
{
    // The acquire load pairs with storeRelease below: a thread that sees the pointer also sees the
    // finished object, so the usual call takes no lock.
    if (Config *c = s_instance.loadAcquire())
        return c;
    s_createLock.lock();
    Config *created = nullptr;
    // Tested again under the lock, since another thread may have created the object after the
    // first test. The constructor runs with s_createLock held, so nothing it calls may use
    // instance(): that call would still find null and wait for the same lock forever.
    if (!s_instance.loadAcquire()) {
        created = new Config;
        s_instance.storeRelease(created);
    }
    s_createLock.unlock();
    // Outside the creation lock: it calls instance() again and finds the stored pointer.
    if (created)
        created->initServiceUrls();
    return s_instance.loadAcquire();
}

Config::Config()
{
    initCommonResources();

    // The delivered files have to be handed over before the stores below are opened; otherwise
    // this run could start from the settings that were there before.
    checkConfigFile(QStringLiteral("service.ini"));
    checkConfigFile(QStringLiteral("Korvanta.ini"));
    checkConfigFile(QStringLiteral("%1.ini").arg(kProductName));

    // The pointer is swapped out atomically, so the handler and resetForTesting cannot both delete
    // the same object. The direct connection makes the deletion happen during aboutToQuit itself,
    // while the application object still exists. A Config built when there is no QCoreApplication
    // gets no such handler and stays until resetForTesting deletes it.
    if (QCoreApplication *app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::aboutToQuit, app, [] {
            if (Config *c = s_instance.fetchAndStoreOrdered(nullptr))
                delete c;
        }, Qt::DirectConnection);
    }

    const QString mainPath = productConfigFile(kProductName);
    SettingsHelper::keepAsideIfUnparsable(mainPath);
    settings = new QSettings(mainPath, IniSettingsFormat::utf8(), this);
    settings->beginGroup(QString());
    // Not rewritten at every start when it is already there: each write waits for the disk.
    if (settings->value(key(CK_Version)).toString() != QLatin1String("1.0.0"))
        settings->setValue(key(CK_Version), QStringLiteral("1.0.0"));
    settings->endGroup();
    emit systemSettingsChanged();

    appModeSettings.reset(new SettingsHelper);
    const QString appModePath = appFilePath(QStringLiteral("Config"), QStringLiteral("AppMode.ini"));
    // An AppMode.ini that is already there is left alone; only a missing one is filled from the
    // built-in copy. A file copied out of Qt's resources arrives read-only, so the owner's write
    // permission has to be set before the file can be edited later.
    if (!QFileInfo(appModePath).isFile()) {
        const bool copied = QFile::copy(QStringLiteral(":/Resources/AppMode.ini"), appModePath);
        qInfo() << "Config::Config" << "Copy AppMode cfg file" << copied;
        if (copied)
            QFile::setPermissions(appModePath, QFileDevice::ReadUser | QFileDevice::WriteUser
                                                   | QFileDevice::ExeUser);
    }
    // Read only through the store (edits go through writeAppModeValue), with IniFormat's own
    // lenient reader: a hand-edited line the store cannot use must not hide the others.
    appModeSettings->openFile(appModePath, QSettings::IniFormat);

    serviceSettings.reset(new SettingsHelper);
    const QString servicePath = productConfigFile(QStringLiteral("service"));
    SettingsHelper::keepAsideIfUnparsable(servicePath);
    serviceSettings->openFile(servicePath, IniSettingsFormat::utf8());
    qDebug() << "Config::Config" << servicePath << kProductName;

    // Needs the main store opened above, and takes m_lock itself, so the constructor must not be
    // holding that lock here.
    initDefaultSearchEngines();
}

// The pointer is cleared only if it still names this object, so a newer one is not lost. The main
// store has no reset here: it is a child of this QObject, and the base class deletes it, which
// also writes out pending changes.
Config::~Config()
{
    qInfo() << "Config::~Config";
    s_instance.testAndSetOrdered(this, nullptr);
    serviceSettings.reset();
    appModeSettings.reset();
}

// Hands a file from the Config application folder over to the config folder in the program's own
// data folder. A missing source is not an error: there is simply nothing to hand over. The target
// is the path productConfigFile builds for the same name only if the data folder is itself named
// kProductName. A failed hand-over is logged and start-up goes on.
void Config::checkConfigFile(const QString &fileName)
{
    const QString source = appFilePath(QStringLiteral("Config"), fileName);
    if (!QFileInfo(source).isFile())
        return;
    const QString sep = QDir::separator();
    const QString target = appDataPath() + QStringLiteral("%1config%2%3").arg(sep, sep, fileName);
    // The data folder does not exist yet on the very first start; without it the hand-over of
    // the installer's file would wait for a later start.
    QDir().mkpath(QFileInfo(target).absolutePath());
    if (!file_utils::renameFile(source, target))
        qDebug() << "Config::checkConfigFile" << "Update config file failed!";
}

QString Config::mainSettingsPath() const
{
    QMutexLocker lock(&m_lock);
    return settings ? settings->fileName() : QString();
}

QString Config::appModeSettingsPath() const
{
    QMutexLocker lock(&m_lock);
    return appModeSettings ? appModeSettings->fileName() : QString();
}

QString Config::serviceSettingsPath() const
{
    QMutexLocker lock(&m_lock);
    return serviceSettings ? serviceSettings->fileName() : QString();
}

// The App-mode cache outlives the Config object, so it has to be cleared separately; otherwise a
// test with another AppMode.ini would still get the values of the previous one. Pointers obtained
// from instance() earlier are invalid afterwards, so no other thread may be using one.
void Config::resetForTesting()
{
    delete s_instance.fetchAndStoreOrdered(nullptr);
    QMutexLocker lock(&s_appModeCacheLock);
    s_appModeCache = AppModeCache();
}

// ---- main store -------------------------------------------------------------------------------

QVariant Config::value(const QString &group, const QString &key, const QVariant &defaultValue)
{
    QMutexLocker lock(&m_lock);
    // beginGroup changes the prefix of the shared QSettings object, so the three calls must stay
    // under one lock: an access by another thread in between would land inside this group. An
    // empty group name means the root. The default is used only when the key is absent, not when
    // its stored value is empty.
    settings->beginGroup(group);
    const QVariant v = settings->value(key, defaultValue);
    settings->endGroup();
    return v;
}

// Besides writing out pending changes, sync() loads what other programs have changed in the file
// since the last read. No signal is emitted, so a caller that depends on new values has to read
// them again.
void Config::rereadMain()
{
    QMutexLocker lock(&m_lock);
    settings->sync();
}

void Config::setMainValue(const QString &group, const QString &key, const QVariant &value)
{
    {
        // The inner block releases the lock before the signal: a directly connected slot runs in
        // this thread and may read settings, which needs m_lock. The signal is sent even when the
        // new value equals the old one.
        QMutexLocker lock(&m_lock);
        settings->beginGroup(group);
        settings->setValue(key, value);
        settings->endGroup();
    }
    emit systemSettingsChanged();
}

// Defines a getter and a setter for a key at the root of the main store. Key has to be a
// ConfigKey, because the body passes it through the key() helper.
#define KV_ROOT_BOOL(Name, Key, Default)                                                          \
    bool Config::get##Name() { return instance()->value(QString(), key(Key), Default).toBool(); }  \
    void Config::set##Name(bool value) { instance()->setMainValue(QString(), key(Key), value); }

// The default is an empty string, so a caller cannot tell an absent key from a stored empty text.
#define KV_ROOT_STRING(Name, Key)                                                                 \
    QString Config::get##Name()                                                                   \
    {                                                                                             \
        return instance()->value(QString(), key(Key), QString()).toString();                      \
    }                                                                                             \
    void Config::set##Name(const QString &value) { instance()->setMainValue(QString(), key(Key), value); }

// Takes the group as well, because the watermark data is kept under the watermark group and not at
// the root.
#define KV_ROOT_BYTES(Name, Group, Key, Default)                                                  \
    QByteArray Config::get##Name()                                                                \
    {                                                                                             \
        return instance()->value(Group, key(Key), Default).toByteArray();                         \
    }                                                                                             \
    void Config::set##Name(const QByteArray &value) { instance()->setMainValue(Group, key(Key), value); }

// Where a default is given, it holds until the key is first stored; reading does not write it to
// the file. The default of WatermarkInfo is the text "true" as bytes, which is what QVariant makes
// of a bool converted to QByteArray.
KV_ROOT_BOOL(AskPath, CK_AskPath, true)
KV_ROOT_BOOL(ClearChromeCacheOnBrowserQuit, CK_ClearChromeCacheOnBrowserQuit, false)
KV_ROOT_BOOL(DontMoveAbout, CK_DontMoveAbout, true)
KV_ROOT_BOOL(MsgWindowTop, CK_MsgWindowTop, false)
KV_ROOT_BOOL(ShowBookmark, CK_ShowBookmark, true)
KV_ROOT_BOOL(ShowBookmarkButton, CK_ShowBookmarkButton, true)
KV_ROOT_BOOL(ShowCaptureButton, CK_ShowCaptureButton, true)
KV_ROOT_BOOL(ShowDownloadButton, CK_ShowDownloadButton, true)
KV_ROOT_BOOL(ShowHistoryButton, CK_ShowHistoryButton, true)
KV_ROOT_BOOL(ShowHomePage, CK_ShowHomePage, true)
KV_ROOT_BOOL(ShowNotificationButton, CK_ShowNotificationButton, false)
KV_ROOT_BOOL(ShowPasswordSavePop, CK_ShowPasswordSavePop, true)
KV_ROOT_BOOL(ShowPeripheralManagement, CK_ShowPeripheralManagement, false)
KV_ROOT_BOOL(ShowPluginManagement, CK_ShowPluginManagement, false)
KV_ROOT_BOOL(ShowSearchBar, CK_ShowSearchBar, true)
KV_ROOT_BOOL(ShowStatusbar, CK_ShowStatusbar, false)
KV_ROOT_BOOL(AutoUpdatePeripheral, CK_AutoUpdatePeripheral, false)
KV_ROOT_STRING(DownloadFolder, CK_DownloadFolder)
KV_ROOT_STRING(HomePage, CK_HomePage)
KV_ROOT_STRING(NewTabPage, CK_NewTabPage)
KV_ROOT_STRING(SpecifiedUrl, CK_SpecifiedUrl)
KV_ROOT_BYTES(ClosingPagesUrl, QString(), CK_ClosingPagesUrl, QByteArray())
KV_ROOT_BYTES(Geometry, QString(), CK_Geometry, QByteArray())
KV_ROOT_BYTES(WatermarkInfo, key(CK_WatermarkGroup), CK_WatermarkInfo, QVariant(true).toByteArray())

bool Config::getCheckUpgrade()
{
    return instance()->value(QString(), key(CK_CheckUpgrade), true).toBool();
}

int Config::getTimeout()
{
    return instance()->value(QString(), key(CK_Timeout), 120).toInt();
}

// The documents folder is looked up at each call and not stored, so the default follows a change
// of that folder until setDialogPath saves a path.
QString Config::getDialogPath()
{
    return instance()
        ->value(QString(), key(CK_DialogPath),
                QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
        .toString();
}

void Config::setDialogPath(const QString &value)
{
    instance()->setMainValue(QString(), key(CK_DialogPath), value);
}

int Config::getStartupMethod()
{
    return instance()->value(QString(), key(CK_StartupMethod), 1).toInt();
}

void Config::setStartupMethod(int value)
{
    instance()->setMainValue(QString(), key(CK_StartupMethod), value);
}

QStringList Config::getTreatInsecureOriginAsSecureList()
{
    return instance()->value(QString(), key(CK_TreatInsecureOriginAsSecureList), QStringList()).toStringList();
}

void Config::setTreatInsecureOriginAsSecureList(const QStringList &value)
{
    instance()->setMainValue(QString(), key(CK_TreatInsecureOriginAsSecureList), value);
}

bool Config::getEnableWatermark()
{
    return instance()->value(key(CK_WatermarkGroup), key(CK_EnableWatermark), false).toBool();
}

void Config::setEnableWatermark(bool value)
{
    instance()->setMainValue(key(CK_WatermarkGroup), key(CK_EnableWatermark), value);
}

// A negative number counts as no choice: an absent key gives -1 and therefore 2, a stored -3 also
// gives 2, and a stored 0 stays 0. Text that is not a number converts to 0 and is returned as 0.
int Config::getDevToolsArea()
{
    const int area = instance()->value(key(CK_DevToolsGroup), key(CK_DevToolsArea), -1).toInt();
    return area < 0 ? 2 : area;
}

void Config::setDevToolsArea(int value)
{
    instance()->setMainValue(key(CK_DevToolsGroup), key(CK_DevToolsArea), value);
}

// Accepts a value that is already a QRect or one QVariant can convert to it. An absent key arrives
// as an invalid variant, fails the conversion and gives a null QRect, which callers can test with
// isNull(). The copy is needed because convert() changes the variant it is called on.
static QRect toRect(const QVariant &v)
{
    if (v.type() == QVariant::Rect)
        return v.toRect();
    QVariant copy = v;
    return copy.convert(QMetaType::QRect) ? copy.toRect() : QRect();
}

QRect Config::getDevToolsGeometry()
{
    return toRect(instance()->value(key(CK_DevToolsGroup), key(CK_DevToolsGeometry), QVariant()));
}

void Config::setDevToolsGeometry(const QRect &value)
{
    instance()->setMainValue(key(CK_DevToolsGroup), key(CK_DevToolsGeometry), value);
}

QRect Config::getDevToolsFloatingGeometry()
{
    return toRect(instance()->value(key(CK_DevToolsGroup), key(CK_DevToolsFloatingGeometry), QVariant()));
}

void Config::setDevToolsFloatingGeometry(const QRect &value)
{
    instance()->setMainValue(key(CK_DevToolsGroup), key(CK_DevToolsFloatingGeometry), value);
}

bool Config::getDevToolsFloatingIsMaximized()
{
    return instance()->value(key(CK_DevToolsGroup), key(CK_DevToolsFloatingIsMaximized), false).toBool();
}

void Config::setDevToolsFloatingIsMaximized(bool value)
{
    instance()->setMainValue(key(CK_DevToolsGroup), key(CK_DevToolsFloatingIsMaximized), value);
}

bool Config::getRemoteDebugging()
{
    return instance()->value(key(CK_DevToolsGroup), QStringLiteral("remoteDebugging"), false).toBool();
}

// 33221 applies only while the key is absent; a stored text that is not a number gives 0 instead.
int Config::getRemoteDebuggingPort()
{
    return instance()->value(key(CK_DevToolsGroup), QStringLiteral("remoteDebuggingPort"), 33221).toInt();
}

// ---- lock password ----------------------------------------------------------------------------

QString Config::defaultLockAppPassword()
{
    // The file read next is a compiled-in resource, so the resources are registered here too and
    // the function does not depend on a Config having been constructed first.
    initCommonResources();
    QSettings defaults(QStringLiteral(":/Resources/LockScreen.ini"), QSettings::IniFormat);
    return defaults.value(QStringLiteral("LockScreen/default_password")).toString();
}

QString Config::lockKeyFilePath() const
{
    // Beside the main file, so every program of the product uses the same key.
    return QFileInfo(productConfigFile(kProductName)).absolutePath() + QStringLiteral("/userkey.bin");
}

// Tells three stored states apart: no key gives the default, text without the protection format is
// returned as it is, and protected text is decoded with the shared key file. The read asks for an
// invalid QVariant as default so that an absent key differs from a stored empty string, which is
// returned as an empty password. When decoding fails, for instance because the key file has been
// replaced, the default applies again and the stored text is left in place.
QString Config::getLockAppPassword()
{
    Config *c = instance();
    const QVariant raw = c->value(QString(), key(CK_LockAppPassword), QVariant());
    if (!raw.isValid())
        return defaultLockAppPassword();
    const QString stored = raw.toString();
    if (!UserDataProtection::isProtected(stored))
        return stored; // written in the clear by an earlier version
    QString plain;
    if (UserDataProtection(c->lockKeyFilePath()).unprotect(stored, &plain))
        return plain;
    qWarning() << "Config::getLockAppPassword" << "stored password cannot be unprotected, using the default";
    return defaultLockAppPassword();
}

// An empty result from protect() is treated as failure. The function then returns before the store
// is touched, so the previous password stays in force and no unprotected text is written; the
// caller learns of it only through the log.
void Config::setLockAppPassword(const QString &value)
{
    Config *c = instance();
    const QString protectedValue = UserDataProtection(c->lockKeyFilePath()).protect(value);
    if (protectedValue.isEmpty()) {
        qCritical() << "Config::setLockAppPassword" << "cannot protect the password, not stored";
        return;
    }
    c->setMainValue(QString(), key(CK_LockAppPassword), protectedValue);
}

// ---- App-mode store ---------------------------------------------------------------------------

bool Config::hasAppModeStore()
{
    QMutexLocker lock(&m_lock);
    return appModeSettings && appModeSettings->isOpen();
}

QVariant Config::appModeValue(const QString &key, const QVariant &defaultValue)
{
    QMutexLocker lock(&m_lock);
    if (!appModeSettings)
        return defaultValue;
    return appModeSettings->value(key, defaultValue);
}

// Reads the store at each call, so an edit made by writeAppModeValue is visible at once. Without
// an open store the result is 0, whatever Default says: NotReceiveOfflineMessages gives 1 when
// only its key is missing, but 0 when the store is not open.
#define KV_APPMODE_INT(Name, Key, Default)                                                        \
    int Config::getAppMode##Name()                                                                \
    {                                                                                             \
        Config *c = instance();                                                                   \
        if (!c->hasAppModeStore())                                                                \
            return 0;                                                                             \
        return c->appModeValue(QStringLiteral(Key), Default).toInt();                             \
    }

// The same two cases as for numbers: HomePage is about:blank when the key is missing and an empty
// string when the store is not open.
#define KV_APPMODE_STRING(Name, Key, Default)                                                     \
    QString Config::getAppMode##Name()                                                            \
    {                                                                                             \
        Config *c = instance();                                                                   \
        if (!c->hasAppModeStore())                                                                \
            return QString();                                                                     \
        return c->appModeValue(QStringLiteral(Key), Default).toString();                          \
    }

// The cache lock is held across the read, so threads that arrive together cause one read and see
// the same value. If the store is not open, the have flag stays false and the next call tries
// again; meanwhile AutoStart gives 0, the field's initial value, and not its default of -1.
#define KV_APPMODE_CACHED_INT(Name, Key, Default, have, field)                                    \
    int Config::getAppMode##Name()                                                                \
    {                                                                                             \
        QMutexLocker lock(&s_appModeCacheLock);                                                   \
        if (!s_appModeCache.have) {                                                               \
            Config *c = instance();                                                               \
            if (c->hasAppModeStore()) {                                                           \
                s_appModeCache.field = c->appModeValue(QStringLiteral(Key), Default).toInt();     \
                s_appModeCache.have = true;                                                       \
            }                                                                                     \
        }                                                                                         \
        return s_appModeCache.field;                                                              \
    }

// The first three are fixed for the life of the process once read. Those built with the plain
// macros follow the file, so moving a key from one kind to the other changes when an edit takes
// effect.
KV_APPMODE_CACHED_INT(AutoStart, "AutoStart", -1, haveAutoStart, autoStart)
KV_APPMODE_CACHED_INT(Mode, "Mode", 0, haveMode, mode)
KV_APPMODE_CACHED_INT(PeripheralShowUpdate, "PeripheralShowUpdate", 0, havePeripheralShowUpdate,
                      peripheralShowUpdate)
KV_APPMODE_INT(DeleteCacheWhenQuit, "DeleteCacheWhenQuit", 0)
KV_APPMODE_INT(WindowState, "WindowState", 0)
KV_APPMODE_INT(NoTitleBar, "NoTitleBar", 0)
KV_APPMODE_INT(NotQuitWhenClose, "NotQuitWhenClose", 0)
KV_APPMODE_INT(HiddenWhenCloseWindow, "HiddenWhenCloseWindow", 0)
KV_APPMODE_INT(NotMasterBrowserMainWindow, "NotMasterBrowserMainWindow", 0)
KV_APPMODE_INT(Inprivate, "Inprivate", 0)
KV_APPMODE_INT(ChannelCode, "ChannelCode", 0)
KV_APPMODE_INT(MsgServicePort, "MsgServicePort", 0)
KV_APPMODE_INT(NotReceiveOfflineMessages, "NotReceiveOfflineMessages", QStringLiteral("1"))
KV_APPMODE_STRING(HomePage, "HomePage", QStringLiteral("about:blank"))
KV_APPMODE_STRING(TitleBarColor, "TitleBarColor", QString())
KV_APPMODE_STRING(MsgServiceIp, "MsgServiceIp", QString())

bool Config::getAppModeMsgUserMode()
{
    Config *c = instance();
    if (!c->hasAppModeStore())
        return false;
    return c->appModeValue(QStringLiteral("MsgUserMode"), false).toBool();
}

// The text has the form width*height: "1280*800" gives 1280 by 800. Without a star there is one
// part and the result is 0 by 0. Each part that is negative or not a number becomes 0 on its own,
// so "-5*600" gives 0 by 600. Parts after the second are ignored.
QSize Config::getAppModeWindowSize()
{
    Config *c = instance();
    if (!c->hasAppModeStore())
        return QSize(0, 0);
    const QStringList parts = c->appModeValue(QStringLiteral("WindowSize"), QString()).toString().split(QLatin1Char('*'));
    if (parts.size() < 2)
        return QSize(0, 0);
    const int w = parts.at(0).toInt();
    const int h = parts.at(1).toInt();
    return QSize(qMax(0, w), qMax(0, h));
}

QString Config::getAppModeWindowTitle()
{
    QMutexLocker lock(&s_appModeCacheLock);
    if (!s_appModeCache.haveTitle) {
        Config *c = instance();
        if (c->hasAppModeStore()) {
            s_appModeCache.title = c->appModeValue(QStringLiteral("WindowTitle"), QString()).toString();
            s_appModeCache.haveTitle = true;
        }
    }
    return s_appModeCache.title;
}

// Ends with a separator so that callers can append a file name directly.
static QString resourcesFolder()
{
    return programFolder() + QDir::separator() + QStringLiteral("resources") + QDir::separator();
}

QString Config::getAppModeWindowIcon()
{
    QMutexLocker lock(&s_appModeCacheLock);
    if (!s_appModeCache.haveIcon) {
        Config *c = instance();
        if (c->hasAppModeStore()) {
            // The folder is put in front in any case, so WindowIcon has to be relative to the
            // resources folder. With the key missing, the cached text is the folder path alone.
            s_appModeCache.icon =
                resourcesFolder() + c->appModeValue(QStringLiteral("WindowIcon"), QString()).toString();
            s_appModeCache.haveIcon = true;
        }
    }
    return s_appModeCache.icon;
}

QString Config::getAppModeWindowTrayIcon()
{
    {
        QMutexLocker lock(&s_appModeCacheLock);
        if (!s_appModeCache.haveTrayIcon) {
            Config *c = instance();
            if (c->hasAppModeStore()) {
                s_appModeCache.trayIcon = c->appModeValue(QStringLiteral("WindowTrayIcon"), QString()).toString();
                s_appModeCache.haveTrayIcon = true;
            }
        }
        // A reference into the shared cache, so it may be used only while the lock is held; the
        // return below copies the text before the lock goes.
        QString &kept = s_appModeCache.trayIcon;
        if (s_appModeCache.haveTrayIcon && !s_appModeCache.trayIconPlaced) {
            // A text beginning with "/" names a file below the resources folder. Every absolute
            // path here begins with "/" too: such a path is used unchanged when it names a file
            // and the same text below the resources folder does not.
            if (kept.startsWith(QLatin1Char('/'))) {
                const QString below = resourcesFolder() + kept;
                if (QFileInfo(below).isFile() || !QFileInfo(kept).isFile())
                    kept = below;
            }
            // Set even when the text was left unchanged. The placed path can itself begin with
            // "/", and applying the rule again at the next call could put the resources folder in
            // front a second time.
            s_appModeCache.trayIconPlaced = true;
        }
        if (!kept.isEmpty())
            return kept;
    }
    // Runs with the cache lock released, because getAppModeWindowIcon takes the same non-recursive
    // lock and would otherwise wait for itself.
    const QString icon = getAppModeWindowIcon();
    QMutexLocker lock(&s_appModeCacheLock);
    // Another thread may have filled the field between the two locked sections; its text is then
    // kept. The window icon is stored as the tray icon, so later calls return from the first
    // section.
    if (s_appModeCache.trayIcon.isEmpty())
        s_appModeCache.trayIcon = icon;
    return s_appModeCache.trayIcon;
}

// The value always becomes at least one digit, so the early return for empty values in
// writeAppModeValue does not apply here.
void Config::setAppModeDeleteCacheWhenQuit(int value)
{
    Config *c = instance();
    if (c->hasAppModeStore())
        c->writeAppModeValue(QStringLiteral("DeleteCacheWhenQuit"), QString::number(value));
}

// Edits the value of one key in AppMode.ini as text, so that every comment and every other line
// stays byte for byte. The key line is "key=value" at the start of a line (blanks around "=" are
// accepted); a mention of the key inside a comment or a longer key is not a match. Lines may end
// with CR LF or LF; the line keeps its own ending.
void Config::writeAppModeValue(const QString &key, const QString &value)
{
    if (value.isEmpty())
        return;
    // Held from reading the file to the last sync, so two edits in this process cannot both start
    // from the same old text and drop one of the changes.
    QMutexLocker lock(&m_lock);
    if (!appModeSettings)
        return;
    const QString path = appModeSettings->fileName();
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        qWarning() << "Config::writeAppModeValue" << "cannot read" << path;
        return;
    }
    QByteArray text = in.readAll();
    // Closed before the replacement below, since on Windows an open handle can keep the file from
    // being replaced.
    in.close();

    const QByteArray name = key.toUtf8();
    const QByteArray bom("\xEF\xBB\xBF");
    int start = -1;
    int end = -1;
    // A UTF-8 byte order mark is skipped for the search only and stays in the text; without this
    // step a key on the first line would not match.
    int lineStart = text.startsWith(bom) ? bom.size() : 0;
    while (lineStart <= text.size()) {
        int lineEnd = text.indexOf('\n', lineStart);
        if (lineEnd < 0)
            lineEnd = text.size();
        // The carriage return is left out of the range to be replaced, which is how the line keeps
        // its own ending.
        int contentEnd = lineEnd;
        if (contentEnd > lineStart && text.at(contentEnd - 1) == '\r')
            --contentEnd;
        int p = lineStart;
        while (p < contentEnd && (text.at(p) == ' ' || text.at(p) == '\t'))
            ++p;
        // The comparison is case-sensitive, and mid() stops at the end of the text, so a short
        // last line needs no check of its own. The name must then be followed by blanks and "=":
        // when looking for Mode, "ModeX=1" fails at the X and ";Mode=1" at the semicolon. The
        // first line that fits ends the search.
        if (text.mid(p, name.size()) == name) {
            int q = p + name.size();
            while (q < contentEnd && (text.at(q) == ' ' || text.at(q) == '\t'))
                ++q;
            if (q < contentEnd && text.at(q) == '=') {
                // For "DeleteCacheWhenQuit = 0" followed by CR LF, start lands on the 0 and end on
                // the CR, so one byte is replaced and the blanks stay. For "DeleteCacheWhenQuit="
                // both are equal and the new value is inserted.
                start = q + 1;
                while (start < contentEnd && (text.at(start) == ' ' || text.at(start) == '\t'))
                    ++start;
                end = contentEnd;
                break;
            }
        }
        if (lineEnd >= text.size())
            break;
        lineStart = lineEnd + 1;
    }
    if (start < 0) {
        qWarning() << "Config::writeAppModeValue" << "no line for" << key << "in" << path;
        return;
    }
    text.replace(start, end - start, value.toUtf8());

    // Has to be taken before the file is replaced, as it is the time the store may still remember.
    const QDateTime before = QFileInfo(path).lastModified();
    QString error;
    if (!checked_write::writeFile(path, text, &error)) {
        qWarning() << "Config::writeAppModeValue" << "cannot write" << path << error;
        return;
    }
    // The store re-reads a file only when its time or size changed; an edit of the same size
    // within the file system's time resolution would go unseen, so move the time on until the
    // store sees the new text.
    appModeSettings->sync();
    // Starts from the later of the old and the current time, so the new time lies after both. If
    // both are equal and the file system keeps milliseconds, the first pass sets them 1 ms on and
    // the second adds 2 more, 3 ms in all. The loop ends as soon as the store returns the new
    // text, and after five passes at the latest, so a text the store reads back differently cannot
    // hold it forever.
    for (int step = 1; step <= 5 && appModeSettings->value(key, QVariant()).toString() != value; ++step) {
        QFile touched(path);
        if (!touched.open(QIODevice::ReadOnly))
            break;
        const QDateTime now = QFileInfo(path).lastModified();
        touched.setFileTime((now > before ? now : before).addMSecs(step), QFileDevice::FileModificationTime);
        touched.close();
        appModeSettings->sync();
    }
}

// ---- search engines ---------------------------------------------------------------------------

void Config::initDefaultSearchEngines()
{
    QMutexLocker lock(&m_lock);
    // The existence of the group decides, not the number of engines. Deleting the last engine
    // leaves an encoded empty array under the group, so the built-in engines do not come back at
    // the next start.
    if (!settings || settings->childGroups().contains(QLatin1String(kGroupSearchEngine)))
        return;
    settings->beginGroup(QLatin1String(kGroupSearchEngine));
    // Made before the list because these ids are stored twice: in the engine's own entry and as
    // the choice for a bar. The first engine becomes the address bar's choice and the second the
    // search bar's, so reordering the table changes the defaults.
    const QString a = QUuid::createUuid().toString();
    const QString b = QUuid::createUuid().toString();
    struct Builtin
    {
        QString name;
        const char *keyword;
        const char *url;
    };
    const Builtin builtins[] = {
        {QStringLiteral("百度"), "baidu.com", "https://www.baidu.com/#ie={inputEncoding}&wd=%s"},
        {QStringLiteral("必应"), "bing.com",
         "https://cn.bing.com/search?q=%s&{bing:cvid}{google:assistedQueryStats}"},
        {QStringLiteral("360"), "so.com", "https://www.so.com/s?ie={inputEncoding}&q=%s"},
        {QStringLiteral("搜狗"), "sogou.com", "https://www.sogou.com/web?ie={inputEncoding}&query=%s"},
    };
    QJsonArray engines;
    int n = 0;
    for (const Builtin &e : builtins) {
        SearchEngineData::SearchEngineInfo info;
        info.searchEngine = e.name;
        info.keyword = QString::fromLatin1(e.keyword);
        info.url = QString::fromLatin1(e.url);
        info.isOriginal = true;
        info.id = n == 0 ? a : n == 1 ? b : QUuid::createUuid().toString();
        engines.append(engineObject(info));
        ++n;
    }
    // Written straight to settings because m_lock is already held and the group is open;
    // setMainValue would take the lock again and nest the group.
    settings->setValue(QLatin1String(kAddressBarEngine), a);
    settings->setValue(QLatin1String(kSearchBarEngine), b);
    settings->setValue(QLatin1String(kSearchSameAsAddress), false);
    settings->setValue(QLatin1String(kEngines), QJsonDocument(engines).toJson().toBase64());
    settings->endGroup();
}

// The caller must hold m_lock and have no group open, as the group opened here is relative to the
// current one. The bytes are returned still encoded, for parseEngines.
QByteArray Config::readEnginesLocked()
{
    settings->beginGroup(QLatin1String(kGroupSearchEngine));
    const QByteArray stored = settings->value(QLatin1String(kEngines)).toByteArray();
    settings->endGroup();
    return stored;
}

// Expects plain JSON and does the base64 step itself; the conditions of readEnginesLocked apply
// here too.
void Config::writeEnginesLocked(const QByteArray &json)
{
    settings->beginGroup(QLatin1String(kGroupSearchEngine));
    settings->setValue(QLatin1String(kEngines), json.toBase64());
    settings->endGroup();
}

// Reading, editing and writing happen under one lock, so changes made by two threads at once are
// both kept. The edit function runs with m_lock held and must not call settings functions that
// take it. The list is written and the signal sent even when the edit changed nothing, such as for
// an unknown id.
void Config::changeEngines(const std::function<void(QJsonArray &)> &edit)
{
    {
        QMutexLocker lock(&m_lock);
        QJsonArray engines = parseEngines(readEnginesLocked());
        edit(engines);
        writeEnginesLocked(QJsonDocument(engines).toJson());
    }
    emit systemSettingsChanged();
}

// Appends to list without clearing it, so a caller that wants just the stored engines passes an
// empty one. The array is taken under the lock and walked afterwards. Entries that are not objects
// are skipped, and a missing field becomes an empty string or false.
void Config::getSearchEngines(QList<SearchEngineData::SearchEngineInfo> &list)
{
    Config *c = instance();
    QJsonArray engines;
    {
        QMutexLocker lock(&c->m_lock);
        engines = parseEngines(c->readEnginesLocked());
    }
    for (const QJsonValue &v : engines) {
        if (!v.isObject())
            continue;
        const QJsonObject o = v.toObject();
        SearchEngineData::SearchEngineInfo info;
        info.searchEngine = o.value(QStringLiteral("searchEngine")).toString();
        info.keyword = o.value(QStringLiteral("keyword")).toString();
        info.url = o.value(QStringLiteral("url")).toString();
        info.isOriginal = o.value(QStringLiteral("isOriginal")).toBool();
        info.id = o.value(QStringLiteral("id")).toString();
        list.append(info);
    }
}

// The id is stored as the caller gives it and is not checked for duplicates. Lookups by id stop at
// the first match, so each engine needs an id of its own.
void Config::addSearchEngine(const SearchEngineData::SearchEngineInfo &info)
{
    instance()->changeEngines([&info](QJsonArray &engines) { engines.append(engineObject(info)); });
}

// Returns the position of the first object with this id, or -1. The position is good only for the
// array it was found in, which is why callers use it inside the same edit.
static int indexOfEngine(const QJsonArray &engines, const QString &id)
{
    for (int i = 0; i < engines.size(); ++i) {
        if (engines.at(i).isObject() && engines.at(i).toObject().value(QStringLiteral("id")).toString() == id)
            return i;
    }
    return -1;
}

void Config::modifySearchEngine(const SearchEngineData::SearchEngineInfo &info)
{
    instance()->changeEngines([&info](QJsonArray &engines) {
        const int i = indexOfEngine(engines, info.id);
        if (i < 0)
            return;
        // toObject() gives a copy, so the changed object has to be put back with replace().
        // Starting from the stored object keeps its id and any further members that are not set
        // here.
        QJsonObject o = engines.at(i).toObject();
        o.insert(QStringLiteral("isOriginal"), info.isOriginal);
        o.insert(QStringLiteral("searchEngine"), info.searchEngine);
        o.insert(QStringLiteral("keyword"), info.keyword);
        o.insert(QStringLiteral("url"), info.url);
        engines.replace(i, o);
    });
}

// Only the list entry goes. If a bar had chosen this engine, its stored id remains and
// getChosenEngine finds no match until another engine is chosen.
void Config::deleteSearchEngine(const QString &id)
{
    instance()->changeEngines([&id](QJsonArray &engines) {
        const int i = indexOfEngine(engines, id);
        if (i >= 0)
            engines.removeAt(i);
    });
}

// Looks up the engine whose id is stored under choiceKey. If none has that id, info is left
// exactly as the caller passed it, so the caller should initialise it first. Choice and list are
// read under one lock and therefore belong to the same state of the store.
void Config::getChosenEngine(const QString &choiceKey, SearchEngineData::SearchEngineInfo &info)
{
    QString chosen;
    QJsonArray engines;
    {
        QMutexLocker lock(&m_lock);
        settings->beginGroup(QLatin1String(kGroupSearchEngine));
        chosen = settings->value(choiceKey).toString();
        // Closed before the list is read, because readEnginesLocked opens the same group itself;
        // nested, it would look under SearchEngine/SearchEngine and find nothing.
        settings->endGroup();
        engines = parseEngines(readEnginesLocked());
    }
    for (const QJsonValue &v : engines) {
        if (!v.isObject())
            continue;
        const QJsonObject o = v.toObject();
        if (o.value(QStringLiteral("id")).toString() != chosen)
            continue;
        info.searchEngine = o.value(QStringLiteral("searchEngine")).toString();
        info.keyword = o.value(QStringLiteral("keyword")).toString();
        info.url = o.value(QStringLiteral("url")).toString();
        info.isOriginal = o.value(QStringLiteral("isOriginal")).toBool();
        info.id = chosen;
        return;
    }
}

void Config::getAddressBarEngine(SearchEngineData::SearchEngineInfo &info)
{
    instance()->getChosenEngine(QLatin1String(kAddressBarEngine), info);
}

void Config::getSearchBarEngine(SearchEngineData::SearchEngineInfo &info)
{
    instance()->getChosenEngine(QLatin1String(kSearchBarEngine), info);
}

// Stores the id alone, without checking it against the list. The engine's details are looked up at
// each read, so a later modifySearchEngine shows up without choosing the engine again.
void Config::setAddressBarEngine(const QString &id)
{
    instance()->setMainValue(QLatin1String(kGroupSearchEngine), QLatin1String(kAddressBarEngine), id);
}

void Config::setSearchBarEngine(const QString &id)
{
    instance()->setMainValue(QLatin1String(kGroupSearchEngine), QLatin1String(kSearchBarEngine), id);
}

bool Config::getSearchSameAsAddress()
{
    return instance()->value(QLatin1String(kGroupSearchEngine), QLatin1String(kSearchSameAsAddress), false).toBool();
}

void Config::setSearchSameAsAddress(bool same)
{
    instance()->setMainValue(QLatin1String(kGroupSearchEngine), QLatin1String(kSearchSameAsAddress), same);
}

// ---- service addresses ------------------------------------------------------------------------

QString Config::serviceString(const QString &key)
{
    QMutexLocker lock(&m_lock);
    if (!serviceSettings)
        return QString();
    return serviceSettings->getString(QLatin1String(kGroupService), key);
}

// Unlike setMainValue, this emits no signal, so code that keeps a service address has to fetch it
// again to see a change.
void Config::setServiceString(const QString &key, const QString &url)
{
    QMutexLocker lock(&m_lock);
    if (serviceSettings)
        serviceSettings->setValue(QLatin1String(kGroupService), key, url);
}

QString Config::getUpgradeServiceUrl() { return instance()->serviceString(QLatin1String(kUpgradeServiceUrl)); }
QString Config::getDevicesServiceUrl() { return instance()->serviceString(QLatin1String(kDevicesServiceUrl)); }
QString Config::getCollectServiceUrl() { return instance()->serviceString(QLatin1String(kCollectServiceUrl)); }
void Config::setUpgradeServiceUrl(const QString &url) { instance()->setServiceString(QLatin1String(kUpgradeServiceUrl), url); }
void Config::setDevicesServiceUrl(const QString &url) { instance()->setServiceString(QLatin1String(kDevicesServiceUrl), url); }
void Config::setCollectServiceUrl(const QString &url) { instance()->setServiceString(QLatin1String(kCollectServiceUrl), url); }
// Kept in the same group as the addresses, but initServiceUrls does not create this key; it
// appears in the file only once it is set.
QString Config::getUpgradePublicKey() { return instance()->serviceString(QLatin1String(kUpgradePublicKey)); }
void Config::setUpgradePublicKey(const QString &path) { instance()->setServiceString(QLatin1String(kUpgradePublicKey), path); }

void Config::initServiceUrls()
{
    Config *c = instance();
    QMutexLocker lock(&c->m_lock);
    if (!c->serviceSettings)
        return;
    // One write of the file for the keys it lacks (each write waits for the disk).
    bool added = false;
    for (const char *k : {kUpgradeServiceUrl, kDevicesServiceUrl, kCollectServiceUrl}) {
        // Only keys that are absent are added, so an address already in the file is kept. After
        // the first run the loop normally finds the three keys present and the file is not
        // written.
        if (!c->serviceSettings->contains(QLatin1String(kGroupService), QLatin1String(k))) {
            c->serviceSettings->setValue(QLatin1String(kGroupService), QLatin1String(k), QString(), false);
            added = true;
        }
    }
    if (added)
        c->serviceSettings->sync();
}
