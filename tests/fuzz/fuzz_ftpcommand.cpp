// The FTP server's control connection with any byte stream from a client that has not logged in
// (the password is not to be guessed): every stream ends in a closed connection, and a line longer
// than the bound is answered "500 Command line too long." with the connection closed.

#include "FtpServer.h"
#include "FtpServerSettings.h"
#include "FuzzCheck.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUuid>

namespace {
constexpr int kMaxLine = 4096;  // the server's bound, its line end included
quint16 g_port = 0;

bool hasLongLine(const QByteArray &stream)
{
    int run = 0;
    for (const char c : stream) {
        if (++run > kMaxLine)
            return true;
        if (c == '\n')
            run = 0;
    }
    return false;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    static QCoreApplication app(*argc, *argv);
    static QTemporaryDir root;
    FtpServerSettings::setListenAddress(QStringLiteral("127.0.0.1"));
    for (int attempt = 0; attempt < 20 && !g_port; ++attempt) {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 port = probe.serverPort();
        probe.close();
        auto *server = new FtpServer(&app, root.path(), port, QStringLiteral("user"),
                                     QUuid::createUuid().toString(QUuid::Id128), false, false);
        if (server->isListening())
            g_port = port;
        else
            delete server;
    }
    FUZZ_CHECK(g_port != 0, "no port to listen on");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, g_port);
    QByteArray replies;
    QObject::connect(&client, &QTcpSocket::readyRead, [&] { replies += client.readAll(); });
    QDeadlineTimer deadline(10000);
    while (!replies.contains('\n') && !deadline.hasExpired() && client.state() != QAbstractSocket::UnconnectedState)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    FUZZ_CHECK(replies.startsWith("220 "), "no greeting: %s", replies.constData());
    const QByteArray stream = input + "\r\nQUIT\r\n";
    client.write(stream);
    while (client.state() != QAbstractSocket::UnconnectedState && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    FUZZ_CHECK(client.state() == QAbstractSocket::UnconnectedState, "the server did not close the connection");
    replies += client.readAll();
    // Streams without a QUIT or TLS of their own before the end: the long-line answer is certain.
    const QByteArray upper = input.toUpper();
    if (!upper.contains("QUIT") && !upper.contains("AUTH") && hasLongLine(stream))
        FUZZ_CHECK(replies.contains("500 Command line too long.\r\n"), "a long line was not refused: %.200s",
                   replies.constData());
    return 0;
}
