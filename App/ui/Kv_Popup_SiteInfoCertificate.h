#pragma once
// The site's certificate chain, read-only, behind the site-information pop-up's certificate
// button. It fetches the chain over a TLS connection of its own to the page's host and port, so
// nothing of the page's connection is needed; "not available" when that connection fails.
// Main thread.

#include <QDialog>

class QPlainTextEdit;
class QSslSocket;

class Kv_Popup_SiteInfoCertificate : public QDialog {
    Q_OBJECT
public:
    explicit Kv_Popup_SiteInfoCertificate(QWidget* parent = nullptr);

    // Connects to host:port and shows what it presents; a fetch still running is dropped.
    void fetch(const QString& host, quint16 port);
    QString text() const;

    static constexpr int kFetchTimeoutMs = 10000;

signals:
    // The chain or the "not available" text is in place.
    void fetched(bool ok);

private:
    void finish(bool ok, const QString& text);

    QPlainTextEdit* view_;
    QSslSocket* socket_ = nullptr;
};
