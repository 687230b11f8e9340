#include "RenderThread.h"

#include <QCoreApplication>
#include <QMutex>
#include <QThread>

#include <atomic>
#include <map>
#include <set>

namespace {
// Never destroyed: the last page may let go of its thread while statics are going away.
struct Registry {
    QMutex mutex;
    std::shared_ptr<RenderThread> shared;
    std::map<QThread *, QObject *> running;  // every thread that may still run, with its target
    std::set<RenderThread *> live;           // threads not yet told to finish
    bool quitHooked = false;
};
Registry &registry()
{
    static Registry *r = new Registry;
    return *r;
}

void hookQuit()
{
    if (registry().quitHooked || !QCoreApplication::instance())
        return;
    registry().quitHooked = true;
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { RenderThread::shutdownAll(); });
}
} // namespace

struct RenderThread::Turn {
    QMutex running;
    std::atomic<int> pending{0};  // posted and not yet done
};

RenderThread::RenderThread() : turn_(std::make_shared<Turn>())
{
    thread_ = new QThread;
    thread_->setObjectName(QStringLiteral("render"));
    target_ = new QObject;
    target_->moveToThread(thread_);
    thread_->start();
    QMutexLocker lock(&registry().mutex);
    registry().running[thread_] = target_;
    registry().live.insert(this);
    hookQuit();
}

RenderThread::~RenderThread() { finish(); }

std::shared_ptr<RenderThread> RenderThread::shared()
{
    QMutexLocker lock(&registry().mutex);
    if (!registry().shared) {
        lock.unlock();
        std::shared_ptr<RenderThread> t(new RenderThread);
        lock.relock();
        if (!registry().shared)
            registry().shared = t;
    }
    return registry().shared;
}

std::shared_ptr<RenderThread> RenderThread::create() { return std::shared_ptr<RenderThread>(new RenderThread); }

void RenderThread::post(std::function<void()> fn)
{
    if (!target_)
        return;
    std::shared_ptr<Turn> turn = turn_;
    ++turn->pending;
    QMetaObject::invokeMethod(
        target_,
        [turn, fn = std::move(fn)] {
            QMutexLocker lock(&turn->running);
            fn();
            --turn->pending;
        },
        Qt::QueuedConnection);
}

bool RenderThread::runHereIfIdle(const std::function<bool()> &fn)
{
    Turn &turn = *turn_;
    if (!target_ || turn.pending.load() != 0 || !turn.running.tryLock())
        return false;
    // Checked again while holding the turn: what was posted meanwhile runs after this.
    bool ran = false;
    if (turn.pending.load() == 0)
        ran = fn();
    turn.running.unlock();
    return ran;
}

bool RenderThread::isCurrent() const { return QThread::currentThread() == thread_; }

void RenderThread::finish()
{
    {
        QMutexLocker lock(&registry().mutex);
        registry().live.erase(this);
    }
    if (!target_)
        return;
    QObject *target = target_;
    QThread *thread = thread_;
    target_ = nullptr;
    // Quit behind the work already posted, so none of it is dropped; the thread cleans up after
    // itself, or is waited for when the application quits.
    QObject::connect(thread, &QThread::finished, [thread, target] {
        QMutexLocker lock(&registry().mutex);
        if (registry().running.erase(thread)) {
            delete target;
            thread->deleteLater();
        }
    });
    QMetaObject::invokeMethod(target, [] { QThread::currentThread()->quit(); }, Qt::QueuedConnection);
}

void RenderThread::shutdownAll()
{
    std::shared_ptr<RenderThread> shared;
    {
        QMutexLocker lock(&registry().mutex);
        shared.swap(registry().shared);
    }
    shared.reset();
    std::set<RenderThread *> live;
    {
        QMutexLocker lock(&registry().mutex);
        live = registry().live;
    }
    for (RenderThread *t : live)
        t->finish();
    std::map<QThread *, QObject *> running;
    {
        QMutexLocker lock(&registry().mutex);
        running.swap(registry().running);
    }
    for (const auto &r : running) {
        r.first->wait();
        delete r.second;
        delete r.first;
    }
}
