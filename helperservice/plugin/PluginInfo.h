#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QPixmap>
#include <QString>

// One plugin as the service (and the browser's plugin manager) knows it: its metadata and whether
// it is in use.
struct PluginInfo {
    QString descripe;
    QString pluginName;
    bool isUsed = false;
    QString version;
    QString publishTime;
    QString updateTime;
    QString IID;
    QPixmap icon;
    bool isSystemPlugin = false;
    QString className;
    QByteArray key;
    QString fileName;
    QString targetName;
    QString alias;
    bool firstUseBrowserLoad = false;
};

// The operations of "plugin-manager-status-changed" and the install results, shared with the browser.
enum PluginOption {
    PluginOption_Details = 0, // a row's own action: shows its details, sends nothing
    PluginOption_Remove = 1,
    PluginOption_Used = 2,
    PluginOption_Load = 3,
    PluginOption_GetPlugins = 4,
    PluginOption_Update = 5,
};

enum PluginLoadResult {
    PluginLoadResult_Loaded = 1,
    PluginLoadResult_Failed = 3,
    PluginLoadResult_Updated = 4,
};

Q_DECLARE_METATYPE(PluginInfo)
