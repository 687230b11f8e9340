#include "FtpServerSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QSettings>
#include <QSslSocket>
#include <QtDebug>

namespace {

struct Values
{
    bool loaded = false;
    QString privateKeyFile;
    QString certificateFile;
    QString privateKeyPassPhrase;
    QString listenAddress;
    // Loaded key and certificate, kept until a path or the passphrase changes.
    bool tlsLoaded = false;
    QSslKey key;
    QSslCertificate certificate;
};

QMutex& mutex()
{
    static QMutex m;
    return m;
}

Values& values()
{
    static Values v;
    if (!v.loaded) {
        v.loaded = true;
        QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
        QSettings ini(dir + QStringLiteral("/znftp.ini"), QSettings::IniFormat);
        ini.beginGroup(QStringLiteral("FtpServer"));
        v.privateKeyFile = ini.value(QStringLiteral("privateKeyFile"), QStringLiteral(":/ssl/privkey.pem")).toString();
        v.certificateFile = ini.value(QStringLiteral("certificateFile"), QStringLiteral(":/ssl/cacert.pem")).toString();
        v.privateKeyPassPhrase =
            ini.value(QStringLiteral("privateKeyPassPhrase"), QStringLiteral("57605765057650576505765")).toString();
        v.listenAddress = ini.value(QStringLiteral("listenAddress"), QStringLiteral("0.0.0.0")).toString();
    }
    return v;
}

QString get(QString Values::*field)
{
    QMutexLocker lock(&mutex());
    return values().*field;
}

void set(QString Values::*field, const QString& value)
{
    QMutexLocker lock(&mutex());
    Values& v = values();
    v.*field = value;
    v.tlsLoaded = false;
}

} // namespace

QString FtpServerSettings::privateKeyFile() { return get(&Values::privateKeyFile); }
void FtpServerSettings::setPrivateKeyFile(const QString& path) { set(&Values::privateKeyFile, path); }
QString FtpServerSettings::certificateFile() { return get(&Values::certificateFile); }
void FtpServerSettings::setCertificateFile(const QString& path) { set(&Values::certificateFile, path); }
QString FtpServerSettings::privateKeyPassPhrase() { return get(&Values::privateKeyPassPhrase); }
void FtpServerSettings::setPrivateKeyPassPhrase(const QString& passPhrase) { set(&Values::privateKeyPassPhrase, passPhrase); }
QString FtpServerSettings::listenAddress() { return get(&Values::listenAddress); }
void FtpServerSettings::setListenAddress(const QString& address) { set(&Values::listenAddress, address); }

bool FtpServerSettings::applyTo(QSslSocket* socket)
{
    QSslKey key;
    QSslCertificate certificate;
    {
        QMutexLocker lock(&mutex());
        Values& v = values();
        if (!v.tlsLoaded) {
            v.tlsLoaded = true;
            QFile keyFile(v.privateKeyFile);
            if (keyFile.open(QIODevice::ReadOnly))
                v.key = QSslKey(&keyFile, QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey, v.privateKeyPassPhrase.toUtf8());
            else
                v.key = QSslKey();
            QFile certificateFile(v.certificateFile);
            QList<QSslCertificate> certificates;
            if (certificateFile.open(QIODevice::ReadOnly))
                certificates = QSslCertificate::fromData(certificateFile.readAll(), QSsl::Pem);
            v.certificate = certificates.isEmpty() ? QSslCertificate() : certificates.first();
            if (v.key.isNull())
                qWarning() << "FtpServerSettings::applyTo" << "cannot load the TLS key" << v.privateKeyFile;
            if (v.certificate.isNull())
                qWarning() << "FtpServerSettings::applyTo" << "cannot load the TLS certificate" << v.certificateFile;
        }
        key = v.key;
        certificate = v.certificate;
    }
    socket->setPrivateKey(key);
    socket->setLocalCertificate(certificate);
    return !key.isNull() && !certificate.isNull();
}
