#pragma once
// Which sites may reach this computer through the page calls that start programs, send files,
// read the clipboard and the machine's details, and use plugins and devices.
//
// An origin is "scheme://host[:port]" in lower case, the scheme's default port left out; file:
// documents are the one origin "file://". Opaque origins (sandboxed frames, data:, about:, a blob:
// or filesystem: document of an opaque origin, the engine's "null") have no text and are never
// trusted.
//
// Trust comes from the administrator's list ([Security] trustedOrigins in the main settings file,
// origins separated by ';'; by default the origins of the App-mode home address, the new-tab
// address and the IE white list's entries) and from the user's answers ([Security] allowedOrigins
// and blockedOrigins). With [Security] askUntrustedSites=false only listed origins are served.
// Every function reads the settings when called, from any thread.

#include <QString>
#include <QStringList>

class TrustedOrigins {
public:
    enum class Verdict { Trusted, Blocked, Ask };

    // The origin of an origin text or address; empty for an opaque or unreadable one. An entry
    // without a scheme ("host:port", as the IE white list has them) is not an origin: see listEntry.
    static QString normalise(const QString& originOrUrl);
    // The origins one list entry names: itself normalised, or for "host[:port]" its http and https
    // origins.
    static QStringList listEntry(const QString& entry);

    // The administrator's list: the setting when present (even empty), else the default.
    static QStringList administratorList();
    static QStringList defaultList();
    static QStringList allowedOrigins();
    static QStringList blockedOrigins();
    static bool askUntrustedSites();

    // True when the origin is on the administrator's list, or the user allowed it while the
    // question is on.
    static bool isTrusted(const QString& origin);
    // Trusted, refused (opaque, blocked by the user, or not listed while the question is off) or
    // to be asked.
    static Verdict verdict(const QString& origin);

    // The user's answer for an origin, kept in one of the two lists and taken from the other.
    static void remember(const QString& origin, bool allowed);
    // Takes the origin off both of the user's lists: it is asked about again.
    static void forget(const QString& origin);

    // The code and text a refused call answers with.
    static constexpr int kRefusedCode = -403;
    static QString refusedText();
    // The answer of a refused synchronous call: {"code":-403,"data":"<refusedText>"}.
    static QString refusedReply();
};
