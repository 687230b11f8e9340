// The browser program as real processes on the test's display: the hand-off of a second start to
// the first (arguments kept whole), the restart guard, a failed hand-off, an engine sub-process
// command line, and the quit sequence with its termination work in order.

#include "NamedMutex.h"
#include "QtSingleApplication.h"
#include "RestartMarker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <csignal>
#include <unistd.h>
#include <memory>

namespace {

QString browserProgram() { return QStringLiteral(KORVANTA_BIN_DIR "/Korvanta"); }

// One browser process with its log on standard output.
class Browser {
public:
    explicit Browser(const QStringList &arguments = QStringList())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KORVANTA_LOG_STDOUT"), QStringLiteral("1"));
        if (::getuid() == 0)
            env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        if (!env.contains(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS")))
            env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--disable-gpu"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&process, &QProcess::readyRead, [this]() { output += process.readAll(); });
        process.start(browserProgram(), arguments);
    }
    ~Browser()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
    bool waitFor(const QString &text, int timeoutMs = 60000)
    {
        QElapsedTimer t;
        t.start();
        while (!QString::fromUtf8(output).contains(text)) {
            if (t.elapsed() > timeoutMs || process.state() == QProcess::NotRunning)
                return QString::fromUtf8(output).contains(text);
            QTest::qWait(20);
        }
        return true;
    }
    // Exit code as the process's int, -1 included.
    int finish(int timeoutMs = 60000)
    {
        QElapsedTimer t;
        t.start();
        while (process.state() != QProcess::NotRunning && t.elapsed() < timeoutMs)
            QTest::qWait(20);
        output += process.readAll();
        return process.state() == QProcess::NotRunning ? qint8(quint8(process.exitCode())) : 999;
    }
    QString log() const { return QString::fromUtf8(output); }
    // What was logged after output held |mark| bytes (a byte count: the log is not all ASCII).
    QString logSince(int mark) const { return QString::fromUtf8(output.mid(mark)); }

    QProcess process;
    QByteArray output;
};

const char kReady[] = "run cef message loop";

} // namespace

class TestBrowserProcess : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void secondStartHandsItsArgumentsToTheFirst();
    void restartInProgressExitsMinusOne();
    void failedHandOffIsNoSuccess();
    void subProcessCommandLineBuildsNoBrowser();
    void quitClosesEveryWindowAndTerminatesInOrder();
    void damagedMessageStoreIsPutAsideAndTold();
};

void TestBrowserProcess::initTestCase()
{
    QVERIFY2(QFileInfo(browserProgram()).isExecutable(), qPrintable(browserProgram()));
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "needs a display (run under xvfb-run)");
}

void TestBrowserProcess::secondStartHandsItsArgumentsToTheFirst()
{
    Browser first;
    QVERIFY2(first.waitFor(kReady), qPrintable(first.log()));

    // The instance socket is the user's alone.
    const QString key = QtSingleApplication::instanceKey(QFileInfo(browserProgram()).canonicalFilePath());
    const QFileInfo socket(QtSingleApplication::serverPath(key));
    QVERIFY2(socket.exists(), qPrintable(socket.filePath()));
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                      | QFile::WriteOther | QFile::ExeOther;
    QCOMPARE(socket.permissions() & others, QFile::Permissions());

    // A file whose path holds blanks, given relative to the second start's folder.
    QDir().mkpath(QStringLiteral("my pages"));
    QFile page(QStringLiteral("my pages/a b.html"));
    QVERIFY(page.open(QIODevice::WriteOnly));
    page.write("<html><body>x</body></html>");
    page.close();
    const QString pageUrl = QUrl::fromLocalFile(QFileInfo(page).absoluteFilePath()).toString();

    struct Case {
        QStringList arguments;
        QString received;
    };
    const Case cases[] = {
        {{QStringLiteral("my pages/a b.html")}, QStringLiteral("url: \"%1\"").arg(pageUrl)},
        // The log shows addresses without their query.
        {{QStringLiteral("--url=http://127.0.0.1:9/p?a=b=c&d= e")}, QStringLiteral("url: \"http://127.0.0.1:9/p\"")},
        {{}, QStringLiteral("separateWindow: false url: \"korvanta://home\"")},
        {{QStringLiteral("--separate-window")}, QStringLiteral("separateWindow: true")},
    };
    for (const Case &c : cases) {
        const int mark = first.output.size();
        Browser second(c.arguments);
        QCOMPARE(second.finish(), 1);
        QVERIFY2(first.waitFor(c.received, 20000), qPrintable(first.logSince(mark)));
        QVERIFY(!second.log().contains(QLatin1String("ZNApplication::initialize")));
        for (const QString &argument : c.arguments)
            if (argument.contains(QLatin1Char('?')))
                QVERIFY2(!first.logSince(mark).contains(argument.section(QLatin1Char('?'), 1)), qPrintable(first.logSince(mark)));
    }
    QCOMPARE(first.process.state(), QProcess::Running);
}

void TestBrowserProcess::restartInProgressExitsMinusOne()
{
    Browser first;
    QVERIFY2(first.waitFor(kReady), qPrintable(first.log()));

    RestartMarker marker;
    QVERIFY(marker.begin(5000));
    marker.releaseGuard();
    const int mark = first.output.size();
    {
        Browser second({QStringLiteral("--url=http://127.0.0.1:9/should-not-arrive")});
        QCOMPARE(second.finish(), -1);
    }
    marker.end();
    // The running browser was left alone.
    QTest::qWait(300);
    QVERIFY2(!first.logSince(mark).contains(QLatin1String("OnMessageReceived")), qPrintable(first.logSince(mark)));
    QCOMPARE(first.process.state(), QProcess::Running);

    // Once the restart is over a second start is handed over again.
    Browser third({QStringLiteral("--url=http://127.0.0.1:9/after")});
    QCOMPARE(third.finish(), 1);
    QVERIFY(first.waitFor(QStringLiteral("127.0.0.1:9/after"), 20000));
}

void TestBrowserProcess::failedHandOffIsNoSuccess()
{
    // A "running instance" that holds the instance lock but never answers.
    const QString key = QtSingleApplication::instanceKey(QFileInfo(browserProgram()).canonicalFilePath());
    QLockFile lock(QtSingleApplication::lockPath(key));
    QVERIFY(lock.tryLock(0));
    Browser second({QStringLiteral("--url=http://127.0.0.1:9/lost")});
    const int code = second.finish();
    QVERIFY2(code != 0 && code != 1, qPrintable(QString::number(code) + second.log()));
    QVERIFY(second.log().contains(QLatin1String("did not take the command line")));
}

void TestBrowserProcess::subProcessCommandLineBuildsNoBrowser()
{
    Browser sub({QStringLiteral("--type=utility")});
    QCOMPARE(sub.finish(90000), 0);
    QVERIFY2(!sub.log().contains(QLatin1String("force update")), qPrintable(sub.log()));
    QVERIFY(!sub.log().contains(QLatin1String("CreateRootWindow")));
    // No instance key was taken: a browser starts as the first instance afterwards.
    const QString key = QtSingleApplication::instanceKey(QFileInfo(browserProgram()).canonicalFilePath());
    QLockFile lock(QtSingleApplication::lockPath(key));
    QVERIFY(lock.tryLock(0));
}

void TestBrowserProcess::quitClosesEveryWindowAndTerminatesInOrder()
{
    Browser browser;
    QVERIFY2(browser.waitFor(kReady), qPrintable(browser.log()));
    QVERIFY(NamedMutex::isHeld(QStringLiteral("MV_BROWSER_CLIENT_WIN7")));
    {
        Browser second({QStringLiteral("--separate-window")});
        QCOMPARE(second.finish(), 1);
    }
    QVERIFY(browser.waitFor(QStringLiteral("separateWindow: true")));
    QTRY_COMPARE_WITH_TIMEOUT(browser.log().count(QStringLiteral("RootWindowQt::CreateRootWindow")), 2, 20000);

    const int mark = browser.output.size();
    ::kill(pid_t(browser.process.processId()), SIGTERM);
    QCOMPARE(browser.finish(), 0);
    const QString log = browser.logSince(mark);

    // Every window closes, then the termination work runs in its order, then the engine goes.
    const QStringList order = {
        "Ready quit application",
        "RootWindowManagerImpl::CloseAllWindows 2",
        "RootWindowManagerImpl::OnRootWindowDestroyed  root_windows_ size: 0",
        "quit cef message loop",
        "Ready quit application",
        "ZNApplication::ApplicationWillTerminate",
        "ZNApplication::ApplicationWillTerminate release WatermarkManager",
        "ZNApplication::ApplicationWillTerminate release ProcessManager",
        "ZNApplication::ApplicationWillTerminate release InputRecordManager",
        "ZNApplication::ApplicationWillTerminate release VigilManger",
        "ZNApplication::ApplicationWillTerminate release PasswordManager",
        "ZNApplication::ApplicationWillTerminate release HistoryManager",
        "ZNApplication::ApplicationWillTerminate release NotifiMessageSerialize",
        "MainContext Shutdown",
        "ZNApplication::~ZNApplication",
    };
    int at = 0;
    for (const QString &step : order) {
        const int found = log.indexOf(step, at);
        QVERIFY2(found >= 0, qPrintable(QStringLiteral("missing after %1: %2\n%3").arg(at).arg(step, log)));
        at = found + step.size();
    }
    QCOMPARE(log.count(QStringLiteral("RootWindowQt::Close(bool force)")), 2);
    QCOMPARE(log.count(QStringLiteral("release WatermarkManager")), 1);  // the termination work ran once
    QVERIFY(!NamedMutex::isHeld(QStringLiteral("MV_BROWSER_CLIENT_WIN7")));
}

QTEST_GUILESS_MAIN(TestBrowserProcess)
// A message store made unreadable between two starts is put aside, a new one takes the messages,
// and the user is told in the window.
void TestBrowserProcess::damagedMessageStoreIsPutAsideAndTold()
{
    QString store;
    {
        Browser first;
        QVERIFY2(first.waitFor(kReady), qPrintable(first.log()));
        // The store names its folder when it opens (after the first page is on screen).
        QVERIFY2(first.waitFor(QStringLiteral("ZNSqlData::ZNSqlData")), qPrintable(first.log()));
        const QRegularExpressionMatch opened =
            QRegularExpression(QStringLiteral("ZNSqlData::ZNSqlData \"([^\"]+)\"")).match(first.log());
        QVERIFY2(opened.hasMatch(), qPrintable(first.log()));
        store = opened.captured(1) + QStringLiteral("/kte.db");
        QVERIFY(QFileInfo::exists(store));
        first.process.terminate();
        QCOMPARE(first.finish(), 0);
    }
    QFile file(store);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray(4096, '\x5a'));
    file.close();

    Browser second;
    QVERIFY2(second.waitFor(kReady), qPrintable(second.log()));
    QVERIFY2(second.waitFor(QStringLiteral("notice shown:")), qPrintable(second.log()));
    QVERIFY2(second.log().section(QStringLiteral("notice shown:"), 1).section(QLatin1Char('\n'), 0, 0).contains(QStringLiteral("kte.db.unreadable-")),
             qPrintable(second.log()));
    const QStringList aside = QFileInfo(store).dir().entryList({QStringLiteral("kte.db.unreadable-*")}, QDir::Files);
    QCOMPARE(aside.size(), 1);
    // The notice may show while the new store is still being written.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(store).size() > 0 && QFileInfo(store).size() != 4096, 30000);
    second.process.terminate();
    QCOMPARE(second.finish(), 0);
}

#include "tst_browserprocess.moc"
