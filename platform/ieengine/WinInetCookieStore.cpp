/*
 * Translates between cookie text and the records of CCefCookie, which does the storing and
 * matching. It keeps only a profile pointer, which it does not own, so the profile must outlive
 * it.
 */
#include "WinInetCookieStore.h"

#include "IeProfile.h"

#include <QNetworkCookie>
#include <QStringList>

WinInetCookieStore::WinInetCookieStore(QWebEngineProfile* profile)
    : profile_(profile ? profile : IeProfile::persistent())
{
}

bool WinInetCookieStore::setCookieEx(const QString& url, const QString& text)
{
    bool any = false;
    CCefCookie store(profile_);
    // The |= still calls setCookie() after a success, so every cookie is tried; text that yields
    // no cookies returns false.
    for (const QNetworkCookie& c : QNetworkCookie::parseCookies(text.toUtf8()))
        any |= store.setCookie(url, CCefCookie::fromNetworkCookie(c));
    return any;
}

QList<ZNCookie> WinInetCookieStore::cookies(const QString& url) const
{
    QList<ZNCookie> out;
    CCefCookie(profile_).getUrlCookie(url, out);
    return out;
}

QString WinInetCookieStore::getCookieEx(const QString& url) const
{
    QStringList pairs;
    for (const ZNCookie& c : cookies(url))
        pairs << c.name + QLatin1Char('=') + c.value;
    // Cookies a=1 and b=2 become "a=1; b=2".
    return pairs.join(QLatin1String("; "));
}
