// The per-site zoom store: the keys addresses are stored under, its file as written and read back,
// a file it cannot read kept aside, a failed write, and a fresh store after the application quits.
#include "BrowserScaleMgr.h"
#include "FileSizeLimit.h"
#include "LogCapture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

// Cases share the one store that instance() hands out and the file at its filePath(). QtTest runs
// init() before each case and each data row; it deletes the file with its set-aside copies and has
// the store load again, so a case starts without entries. The cases then go through setScale and
// getScale and compare the bytes on disk. The last case ends the store together with the
// application, and since QtTest runs slots in the order they are declared, a new case belongs
// above it.
class TestBrowserScaleMgr : public QObject {
    Q_OBJECT

private:
    BrowserScaleMgr* store() { return BrowserScaleMgr::instance(); }
    QString path() { return store()->filePath(); }
    // Bare file names, as entryList gives them without the folder; a caller that opens or removes
    // one has to put the folder in front. The folder is read anew at each call.
    QStringList asides()
    {
        const QFileInfo info(path());
        return QDir(info.absolutePath()).entryList({info.fileName() + QStringLiteral(".unreadable-*")}, QDir::Files);
    }
    // A missing file and an empty one both give an empty array, so a comparison with real content
    // also proves that the file is there.
    QByteArray fileBytes()
    {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // With exists false there is no file at all, which is a different start from an empty file:
    // the "empty file" row below passes empty contents and leaves exists true.
    void reset(const QByteArray& contents, bool exists = true)
    {
        for (const QString& name : asides())
            QFile::remove(QFileInfo(path()).absolutePath() + QLatin1Char('/') + name);
        QFile::remove(path());
        if (exists) {
            QFile file(path());
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(contents), qint64(contents.size()));
        }
        // The store holds its factors in memory, so deleting the file alone would leave those of
        // the previous case in place.
        store()->loadScales();
    }

private slots:
    void init() { reset(QByteArray(), false); }

    void keys_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("key");
        QTest::newRow("empty") << "" << "";
        QTest::newRow("about:blank") << "about:blank" << "";
        QTest::newRow("data address") << "data:text/html,<p>x</p>" << "";
        QTest::newRow("path and query") << "http://his.test/ward/list?bed=4#top" << "his.test";
        QTest::newRow("other scheme and port") << "https://his.test:8443/other" << "his.test";
        QTest::newRow("local file") << "file:///srv/docs/a b.html" << "file:///srv/docs/a b.html";
        // Has to give the same key as the row before it, or one file would get two entries, one
        // for "a b" and one for "a%20b".
        QTest::newRow("local file, encoded") << "file:///srv/docs/a%20b.html" << "file:///srv/docs/a b.html";
    }
    void keys()
    {
        QFETCH(QString, url);
        QFETCH(QString, key);
        QCOMPARE(BrowserScaleMgr::scaleKey(url), key);
    }

    void sharedAndSeparateEntries()
    {
        store()->setScale(QStringLiteral("http://his.test/ward/list"), 1.25);
        QCOMPARE(store()->getScale(QStringLiteral("https://his.test:8443/report?id=1")), 1.25);
        // 0.0 is the answer for a site without an entry; it cannot be mistaken for a stored
        // factor, as no case stores 0.
        QCOMPARE(store()->getScale(QStringLiteral("http://other.test/ward/list")), 0.0);
        store()->setScale(QStringLiteral("file:///srv/docs/a.html"), 0.75);
        store()->setScale(QStringLiteral("file:///srv/docs/b.html"), 1.5);
        QCOMPARE(store()->getScale(QStringLiteral("file:///srv/docs/a.html")), 0.75);
        QCOMPARE(store()->getScale(QStringLiteral("file:///srv/docs/b.html")), 1.5);
        // A site set back to 100 % keeps its entry.
        store()->setScale(QStringLiteral("https://his.test/"), 1.0);
        QCOMPARE(store()->getScale(QStringLiteral("http://his.test/ward/list")), 1.0);
        // The exact text pins the form of the file: one compact object, keys sorted ("file" before
        // "his"), the three his.test addresses merged into one entry, and 1.0 written as 1.
        QCOMPARE(fileBytes(),
                 QByteArray("{\"file:///srv/docs/a.html\":0.75,\"file:///srv/docs/b.html\":1.5,\"his.test\":1}"));
        // 0x0077 covers the group bits (0x0070) and the bits for others (0x0007). None may be set,
        // so only the file's owner can read it.
        QCOMPARE(QFile::permissions(path()) & 0x0077, QFileDevice::Permissions());
    }

    void addressesWithoutKeyWriteNothing_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("empty") << "";
        QTest::newRow("about:blank") << "about:blank";
        QTest::newRow("no host") << "mailto:ward@his.test";
    }
    void addressesWithoutKeyWriteNothing()
    {
        QFETCH(QString, url);
        store()->setScale(QStringLiteral("http://a.test/"), 1.1);
        const QByteArray before = fileBytes();
        // The time is compared as well as the bytes, because a needless rewrite with the same
        // contents would leave the bytes equal.
        const QDateTime modified = QFileInfo(path()).lastModified();
        store()->setScale(url, 2.0);
        QCOMPARE(store()->getScale(url), 0.0);
        QCOMPARE(fileBytes(), before);
        QCOMPARE(QFileInfo(path()).lastModified(), modified);
    }

    void roundTrip()
    {
        store()->setScale(QStringLiteral("http://b.test/"), 1.75);
        store()->setScale(QStringLiteral("http://a.test/x"), 0.33);
        // Same host as the first call, so 2.5 replaces 1.75 instead of adding an entry.
        store()->setScale(QStringLiteral("http://b.test/y"), 2.5);
        QCOMPARE(fileBytes(), QByteArray("{\"a.test\":0.33,\"b.test\":2.5}"));
        store()->loadScales();
        QCOMPARE(store()->getScale(QStringLiteral("https://a.test/")), 0.33);
        QCOMPARE(store()->getScale(QStringLiteral("https://b.test/")), 2.5);
    }

    void readsFiles_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<double>("aTest");
        QTest::addColumn<bool>("keptAside");
        QTest::newRow("an object") << QByteArray("{\"a.test\":1.5,\"b.test\":0.5}") << 1.5 << false;
        QTest::newRow("spaced, unsorted") << QByteArray("{ \"b.test\": 0.5,\n \"a.test\": 3 }\n") << 3.0 << false;
        // The file as a whole is a good object, so it stays where it is; only the value is passed
        // over, since text is not taken for a number.
        QTest::newRow("a text value") << QByteArray("{\"a.test\":\"1.5\"}") << 0.0 << false;
        QTest::newRow("empty file") << QByteArray() << 0.0 << false;
        QTest::newRow("an array") << QByteArray("[{\"a.test\":1.5}]") << 0.0 << true;
        QTest::newRow("broken JSON") << QByteArray("{\"a.test\":1.") << 0.0 << true;
        // Valid JSON, yet not an object, so it is treated like the array and the broken text.
        QTest::newRow("null") << QByteArray("null") << 0.0 << true;
    }
    void readsFiles()
    {
        QFETCH(QByteArray, contents);
        QFETCH(double, aTest);
        QFETCH(bool, keptAside);
        reset(contents);
        QCOMPARE(store()->getScale(QStringLiteral("http://a.test/")), aTest);
        // init() has removed older copies, so the count comes from this one load.
        QCOMPARE(asides().size(), keptAside ? 1 : 0);
        // What was there survives the next write, beside the new file.
        store()->setScale(QStringLiteral("http://c.test/"), 1.25);
        QVERIFY(fileBytes().contains("\"c.test\":1.25"));
        if (keptAside) {
            QFile aside(QFileInfo(path()).absolutePath() + QLatin1Char('/') + asides().constFirst());
            QVERIFY(aside.open(QIODevice::ReadOnly));
            QCOMPARE(aside.readAll(), contents);
        }
    }

    void failedWriteIsLoggedAndKeepsTheOldFile()
    {
        store()->setScale(QStringLiteral("http://a.test/"), 1.1);
        // This is {"a.test":1.1}, 14 bytes, and that length becomes the limit. Adding the long
        // host takes the text well past it.
        const QByteArray before = fileBytes();
        kvtest::LogCapture log;
        // Files may grow no further than the old one: the rewrite with a longer key fails.
        kvtest::FileSizeLimit limit(static_cast<rlim_t>(before.size()));
        QVERIFY(limit.isActive());
        store()->setScale(QStringLiteral("http://a-much-longer-host-name.test/"), 1.5);
        // Lifted before the write further down, which has to succeed with more than 14 bytes.
        limit.release();
        QCOMPARE(fileBytes(), before);
        QVERIFY(log.contains(QStringLiteral("BrowserScaleMgr::setScale")));
        QVERIFY(log.contains(QStringLiteral("cannot write")));
        // The factor stays in memory and reaches the file with the next write.
        QCOMPARE(store()->getScale(QStringLiteral("http://a-much-longer-host-name.test/")), 1.5);
        store()->setScale(QStringLiteral("http://b.test/"), 0.9);
        QCOMPARE(fileBytes(), QByteArray("{\"a-much-longer-host-name.test\":1.5,\"a.test\":1.1,\"b.test\":0.9}"));
        const QStringList left = QDir(QFileInfo(path()).absolutePath())
                                     .entryList({QFileInfo(path()).fileName() + QStringLiteral("*")}, QDir::Files);
        // Only the store's own file may carry this name prefix: the failed write leaves no partial
        // or set-aside file behind.
        QCOMPARE(left, QStringList{QFileInfo(path()).fileName()});
    }

    // Last: runs the application's quit.
    void freshStoreAfterQuit()
    {
        store()->setScale(QStringLiteral("http://a.test/"), 1.5);
        // A QPointer turns null when its object is destroyed, which is how the end of the store is
        // seen.
        QPointer<BrowserScaleMgr> first = store();
        // Taken while the first store lives. Asking path() after the quit would create the new
        // store, and it would read the file before the edit.
        const QString file = path();
        kvtest::LogCapture log;
        // quit() has no effect before the event loop runs, so it is queued to run inside exec().
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QCoreApplication::exec();
        QVERIFY(first.isNull());
        QVERIFY(log.contains(QStringLiteral("BrowserScaleMgr::~BrowserScaleMgr")));
        // Written by hand while no store exists: the new one reads the file.
        {
            // The inner block closes the file, and so flushes it, before the new store reads it.
            QFile edited(file);
            QVERIFY(edited.open(QIODevice::WriteOnly));
            edited.write("{\"a.test\":0.8}");
        }
        // 0.8 can only come from the edited file; 1.5 would mean that the old factors had lived
        // on.
        QCOMPARE(store()->getScale(QStringLiteral("http://a.test/")), 0.8);
    }
};

QTEST_GUILESS_MAIN(TestBrowserScaleMgr)
#include "tst_browserscalemgr.moc"
