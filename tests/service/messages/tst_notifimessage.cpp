// Push-message records: decoding a received payload for the message centre and the extension JSON.
#include "NotifiMessage.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <limits>

namespace {

// Builds the wire form of a "data" value, UTF-8 first and then Base64, so a row can expect the
// very QString it encoded.
QByteArray b64(const QString &text) { return text.toUtf8().toBase64(); }

} // namespace

// Qt Test pairs a slot with the one of the same name ending in _data, which fills a table, and
// then runs the test once per row. Slots without such a partner run once.
class TestNotifiMessage : public QObject {
    Q_OBJECT
private slots:
    void decode_data();
    void decode();
    void decodeRefusesWhatIsNotAnObject_data();
    void decodeRefusesWhatIsNotAnObject();
    void decodeTime();
    void extendInfoForm();
    void extendInfoRoundTrip_data();
    void extendInfoRoundTrip();
    void parseKeepsFieldsOfAbsentKeys();
};

void TestNotifiMessage::decode_data()
{
    // The first two columns are input, the rest are the expected fields. A row has to stream its
    // values in this order and with these types, since Qt Test checks them against the columns;
    // that is why an empty text is written as QString().
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("recordWebAppId");
    QTest::addColumn<bool>("needReminder");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("userId");
    QTest::addColumn<QString>("webAppId");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("data");

    const QString body = QStringLiteral("body ü 你好");
    // Without a header the user id stays empty, while rows that have a header but no userId expect
    // "0".
    QTest::newRow("no header") << QByteArray("{\"data\":\"" + b64(body) + "\"}") << QString() << false
                               << "New Message" << "The message has no description" << QString() << QString() << 0 << body;
    QTest::newRow("full header")
        << QByteArray("{\"header\":{\"needReminder\":1,\"title\":\"T\",\"description\":\"<b>D</b>\",\"webAppId\":\"app\","
                      "\"url\":\"http://x/\",\"type\":1,\"userId\":\"u1\"},\"data\":\"" + b64(body) + "\"}")
        << QString() << true << "T" << "<b>D</b>" << "u1" << "app" << 1 << body;
    // JSON true is not taken as 1. With the reminder off, the title and description that the
    // header does give are replaced by the default texts.
    QTest::newRow("needReminder true is not a number")
        << QByteArray("{\"header\":{\"needReminder\":true,\"title\":\"T\",\"description\":\"D\"}}") << QString() << false
        << "New Message" << "The message has no description" << "0" << QString() << 0 << QString();
    QTest::newRow("no reminder: no title")
        << QByteArray("{\"header\":{\"needReminder\":0,\"title\":\"T\"}}") << QString() << false << "New Message"
        << "The message has no description" << "0" << QString() << 0 << QString();
    // The id needs more than 32 bits and has to come out in plain digits, without an exponent. A
    // needReminder of 2 counts as true, just as 1 does.
    QTest::newRow("numeric userId")
        << QByteArray("{\"header\":{\"needReminder\":2,\"userId\":1234567890123}}") << QString() << true
        << "New Message" << "The message has no description" << "1234567890123" << QString() << 0 << QString();
    QTest::newRow("empty title and description")
        << QByteArray("{\"header\":{\"needReminder\":1,\"title\":\"\",\"description\":\"\"}}") << QString() << true
        << "New Message" << "The message has no description" << "0" << QString() << 0 << QString();
    // The quoted "1" is not read as a number, so type is 0, and the title 5 gives way to the
    // default text.
    QTest::newRow("non-string fields count as empty")
        << QByteArray("{\"header\":{\"needReminder\":1,\"title\":5,\"webAppId\":[1],\"type\":\"1\"}}") << QString()
        << true << "New Message" << "The message has no description" << "0" << QString() << 0 << QString();
    QTest::newRow("record's webAppId wins")
        << QByteArray("{\"header\":{\"webAppId\":\"fromHeader\"}}") << "fromRecord" << false << "New Message"
        << "The message has no description" << "0" << "fromRecord" << 0 << QString();
    // The expected text comes from Qt's lenient decoder, which skips characters outside the Base64
    // alphabet, so bad input yields whatever bytes remain and not an error.
    QTest::newRow("data not Base64") << QByteArray("{\"data\":\"%%%not base64***\"}") << QString() << false
                                     << "New Message" << "The message has no description" << QString() << QString()
                                     << 0 << QString::fromUtf8(QByteArray::fromBase64("%%%not base64***"));
    // Numbers beyond the fields' integer types: read as whole numbers, held in range, never cast blindly.
    QTest::newRow("userId beyond 64 bits")
        << QByteArray("{\"header\":{\"userId\":1e19}}") << QString() << false << "New Message"
        << "The message has no description" << "10000000000000000000" << QString() << 0 << QString();
    // Fractions are cut toward zero: -12.9 gives -12, where rounding down would give -13.
    QTest::newRow("userId negative fraction")
        << QByteArray("{\"header\":{\"userId\":-12.9}}") << QString() << false << "New Message"
        << "The message has no description" << "-12" << QString() << 0 << QString();
    // Cutting -0.5 as a double leaves negative zero, which must still print as "0" and not as
    // "-0".
    QTest::newRow("userId tiny fraction")
        << QByteArray("{\"header\":{\"userId\":-0.5}}") << QString() << false << "New Message"
        << "The message has no description" << "0" << QString() << 0 << QString();
    QTest::newRow("needReminder and type huge")
        << QByteArray("{\"header\":{\"needReminder\":1e300,\"type\":-1e300}}") << QString() << true << "New Message"
        << "The message has no description" << "0" << QString() << std::numeric_limits<int>::min() << QString();
    // 4294967297 is 2^32 + 1, so keeping only the low 32 bits would give 1; the row expects the
    // largest int instead. The 0.5 is cut to 0 before it is tested, so the reminder stays off.
    QTest::newRow("needReminder fraction is 0, type beyond int")
        << QByteArray("{\"header\":{\"needReminder\":0.5,\"type\":4294967297}}") << QString() << false
        << "New Message" << "The message has no description" << "0" << QString() << std::numeric_limits<int>::max()
        << QString();
    QTest::newRow("data not a string") << QByteArray("{\"data\":12}") << QString() << false << "New Message"
                                       << "The message has no description" << QString() << QString() << 0 << QString();
}

void TestNotifiMessage::decode()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, recordWebAppId);
    // The record's webAppId travels beside the payload, not in it, so a row can give the two
    // different values.
    MqttClient::RevData rev(0, "korvanta_app_msg", payload.toStdString(), std::string(), recordWebAppId.toStdString());
    NotifiMessage msg;
    QString error;
    QVERIFY2(NotifiMessage::fromRevData(rev, &msg, &error), qPrintable(error));
    QTEST(msg.needReminder, "needReminder");
    QTEST(msg.title, "title");
    QTEST(msg.description, "description");
    QTEST(msg.user_id, "userId");
    QTEST(msg.webAppId, "webAppId");
    QTEST(msg.type, "type");
    QTEST(msg.data, "data");
    QCOMPARE(msg.topic, QString("korvanta_app_msg"));
    QCOMPARE(msg.has_read, 0);
    QCOMPARE(msg.id, 0);
    QVERIFY(msg.subtitle.isEmpty());
    // The extension JSON carries the same fields.
    NotifiMessage back;
    // The object is fresh, so what it holds after parsing can only have come from the JSON text.
    back.parseExtendInfo(msg.extend_info);
    QCOMPARE(back.data, msg.data);
    QCOMPARE(back.webAppId, msg.webAppId);
    QCOMPARE(back.needReminder, msg.needReminder);
}

void TestNotifiMessage::decodeRefusesWhatIsNotAnObject_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::newRow("array") << QByteArray("[1,2]");
    QTest::newRow("broken") << QByteArray("{\"header\":");
    QTest::newRow("empty") << QByteArray();
}

void TestNotifiMessage::decodeRefusesWhatIsNotAnObject()
{
    QFETCH(QByteArray, payload);
    NotifiMessage msg;
    QString error;
    QVERIFY(!NotifiMessage::fromRevData(MqttClient::RevData(0, "t", payload.toStdString(), "", ""), &msg, &error));
    QVERIFY(!error.isEmpty());
}

void TestNotifiMessage::decodeTime()
{
    NotifiMessage msg;
    // The smallest payload that decodes, which leaves the record's time as the one thing that
    // varies.
    MqttClient::RevData rev(0, "t", "{}", "", "");
    rev.time = 1700000000;
    QVERIFY(NotifiMessage::fromRevData(rev, &msg, nullptr));
    QCOMPARE(msg.create_time, qint64(1700000000));
    QCOMPARE(msg.update_time, qint64(1700000000));
    // No sent time: now.
    rev.time = 0;
    // Reading the clock before and after the call brackets it, so the test also holds when a
    // second ticks over in between.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    QVERIFY(NotifiMessage::fromRevData(rev, &msg, nullptr));
    QVERIFY(msg.create_time >= before && msg.create_time <= QDateTime::currentSecsSinceEpoch());
}

void TestNotifiMessage::extendInfoForm()
{
    NotifiMessage msg;
    // "d" is "ZA==" in Base64. The comparison is byte for byte, so the alphabetical keys, the
    // four-space indent and the closing newline of Qt's indented JSON are part of the expected
    // form.
    msg.setExtendInfo("app", "d", "topic", "http://u/", 1, true);
    const QByteArray expected = "{\n    \"data\": \"ZA==\",\n    \"needReminder\": true,\n    \"topic\": \"topic\",\n"
                                "    \"type\": 1,\n    \"url\": \"http://u/\",\n    \"webAppId\": \"app\"\n}\n";
    QCOMPARE(msg.extend_info.toUtf8(), expected);
}

void TestNotifiMessage::extendInfoRoundTrip_data()
{
    QTest::addColumn<QString>("webAppId");
    QTest::addColumn<QString>("data");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("needReminder");
    QTest::newRow("plain") << "app" << "hello" << 0 << false;
    // Quotes have to be escaped in JSON, and the SQL-like text must come back as plain characters.
    QTest::newRow("unicode and quotes") << "a\"p'p" << QStringLiteral("引号 \" ' ; DROP TABLE message;") << 1 << true;
    QTest::newRow("empty") << QString() << QString() << 0 << true;
}

void TestNotifiMessage::extendInfoRoundTrip()
{
    QFETCH(QString, webAppId);
    QFETCH(QString, data);
    QFETCH(int, type);
    QFETCH(bool, needReminder);
    NotifiMessage msg;
    msg.setExtendInfo(webAppId, data, "topic/x", "http://h/p?q=1", type, needReminder);
    NotifiMessage back;
    back.parseExtendInfo(msg.extend_info);
    QCOMPARE(back.webAppId, webAppId);
    QCOMPARE(back.data, data);
    QCOMPARE(back.topic, QString("topic/x"));
    QCOMPARE(back.url, QString("http://h/p?q=1"));
    QCOMPARE(back.type, type);
    QCOMPARE(back.needReminder, needReminder);
    QCOMPARE(back.extend_info, msg.extend_info);
}

void TestNotifiMessage::parseKeepsFieldsOfAbsentKeys()
{
    NotifiMessage msg;
    msg.setExtendInfo("app", "d", "t", "u", 1, true);
    msg.parseExtendInfo(QStringLiteral("{\"topic\":\"other\"}"));
    QCOMPARE(msg.topic, QString("other"));
    QCOMPARE(msg.webAppId, QString("app"));
    QCOMPARE(msg.type, 1);
    // The compact text stays as given; writing it anew from the fields would have produced the
    // indented form with all the keys.
    QCOMPARE(msg.extend_info, QString("{\"topic\":\"other\"}"));
    // Text that does not parse leaves the fields alone but still replaces extend_info.
    msg.parseExtendInfo(QStringLiteral("not json"));
    QCOMPARE(msg.topic, QString("other"));
    QCOMPARE(msg.extend_info, QString("not json"));
}

// Runs with a QCoreApplication, so no display is needed. The .moc include below is required
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestNotifiMessage)
#include "tst_notifimessage.moc"
