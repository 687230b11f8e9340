#pragma once
// One push message as the message centre keeps it, with its extension JSON, and the decoding of a
// received payload into it. A plain value; any thread.

#include "MqttClient.h"

#include <QMetaType>
#include <QString>

struct NotifiMessage {
    int id = 0;
    QString title;
    QString subtitle;
    QString description;
    int has_read = 0;
    qint64 create_time = 0;
    qint64 update_time = 0;
    QString user_id;
    QString extend_info;
    QString webAppId;
    QString data;
    QString topic;
    QString url;
    int type = 0;
    bool needReminder = false;
    // The sender's key of the message (empty when it set none): every copy of one message carries
    // the same, so the store keeps a redelivered copy once.
    QString key;

    // Stores the six extension fields and writes extend_info from them (indented JSON, data Base64).
    void setExtendInfo(const QString &webAppId, const QString &data, const QString &topic, const QString &url,
                       int type, bool needReminder);
    // Keeps json as extend_info and takes the extension fields present in it.
    void parseExtendInfo(const QString &json);

    // A received record decoded for the message centre; false (with the parser's text) when the
    // payload is not a JSON object.
    static bool fromRevData(const MqttClient::RevData &rev, NotifiMessage *message, QString *error);
};

Q_DECLARE_METATYPE(NotifiMessage)
