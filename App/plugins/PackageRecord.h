/*
 * Reduces three flags of a package record to the one status its row shows, and maps that status to
 * a text colour. The window stores the flags as results arrive and asks status() again, so a row
 * can be rebuilt from its record.
 */
#pragma once

// One resource package as the package keeper reports it, the codes of its notifications, and the
// status a package's row shows.

#include <QColor>
#include <QString>

enum PackageManagerCode {
    PackageManagerCode_LoadConfigInfoSuccess = 1,
    PackageManagerCode_LoadConfigInfoFail = 2,
    PackageManagerCode_LoadConfigInfoNew = 3,
    PackageManagerCode_InstallPackageSuccess = 4,
    PackageManagerCode_InstallFailPackageInvalid = 5,
    PackageManagerCode_ShowWarnMessage = 6,
    PackageManagerCode_UnloadPackageSuccess = 7,
    PackageManagerCode_UnloadPackageFail = 8,
    PackageManagerCode_LoadConfigNetError = 9,
    PackageManagerCode_InstallPackageNetError = 10,
    PackageManagerCode_OccupiedWhenInstall = 11,
    PackageManagerCode_OccupiedWhenUnload = 12,
    PackageManagerCode_AutoForceUpdate = 13,
    PackageManagerCode_SkipExistPackageUpdate = 14,
};

// The values double as positions in the window's type filter, where 0 means no filter; the same
// holds for PackageStatus.
enum PackageType {
    PackageType_Device = 1,
    PackageType_Config = 2,
    PackageType_Resource = 3,
};

enum PackageStatus {
    PackageStatus_Unload = 1,
    PackageStatus_Newest = 2,
    PackageStatus_NeedUpdate = 3,
    PackageStatus_Updating = 4,
};

struct PackageRecord {
    int type = 0;
    QString name;
    QString version;
    QString rbcode;
    double updatetime = 0;
    bool isinstall = false;
    // True means no update is pending, so a reply that leaves this key out does not mark the
    // package as outdated.
    bool isnewer = true;
    bool updatenow = false;
    double createtime = 0;
    bool flag = false;

    PackageStatus status() const
    {
        // A running update hides the other flags: an installed, outdated package shows Updating,
        // not NeedUpdate.
        if (updatenow)
            return PackageStatus_Updating;
        if (isinstall)
            return isnewer ? PackageStatus_Newest : PackageStatus_NeedUpdate;
        return PackageStatus_Unload;
    }
};

inline QColor packageStatusColor(PackageStatus status)
{
    switch (status) {
    case PackageStatus_Updating: return QColor(255, 0, 0);
    case PackageStatus_Newest: return QColor(130, 192, 47);
    case PackageStatus_NeedUpdate: return QColor(185, 119, 33);
    case PackageStatus_Unload: break;
    }
    return QColor(224, 58, 60);
}
