/*
 * Ties the engine's loop to the Qt application object's thread; while no application exists,
 * IsMainThread answers false and PostClosure drops the closure without running it.
 */
#include "CefMessageLoop.h"

#include <QCoreApplication>
#include <QThread>

namespace loop {

CCefMessageLoop *CCefMessageLoop::Get()
{
    static CCefMessageLoop loop;
    return &loop;
}

bool CCefMessageLoop::IsMainThread() const
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

void CCefMessageLoop::PostClosure(std::function<void()> closure)
{
    if (QCoreApplication::instance())
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(closure), Qt::QueuedConnection);
}

} // namespace loop
