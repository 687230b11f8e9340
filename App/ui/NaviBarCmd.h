/*
 * Gives each chrome command a fixed integer and registers the enum with Qt's meta-object system,
 * so a plain int can be turned back into a command name at run time.
 */
#pragma once
// The numbered commands the navigation bar sends to its receiver through cmdTriggered. The values
// travel between the chrome's parts and are fixed.
#include <QObject>

namespace NaviBarCmdNs {
// Gives the namespace its own meta-object, which Q_ENUM_NS below needs; moc has to process this
// header.
Q_NAMESPACE
enum NaviBarCmd {
    NaviBar_Back = 0,
    NaviBar_Forward = 1,
    NaviBar_Refresh = 2,
    NaviBar_StopLoading = 3,
    NaviBar_HomePage = 4,
    NaviBar_SiteInfo = 5,
    NaviBar_Navigate = 6,
    NaviBar_AddrEdited = 7,
    NaviBar_MarkSite = 8,
    NaviBar_SwitchKernel = 9,
    NaviBar_RemoteCtrl = 10,
    NaviBar_ShowInprivate = 11,
    NaviBar_NewPage = 12,
    NaviBar_NewWindow = 13,
    NaviBar_NewInprivate = 14,
    NaviBar_ShowBookmarks = 15,
    NaviBar_ImportBookmark = 16,
    NaviBar_ExportBookmark = 17,
    NaviBar_BookmarkManage = 18,
    NaviBar_ShowHistories = 19,
    NaviBar_ShowDownloads = 20,
    NaviBar_ZoomOut = 21,
    NaviBar_ZoomReset = 22,
    NaviBar_ZoomIn = 23,
    NaviBar_FullScreen = 24,
    NaviBar_Print = 25,
    NaviBar_PrintToPdf = 26,
    NaviBar_Find = 27,
    NaviBar_Settings = 28,
    NaviBar_Update = 29,
    NaviBar_CapScreen = 30,
    NaviBar_ScreenRecord = 31,
    NaviBar_GifRecord = 32,
    NaviBar_CapSettings = 33,
    NaviBar_ShowDevTool = 34,
    NaviBar_LockApp = 35,
    NaviBar_Peripheral = 36,
    NaviBar_Plugins_Manager = 37,
    NaviBar_Packwell = 38,
    NaviBar_EmptyCefCache = 39,
    NaviBar_EmptyIECache = 40,
    NaviBar_FeedBack = 41,
    NaviBar_About = 42,
    NaviBar_Exit = 43,
    NaviBar_OnlyMove = 44,
    NaviBar_SavePassword = 45,
    // Stands apart from the run 0 to 45, so a new command can take 46 without renumbering this
    // one.
    NaviBar_Other = 9999,
};
// Must come after the enum's definition; QMetaEnum can then map 24 to NaviBar_FullScreen.
Q_ENUM_NS(NaviBarCmd)
} // namespace NaviBarCmdNs
