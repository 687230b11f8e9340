/*
 * Performs the query on the worker thread and turns the answer into records. run() makes a single
 * pass without an event loop: build the query, check the address, fetch, parse, then emit
 * OnFinished once, whether it worked or not. Ownership of the new records passes to the receiver
 * with that signal, so the next run only forgets its pointers.
 */
#include "UpgradeThread.h"

#include "BugReport.h"
#include "HttpEngine.h"
#include "ServiceAddress.h"
#include "VigilSettings.h"
#include "paths.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>

UpgradeThread::UpgradeThread() = default;

UpgradeThread::~UpgradeThread()
{
    requestInterruption();
    quit();
    wait();
}

void UpgradeThread::run()
{
    getUpgradeStrategy();
}

QString UpgradeThread::queryText() const
{
    // An override of 0 counts; only a negative one means the running build's own version.
    const int versionCode = versionOverride >= 0 ? versionOverride : GetIncrementalVersion();
    int osVersion = GetOsVersionCode();
    // Codes from 9999 up are added to the system version: version 10 with channel 10001 is sent as
    // 10011, while with channel 9998 it stays 10.
    if (channelCode >= 9999)
        osVersion += channelCode;
    return QStringLiteral("versionCode=%1&osVersion=%2&osType=%3&arch=%4")
        .arg(versionCode)
        .arg(osVersion)
        .arg(QSysInfo::kernelType(), QSysInfo::currentCpuArchitecture());
}

void UpgradeThread::getUpgradeStrategy()
{
    // The records of the previous run belong to whoever received them.
    result.clear();
    const QString query = queryText();
    const QString address = VigilSettings::packageInfoUrl();
    qDebug() << "UpgradeThread::getUpgradeStrategy" << LoggableUrl(address) << query;
    if (!service_address::isAllowed(address)) {
        // Its answer chooses what is installed: plain http only on this machine.
        qWarning() << "UpgradeThread: refused an update address that is neither https nor loopback"
                   << LoggableUrl(address);
        emit OnFinished(result, false);
        return;
    }
    const QByteArray body = HttpEngine::Get(address, query.toLocal8Bit(), true);
    // Stays false for an empty body, which the receiver reports as a failed check.
    bool valid = false;
    if (!body.isEmpty()) {
        valid = parsePackageInfo(QString::fromUtf8(body));
        // An answer that is not the package list may be anything (a portal's page, binary bytes,
        // control characters): only its length goes into the log.
        if (valid)
            qDebug().noquote() << "UpgradeThread::getUpgradeStrategy" << QString::fromUtf8(body);
        else
            qWarning() << "UpgradeThread::getUpgradeStrategy" << "the answer is not a package list:" << body.size()
                       << "bytes";
    }
    emit OnFinished(result, valid);
}

bool UpgradeThread::parsePackageInfo(const QString& text)
{
    if (text.isEmpty())
        return false;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    const QJsonObject root = doc.isObject() ? doc.object() : QJsonObject();
    // Only the two keys decide validity. {"data":{"packageInfo":[]}} is valid with no records,
    // which leads to the "latest version" message and not to the network error.
    if (!root.contains(QLatin1String("data")))
        return false;
    const QJsonObject data = root.value(QLatin1String("data")).toObject();
    if (!data.contains(QLatin1String("packageInfo")))
        return false;
    const QJsonArray packages = data.value(QLatin1String("packageInfo")).toArray();
    // Appends without clearing; getUpgradeStrategy() empties the list before each run. An element
    // that is not an object becomes a record of defaults.
    for (const QJsonValue& element : packages)
        result.append(new UpgradeInfo(UpgradeInfo::fromJson(element.toObject())));
    return true;
}
