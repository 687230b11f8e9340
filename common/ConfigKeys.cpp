/*
 * Maps each settings key enumerator to the text stored for it, by direct array lookup.
 */
#include "ConfigKeys.h"

namespace {
// Entries stand in enumerator order: CK_AskPath is 4, so kNames[4] is "askPath". Adding or moving
// an entry on one side only would make the keys after it read and write under other names.
const char *const kNames[CK_Count] = {
    "",
    "Watermark",
    "version",
    "downloadFolder",
    "askPath",
    "showHomePage",
    "showStatusbar",
    "showBookmarkButton",
    "showSearchBar",
    "showHistoryButton",
    "showDownloadButton",
    "showCaptureButton",
    "showNotificationButton",
    "homePage",
    "showBookmark",
    "Geometry",
    "DevToolsGeometry",
    "StartupMethod",
    "timeout",
    "enableIeWhiteList",
    "dialog_path",
    "dont_move_about",
    "lock_app_password",
    "showPluginManagement",
    "showPeripheralManagement",
    "showPasswordSavePop",
    "newTabPage",
    "SpecifiedUrl",
    "clearChromeCacheOnBrowserQuit",
    "closingPagesUrl",
    "CheckUpgrade",
    "EnableWatermark",
    "WatermarkInfo",
    "treatInsecureOriginAsSecureList",
    "DeleteCacheWhenQuit",
    "MsgServiceIp",
    "MsgServicePort",
    "NotReceiveOfflineMessages",
    "MsgWindowTop",
    "MsgUserMode",
    "devTools",
    "devToolsArea",
    "devToolsGeometry",
    "devToolsFloatingGeometry",
    "devToolsFloatingIsMaximized",
    "autoUpdatePeripheral",
    "PeripheralShowUpdate",
};
} // namespace

const char *configKeyName(ConfigKey key)
{
    // A value outside the list gives "", the same text as CK_RootGroup, so callers cannot tell the
    // two apart.
    return (key >= 0 && key < CK_Count) ? kNames[key] : "";
}
