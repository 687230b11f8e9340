// The restart tool's parts on their own: the wait for the browser on a simulated clock, the cache
// clearing on real folders with links, and the forced end of a real process.
#include "Respawner.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using respawner::WaitResult;
// Tests the tool's functions by direct calls, without starting the tool. The wait is driven
// through replaceable hooks that simulate time, the mutex and the kill, so seconds of waiting cost
// nothing; the clearing works on temporary folders with links leading out of them, and the forced
// end on a real child process. Most cases come from data tables whose columns the test of the same
// name fetches. Registering the enum as a metatype lets it be such a column.
Q_DECLARE_METATYPE(respawner::WaitResult)

namespace {

// Creates the parent folders as well, because opening a file for writing does not.
void makeFile(const QString &path, const QByteArray &content = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Lists everything below the folder as sorted relative paths, since the iterator promises no
// order. Links are listed but not entered, and the System flag includes broken ones.
QStringList tree(const QString &folder)
{
    QStringList names;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        names << QDir(folder).relativeFilePath(it.filePath());
    }
    names.sort();
    return names;
}

} // namespace

class TestRespawnerLogic : public QObject {
    Q_OBJECT

private slots:
    void waitForBrowser_data();
    void waitForBrowser();
    void clearCache_data();
    void clearCache();
    void clearCacheRefuses_data();
    void clearCacheRefuses();
    void endProcessOnlyEndsTheNamedProgram();
};

// With heldChecks 2 the mutex is seen at checks one and two and found gone at the third, so three
// checks are expected. The value 99 outlasts the five checks that are made.
void TestRespawnerLogic::waitForBrowser_data()
{
    QTest::addColumn<QString>("mutex");
    QTest::addColumn<int>("heldChecks");     // the mutex is there at this many checks, then gone
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("killWorks");     // the holder runs the program and may be ended
    QTest::addColumn<bool>("dies");          // the ended holder lets go of the mutex
    QTest::addColumn<WaitResult>("result");
    QTest::addColumn<int>("checks");
    QTest::addColumn<int>("killAtMs");       // -1: no forced end tried

    const QString b = "/opt/korvanta/Korvanta";
    QTest::newRow("no mutex name") << "" << 5 << b << true << true << WaitResult::NoWait << 0 << -1;
    QTest::newRow("browser already gone") << "M" << 0 << b << true << true << WaitResult::Ended << 1 << -1;
    QTest::newRow("gone at the third check") << "M" << 2 << b << true << true << WaitResult::Ended << 3 << -1;
    // The limit case: the fifth check is the last and finds the mutex free, so no forced end may
    // follow.
    QTest::newRow("gone between the fourth and fifth check")
        << "M" << 4 << b << true << true << WaitResult::Ended << 5 << -1;
    // Five checks have four pauses between them, which add up to 4000 ms on the simulated clock.
    QTest::newRow("there at all five checks: ended after four seconds")
        << "M" << 99 << b << true << true << WaitResult::Killed << 5 << 4000;
    QTest::newRow("no program path: nothing ended")
        << "M" << 99 << "" << true << true << WaitResult::StillRunning << 5 << -1;
    // The forced end is tried, hence the 4000, but the kill hook refuses it.
    QTest::newRow("holder runs another program")
        << "M" << 99 << b << false << true << WaitResult::StillRunning << 5 << 4000;
    QTest::newRow("holder does not die") << "M" << 99 << b << true << false
                                         << WaitResult::StillRunning << 5 << 4000;
}

void TestRespawnerLogic::waitForBrowser()
{
    QFETCH(QString, mutex);
    QFETCH(int, heldChecks);
    QFETCH(QString, program);
    QFETCH(bool, killWorks);
    QFETCH(bool, dies);
    QFETCH(WaitResult, result);
    QFETCH(int, checks);
    QFETCH(int, killAtMs);

    // now moves only when the code under test sleeps, so the times are exact and no real time
    // passes.
    int now = 0, checksMade = 0, killedAt = -1, kills = 0;
    bool killed = false;
    respawner::Hooks hooks;
    hooks.isHeld = [&](const QString &name) {
        if (name != mutex)
            return false;
        // After the kill attempt the answer depends on its outcome: the mutex is free only if the
        // kill worked and the holder dies. These later checks are not counted, so checksMade stays
        // at five.
        if (killedAt >= 0)
            return !(killed && dies);
        // For heldChecks 0 the first call gives 1 <= 0, so the mutex is already gone at check one.
        return ++checksMade <= heldChecks;
    };
    hooks.holderPid = [](const QString &) { return qint64(4242); };
    hooks.sleep = [&](int ms) { now += ms; };
    // Time and count are noted even when the kill is refused. It succeeds only for the pid that
    // holderPid reported and the program path of the row, so both must be passed through
    // unchanged.
    hooks.kill = [&](qint64 pid, const QString &path) {
        ++kills;
        killedAt = now;
        killed = killWorks && pid == 4242 && path == program;
        return killed;
    };

    QCOMPARE(respawner::waitForBrowser(mutex, program, hooks), result);
    QCOMPARE(checksMade, checks);
    QCOMPARE(killedAt, killAtMs);
    // At most one forced end, also when the holder survives it.
    QCOMPARE(kills, killAtMs < 0 ? 0 : 1);
    // Applies to the holder that does not die. When the kill was refused there is no death to wait
    // for.
    if (result == WaitResult::StillRunning && killed)
        QVERIFY(now >= killAtMs + hooks.deathWaitMs);   // waited, bounded, for the death
}

void TestRespawnerLogic::clearCache_data()
{
    QTest::addColumn<QString>("pickOut");
    QTest::addColumn<QStringList>("remaining");
    QTest::addColumn<bool>("folderGone");

    QTest::newRow("two names kept, the rest removed")
        << "Local Storage,Cookies" << QStringList{"Cookies", "Local Storage", "Local Storage/leveldb",
                                                  "Local Storage/leveldb/000003.log"}
        << false;
    // The file is called Cookies, so nothing matches and the folder ends up empty. It still stays,
    // because a name was given.
    QTest::newRow("names differing in case are removed") << "cookies" << QStringList{} << false;
    QTest::newRow("empty parts keep nothing more") << "Cookies,,absent"
                                                   << QStringList{"Cookies"} << false;
    // Unlike a name that matches nothing, an empty list removes the folder itself.
    QTest::newRow("no names: the folder goes") << "" << QStringList() << true;
}

void TestRespawnerLogic::clearCache()
{
    QFETCH(QString, pickOut);
    QFETCH(QStringList, remaining);
    QFETCH(bool, folderGone);

    QTemporaryDir dir;
    const QString cache = dir.filePath("cache/default");
    const QString outside = dir.filePath("outside");
    makeFile(cache + "/Cookies");
    makeFile(cache + "/Local Storage/leveldb/000003.log");
    makeFile(cache + "/Cache/data_1");
    makeFile(cache + "/.hidden");
    makeFile(outside + "/precious/file");
    makeFile(outside + "/single");
    QVERIFY(QFile::link(outside + "/precious", cache + "/link-to-folder"));
    QVERIFY(QFile::link(outside + "/single", cache + "/link-to-file"));
    // This link sits inside a folder that is removed as a whole, so the recursive removal must
    // delete the link and not follow it.
    QVERIFY(QFile::link(outside, cache + "/Cache/deep-link"));

    QVERIFY(respawner::clearCache(cache, pickOut));
    if (folderGone) {
        QVERIFY(!QFileInfo::exists(cache));
        // Only the last folder of the path may go, not its parent.
        QVERIFY(QFileInfo::exists(dir.filePath("cache")));
    } else {
        QCOMPARE(tree(cache), remaining);
    }
    // Nothing a link pointed at was touched.
    QCOMPARE(tree(outside), (QStringList{"precious", "precious/file", "single"}));
}

void TestRespawnerLogic::clearCacheRefuses_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("relative path") << "relative";
    QTest::newRow("cache path is a link") << "link";
    QTest::newRow("cache path is a file") << "file";
}

void TestRespawnerLogic::clearCacheRefuses()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString target = dir.filePath("target");
    makeFile(target + "/Cookies");
    QString cache;
    if (kind == "relative") {
        // Makes "target" name a folder that really exists, so the refusal is due to the relative
        // path and not to a missing folder.
        QVERIFY(QDir::setCurrent(dir.path()));
        cache = "target";
    } else if (kind == "link") {
        cache = dir.filePath("cache");
        QVERIFY(QFile::link(target, cache));
    } else {
        cache = target + "/Cookies";
    }
    // Tried without and with names to keep, since one would remove the folder and the other only
    // its contents.
    QVERIFY(!respawner::clearCache(cache, QString()));
    QVERIFY(!respawner::clearCache(cache, "keep"));
    QVERIFY(QFileInfo::exists(target + "/Cookies"));

    // A missing folder or an empty path leaves nothing to clear and counts as success.
    QVERIFY(respawner::clearCache(dir.filePath("missing"), "keep"));
    QVERIFY(respawner::clearCache(QString(), QString()));
}

// The pid alone is not enough: the process must also run the given program. A different program
// and an empty path are refused, and so is the caller's own pid, although there the path matches.
void TestRespawnerLogic::endProcessOnlyEndsTheNamedProgram()
{
    const QString sleeper = QStandardPaths::findExecutable("sleep");
    QVERIFY(!sleeper.isEmpty());
    QProcess process;
    process.start(sleeper, {"60"});
    QVERIFY(process.waitForStarted());
    const qint64 pid = process.processId();

    QVERIFY(!respawner::endProcess(pid, KORVANTA_BIN_DIR "/respawner"));
    QVERIFY(!respawner::endProcess(pid, QString()));
    QVERIFY(!respawner::endProcess(getpid(), QCoreApplication::applicationFilePath()));
    QCOMPARE(process.state(), QProcess::Running);

    QVERIFY(respawner::endProcess(pid, sleeper));
    QVERIFY(process.waitForFinished(10000));
    // CrashExit shows that a signal ended the process, not the end of its 60 seconds.
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
}

QTEST_GUILESS_MAIN(TestRespawnerLogic)
#include "tst_respawner_logic.moc"
