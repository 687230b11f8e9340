#include "HTTPRunnable.h"

#include "JQNet.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QNetworkRequest>
#include <QUrl>

#include <memory>

namespace {

bool hasLineBreak(const QString& text)
{
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
}

// "a=1&b=2" as name-value pairs; a part that is not exactly one name and one value is skipped.
QList<QPair<QString, QString>> pairs(const QString& text)
{
    QList<QPair<QString, QString>> result;
    for (const QString& part : text.split(QLatin1Char('&'), Qt::KeepEmptyParts)) {
        const QStringList nameValue = part.split(QLatin1Char('='), Qt::KeepEmptyParts);
        if (nameValue.size() == 2)
            result.append(qMakePair(nameValue.at(0), nameValue.at(1)));
    }
    return result;
}

// A quotation mark would end the quoted name early; it is sent percent-encoded.
QByteArray quoted(const QString& text)
{
    QString copy = text;
    copy.replace(QLatin1Char('"'), QStringLiteral("%22"));
    return copy.toUtf8();
}

}  // namespace

HTTPRunnable::HTTPRunnable(const QString& action, const QStringList& files, const QString& fields,
                           const QString& headers, const QString& url)
    : action_(action), files_(files), fields_(fields), headers_(headers), url_(url)
{
    setAutoDelete(true);
}

int HTTPRunnable::postTimeoutMs()
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue("KORVANTA_FERRYLANE_POST_TIMEOUT_MS", &ok);
    return ok && value > 0 ? value : 30000;
}

void HTTPRunnable::run()
{
    if (action_.toLower() != QLatin1String("uploadfiles")) {
        emit OnHttpUpload(-103, QStringLiteral("Method is invaild!"));
        return;
    }
    if (url_.isEmpty()) {
        emit OnHttpUpload(-106, QStringLiteral("Url is invaild!"));
        return;
    }
    if (files_.isEmpty()) {
        emit OnHttpUpload(-104, QStringLiteral("Not files!"));
        return;
    }
    for (const QString& path : files_) {
        if (!QFileInfo(path).isFile()) {
            emit OnHttpUpload(-105, QStringLiteral("%1 is not exist!").arg(path));
            return;
        }
    }
    // Every file is opened before anything is sent: a part that cannot be read would go out empty,
    // and a file name with a line break would end its part's header.
    auto multiPart = std::make_shared<QHttpMultiPart>(QHttpMultiPart::FormDataType);
    QList<QFile*> opened;
    for (const QString& path : files_) {
        auto* file = new QFile(path, multiPart.get());
        if (hasLineBreak(QFileInfo(path).fileName()) || !file->open(QIODevice::ReadOnly)) {
            qWarning() << "HTTPRunnable::run cannot send" << path;
            emit OnHttpUpload(-105, QStringLiteral("%1 is not exist!").arg(path));
            return;
        }
        opened.append(file);
    }

    QNetworkRequest request(QUrl(url_, QUrl::TolerantMode));
    for (const auto& header : pairs(headers_)) {
        if (hasLineBreak(header.first) || hasLineBreak(header.second) || header.first.isEmpty())
            continue;
        request.setRawHeader(header.first.toLocal8Bit(), header.second.toLocal8Bit());
    }

    QStringList names;
    for (const auto& field : pairs(fields_)) {
        if (hasLineBreak(field.first))
            continue;
        // Form values can carry patient data: the log gets each name and its value's length.
        names.append(QStringLiteral("%1(%2)").arg(field.first).arg(field.second.size()));
        QHttpPart part;
        part.setRawHeader("Content-Disposition", "form-data; name=\"" + quoted(field.first) + '"');
        part.setBody(field.second.toUtf8());
        multiPart->append(part);
    }
    qInfo() << "HTTPRunnable::run" << names;
    for (QFile* file : opened) {
        QHttpPart part;
        part.setRawHeader("Content-Disposition",
                          "form-data; name=\"files\"; filename=\"" + quoted(QFileInfo(file->fileName()).fileName()) + '"');
        part.setBodyDevice(file);
        multiPart->append(part);
    }

    const QPair<bool, QByteArray> reply = JQNet::HTTP::post(request, multiPart.get(), postTimeoutMs());
    emit OnHttpUpload(reply.first ? 0 : 1, QString::fromUtf8(reply.second));
}
