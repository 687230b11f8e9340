/*
 * Encrypts short texts with AES-256-GCM and decrypts them again, under a key held in a file. Both
 * protect() and unprotect() fetch the key through loadKey() on each call and wipe their copy after
 * the cipher work, so no key is kept in the object. loadKey() creates the file when it is absent,
 * and readKeyFile() checks owner, mode and size each time the key is read. The stored layout is
 * fixed: nonce, cipher text, tag, in Base64 behind the prefix.
 */
#include "UserDataProtection.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kKeySize = 32;
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;
const char kPrefix[] = "dp1:";

// write() may store fewer bytes than asked or be interrupted by a signal; the loop carries on from
// where it stopped.
bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Reads the key from an existing file; refuses links, foreign owners and group/other access.
bool readKeyFile(const QByteArray &path, QByteArray *key)
{
    // O_NOFOLLOW refuses a link as the last path component. The checks below use the open
    // descriptor, so they apply to the very file that is read, even if the path is replaced
    // meanwhile.
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    // Mode 0600 passes; 0640 fails, since 0640 & 077 leaves 040. The size must be exactly 32
    // bytes, so a truncated key is refused.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid()
              && (st.st_mode & 077) == 0 && st.st_size == kKeySize;
    if (ok) {
        char buf[kKeySize];
        ok = ::read(fd, buf, sizeof buf) == kKeySize;
        if (ok)
            *key = QByteArray(buf, kKeySize);
        OPENSSL_cleanse(buf, sizeof buf);
    } else {
        qWarning() << "UserDataProtection: key file refused (not a private regular file):" << path;
    }
    ::close(fd);
    return ok;
}

} // namespace

UserDataProtection::UserDataProtection(const QString &keyFilePath) : m_keyFilePath(keyFilePath) {}

QString UserDataProtection::prefix()
{
    return QString::fromLatin1(kPrefix);
}

// Looks at the prefix only: "dp1:" followed by anything counts as protected. unprotect() checks
// the rest.
bool UserDataProtection::isProtected(const QString &value)
{
    return value.startsWith(prefix());
}

// Tries to read the key first and creates one only when nothing exists at the path. An empty path
// fails without touching the disk.
bool UserDataProtection::loadKey(QByteArray *key) const
{
    if (m_keyFilePath.isEmpty())
        return false;
    const QByteArray path = QFile::encodeName(m_keyFilePath);
    if (readKeyFile(path, key))
        return true;
    // Present but unusable: never replace it, that would lose every protected value. A key that a
    // concurrent first use linked into place since the read above is whole: read it again.
    if (QFileInfo(m_keyFilePath).exists() || QFileInfo(m_keyFilePath).isSymLink())
        return readKeyFile(path, key);

    const QString dir = QFileInfo(m_keyFilePath).absolutePath();
    if (!QDir().mkpath(dir)) {
        qWarning() << "UserDataProtection: cannot create the key folder" << dir;
        return false;
    }
    QByteArray fresh(kKeySize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(fresh.data()), kKeySize) != 1)
        return false;

    // Write a private temporary file, then link it into place: the link fails when another
    // process got there first, and then everybody uses that process's key.
    QByteArray tmp = path + ".XXXXXX";
    // The temporary file sits beside the key because a hard link cannot cross file systems.
    // mkostemp() writes the chosen name back into tmp, which link() and unlink() then use.
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) {
        qWarning() << "UserDataProtection: cannot create the key file in" << dir;
        return false;
    }
    // Mode, content and fsync all come before the link, so the key's final name does not appear
    // with a partly written key behind it.
    bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, fresh.constData(), size_t(fresh.size()))
              && ::fsync(fd) == 0;
    ::close(fd);
    // EEXIST counts as success: another process has linked its key first, and that one is used.
    if (ok && ::link(tmp.constData(), path.constData()) != 0 && errno != EEXIST)
        ok = false;
    ::unlink(tmp.constData());
    if (!ok) {
        qWarning() << "UserDataProtection: cannot write the key file" << m_keyFilePath;
        return false;
    }
    // Reads the file back instead of returning the fresh bytes, which may have lost the race.
    return readKeyFile(path, key);
}

// For "abc" the buffer is 12 + 3 + 16 = 31 bytes, which gives 44 Base64 characters and 48 with the
// prefix.
QString UserDataProtection::protect(const QString &plain) const
{
    QByteArray key;
    if (!loadKey(&key))
        return QString();
    const QByteArray in = plain.toUtf8();
    QByteArray out(kNonceSize + in.size() + kTagSize, '\0');
    auto *nonce = reinterpret_cast<unsigned char *>(out.data());
    auto *cipher = nonce + kNonceSize;
    // GCM must not use a nonce twice under one key, so each call draws a new one; protecting the
    // same text again therefore gives a different result.
    if (RAND_bytes(nonce, kNonceSize) != 1)
        return QString();

    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    int total = 0;
    // The order matters: cipher, nonce length, key and nonce, then the prefix, then the text. The
    // update with a null output adds the prefix as authenticated data: it is covered by the tag
    // but not encrypted.
    bool ok = ctx && EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
              && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1
              && EVP_EncryptInit_ex(ctx, nullptr, nullptr,
                                    reinterpret_cast<const unsigned char *>(key.constData()), nonce) == 1
              && EVP_EncryptUpdate(ctx, nullptr, &len, reinterpret_cast<const unsigned char *>(kPrefix),
                                   int(std::strlen(kPrefix))) == 1
              && EVP_EncryptUpdate(ctx, cipher, &len,
                                   reinterpret_cast<const unsigned char *>(in.constData()), in.size()) == 1;
    total = len;
    ok = ok && EVP_EncryptFinal_ex(ctx, cipher + total, &len) == 1;
    total += ok ? len : 0;
    // The tag exists only after the final step, and goes right behind the cipher text.
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, cipher + total) == 1;
    EVP_CIPHER_CTX_free(ctx);
    OPENSSL_cleanse(key.data(), size_t(key.size()));
    if (!ok)
        return QString();
    return prefix() + QString::fromLatin1(out.toBase64());
}

bool UserDataProtection::unprotect(const QString &value, QString *plain) const
{
    if (plain)
        plain->clear();
    if (!isProtected(value))
        return false;
    // A decoding error yields an empty array, which the size check below rejects.
    const QByteArray raw = QByteArray::fromBase64(value.mid(prefix().size()).toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    // 28 bytes is the least possible: nonce and tag around an empty cipher text.
    if (raw.size() < kNonceSize + kTagSize)
        return false;
    QByteArray key;
    if (!loadKey(&key))
        return false;

    const auto *nonce = reinterpret_cast<const unsigned char *>(raw.constData());
    const auto *cipher = nonce + kNonceSize;
    const int cipherSize = raw.size() - kNonceSize - kTagSize;
    // A copy, because the control call takes a non-const pointer.
    QByteArray tag = raw.right(kTagSize);
    QByteArray out(cipherSize, '\0');

    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    int total = 0;
    // Mirrors the sequence in protect(), with the same prefix as authenticated data; a change to
    // either side makes stored values unreadable.
    bool ok = ctx && EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
              && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1
              && EVP_DecryptInit_ex(ctx, nullptr, nullptr,
                                    reinterpret_cast<const unsigned char *>(key.constData()), nonce) == 1
              && EVP_DecryptUpdate(ctx, nullptr, &len, reinterpret_cast<const unsigned char *>(kPrefix),
                                   int(std::strlen(kPrefix))) == 1
              && EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char *>(out.data()), &len, cipher,
                                   cipherSize) == 1;
    total = len;
    // The tag has to be set before the final step, which compares it. Until that succeeds the
    // bytes in out are unverified, so plain is filled only afterwards.
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1
         && EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char *>(out.data()) + total, &len) == 1;
    EVP_CIPHER_CTX_free(ctx);
    OPENSSL_cleanse(key.data(), size_t(key.size()));
    if (!ok) {
        // Wipes text that was decrypted but failed verification.
        OPENSSL_cleanse(out.data(), size_t(out.size()));
        return false;
    }
    if (plain)
        *plain = QString::fromUtf8(out);
    return true;
}
