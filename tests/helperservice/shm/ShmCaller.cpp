// A second render-side process for the service tests: makes <count> echo calls through the shared
// segment, each with its own text, and checks that every reply is its own.
//   kv_shm_caller <count> <tag>      prints "ok <count>" and exits 0, or the first wrong reply and 1

#include "ZNSharedMemoryCallback.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    const int count = QString::fromLocal8Bit(argv[1]).toInt();
    const QString tag = QString::fromLocal8Bit(argv[2]);
    ZNSharedMemoryCallback client;
    for (int i = 0; i < count; ++i) {
        const QString text = QStringLiteral("%1-%2").arg(tag).arg(i);
        CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create("call");
        m->GetArgumentList()->SetString(0, "syncInvokeMethod");
        m->GetArgumentList()->SetString(1, "plugin.echo.echo");
        m->GetArgumentList()->SetString(2, text);
        const QString reply = client.Call(m);
        const QString expected = QStringLiteral("{\"code\":0,\"data\":\"%1\"}").arg(text);
        if (reply != expected) {
            std::printf("wrong %s: %s\n", qPrintable(text), qPrintable(reply));
            return 1;
        }
    }
    std::printf("ok %d\n", count);
    return 0;
}
