/*
 * Converts package records between JSON and UpgradeInfo and gives a list of them a shared owner.
 * Reading is lenient: fromJson() never fails, and a small rule per key decides what an absent or
 * ill-typed value becomes. toJson() writes under the same keys, so its output can be read back by
 * fromJson(). The meta type registration lets the lists travel through queued signals.
 */
#include "UpgradeInfo.h"

#include <QJsonValue>
#include <QtGlobal>

#include <cmath>

namespace {

// A JSON number that is integral, else 0.
int integerRule(const QJsonValue& value)
{
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    // The range test comes before the cast, which is undefined for a double outside int: 3.0 gives
    // 3, while 2.5 and 3000000000 give 0.
    if (std::floor(number) != number || number < INT_MIN || number > INT_MAX)
        return 0;
    return static_cast<int>(number);
}

int textOrIntegerRule(const QJsonValue& value)
{
    if (value.isString())
        return value.toString().toInt(); // 0 when it is not decimal text
    return integerRule(value);
}

void stringRule(const QJsonObject& object, const char* key, QString* field)
{
    const QJsonValue value = object.value(QLatin1String(key));
    // A value of another type leaves the field as it was, unlike intRule(), which overwrites it.
    if (value.isString())
        *field = value.toString();
}

void intRule(const QJsonObject& object, const char* key, int* field, int (*rule)(const QJsonValue&))
{
    // An absent key keeps the default, but a present one with an unusable value stores 0: without
    // upgradeType the field stays 1, with "abc" it becomes 0.
    if (object.contains(QLatin1String(key)))
        *field = rule(object.value(QLatin1String(key)));
}

} // namespace

UpgradeInfo UpgradeInfo::fromJson(const QJsonObject& object)
{
    // Starts from the member defaults, so an empty object gives versionCode 0 and versionType 1,
    // the type UpgradeStrategy treats as a stand-alone package.
    UpgradeInfo info;
    stringRule(object, "id", &info.id);
    stringRule(object, "title", &info.title);
    stringRule(object, "newFeature", &info.newFeature);
    intRule(object, "versionCode", &info.versionCode, integerRule);
    stringRule(object, "versionName", &info.versionName);
    intRule(object, "publishTime", &info.publishTime, integerRule);
    stringRule(object, "md5", &info.md5);
    stringRule(object, "url", &info.url);
    intRule(object, "fileSize", &info.fileSize, integerRule);
    intRule(object, "popInterval", &info.popInterval, integerRule);
    intRule(object, "popTimes", &info.popTimes, integerRule);
    intRule(object, "publishType", &info.publishType, integerRule);
    intRule(object, "upgradeType", &info.upgradeType, textOrIntegerRule);
    intRule(object, "versionType", &info.versionType, textOrIntegerRule);
    return info;
}

QJsonObject UpgradeInfo::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("id"), id);
    object.insert(QStringLiteral("title"), title);
    object.insert(QStringLiteral("newFeature"), newFeature);
    object.insert(QStringLiteral("publishTime"), publishTime);
    object.insert(QStringLiteral("publishType"), publishType);
    object.insert(QStringLiteral("upgradeType"), upgradeType);
    object.insert(QStringLiteral("popTimes"), popTimes);
    object.insert(QStringLiteral("popInterval"), popInterval);
    object.insert(QStringLiteral("versionCode"), versionCode);
    object.insert(QStringLiteral("versionName"), versionName);
    object.insert(QStringLiteral("md5"), md5);
    object.insert(QStringLiteral("url"), url);
    object.insert(QStringLiteral("fileSize"), fileSize);
    object.insert(QStringLiteral("versionType"), versionType);
    return object;
}

UpgradeBatch makeUpgradeBatch(const QList<UpgradeInfo*>& records)
{
    // Copies the pointers, not the records, and the deleter frees both. Each record may therefore
    // enter only one batch, and nobody else may delete it; the caller stays free to sort its own
    // list.
    return UpgradeBatch(new QList<UpgradeInfo*>(records), [](QList<UpgradeInfo*>* list) {
        qDeleteAll(*list);
        delete list;
    });
}

void registerUpgradeInfoMetaTypes()
{
    // A queued connection copies its arguments by registered type, so this must run before the
    // query thread's signal is connected. The list's name has to match the spelling in the signal.
    qRegisterMetaType<UpgradeInfo>("UpgradeInfo");
    qRegisterMetaType<QList<UpgradeInfo*>>("QList<UpgradeInfo*>");
}
