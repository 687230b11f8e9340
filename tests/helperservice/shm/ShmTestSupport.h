#pragma once

// Calls through the render side's client from a thread of their own, so that the calling test's
// main thread keeps serving its event loop (where the service dispatches plugin calls).

#include "ZNSharedMemoryCallback.h"

#include <QElapsedTimer>
#include <QTest>

#include <atomic>
#include <thread>

namespace shmtest {

inline CefRefPtr<CefProcessMessage> Request(const QString& name, const QVariantList& args = {})
{
    CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create("ignored");
    CefRefPtr<CefListValue> l = m->GetArgumentList();
    l->SetString(0, name);
    size_t i = 1;
    for (const QVariant& a : args) {
        if (a.isNull())
            l->SetNull(i);
        else if (a.userType() == QMetaType::Int)
            l->SetInt(i, a.toInt());
        else if (a.userType() == QMetaType::Bool)
            l->SetBool(i, a.toBool());
        else
            l->SetString(i, a.toString());
        ++i;
    }
    return m;
}

inline CefRefPtr<CefProcessMessage> Sync(const QString& method, const QVariantList& args = {})
{
    return Request(QStringLiteral("syncInvokeMethod"), QVariantList{method} + args);
}

struct Result {
    QString text;
    qint64 elapsedMs = -1;
    bool finished = false;
};

// One call on a worker thread; the event loop runs meanwhile. finished is false when it did not end
// within waitMs.
inline Result Call(ZNSharedMemoryCallback& client, CefRefPtr<CefProcessMessage> message, int waitMs = 20000)
{
    auto result = std::make_shared<Result>();
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread worker([&client, message, result, done] {
        QElapsedTimer t;
        t.start();
        result->text = client.Call(message);
        result->elapsedMs = t.elapsed();
        done->store(true);
    });
    const bool ended = QTest::qWaitFor([&] { return done->load(); }, waitMs);
    if (!ended) {
        worker.detach();
        return Result();
    }
    worker.join();
    result->finished = true;
    return *result;
}

}  // namespace shmtest
