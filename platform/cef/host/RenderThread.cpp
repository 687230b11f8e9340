#include "RenderThread.h"

#include <QCoreApplication>
#include <QMutex>
#include <QThread>

namespace {
QMutex g_mutex;
QThread *g_thread = nullptr;
QObject *g_target = nullptr;

QObject *target()
{
    QMutexLocker lock(&g_mutex);
    if (!g_thread) {
        g_thread = new QThread;
        g_thread->setObjectName(QStringLiteral("render"));
        g_target = new QObject;
        g_target->moveToThread(g_thread);
        g_thread->start();
        if (QCoreApplication::instance())
            QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { renderthread::shutdown(); });
    }
    return g_target;
}
} // namespace

namespace renderthread {

void post(std::function<void()> fn)
{
    QMetaObject::invokeMethod(target(), std::move(fn), Qt::QueuedConnection);
}

void postTo(QObject *obj, std::function<void()> fn)
{
    if (obj)
        QMetaObject::invokeMethod(obj, std::move(fn), Qt::QueuedConnection);
}

bool isRenderThread()
{
    QMutexLocker lock(&g_mutex);
    return g_thread && QThread::currentThread() == g_thread;
}

QThread *thread()
{
    target();
    return g_thread;
}

void shutdown()
{
    QThread *t = nullptr;
    QObject *obj = nullptr;
    {
        QMutexLocker lock(&g_mutex);
        t = g_thread;
        obj = g_target;
        g_thread = nullptr;
        g_target = nullptr;
    }
    if (!t)
        return;
    // Quit behind the work already posted, so none of it is dropped.
    QMetaObject::invokeMethod(obj, [] { QThread::currentThread()->quit(); }, Qt::QueuedConnection);
    t->wait();
    delete obj;
    delete t;
}

} // namespace renderthread
