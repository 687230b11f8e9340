// The shared-memory call server in this process, with the service's endpoint, the plugin manager and
// the test plugins, answering the render side's client that calls from other threads.

#include "AppHelperClient.h"
#include "PluginLoader.h"
#include "PluginManager.h"
#include "SharedMemoryDeviceThread.h"
#include "ShmTestSupport.h"
#include "system_utils.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

using namespace shmtest;

namespace {
// JSON written with ' for " (easier to read in a table).
QString J(const char* text)
{
    return QString::fromUtf8(text).replace(QLatin1Char('\''), QLatin1Char('"'));
}
}  // namespace

namespace {

// The default names get the test's name and the process id appended, as in ".replies.4711", so
// that tests, parallel runs and a running service do not meet in one segment. All four take the
// same suffix; server and client must be given the same set.
CallChannel::Names TestNames(const QString& tag)
{
    CallChannel::Names n;
    const QString suffix = QStringLiteral(".%1.%2").arg(tag).arg(QCoreApplication::applicationPid());
    n.segment += suffix;
    n.ask += suffix;
    n.answer += suffix;
    n.response += suffix;
    return n;
}

}  // namespace

// Endpoint and plugin manager live for the whole run, while names and server are set anew for each
// test and data row.
class TstShmServer : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    std::shared_ptr<AppHelperClient> endpoint_;
    std::shared_ptr<SharedMemoryDeviceThread> server_;
    CallChannel::Names names_;

    void StartServer(int timeoutMs, qint64 size = 0x400000)
    {
        // The old server goes first: while it lives, a new one on the same names does not serve,
        // as secondServerStandsBack shows.
        server_.reset();
        SharedMemoryDeviceThread::Options o;
        o.names = names_;
        o.callTimeoutMs = timeoutMs;
        o.size = size;
        server_ = std::make_shared<SharedMemoryDeviceThread>(endpoint_, o);
        QVERIFY(server_->IsServing());
        server_->start();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        const QString plugins = dir_.path() + "/plugins";
        QDir().mkpath(plugins);
        QVERIFY(QFile::copy(KV_TEST_PLUGINS "/plugins/libtestecho.so", plugins + "/libtestecho.so"));
        // Set before the endpoint and the first use of the manager, so that the plugins load from
        // the temporary folder.
        PluginLoader::SetPathsForTesting(plugins, dir_.path() + "/config/pluginsManager.json");
        endpoint_ = std::make_shared<AppHelperClient>(
            QStringLiteral("tst_shmserver_%1").arg(QCoreApplication::applicationPid()), true);
        QTRY_COMPARE(plugin::PluginManager::instance()->InitialisedPlugins().size(), 1);
    }
    void init()
    {
        // Data rows of one test share these names, as the row is not part of them; cleanup ends
        // each row's server before the next starts.
        names_ = TestNames(QString::fromLatin1(QTest::currentTestFunction()));
        // Longer than the 20 s that Call waits by default, so a call that hangs shows as finished
        // == false and not as a time-out reply.
        StartServer(30000);
    }
    void cleanup() { server_.reset(); }
    void cleanupTestCase()
    {
        // The server was built on the endpoint and goes before it; the loader is released last,
        // once both are gone.
        server_.reset();
        endpoint_.reset();
        PluginLoader::ReleaseInstance();
    }

    void replies_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariantList>("args");
        QTest::addColumn<QString>("reply");

        QTest::newRow("unknown name") << "QSignature" << QVariantList{"text"} << J("{'code':-1,'data':'unknown'}");
        QTest::newRow("thumbnail needs three arguments") << "thumbnail" << QVariantList{"/x.png", 10} << "arguments invaild";
        QTest::newRow("GetIP") << "syncInvokeMethod" << QVariantList{"GetIP"}
                               << SharedMemoryDeviceThread::QuotedReply(0, system_utils::GetIP());
        QTest::newRow("GetMac") << "syncInvokeMethod" << QVariantList{"GetMac"}
                                << SharedMemoryDeviceThread::QuotedReply(0, system_utils::GetMac(false));
        QTest::newRow("plugin text is quoted and escaped")
            << "syncInvokeMethod" << QVariantList{"plugin.echo.echo", "say \"hi\"\\\n\t\x01"}
            << "{\"code\":0,\"data\":\"say \\\"hi\\\"\\\\\\n\\t\\u0001\"}";
        QTest::newRow("plugin JSON goes in unquoted") << "syncInvokeMethod" << QVariantList{"plugin.echo.json"}
                                                      << J("{'code':0,'data':{'a':1,'b':[true,'x']}}");
        QTest::newRow("plugin failure carries its message") << "syncInvokeMethod" << QVariantList{"plugin.echo.fail"}
                                                            << J("{'code':-3,'data':'Not found device method'}");
        QTest::newRow("no such plugin") << "syncInvokeMethod" << QVariantList{"plugin.missing.x"}
                                        << J("{'code':-99,'data':'Plugin is not found'}");
        // A null argument reaches the plugin as the text nullptr, which it echoes.
        QTest::newRow("null argument") << "syncInvokeMethod" << QVariantList{"plugin.echo.echo", QVariant()}
                                       << J("{'code':0,'data':'nullptr'}");
        QTest::newRow("only the first of two answers counts") << "syncInvokeMethod" << QVariantList{"plugin.echo.twice"}
                                                              << J("{'code':0,'data':'first'}");
        QTest::newRow("answer from the plugin's thread") << "syncInvokeMethod" << QVariantList{"plugin.echo.late", 20}
                                                         << J("{'code':0,'data':'late'}");
        QTest::newRow("non-ASCII text") << "syncInvokeMethod" << QVariantList{"plugin.echo.echo", "病历 ü"}
                                        << J("{'code':0,'data':'病历 ü'}");
    }
    void replies()
    {
        QFETCH(QString, name);
        QFETCH(QVariantList, args);
        QFETCH(QString, reply);
        ZNSharedMemoryCallback client(names_);
        const Result r = Call(client, Request(name, args));
        QVERIFY(r.finished);
        QCOMPARE(r.text, reply);
        // The block holds the reply only: the rest is zero, the request's bytes included.
        auto channel = CallChannel::attach(names_);
        QVERIFY(channel);
        const char* data = static_cast<const char*>(channel->segment().data());
        IPCPacket::Header h;
        QVERIFY(IPCPacket::PeekHeader(data, channel->segment().size(), &h));
        // totalLength counts from the start of the block, so the first byte after the reply is at
        // that index. The first 64 KiB are scanned, which is far more than a request in this table
        // takes.
        for (qint64 i = h.totalLength; i < 64 * 1024; ++i)
            QVERIFY2(data[i] == 0, qPrintable(QString::number(i)));
    }

    void printerNames()
    {
        ZNSharedMemoryCallback client(names_);
        const Result r = Call(client, Request("getPrinterNames"));
        QVERIFY(r.finished);
        // The printers depend on the machine; an empty array passes as well.
        QVERIFY(QJsonDocument::fromJson(r.text.toUtf8()).isArray());
    }

    void timeOutThenTheNextCallGetsItsOwnReply()
    {
        // Replaces the server from init by one that gives up after 300 ms, well before the 900 ms
        // the plugin takes.
        StartServer(300);
        ZNSharedMemoryCallback client(names_);
        const Result slow = Call(client, Sync("plugin.echo.late", {900}));
        QVERIFY(slow.finished);
        QCOMPARE(slow.text, J("{'code':-100,'data':'invoke time out!'}"));
        QVERIFY(slow.elapsedMs >= 300);
        // The late result (coming while this call waits) must not answer it.
        const Result next = Call(client, Sync("plugin.echo.late", {20}));
        QCOMPARE(next.text, J("{'code':0,'data':'late'}"));
        // No answer comes at all here; the call after it shows that the server still works after
        // two time-outs.
        const Result never = Call(client, Sync("plugin.echo.never"));
        QCOMPARE(never.text, J("{'code':-100,'data':'invoke time out!'}"));
        QCOMPARE(Call(client, Sync("plugin.echo.echo", {"after"})).text, J("{'code':0,'data':'after'}"));
    }

    // A plugin's reply is written on the main thread; while another process holds the segment the
    // main thread does not wait for it: the server thread writes the reply once the segment is free.
    void replyWaitsForTheSegmentOffTheMainThread()
    {
        ZNSharedMemoryCallback client(names_);
        auto other = CallChannel::attach(names_);
        QVERIFY(other);
        std::atomic<bool> held{false};
        std::atomic<bool> release{false};
        std::thread holder;
        // Not valid until the first tick, so the time before the timer started does not count as a
        // gap.
        QElapsedTimer sinceTick;
        qint64 longestGap = 0;
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] {
            if (sinceTick.isValid())
                longestGap = qMax(longestGap, sinceTick.elapsed());
            sinceTick.start();
            // Taken once the request is in (after 100 ms), before the plugin answers (after 200 ms);
            // let go at 600 ms, or at the latest after 3 s.
            if (++ticks == 10) {
                // Locking gets its own thread, as the main thread has to go on ticking and
                // dispatching the plugin call.
                holder = std::thread([&] {
                    other->segment().lock();
                    held = true;
                    QElapsedTimer t;
                    t.start();
                    // release is set by a timer on the main thread. If that thread waited for the
                    // segment, the timer could not fire; the 3 s limit then frees the segment, and
                    // the test fails on the long gap instead of hanging.
                    while (!release.load() && t.elapsed() < 3000)
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    other->segment().unlock();
                });
            }
        });
        QTimer::singleShot(600, [&] { release = true; });
        ticker.start(10);
        const Result r = Call(client, Sync("plugin.echo.late", {200}));
        ticker.stop();
        // Joined before the checks, since a failed QVERIFY returns at once and destroying a
        // joinable std::thread ends the process.
        if (holder.joinable())
            holder.join();
        // Without this the test could pass with the segment never having been taken.
        QVERIFY(held.load());
        QVERIFY(r.finished);
        QCOMPARE(r.text, J("{'code':0,'data':'late'}"));
        // The reply cannot be written before the release at 600 ms; 50 ms are allowed because the
        // call starts after that timer and the timer itself is coarse.
        QVERIFY2(r.elapsedMs >= 550, qPrintable(QString::number(r.elapsedMs)));
        // The event loop ran all along: the answer did not hold the main thread.
        QVERIFY2(longestGap < 400, qPrintable(QString::number(longestGap)));
        QCOMPARE(Call(client, Sync("plugin.echo.echo", {"after"})).text, J("{'code':0,'data':'after'}"));
    }

    void replyTooLargeForTheSegment()
    {
        StartServer(30000, 64 * 1024);
        ZNSharedMemoryCallback client(names_);
        // Every quotation mark doubles when escaped: the request fits, the reply would not.
        const QString quotes(33 * 1024, QLatin1Char('"'));
        QCOMPARE(Call(client, Sync("plugin.echo.echo", {quotes})).text,
                 J("{'code':-2,'data':'reply too large'}"));
        QCOMPARE(Call(client, Sync("plugin.echo.echo", {"small"})).text, J("{'code':0,'data':'small'}"));
    }

    void secondServerStandsBack()
    {
        SharedMemoryDeviceThread::Options o;
        o.names = names_;
        {
            // The block destroys the second server before the next call, which shows that its end
            // leaves the first one's segment usable.
            SharedMemoryDeviceThread second(endpoint_, o);
            QVERIFY(!second.IsServing());
        }
        ZNSharedMemoryCallback client(names_);
        QCOMPARE(Call(client, Request("QSignature")).text, J("{'code':-1,'data':'unknown'}"));
        // After the server has gone, a new one takes over at once, also for a client still attached.
        server_.reset();
        // With no server the client gives an empty text instead of waiting for ever.
        QCOMPARE(Call(client, Request("QSignature")).text, QString());
        SharedMemoryDeviceThread third(endpoint_, o);
        QVERIFY(third.IsServing());
        third.start();
        QCOMPARE(Call(client, Request("QSignature")).text, J("{'code':-1,'data':'unknown'}"));
    }

    void thumbnail()
    {
        // A photo-sized picture with some grain, so that the small copy needs lower quality.
        QImage photo(4000, 3000, QImage::Format_RGB32);
        // A fixed seed gives the same picture on every run.
        QRandomGenerator rng(7);
        for (int y = 0; y < photo.height(); ++y) {
            QRgb* line = reinterpret_cast<QRgb*>(photo.scanLine(y));
            for (int x = 0; x < photo.width(); ++x)
                line[x] = qRgb(x * 255 / 4000, y * 255 / 3000, int(rng.bounded(256)));
        }
        const QString path = dir_.path() + "/photo.jpg";
        QVERIFY(photo.save(path, "JPEG", 90));
        const QString target = dir_.path() + "/temp_photo.jpg";
        QFile::remove(target);

        ZNSharedMemoryCallback client(names_);
        const Result r = Call(client, Request("thumbnail", {path, 200, 200}));
        QVERIFY(r.finished);
        QCOMPARE(r.text, target);
        const QImage small(target);
        // The picture is fitted into 200 x 200 with its proportions kept: 200 * 3000 / 4000 = 150.
        QCOMPARE(small.size(), QSize(200, 150));
        QCOMPARE(QImageReader::imageFormat(target), QByteArray("jpeg"));
        QVERIFY(QFileInfo(target).size() <= 5120);
        QBuffer best;
        best.open(QIODevice::WriteOnly);
        // Saved again at full quality it must exceed the limit of 5120 bytes; otherwise the size
        // check above would hold without any lowering of quality.
        small.save(&best, "JPEG", 100);
        QVERIFY2(best.size() > 5120, "the fixture must need the quality steps");
        // A missing file gives the empty path.
        QCOMPARE(Call(client, Request("thumbnail", {dir_.path() + "/none.jpg", 20, 20})).text, QString());
    }
};

QTEST_MAIN(TstShmServer)
#include "tst_shmserver.moc"
