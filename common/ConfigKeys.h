#pragma once

// Names of the groups and keys of the main settings file and a few App-mode keys, in one list.
// The enumerators follow the list; configKeyName() gives the stored text.
enum ConfigKey {
    CK_RootGroup,
    CK_WatermarkGroup,
    CK_Version,
    CK_DownloadFolder,
    CK_AskPath,
    CK_ShowHomePage,
    CK_ShowStatusbar,
    CK_ShowBookmarkButton,
    CK_ShowSearchBar,
    CK_ShowHistoryButton,
    CK_ShowDownloadButton,
    CK_ShowCaptureButton,
    CK_ShowNotificationButton,
    CK_HomePage,
    CK_ShowBookmark,
    CK_Geometry,
    CK_DevToolsGeometryLegacy, // "DevToolsGeometry": no accessor, nothing reads or writes it
    CK_StartupMethod,
    CK_Timeout,
    CK_EnableIeWhiteList, // no accessor, nothing reads or writes it
    CK_DialogPath,
    CK_DontMoveAbout,
    CK_LockAppPassword,
    CK_ShowPluginManagement,
    CK_ShowPeripheralManagement,
    CK_ShowPasswordSavePop,
    CK_NewTabPage,
    CK_SpecifiedUrl,
    CK_ClearChromeCacheOnBrowserQuit,
    CK_ClosingPagesUrl,
    CK_CheckUpgrade,
    CK_EnableWatermark,
    CK_WatermarkInfo,
    CK_TreatInsecureOriginAsSecureList,
    CK_DeleteCacheWhenQuit,
    CK_MsgServiceIp,
    CK_MsgServicePort,
    CK_NotReceiveOfflineMessages,
    CK_MsgWindowTop,
    CK_MsgUserMode,
    CK_DevToolsGroup,
    CK_DevToolsArea,
    CK_DevToolsGeometry,
    CK_DevToolsFloatingGeometry,
    CK_DevToolsFloatingIsMaximized,
    CK_AutoUpdatePeripheral,
    CK_PeripheralShowUpdate,
    CK_Count
};

const char *configKeyName(ConfigKey key);
