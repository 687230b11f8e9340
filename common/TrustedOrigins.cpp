/*
 * Decides whether a web origin may be served, by comparing normalised origin texts with lists kept
 * in the settings. Both sides of a comparison go through normalise: the lists by way of splitList
 * and listEntry, the asked origin at the start of verdict. verdict then goes through the
 * administrator's list, the ask switch and the user's two lists, and the first one that settles
 * the matter wins. remember and forget edit the user's lists under one lock, and verdict reads the
 * result from the settings on its next call.
 */
#include "TrustedOrigins.h"

#include "Config.h"
#include "paths.h"
#include "statics.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QUrl>

namespace {

const QString kGroup = QStringLiteral("Security");
const QString kTrusted = QStringLiteral("trustedOrigins");
const QString kAllowed = QStringLiteral("allowedOrigins");
const QString kBlocked = QStringLiteral("blockedOrigins");
const QString kAsk = QStringLiteral("askUntrustedSites");

// Read-modify-write of the user's two lists, within this process.
QMutex g_answersLock;

// The answer -1 for other schemes equals what QUrl::port gives when no port is written, so
// normalise keeps any explicit port of such a scheme.
int defaultPort(const QString& scheme)
{
    if (scheme == QLatin1String("http") || scheme == QLatin1String("ws"))
        return 80;
    if (scheme == QLatin1String("https") || scheme == QLatin1String("wss"))
        return 443;
    if (scheme == QLatin1String("ftp"))
        return 21;
    return -1;
}

QStringList splitList(const QVariant& value)
{
    // Written as one text; a hand-edited value with commas reads as a list.
    const QString text = value.type() == QVariant::StringList ? value.toStringList().join(QLatin1Char(';'))
                                                               : value.toString();
    QStringList out;
    for (const QString& part : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        for (const QString& origin : TrustedOrigins::listEntry(part.trimmed()))
            if (!out.contains(origin))
                out << origin;
    }
    return out;
}

QStringList readList(const QString& key)
{
    return splitList(Config::instance()->value(kGroup, key, QString()));
}

void writeList(const QString& key, const QStringList& origins)
{
    Config::instance()->setValue(kGroup, key, origins.join(QLatin1Char(';')));
}

QStringList ieWhiteListEntries()
{
    QStringList entries = kIeWhiteListDefaults;
    // The browser's list, read from its data folder whichever program of the product asks.
    QFile file(QString::fromStdString(GetAppDataPathByName(kProductName.toStdString())) + QDir::separator()
               + QStringLiteral("iewhite"));
    if (file.open(QIODevice::ReadOnly)) {
        const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
        if (doc.isArray()) {
            // A readable array replaces the built-in entries altogether, even when it is empty.
            // Without one they stay. Elements that are not strings turn into empty texts, which
            // listEntry drops.
            entries.clear();
            for (const QJsonValue& value : doc.array())
                entries << value.toString();
        }
    }
    return entries;
}

} // namespace

QString TrustedOrigins::normalise(const QString& originOrUrl)
{
    const QString text = originOrUrl.trimmed();
    if (text.isEmpty() || text == QLatin1String("null"))
        return QString();
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || scheme.isEmpty())
        return QString();
    // A blob: or filesystem: document has the origin of the address inside it.
    if (scheme == QLatin1String("blob") || scheme == QLatin1String("filesystem"))
        return normalise(url.path());
    if (scheme == QLatin1String("file"))
        return QStringLiteral("file://");
    // The encoded form turns an international host name into its ASCII spelling, so both ways of
    // writing it match.
    const QString host = url.host(QUrl::FullyEncoded).toLower();
    if (host.isEmpty() || !text.contains(QLatin1String("://")))
        return QString();
    // QUrl returns an IPv6 host without its brackets; they are put back so that its colons cannot
    // be mistaken for the one before a port.
    QString origin = scheme + QLatin1String("://") + (host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host);
    const int port = url.port();
    if (port != -1 && port != defaultPort(scheme))
        origin += QLatin1Char(':') + QString::number(port);
    return origin;
}

QStringList TrustedOrigins::listEntry(const QString& entry)
{
    if (entry.isEmpty())
        return {};
    if (!entry.contains(QLatin1String("://")) && !entry.startsWith(QLatin1String("file:"))) {
        QStringList both;
        for (const char* scheme : {"http://", "https://"}) {
            const QString origin = normalise(QLatin1String(scheme) + entry);
            if (!origin.isEmpty())
                both << origin;
        }
        return both;
    }
    const QString origin = normalise(entry);
    return origin.isEmpty() ? QStringList() : QStringList{origin};
}

QStringList TrustedOrigins::defaultList()
{
    QStringList out;
    auto add = [&out](const QString& entry) {
        for (const QString& origin : listEntry(entry))
            if (!out.contains(origin))
                out << origin;
    };
    add(Config::getAppModeHomePage());
    add(Config::getNewTabPage());
    for (const QString& entry : ieWhiteListEntries())
        add(entry);
    return out;
}

QStringList TrustedOrigins::administratorList()
{
    // The invalid QVariant passed as default tells an absent setting from an empty one. Only the
    // absent one falls back to defaultList.
    const QVariant value = Config::instance()->value(kGroup, kTrusted, QVariant());
    return value.isValid() ? splitList(value) : defaultList();
}

QStringList TrustedOrigins::allowedOrigins() { return readList(kAllowed); }

QStringList TrustedOrigins::blockedOrigins() { return readList(kBlocked); }

bool TrustedOrigins::askUntrustedSites()
{
    const QVariant value = Config::instance()->value(kGroup, kAsk, true);
    const QString text = value.toString().trimmed().toLower();
    // Just these three words switch the question off. An empty or misspelt value leaves it on.
    return !(text == QLatin1String("false") || text == QLatin1String("0") || text == QLatin1String("no"));
}

bool TrustedOrigins::isTrusted(const QString& origin)
{
    return verdict(origin) == Verdict::Trusted;
}

TrustedOrigins::Verdict TrustedOrigins::verdict(const QString& origin)
{
    const QString o = normalise(origin);
    if (o.isEmpty())
        return Verdict::Blocked;
    // The browser keeps the user's answers; the helper service asks too.
    Config::instance()->rereadMain();
    // Looked at before the user's lists, so an origin the administrator lists stays trusted even
    // if the user blocked it.
    if (administratorList().contains(o))
        return Verdict::Trusted;
    // The user's own answers count only while the administrator lets the user be asked.
    if (!askUntrustedSites())
        return Verdict::Blocked;
    // Comes before the allowed list, so an origin that stands in both, say after a hand edit, is
    // refused.
    if (blockedOrigins().contains(o))
        return Verdict::Blocked;
    if (allowedOrigins().contains(o))
        return Verdict::Trusted;
    return Verdict::Ask;
}

void TrustedOrigins::remember(const QString& origin, bool allowed)
{
    const QString o = normalise(origin);
    if (o.isEmpty())
        return;
    // Held across both reads and both writes; otherwise two overlapping calls could each write
    // back a list that lacks the other's answer.
    QMutexLocker lock(&g_answersLock);
    QStringList keep = readList(allowed ? kAllowed : kBlocked);
    QStringList drop = readList(allowed ? kBlocked : kAllowed);
    // removeAll returns the number removed, so the opposite list is written only when it has
    // changed.
    if (drop.removeAll(o))
        writeList(allowed ? kBlocked : kAllowed, drop);
    if (!keep.contains(o)) {
        keep << o;
        writeList(allowed ? kAllowed : kBlocked, keep);
    }
}

void TrustedOrigins::forget(const QString& origin)
{
    // An opaque origin becomes an empty text here. readList yields no empty entries, so neither
    // list is touched.
    const QString o = normalise(origin);
    QMutexLocker lock(&g_answersLock);
    for (const QString& key : {kAllowed, kBlocked}) {
        QStringList list = readList(key);
        if (list.removeAll(o))
            writeList(key, list);
    }
}

QString TrustedOrigins::refusedText() { return QStringLiteral("this site may not reach this computer"); }

QString TrustedOrigins::refusedReply()
{
    // The text goes between the quotes unescaped, so refusedText must stay free of quotes and
    // backslashes for the reply to remain valid JSON.
    return QStringLiteral("{\"code\":%1,\"data\":\"%2\"}").arg(kRefusedCode).arg(refusedText());
}
