#pragma once

#include "SearchEngineData.h"
#include "SettingsHelper.h"

#include <QAtomicPointer>
#include <QJsonArray>
#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QRect>
#include <QSettings>
#include <QSharedPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

// The process's settings store: the user's main settings file, the deployment file AppMode.ini in
// the program's Config sub-folder and service.ini beside the main file. One instance per process,
// created on first use by Config::instance and deleted when the application is about to quit.
// Accessors may be called from any thread: one internal lock serialises every use of the stores
// (their group prefix is shared state); systemSettingsChanged is emitted after the lock is released.
class Config : public QObject
{
    Q_OBJECT

public:
    ~Config() override;

    static Config *instance();

    // Value of key in group ("" is the root group), or defaultValue.
    QVariant value(const QString &group, const QString &key, const QVariant &defaultValue);
    // Writes key in group of the main settings file.
    void setValue(const QString &group, const QString &key, const QVariant &value) { setMainValue(group, key, value); }
    // Takes in what another program of the product wrote to the main settings file since.
    void rereadMain();
    // Moves a settings file delivered in the program's Config sub-folder into the user's data folder.
    void checkConfigFile(const QString &fileName);

    // Files of the three stores.
    QString mainSettingsPath() const;
    QString appModeSettingsPath() const;
    QString serviceSettingsPath() const;
    // The per-user key file that protects the secrets this program stores.
    QString lockKeyFilePath() const;

    // Main settings, root group.
    static bool getAskPath();
    static void setAskPath(bool value);
    static bool getCheckUpgrade();
    static bool getClearChromeCacheOnBrowserQuit();
    static void setClearChromeCacheOnBrowserQuit(bool value);
    static QByteArray getClosingPagesUrl();
    static void setClosingPagesUrl(const QByteArray &value);
    static QString getDialogPath();
    static void setDialogPath(const QString &value);
    static bool getDontMoveAbout();
    static void setDontMoveAbout(bool value);
    static QString getDownloadFolder();
    static void setDownloadFolder(const QString &value);
    static QByteArray getGeometry();
    static void setGeometry(const QByteArray &value);
    static QString getHomePage();
    static void setHomePage(const QString &value);
    static QString getLockAppPassword();
    static void setLockAppPassword(const QString &value);
    static bool getMsgWindowTop();
    static void setMsgWindowTop(bool value);
    static QString getNewTabPage();
    static void setNewTabPage(const QString &value);
    static bool getShowBookmark();
    static void setShowBookmark(bool value);
    static bool getShowBookmarkButton();
    static void setShowBookmarkButton(bool value);
    static bool getShowCaptureButton();
    static void setShowCaptureButton(bool value);
    static bool getShowDownloadButton();
    static void setShowDownloadButton(bool value);
    static bool getShowHistoryButton();
    static void setShowHistoryButton(bool value);
    static bool getShowHomePage();
    static void setShowHomePage(bool value);
    static bool getShowNotificationButton();
    static void setShowNotificationButton(bool value);
    static bool getShowPasswordSavePop();
    static void setShowPasswordSavePop(bool value);
    static bool getShowPeripheralManagement();
    static void setShowPeripheralManagement(bool value);
    static bool getShowPluginManagement();
    static void setShowPluginManagement(bool value);
    static bool getShowSearchBar();
    static void setShowSearchBar(bool value);
    static bool getShowStatusbar();
    static void setShowStatusbar(bool value);
    static QString getSpecifiedUrl();
    static void setSpecifiedUrl(const QString &value);
    static int getStartupMethod();
    static void setStartupMethod(int value);
    static QStringList getTreatInsecureOriginAsSecureList();
    static void setTreatInsecureOriginAsSecureList(const QStringList &value);
    static int getTimeout();
    static bool getAutoUpdatePeripheral();
    static void setAutoUpdatePeripheral(bool value);

    // Group Watermark.
    static bool getEnableWatermark();
    static void setEnableWatermark(bool value);
    static QByteArray getWatermarkInfo();
    static void setWatermarkInfo(const QByteArray &value);

    // Group devTools.
    static int getDevToolsArea();
    static void setDevToolsArea(int value);
    static QRect getDevToolsGeometry();
    static void setDevToolsGeometry(const QRect &value);
    static QRect getDevToolsFloatingGeometry();
    static void setDevToolsFloatingGeometry(const QRect &value);
    static bool getDevToolsFloatingIsMaximized();
    static void setDevToolsFloatingIsMaximized(bool value);
    // Remote debugging of the pages ("remoteDebugging", default off) and its loopback port
    // ("remoteDebuggingPort"); written by hand only, nothing in the program sets them.
    static bool getRemoteDebugging();
    static int getRemoteDebuggingPort();

    // The lock password used while "lock_app_password" is absent; a value of the build's
    // configuration (resource ":/Resources/LockScreen.ini").
    static QString defaultLockAppPassword();

    // App-mode keys (AppMode.ini).
    static int getAppModeAutoStart();
    static int getAppModeDeleteCacheWhenQuit();
    static void setAppModeDeleteCacheWhenQuit(int value);
    static int getAppModeMode();
    static QString getAppModeHomePage();
    static int getAppModeWindowState();
    static QSize getAppModeWindowSize();
    static QString getAppModeWindowTitle();
    static QString getAppModeWindowIcon();
    static QString getAppModeWindowTrayIcon();
    static QString getAppModeTitleBarColor();
    static int getAppModeNoTitleBar();
    static int getAppModeNotQuitWhenClose();
    static int getAppModeHiddenWhenCloseWindow();
    static int getAppModeNotMasterBrowserMainWindow();
    static int getAppModeInprivate();
    static int getAppModeChannelCode();
    static QString getAppModeMsgServiceIp();
    static int getAppModeMsgServicePort();
    static int getAppModeNotReceiveOfflineMessages();
    static bool getAppModeMsgUserMode();
    static int getAppModePeripheralShowUpdate();

    // Search engines (group SearchEngine of the main file).
    void initDefaultSearchEngines();
    static void getSearchEngines(QList<SearchEngineData::SearchEngineInfo> &list);
    static void addSearchEngine(const SearchEngineData::SearchEngineInfo &info);
    static void modifySearchEngine(const SearchEngineData::SearchEngineInfo &info);
    static void deleteSearchEngine(const QString &id);
    static void getAddressBarEngine(SearchEngineData::SearchEngineInfo &info);
    static void getSearchBarEngine(SearchEngineData::SearchEngineInfo &info);
    static void setAddressBarEngine(const QString &id);
    static void setSearchBarEngine(const QString &id);
    static bool getSearchSameAsAddress();
    static void setSearchSameAsAddress(bool same);

    // Service addresses (group Service of service.ini).
    static QString getUpgradeServiceUrl();
    static QString getDevicesServiceUrl();
    static QString getCollectServiceUrl();
    static void setUpgradeServiceUrl(const QString &url);
    static void setDevicesServiceUrl(const QString &url);
    static void setCollectServiceUrl(const QString &url);
    // The PEM file of the public key update packages are signed with ("upgrade_public_key"); when
    // set, no package runs without a valid signature. Written by hand or by tests only.
    static QString getUpgradePublicKey();
    static void setUpgradePublicKey(const QString &path);
    void initServiceUrls();

    // Test hook: drops the instance together with the App-mode values read once per process.
    // (The program folder itself is set with file_utils::setAppDirForTesting.)
    static void resetForTesting();

signals:
    void systemSettingsChanged();

private:
    Config();

    void setMainValue(const QString &group, const QString &key, const QVariant &value);
    QVariant appModeValue(const QString &key, const QVariant &defaultValue);
    bool hasAppModeStore();
    void writeAppModeValue(const QString &key, const QString &value);
    QString serviceString(const QString &key);
    void setServiceString(const QString &key, const QString &url);

    // Engine-list helpers; the caller holds the lock.
    QByteArray readEnginesLocked();
    void writeEnginesLocked(const QByteArray &json);
    void getChosenEngine(const QString &choiceKey, SearchEngineData::SearchEngineInfo &info);
    void changeEngines(const std::function<void(QJsonArray &)> &edit);

    QSharedPointer<SettingsHelper> appModeSettings;
    QSharedPointer<SettingsHelper> serviceSettings;
    QSettings *settings = nullptr;

    mutable QMutex m_lock;
};
