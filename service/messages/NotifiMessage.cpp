#include "NotifiMessage.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>

namespace {

QString stringOf(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

QString decodeBase64(const QString &text) { return QString::fromUtf8(QByteArray::fromBase64(text.toUtf8())); }

// A JSON number read as a whole number: truncated, and for an int field held within its range
// (a cast of a value beyond it is undefined).
int clampedInt(double d)
{
    const double whole = std::trunc(d);
    if (whole <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    if (whole >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return int(whole);
}

// A whole number in decimal, however large: a user id is an id, not a quantity to clamp.
QString wholeNumberText(double d)
{
    const double whole = std::trunc(d);
    if (whole == 0)
        return QStringLiteral("0");
    if (std::fabs(whole) < 9007199254740992.0)
        return QString::number(qint64(whole));
    return QString::number(whole, 'f', 0);
}

} // namespace

void NotifiMessage::setExtendInfo(const QString &webAppId, const QString &data, const QString &topic,
                                  const QString &url, int type, bool needReminder)
{
    this->webAppId = webAppId;
    this->data = data;
    this->topic = topic;
    this->url = url;
    this->type = type;
    this->needReminder = needReminder;
    QJsonObject object;
    object.insert(QStringLiteral("topic"), topic);
    object.insert(QStringLiteral("webAppId"), webAppId);
    object.insert(QStringLiteral("url"), url);
    object.insert(QStringLiteral("type"), type);
    object.insert(QStringLiteral("data"), QString::fromLatin1(data.toUtf8().toBase64()));
    object.insert(QStringLiteral("needReminder"), needReminder);
    extend_info = QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

void NotifiMessage::parseExtendInfo(const QString &json)
{
    extend_info = json;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
    if (!document.isObject())
        return;
    const QJsonObject object = document.object();
    if (object.contains(QLatin1String("topic")))
        topic = object.value(QLatin1String("topic")).toString();
    if (object.contains(QLatin1String("webAppId")))
        webAppId = object.value(QLatin1String("webAppId")).toString();
    if (object.contains(QLatin1String("url")))
        url = object.value(QLatin1String("url")).toString();
    if (object.contains(QLatin1String("type")))
        type = object.value(QLatin1String("type")).toInt();
    if (object.contains(QLatin1String("data")))
        data = decodeBase64(object.value(QLatin1String("data")).toString());
    if (object.contains(QLatin1String("needReminder")))
        needReminder = object.value(QLatin1String("needReminder")).toBool();
}

bool NotifiMessage::fromRevData(const MqttClient::RevData &rev, NotifiMessage *message, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromStdString(rev.payload), &parseError);
    if (!document.isObject()) {
        if (error)
            *error = parseError.error == QJsonParseError::NoError ? QStringLiteral("not an object")
                                                                  : parseError.errorString();
        return false;
    }
    const QJsonObject root = document.object();
    NotifiMessage msg;
    QString webAppId = QString::fromStdString(rev.webAppId);
    QString url;
    int type = 0;
    bool needReminder = false;
    const QJsonValue headerValue = root.value(QLatin1String("header"));
    if (headerValue.isObject()) {
        const QJsonObject header = headerValue.toObject();
        // Only a number counts; true and "1" do not ask for the message centre.
        const QJsonValue reminder = header.value(QLatin1String("needReminder"));
        needReminder = reminder.isDouble() && std::trunc(reminder.toDouble()) != 0;
        if (needReminder) {
            msg.title = stringOf(header, "title");
            msg.description = stringOf(header, "description");
        }
        if (webAppId.isEmpty() && header.contains(QLatin1String("webAppId")))
            webAppId = stringOf(header, "webAppId");
        url = stringOf(header, "url");
        const QJsonValue typeValue = header.value(QLatin1String("type"));
        type = typeValue.isDouble() ? clampedInt(typeValue.toDouble()) : 0;
        const QJsonValue user = header.value(QLatin1String("userId"));
        if (user.isString())
            msg.user_id = user.toString();
        else
            msg.user_id = user.isDouble() ? wholeNumberText(user.toDouble()) : QStringLiteral("0");
    }
    QString data;
    const QJsonValue dataValue = root.value(QLatin1String("data"));
    if (dataValue.isString())
        data = decodeBase64(dataValue.toString());
    msg.create_time = msg.update_time = rev.time > 0 ? rev.time : QDateTime::currentSecsSinceEpoch();
    msg.setExtendInfo(webAppId, data, QString::fromStdString(rev.topic), url, type, needReminder);
    msg.key = QString::fromStdString(rev.key);
    if (msg.title.isEmpty())
        msg.title = QCoreApplication::translate("NotifiMessage", "New Message");
    if (msg.description.isEmpty())
        msg.description = QCoreApplication::translate("NotifiMessage", "The message has no description");
    *message = msg;
    return true;
}
