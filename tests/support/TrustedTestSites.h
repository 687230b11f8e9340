#pragma once
// Puts the sites of a test's pages on the administrator's list ([Security] trustedOrigins of the
// main settings file), as a deployment lists its own hospital sites, so their pages may use the
// calls that reach the computer. Header only: for tests that link the common library.

#include "Config.h"
#include "TrustedOrigins.h"

#include <QStringList>

namespace kvtest {

inline void trustSites(const QStringList& addresses)
{
    QStringList list = TrustedOrigins::administratorList();
    for (const QString& address : addresses)
        for (const QString& origin : TrustedOrigins::listEntry(address))
            if (!list.contains(origin))
                list << origin;
    Config::instance()->setValue(QStringLiteral("Security"), QStringLiteral("trustedOrigins"),
                                 list.join(QLatin1Char(';')));
}

} // namespace kvtest
