/*
 * Answers cookie reads at once from a per-profile list that the engine store's added and removed
 * signals keep up to date. A call takes the profile it was built with, or else the global one,
 * finds or creates that profile's cache, and filters the list with matches(). Writes change the
 * list before the store, so a read right after a write already sees it.
 */
#include "CCefCookie.h"

#include "CCefManager.h"

#include <QNetworkCookie>
#include <QUrl>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

namespace {

// The cookies of one profile as the store last reported them; a child of the profile.
class CookieCache : public QObject {
public:
    explicit CookieCache(QWebEngineProfile *profile) : QObject(profile), store_(profile->cookieStore())
    {
        setObjectName(QStringLiteral("kvCookieCache"));
        connect(store_, &QWebEngineCookieStore::cookieAdded, this, [this](const QNetworkCookie &c) { add(c); });
        connect(store_, &QWebEngineCookieStore::cookieRemoved, this, [this](const QNetworkCookie &c) { remove(c); });
        // Comes after the connects because it returns at once and delivers the stored cookies
        // later through cookieAdded; until then the list may be empty.
        store_->loadAllCookies();
    }

    static CookieCache *of(QWebEngineProfile *p)
    {
        // The class has no Q_OBJECT, so findChild can match it just as a QObject; the object name
        // is what picks it out.
        auto *c = p->findChild<CookieCache *>(QStringLiteral("kvCookieCache"), Qt::FindDirectChildrenOnly);
        return c ? c : new CookieCache(p);
    }

    void add(const QNetworkCookie &c)
    {
        // Name, domain and path identify a cookie. A known one is replaced in place, so the order
        // of first report is kept.
        for (QNetworkCookie &old : cookies_) {
            if (old.hasSameIdentifier(c)) {
                old = c;
                return;
            }
        }
        cookies_ << c;
    }
    void remove(const QNetworkCookie &c)
    {
        // Runs backwards so that removeAt does not shift entries still to be checked.
        for (int i = cookies_.size() - 1; i >= 0; --i)
            if (cookies_.at(i).hasSameIdentifier(c))
                cookies_.removeAt(i);
    }

    QWebEngineCookieStore *store_;
    QList<QNetworkCookie> cookies_;
};

} // namespace

CCefCookie *CCefCookie::Instance()
{
    static CCefCookie instance;
    return &instance;
}

CCefCookie::CCefCookie(QWebEngineProfile *profile) : profile_(profile) {}

void CCefCookie::watch(QWebEngineProfile *profile)
{
    if (profile)
        CookieCache::of(profile);
}

ZNCookie CCefCookie::fromNetworkCookie(const QNetworkCookie &c)
{
    ZNCookie z;
    z.name = QString::fromUtf8(c.name());
    z.value = QString::fromUtf8(c.value());
    z.domain = c.domain();
    z.path = c.path().isEmpty() ? QStringLiteral("/") : c.path();
    z.secure = c.isSecure();
    z.httponly = c.isHttpOnly();
    z.has_expires = !c.isSessionCookie();
    z.expires = c.expirationDate();
    return z;
}

bool CCefCookie::matches(const ZNCookie &c, const QUrl &url)
{
    const QString host = url.host().toLower();
    QString domain = c.domain.toLower();
    if (domain.startsWith(QLatin1Char('.'))) {
        domain = domain.mid(1);
        if (host != domain && !host.endsWith(QLatin1Char('.') + domain))
            return false;
    } else if (!domain.isEmpty() && host != domain) {
        return false;
    }
    const QString path = url.path().isEmpty() ? QStringLiteral("/") : url.path();
    const QString cpath = c.path.isEmpty() ? QStringLiteral("/") : c.path;
    // A cookie path /docs fits /docs and /docs/a but not /docsx. The index stays in range: path
    // starts with cpath and differs from it, so it is longer.
    if (path != cpath && !(path.startsWith(cpath) && (cpath.endsWith(QLatin1Char('/')) || path.at(cpath.size()) == QLatin1Char('/'))))
        return false;
    if (c.secure && url.scheme() != QLatin1String("https"))
        return false;
    if (c.has_expires && c.expires.isValid() && c.expires < QDateTime::currentDateTimeUtc())
        return false;
    return true;
}

bool CCefCookie::getUrlCookie(const QString &url, QList<ZNCookie> &cookies)
{
    QWebEngineProfile *p = profile_ ? profile_ : CCefManagerImpl::globalProfile();
    const QUrl u(url);
    if (!p || !u.isValid())
        return false;
    // Matches are appended to what the caller's list already holds, and the result is true even
    // when none matches.
    for (const QNetworkCookie &c : CookieCache::of(p)->cookies_) {
        const ZNCookie z = fromNetworkCookie(c);
        if (matches(z, u))
            cookies << z;
    }
    return true;
}

bool CCefCookie::setCookie(const QString &url, const QString &name, const QString &value)
{
    ZNCookie z;
    z.name = name;
    z.value = value;
    return setCookie(url, z);
}

bool CCefCookie::setCookie(const QString &url, const ZNCookie &z)
{
    QWebEngineProfile *p = profile_ ? profile_ : CCefManagerImpl::globalProfile();
    const QUrl u(url);
    if (!p || !u.isValid() || u.host().isEmpty() || z.name.isEmpty())
        return false;
    QNetworkCookie c(z.name.toUtf8(), z.value.toUtf8());
    // Without a domain the host is cached with no leading dot, so matches() accepts that exact
    // host and no subdomain.
    c.setDomain(z.domain.isEmpty() ? u.host() : z.domain);
    c.setPath(z.path.isEmpty() ? QStringLiteral("/") : z.path);
    c.setSecure(z.secure);
    c.setHttpOnly(z.httponly);
    if (z.has_expires)
        c.setExpirationDate(z.expires);
    CookieCache *cache = CookieCache::of(p);
    cache->add(c);
    cache->store_->setCookie(c, u);
    return true;
}

bool CCefCookie::deleteCookie(const QString &url, const QString &name)
{
    QWebEngineProfile *p = profile_ ? profile_ : CCefManagerImpl::globalProfile();
    const QUrl u(url);
    if (!p)
        return false;
    CookieCache *cache = CookieCache::of(p);
    bool any = false;
    // Walks a copy because remove() changes the cached list. One name may exist under several
    // paths or domains, so the loop goes on after a hit.
    const QList<QNetworkCookie> all = cache->cookies_;
    for (const QNetworkCookie &c : all) {
        if (QString::fromUtf8(c.name()) == name && matches(fromNetworkCookie(c), u)) {
            cache->remove(c);
            cache->store_->deleteCookie(c, u);
            any = true;
        }
    }
    return any;
}

QList<ZNCookie> CCefCookie::allCookies()
{
    QList<ZNCookie> out;
    QWebEngineProfile *p = profile_ ? profile_ : CCefManagerImpl::globalProfile();
    if (!p)
        return out;
    for (const QNetworkCookie &c : CookieCache::of(p)->cookies_)
        out << fromNetworkCookie(c);
    return out;
}
