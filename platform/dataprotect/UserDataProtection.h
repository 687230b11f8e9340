#pragma once

#include <QByteArray>
#include <QString>

// Protects small secrets for the current user: AES-256-GCM under a random key kept in a per-user
// key file (mode 0600). A protected value is plain text: the prefix "dp1:" followed by the Base64
// of nonce, cipher text and tag, so it fits an ini file. Stateless apart from the key file; safe to
// use from any thread (the key file is created with an atomic link, so concurrent first uses agree).
class UserDataProtection
{
public:
    explicit UserDataProtection(const QString &keyFilePath);

    // The marker that begins every protected value.
    static QString prefix();
    // True when the text carries the protected-value marker.
    static bool isProtected(const QString &value);

    // Encrypts plain; returns the protected text, or an empty text when the key cannot be had.
    QString protect(const QString &plain) const;
    // Decrypts a protected text into plain. False (plain left empty) for a value that is not
    // protected, damaged, tampered with, or made with another key.
    bool unprotect(const QString &value, QString *plain) const;

    QString keyFilePath() const { return m_keyFilePath; }

private:
    // Reads the key, creating the key file on first use. False when it is unusable.
    bool loadKey(QByteArray *key) const;

    QString m_keyFilePath;
};
