#pragma once
// Copies the cookies of one address between the two kernels' stores: the Chrome kernel's
// profile and the IE kernel's. A copy keeps each cookie's domain, path, expiry, Secure and
// HttpOnly flags. Cookie values never reach the log. Main thread.

#include "CCefCookie.h"

#include <QList>
#include <QPair>
#include <QString>

class QWebEngineProfile;

class IECookie {
public:
    // Between the global Chrome profile and the persistent IE profile.
    static bool syncFromCefCookie(const QString& url);
    static bool syncFromIECookie(const QString& url);
    static bool setCookiesEx(const QString& url, const ZNCookie& cookie);
    // Between the given profiles (an in-private window's pair); null names the defaults above.
    static bool syncFromCefCookie(const QString& url, QWebEngineProfile* cef, QWebEngineProfile* ie);
    static bool syncFromIECookie(const QString& url, QWebEngineProfile* cef, QWebEngineProfile* ie);
    static bool setCookiesEx(const QString& url, const ZNCookie& cookie, QWebEngineProfile* ie);

    // False for addresses whose cookies are never copied (empty, local files, the browser's own
    // pages, about:blank, chrome://).
    static bool isCopied(const QString& url);
    // The address both stores are asked with: "http://" in front unless it is http or https.
    static QString requestAddress(const QString& url);
    // The IE store's text for one cookie.
    static QString cookieText(const ZNCookie& cookie);
    // The name and value pairs of a cookie header; a value keeps everything after its first "=".
    static QList<QPair<QString, QString>> parseCookieHeader(const QString& header);
};
