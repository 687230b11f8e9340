// The favicon index: its file as read and written, host lookups, and the import of icons from
// data URL texts on a pool thread, also while the main thread reads and records icons.
#include "FaviconManager.h"
#include "paths.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

// Drives the one FaviconManager instance against a real index file and checks both what it answers
// and what it leaves on disk. Before a test function or data row runs, init() deletes the index
// and has the manager load again, so no case sees the hosts of an earlier one. Recording with
// setFavicon() is checked straight after the call, while importIcons() works in the background and
// is waited for with the event loop running. The table-driven tests pair a file content or a data
// URL with the lookup result it must give.
class TestFaviconManager : public QObject {
    Q_OBJECT

private:
    FaviconManager* favicons() { return FaviconManager::instance(); }
    QString cacheDir() const { return QDir::cleanPath(QString::fromStdString(GetCachePath())); }
    QString indexPath() { return favicons()->filePath(); }
    // Lists the copies put aside next to the index, matched by its file name plus ".unreadable-".
    // The folder is read on each call, so the result reflects the disk at that moment.
    QStringList asides()
    {
        const QFileInfo info(indexPath());
        return QDir(info.absolutePath()).entryList({info.fileName() + QStringLiteral(".unreadable-*")}, QDir::Files);
    }
    // Puts the index into a known state: old copies go first so that a later count starts from
    // zero, and empty contents mean no file at all rather than a file of zero bytes.
    void reset(const QByteArray& contents)
    {
        const QFileInfo info(indexPath());
        for (const QString& name : asides())
            QFile::remove(info.absolutePath() + QLatin1Char('/') + name);
        QFile::remove(indexPath());
        if (!contents.isEmpty()) {
            // The inner scope closes the file, and so flushes it, before loadFavicons() reads it
            // below.
            QFile file(indexPath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(contents);
        }
        // The instance outlives the test, so its index in memory has to be read again once the
        // file under it has changed.
        favicons()->loadFavicons();
    }
    QByteArray indexBytes()
    {
        QFile file(indexPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        // Set before indexPath() first asks for the manager, so that a path built from the
        // application name is already the test's own.
        QCoreApplication::setApplicationName(QStringLiteral("kvfavicon"));
        QDir().mkpath(QFileInfo(indexPath()).absolutePath());
    }
    void init() { reset(QByteArray()); }

    void loadsFileContents_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("keptAside");
        QTest::newRow("missing") << QByteArray() << "a.test" << "" << false;
        QTest::newRow("an index") << QByteArray("{\"a.test\":\"/c/a.png\",\"b.test\":\"/c/b.ico\"}") << "b.test"
                                  << "/c/b.ico" << false;
        // Valid JSON with an array at the top is handled like broken JSON: nothing is loaded and
        // the file is kept aside.
        QTest::newRow("wrong kind") << QByteArray("[\"a.test\"]") << "a.test" << "" << true;
        QTest::newRow("invalid JSON") << QByteArray("{\"a.test\":\"/c/a.p") << "a.test" << "" << true;
        // A value of the wrong type costs only its own lookup; the file still counts as readable
        // and stays in place.
        QTest::newRow("a number among strings") << QByteArray("{\"a.test\":5,\"b.test\":\"/c/b.ico\"}") << "a.test" << ""
                                                << false;
    }
    void loadsFileContents()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QString, host);
        QFETCH(QString, expected);
        QFETCH(bool, keptAside);
        reset(contents);
        QCOMPARE(favicons()->getFavicon(QStringLiteral("http://") + host + QStringLiteral("/page?q=1")), expected);
        QCOMPARE(asides().size(), keptAside ? 1 : 0);
        if (keptAside) {
            QFile aside(QFileInfo(indexPath()).absolutePath() + QLatin1Char('/') + asides().first());
            QVERIFY(aside.open(QIODevice::ReadOnly));
            // The copy must be the original byte for byte, so that nothing the user had is lost
            // when a new index is started.
            QCOMPARE(aside.readAll(), contents);
        }
    }

    void looksUpAndRecordsByHost()
    {
        // Both b.test addresses share one entry whatever their scheme and path, so the second call
        // replaces b1.png with b2.png. The port of a.test:8080 is dropped from the key, and an
        // address without a host or an empty icon path records nothing.
        favicons()->setFavicon(QStringLiteral("http://b.test/one"), QStringLiteral("/c/b1.png"));
        favicons()->setFavicon(QStringLiteral("https://b.test/two"), QStringLiteral("/c/b2.png"));
        favicons()->setFavicon(QStringLiteral("http://a.test:8080/"), QStringLiteral("/c/a.png"));
        favicons()->setFavicon(QStringLiteral("about:blank"), QStringLiteral("/c/x.png"));
        favicons()->setFavicon(QStringLiteral("http://c.test/"), QString());
        QCOMPARE(favicons()->getFavicon(QStringLiteral("http://b.test/other")), QStringLiteral("/c/b2.png"));
        QCOMPARE(favicons()->getFavicon(QStringLiteral("about:blank")), QString());
        QCOMPARE(favicons()->getFavicon(QString()), QString());
        QCOMPARE(favicons()->getFavicon(QStringLiteral("file:///tmp/x.html")), QString());
        QCOMPARE(favicons()->getFavicon(QStringLiteral("http://c.test/")), QString());
        // Five calls leave two entries. QJsonObject sorts its keys, so a.test comes first although
        // b.test was recorded earlier, and the bytes can be compared exactly. No event loop runs
        // in between, so setFavicon() must have written the file before returning.
        QCOMPARE(indexBytes(), QByteArray("{\"a.test\":\"/c/a.png\",\"b.test\":\"/c/b2.png\"}"));
        // Qt's permission flags use one hex digit per class of user, so 0x0077 covers group and
        // others; neither may have access.
        QCOMPARE(QFile::permissions(indexPath()) & 0x0077, QFileDevice::Permissions());
    }

    void importsIcons_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("fileName"); // empty: skipped
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("png base64") << "http://png.test/x" << "data:image/png;base64," + QString::fromLatin1(QByteArray("\x89PNG").toBase64())
                                    << "png.test.png" << QByteArray("\x89PNG");
        // Without a media type the suffix falls back to ico; QUJD is the base64 form of ABC.
        QTest::newRow("no subtype") << "http://ico.test/" << "data:;base64,QUJD" << "ico.test.ico" << QByteArray("ABC");
        // Without ";base64" the payload is stored as it stands, and the whole subtype, plus sign
        // included, becomes the suffix.
        QTest::newRow("plain payload") << "http://plain.test/" << "data:image/svg+xml,<svg/>" << "plain.test.svg+xml"
                                       << QByteArray("<svg/>");
        QTest::newRow("no comma") << "http://nocomma.test/" << "data:image/png;base64" << "" << QByteArray();
        QTest::newRow("no host") << "about:blank" << "data:image/png;base64,QUJD" << "" << QByteArray();
        QTest::newRow("subtype leading out") << "http://dots.test/" << "data:image/..;base64,QUJD" << "" << QByteArray();
    }
    void importsIcons()
    {
        QFETCH(QString, url);
        QFETCH(QString, icon);
        QFETCH(QString, fileName);
        QFETCH(QByteArray, bytes);
        // A marker entry shows when the import's results have reached the index.
        favicons()->importIcons({{url, icon}, {QStringLiteral("http://zz-marker.test/"), QStringLiteral("data:,M")}});
        // The results arrive while the event loop runs, which this macro does between its tries.
        // Even "data:,M", with no type and a single byte, counts as an icon.
        QTRY_VERIFY_WITH_TIMEOUT(!favicons()->getFavicon(QStringLiteral("http://zz-marker.test/")).isEmpty(), 10000);
        const QString recorded = favicons()->getFavicon(url);
        if (fileName.isEmpty()) {
            // With the marker already in, an empty answer means the entry was skipped and not
            // merely late.
            QCOMPARE(recorded, QString());
            return;
        }
        QCOMPARE(recorded, cacheDir() + QLatin1Char('/') + fileName);
        QFile file(recorded);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), bytes);
        // Checks the file as well as the memory. It is parsed rather than compared as bytes
        // because the marker is in it too.
        const QJsonObject index = QJsonDocument::fromJson(indexBytes()).object();
        QCOMPARE(index.value(QUrl(url).host()).toString(), recorded);
    }

    void iconThatCannotBeWrittenIsNotRecorded()
    {
        // A folder where the icon file should go makes the write fail.
        QDir().mkpath(cacheDir() + QStringLiteral("/blocked.test.png"));
        // The second entry also shows that one failed write does not hold back the rest of the
        // import.
        favicons()->importIcons({{QStringLiteral("http://blocked.test/"), QStringLiteral("data:image/png;base64,QUJD")},
                                 {QStringLiteral("http://zz-marker2.test/"), QStringLiteral("data:,M")}});
        QTRY_VERIFY_WITH_TIMEOUT(!favicons()->getFavicon(QStringLiteral("http://zz-marker2.test/")).isEmpty(), 10000);
        QCOMPARE(favicons()->getFavicon(QStringLiteral("http://blocked.test/")), QString());
    }

    void emptyImportWritesNothing()
    {
        favicons()->importIcons({});
        // Gives a result that might have been queued its turn before the file is looked for.
        QCoreApplication::processEvents();
        QVERIFY(!QFile::exists(indexPath()));
    }

    void importRacingTheMainThreadLosesNothing()
    {
        QMap<QString, QString> icons;
        for (int i = 0; i < 1000; ++i)
            icons.insert(QStringLiteral("http://imp%1.test/").arg(i), QStringLiteral("data:image/png;base64,QUJD"));
        favicons()->importIcons(icons);
        int own = 0;
        auto allImported = [&] {
            for (int i = 0; i < 1000; ++i)
                if (favicons()->getFavicon(QStringLiteral("http://imp%1.test/x").arg(i)).isEmpty())
                    return false;
            return true;
        };
        QElapsedTimer timer;
        timer.start();
        // Each round adds an entry of the main thread's own, then lets import results in. The time
        // limit ends the loop if an import entry is lost, and the check after it then fails.
        while (!allImported() && timer.elapsed() < 20000) {
            favicons()->setFavicon(QStringLiteral("http://own%1.test/").arg(own), QStringLiteral("/c/own.png"));
            ++own;
            QCoreApplication::processEvents();
        }
        QVERIFY(allImported());
        // Reading the file again shows that the disk holds all 1000 imported hosts, not just the
        // memory.
        favicons()->loadFavicons();
        QVERIFY(allImported());
        // An import that replaced the index with its own set, instead of adding to it, would lose
        // these entries.
        for (int i = 0; i < own; ++i)
            QCOMPARE(favicons()->getFavicon(QStringLiteral("http://own%1.test/").arg(i)), QStringLiteral("/c/own.png"));
    }
};

QTEST_GUILESS_MAIN(TestFaviconManager)
#include "tst_faviconmanager.moc"
