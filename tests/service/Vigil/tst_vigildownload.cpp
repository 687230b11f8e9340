// Package download and hand-over against a real local server: order, addresses, the digest,
// signature and archive checks that stop everything, and the start of the real upgrade program.

#include "Config.h"
#include "Download.h"
#include "LogCapture.h"
#include "SilenceInstall.h"
#include "TestHttpServer.h"
#include "VigilFixture.h"
#include "VigilSettings.h"
#include "file_utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QNetworkInterface>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <openssl/evp.h>
#include <openssl/pem.h>

using namespace vigiltest;
using kvtest::HttpResponse;

namespace {

// A signing key of the test's own (ECDSA P-256), signing as "openssl dgst -sha256 -sign" does.
class SigningKey {
public:
    // Each instance makes a new key, so two of them in one test give signatures that do not verify
    // against each other.
    SigningKey() : key(EVP_EC_gen("P-256")) {}
    ~SigningKey() { EVP_PKEY_free(key); }
    // A copy would hold the same key pointer and free it a second time.
    SigningKey(const SigningKey&) = delete;
    SigningKey& operator=(const SigningKey&) = delete;

    // Returns the signature in DER form, or an empty array when a step fails. The size is found by
    // signing twice: the first call without a buffer gives the upper bound, the second writes the
    // signature and sets its real length.
    QByteArray sign(const QByteArray& data) const
    {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        size_t size = 0;
        QByteArray signature;
        if (EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1
            && EVP_DigestSign(ctx, nullptr, &size, reinterpret_cast<const unsigned char*>(data.constData()), data.size()) == 1) {
            signature.resize(int(size));
            // The real length can be below the bound: for P-256 the bound is 72 bytes while a
            // signature often has 70 or 71. Without the second resize, leftover bytes would stay
            // at its end.
            if (EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &size,
                               reinterpret_cast<const unsigned char*>(data.constData()), data.size()) == 1)
                signature.resize(int(size));
            else
                signature.clear();
        }
        // Reached on success and failure alike, as the branches above do not return.
        EVP_MD_CTX_free(ctx);
        return signature;
    }
    // Writes only the public half, which is what the program is configured with; the private half
    // stays in this object.
    bool writePublicKey(const QString& path) const
    {
        BIO* bio = BIO_new_file(QFile::encodeName(path).constData(), "w");
        const bool ok = bio && PEM_write_bio_PUBKEY(bio, key) == 1;
        // Closes the file and so writes it out before the path is handed on; a null pointer from a
        // failed open is accepted.
        BIO_free(bio);
        return ok;
    }

private:
    // Owned by this object and freed in the destructor.
    EVP_PKEY* key;
};

// This machine's first address that is not loopback, "" when it has none.
QString outsideAddress()
{
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
            return address.toString();
    }
    return QString();
}

} // namespace

// The tests share one server and the real package and unpack folders. init() empties the folders
// and the request list before each test or row, and cleanup() puts back the settings a test may
// have changed, so the order of the tests does not matter.
class tst_VigilDownload : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void formatsSizes_data();
    void formatsSizes();
    void fetchesLowestFirst();
    void relativeAddressGoesThroughDownloadEndpoint();
    void badPackageStartsNothing_data();
    void badPackageStartsNothing();
    void archiveEntriesStayInside_data();
    void archiveEntriesStayInside();
    void unpacksEveryArchiveAndStartsUpgrade();
    void silentModeKeepsLastArchiveOnly();
    void executablePackageStartsInsteadOfUpgrade();
    void failedStartIsReportedAndKillsNothing();
    void addressWithoutFileNameFetchesNothing();
    void signedPackages_data();
    void signedPackages();
    void unsignedProgramNeverRuns();
    void silentModeSkipsUnsignedPackages();
    void plainHttpOnlyToLoopback_data();
    void plainHttpOnlyToLoopback();

private:
    QList<UpgradeInfo*> keep(QList<UpgradeInfo*> list)
    {
        // Appended, not assigned: a test may call this more than once, and the earlier packages
        // must still be deleted in cleanup(). Returning the list lets a call be written inside the
        // arguments.
        owned.append(list);
        return list;
    }
    // Runs a Download over list; true when it reached "all done".
    bool runDownload(Download& download, const QList<UpgradeInfo*>& list, QStringList* messages);

    // Sets the package key to a fresh key's public half; the key signs what the test serves.
    void useKey(const SigningKey& key);

    // Outlives the test functions, and routes stay set between them; handlers therefore capture
    // their bodies by value and not by reference to a local.
    kvtest::TestHttpServer server;
    // Holds the public key files; removed with the test object.
    QTemporaryDir keys;
    QList<UpgradeInfo*> owned;
    // The folder Download unpacks into, asked for once in initTestCase and compared against
    // throughout.
    QString unpacked;
};

// The server must listen before its address is passed on. The record path goes into the
// environment because the started upgrade program inherits it.
void tst_VigilDownload::initTestCase()
{
    QVERIFY(server.start());
    useServices(server.url(QString()));
    qputenv("KORVANTA_UPGRADE_RECORD", QFile::encodeName(upgradeRecordPath()));
    file_utils::setAppDirForTesting(QStringLiteral(KORVANTA_BIN_DIR));
    unpacked = Download::unpackFolder();
}

// Runs before each data row as well. Several tests prove a refusal by the absence of the record or
// of the unpack folder, and others count requests, so leftovers from the row before would falsify
// them.
void tst_VigilDownload::init()
{
    QFile::remove(upgradeRecordPath());
    QDir(unpacked).removeRecursively();
    QDir(Download::packageFolder()).removeRecursively();
    server.clearRequests();
}

// Puts back the program folder, the package key and the service address whether or not the test
// changed them. Done here and not at the end of a test, because a failed check returns early.
void tst_VigilDownload::cleanup()
{
    qDeleteAll(owned);
    owned.clear();
    file_utils::setAppDirForTesting(QStringLiteral(KORVANTA_BIN_DIR));
    Config::setUpgradePublicKey(QString());
    Config::setUpgradeServiceUrl(server.url(QString()));
}

// Writes to the same file each time, so the latest key replaces the one before. It has to run
// before the download starts.
void tst_VigilDownload::useKey(const SigningKey& key)
{
    const QString path = keys.filePath("package-key.pem");
    QVERIFY(key.writePublicKey(path));
    Config::setUpgradePublicKey(path);
}

// Starts the list and waits for its end. False covers three cases: nothing could be started, a
// message stopped it, or 20 seconds passed; tests that expect a refusal tell them apart by the
// last message.
bool tst_VigilDownload::runDownload(Download& download, const QList<UpgradeInfo*>& list, QStringList* messages)
{
    // Connected before startNext(), which can report a failure before it returns. The connection
    // lasts as long as the Download, so messages sent later by setupEvent() arrive in the same
    // list.
    QObject::connect(&download, &Download::OnAppendInstallInfo, [messages](const QString& text) { messages->append(text); });
    QSignalSpy done(&download, &Download::OnDownloadFinishedReturn);
    download.setPackages(list);
    // An empty result means that no transfer began, so there would be nothing to wait for.
    if (download.startNext().isEmpty())
        return false;
    // Ends with "All done!" or with the first message that stops.
    const bool ended = QTest::qWaitFor([&] {
        return done.count() == 1 || (!messages->isEmpty() && !messages->last().contains(QLatin1String("finish")));
    }, 20000);
    if (!ended)
        qWarning() << "the download did not end:" << *messages;
    return done.count() == 1;
}

// The rows sit at the steps of 1024: 1023 is still bytes, 1024 is already 1KB.
void tst_VigilDownload::formatsSizes_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("bytes") << qint64(1023) << "1023B";
    QTest::newRow("kilobytes") << qint64(1024) << "1KB";
    QTest::newRow("megabytes") << qint64(200) * 1024 * 1024 << "200MB";
    // The first factor is qint64, so the product is computed in 64 bits; 3 * 1024 * 1024 * 1024 is
    // 3221225472, past the largest 32-bit int.
    QTest::newRow("past 2 GiB") << qint64(3) * 1024 * 1024 * 1024 << "3GB";
    // Four divisions by 1024 leave 5, one step past GB, where the text has a number and no unit.
    QTest::newRow("past GB, no unit") << qint64(5) * 1024 * 1024 * 1024 * 1024 << "5";
}

void tst_VigilDownload::formatsSizes()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(formatByteSize(bytes), text);
}

// The list is given highest first, so the order of the requests shows that the download sorts it
// by version.
void tst_VigilDownload::fetchesLowestFirst()
{
    const QByteArray a = zip({{"a.txt", "A"}});
    const QByteArray b = zip({{"b.txt", "B"}});
    server.route("/pkg/1525.zip", [a](const kvtest::HttpRequest&) { return HttpResponse::text(a, 200, "application/zip"); });
    server.route("/pkg/1530.zip", [b](const kvtest::HttpRequest&) { return HttpResponse::text(b, 200, "application/zip"); });
    Download download;
    QStringList messages;
    QVERIFY(runDownload(download, keep({package(1530, server.url("/pkg/1530.zip"), b),
                                        package(1525, server.url("/pkg/1525.zip"), a)}), &messages));
    const QList<kvtest::HttpRequest> requests = server.requests();
    // Exactly two: no package was fetched twice, and no signature was asked for, as this test sets
    // no package key.
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(0).path, QByteArray("/pkg/1525.zip"));
    QCOMPARE(requests.at(1).path, QByteArray("/pkg/1530.zip"));
    QCOMPARE(messages.last(), QStringLiteral("All done!"));
}

// An address without a scheme is a reference: it is passed as filePath to the download endpoint of
// the configured service.
void tst_VigilDownload::relativeAddressGoesThroughDownloadEndpoint()
{
    const QByteArray body = zip({{"x.txt", "X"}});
    server.route("/korvanta/packageVersionMgRestService/downloadPackage",
                 [body](const kvtest::HttpRequest&) { return HttpResponse::text(body, 200, "application/zip"); });
    Download download;
    QStringList messages;
    QVERIFY(runDownload(download, keep({package(1525, "pkg/1525.zip", body)}), &messages));
    QCOMPARE(server.lastRequest().path, QByteArray("/korvanta/packageVersionMgRestService/downloadPackage"));
    // The slash stays readable inside the value.
    QCOMPARE(server.lastRequest().query, QByteArray("filePath=pkg/1525.zip"));
    // The stored file is named after the last part of the reference, not after the endpoint's
    // path.
    QCOMPARE(download.finishedFiles(), QStringList{Download::packageFolder() + "/1525.zip"});
    QCOMPARE(filesBelow(unpacked), QStringList{"x.txt"});

    // A reference holding "&" stays one value.
    Download second;
    // runDownload() looks at the last message. The "All done!" of the first run would end its wait
    // at once.
    messages.clear();
    // The result is not used; what counts is the query that reached the server.
    runDownload(second, keep({package(1526, "pkg/a&b=c.zip", body)}), &messages);
    // "&" becomes %26 and "=" becomes %3D. Left as they are, the server would read a filePath of
    // "pkg/a" and a second parameter named b.
    QCOMPARE(server.lastRequest().query, QByteArray("filePath=pkg/a%26b%3Dc.zip"));
}

// The message separates the two stages: "Check ... invalid" when the body arrived but its digest
// is not accepted, "Download ... failed!" when the body did not arrive whole.
void tst_VigilDownload::badPackageStartsNothing_data()
{
    QTest::addColumn<QString>("md5");      // "<body>": the right one
    QTest::addColumn<int>("failure");      // 0 none, 1 cut mid-way, 2 HTTP 500 every time
    QTest::addColumn<QString>("message");
    // A package without a digest is refused like one with a wrong digest; a missing value does not
    // switch the check off.
    QTest::newRow("empty md5") << "" << 0 << "Check component \"Korvanta 1530\" invalid";
    QTest::newRow("wrong md5") << "0123456789abcdef0123456789abcdef" << 0 << "Check component \"Korvanta 1530\" invalid";
    QTest::newRow("body cut mid-way") << "<body>" << 1 << "Download component \"Korvanta 1530\" failed!";
    QTest::newRow("failing route") << "<body>" << 2 << "Download component \"Korvanta 1530\" failed!";
}

// The good 1525 is fetched first and passes, then 1530 fails. That even 1525 is not unpacked shows
// that unpacking waits until the whole list has passed.
void tst_VigilDownload::badPackageStartsNothing()
{
    QFETCH(QString, md5);
    QFETCH(int, failure);
    QFETCH(QString, message);
    const QByteArray good = zip({{"good.txt", "G"}});
    const QByteArray body = zip({{"payload.txt", QByteArray(64 * 1024, 'p')}});
    server.route("/pkg/1525.zip", [good](const kvtest::HttpRequest&) { return HttpResponse::text(good); });
    server.route("/pkg/1530.zip", [body, failure](const kvtest::HttpRequest&) {
        // Announces the full length and sends half: of a body of 1000 bytes, 500 would arrive.
        if (failure == 1)
            return HttpResponse::truncated(body.size(), body.size() / 2);
        if (failure == 2)
            return HttpResponse::error(500);
        return HttpResponse::text(body);
    });
    Download download;
    // A successful setupEvent() sends this signal once, so a count of zero shows that no hand-over
    // took place.
    QSignalSpy killed(&download, &Download::OnKillProcess);
    QStringList messages;
    QVERIFY(!runDownload(download, keep({package(1530, server.url("/pkg/1530.zip"), body, 2, md5),
                                         package(1525, server.url("/pkg/1525.zip"), good)}), &messages));
    QCOMPARE(messages.last(), message);
    QVERIFY(!messages.contains(QStringLiteral("All done!")));
    QVERIFY(!QFileInfo::exists(unpacked));
    // Nothing verified as a whole: the window never reaches the hand-over, nothing starts.
    QCOMPARE(killed.count(), 0);
    QVERIFY(!QFileInfo::exists(upgradeRecordPath()));
}

// Entry names that would place a file outside the unpack folder if they were joined to it as they
// stand, and one link.
void tst_VigilDownload::archiveEntriesStayInside_data()
{
    QTest::addColumn<QString>("entry");
    QTest::newRow("step out") << "../outside.txt";
    // Goes into sub, back out of it and then one folder further up, so looking at the start of the
    // name is not enough.
    QTest::newRow("deep step out") << "sub/../../outside.txt";
    QTest::newRow("absolute") << "/tmp/outside.txt";
    // On Linux a backslash is an ordinary character in a file name; the entry is refused all the
    // same.
    QTest::newRow("backslash step out") << "..\\outside.txt";
    // The "@" at the end marks the entry as a link, and its content is then the link's target.
    QTest::newRow("link") << "inner-link@";
}

void tst_VigilDownload::archiveEntriesStayInside()
{
    QFETCH(QString, entry);
    // The folder beside the unpack folder is where "../outside.txt" would land.
    const QString outside = QFileInfo(unpacked).absolutePath() + "/outside.txt";
    QFile::remove(outside);
    // The digest is that of this very body, so the refusal comes from the entries and not from the
    // digest. The harmless entry stands first, to see what becomes of files before the bad one.
    const QByteArray body = zip({{"fine.txt", "fine"}, {entry, entry.endsWith('@') ? QByteArray("/etc/passwd") : QByteArray("evil")}});
    server.route("/pkg/evil.zip", [body](const kvtest::HttpRequest&) { return HttpResponse::text(body); });
    Download download;
    QStringList messages;
    QVERIFY(!runDownload(download, keep({package(1530, server.url("/pkg/evil.zip"), body)}), &messages));
    QCOMPARE(messages.last(), QStringLiteral("Check component \"Korvanta 1530\" invalid"));
    QVERIFY(!QFileInfo::exists(outside));
    if (entry.startsWith('/'))
        QVERIFY(!QFileInfo::exists(entry));
    // The harmless first entry must not remain either: an archive is taken whole or not at all.
    QVERIFY(filesBelow(unpacked).isEmpty());
}

// Both archives hold common.txt, so its content shows the order of unpacking: 1525 first, then
// 1530 over it. Files found in one archive alone stay side by side.
void tst_VigilDownload::unpacksEveryArchiveAndStartsUpgrade()
{
    const QByteArray a = zip({{"common.txt", "from 1525"}, {"only1525/a.txt", "A"}});
    const QByteArray b = zip({{"common.txt", "from 1530"}, {"only1530/b.txt", "B"}});
    server.route("/pkg/1525.zip", [a](const kvtest::HttpRequest&) { return HttpResponse::text(a); });
    server.route("/pkg/1530.zip", [b](const kvtest::HttpRequest&) { return HttpResponse::text(b); });
    Download download;
    QSignalSpy killed(&download, &Download::OnKillProcess);
    QStringList messages;
    QVERIFY(runDownload(download, keep({package(1530, server.url("/pkg/1530.zip"), b),
                                        package(1525, server.url("/pkg/1525.zip"), a)}), &messages));
    QCOMPARE(filesBelow(unpacked), (QStringList{"common.txt", "only1525/a.txt", "only1530/b.txt"}));
    QFile common(unpacked + "/common.txt");
    QVERIFY(common.open(QIODevice::ReadOnly));
    QCOMPARE(common.readAll(), QByteArray("from 1530")); // the later archive wins

    // Set before setupEvent(), which passes it to the upgrade program as --v.
    download.setTargetVersion(1530);
    QVERIFY(download.setupEvent());
    // Sent before setupEvent() returns, so it needs no wait; the record is written by another
    // process and does.
    QCOMPARE(killed.count(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!upgradeRecord().isEmpty(), 10000);
    const QJsonObject record = upgradeRecord();
    QCOMPARE(record.value("arguments").toVariant().toStringList(),
             (QStringList{"--u=" + unpacked, "--r=Korvanta", "--v=1530"}));
    // The list the upgrade program saw in the folder it was given, which ties the argument to the
    // unpacked files.
    QCOMPARE(record.value("files").toVariant().toStringList(), (QStringList{"common.txt", "only1525/a.txt", "only1530/b.txt"}));
}

// The same two versions as in the test above, with a different outcome: the unpack folder holds
// the last archive's files and not a mix of both.
void tst_VigilDownload::silentModeKeepsLastArchiveOnly()
{
    const QByteArray a = zip({{"only1525.txt", "A"}});
    const QByteArray b = zip({{"only1530.txt", "B"}});
    server.route("/pkg/1525.zip", [a](const kvtest::HttpRequest&) { return HttpResponse::text(a); });
    server.route("/pkg/1530.zip", [b](const kvtest::HttpRequest&) { return HttpResponse::text(b); });
    SilenceInstall silent;
    QSignalSpy done(&silent, &SilenceInstall::OnUpgradeAllDownloadFinished);
    silent.start(keep({package(1530, server.url("/pkg/1530.zip"), b), package(1525, server.url("/pkg/1525.zip"), a)}));
    QVERIFY(done.wait(20000));
    // The signal's first argument is the folder with the unpacked files.
    QCOMPARE(done.first().first().toString(), unpacked);
    QCOMPARE(filesBelow(unpacked), QStringList{"only1530.txt"});
    // Silent mode stops at the unpacked folder; the upgrade program has not been started.
    QVERIFY(!QFileInfo::exists(upgradeRecordPath()));
}

void tst_VigilDownload::executablePackageStartsInsteadOfUpgrade()
{
    const QString marker = QDir::tempPath() + "/run-package-ran";
    QFile::remove(marker);
    // The script leaves a file behind when it runs, which is how the test sees that the package
    // itself was started.
    const QByteArray script = "#!/bin/sh\necho \"$0\" > '" + QFile::encodeName(marker) + "'\n";
    server.route("/pkg/setup.run", [script](const kvtest::HttpRequest&) { return HttpResponse::text(script); });

    // A wrong digest leaves the file stored but never executable.
    {
        // In a scope of its own, so this Download is gone before the next one stores a file of the
        // same name.
        Download refused;
        QStringList messages;
        QVERIFY(!runDownload(refused, keep({package(1530, server.url("/pkg/setup.run"), script, 2, md5("other"))}), &messages));
        const QFileInfo stored(Download::packageFolder() + "/setup.run");
        QVERIFY(stored.exists());
        // Execute permission is given after the check, so a refused program cannot be started from
        // the package folder.
        QVERIFY(!stored.isExecutable());
    }

    Download download;
    QSignalSpy killed(&download, &Download::OnKillProcess);
    QStringList messages;
    QVERIFY(runDownload(download, keep({package(1530, server.url("/pkg/setup.run"), script)}), &messages));
    // For a package that is a program, setupEvent() starts the stored file itself. The missing
    // record further down shows that the upgrade program was not used.
    QVERIFY(download.setupEvent());
    QCOMPARE(killed.count(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker), 10000);
    QVERIFY(!QFileInfo::exists(upgradeRecordPath()));
}

void tst_VigilDownload::failedStartIsReportedAndKillsNothing()
{
    const QByteArray a = zip({{"a.txt", "A"}});
    server.route("/pkg/1525.zip", [a](const kvtest::HttpRequest&) { return HttpResponse::text(a); });
    Download download;
    QSignalSpy killed(&download, &Download::OnKillProcess);
    QStringList messages;
    QVERIFY(runDownload(download, keep({package(1525, server.url("/pkg/1525.zip"), a)}), &messages));
    // Swapped after the download has succeeded, so that the start is the step that fails.
    QTemporaryDir empty; // no upgrade program there
    file_utils::setAppDirForTesting(empty.path());
    QVERIFY(!download.setupEvent());
    // The signal that ends the running program follows a successful start; when the start fails,
    // the user keeps the program they have.
    QCOMPARE(killed.count(), 0);
    QCOMPARE(messages.last(), QStringLiteral("Start \"Upgrade\" failed!"));
}

void tst_VigilDownload::addressWithoutFileNameFetchesNothing()
{
    Download download;
    QStringList messages;
    QObject::connect(&download, &Download::OnAppendInstallInfo, [&messages](const QString& text) { messages << text; });
    // "%2E%2E" decodes to "..", which names a folder step and gives no file name to store under.
    download.setPackages(keep({package(1530, server.url("/pkg/%2E%2E"), "x")}));
    // Called directly, as the refusal comes before any transfer: the message is there when
    // startNext() returns, without an event loop.
    QVERIFY(download.startNext().isEmpty());
    QCOMPARE(messages, QStringList{"Download component \"Korvanta 1530\" failed!"});
    QCOMPARE(server.requestCount(), 0);
}

// In each row the package and its digest match, so the signature alone decides whether it is
// accepted.
void tst_VigilDownload::signedPackages_data()
{
    QTest::addColumn<QString>("signature"); // how the served signature is made
    QTest::addColumn<bool>("relative");     // a reference resolved by the download endpoint
    QTest::addColumn<bool>("accepted");
    QTest::newRow("signed") << "good" << false << true;
    QTest::newRow("signed, through the endpoint") << "good" << true << true;
    QTest::newRow("no signature") << "none" << false << false;
    QTest::newRow("no signature, through the endpoint") << "none" << true << false;
    QTest::newRow("signed by another key") << "other key" << false << false;
    // Made with the right key over different bytes: a valid signature has to belong to this
    // package.
    QTest::newRow("signature of another package") << "other body" << false << false;
    QTest::newRow("garbage") << "garbage" << false << false;
    QTest::newRow("empty") << "empty" << false << false;
    // The served signature is good here. A configured key that cannot be read refuses the package
    // and does not turn the check off.
    QTest::newRow("key file unreadable") << "no key" << false << false;
}

void tst_VigilDownload::signedPackages()
{
    QFETCH(QString, signature);
    QFETCH(bool, relative);
    QFETCH(bool, accepted);
    SigningKey key;
    SigningKey other;
    useKey(key);
    // Replaces the path set by useKey() with one where no file exists.
    if (signature == QLatin1String("no key"))
        Config::setUpgradePublicKey(keys.filePath("missing.pem"));

    const QByteArray body = zip({{"signed.txt", "S"}});
    // Stays empty for both "none" and "empty"; what differs is the answer, 404 for the first and
    // 200 with an empty body for the second.
    QByteArray sig;
    if (signature == QLatin1String("good") || signature == QLatin1String("no key"))
        sig = key.sign(body);
    else if (signature == QLatin1String("other key"))
        sig = other.sign(body);
    else if (signature == QLatin1String("other body"))
        sig = key.sign(zip({{"other.txt", "O"}}));
    else if (signature == QLatin1String("garbage"))
        sig = "not a signature";
    const bool served = signature != QLatin1String("none");
    const HttpResponse sigAnswer = served ? HttpResponse::text(sig) : HttpResponse::error(404);
    // Package and signature share one endpoint path, so one handler serves both and tells them
    // apart by the ".sig" at the end of the query.
    if (relative) {
        server.route("/korvanta/packageVersionMgRestService/downloadPackage",
                     [body, sigAnswer](const kvtest::HttpRequest& request) {
                         return request.query.endsWith(".sig") ? sigAnswer : HttpResponse::text(body);
                     });
    } else {
        server.route("/pkg/1530.zip", HttpResponse::text(body));
        server.route("/pkg/1530.zip.sig", sigAnswer);
    }

    Download download;
    QSignalSpy killed(&download, &Download::OnKillProcess);
    QStringList messages;
    const QString url = relative ? QStringLiteral("pkg/1530.zip") : server.url("/pkg/1530.zip");
    QCOMPARE(runDownload(download, keep({package(1530, url, body)}), &messages), accepted);
    // The signature was asked for beside the package.
    if (relative)
        QCOMPARE(server.lastRequest().query, QByteArray("filePath=pkg/1530.zip.sig"));
    else if (signature != QLatin1String("no key"))
        QCOMPARE(server.lastRequest().path, QByteArray("/pkg/1530.zip.sig"));
    // Acceptance means unpacked files and "All done!"; a refusal reads like a wrong digest and
    // leaves no unpack folder.
    if (accepted) {
        QCOMPARE(filesBelow(unpacked), QStringList{"signed.txt"});
        QCOMPARE(messages.last(), QStringLiteral("All done!"));
    } else {
        QCOMPARE(messages.last(), QStringLiteral("Check component \"Korvanta 1530\" invalid"));
        QVERIFY(!QFileInfo::exists(unpacked));
        QCOMPARE(killed.count(), 0);
    }
    // Holds in both cases: the signature file is not left among the packages.
    QVERIFY(!QFileInfo::exists(Download::packageFolder() + "/1530.zip.sig"));
}

// The digest is right in both halves; they differ in the key that signed the script.
void tst_VigilDownload::unsignedProgramNeverRuns()
{
    const QString marker = QDir::tempPath() + "/unsigned-package-ran";
    QFile::remove(marker);
    const QByteArray script = "#!/bin/sh\necho ran > '" + QFile::encodeName(marker) + "'\n";
    SigningKey key;
    SigningKey other;
    useKey(key);
    server.route("/pkg/setup.run", HttpResponse::text(script));
    server.route("/pkg/setup.run.sig", HttpResponse::text(other.sign(script)));
    {
        // Scoped so that the refused Download is gone before the same address is fetched again.
        Download refused;
        QSignalSpy killed(&refused, &Download::OnKillProcess);
        QStringList messages;
        QVERIFY(!runDownload(refused, keep({package(1530, server.url("/pkg/setup.run"), script)}), &messages));
        QCOMPARE(killed.count(), 0);
        // A refused file does not count as finished, so there is nothing for setupEvent() to
        // start.
        QVERIFY(refused.finishedFiles().isEmpty());
        QVERIFY(!QFileInfo(Download::packageFolder() + "/setup.run").isExecutable());
    }
    // The same program, signed with the configured key, runs.
    server.route("/pkg/setup.run.sig", HttpResponse::text(key.sign(script)));
    Download download;
    QStringList messages;
    QVERIFY(runDownload(download, keep({package(1530, server.url("/pkg/setup.run"), script)}), &messages));
    QVERIFY(download.setupEvent());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker), 10000);
}

// Silent mode passes over a refused package and still finishes, where Download stops at the first
// one.
void tst_VigilDownload::silentModeSkipsUnsignedPackages()
{
    SigningKey key;
    useKey(key);
    const QByteArray a = zip({{"only1525.txt", "A"}});
    const QByteArray b = zip({{"only1530.txt", "B"}});
    server.route("/pkg/1525.zip", HttpResponse::text(a));
    server.route("/pkg/1525.zip.sig", HttpResponse::text(key.sign(a)));
    server.route("/pkg/1530.zip", HttpResponse::text(b));
    server.route("/pkg/1530.zip.sig", HttpResponse::text(key.sign(a))); // not b's
    SilenceInstall silent;
    QSignalSpy done(&silent, &SilenceInstall::OnUpgradeAllDownloadFinished);
    silent.start(keep({package(1530, server.url("/pkg/1530.zip"), b), package(1525, server.url("/pkg/1525.zip"), a)}));
    QVERIFY(done.wait(20000));
    // With two good packages 1530 would be the one kept, as silentModeKeepsLastArchiveOnly shows.
    // Its signature does not fit, so the files of 1525 remain.
    QCOMPARE(filesBelow(unpacked), QStringList{"only1525.txt"});
}

// The rule is checked for both sources of an address: the one in the package and the one built
// from the configured service.
void tst_VigilDownload::plainHttpOnlyToLoopback_data()
{
    QTest::addColumn<bool>("relative"); // through the configured download endpoint
    QTest::newRow("package address") << false;
    QTest::newRow("download endpoint") << true;
}

void tst_VigilDownload::plainHttpOnlyToLoopback()
{
    QFETCH(bool, relative);
    // A listener on this machine's outside address: nothing may reach it over plain http.
    QTcpServer outside;
    // An address of this machine that is not loopback makes a real listener possible, so a
    // connection attempt would be seen and not just assumed.
    QString host = outsideAddress();
    if (host.isEmpty() || !outside.listen(QHostAddress(host)))
        host = QStringLiteral("192.0.2.10"); // no outside address here: the log alone tells
    // The listener picks a free port itself. Without one, 80 merely completes the address.
    const QString base = QStringLiteral("http://%1:%2").arg(host).arg(outside.isListening() ? outside.serverPort() : 80);
    if (relative)
        Config::setUpgradeServiceUrl(base);

    // Started before startNext(), because the refusal is logged during that call.
    kvtest::LogCapture log;
    Download download;
    QStringList messages;
    QObject::connect(&download, &Download::OnAppendInstallInfo, [&messages](const QString& text) { messages << text; });
    download.setPackages(keep({package(1530, relative ? QStringLiteral("pkg/1530.zip") : base + "/pkg/1530.zip", "x")}));
    // Refused before a transfer begins, so the result is empty and the message is already there.
    QVERIFY(download.startNext().isEmpty());
    QCOMPARE(messages, QStringList{"Download component \"Korvanta 1530\" failed!"});
    QVERIFY(log.contains(QStringLiteral("neither https nor loopback")));

    SilenceInstall silent;
    QSignalSpy done(&silent, &SilenceInstall::OnUpgradeAllDownloadFinished);
    silent.start(keep({package(1530, relative ? QStringLiteral("pkg/1530.zip") : base + "/pkg/1530.zip", "x")}));
    // No wait: with its one package refused, silent mode sends the signal from within start(), so
    // the spy has to be connected before.
    QCOMPARE(done.count(), 1);
    QVERIFY(filesBelow(unpacked).isEmpty());

    if (outside.isListening()) {
        // Gives a connection 300 ms to show up; false means that none did. Without a listener this
        // part is skipped and the log line checked above is the evidence.
        QVERIFY(!outside.waitForNewConnection(300));
        QVERIFY(!outside.hasPendingConnections());
    }
}

// Creates a QCoreApplication: the downloads need an event loop but no display.
QTEST_GUILESS_MAIN(tst_VigilDownload)
#include "tst_vigildownload.moc"
