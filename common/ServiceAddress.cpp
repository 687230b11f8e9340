/*
 * Judges an address by its scheme and host alone, without contacting it; the text overload parses
 * and then defers to the QUrl one.
 */
#include "ServiceAddress.h"

#include <QHostAddress>
#include <QUrl>

namespace service_address {

bool isAllowed(const QUrl& url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = url.host().toLower();
    if (host == QLatin1String("localhost"))
        return true;
    // Null for a name that is not a literal IP address.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool isAllowed(const QString& url)
{
    return isAllowed(QUrl(url));
}

} // namespace service_address
