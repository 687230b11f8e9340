/*
 * Verifies a file's SHA-256 signature with OpenSSL. The public key is read anew from its PEM file
 * for each check, the package is hashed in pieces, and every failure along the way ends in false.
 * verifyFetched() loads and deletes the signature file, verify() supplies the configured key, and
 * verifyWith() does the actual check. Callers ask required() first, because verify() without a
 * configured key refuses the package.
 */
#include "PackageSignature.h"

#include "BugReport.h"
#include "Config.h"

#include <QDebug>
#include <QFile>
#include <QUrl>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace {

// These deleters let unique_ptr release the OpenSSL objects on every early return.
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

std::unique_ptr<EVP_PKEY, PkeyFree> readPublicKey(const QString& keyPath)
{
    QFile file(keyPath);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    const QByteArray pem = file.readAll();
    // The BIO reads pem's memory without copying it, so pem must live longer; being declared
    // first, it is destroyed last.
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.constData(), pem.size()));
    if (!bio)
        return nullptr;
    return std::unique_ptr<EVP_PKEY, PkeyFree>(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
}

} // namespace

namespace PackageSignature {

bool required()
{
    return !Config::getUpgradePublicKey().isEmpty();
}

bool verify(const QString& path, const QByteArray& signature)
{
    const QString key = Config::getUpgradePublicKey();
    if (key.isEmpty()) {
        qWarning() << "PackageSignature: no package key is configured";
        return false;
    }
    return verifyWith(key, path, signature);
}

bool verifyWith(const QString& keyPath, const QString& path, const QByteArray& signature)
{
    const auto key = readPublicKey(keyPath);
    if (!key) {
        qWarning() << "PackageSignature: the package key cannot be read" << keyPath;
        return false;
    }
    if (signature.isEmpty()) {
        qWarning() << "PackageSignature: no signature for" << path;
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "PackageSignature: the package cannot be read" << path;
        return false;
    }
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    // Also fails for key types that do not take a separate digest, such as Ed25519.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) {
        qWarning() << "PackageSignature: the package key is not usable" << keyPath;
        return false;
    }
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    qint64 n = 0;
    // Reading in pieces keeps memory use constant: a 600 KB file passes as 256, 256 and 88 KB.
    while ((n = file.read(buffer.data(), buffer.size())) > 0) {
        if (EVP_DigestVerifyUpdate(ctx.get(), buffer.constData(), size_t(n)) != 1)
            return false;
    }
    // read() returns 0 at the end of the file and -1 on an error; only the end may lead on to the
    // final check.
    if (n < 0) {
        qWarning() << "PackageSignature: the package cannot be read" << path;
        return false;
    }
    // Only 1 means a match. Errors can be negative, which a plain truth test would take for
    // success.
    const bool valid = EVP_DigestVerifyFinal(ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                                             size_t(signature.size()))
                       == 1;
    if (!valid)
        qWarning() << "PackageSignature: the signature does not match" << path;
    return valid;
}

bool verifyFetched(const QString& path, const QString& signaturePath, bool fetched)
{
    // A signature is a few hundred bytes: anything much larger is not one.
    QByteArray signature;
    QFile file(signaturePath);
    // A file that is too large or cannot be opened leaves signature empty, which verifyWith()
    // refuses.
    if (fetched && file.size() <= 64 * 1024 && file.open(QIODevice::ReadOnly))
        signature = file.readAll();
    // Closed first because Windows does not delete a file that is still open.
    file.close();
    QFile::remove(signaturePath);
    return fetched && verify(path, signature);
}

QString signatureAddress(const QString& packageAddress)
{
    QUrl url(packageAddress);
    // The path stays encoded and any query stays behind it: "/p/a%23b.zip?x=1" becomes
    // "/p/a%23b.zip.sig?x=1". The default mode would encode the "%" again as "%25".
    url.setPath(url.path(QUrl::FullyEncoded) + QStringLiteral(".sig"), QUrl::StrictMode);
    return url.toString(QUrl::FullyEncoded);
}

} // namespace PackageSignature
