// The usage reporter's requests as a real local server receives them: the query prefix (on a
// display of two screens, with a set machine description), the start, page and active-window
// reports, the log upload, and silence after stop. The test runs its own two-screen Xvfb.

#include "BugReport.h"
#include "CollectAgent.h"
#include "TestHttpServer.h"
#include "VigilClock.h"
#include "VigilFixture.h"
#include "VigilSettings.h"
#include "system_utils.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QScreen>
#include <QSysInfo>
#include <QWidget>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/prctl.h>
#include <unistd.h>

using namespace vigiltest;
using kvtest::HttpResponse;

namespace {

// A fixed time for the reporter's clock; the log upload test expects exactly this value to be
// stored as the last check time.
const QDateTime kNow = QDateTime::fromSecsSinceEpoch(1800000000);
const char* const kKey = "0123456789abcdef0123456789abcdef";

class FakeMachine : public SysInfo {
public:
    QString productName() const override { return QStringLiteral("Ward PC 7"); }
    QString cpuName() const override { return QString(); } // unknown: the fall-back is reported
    // 3 << 29 bytes is 1.5 GiB and 4 << 30 is 4 GiB, reported as "1.50,4.00"; the fraction shows
    // that two decimals are kept.
    Space memory() const override { return {qint64(3) << 29, qint64(4) << 30}; }
    Space disks() const override { return {qint64(10) << 30, qint64(100) << 30}; }
    QString engineVersion() const override { return QStringLiteral("87.0.4280.144"); }
};

// An X server with two screens of 1920x1080 and 1280x1024, ended with this process.
bool startTwoScreenDisplay()
{
    // Needs XDG_RUNTIME_DIR and XAUTHORITY in the environment. The server reads its own authority
    // file and clients read the one in XAUTHORITY, so the same cookie goes into both.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray cookie = QCryptographicHash::hash(QByteArray::number(qint64(getpid())) + QByteArray::number(QRandomGenerator::global()->generate()) +
                                                           QByteArray::number(QDateTime::currentMSecsSinceEpoch()),
                                                       QCryptographicHash::Md5).toHex();
    const QByteArray serverAuth = runtime + "/two-screen.auth";
    // The display number is not known yet, so the entry is filed under :0; the server takes the
    // cookie from its file whatever display the entry names.
    if (std::system(("xauth -q -f '" + serverAuth + "' add :0 . " + cookie).constData()) != 0)
        return false;
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    const pid_t pid = fork();
    if (pid == 0) {
        // The setting survives the exec, so it still applies once the child has become Xvfb.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // Puts the pipe's write end on descriptor 3, the number given to -displayfd, where the
        // server writes the display number it picked.
        dup2(fds[1], 3);
        execlp("Xvfb", "Xvfb", "-displayfd", "3", "-auth", serverAuth.constData(), "-screen", "0", "1920x1080x24",
               "-screen", "1", "1280x1024x24", "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        // Reached only when Xvfb could not be started. _exit leaves out the exit handlers and
        // buffered output copied from the parent.
        _exit(127);
    }
    // Without this the parent would hold a write end itself, and the read below would block
    // forever if the child ended without writing a number.
    close(fds[1]);
    QByteArray number;
    char c = 0;
    // Stops at the newline and does not wait for end of file, since the running server can keep
    // its write end open.
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.isEmpty())
        return false;
    const QByteArray display = ":" + number.trimmed();
    // Now that the number is known, clients get the cookie under the real display name, for
    // example ":99".
    if (std::system(("xauth -q -f \"$XAUTHORITY\" add " + display + " . " + cookie).constData()) != 0)
        return false;
    qputenv("DISPLAY", display);
    return true;
}

// Picks the usage reports in order of arrival. The path must match exactly, so log uploads to
// reportLogFile are not counted.
QList<kvtest::HttpRequest> reports(const kvtest::TestHttpServer& server)
{
    QList<kvtest::HttpRequest> found;
    for (const auto& request : server.requests()) {
        if (request.path == "/brisvale/report")
            found << request;
    }
    return found;
}

} // namespace

// The tests share one server and one agent and build on each other in the order declared: the
// prefix is checked before start(), and the stop test comes last because the agent sends nothing
// after it.
class tst_CollectAgent : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void prefixInOrder();
    void reportsOnStartAndUploadsLogs();
    void pageReportKeepsValuesWhole();
    void activeWindowReport();
    void nothingAfterStop();

private:
    kvtest::TestHttpServer server;
    CollectAgent* agent = nullptr;
    QString logDir;
    qint64 since = 0;
};

void tst_CollectAgent::initTestCase()
{
    QCOMPARE(QGuiApplication::screens().size(), 2);
    QVERIFY(server.start());
    server.route("/brisvale/report", HttpResponse::text("ok"));
    server.route("/brisvale/reportLogFile", HttpResponse::text("ok"));
    useServices(server.url(QString()));
    VigilClock::setForTesting([] { return kNow; });

    // Log files: one as old as the last upload, one newer, today's, and a copy a previous run left.
    logDir = BugReport::instance()->logDir();
    QDir().mkpath(logDir);
    // Lies 1000 seconds back by the real clock, so the offsets up to 300 used below give file
    // times that are still in the past.
    since = QDateTime::currentSecsSinceEpoch() - 1000;
    VigilSettings::instance()->setLastRunCheckTime(QString::number(since));
    const QString today = BugReport::instance()->logFileName(0);
    const QList<QPair<QString, qint64>> files{{"20250101.log", since}, {"20250102.log", since + 100}, {today, since + 200},
                                              {"20250101_report.log", since + 300}};
    for (const auto& file : files) {
        QFile f(logDir + "/" + file.first);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(file.first.toUtf8() + " lines\r\n");
        QVERIFY(f.flush()); // a later write would move the time again
        QVERIFY(f.setFileTime(QDateTime::fromSecsSinceEpoch(file.second), QFileDevice::FileModificationTime));
    }

    // The files must be in place before this first call for the agent: the next check expects the
    // copy left by the previous run to be gone once the agent is obtained. The test only borrows
    // the pointer and does not delete it.
    agent = CollectAgent::instance().data();
    QVERIFY(!QFile::exists(logDir + "/20250101_report.log"));
    agent->setSysInfo(std::make_shared<FakeMachine>());
    agent->setAppKey(kKey);
    agent->setCefVersion("87.0.4280.144");
    agent->init(false);
}

void tst_CollectAgent::prefixInOrder()
{
    // The first 16 hex digits of the digest are client_mac, and the last 8 of those are client_id:
    // a digest starting 0123456789abcdef gives the id 89abcdef.
    const QString mac = QString::fromLatin1(
        QCryptographicHash::hash(system_utils::GetMac(true).toLocal8Bit(), QCryptographicHash::Md5).toHex().left(16));
    const QString bits = system_utils::Is64BitSystem() ? "64Bits" : "32Bits";
    // Spaces in values become %20, while the commas between paired numbers stay plain. "Unknown"
    // is what the empty processor name turns into.
    const QString clientInfo = "client_type=Ward%20PC%207&client_os=" + CollectAgent::encodeValue(QSysInfo::prettyProductName())
                               + "(" + bits + ")&client_cpu=Unknown&client_memory=1.50,4.00&client_disk=10.00,100.00"
                               + "&client_resolution=1920*1080,1280*1024";
    QCOMPARE(agent->clientInfo(), clientInfo);
    // The number after the application name is the pointer width of this build, 64 or 32.
    // app_osver follows the operating system instead, 3 for 64-bit and 2 otherwise, so the two can
    // differ.
    const QString expected = QStringLiteral("app_key=%1&client_id=%2&client_mac=%3&client_ip=%4&%5"
                                            "&app_type=Korvanta%20%6%201.0.0.1520,Qt%7,CEF%2087.0.4280.144&app_version=1520"
                                            "&app_osver=%8")
                                 .arg(kKey, mac.mid(8, 8), mac, CollectAgent::encodeValue(CollectAgent::clientIp()), clientInfo)
                                 .arg(QT_POINTER_SIZE * 8)
                                 .arg(QString::fromLatin1(qVersion()))
                                 .arg(system_utils::Is64BitSystem() ? 3 : 2);
    QCOMPARE(agent->queryPrefix(), expected);
    // The timer already runs after init(), before start() has been called; its interval is ten
    // minutes in milliseconds.
    QVERIFY(agent->reportTimer()->isActive());
    QCOMPARE(agent->reportTimer()->interval(), 600000);
}

void tst_CollectAgent::reportsOnStartAndUploadsLogs()
{
    agent->start();
    // Requests leave from a worker thread, so their arrival is polled for and not expected at
    // once.
    QTRY_COMPARE_WITH_TIMEOUT(reports(server).size(), 1, 10000);
    QCOMPARE(reports(server).first().method, QByteArray("POST"));
    QCOMPARE(reports(server).first().body, (agent->queryPrefix() + "&action=1").toLatin1());

    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount("/brisvale/reportLogFile"), 1, 10000);
    const kvtest::HttpRequest upload = server.lastRequest("/brisvale/reportLogFile");
    // The prefix travels twice in an upload: as the query, and as the body of the first part,
    // named BaseCollect.
    QCOMPARE(upload.query, agent->queryPrefix().toLatin1());
    const QList<kvtest::MultipartPart> parts = kvtest::parseMultipart(upload);
    QVERIFY(!parts.isEmpty());
    QCOMPARE(parts.first().name, QByteArray("BaseCollect"));
    QCOMPARE(parts.first().body, agent->queryPrefix().toLatin1());
    QStringList sent;
    const QString today = BugReport::instance()->logFileName(0);
    // Today's log goes out under its base name plus "_report.log" but with the content of the
    // original, so the part is recognised by the start of its name.
    for (const auto& part : parts.mid(1)) {
        QCOMPARE(part.name, QByteArray("files"));
        sent << QString::fromUtf8(part.fileName);
        if (part.fileName.startsWith(QFileInfo(today).baseName().toUtf8()))
            QCOMPARE(part.body, today.toUtf8() + " lines\r\n");
    }
    // Sorted because the order of the parts is not part of what is checked.
    sent.sort();
    // Not the file as old as the last upload; today's as its copy.
    QCOMPARE(sent, (QStringList{"20250102.log", QFileInfo(today).baseName() + "_report.log"}));
    // The stored time comes from the clock set for the test, not from the real one.
    QCOMPARE(VigilSettings::instance()->lastRunCheckTime(), QString::number(kNow.toSecsSinceEpoch()));
}

void tst_CollectAgent::pageReportKeepsValuesWhole()
{
    // The server keeps the requests of earlier tests, so counts are taken relative to this one.
    const int before = reports(server).size();
    agent->reportPageOpen(QStringLiteral("ward a&x=y"), 1);
    QTRY_COMPARE_WITH_TIMEOUT(reports(server).size(), before + 1, 10000);
    // The "&" and "=" inside the title have to arrive as %26 and %3D; left plain, they would cut
    // the title short and add a parameter x.
    QCOMPARE(reports(server).last().body, (agent->queryPrefix() + "&action=3&title=ward%20a%26x%3Dy&kernel=1").toLatin1());
}

void tst_CollectAgent::activeWindowReport()
{
    // No active window: nothing is sent at a tick. The next report shows it was not.
    const int before = reports(server).size();
    // Called directly in place of waiting ten minutes for the timer.
    agent->reportLoop();
    QWidget window;
    window.setWindowTitle(QStringLiteral("Ward & beds"));
    // The role is the source of the kernel value: "1" here comes back as kernel=1 in the report.
    window.setWindowRole(QStringLiteral("1"));
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    agent->reportLoop();
    QTRY_COMPARE_WITH_TIMEOUT(reports(server).size(), before + 1, 10000);
    // The doubled "&" before title is part of the expected text, which is compared byte for byte.
    QCOMPARE(reports(server).last().body, (agent->queryPrefix() + "&action=5&&title=Ward%20%26%20beds&kernel=1").toLatin1());
}

void tst_CollectAgent::nothingAfterStop()
{
    agent->stop();
    QVERIFY(!agent->reportTimer()->isActive());
    // Counts requests on every path, so a log upload after stop() would show up as well as a
    // report. Even the second start() below must send nothing.
    const int before = server.requestCount();
    agent->reportPageOpen(QStringLiteral("after.stop"), 0);
    agent->reportLoop();
    agent->runLogReport();
    agent->start();
    // A request would have been handed to a worker thread at once; give one a moment to arrive.
    QTest::qWait(300);
    QCOMPARE(server.requestCount(), before);
}

// Written out in place of QTEST_MAIN because the display must be up, and DISPLAY set, before
// QApplication is constructed and connects to it.
int main(int argc, char** argv)
{
    if (!startTwoScreenDisplay()) {
        std::fprintf(stderr, "tst_collectagent: no two-screen display\n");
        return 1;
    }
    QApplication app(argc, argv);
    tst_CollectAgent test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_collectagent.moc"
