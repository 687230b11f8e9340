#pragma once
// Checks an update package against the detached signature fetched beside it: a SHA-256 signature
// (RSA or ECDSA, as "openssl dgst -sha256 -sign" writes it) made with the key whose public half the
// settings name (Config::getUpgradePublicKey). Stateless; any thread.

#include <QByteArray>
#include <QString>

namespace PackageSignature {

// Whether a key is configured, so that every package must carry a valid signature.
bool required();
// True when signature is a valid signature of the file at path by the configured key. False, with
// the reason logged, when no key is configured, the key cannot be read, or the signature fails.
bool verify(const QString& path, const QByteArray& signature);
// The same with the signature in a fetched file, which is removed; fetched false: nothing came.
bool verifyFetched(const QString& path, const QString& signaturePath, bool fetched);
// The same against the PEM public key in keyPath.
bool verifyWith(const QString& keyPath, const QString& path, const QByteArray& signature);

// Where a package's signature lies: the package's own address with ".sig" appended to its path.
QString signatureAddress(const QString& packageAddress);

} // namespace PackageSignature
