#pragma once
// The IE kernel's cookie store, in the shape of the WinINet cookie calls: cookies are written
// from Set-Cookie texts and read back as the "n=v; ..." header a request to an address would
// carry (HttpOnly cookies included). Synchronous over the profile's cookie cache. Main thread.

#include "CCefCookie.h"

#include <QList>
#include <QString>

class QWebEngineProfile;

class WinInetCookieStore {
public:
    // The persistent IE profile's store unless another IE profile is named.
    explicit WinInetCookieStore(QWebEngineProfile* profile = nullptr);

    // Writes every cookie of the Set-Cookie |text| for |url|; false when nothing could be written.
    bool setCookieEx(const QString& url, const QString& text);
    // The cookie header for |url|, empty when none.
    QString getCookieEx(const QString& url) const;
    // The same cookies as records, in the same order.
    QList<ZNCookie> cookies(const QString& url) const;

    QWebEngineProfile* profile() const { return profile_; }

private:
    QWebEngineProfile* profile_;
};
