/*
 * Carries the cookies of one address from one browser profile to another, in either direction.
 * Both directions first ask isCopied whether the address takes part, then turn it into a request
 * address with requestAddress. Towards the IE store each cookie is written out as text by
 * cookieText; from it, the cookie header is split by parseCookieHeader and each pair is matched
 * with the store's full record. The class holds no state: a null profile selects the default one
 * on each call.
 */
#include "IECookie.h"

#include "QIeView.h"
#include "WinInetCookieStore.h"

#include "BugReport.h"

#include <QDebug>
#include <QLocale>
#include <QStringList>

#include <algorithm>

bool IECookie::isCopied(const QString& url)
{
    if (url.isEmpty())
        return false;
    for (const char* prefix : {"file://", "korvanta", "about:blank", "chrome://"}) {
        if (url.startsWith(QLatin1String(prefix), Qt::CaseInsensitive))
            return false;
    }
    return true;
}

QString IECookie::requestAddress(const QString& url)
{
    if (url.startsWith(QLatin1String("http:"), Qt::CaseInsensitive) ||
        url.startsWith(QLatin1String("https:"), Qt::CaseInsensitive))
        return url;
    return QStringLiteral("http://") + url;
}

QString IECookie::cookieText(const ZNCookie& cookie)
{
    QString domain = cookie.domain;
    domain.remove(QStringLiteral("http://"));
    domain.remove(QStringLiteral("https://"));
    QString text = cookie.name + QLatin1Char('=') + cookie.value + QLatin1String("; ");
    text += QLatin1String("path=") + cookie.path + QLatin1String("; ");
    text += QLatin1String("domain=") + domain + QLatin1String("; ");
    if (cookie.has_expires) {
        // A cookie date is always in GMT.
        const QString when = QLocale(QLocale::English).toString(cookie.expires.toUTC(),
                                                                QStringLiteral("ddd, dd MMM yyyy hh:mm:ss"));
        text += QLatin1String("expires=") + when + QLatin1String(" GMT; ");
    }
    if (cookie.secure)
        text += QLatin1String("secure; ");
    if (cookie.httponly)
        text += QLatin1String("HttpOnly");
    return text;
}

// "a=1; b=x==" gives (a, 1) and (b, x==). The blank after each ";" ends up in front of the next
// name, which is why names are trimmed; values are kept exactly as they stand. Parts without "="
// or without a name are skipped.
QList<QPair<QString, QString>> IECookie::parseCookieHeader(const QString& header)
{
    QList<QPair<QString, QString>> out;
    if (header.isEmpty())
        return out;
    for (const QString& part : header.split(QLatin1Char(';'))) {
        // Values may hold "=" themselves (Base64 padding): only the first one separates.
        const int eq = part.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString name = part.left(eq).trimmed();
        if (name.isEmpty())
            continue;
        out << qMakePair(name, part.mid(eq + 1));
    }
    return out;
}

bool IECookie::setCookiesEx(const QString& url, const ZNCookie& cookie)
{
    return setCookiesEx(url, cookie, nullptr);
}

bool IECookie::setCookiesEx(const QString& url, const ZNCookie& cookie, QWebEngineProfile* ie)
{
    // Only the name is logged, never the value.
    qDebug() << "IECookie::setCookiesEx" << cookie.name;
    WinInetCookieStore(ie ? ie : QIeView::persistentProfile()).setCookieEx(url, cookieText(cookie));
    return true;
}

bool IECookie::syncFromCefCookie(const QString& url) { return syncFromCefCookie(url, nullptr, nullptr); }
bool IECookie::syncFromIECookie(const QString& url) { return syncFromIECookie(url, nullptr, nullptr); }

bool IECookie::syncFromCefCookie(const QString& url, QWebEngineProfile* cef, QWebEngineProfile* ie)
{
    qDebug() << "IECookie::syncFromCefCookie" << LoggableUrl(url);
    if (!isCopied(url))
        return false;
    const QString request = requestAddress(url);
    QList<ZNCookie> cookies;
    CCefCookie(cef).getUrlCookie(request, cookies);
    for (const ZNCookie& cookie : cookies)
        setCookiesEx(request, cookie, ie);
    // True means that the address takes part in copying, even when it had no cookies.
    return true;
}

bool IECookie::syncFromIECookie(const QString& url, QWebEngineProfile* cef, QWebEngineProfile* ie)
{
    qDebug() << "IECookie::syncFromIECookie" << LoggableUrl(url);
    if (!isCopied(url))
        return false;
    const QString request = requestAddress(url);
    const WinInetCookieStore store(ie ? ie : QIeView::persistentProfile());
    const QList<ZNCookie> records = store.cookies(request);
    CCefCookie target(cef);
    for (const auto& pair : parseCookieHeader(store.getCookieEx(request))) {
        // The header names the cookies; the store's record of each keeps its attributes.
        auto record = std::find_if(records.begin(), records.end(), [&pair](const ZNCookie& c) {
            return c.name == pair.first && c.value == pair.second;
        });
        if (record != records.end())
            target.setCookie(request, *record);
        else
            target.setCookie(request, pair.first, pair.second);
    }
    return true;
}
