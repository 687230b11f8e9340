// The main loop's closures and main-thread deletion through the ref-counting traits.

#include "CefMessageLoop.h"
#include "cef_base.h"

#include <QCoreApplication>
#include <QThread>
#include <QtTest>

namespace {

// Declared ahead because the traits name it, while the struct itself needs the traits for its base
// class.
struct Widgetish;
QThread *g_deletedOn = nullptr;

// Deletes on the main thread, re-posting itself from any other thread.
struct MainThreadTraits {
    static void Destruct(const Widgetish *p);
};

struct Widgetish : base::RefCountedThreadSafe<Widgetish, MainThreadTraits> {
    ~Widgetish() { g_deletedOn = QThread::currentThread(); }
};

// Defined after Widgetish because delete needs the complete type to run the destructor. The
// closure carries a bare pointer: the count has already reached zero, so there is no reference
// left to hold.
void MainThreadTraits::Destruct(const Widgetish *p)
{
    if (!loop::CCefMessageLoop::Get()->IsMainThread()) {
        loop::CCefMessageLoop::Get()->PostClosure([p] { Destruct(p); });
        return;
    }
    delete p;
}

} // namespace

class MessageLoopTest : public QObject {
    Q_OBJECT
private slots:
    void closuresRunLaterOnTheMainThread();
    void lastReferenceDroppedOnAWorkerDeletesOnTheMainThread();
};

void MessageLoopTest::closuresRunLaterOnTheMainThread()
{
    QVERIFY(loop::CCefMessageLoop::Get()->IsMainThread());
    QThread *ranOn = nullptr;
    bool workerSawMain = true;
    QThread *worker = QThread::create([&] {
        workerSawMain = loop::CCefMessageLoop::Get()->IsMainThread();
        loop::CCefMessageLoop::Get()->PostClosure([&] { ranOn = QThread::currentThread(); });
    });
    worker->start();
    // The main thread blocks here without running its event loop, so the worker's closure is still
    // queued when the worker ends.
    QVERIFY(worker->wait(5000));
    delete worker;
    QVERIFY(!workerSawMain);
    bool now = false;
    loop::CCefMessageLoop::Get()->PostClosure([&] { now = true; });
    QVERIFY(!now);  // never at once, even on the main thread
    // Runs the event loop while it waits, which is what lets both closures execute.
    QTRY_VERIFY_WITH_TIMEOUT(ranOn != nullptr && now, 5000);
    QCOMPARE(ranOn, QCoreApplication::instance()->thread());
}

void MessageLoopTest::lastReferenceDroppedOnAWorkerDeletesOnTheMainThread()
{
    g_deletedOn = nullptr;
    CefRefPtr<Widgetish> w = new Widgetish;
    QThread *worker = QThread::create([w]() mutable { w = nullptr; });
    // The count falls from 2 to 1 here, before the worker starts, and from 1 to 0 inside it.
    // Starting the worker first would leave open which thread is last.
    w = nullptr;  // the worker now holds the last reference
    worker->start();
    QVERIFY(worker->wait(5000));
    delete worker;
    QTRY_VERIFY_WITH_TIMEOUT(g_deletedOn != nullptr, 5000);
    QCOMPARE(g_deletedOn, QCoreApplication::instance()->thread());
}

QTEST_GUILESS_MAIN(MessageLoopTest)
#include "tst_messageloop.moc"
