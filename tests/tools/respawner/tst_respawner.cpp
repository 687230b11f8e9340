// The restart tool as the browser uses it: real respawner processes against a stand-in browser
// that holds its mutex like the browser does, records how it was started and makes the browser's
// start-up restart check.
#include "RestartMarker.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

struct Record {
    qint64 pid = 0;
    bool restart = false;
    QString args;
};

// A failed check here marks the test as failed but returns only from this helper; the caller goes
// on.
void makeFile(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("x");
}

// Lists the top level only, hidden names included and sorted, so results can be compared as whole
// lists. A missing folder gives an empty list.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class TestRespawner : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void restartsAfterTheBrowserEnds();
    void browserThatStaysIsEndedBeforeTheCacheGoes();
    void noCachePathStillRestarts();
    void noAppPathStartsAndEndsNothing();
    void relativeAppPath_data();
    void relativeAppPath();
    void crashedToolLeavesNothingBlocking();
    void unknownOptionDoesNothing();

private:
    QProcessEnvironment environment(int pollMs = 100) const;
    std::unique_ptr<QProcess> startBrowser(const QStringList &extra = {});
    std::unique_ptr<QProcess> startRespawner(const QStringList &args, int pollMs = 100);
    QList<Record> records() const;
    void fillCache();

    std::unique_ptr<QTemporaryDir> dir_;
    QString mutex_;
    QString cache_;
    QString record_;
    // Processes that cleanup must end. Those kept in a test's local variables are killed by the
    // QProcess destructor instead.
    std::vector<std::unique_ptr<QProcess>> processes_;
};

// Runs before every test and every data row. The process id and the counter keep mutex names
// apart, for example ending in _1234_1 and then _1234_2, also between test programs running at
// once. The restart marker has no such name of its own, so the last check makes sure that none is
// left over from elsewhere.
void TestRespawner::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    static int round = 0;
    mutex_ = QStringLiteral("KorvantaTestBrowser_%1_%2").arg(QCoreApplication::applicationPid()).arg(++round);
    cache_ = dir_->filePath("Korvanta/default");
    record_ = dir_->filePath("record.txt");
    QVERIFY(!RestartMarker::inProgress(0));
}

void TestRespawner::cleanup()
{
    for (auto &process : processes_) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
    processes_.clear();
}

QProcessEnvironment TestRespawner::environment(int pollMs) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("FAKE_BROWSER_RECORD", record_);
    env.insert("FAKE_BROWSER_CHECK_TIMEOUT_MS", "200");
    env.insert("RESPAWNER_POLL_INTERVAL_MS", QString::number(pollMs));
    return env;
}

std::unique_ptr<QProcess> TestRespawner::startBrowser(const QStringList &extra)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment());
    process->start(FAKE_BROWSER_PATH, QStringList{"--hold=" + mutex_} + extra);
    if (!process->waitForStarted())
        return nullptr;
    // Data may arrive without a full line, so this waits until one is there. The ten seconds apply
    // to each wait, not to the sum.
    while (!process->canReadLine()) {
        if (!process->waitForReadyRead(10000))
            return nullptr;
    }
    if (process->readLine().trimmed() != "held")
        return nullptr;
    return process;
}

// Does not report a failed start; the caller's waitForFinished then returns false. The tool may
// not have set its marker yet when this returns.
std::unique_ptr<QProcess> TestRespawner::startRespawner(const QStringList &args, int pollMs)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment(pollMs));
    process->start(KORVANTA_BIN_DIR "/respawner", args);
    process->waitForStarted();
    return process;
}

// Reads lines such as "4242 restart=1 args=--a|--b". No file means that nobody was started, and
// gives an empty list.
QList<Record> TestRespawner::records() const
{
    QList<Record> list;
    QFile file(record_);
    if (!file.open(QIODevice::ReadOnly))
        return list;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        // Drops the empty piece after the final newline.
        if (parts.size() < 3)
            continue;
        Record r;
        r.pid = parts[0].toLongLong();
        r.restart = parts[1] == "restart=1";
        // Cut from the whole line, since arguments may contain spaces and parts[2] would end at
        // the first. The 6 is the length of " args=".
        r.args = QString::fromUtf8(line.mid(line.indexOf(" args=") + 6));
        list << r;
    }
    return list;
}

// Makes five top-level entries. "Cookies" and "cookies" differ only in case, so the count needs a
// case-sensitive file system, and keeping the first must not keep the second.
void TestRespawner::fillCache()
{
    makeFile(cache_ + "/Cookies");
    makeFile(cache_ + "/Local Storage/leveldb/000003.log");
    makeFile(cache_ + "/cookies");
    makeFile(cache_ + "/Cache/data_0");
    makeFile(cache_ + "/GPUCache/index");
}

void TestRespawner::restartsAfterTheBrowserEnds()
{
    fillCache();
    auto browser = startBrowser();
    QVERIFY(browser);
    auto tool = startRespawner({"--cache-path=" + cache_, "--cache-path-pickout=Cookies,Local Storage",
                                "--app-mutex=" + mutex_, "--app-path=" FAKE_BROWSER_PATH});

    // From its start the tool marks the restart, and leaves the cache alone while the browser runs.
    QTRY_VERIFY_WITH_TIMEOUT(RestartMarker::inProgress(0), 10000);
    QCOMPARE(entries(cache_).size(), 5);

    // A browser started now gives way.
    QProcess late;
    late.setProcessEnvironment(environment());
    late.start(FAKE_BROWSER_PATH, QStringList());
    QVERIFY(late.waitForFinished(10000));
    QCOMPARE(late.exitCode(), 255);

    browser->write("quit\n");
    QVERIFY(browser->waitForFinished(10000));
    QCOMPARE(browser->exitStatus(), QProcess::NormalExit);
    QVERIFY(tool->waitForFinished(20000));
    QCOMPARE(tool->exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool->exitCode(), 0);

    QCOMPARE(entries(cache_), (QStringList{"Cookies", "Local Storage"}));
    QVERIFY(QFile::exists(cache_ + "/Local Storage/leveldb/000003.log"));

    // Started again, without arguments, and not refused by its own start-up check.
    QTRY_COMPARE_WITH_TIMEOUT(records().size(), 3, 10000);
    const Record restarted = records().at(2);
    QVERIFY(restarted.pid != browser->processId());
    // Empty means that the --hold option of the first browser was not passed on.
    QCOMPARE(restarted.args, QString());
    QCOMPARE(restarted.restart, false);
    QCOMPARE(records().at(1).restart, true);
    QVERIFY(!RestartMarker::inProgress(0));
}

// The helper process inherits the mutex's open file and writes for about 300 ms after its parent
// is killed. The tool must therefore wait for the mutex to be free, not just for the process to
// end; clearing earlier would let in-use reappear.
void TestRespawner::browserThatStaysIsEndedBeforeTheCacheGoes()
{
    fillCache();
    // This browser keeps writing into its cache until it is gone, and a helper process of it a
    // little longer.
    auto browser = startBrowser({"--touch=" + cache_ + "/in-use", "--linger=300"});
    QVERIFY(browser);
    auto tool = startRespawner({"--cache-path=" + cache_, "--cache-path-pickout=Cookies",
                                "--app-mutex=" + mutex_, "--app-path=" FAKE_BROWSER_PATH});
    QVERIFY(tool->waitForFinished(30000));
    QCOMPARE(tool->exitCode(), 0);

    QVERIFY(browser->waitForFinished(10000));
    QCOMPARE(browser->exitStatus(), QProcess::CrashExit);   // ended by force, after five checks
    QCOMPARE(entries(cache_), QStringList{"Cookies"});      // nothing written back after the clearing
    QTRY_COMPARE_WITH_TIMEOUT(records().size(), 2, 10000);
    QCOMPARE(records().at(1).restart, false);
}

// With no mutex named there is no browser to wait for, and with no cache path all five entries
// must stay.
void TestRespawner::noCachePathStillRestarts()
{
    fillCache();
    auto tool = startRespawner({"--app-path=" FAKE_BROWSER_PATH});
    QVERIFY(tool->waitForFinished(20000));
    QCOMPARE(tool->exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(records().size(), 1, 10000);
    QCOMPARE(records().at(0).restart, false);
    QCOMPARE(entries(cache_).size(), 5);
}

void TestRespawner::noAppPathStartsAndEndsNothing()
{
    fillCache();
    auto browser = startBrowser();
    QVERIFY(browser);
    auto tool = startRespawner({"--cache-path=" + cache_, "--app-mutex=" + mutex_});
    QVERIFY(tool->waitForFinished(20000));
    QCOMPARE(tool->exitCode(), 0);

    // Nobody was named to end: the browser runs on, so its cache is kept, and nothing was started.
    QCOMPARE(browser->state(), QProcess::Running);
    QCOMPARE(entries(cache_).size(), 5);
    // The single record is that of the browser started above.
    QCOMPARE(records().size(), 1);
    QVERIFY(!RestartMarker::inProgress(0));
    browser->write("quit\n");
    QVERIFY(browser->waitForFinished(10000));
}

void TestRespawner::relativeAppPath_data()
{
    QTest::addColumn<QString>("appPath");
    QTest::addColumn<bool>("started");
    // A name without a slash is normally looked up in PATH, so this row demands that the working
    // folder is tried.
    QTest::newRow("a file of the working folder") << "prog" << true;
    QTest::newRow("below the working folder") << "sub/prog" << true;
    QTest::newRow("missing") << "absent" << false;
}

// A program that cannot be started is a failure of the tool, not a success.
void TestRespawner::relativeAppPath()
{
    QFETCH(QString, appPath);
    QFETCH(bool, started);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(QDir(folder.path()).mkpath("sub"));
    QVERIFY(QFile::link(FAKE_BROWSER_PATH, folder.filePath("prog")));
    QVERIFY(QFile::link(FAKE_BROWSER_PATH, folder.filePath("sub/prog")));
    auto tool = std::make_unique<QProcess>();
    tool->setProcessEnvironment(environment());
    tool->setWorkingDirectory(folder.path());
    tool->start(KORVANTA_BIN_DIR "/respawner", {"--app-path=" + appPath});
    QVERIFY(tool->waitForFinished(20000));
    QCOMPARE(tool->exitStatus(), QProcess::NormalExit);
    // Only zero or not is compared: the row for the missing program accepts any failure code.
    QCOMPARE(tool->exitCode() == 0, started);
    if (started)
        QTRY_COMPARE_WITH_TIMEOUT(records().size(), 1, 10000);
    else
        QVERIFY(tool->readAllStandardError().contains("cannot start absent"));
}

void TestRespawner::crashedToolLeavesNothingBlocking()
{
    auto browser = startBrowser();
    QVERIFY(browser);
    // A poll interval of a minute keeps the tool waiting after its first check, so the kill below
    // hits it in mid-restart.
    auto tool = startRespawner({"--app-mutex=" + mutex_, "--app-path=" FAKE_BROWSER_PATH}, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(RestartMarker::inProgress(0), 10000);

    // kill() sends SIGKILL, which gives the tool no chance to clean up. The marker has to vanish
    // with the process itself.
    tool->kill();
    QVERIFY(tool->waitForFinished(10000));
    QVERIFY(!RestartMarker::inProgress(0));

    QProcess next;
    next.setProcessEnvironment(environment());
    next.start(FAKE_BROWSER_PATH, QStringList());
    QVERIFY(next.waitForFinished(10000));
    QCOMPARE(next.exitCode(), 0);
    QCOMPARE(records().last().restart, false);
    // This browser still holds its mutex and was never told to quit; cleanup ends it.
    processes_.push_back(std::move(browser));
}

// The cache path given is valid, so an intact cache shows that the options are checked before any
// work is done.
void TestRespawner::unknownOptionDoesNothing()
{
    fillCache();
    auto tool = startRespawner({"--cache-path=" + cache_, "--bogus"});
    QVERIFY(tool->waitForFinished(20000));
    QVERIFY(tool->exitCode() != 0);
    QVERIFY2(tool->readAllStandardError().contains("bogus"), "the parser names the option");
    QCOMPARE(entries(cache_).size(), 5);
    QCOMPARE(records().size(), 0);
}

QTEST_GUILESS_MAIN(TestRespawner)
#include "tst_respawner.moc"
