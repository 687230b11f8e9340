#pragma once
// Synchronous access to a profile's cookies. The engine's store is asynchronous, so a cache fed
// by the store's signals answers reads at once; writes go to the store and the cache together.
// Main thread.

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

class QWebEngineProfile;
class QNetworkCookie;

struct ZNCookie {
    QString name;
    QString value;
    QString domain;
    QString path;
    bool secure = false;
    bool httponly = false;
    bool has_expires = false;
    QDateTime expires;
};
Q_DECLARE_METATYPE(ZNCookie)

class CCefCookie {
public:
    // The global request context's cookies.
    static CCefCookie *Instance();
    explicit CCefCookie(QWebEngineProfile *profile = nullptr);

    // The cookies a request to |url| would carry, in the store's order.
    bool getUrlCookie(const QString &url, QList<ZNCookie> &cookies);
    bool setCookie(const QString &url, const QString &name, const QString &value);
    bool setCookie(const QString &url, const ZNCookie &cookie);
    bool deleteCookie(const QString &url, const QString &name);
    QList<ZNCookie> allCookies();

    // Starts the cache of |profile|; call before its pages load (views and profiles made here do).
    static void watch(QWebEngineProfile *profile);

    static ZNCookie fromNetworkCookie(const QNetworkCookie &c);
    // Whether a request to |url| carries |cookie| (domain, path, secure flag and expiry).
    static bool matches(const ZNCookie &cookie, const QUrl &url);

private:
    QWebEngineProfile *profile_;
};
