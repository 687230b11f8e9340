#pragma once
// A page query (the page's query function) and the answer the browser gives it.

#include <QMetaType>
#include <QString>

class QCefQuery {
public:
    QCefQuery() = default;
    QCefQuery(const QString &request, qint64 id) : request_(request), id_(id) {}

    QString reqeust() const { return request_; }
    QString request() const { return request_; }
    qint64 id() const { return id_; }
    // The frame whose document asked (0: not known, taken as the main frame).
    qint64 frameId() const { return frameId_; }
    void setFrameId(qint64 frameId) { frameId_ = frameId; }
    void setResponseResult(bool success, const QString &response, int error = 0)
    {
        success_ = success;
        response_ = response;
        error_ = error;
    }
    bool result() const { return success_; }
    QString response() const { return response_; }
    int error() const { return error_; }

private:
    QString request_;
    qint64 id_ = -1;
    qint64 frameId_ = 0;
    bool success_ = false;
    QString response_;
    int error_ = 0;
};
Q_DECLARE_METATYPE(QCefQuery)
