#pragma once
// The "Save Password" pop-up and the set of credentials waiting for the user's decision (the
// pending set, per site). The password manager owns the one pop-up; the navigation bar opens it.
// Main thread.

#include <QFrame>
#include <QHash>
#include <QList>
#include <QString>

class QComboBox;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

class PasswordSavePopup : public QFrame
{
    Q_OBJECT

public:
    // One credential: the user name as typed, the password in clear text (memory only) and the
    // address of the frame that held the form (reduced by the frame-address rule).
    struct PasswordInfo {
        QString username;
        QString password;
        QString frameUrl;
    };

    // The credentials seen on one site and not yet saved or dropped, in arrival order, and the one
    // marked as submitted. state: 0 idle, 1 the selected credential was submitted.
    struct PendingSite {
        QList<PasswordInfo> pending;
        QString selectedUsername;
        QString selectedPassword;
        QString selectedFrameUrl;
        int state = 0;
    };

    explicit PasswordSavePopup(QWidget *parent = nullptr);
    ~PasswordSavePopup() override;

    // Makes the credential's site current and adds it to that site's pending list (a pending entry
    // with the same user name on the same host and port gets the new password instead).
    void addPendingPassword(const QString &frameUrl, const QString &username, const QString &password);
    // State of the current pending site; the store sets 0 after every save.
    void setPendingState(int state);
    // The current site's selected credential into |out| and its state; 0 without a current site.
    int currentPendingPassword(PasswordInfo &out) const;
    // Selects the current site's first pending entry of exactly |address|.
    bool selectPendingPassword(const QString &address);
    // Drops the current site's pending entries that are not on |hostAndPort| (host, ":port" when
    // the address has one).
    void dropOtherPendingPasswords(const QString &hostAndPort);

    QString currentSite() const { return m_currentSite; }
    void setCurrentSite(const QString &site) { m_currentSite = site; }
    bool hasPendingSite(const QString &site) const { return m_pending.contains(site); }
    // The record of a site, null when nothing is pending there.
    const PendingSite *pendingSite(const QString &site) const;

    // Shows the pop-up with its border's top-right corner at |buttonCorner| (the save button's
    // bottom-right corner, global).
    void showUnder(const QPoint &buttonCorner);
    // The transparent room of the shadow around the border.
    int outerMargin() const;

public slots:
    void onCurrentIndexChanged(const int &index);

signals:
    void savePassword(QString frameUrl, QString username, QString password);
    void showSavePasswordPopup(bool showBtn, bool showPop);
    void closed();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void save();
    void onEyeToggled(bool checked);

    QVBoxLayout *m_outerLayout = nullptr;
    QFrame *m_border = nullptr;
    QComboBox *m_username = nullptr;
    QLineEdit *m_password = nullptr;
    QToolButton *m_eye = nullptr;
    QToolButton *m_save = nullptr;
    QToolButton *m_close = nullptr;
    QHash<QString, PendingSite> m_pending;
    QString m_currentSite;
};
