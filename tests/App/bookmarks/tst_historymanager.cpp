// The history store: its file as written and as read back, the rules that fold visits together,
// removal and clearing across restarts, and a writer killed in the middle of its writes.
#include "HistoryInfo.h"
#include "HistoryManager.h"
#include "HistoryManagerThread.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <signal.h>

// Exercises the HistoryManager singleton through its public calls and the file it keeps, mostly by
// making visits, restarting and comparing the records. release() waits for the pending write and
// drops the instance; the next instance() call makes a new one that reads the file, which is how a
// restart is played here. init() clears the history and releases the manager, so a test begins
// without records, file or kept-aside copies. The last test uses a separate writer process, since
// it has to be killed.
class TestHistoryManager : public QObject {
    Q_OBJECT

private:
    // Taken once from the manager, so that the path can be used after release() without bringing a
    // new instance to life.
    QString path_;
    const QString& path() const { return path_; }
    // The manager is released first: a write still pending could otherwise replace these bytes,
    // and a living instance would not read them.
    void writeRaw(const QByteArray& bytes)
    {
        HistoryManager::release();
        QFile file(path());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    QStringList asides() const
    {
        const QFileInfo info(path());
        return QDir(info.absolutePath()).entryList({info.fileName() + QStringLiteral(".unreadable-*")}, QDir::Files);
    }
    void removeAsides()
    {
        const QFileInfo info(path());
        for (const QString& name : asides())
            QFile::remove(info.absolutePath() + QLatin1Char('/') + name);
    }
    // Gives the addresses in record order, newest visit first. After a release() this call is also
    // what makes the manager load the file.
    static QStringList addresses()
    {
        QStringList list;
        for (const HistoryInfo* info : HistoryManager::instance()->records())
            list << info->address;
        return list;
    }
    // The record is created on the heap and handed to the manager; the tests do not delete it.
    static void visit(const QString& address, const QDateTime& time, const QString& title = QString())
    {
        HistoryManager::instance()->addHistory(new HistoryInfo(time, QIcon(), title, address));
    }
    void restart()
    {
        HistoryManager::release();
        HistoryManager::instance();
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("kvhistory"));
        path_ = HistoryManager::instance()->filePath();
        QDir().mkpath(QFileInfo(path()).absolutePath());
    }
    void init()
    {
        // Clearing needs a living instance and also deletes the file, so it comes before the
        // release; the next instance then starts from nothing.
        HistoryManager::instance()->clearHistory();
        HistoryManager::release();
        removeAsides();
    }

    void loadsFileContents_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("keptAside");
        QTest::newRow("missing") << QByteArray() << QStringList() << false;
        QTest::newRow("wrong kind") << QByteArray("[{\"address\":\"http://a/\"}]") << QStringList() << true;
        QTest::newRow("invalid JSON") << QByteArray("{\"data\":[{\"address\":\"http://a/\"") << QStringList() << true;
        // A number where a string belongs reads as an empty string. The second record therefore
        // stays, with an empty address, and the file is not put aside.
        QTest::newRow("a number among strings")
            << QByteArray("{\"data\":[{\"address\":\"http://a/\",\"title\":7,\"time\":1},{\"address\":5}],"
                          "\"version\":\"1.0\"}")
            << QStringList{"http://a/", ""} << false;
        QTest::newRow("file order kept, empty address too")
            << QByteArray("{\"data\":[{\"address\":\"http://b/\"},{\"address\":\"\"},{\"address\":\"http://a/\"}]}")
            << QStringList{"http://b/", "", "http://a/"} << false;
    }
    void loadsFileContents()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QStringList, expected);
        QFETCH(bool, keptAside);
        // An empty column means no file. writeRaw() would create one of zero bytes, which is a
        // different case.
        if (contents.isEmpty()) {
            HistoryManager::release();
            QFile::remove(path());
        } else {
            writeRaw(contents);
        }
        // Must come before the copies are counted, as it creates the instance whose loading puts
        // an unreadable file aside.
        QCOMPARE(addresses(), expected);
        QCOMPARE(asides().size(), keptAside ? 1 : 0);
        if (keptAside) {
            QFile aside(QFileInfo(path()).absolutePath() + QLatin1Char('/') + asides().first());
            QVERIFY(aside.open(QIODevice::ReadOnly));
            QCOMPARE(aside.readAll(), contents);
            // The next write starts a new file beside the kept one.
            visit(QStringLiteral("http://new/"), QDateTime::currentDateTimeUtc());
            restart();
            QCOMPARE(addresses(), QStringList{"http://new/"});
            // Still one copy: the file written after the visit was readable, so the restart had no
            // reason to put it aside.
            QCOMPARE(asides().size(), 1);
        }
    }

    void readsTextTimesAndSecondCountsAlike()
    {
        // Parsed as local time, so the count of seconds put into the second record fits the text
        // in whatever time zone the test runs.
        const QDateTime local = QDateTime::fromString(QStringLiteral("2024-03-05 14:07:09"), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        const qint64 secs = local.toSecsSinceEpoch();
        writeRaw(QStringLiteral("{\"data\":[{\"address\":\"http://t/\",\"time\":\"2024-03-05 14:07:09\"},"
                                "{\"address\":\"http://n/\",\"time\":%1},{\"address\":\"http://f/\",\"time\":1.5},"
                                "{\"address\":\"http://big/\",\"time\":4294967296}]}")
                     .arg(secs)
                     .toUtf8());
        const QList<HistoryInfo*> records = HistoryManager::instance()->records();
        QCOMPARE(records.size(), 4);
        QCOMPARE(records.at(0)->time, records.at(1)->time);
        QCOMPARE(records.at(0)->time.toSecsSinceEpoch(), secs);
        // The fraction 1.5 is not rounded to 1, and 4294967296, which is 2 to the power 32 and one
        // more than 32 bits hold, is not cut down. Both records are kept, with time 0.
        QCOMPARE(records.at(2)->time.toSecsSinceEpoch(), 0);
        QCOMPARE(records.at(3)->time.toSecsSinceEpoch(), 0);
    }

    void writesCompactFile()
    {
        HistoryInfo* info = new HistoryInfo(QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC), QIcon(),
                                            QStringLiteral("T \"q\""), QStringLiteral("http://a/"));
        info->iconName = QStringLiteral("http://a/favicon.ico");
        QSignalSpy changed(HistoryManager::instance(), &HistoryManager::historyChanged);
        HistoryManager::instance()->addHistory(info);
        // No event loop has run since the call, so addHistory() itself emits the signal, once for
        // one visit.
        QCOMPARE(changed.count(), 1);
        HistoryManager::release(); // waits for the write
        QFile file(path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // QJsonObject sorts its keys and the output has no spaces, so the bytes are predictable.
        // The time is a plain count of seconds, and the quotes in the title are escaped.
        QCOMPARE(file.readAll(), QByteArray("{\"data\":[{\"address\":\"http://a/\",\"iconName\":\"http://a/favicon.ico\","
                                            "\"time\":1700000000,\"title\":\"T \\\"q\\\"\"}],\"version\":\"1.0\"}"));
        // 0x0077 masks the group and other digits of Qt's permission flags: only the owner may
        // have access.
        QCOMPARE(QFile::permissions(path()) & 0x0077, QFileDevice::Permissions());
    }

    void mergesVisits_data()
    {
        QTest::addColumn<QStringList>("visits"); // address@seconds-after-start
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("again after 5 minutes") << QStringList{"http://a/@0", "http://a/@300"} << QStringList{"http://a/"};
        // 10800 seconds is more than the limit of 10000, so a second record is made; the row below
        // shows that exactly 10000 still folds.
        QTest::newRow("again after 3 hours") << QStringList{"http://a/@0", "http://a/@10800"}
                                             << QStringList{"http://a/", "http://a/"};
        QTest::newRow("exactly at the limit") << QStringList{"http://a/@0", "http://a/@10000"} << QStringList{"http://a/"};
        // The visit at 20 looks past b, finds a at 0 and folds into it, and the merged record
        // moves to the front.
        QTest::newRow("A-B-A") << QStringList{"http://a/@0", "http://b/@10", "http://a/@20"}
                               << QStringList{"http://a/", "http://b/"};
        QTest::newRow("letter case") << QStringList{"http://a/X@0", "http://a/x@10"} << QStringList{"http://a/x", "http://a/X"};
        // Seen from 20010, b is 10 seconds back and is passed, but a is 20010 seconds back, beyond
        // the limit, so the visit becomes a third record.
        QTest::newRow("walk stops at an old record")
            << QStringList{"http://a/@0", "http://b/@20000", "http://a/@20010"}
            << QStringList{"http://a/", "http://b/", "http://a/"};
        // Seen from 100, b lies 49900 seconds ahead. It is passed over, and a at 0 takes the visit
        // and moves to the front, so the order follows arrival and not the times.
        QTest::newRow("a later-dated record does not stop the walk")
            << QStringList{"http://a/@0", "http://b/@50000", "http://a/@100"} << QStringList{"http://a/", "http://b/"};
    }
    void mergesVisits()
    {
        QFETCH(QStringList, visits);
        QFETCH(QStringList, expected);
        const QDateTime start = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
        for (const QString& visitText : visits)
            visit(visitText.section('@', 0, 0), start.addSecs(visitText.section('@', 1).toLongLong()));
        QCOMPARE(addresses(), expected);
        // Loading must neither fold records again nor reorder them.
        restart();
        QCOMPARE(addresses(), expected);
    }

    void keepsFirstTitle()
    {
        const QDateTime start = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
        visit(QStringLiteral("http://a/"), start, QStringLiteral("first"));
        visit(QStringLiteral("http://a/"), start.addSecs(60), QStringLiteral("second"));
        // This is 19940 seconds after the merged visit at 60, beyond the limit, so it starts a
        // record of its own with its own title.
        visit(QStringLiteral("http://a/"), start.addSecs(20000), QStringLiteral("third"));
        // Within one run the first title seen for an address stays, even though a newer record now
        // carries another.
        QCOMPARE(HistoryManager::instance()->getTitle(QStringLiteral("http://a/")), QStringLiteral("first"));
        const QList<HistoryInfo*> records = HistoryManager::instance()->records();
        QCOMPARE(records.size(), 2);
        QCOMPARE(records.at(0)->title, QStringLiteral("third"));
        QCOMPARE(records.at(1)->title, QStringLiteral("first"));
        // Folding moves the older record to the time of the second visit while its title remains
        // "first".
        QCOMPARE(records.at(1)->time, start.addSecs(60));
        // On load the newest record's title wins.
        restart();
        QCOMPARE(HistoryManager::instance()->getTitle(QStringLiteral("http://a/")), QStringLiteral("third"));
    }

    void removalAndClearSurviveRestart()
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Far enough back that the later visit to the same address does not fold into it, which
        // leaves two records of a.
        visit(QStringLiteral("http://a/"), now.addSecs(-20000));
        visit(QStringLiteral("http://b/"), now.addSecs(-10));
        visit(QStringLiteral("http://a/"), now);
        // Without a time only the newest record of the address goes, so the older a remains behind
        // b. An address without records changes nothing.
        HistoryManager::instance()->removeHistory(QStringLiteral("http://a/"));
        HistoryManager::instance()->removeHistory(QStringLiteral("http://none/"));
        QCOMPARE(addresses(), (QStringList{"http://b/", "http://a/"}));
        restart();
        QCOMPARE(addresses(), (QStringList{"http://b/", "http://a/"}));
        HistoryManager::instance()->clearHistory();
        // Checked without a release(), so the file must be gone by the time clearHistory()
        // returns.
        QVERIFY(!QFile::exists(path()));
        restart();
        QVERIFY(addresses().isEmpty());
    }

    void removesTheVisitOfAddressAndTime_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("visit"); // the time of that visit (index below), -1: a time no visit has
        QTest::addColumn<QStringList>("expected");
        // Visits, newest first: a@now, b@now-10, a@now-20000 (a second record of a).
        QTest::newRow("older visit of an address") << "http://a/" << 2 << QStringList{"http://a/@0", "http://b/@1"};
        QTest::newRow("newer visit of an address") << "http://a/" << 0 << QStringList{"http://b/@1", "http://a/@2"};
        // Address and time must both match the same record: the time belongs to a visit of a, so b
        // stays.
        QTest::newRow("another address's time") << "http://b/" << 0 << QStringList{"http://a/@0", "http://b/@1", "http://a/@2"};
        QTest::newRow("no visit at that time") << "http://a/" << -1 << QStringList{"http://a/@0", "http://b/@1", "http://a/@2"};
        QTest::newRow("letter case") << "http://A/" << 2 << QStringList{"http://a/@0", "http://b/@1", "http://a/@2"};
    }
    void removesTheVisitOfAddressAndTime()
    {
        QFETCH(QString, address);
        QFETCH(int, visit);
        QFETCH(QStringList, expected);
        // A visit made in this run carries milliseconds; one read from the file does not.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const QList<QDateTime> times{now, now.addSecs(-10), now.addSecs(-20000)};
        // Added oldest first, because a new visit goes to the front. The two visits to a are 20000
        // seconds apart and so remain separate.
        HistoryManager::instance()->addHistory(new HistoryInfo(times.at(2), QIcon(), QString(), QStringLiteral("http://a/")));
        HistoryManager::instance()->addHistory(new HistoryInfo(times.at(1), QIcon(), QString(), QStringLiteral("http://b/")));
        HistoryManager::instance()->addHistory(new HistoryInfo(times.at(0), QIcon(), QString(), QStringLiteral("http://a/")));
        // Labels a record with its address and the position of its time in the list, or -1 if the
        // time is not there, so one comparison checks addresses, times and order.
        const auto named = [&times] {
            QStringList list;
            for (const HistoryInfo* info : HistoryManager::instance()->records())
                list << info->address + QLatin1Char('@') + QString::number(times.indexOf(info->time));
            return list;
        };
        QCOMPARE(named(), (QStringList{"http://a/@0", "http://b/@1", "http://a/@2"}));
        QSignalSpy changed(HistoryManager::instance(), &HistoryManager::historyChanged);
        HistoryManager::instance()->removeHistory(address, visit < 0 ? now.addSecs(5) : times.at(visit));
        QCOMPARE(named(), expected);
        // Unlike adding, removing emits no historyChanged, so whoever removes a visit cannot count
        // on the signal to refresh a view.
        QCOMPARE(changed.count(), 0);
        // Written at once, in whole seconds: the same visits come back, and a visit read from the
        // file is removed by the time it was read with.
        restart();
        // The same three times cut to whole seconds, as the file holds them. They are at least 10
        // seconds apart, so the cut cannot make two of them equal.
        QList<QDateTime> stored;
        for (const QDateTime& t : times)
            stored << QDateTime::fromSecsSinceEpoch(t.toSecsSinceEpoch(), Qt::UTC);
        QStringList reloaded;
        for (const HistoryInfo* info : HistoryManager::instance()->records())
            reloaded << info->address + QLatin1Char('@') + QString::number(stored.indexOf(info->time));
        QCOMPARE(reloaded, expected);
        HistoryInfo* first = HistoryManager::instance()->records().first();
        HistoryManager::instance()->removeHistory(first->address, first->time);
        QCOMPARE(HistoryManager::instance()->records().size(), expected.size() - 1);
    }

    void killedWriterLeavesLoadableFile()
    {
        // With no manager in this process, only the writer touches the file during the rounds.
        HistoryManager::release();
        for (int round = 0; round < 5; ++round) {
            QProcess writer;
            writer.setProgram(QStringLiteral(KORVANTA_TEST_BIN_DIR "/kv_test_historywriter"));
            writer.start();
            QVERIFY(writer.waitForStarted());
            QByteArray output;
            // The output is collected over the tries, since "ready" may arrive in pieces.
            QTRY_VERIFY_WITH_TIMEOUT((output += writer.readAllStandardOutput()).contains("ready"), 20000);
            // Let it rewrite the file a varying number of times, then kill it mid-run.
            const qint64 grownTo = QFileInfo(path()).size() + 2000 * (round + 1);
            // The file must grow by 2000 bytes in the first round and 10000 in the last, so the
            // kills fall at different points. A new QFileInfo is made on each try because one
            // object caches the size.
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path()).size() > grownTo, 20000);
            ::kill(pid_t(writer.processId()), SIGKILL);
            // Waits until the process is really gone, so the file is no longer changing when it is
            // read.
            QVERIFY(writer.waitForFinished());
            QJsonObject root;
            QCOMPARE(HistoryManagerThread::readObject(path(), &root), HistoryManagerThread::ReadResult::Read);
            // Rules out a file that parses but has lost its records.
            QVERIFY(!root.value(QStringLiteral("data")).toArray().isEmpty());
        }
        QVERIFY(!HistoryManager::instance()->records().isEmpty());
        // Comes after the manager has loaded the file, since only loading could have put it aside.
        QVERIFY(asides().isEmpty());
    }
};

// A QCoreApplication is enough here: the records carry empty icons and nothing is drawn.
QTEST_GUILESS_MAIN(TestHistoryManager)
#include "tst_historymanager.moc"
