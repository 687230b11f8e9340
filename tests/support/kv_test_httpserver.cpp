// Stand-alone wrapper around the test HTTP server, for benchmarks and manual checks with curl.
//
//   kv_test_httpserver [--port N] [--generated /path=BYTES]... [--file /path=LOCAL_FILE]...
//
// Prints "PORT <n>" on its own line once it listens on 127.0.0.1, then serves until it is
// terminated (or its parent process ends). Built-in routes: "/bytes?n=<count>" streams count
// pattern bytes, "/json" answers {"ok":true}; anything else without a route answers 404.

#include "TestHttpServer.h"

#include <QCoreApplication>
#include <QStringList>
#include <QUrlQuery>

#include <csignal>
#include <cstdio>
#include <sys/prctl.h>

using namespace kvtest;

namespace {

bool splitRoute(const QString& desc, QByteArray* path, QString* value)
{
    const int eq = desc.indexOf('=');
    if (eq <= 0 || !desc.startsWith('/'))
        return false;
    *path = desc.left(eq).toUtf8();
    *value = desc.mid(eq + 1);
    return !value->isEmpty();
}

} // namespace

int main(int argc, char** argv)
{
    // Do not outlive the program that started us.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    QCoreApplication app(argc, argv);
    TestHttpServer server;
    quint16 port = 0;

    server.route("/json", HttpResponse::json("{\"ok\":true}"));
    server.route("/bytes", [](const HttpRequest& request) {
        const qint64 n = QUrlQuery(QString::fromLatin1(request.query)).queryItemValue("n").toLongLong();
        return HttpResponse::generated(qMax<qint64>(0, n));
    });

    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        const QString next = args.value(i + 1);
        QByteArray path;
        QString value;
        if (a == "--port" && !next.isEmpty()) {
            port = quint16(next.toUInt());
            ++i;
        } else if (a == "--generated" && splitRoute(next, &path, &value)) {
            server.route(path, HttpResponse::generated(value.toLongLong()));
            ++i;
        } else if (a == "--file" && splitRoute(next, &path, &value)) {
            server.route(path, HttpResponse::file(value));
            ++i;
        } else {
            std::fprintf(stderr, "usage: kv_test_httpserver [--port N] [--generated /path=BYTES] [--file /path=FILE]\n");
            return 2;
        }
    }

    if (!server.start(port)) {
        std::fprintf(stderr, "kv_test_httpserver: cannot listen on 127.0.0.1:%u\n", unsigned(port));
        return 1;
    }
    std::printf("PORT %u\n", unsigned(server.port()));
    std::fflush(stdout);
    return app.exec();
}
