// Downloads to a file: HttpEngine::DownloadFile with its receiver, and DownloadThread, against a
// real local HTTP server.

#include "DownloadProgress.h"
#include "DownloadThread.h"
#include "HttpEngine.h"

#include "support/LogCapture.h"
#include "support/TestHttpServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace kvtest;

// Lets HttpResponse travel in a QVariant, which the test data column and QFETCH rely on. The macro
// specialises a Qt template and therefore has to stand outside any namespace.
Q_DECLARE_METATYPE(kvtest::HttpResponse)

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// QVERIFY and QCOMPARE return from this helper only. A failure marks the running test as failed,
// but the caller carries on with its next line.
void writeAll(const QString& path, const QByteArray& data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(data), qint64(data.size()));
}

// A listener that records what it is told, in order.
struct RecordingListener : DownloadProgress::DownloadProgressDelegate {
    // One text per callback, so a test can check order and number with a single list. The finish
    // entry holds just the file name, because the temporary folder differs from run to run, and
    // shows success as 1 or 0.
    QStringList events;
    void OnDownloadProgress(qint64 received, qint64 total) override
    {
        events << QStringLiteral("progress %1/%2").arg(received).arg(total);
    }
    void OnDownloadFinished(const QString& path, bool succeeded) override
    {
        events << QStringLiteral("finished %1 %2").arg(QFileInfo(path).fileName()).arg(succeeded);
    }
    void OnDownloadStatus(const QString& status) override { events << "status " + status; }
};

} // namespace

// Two ways of downloading are tested here: DownloadFile, which blocks and returns the result, and
// DownloadThread, which reports through signals. The common promise is that data gathers in a
// "_tmp" file next to the target and the target changes only once a download is complete.
class TestDownloads : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void downloadWritesFileAndReportsProgress();
    void targetOnlyReplacedByCompleteDownload_data();
    void targetOnlyReplacedByCompleteDownload();
    void localFailuresAreReported_data();
    void localFailuresAreReported();
    void unreachableHostMakesThreeAttempts();
    void withoutReceiverNothingIsPretended();
    void nonHttpAddressesAreRefused_data();
    void nonHttpAddressesAreRefused();
    void authenticationSendsStoredCredentials_data();
    void authenticationSendsStoredCredentials();
    void threadRetriesAnInterruptedDownload();
    void destroyingThreadMidDownloadStopsIt();

private:
    // Started once and shared by the tests, which is why init() clears its recorded requests
    // before they are counted.
    TestHttpServer server;
    std::unique_ptr<QTemporaryDir> dir;
};

void TestDownloads::initTestCase()
{
    QVERIFY(server.start());
}

void TestDownloads::init()
{
    server.clearRequests();
    // Assigning the new folder destroys the previous QTemporaryDir, which removes that folder and
    // its files. Each test and data row thus starts with an empty one.
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

void TestDownloads::downloadWritesFileAndReportsProgress()
{
    // 3 MiB plus 17 bytes, 3145745 in all, so the body does not end on a round block boundary and
    // a lost last piece would show.
    const qint64 size = 3 * 1024 * 1024 + 17;
    server.route("/pkg/app.zip", HttpResponse::generated(size));
    server.route("/latest", HttpResponse::redirect("/pkg/app.zip"));
    const QString target = dir->filePath("updates/app.zip"); // one missing folder level is created

    HttpEngine engine;
    DownloadProgress receiver;
    RecordingListener listener;
    receiver.setDelegate(&listener);
    QSignalSpy progress(&receiver, &DownloadProgress::OnDownloadProgress);
    QSignalSpy finished(&receiver, &DownloadProgress::OnDownloadFinished);

    QVERIFY(engine.DownloadFile(server.url("/latest"), "channel=stable", target, &receiver));
    // The second argument goes out as the query string of the first address, before the redirect
    // is followed.
    QCOMPARE(server.lastRequest("/latest").query, QByteArray("channel=stable"));
    QCOMPARE(readAll(target), patternBytes(0, size));
    QVERIFY(!QFile::exists(target + "_tmp"));

    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toString(), target);
    QCOMPARE(finished.at(0).at(1).toBool(), true);
    QVERIFY(progress.count() >= 1);
    QCOMPARE(progress.last().at(0).toLongLong(), size);
    QCOMPARE(progress.last().at(1).toLongLong(), size);
    // Progress may repeat a value but must not go backwards.
    for (int i = 1; i < progress.count(); ++i)
        QVERIFY(progress.at(i).at(0).toLongLong() >= progress.at(i - 1).at(0).toLongLong());
    QCOMPARE(listener.events.last(), QStringLiteral("finished app.zip 1"));
    // The delegate hears the same reports as the signal spies: each progress report plus one
    // finish.
    QCOMPARE(listener.events.count(), progress.count() + 1);

    // An owner can show its own status texts through the same channel.
    QSignalSpy status(&receiver, &DownloadProgress::OnDownloadStatus);
    receiver.downloadStatus("unpacking");
    QCOMPARE(status.count(), 1);
    QCOMPARE(listener.events.last(), QStringLiteral("status unpacking"));
}

void TestDownloads::targetOnlyReplacedByCompleteDownload_data()
{
    QTest::addColumn<HttpResponse>("response");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("attempts");

    QTest::newRow("complete download replaces") << HttpResponse::generated(200000) << true << 1;
    // The server cuts the connection after 50000 of 200000 bytes. Failed transfers and HTTP errors
    // alike are tried three times in total.
    QTest::newRow("cut connection keeps old") << HttpResponse::truncated(200000, 50000) << false << 3;
    QTest::newRow("404 keeps old") << HttpResponse::error(404) << false << 3;
    QTest::newRow("500 keeps old") << HttpResponse::error(500) << false << 3;
}

void TestDownloads::targetOnlyReplacedByCompleteDownload()
{
    QFETCH(HttpResponse, response);
    QFETCH(bool, ok);
    QFETCH(int, attempts);

    const QString target = dir->filePath("driver.bin");
    const QByteArray old = "the driver that works";
    writeAll(target, old);
    // A leftover temporary file must neither block the download nor leave its bytes in the result.
    writeAll(target + "_tmp", "stale leftover of an earlier run");

    server.route("/driver", response);
    HttpEngine engine;
    DownloadProgress receiver;
    // While the body streams in, the old file must still be there.
    bool oldPresentDuringDownload = true;
    // Runs while DownloadFile is still working. Reports with zero bytes are skipped, so the target
    // is compared once data has begun to arrive. In the successful row this shows that the
    // replacement waits until after the last progress report.
    connect(&receiver, &DownloadProgress::OnDownloadProgress, this, [&](qint64 received, qint64) {
        if (received > 0 && readAll(target) != old)
            oldPresentDuringDownload = false;
    });
    QSignalSpy finished(&receiver, &DownloadProgress::OnDownloadFinished);
    LogCapture log;

    QCOMPARE(engine.DownloadFile(server.url("/driver"), QByteArray(), target, &receiver), ok);
    // Qt's client may resend a request on its own over a closed connection, so the server can
    // count more requests than there were attempts.
    QVERIFY(server.requestCount("/driver") >= attempts);
    // The finish is reported per attempt, not per call, so a failed download gives three reports
    // and a receiver must not take the first for the final result.
    QCOMPARE(finished.count(), attempts);
    QCOMPARE(finished.last().at(1).toBool(), ok);
    QVERIFY(oldPresentDuringDownload);
    QCOMPARE(readAll(target), ok ? patternBytes(0, 200000) : old);
    QVERIFY(!QFile::exists(target + "_tmp"));
    // A failed attempt leaves one such log line, and a successful download leaves none.
    QCOMPARE(log.count("download file:"), ok ? 0 : attempts);
}

void TestDownloads::localFailuresAreReported_data()
{
    QTest::addColumn<QString>("relativeTarget");
    QTest::addColumn<bool>("targetIsFolder");

    // Both "a" and "b" are missing. A single missing level is created, as "updates" was in the
    // first test, but two levels make the download fail.
    QTest::newRow("grand-parent folder missing") << "a/b/file.bin" << false;
    // The body can be fetched here, but a file cannot be renamed onto an existing folder. The
    // folder must survive with its contents and the temporary file must be gone.
    QTest::newRow("rename over a folder fails") << "taken" << true;
}

void TestDownloads::localFailuresAreReported()
{
    QFETCH(QString, relativeTarget);
    QFETCH(bool, targetIsFolder);

    const QString target = dir->filePath(relativeTarget);
    if (targetIsFolder) {
        QVERIFY(QDir().mkpath(target));
        writeAll(target + "/keep.txt", "inside");
    }
    server.route("/file", HttpResponse::generated(4096));
    HttpEngine engine;
    DownloadProgress receiver;
    QSignalSpy finished(&receiver, &DownloadProgress::OnDownloadFinished);

    QVERIFY(!engine.DownloadFile(server.url("/file"), QByteArray(), target, &receiver));
    QVERIFY(finished.count() >= 1);
    // The number of attempts is left open for local errors; what matters is that none of the
    // reports claims success.
    for (const auto& report : finished)
        QCOMPARE(report.at(1).toBool(), false);
    QVERIFY(!QFile::exists(target + "_tmp"));
    // False both for a path that does not exist and for a folder, so it fits both rows.
    QCOMPARE(QFileInfo(target).isFile(), false);
    if (targetIsFolder)
        QCOMPARE(readAll(target + "/keep.txt"), QByteArray("inside"));
}

void TestDownloads::unreachableHostMakesThreeAttempts()
{
    TestHttpServer gone;
    QVERIFY(gone.start());
    // The address is taken while the server runs, because it contains the port. Stopping the
    // server afterwards leaves a port where connections are refused.
    const QString url = gone.url("/pkg");
    gone.stop(); // nothing listens there any more

    HttpEngine engine;
    DownloadProgress receiver;
    QSignalSpy finished(&receiver, &DownloadProgress::OnDownloadFinished);
    LogCapture log;
    QVERIFY(!engine.DownloadFile(url, QByteArray(), dir->filePath("pkg"), &receiver));
    QCOMPARE(log.count("download file:"), 3);
    QCOMPARE(finished.count(), 3);
    QVERIFY(!QFile::exists(dir->filePath("pkg")));
}

void TestDownloads::withoutReceiverNothingIsPretended()
{
    server.route("/file", HttpResponse::generated(10));
    HttpEngine engine;
    // Without a receiver the call must return false before anything is sent, hence the request
    // count of zero below.
    QVERIFY(!engine.DownloadFile(server.url("/file"), QByteArray(), dir->filePath("x"), nullptr));
    QCOMPARE(server.requestCount("/file"), 0);
}

void TestDownloads::nonHttpAddressesAreRefused_data()
{
    QTest::addColumn<QString>("address");
    // Both rows name something on the local disk. The download must fail rather than copy it to
    // the target.
    QTest::newRow("file url") << "file:///etc/hostname";
    QTest::newRow("local path") << "/etc/hostname";
}

void TestDownloads::nonHttpAddressesAreRefused()
{
    QFETCH(QString, address);
    const QString target = dir->filePath("copy");
    HttpEngine engine;
    DownloadProgress receiver;
    QVERIFY(!engine.DownloadFile(address, QByteArray(), target, &receiver));
    QVERIFY(!QFile::exists(target));
}

void TestDownloads::authenticationSendsStoredCredentials_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("ok");
    QTest::newRow("right password") << "s3cret-Pw" << true;
    QTest::newRow("wrong password") << "guess-Pw" << false;
}

void TestDownloads::authenticationSendsStoredCredentials()
{
    QFETCH(QString, password);
    QFETCH(bool, ok);

    server.route("/secure/pkg", HttpResponse::generated(1000));
    // The server accepts one fixed pair. The receiver gets the row's password, so the second row
    // is refused and must leave no file behind.
    server.requireBasicAuth("/secure/pkg", "nurse01", "s3cret-Pw");
    HttpEngine engine;
    DownloadProgress receiver;
    receiver.setAuthentication("nurse01", password);
    LogCapture log;
    const QString target = dir->filePath("pkg");
    QCOMPARE(engine.DownloadFile(server.url("/secure/pkg"), QByteArray(), target, &receiver), ok);
    QCOMPARE(QFile::exists(target), ok);
    // The log records that credentials were asked for and names the user. The loop below makes
    // sure the password, right or wrong, is in none of the captured lines.
    QVERIFY(log.contains("DownloadProgress::provideAuthenication nurse01"));
    for (const QString& line : log.lines())
        QVERIFY2(!line.contains(password), qPrintable(line));
}

void TestDownloads::threadRetriesAnInterruptedDownload()
{
    const qint64 size = 2 * 1024 * 1024;
    server.route("/pkg", HttpResponse::generated(size));
    // The first request gets half the body, 1 MiB of 2 MiB, and then a cut. Later ones get the
    // full response from the route above.
    server.failFirst("/pkg", 1, HttpResponse::truncated(size, size / 2));
    const QString target = dir->filePath("pkg.zip");

    DownloadThread thread(server.url("/pkg"), QByteArray(), target);
    QList<QPair<QString, qint64>> seen; // in arrival order, on this thread
    // Passing this as context makes Qt deliver the signal in the test's thread, so the list needs
    // no lock. The comparison inside confirms the thread.
    connect(&thread, &DownloadThread::OnDownloadThreadProgress, this, [&](qint64 received, qint64) {
        QCOMPARE(QThread::currentThread(), this->thread());
        seen.append({"progress", received});
    });
    connect(&thread, &DownloadThread::OnDownloadThreadFinished, this, [&](const QString& path, bool succeeded) {
        QCOMPARE(path, target);
        seen.append({"finished", succeeded ? 1 : 0});
    });
    thread.start();
    QTRY_VERIFY_WITH_TIMEOUT(thread.isFinished(), 20000);
    // The thread can be finished while its last signals still wait in this thread's event queue.
    // The second wait processes them before the list is examined.
    QTRY_VERIFY_WITH_TIMEOUT(!seen.isEmpty() && seen.last() == qMakePair(QString("finished"), qint64(1)), 5000);

    QList<int> finishes;
    for (int i = 0; i < seen.size(); ++i) {
        if (seen[i].first == "finished")
            finishes << i;
    }
    // One finish per attempt: the first reports failure, the second success. Their positions split
    // the list into the progress of the two attempts.
    QCOMPARE(finishes.size(), 2);
    QCOMPARE(seen[finishes[0]].second, qint64(0));
    // Each attempt counts from the beginning: the first ends at most at the cut, the second
    // reaches the full size and never more.
    QVERIFY(finishes[0] > 0 && seen[finishes[0] - 1].second <= size / 2);
    QVERIFY(finishes[0] + 1 < finishes[1]);
    for (int i = finishes[0] + 1; i < finishes[1]; ++i)
        QVERIFY(seen[i].second <= size);
    QCOMPARE(seen[finishes[1] - 1].second, size);
    QVERIFY(server.requestCount("/pkg") >= 2);
    QCOMPARE(readAll(target), patternBytes(0, size));
    QVERIFY(!QFile::exists(target + "_tmp"));
}

void TestDownloads::destroyingThreadMidDownloadStopsIt()
{
    { // never started: nothing to stop or delete
        DownloadThread idle(server.url("/never"), QByteArray(), dir->filePath("never"));
    }

    // 4 MiB in pieces of 8192 bytes makes 512 pieces, and at 20 ms apart the body takes about ten
    // seconds. The deletion below therefore falls in the middle of the transfer.
    HttpResponse slow = HttpResponse::generated(4 * 1024 * 1024);
    slow.chunkBytes = 8192;
    slow.chunkIntervalMs = 20;
    server.route("/slow", slow);
    const QString target = dir->filePath("slow.bin");
    writeAll(target, "previous version");

    auto* thread = new DownloadThread(server.url("/slow"), QByteArray(), target);
    QSignalSpy progress(thread, &DownloadThread::OnDownloadThreadProgress);
    QSignalSpy finished(thread, &DownloadThread::OnDownloadThreadFinished);
    thread->start();
    // Waits for real bytes, not just a started thread, so that the temporary file already holds
    // data when the thread is destroyed.
    QTRY_VERIFY_WITH_TIMEOUT(progress.count() > 0 && progress.last().at(0).toLongLong() > 0, 10000);

    QElapsedTimer clock;
    clock.start();
    delete thread;
    // Far less than the rest of the transfer would need, so the destructor must have interrupted
    // the download instead of waiting for its end.
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    // Gives reports still in the queue a chance to arrive before the check that no finish was
    // sent. The spies keep their records after the thread object is gone.
    QCoreApplication::processEvents();
    QCOMPARE(finished.count(), 0);
    // Unlike a failed attempt, an interrupted one leaves its temporary file behind. The target
    // still has its old contents, and a later download copes with the leftover, as the stale file
    // in the replacement test shows.
    QVERIFY(QFile::exists(target + "_tmp"));
    QCOMPARE(readAll(target), QByteArray("previous version"));
}

// A QCoreApplication is enough: the tests need an event loop for queued signals but no display.
QTEST_GUILESS_MAIN(TestDownloads)
#include "tst_downloads.moc"
