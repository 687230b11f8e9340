/*
 * Keeps the process-wide server settings and puts the TLS key and certificate on sockets. The
 * settings are read once from an ini file into a single shared object, and one mutex guards every
 * access to it. Changing a setting discards the loaded key and certificate, and the next applyTo()
 * reads them from disk again. When no key file is configured, a self-signed pair is made on first
 * need and kept in the user's data folder for later runs.
 */
#include "FtpServerSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSettings>
#include <QSslSocket>
#include <QStandardPaths>
#include <QtDebug>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Values
{
    bool loaded = false;
    QString privateKeyFile; // "" until configured: the installation's own key is used
    QString certificateFile;
    QString privateKeyPassPhrase;
    QString listenAddress;
    // Loaded key and certificate, kept until a path or the passphrase changes.
    bool tlsLoaded = false;
    // Null after a failed load, which applyTo() reports as false.
    QSslKey key;
    QSslCertificate certificate;
};

// Not recursive: the public functions, get() and set() take it once, and the helpers below them
// must not lock it again or the thread would block itself.
QMutex& mutex()
{
    static QMutex m;
    return m;
}

// The caller holds the lock, both for the first load and for as long as it uses the reference.
Values& values()
{
    static Values v;
    if (!v.loaded) {
        v.loaded = true;
        // Without an application object the program's folder is unknown, so the current directory
        // is used instead.
        QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
        QSettings ini(dir + QStringLiteral("/znftp.ini"), QSettings::IniFormat);
        ini.beginGroup(QStringLiteral("FtpServer"));
        v.privateKeyFile = ini.value(QStringLiteral("privateKeyFile")).toString();
        v.certificateFile = ini.value(QStringLiteral("certificateFile")).toString();
        v.privateKeyPassPhrase = ini.value(QStringLiteral("privateKeyPassPhrase")).toString();
        // The default applies only when the entry is absent. An entry that is present but empty
        // stays empty, and FtpServer then listens on all IPv4 interfaces.
        v.listenAddress = ini.value(QStringLiteral("listenAddress"), QStringLiteral("0.0.0.0")).toString();
    }
    return v;
}

// Deleters for unique_ptr, so that each early return below also frees its OpenSSL objects.
struct PkeyFree { void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); } };
struct X509Free { void operator()(X509* p) const { X509_free(p); } };
struct BioFree { void operator()(BIO* p) const { BIO_free(p); } };

bool addAltNames(X509* certificate)
{
    QString names = QStringLiteral("DNS:localhost,IP:127.0.0.1");
    const QString host = QHostInfo::localHostName();
    // Commas separate the entries in this string, so a host name containing one would be read as
    // several. A host called box adds ",DNS:box".
    if (!host.isEmpty() && host != QLatin1String("localhost") && !host.contains(QLatin1Char(',')))
        names += QStringLiteral(",DNS:") + host;
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The certificate is passed as both issuer and subject because it signs itself.
    X509V3_set_ctx(&ctx, certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, names.toLatin1().constData());
    if (!ext)
        return false;
    // X509_add_ext stores a copy, so ext is still ours to free; -1 appends it at the end.
    const bool ok = X509_add_ext(certificate, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

// A new RSA key (unencrypted PKCS#8 PEM) and a self-signed certificate for it (PEM; CN "localhost",
// ten years). False on failure.
bool makeKeyAndCertificate(QByteArray* keyPem, QByteArray* certificatePem)
{
    std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_RSA_gen(2048));
    std::unique_ptr<X509, X509Free> certificate(X509_new());
    if (!key || !certificate)
        return false;
    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1)
        return false;
    serial[0] &= 0x7f; // a positive number
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    const bool serialSet = number && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate.get()));
    // BN_free accepts null, so this can run before serialSet is checked.
    BN_free(number);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    // Version is counted from zero: 2 means X.509 v3, which extensions require. Validity starts
    // 3600 seconds back, so a client whose clock is up to an hour slow still accepts it. Signing
    // comes last because the signature covers all the fields set before it, and X509_sign returns
    // the signature's length, hence the test against 0.
    if (!serialSet || X509_set_version(certificate.get(), 2) != 1
        || !X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600)
        || !X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 10L * 365 * 24 * 3600)
        || X509_set_pubkey(certificate.get(), key.get()) != 1
        || X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"),
                                      -1, -1, 0)
               != 1
        || X509_set_issuer_name(certificate.get(), name) != 1 || !addAltNames(certificate.get())
        || X509_sign(certificate.get(), key.get(), EVP_sha256()) <= 0)
        return false;
    auto pem = [](const std::function<int(BIO*)>& write, QByteArray* out) {
        std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
        if (!bio || write(bio.get()) != 1)
            return false;
        char* data = nullptr;
        // data points into the BIO's own memory, so the bytes are copied out before bio is freed.
        const long size = BIO_get_mem_data(bio.get(), &data);
        *out = QByteArray(data, int(size));
        return true;
    };
    return pem([&](BIO* b) { return PEM_write_bio_PrivateKey(b, key.get(), nullptr, nullptr, 0, nullptr, nullptr); },
               keyPem)
           && pem([&](BIO* b) { return PEM_write_bio_X509(b, certificate.get()); }, certificatePem);
}

bool writeOwnerOnly(const QByteArray& path, const QByteArray& data)
{
    // O_EXCL refuses a file that already exists, and the mode is given at creation so the key is
    // at no moment readable by others.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // A short write counts as a failure. The fsync puts the contents on disk before the caller
    // renames the folder into place.
    const bool written = ::write(fd, data.constData(), size_t(data.size())) == data.size() && ::fsync(fd) == 0;
    // close comes first in the expression so that the descriptor is released even when the write
    // failed.
    return ::close(fd) == 0 && written;
}

// The installation's own key and certificate: key.pem and cert.pem in the owner-only folder
// ~/.local/share/<program>/ftpserver-tls, made on first use. The folder is filled aside and then
// renamed into place, so a process making it at the same moment keeps whichever came first and a
// key never meets another's certificate. Returns the folder. The caller holds the lock.
QString installationFolder()
{
    const QString parent = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1Char('/')
                           + QCoreApplication::applicationName();
    const QString folder = parent + QStringLiteral("/ftpserver-tls");
    // Checking the key alone is enough, since the rename makes both files appear together.
    if (QFileInfo::exists(folder + QStringLiteral("/key.pem")))
        return folder;
    QDir().mkpath(parent);
    QByteArray keyPem;
    QByteArray certificatePem;
    if (!makeKeyAndCertificate(&keyPem, &certificatePem)) {
        qWarning() << "FtpServerSettings: cannot make a TLS key for this installation";
        // The path is returned even though nothing is there; applyTo() then fails to open the
        // files and returns false.
        return folder;
    }
    const QByteArray target = QFile::encodeName(folder);
    // The process id keeps two processes from filling the same folder. One left behind by an
    // earlier process with the same id is removed first, or mkdir would fail.
    const QByteArray aside = target + ".new-" + QByteArray::number(qint64(::getpid()));
    QDir(QFile::decodeName(aside)).removeRecursively();
    const bool written = ::mkdir(aside.constData(), 0700) == 0 && writeOwnerOnly(aside + "/key.pem", keyPem)
                         && writeOwnerOnly(aside + "/cert.pem", certificatePem);
    // Renaming onto a folder that already has files in it fails with EEXIST or ENOTEMPTY. That
    // means another process was first, and its pair is used without a warning.
    const bool made = written && ::rename(aside.constData(), target.constData()) == 0;
    // Saved at once because the clean-up below can change errno. It speaks for the rename only if
    // written is true, so written is tested first.
    const int renameError = errno;
    if (!made)
        QDir(QFile::decodeName(aside)).removeRecursively();
    if (made)
        qInfo() << "FtpServerSettings: no TLS key is configured; made one for this installation in" << folder;
    else if (!written || (renameError != EEXIST && renameError != ENOTEMPTY))
        qWarning() << "FtpServerSettings: cannot write the installation's TLS key in" << folder;
    return folder;
}

// The key file in use: the configured one, else the installation's own. The caller holds the lock.
QString keyFile(Values& v)
{
    // Merely asking for the path can generate a key and write it to disk, with the lock held
    // meanwhile.
    return v.privateKeyFile.isEmpty() ? installationFolder() + QStringLiteral("/key.pem") : v.privateKeyFile;
}

QString certificateFileOf(Values& v)
{
    // The installation's certificate goes with its key; a certificate configured without its key is
    // not used.
    return v.privateKeyFile.isEmpty() ? installationFolder() + QStringLiteral("/cert.pem") : v.certificateFile;
}

// The member pointer selects the setting. The returned copy is made before the lock is released.
QString get(QString Values::*field)
{
    QMutexLocker lock(&mutex());
    return values().*field;
}

void set(QString Values::*field, const QString& value)
{
    QMutexLocker lock(&mutex());
    // Loading comes before the assignment, so a first read of the ini file cannot overwrite the
    // value being set.
    Values& v = values();
    v.*field = value;
    // Cleared for any setting, the listen address too; that costs one more read of the files.
    v.tlsLoaded = false;
}

} // namespace

// Goes through keyFile() rather than get(), so an unset path gives the installation's own key file
// instead of an empty string.
QString FtpServerSettings::privateKeyFile()
{
    QMutexLocker lock(&mutex());
    return keyFile(values());
}
void FtpServerSettings::setPrivateKeyFile(const QString& path) { set(&Values::privateKeyFile, path); }
QString FtpServerSettings::certificateFile()
{
    QMutexLocker lock(&mutex());
    return certificateFileOf(values());
}
void FtpServerSettings::setCertificateFile(const QString& path) { set(&Values::certificateFile, path); }
QString FtpServerSettings::privateKeyPassPhrase() { return get(&Values::privateKeyPassPhrase); }
void FtpServerSettings::setPrivateKeyPassPhrase(const QString& passPhrase) { set(&Values::privateKeyPassPhrase, passPhrase); }
QString FtpServerSettings::listenAddress() { return get(&Values::listenAddress); }
void FtpServerSettings::setListenAddress(const QString& address) { set(&Values::listenAddress, address); }

// Gives the socket the current key and certificate, loading them if needed. False means at least
// one is null; the socket has been given both regardless.
bool FtpServerSettings::applyTo(QSslSocket* socket)
{
    QSslKey key;
    QSslCertificate certificate;
    {
        QMutexLocker lock(&mutex());
        Values& v = values();
        if (!v.tlsLoaded) {
            // Set before the load, so a failure is remembered too: it is logged once and not tried
            // again until a setter clears the flag.
            v.tlsLoaded = true;
            const QString keyPath = keyFile(v);
            const QString certificatePath = certificateFileOf(v);
            QFile keyFile(keyPath);
            if (keyFile.open(QIODevice::ReadOnly))
                v.key = QSslKey(&keyFile, QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey, v.privateKeyPassPhrase.toUtf8());
            else
                v.key = QSslKey();
            QFile certificateFile(certificatePath);
            QList<QSslCertificate> certificates;
            if (certificateFile.open(QIODevice::ReadOnly))
                certificates = QSslCertificate::fromData(certificateFile.readAll(), QSsl::Pem);
            // Only the first certificate in the file is used; any that follow are ignored.
            v.certificate = certificates.isEmpty() ? QSslCertificate() : certificates.first();
            if (v.key.isNull())
                qWarning() << "FtpServerSettings::applyTo" << "cannot load the TLS key" << keyPath;
            if (v.certificate.isNull())
                qWarning() << "FtpServerSettings::applyTo" << "cannot load the TLS certificate" << certificatePath;
        }
        // Copies are taken under the lock, so the socket is set up without holding it.
        key = v.key;
        certificate = v.certificate;
    }
    socket->setPrivateKey(key);
    socket->setLocalCertificate(certificate);
    return !key.isNull() && !certificate.isNull();
}
