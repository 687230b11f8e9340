#pragma once
// The lock screen of a browser window: a page over the whole window that hides the tabs until the
// lock password is typed, and a second page that changes that password. Locking is process-wide:
// Kv_LockState holds whether the browser is locked and follows (and drives) the application's
// lockMainWindow(bool) signal, so one unlock unlocks every window and a window made while locked
// can start locked. Main thread.

#include <QObject>
#include <QString>
#include <QWidget>

namespace Ui {
class Kv_Widget_Locked;
}
class QTimer;

// Whether the browser is locked now. Created on first use; where the application object has a
// lockMainWindow(bool) signal, every emission of it updates the state, and setLocked emits it.
class Kv_LockState : public QObject {
    Q_OBJECT
public:
    static Kv_LockState* instance();
    bool isLocked() const { return locked_; }
    // Locks or unlocks every window: emits lockedChanged and the application's lockMainWindow.
    void setLocked(bool lock);

signals:
    void lockedChanged(bool locked);

private slots:
    void onApplicationLock(bool lock);

private:
    explicit Kv_LockState(QObject* parent);
    void apply(bool lock);

    bool locked_ = false;
    bool forwarding_ = false;
};

// The stored form of the lock password. A change stores a salted PBKDF2-SHA256 digest,
// "pbkdf2-sha256$<iterations>$<salt base64>$<digest base64>"; any other stored text is an earlier
// plain value and compares as text.
namespace LockPassword {
QString makeDigest(const QString& password);
bool isDigest(const QString& stored);
// Whether |typed| (already trimmed) is the password |stored| stands for; case-sensitive.
bool matches(const QString& typed, const QString& stored);
} // namespace LockPassword

class Kv_Widget_Locked : public QWidget {
    Q_OBJECT
public:
    explicit Kv_Widget_Locked(bool inPrivate, QWidget* parent = nullptr);
    ~Kv_Widget_Locked() override;

    // The process-wide lock (Kv_LockState): main windows lock through it and read it when made.
    static bool isAppLocked();
    static void lockApp(bool lock);

public slots:
    void onBtnOkClicked();
    void on_btnChangePassword_clicked();
    void on_btnForget_clicked();
    void on_btnChangeCancel_clicked();
    void on_btnChangeOk_clicked();
    void onChangePassUiOperated(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void showPasswordError();
    void showChangeError(const QString& message);
    void updatePlaceholder();
    void showUnlockPage();

    Ui::Kv_Widget_Locked* ui;
    bool inPrivate_;
    QTimer* messageTimer_;   // clears both message labels; restarted by each new message
    QTimer* backTimer_;      // returns to the lock page after a successful change
};
