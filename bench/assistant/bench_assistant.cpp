// The assistant's data route against the bare forwarding service, same run: a client thread posts
// one request at a time, first straight to the forwarding service, then through the plugin's route
// (route_only, so nothing waits for a page). Then the process's memory after 1 000 and 10 000 routes.

#include "BenchResult.h"
#include "TestHttpServer.h"
#include "ZELKAssistantPlugin.h"
#include "file_utils.h"
#include "system_utils.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <cstdio>

namespace {

// Posts count requests one after the other on a thread of its own; returns the milliseconds taken,
// or -1 when one failed.
double postSequentially(const QUrl& url, int count)
{
    double result = -1;
    QThread thread;
    QObject::connect(&thread, &QThread::started, [&] {
        QNetworkAccessManager manager;
        QElapsedTimer clock;
        clock.start();
        bool ok = true;
        for (int i = 0; i < count && ok; ++i) {
            QNetworkRequest request(url);
            request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
            // One connection a request on both roads, as the route's server closes every one. (Qt's
            // client also writes a post's head and body apart, so on a kept-alive connection its
            // body would wait for the server's delayed acknowledgement of the head.) The route's own
            // forward keeps its connection to the forwarding service.
            request.setRawHeader("Connection", "close");
            QNetworkReply* reply = manager.post(request, QByteArray("{\"patient\":\"") + QByteArray::number(i) + "\"}");
            QEventLoop loop;
            QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            loop.exec();
            ok = reply->error() == QNetworkReply::NoError;
            delete reply;
        }
        result = ok ? clock.nsecsElapsed() / 1e6 : -1;
        thread.quit();
    });
    thread.start();
    // The plugin's sprite refreshes on this thread meanwhile.
    while (!thread.wait(5))
        QCoreApplication::processEvents();
    return result;
}

double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "*.info=false;*.debug=false");
    QApplication app(argc, argv);

    QTemporaryDir folder;
    file_utils::setAppDirForTesting(folder.path());
    system_utils::setUuidFilePathsForTesting(folder.path() + "/machine", folder.path() + "/user");

    kvtest::TestHttpServer forward;
    if (!forward.start()) {
        std::fprintf(stderr, "forwarding service did not start\n");
        return 1;
    }
    forward.route("/forward", kvtest::HttpResponse::json(R"({"code":0,"msg":"ok","data":{"route_only":true}})"));

    const quint16 port = freePort();
    QDir().mkpath(folder.path() + "/config");
    QFile ini(folder.path() + "/config/ZELKAssistant.ini");
    ini.open(QIODevice::WriteOnly);
    ini.write("[server]\nport=" + QByteArray::number(port) + "\nforwardServiceAddress=" +
              forward.url("/forward").toUtf8() + "\n");
    ini.close();

    ZELKAssistantPlugin plugin;
    plugin.Init(nullptr);
    if (!plugin.Listening()) {
        std::fprintf(stderr, "route did not listen\n");
        return 1;
    }
    const QUrl route(QStringLiteral("http://127.0.0.1:%1/hsp/hisDataTrans").arg(port));
    const QUrl direct(forward.url("/forward"));

    // Warm both roads up, then measure.
    postSequentially(direct, 20);
    postSequentially(route, 20);
    const double base = postSequentially(direct, 1000);
    const double ours = postSequentially(route, 1000);
    PrintResult("assistant_route_1000_posts", ours, base, "ms", "<=", 1.5);

    forward.clearRequests();
    const double after1000 = residentMegabytes();
    for (int round = 0; round < 9; ++round) {
        postSequentially(route, 1000);
        forward.clearRequests();
    }
    const double after10000 = residentMegabytes();
    PrintResult("assistant_memory_10000_vs_1000_routes", after10000, after1000, "MB", "<=", 1.1);

    plugin.Uninit();
    return 0;
}
