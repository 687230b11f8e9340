#pragma once
// One installation package as the update service describes it, and its JSON forms (the service's
// answer elements and the forced-upgrade file's objects). Plain value; lists of packages travel
// as QList<UpgradeInfo*> between the query thread and the GUI thread.

#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>

#include <memory>

class UpgradeInfo {
public:
    QString id;
    QString title;
    QString newFeature;
    int publishTime = 0;
    int publishType = 0;
    int upgradeType = 1;
    int popTimes = 0;
    int popInterval = 0;
    int versionCode = 0;
    QString versionName;
    QString md5;
    QString url;
    int fileSize = 0;
    int versionType = 1;

    // A record with the defaults, each field whose key is present set by its key's rule.
    static UpgradeInfo fromJson(const QJsonObject& object);
    // Every field under its key.
    QJsonObject toJson() const;
};

Q_DECLARE_METATYPE(UpgradeInfo)
Q_DECLARE_METATYPE(QList<UpgradeInfo*>)

// The records of one check, owned together. The lists handed around point into it; it lives
// until the check after it has replaced it and no window shows it any more.
using UpgradeBatch = std::shared_ptr<QList<UpgradeInfo*>>;
UpgradeBatch makeUpgradeBatch(const QList<UpgradeInfo*>& records);

void registerUpgradeInfoMetaTypes();
