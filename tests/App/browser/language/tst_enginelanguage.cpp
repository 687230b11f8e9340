// The real browser program shows the engine's own page for an address it cannot reach in the
// interface's language. The page's text is read over the engine's debugging protocol, on a port the
// command line opens for this run (127.0.0.1 only).

#include "../../../support/PeerProcesses.h"
#include "../startup/BrowserRun.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QWebSocket>
#include <QtTest>

namespace {

const int kWaitMs = 60000;

// The debugging protocol's address of the browser's first page, once it has one.
QString pageSocketUrl(quint16 port)
{
    QNetworkAccessManager network;
    QNetworkReply* reply = network.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/json").arg(port))));
    QSignalSpy done(reply, &QNetworkReply::finished);
    if (!done.wait(10000))
        return QString();
    const QJsonArray targets = QJsonDocument::fromJson(reply->readAll()).array();
    reply->deleteLater();
    for (const QJsonValue& t : targets)
        if (t.toObject().value("type").toString() == QLatin1String("page"))
            return t.toObject().value("webSocketDebuggerUrl").toString();
    return QString();
}

// The page's body text, or "" when it cannot be read yet.
QString bodyText(const QString& socketUrl)
{
    QWebSocket socket;
    QSignalSpy connected(&socket, &QWebSocket::connected);
    socket.open(QUrl(socketUrl));
    if (!connected.wait(10000))
        return QString();
    QSignalSpy received(&socket, &QWebSocket::textMessageReceived);
    socket.sendTextMessage(QStringLiteral(
        R"({"id":1,"method":"Runtime.evaluate","params":{"expression":"document.body ? document.body.innerText : ''"}})"));
    if (!received.wait(10000))
        return QString();
    const QJsonObject answer = QJsonDocument::fromJson(received.first().first().toString().toUtf8()).object();
    return answer.value("result").toObject().value("result").toObject().value("value").toString();
}

}  // namespace

class TestEngineLanguage : public QObject {
    Q_OBJECT
private slots:
    void unreachableAddressPage();
};

void TestEngineLanguage::unreachableAddressPage()
{
    const quint16 debugging = kvtest::freePort();
    const quint16 closed = kvtest::freePort();  // nothing listens there
    BrowserRun browser(QStringLiteral(KORVANTA_BIN_DIR "/Korvanta"),
                       {QStringLiteral("--remote-debugging-port=%1").arg(debugging),
                        QStringLiteral("--url=http://127.0.0.1:%1/").arg(closed)});
    QVERIFY(browser.process.waitForStarted());
    QString socketUrl;
    QTRY_VERIFY2_WITH_TIMEOUT(!(socketUrl = pageSocketUrl(debugging)).isEmpty()
                                  || browser.process.state() == QProcess::NotRunning,
                              qPrintable(browser.log()), kWaitMs);
    QString text;
    QTRY_VERIFY2_WITH_TIMEOUT((text = bodyText(socketUrl)).contains(QStringLiteral("无法访问此网站")),
                              qPrintable(text), kWaitMs);
    QVERIFY2(!text.contains(QLatin1String("This site can")), qPrintable(text));
}

QTEST_GUILESS_MAIN(TestEngineLanguage)
#include "tst_enginelanguage.moc"
