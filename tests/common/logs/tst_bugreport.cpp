// The log writer: line format, daily files, console echo, purge.
#include "BugReport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

// Sends messages to the log writer, directly or through Qt's logging calls, and reads the
// resulting files back. In the parent process the writer's clock returns m_now, so stamps and file
// names are known beforehand, and a test that moves the clock must put it back. XDG_DATA_HOME
// leads the log folder into a temporary one. Tests share the writer and its day file, so several
// delete that file first. Console echo, fatal messages and early start-up need a fresh process:
// runChild() starts this program again with --child, and main() passes control to childMain().
QDateTime at(int y, int mo, int d, int h, int mi, int s, int ms)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::LocalTime);
}

// A file that cannot be opened reads as empty, so a missing file and an empty one look alike to
// callers. Text mode is not used, which keeps CR LF visible to the comparisons.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The defaults are also what a child that overran its time leaves behind, so an empty out proves
// nothing unless log is checked too.
struct ChildResult {
    QByteArray out;
    bool crashed = false;
    QByteArray log;
};

} // namespace

class TestBugReport : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // The clock function reads this at each call, so assigning it changes the stamp and the day
    // file from the next line on.
    QDateTime m_now;
    // logDir() ends with a slash, so the name can be appended as it is.
    QString logFile(const QString& name) const { return BugReport::instance()->logDir() + name; }

    // Gives each mode its own data folder, emptied first, so that lines of an earlier run cannot
    // satisfy a check.
    ChildResult runChild(const QString& mode)
    {
        const QString data = m_dir.path() + "/child-" + mode;
        QDir(data).removeRecursively();
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", data);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {"--child", mode});
        ChildResult result;
        // Returning here destroys the QProcess, which kills a child that is still running.
        if (!child.waitForFinished(30000))
            return result;
        result.out = child.readAllStandardOutput();
        result.crashed = child.exitStatus() == QProcess::CrashExit;
        // The child runs on the real clock and may cross midnight, so the files found are joined,
        // in name order, rather than one day's file opened.
        const QStringList logs = QDir(data + "/Korvanta/logs").entryList(QDir::Files);
        for (const QString& name : logs)
            result.log += contentOf(data + "/Korvanta/logs/" + name);
        return result;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The folder and the application name make up the log path, so both are set before init().
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.path() + "/data"));
        QCoreApplication::setApplicationName("Korvanta");
        m_now = at(2023, 8, 23, 14, 5, 9, 7);
        // Also set before init(), because init() purges old files by the current date.
        BugReport::setClockForTesting([this] { return m_now; });
        BugReport::instance()->init(false);
    }
    void cleanupTestCase()
    {
        // The clock function holds a pointer to this object, so the handler and the clock are both
        // taken out before the object goes away.
        qInstallMessageHandler(nullptr);
        BugReport::setClockForTesting({});
    }

    void singleInstance() { QCOMPARE(BugReport::instance().data(), BugReport::instance().data()); }

    void folderAndNames()
    {
        QCOMPARE(BugReport::instance()->logDir(), m_dir.path() + "/data/Korvanta/logs/");
        QVERIFY(QFileInfo(BugReport::instance()->logDir()).isDir());
        QCOMPARE(BugReport::instance()->logFileName(0), QString("20230823.log"));
        // 23 days back from 23 August is 31 July, and 7 more give 24 July.
        QCOMPARE(BugReport::instance()->logFileName(-30), QString("20230724.log"));
        // 8 days reach 31 August, and the ninth is 1 September.
        QCOMPARE(BugReport::instance()->logFileName(9), QString("20230901.log"));
    }

    void lineFormat_data()
    {
        // Fatal has no row, since such a message ends the process; a child process covers it.
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("level");
        QTest::newRow("debug") << int(QtDebugMsg) << "Debug";
        QTest::newRow("info") << int(QtInfoMsg) << "Info";
        QTest::newRow("warning") << int(QtWarningMsg) << "Warning";
        QTest::newRow("critical") << int(QtCriticalMsg) << "Critical";
    }
    void lineFormat()
    {
        QFETCH(int, type);
        QFETCH(QString, level);
        QFile::remove(logFile("20230823.log"));
        const QMessageLogContext context("src/Page.cpp", 42, "void Page::load()", "default");
        // The text holds a %1 on purpose: were the line filled in by a later arg() call, that
        // marker would be replaced. The Chinese characters check that the file is UTF-8.
        BugReport::messageHandler(QtMsgType(type), context, QString::fromUtf8("页面 %1 loaded"));
        QCOMPARE(QString::fromUtf8(contentOf(logFile("20230823.log"))),
                 "08-23 14:05:09.007 " + level + QString::fromUtf8(": (src/Page.cpp:42,void Page::load()) - 页面 %1 loaded\r\n"));
    }

    void lineWithoutContext()
    {
        QFile::remove(logFile("20230823.log"));
        BugReport::messageHandler(QtWarningMsg, QMessageLogContext(), "bare");
        QCOMPARE(contentOf(logFile("20230823.log")), QByteArray("08-23 14:05:09.007 Warning: (:0,) - bare\r\n"));
    }

    // Without a test clock the line carries the machine's local time, and goes to that day's file.
    void realClockLine()
    {
        BugReport::setClockForTesting({});
        const QDateTime before = QDateTime::currentDateTime();
        qInfo("on the real clock");
        const QDateTime after = QDateTime::currentDateTime();
        // Put back before the checks, since a failing one leaves the method and would hand the
        // real clock to later tests.
        BugReport::setClockForTesting([this] { return m_now; });
        QByteArray line;
        // The two dates differ if midnight passed in between. If they are equal, the second pass
        // finds the file already removed and leaves line as it was.
        for (const QDate& day : {before.date(), after.date()}) {
            const QString name = day.toString(QStringLiteral("yyyyMMdd")) + ".log";
            for (const QByteArray& l : contentOf(logFile(name)).split('\n')) {
                if (l.contains("on the real clock"))
                    line = l;
            }
            QFile::remove(logFile(name));
        }
        QVERIFY2(line.size() > 18, line);
        // The stamp has no year, so one is put in front. "08-23 14:05:09.007" is 18 characters
        // long, hence left(18).
        const QDateTime stamped = QDateTime::fromString(QString::number(before.date().year()) + "-"
                                                            + QString::fromLatin1(line.left(18)),
                                                        QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
        QVERIFY2(stamped.isValid(), line);
        QVERIFY2(stamped >= before.addMSecs(-1) && stamped <= after.addMSecs(1), line);
        QVERIFY2(line.mid(18).startsWith(" Info: ("), line);
    }

    void qtMessagesArriveWithTheirContext()
    {
        QFile::remove(logFile("20230823.log"));
        // Must stay directly above the qDebug call, whose line number it works out.
        const int line = __LINE__ + 1;
        qDebug() << "through Qt" << 5;
        qWarning("second %d", 2);
        const QList<QByteArray> lines = contentOf(logFile("20230823.log")).split('\n');
        // Splitting after the last LF yields an empty third element.
        QCOMPARE(lines.size(), 3); // two lines, each ending in CR LF
        // Qt leaves file, line and function out of release builds unless QT_MESSAGELOGCONTEXT is
        // defined, and this check needs them.
        QVERIFY2(lines[0].startsWith("08-23 14:05:09.007 Debug: (" __FILE__ ":" + QByteArray::number(line) + ","), lines[0]);
        QVERIFY2(lines[0].contains("qtMessagesArriveWithTheirContext"), lines[0]);
        QVERIFY2(lines[0].endsWith(") - through Qt 5\r"), lines[0]);
        QVERIFY2(lines[1].endsWith(") - second 2\r"), lines[1]);
    }

    void dayChange()
    {
        QFile::remove(logFile("20231231.log"));
        QFile::remove(logFile("20240101.log"));
        m_now = at(2023, 12, 31, 23, 59, 59, 999);
        qInfo("last of the year");
        m_now = at(2024, 1, 1, 0, 0, 0, 0);
        qInfo("first of the year");
        // Restored before the checks, as purge() counts its days from this date.
        m_now = at(2023, 8, 23, 14, 5, 9, 7);
        const QByteArray before = contentOf(logFile("20231231.log"));
        const QByteArray after = contentOf(logFile("20240101.log"));
        QVERIFY2(before.startsWith("12-31 23:59:59.999 Info: ") && before.endsWith("- last of the year\r\n"), before);
        QVERIFY2(after.startsWith("01-01 00:00:00.000 Info: ") && after.endsWith("- first of the year\r\n"), after);
    }

    // A log folder that takes no line (a folder where the day's file goes, a full disk): the lines
    // go to standard error, the user is told once, and the file takes lines again once it can.
    void unwritableFolderToldOnce_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("no file can be made") << "folder in the way";
        QTest::newRow("full disk") << "full tmpfs";
    }
    void unwritableFolderToldOnce()
    {
        QFETCH(QString, fault);
        const QString dir = BugReport::instance()->logDir();
        const QString day = logFile("20230823.log");
        QStringList told;
        // Collects one entry per notice, so the size of told is the number of times the user was
        // told.
        BugReport::setUnwritableNotifier([&told](const QString& folder) { told << folder; });
        QString filler;
        bool mounted = false;
        if (fault == "full tmpfs") {
            if (geteuid() != 0)
                QSKIP("mounting a small tmpfs needs root");
            // Mounted over the log folder itself; 64 KB is used up after at most 16 blocks of 4096
            // bytes.
            QCOMPARE(QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=64k,mode=0700", "tmpfs", dir}), 0);
            mounted = true;
            filler = dir + "filler";
            QFile fill(filler);
            QVERIFY(fill.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'x');
            // The flush matters: write() alone may just fill QFile's buffer and report success on
            // a full disk.
            while (fill.write(block) == block.size() && fill.flush()) {
            }
            fill.close();
            qInfo("first line on the full disk");  // the day file is made (empty) and takes nothing
        } else {
            QFile::remove(day);
            // A folder bearing the day file's name makes opening that file fail, even for root.
            QVERIFY(QDir().mkpath(day));
        }
        qInfo("lost one");
        qWarning("lost two");
        // Two lines were lost, but one notice is expected, naming the log folder.
        QCOMPARE(told, QStringList{dir});
        QVERIFY(!contentOf(day).contains("lost"));

        if (mounted)
            QVERIFY(QFile::remove(filler));
        else
            QVERIFY(QDir(day).removeRecursively());
        qInfo("room again");
        QVERIFY(contentOf(day).contains("room again"));
        // Recovering must not raise a second notice.
        QCOMPARE(told.size(), 1);
        // The notifier refers to the local list told, so it must not outlive this method.
        BugReport::setUnwritableNotifier(nullptr);
        if (mounted) {
            qInfo("leaving the tmpfs");  // the open file lets go of it at the next failing line
            QFile::remove(day);
            // The -l option detaches the mount at once, even if something still holds it open.
            QProcess::execute("umount", {"-l", dir});
        }
    }

    void stopKeepsLogging()
    {
        QFile::remove(logFile("20230823.log"));
        BugReport::instance()->stop();
        qDebug("after stop");
        // The day file was deleted before stop(), so this line must have been written after it.
        QVERIFY(contentOf(logFile("20230823.log")).contains("after stop"));
    }

    void purge_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("isFolder");
        QTest::addColumn<bool>("kept");
        // Today is 23 August 2023: 24 July is the day 30 days back.
        QTest::newRow("30 days back") << "20230724.log" << false << false;
        QTest::newRow("older") << "20230601.log" << false << false;
        QTest::newRow("29 days back") << "20230725.log" << false << true;
        QTest::newRow("today") << "20230823.log" << false << true;
        QTest::newRow("a folder named like a date") << "20230115" << true << true;
        QTest::newRow("another program's file starting with a digit") << "1.txt" << false << true;
        QTest::newRow("notes of a year") << "2022notes" << false << true;
        // Begins with an old date and .log, yet stays: the whole name has to fit the daily
        // pattern.
        QTest::newRow("a copy of an old log") << "20230101.log.bak" << false << true;
        QTest::newRow("report log") << "_report.log" << false << true;
    }
    void purge()
    {
        QFETCH(QString, name);
        QFETCH(bool, isFolder);
        QFETCH(bool, kept);
        const QString path = logFile(name);
        if (isFolder) {
            QVERIFY(QDir().mkpath(path));
        } else {
            // The file is new on disk whatever its name says, so a row that expects removal shows
            // that age is read from the name and not from the file time.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // Purging happens inside init(), so calling it again is what triggers it.
        BugReport::instance()->init(false);
        QCOMPARE(QFileInfo::exists(path), kept);
        // Cleans up a kept entry of either kind; the call that does not suit it, or finds nothing,
        // just fails.
        QFile::remove(path);
        QDir().rmdir(path);
    }

    void removeLogFiles()
    {
        const QStringList names{"a.b_report.log", "x_report.log", "_report.log.bak", "20230823.log"};
        for (const QString& name : names) {
            QFile file(logFile(name));
            // Append creates a missing file but leaves the content of an existing day file alone.
            QVERIFY(file.open(QIODevice::Append));
        }
        // The argument is matched as the end of the name: x_report.log goes, while
        // _report.log.bak, which merely contains it, stays.
        BugReport::instance()->removeLogFiles("_report.log");
        QVERIFY(!QFileInfo::exists(logFile("a.b_report.log")));
        QVERIFY(!QFileInfo::exists(logFile("x_report.log")));
        QVERIFY(QFileInfo::exists(logFile("_report.log.bak")));
        QVERIFY(QFileInfo::exists(logFile("20230823.log")));
    }

    void consoleEcho()
    {
        const ChildResult quiet = runChild("quiet");
        QCOMPARE(quiet.out, QByteArray());
        // This also guards the check above, as a child that did not run would have printed nothing
        // either.
        QVERIFY2(quiet.log.contains("Debug: ") && quiet.log.contains("Info: ") && quiet.log.contains("Warning: ")
                     && quiet.log.contains("Critical: "),
                 quiet.log);

        const ChildResult debug = runChild("debug");
        // The echo is the bare text with LF, without the stamp, level or context that the file
        // gets.
        QCOMPARE(debug.out, QByteArray("d-text\ni-text\nw-text\nc-text\n"));
    }

    void fatalAlwaysEchoedAndLogged()
    {
        const ChildResult fatal = runChild("fatal");
        // The child starts the writer without debug echo, so text on its output shows that fatal
        // messages ignore that setting.
        QVERIFY(fatal.crashed);
        QCOMPARE(fatal.out, QByteArray("fatal text\n"));
        QVERIFY2(fatal.log.contains("Fatal: (") && fatal.log.contains(") - fatal text\r\n"), fatal.log);
    }

    void beforeTheApplicationExists()
    {
        const ChildResult early = runChild("early");
        QCOMPARE(early.out, QByteArray("early\nlate\n")); // both echoed in debug mode
        // A message sent before QCoreApplication exists reaches the console but not the file.
        QVERIFY2(!early.log.contains("early") && early.log.contains("- late\r\n"), early.log);
    }
};

static int childMain(int argc, char** argv)
{
    // main() has checked that there are three arguments, so argv[2] exists.
    const QByteArray mode = argv[2];
    // Gives the child the same folder name that runChild() reads its logs from.
    QCoreApplication::setApplicationName("Korvanta");
    if (mode == "early") {
        BugReport::instance()->init(true);
        qDebug("early");
        QCoreApplication app(argc, argv);
        qDebug("late");
        return 0;
    }
    QCoreApplication app(argc, argv);
    BugReport::instance()->init(mode == "debug");
    if (mode == "fatal")
        qFatal("fatal text");
    qDebug("d-text");
    qInfo("i-text");
    qWarning("w-text");
    qCritical("c-text");
    return 0;
}

int main(int argc, char** argv)
{
    // Decided before Qt Test sees the arguments; otherwise the child would start the test run
    // itself.
    if (argc == 3 && qstrcmp(argv[1], "--child") == 0)
        return childMain(argc, argv);
    QCoreApplication app(argc, argv);
    TestBugReport test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_bugreport.moc"
