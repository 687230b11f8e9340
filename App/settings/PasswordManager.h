#pragma once
// The saved-password manager singleton. Least body until the password store lands: nothing saved,
// no drop-down. Main thread.

class QWidget;

class PasswordManager {
public:
    static PasswordManager *instance();
    static void release();
    // The saved-password drop-down; none yet.
    QWidget *dropPopup() const { return nullptr; }
};
