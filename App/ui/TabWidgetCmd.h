#pragma once
// The numbered commands the tab widget hands to its window through cmdTriggered (int, QVariant),
// and the settings sections a showSettings request names. The values travel between the chrome's
// parts and are fixed.
#include <QMetaType>
#include <QPair>
#include <QString>
#include <QStringList>

enum TabWidgetCmd {
    TabWidgetCmd_NewPage = 0,          // QString url, or a null QVariant
    TabWidgetCmd_NewWindow = 1,        // QPair<QString, bool> (url, inPrivate)
    TabWidgetCmd_FullScreen = 2,
    TabWidgetCmd_ShowInprivate = 3,    // QPoint (global)
    TabWidgetCmd_ToggleBookmarkBar = 4,
    TabWidgetCmd_Settings = 5,
    TabWidgetCmd_LockApp = 6,
    TabWidgetCmd_CapScreen = 7,
    TabWidgetCmd_ScreenRecord = 8,
    TabWidgetCmd_GifRecord = 9,
    TabWidgetCmd_CapSettings = 10,
    TabWidgetCmd_ShowDevTool = 11,
    TabWidgetCmd_Peripheral = 12,
    TabWidgetCmd_Packwell = 14,
    TabWidgetCmd_EmptyCache = 15,      // int: 0 browser cache, 1 IE cache
    TabWidgetCmd_About = 16,
    TabWidgetCmd_FeedBack = 17,
    TabWidgetCmd_Update = 18,
    TabWidgetCmd_NewWindowWithUrls = 19, // QPair<bool, QStringList> (inPrivate, urls)
};

// The sections of the settings page.
enum KvE_Settings {
    KvE_Settings_EnvAndSys = 0,
    KvE_Settings_Appearance = 1,
    KvE_Settings_SearchEngine = 2,
    KvE_Settings_Download = 3,
    KvE_Settings_Startup = 4,
    KvE_Settings_Capture = 5,
    KvE_Settings_DefaultBrowser = 6,
    KvE_Settings_Password = 7,
    KvE_Settings_Watermark = 8,
    KvE_Settings_Secure = 9,
};

typedef QPair<QString, bool> TabWidgetUrlAndPrivate;
typedef QPair<bool, QStringList> TabWidgetPrivateAndUrls;
Q_DECLARE_METATYPE(TabWidgetUrlAndPrivate)
Q_DECLARE_METATYPE(TabWidgetPrivateAndUrls)
Q_DECLARE_METATYPE(KvE_Settings)
