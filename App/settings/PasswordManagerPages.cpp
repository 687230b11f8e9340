// The page half of the password manager: the pending credentials (kept in the save pop-up), the
// scripts put into login pages, and what the page host asks of the manager. Main thread.

#include "PasswordDropPopup.h"
#include "PasswordManager.h"
#include "PasswordStyle.h"

#include "Page.h"
#include "file_utils.h"

#include <QUrl>
#include <QVariantMap>

// Pending credentials ---------------------------------------------------------------------------

bool PasswordManager::setPendingPassword(const QString &url, const QString &username, const QString &password)
{
    if (!m_savePopup)
        return false;
    // The same reduction onSavePassword applies to the addresses it stores, so the comparison with
    // saved.frameUrl below is like with like. A known user with a different password does not
    // match and becomes pending.
    const QString address = file_utils::normalizeUrl(url, false);
    const auto it = m_passwords.constFind(file_utils::getMainDomain(url));
    if (it != m_passwords.constEnd()) {
        for (const PasswordInfo &saved : *it)
            if (saved.username == username && saved.password == password && saved.frameUrl == address)
                return false;
    }
    m_savePopup->addPendingPassword(address, username, password);
    // Has to follow the add: addPendingPassword makes this site the current one, and the state is
    // set on the current site.
    m_savePopup->setPendingState(0);
    return true;
}

bool PasswordManager::selectPendingPassword(const QString &url)
{
    if (!m_savePopup)
        return false;
    return m_savePopup->selectPendingPassword(file_utils::normalizeUrl(url, false));
}

void PasswordManager::setPendingState(int state)
{
    if (m_savePopup)
        m_savePopup->setPendingState(state);
}

// Takes the credential copied by selectPendingPassword and looks for its name and password
// anywhere under the site key, whatever the frame. A state other than 1 is returned untouched.
// Otherwise the closing savePasswords() resets the state to 0, match or not, so one submission is
// answered once: a second call returns 0 until the state is set to 1 again.
int PasswordManager::checkSubmittedPassword()
{
    if (!m_savePopup)
        return 0;
    PasswordInfo info;
    const int state = m_savePopup->currentPendingPassword(info);
    if (state != 1)
        return state;
    int result = 1;
    auto it = m_passwords.find(file_utils::getMainDomain(info.frameUrl));
    if (it != m_passwords.end()) {
        for (int i = 0; i < it->size(); ++i) {
            const PasswordInfo &saved = it->at(i);
            if (saved.username == info.username && saved.password == info.password) {
                // The saved credential now names the frame it was last used in, as the most recent.
                const bool moved = saved.frameUrl != info.frameUrl;
                // saved refers into the list and is invalid from here on, which is why moved is
                // worked out first. With [A, B, C] and a match on A the list becomes [B, C, A], A
                // now carrying the submitted frame address. The new address also changes its
                // credentialKey, so the save protects the password afresh unless a form for that
                // key exists.
                it->removeAt(i);
                it->append(info);
                // The management table follows it to the new address, so its Delete still finds it.
                if (moved && m_changedCallback)
                    m_changedCallback(info);
                result = 2;
                break;
            }
        }
    }
    savePasswords();
    return result;
}

// Reduced with true, the form the pop-up compares its entries in; an address reduced with false
// would not be comparable with them.
void PasswordManager::dropOtherPendingPasswords(const QString &url)
{
    if (m_savePopup)
        m_savePopup->dropOtherPendingPasswords(file_utils::normalizeUrl(url, true));
}

// Not a pure query: it switches the pop-up's current site even when the answer is false, and
// selectPendingPassword, setPendingState and checkSubmittedPassword then work on that site. An
// empty url leaves the current site as it was.
bool PasswordManager::hasPendingPassword(const QString &url)
{
    if (!m_savePopup || url.isEmpty())
        return false;
    const QString site = file_utils::getMainDomain(url);
    m_savePopup->setCurrentSite(site);
    return m_savePopup->hasPendingSite(site);
}

// Looks at the current site, so the answer depends on the last call that set it; no current site
// counts as empty.
bool PasswordManager::isPendingPasswordEmpty() const
{
    if (!m_savePopup)
        return true;
    const QString site = m_savePopup->currentSite();
    const PasswordSavePopup::PendingSite *record = site.isEmpty() ? nullptr : m_savePopup->pendingSite(site);
    return !record || record->pending.isEmpty();
}

// Matches by site key, so credentials of sibling hosts and other ports are included;
// autoFillScript is the stricter one. An unknown site gives an empty list.
QList<PasswordSavePopup::PasswordInfo> PasswordManager::passwordsForUrl(const QString &url) const
{
    if (url.isEmpty())
        return {};
    return m_passwords.value(file_utils::getMainDomain(url));
}

// Scripts ---------------------------------------------------------------------------------------

QString PasswordManager::jsLiteral(const QString &text)
{
    // Every character outside printable ASCII, and the quote and backslash, as an escape: no
    // value can end the literal, and line terminators (U+2028, U+2029 too) and lone surrogates
    // arrive as they were.
    QString out;
    // Room for the text and its two quotes; escapes make the string grow beyond it.
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u == '"' || u == '\\') {
            out += QLatin1Char('\\');
            out += c;
        } else if (u >= 0x20 && u < 0x7f) {
            out += c;
        } else {
            out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
        }
    }
    out += QLatin1Char('"');
    return out;
}

QString PasswordManager::scriptOrigin(const QString &url)
{
    const QUrl parsed(url);
    const QString scheme = parsed.scheme();
    // Fully encoded, an international host name comes out in its ASCII form, as a document's
    // location reports it. QUrl gives an IPv6 host without brackets, so they are put back below;
    // otherwise its colons would run into the port.
    QString host = parsed.host(QUrl::FullyEncoded);
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    // QUrl gives -1 when no port is written. The default port of the scheme is reduced to the
    // same, so https with 443 and https without a port compare equal, while 8443 stays in the
    // result.
    int port = parsed.port();
    if ((scheme == QLatin1String("http") && port == 80) || (scheme == QLatin1String("https") && port == 443))
        port = -1;
    return scheme + QStringLiteral("://") + host + (port < 0 ? QString() : QLatin1Char(':') + QString::number(port));
}

QString PasswordManager::makePasswordScript(const QString &username, const QString &password, bool force,
                                            const QString &frameUrl)
{
    // A script counts as carrying a credential only with both parts. Name "ann" with an empty
    // password selects monitor.js even when force is true, and the three arguments are then empty
    // strings, so the name does not reach the page.
    const bool carries = !username.isEmpty() && !password.isEmpty();
    const QString body = PasswordStyle::resourceText(
        !carries ? QStringLiteral("monitor.js") : force ? QStringLiteral("fill.js") : QStringLiteral("autofill.js"));
    // Without its resource there is no script at all, rather than a wrapper with nothing in it.
    if (body.isEmpty())
        return QString();
    const QString origin = carries ? scriptOrigin(frameUrl) : QString();
    // The wrapper function keeps the var and function declarations of both resources out of the
    // page's global scope, and pairs.js comes first so that the body can use what it declares. The
    // values go in as quoted arguments, not pasted into the body, and joining with + instead of
    // arg() leaves a "%1" in a password or script as it is.
    return QStringLiteral("(function (kvUser, kvPass, kvOrigin) {\n") + PasswordStyle::resourceText(QStringLiteral("pairs.js")) +
           body + QStringLiteral("})(") + jsLiteral(carries ? username : QString()) + QLatin1String(", ") +
           jsLiteral(carries ? password : QString()) + QLatin1String(", ") + jsLiteral(origin) +
           QStringLiteral(");\n");
}

QString PasswordManager::monitorScript() const
{
    return makePasswordScript(QString(), QString(), false, QString());
}

QString PasswordManager::fillScript(const QString &username, const QString &password, const QString &frameUrl) const
{
    return makePasswordScript(username, password, true, frameUrl);
}

QString PasswordManager::autoFillScript(const QString &url) const
{
    if (url.isEmpty())
        return QString();
    const auto it = m_passwords.constFind(file_utils::getMainDomain(url));
    if (it == m_passwords.constEnd())
        return QString();
    // Filled without a user gesture: only a credential saved for this very origin (scheme, host and
    // port), never a sibling host's that merely shares the site key, nor one of http for https.
    const QString origin = scriptOrigin(url);
    // Runs from the end because saving and a matched submission append there, so the first hit is
    // the latest. For [A on 443, B on 8443] and a page on 443, B is passed over and A is filled.
    for (int i = it->size() - 1; i >= 0; --i) {
        const PasswordInfo &saved = it->at(i);
        if (scriptOrigin(saved.frameUrl) != origin)
            continue;
        // The latest match decides: if it lacks a name or password nothing is filled, and older
        // ones are not tried.
        if (saved.username.isEmpty() || saved.password.isEmpty())
            return QString();
        return makePasswordScript(saved.username, saved.password, false, url);
    }
    return QString();
}

QString PasswordManager::autoSubmitScript()
{
    // Built at the first call and reused for the rest of the process, as nothing in it depends on
    // page or user.
    static const QString script = QStringLiteral("(function () {\n") +
                                  PasswordStyle::resourceText(QStringLiteral("pairs.js")) +
                                  PasswordStyle::resourceText(QStringLiteral("autosubmit.js")) +
                                  QStringLiteral("})();\n");
    return script;
}

// What pages ask ----------------------------------------------------------------------------------

namespace {

// The map keys have to stay equal to those in fromVariants, since the list comes back through
// showPasswords; a key that is missing there reads as an empty string.
QVariantList toVariants(const QList<PasswordSavePopup::PasswordInfo> &list)
{
    QVariantList out;
    for (const PasswordSavePopup::PasswordInfo &info : list)
        out.append(QVariantMap{{QStringLiteral("username"), info.username},
                               {QStringLiteral("password"), info.password},
                               {QStringLiteral("frameUrl"), info.frameUrl}});
    return out;
}

QList<PasswordSavePopup::PasswordInfo> fromVariants(const QVariantList &list)
{
    QList<PasswordSavePopup::PasswordInfo> out;
    for (const QVariant &v : list) {
        const QVariantMap m = v.toMap();
        // Filled by position: name, password, address. All three are strings, so a change in the
        // field order of PasswordInfo would swap them without a compile error.
        out.append({m.value(QStringLiteral("username")).toString(), m.value(QStringLiteral("password")).toString(),
                    m.value(QStringLiteral("frameUrl")).toString()});
    }
    return out;
}

// Holds no state and no pointer to a manager, so it outlives release().
class PageService : public PagePasswordService {
public:
    // Looks the manager up at each call, which creates it and reads the file if there is none. The
    // reference does not keep it alive, so it is used within the call and not stored.
    static PasswordManager &m() { return *PasswordManager::instance(); }
    bool setPendingPassword(const QString &frameUrl, const QString &user, const QString &password) override
    {
        return m().setPendingPassword(frameUrl, user, password);
    }
    bool selectPendingPassword(const QString &frameUrl) override { return m().selectPendingPassword(frameUrl); }
    void setPendingState(int state) override { m().setPendingState(state); }
    void dropOtherPendingPasswords(const QString &pageUrl) override { m().dropOtherPendingPasswords(pageUrl); }
    bool hasPendingPassword(const QString &pageUrl) override { return m().hasPendingPassword(pageUrl); }
    QVariantList passwordsForUrl(const QString &url) override { return toVariants(m().passwordsForUrl(url)); }
    QString monitorScript() override { return m().monitorScript(); }
    QWidget *dropPopup() override { return m().dropPopup(); }
    void showPasswords(const QRect &screenRect, const QVariantList &credentials, Page *page, qint64 frameId,
                       int height) override
    {
        if (PasswordDropPopup *popup = m().dropPopup())
            popup->showPasswords(screenRect, fromVariants(credentials), page, frameId, height);
    }
    int checkSubmittedPassword() override { return m().checkSubmittedPassword(); }
    QString autoFillScript(const QString &url) override { return m().autoFillScript(url); }
    QString autoSubmitScript() override { return PasswordManager::autoSubmitScript(); }
};

} // namespace

PagePasswordService *PasswordManager::pageService()
{
    // Owned by the process: callers must not delete it.
    static PageService service;
    return &service;
}
