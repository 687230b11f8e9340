/*
 * Creates and recognises the engine profiles for IE-kernel pages. persistent() and offTheRecord()
 * differ in storage and ownership, then both pass through prepare(), which names the profile, sets
 * its user agent, starts the cookie cache and opens the cookie store. The object name is the
 * shared mark: offTheRecord() finds an owner's profile by it and isIeProfile() tests it.
 */
#include "IeProfile.h"

#include "CCefCookie.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QStandardPaths>
#include <QWebEnginePage>
#include <QWebEngineProfile>

namespace {
const char kObjectName[] = "kvIeProfile";

QString& folder()
{
    static QString f;
    return f;
}

// A QPointer, so it turns null when the application object deletes the profile, and no dangling
// pointer is returned.
QPointer<QWebEngineProfile>& persistentProfile()
{
    static QPointer<QWebEngineProfile> p;
    return p;
}

void prepare(QWebEngineProfile* p)
{
    p->setObjectName(QLatin1String(kObjectName));
    p->setHttpUserAgent(IeProfile::userAgent());
    // Cookie reads must answer at once: the cache starts before any page loads.
    CCefCookie::watch(p);
    // The engine opens a profile's cookie store with its first navigation; until then cookie
    // reads and writes wait. A blank page opens it now and goes once it has loaded.
    auto* opener = new QWebEnginePage(p, p);
    // Connected before the address is set, and fires on failure as well as success. Deletion is
    // deferred because the page is still emitting the signal.
    QObject::connect(opener, &QWebEnginePage::loadFinished, opener, &QObject::deleteLater);
    opener->setUrl(QUrl(QStringLiteral("about:blank")));
}
} // namespace

QString IeProfile::userAgent()
{
    return QStringLiteral("Mozilla/5.0 (Windows NT 10.0; WOW64; Trident/7.0; rv:11.0) like Gecko");
}

// Read only while no persistent profile exists; a later call does not move one already made.
void IeProfile::setStorageFolder(const QString& path) { folder() = path; }
// Empty until a folder is set; the default path is not reported here.
QString IeProfile::storageFolder() { return folder(); }

QWebEngineProfile* IeProfile::persistent()
{
    QPointer<QWebEngineProfile>& p = persistentProfile();
    if (!p) {
        const QString path = folder().isEmpty()
                                 ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1String("/IEKernel")
                                 : folder();
        QDir().mkpath(path);
        // Owner only, as cookies are kept here; the execute bit is what lets the owner enter the
        // folder.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The constructor that takes a storage name makes an on-disk profile; the one used in
        // offTheRecord() keeps everything in memory.
        p = new QWebEngineProfile(QStringLiteral("IEKernel"), QCoreApplication::instance());
        p->setPersistentStoragePath(path);
        p->setCachePath(path + QLatin1String("/cache"));
        p->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
        // Comes last because it starts a navigation, which opens the cookie store: the paths and
        // cookie policy must be set by then.
        prepare(p);
    }
    return p;
}

QWebEngineProfile* IeProfile::offTheRecord(QObject* owner)
{
    if (owner) {
        // Direct children only, so a profile belonging to an object nested inside the owner is not
        // taken for the owner's own.
        if (auto* p = owner->findChild<QWebEngineProfile*>(QLatin1String(kObjectName), Qt::FindDirectChildrenOnly))
            return p;
    }
    auto* p = new QWebEngineProfile(owner);
    prepare(p);
    return p;
}

bool IeProfile::isIeProfile(const QWebEngineProfile* profile)
{
    // Renaming a profile object would make it fail this test.
    return profile && profile->objectName() == QLatin1String(kObjectName);
}
