#pragma once
// An HTTP multipart upload job for the global thread pool: checks its input, posts the form fields
// and files, and emits OnHttpUpload once, on the pool thread.

#include <QObject>
#include <QRunnable>
#include <QStringList>

class HTTPRunnable : public QObject, public QRunnable {
    Q_OBJECT
public:
    HTTPRunnable(const QString& action, const QStringList& files, const QString& fields, const QString& headers,
                 const QString& url);
    void run() override;

    // How long a post may take; 30000 ms unless KORVANTA_FERRYLANE_POST_TIMEOUT_MS says otherwise.
    static int postTimeoutMs();

signals:
    void OnHttpUpload(int result, QString message);

private:
    QString action_;
    QStringList files_;
    QString fields_;
    QString headers_;
    QString url_;
};
