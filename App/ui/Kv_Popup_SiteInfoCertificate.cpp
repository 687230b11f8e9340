/*
 * Opens a TLS connection to a host, prints the certificates it presents as text and closes the
 * connection again. fetch() starts the socket, and four outcomes (encrypted, TLS errors, socket
 * error, timeout) all lead to finish(). The first one to arrive settles the fetch: finish() clears
 * socket_, shows the text and emits fetched.
 */
#include "Kv_Popup_SiteInfoCertificate.h"

#include <QPlainTextEdit>
#include <QSslCertificate>
#include <QSslSocket>
#include <QTimer>
#include <QVBoxLayout>
#include <QtDebug>

Kv_Popup_SiteInfoCertificate::Kv_Popup_SiteInfoCertificate(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("Certificate"));
    // Closing the dialog deletes it, so it must be created with new, and a pointer kept elsewhere
    // goes stale.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    view_ = new QPlainTextEdit(this);
    view_->setObjectName(QStringLiteral("certificateText"));
    view_->setReadOnly(true);
    view_->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(view_);
    resize(640, 480);
}

QString Kv_Popup_SiteInfoCertificate::text() const { return view_->toPlainText(); }

void Kv_Popup_SiteInfoCertificate::fetch(const QString& host, quint16 port)
{
    if (socket_) {
        // Disconnected before abort(), so that nothing the dropped socket still emits can end the
        // new fetch.
        socket_->disconnect(this);
        socket_->abort();
        socket_->deleteLater();
    }
    view_->setPlainText(QStringLiteral("..."));
    socket_ = new QSslSocket(this);
    QSslSocket* socket = socket_;
    connect(socket, &QSslSocket::encrypted, this, [this, socket] {
        QStringList parts;
        for (const QSslCertificate& certificate : socket->peerCertificateChain())
            parts << certificate.toText();
        // A handshake that yields no certificates counts as a failure.
        finish(!parts.isEmpty(), parts.isEmpty() ? tr("not available") : parts.join(QLatin1Char('\n')));
    });
    // The errors are not ignored, so a chain that fails verification is not displayed.
    connect(socket, QOverload<const QList<QSslError>&>::of(&QSslSocket::sslErrors), this,
            [this](const QList<QSslError>& errors) {
                qInfo() << "Kv_Popup_SiteInfoCertificate: TLS refused:" << errors.size() << "errors";
                finish(false, tr("not available"));
            });
    connect(socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        qInfo() << "Kv_Popup_SiteInfoCertificate: connection failed:" << error;
        finish(false, tr("not available"));
    });
    // The socket is the timer's context, so the timeout dies with it and cannot cut short a later
    // fetch.
    QTimer::singleShot(kFetchTimeoutMs, socket, [this] { finish(false, tr("not available")); });
    socket->connectToHostEncrypted(host, port);
}

void Kv_Popup_SiteInfoCertificate::finish(bool ok, const QString& text)
{
    // A fetch already settled has no socket, so a second outcome is ignored and fetched is emitted
    // once.
    if (!socket_)
        return;
    QSslSocket* socket = socket_;
    socket_ = nullptr;
    socket->disconnect(this);
    socket->abort();
    // This may be running inside one of the socket's own signals, so deletion waits for the event
    // loop.
    socket->deleteLater();
    view_->setPlainText(text);
    emit fetched(ok);
}
