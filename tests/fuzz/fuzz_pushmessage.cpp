// Push-message decoding: a received payload becomes a message-centre record, and the record's
// extension JSON reads back to the same fields. Numbers beyond a field's integer type are read as
// whole numbers, held in the field's range (type) or written out whole (userId), never cast blindly.

#include "FuzzCheck.h"
#include "NotifiMessage.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string payload(reinterpret_cast<const char *>(data), size);
    MqttClient::RevData rev(0, "korvanta_web_msg", payload, std::string(), std::string());
    NotifiMessage msg;
    QString error;
    if (NotifiMessage::fromRevData(rev, &msg, &error)) {
        const QJsonObject header =
            QJsonDocument::fromJson(QByteArray::fromStdString(payload)).object().value(QLatin1String("header")).toObject();
        const QJsonValue user = header.value(QLatin1String("userId"));
        if (user.isDouble()) {
            const double whole = std::trunc(user.toDouble());
            bool ok = false;
            const double written = msg.user_id.toDouble(&ok);
            FUZZ_CHECK(ok && written == whole, "userId %.17g written as %s", user.toDouble(), qPrintable(msg.user_id));
        }
        const QJsonValue type = header.value(QLatin1String("type"));
        if (type.isDouble()) {
            const double whole = std::trunc(type.toDouble());
            const double lowest = std::numeric_limits<int>::min(), highest = std::numeric_limits<int>::max();
            const double expected = whole < lowest ? lowest : whole > highest ? highest : whole;
            FUZZ_CHECK(double(msg.type) == expected, "type %.17g read as %d", type.toDouble(), msg.type);
        }
        NotifiMessage back;
        back.parseExtendInfo(msg.extend_info);
        FUZZ_CHECK(back.type == msg.type && back.data == msg.data && back.webAppId == msg.webAppId
                       && back.url == msg.url && back.needReminder == msg.needReminder && back.topic == msg.topic,
                   "the extension JSON does not read back");
    }
    // The extension JSON of a stored row, as the store hands it over.
    NotifiMessage stored;
    stored.parseExtendInfo(QString::fromUtf8(payload.data(), int(payload.size())));
    return 0;
}
