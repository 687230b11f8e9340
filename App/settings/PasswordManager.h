#pragma once
// The saved-password manager: the process-wide owner of the saved credentials, of their file
// config/pdata and of the two password pop-ups. Main thread only.

#include "PasswordSavePopup.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <functional>
#include <string>

class PasswordDropPopup;
class PagePasswordService;  // the page half's seam (Page.h)

class PasswordManager : public QObject
{
public:
    using PasswordInfo = PasswordSavePopup::PasswordInfo;
    using PasswordMap = QMap<QString, QList<PasswordSavePopup::PasswordInfo>>;
    using ChangedCallback = std::function<void(const PasswordSavePopup::PasswordInfo &)>;

    // The one manager, created (and its file read) on first use.
    static QSharedPointer<PasswordManager> &instance();
    // Drops the one manager; a later instance() makes a new one.
    static void release();
    // The one manager when it exists, without creating it (for code that runs at shutdown).
    static QSharedPointer<PasswordManager> current();

    explicit PasswordManager(QObject *parent = nullptr);
    ~PasswordManager() override;

    // The setting [PasswordStore] cipher_key: the file's AES-128 key text (16 bytes to be usable).
    static QString cipherKeySetting();
    // The application data folder, with a trailing "/".
    static QString dataFolder();
    QString filePath() const { return QString::fromStdString(m_filePath); }

    // Fills the saved credentials from the file; an unreadable file leaves the store empty.
    void loadPasswords();
    // Writes the file from the saved credentials; false when it was not written.
    bool savePasswords();
    // Adds a credential (or renews the password of an existing one, moving it to the end) and saves.
    void onSavePassword(const QString &frameUrl, const QString &username, const QString &password);
    // Removes the first credential with the same frame address, user name and password, and saves.
    bool deletePassword(const PasswordSavePopup::PasswordInfo &info);
    // A copy of all saved credentials: site key -> credentials in list order.
    PasswordMap passwords() const { return m_passwords; }
    // Called once for every credential added as new, and for one whose password was renewed.
    void setPasswordChangedCallback(ChangedCallback callback);

    PasswordSavePopup *savePopup() const { return m_savePopup; }
    PasswordDropPopup *dropPopup() const { return m_dropPopup; }

    // ---- Page half: pending credentials, scripts and the drop-down (PasswordManagerPages.cpp) ----

    // Makes (url's frame address, user name, password) pending, unless exactly that is saved.
    bool setPendingPassword(const QString &url, const QString &username, const QString &password);
    // Marks the current site's pending entry of the url's frame address as the submitted one.
    bool selectPendingPassword(const QString &url);
    void setPendingState(int state);
    // 0 nothing submitted, 1 the submitted credential is not saved, 2 it was saved (and is renewed).
    int checkSubmittedPassword();
    // Drops the current site's pending entries that are not on the host and port of |url|.
    void dropOtherPendingPasswords(const QString &url);
    // Makes the url's site current; whether something is pending there.
    bool hasPendingPassword(const QString &url);
    bool isPendingPasswordEmpty() const;
    // The credentials saved under the url's site key, in list order.
    QList<PasswordSavePopup::PasswordInfo> passwordsForUrl(const QString &url) const;

    // The page scripts. Those carrying a credential fill only while the document they run in is
    // still on the origin of |frameUrl| (the frame the browser chose). The load's fill carries the
    // latest credential saved for |url|'s exact origin and fills only fields the user can see.
    QString autoFillScript(const QString &url) const;
    QString fillScript(const QString &username, const QString &password, const QString &frameUrl) const;
    QString monitorScript() const;
    static QString autoSubmitScript();
    static QString makePasswordScript(const QString &username, const QString &password, bool force,
                                      const QString &frameUrl);
    // |text| as a JavaScript string literal that reproduces it exactly.
    static QString jsLiteral(const QString &text);
    // scheme://host[:port], as a document's location gives it.
    static QString scriptOrigin(const QString &url);
    static bool sameOrigin(const QString &a, const QString &b) { return scriptOrigin(a) == scriptOrigin(b); }

    // What pages ask of the password manager (installed with Page::SetPasswordService).
    static PagePasswordService *pageService();

    // ---- End of the page half ----

private:
    // savePasswords without the pending-state reset.
    bool writeFile();

    PasswordSavePopup *m_savePopup = nullptr;
    PasswordDropPopup *m_dropPopup = nullptr;
    PasswordMap m_passwords;
    std::string m_filePath;
    QByteArray m_cipherKey;  // 16 bytes followed by a terminating zero byte
    QString m_computerId;
    ChangedCallback m_changedCallback;
    // Protected form of each stored password, by credential, so a password is protected once.
    QHash<QString, QString> m_protected;
    // Why the file on disk must be kept aside before the next save replaces it ("" when it need not).
    QString m_keepAsideReason;
};
