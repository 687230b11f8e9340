// The bridge's daily log files: names, line format, and the clean-up on the first line of a day.
#include "BridgeLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

// Checks BridgeLog through the files it leaves in temporary folders. Tests pass a fixed time built
// by at() instead of reading the clock, so file names, prefixes and the clean-up can be compared
// with literal values. The clean-up test fills a folder first, writes one line dated 2024-01-06
// and compares the sorted listing from entries() with the expected one. The last test changes
// XDG_DATA_HOME for the whole process, and it stays changed afterwards.
std::tm at(int year, int month, int day, int hour = 12, int minute = 0, int second = 0)
{
    std::tm t{};
    // tm counts years from 1900 and months from 0: 2024-03-09 is stored as 124, 2, 9.
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

// Sorted by name, and folders appear without a slash, so "2023.log/" in a test's input is expected
// back as "2023.log".
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class TestBridgeLog : public QObject {
    Q_OBJECT

private slots:
    void namesAndPrefix_data();
    void namesAndPrefix();
    void linesAreAppendedWithCrLf();
    void firstLineCreatesTheFolder();
    void firstLineOfADayMakesRoom_data();
    void firstLineOfADayMakesRoom();
    void folderBesideTheLibraryOrPerUser();
};

void TestBridgeLog::namesAndPrefix_data()
{
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("day");
    QTest::addColumn<int>("hour");
    QTest::addColumn<int>("minute");
    QTest::addColumn<int>("second");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("prefix");

    // Month, day, hour, minute and second all have one digit here, so each needs its padding.
    QTest::newRow("leading zeros") << 2024 << 3 << 9 << 8 << 5 << 7 << "2024-03-09.log"
                                   << "2024-03-09 08:05:07";
    QTest::newRow("last second of a year") << 2024 << 12 << 31 << 23 << 59 << 59
                                           << "2024-12-31.log" << "2024-12-31 23:59:59";
    QTest::newRow("midnight") << 2025 << 1 << 1 << 0 << 0 << 0 << "2025-01-01.log"
                              << "2025-01-01 00:00:00";
}

void TestBridgeLog::namesAndPrefix()
{
    QFETCH(int, year);
    QFETCH(int, month);
    QFETCH(int, day);
    QFETCH(int, hour);
    QFETCH(int, minute);
    QFETCH(int, second);
    QFETCH(QString, file);
    QFETCH(QString, prefix);

    const std::tm t = at(year, month, day, hour, minute, second);
    QCOMPARE(QString::fromStdString(BridgeLog::fileNameFor(t)), file);
    QCOMPARE(QString::fromStdString(BridgeLog::prefixFor(t)), prefix);
}

void TestBridgeLog::linesAreAppendedWithCrLf()
{
    QTemporaryDir dir;
    const BridgeLog log(dir.path().toStdString());
    log.writeLogLineAt("开始调用mv_chs_init", at(2024, 3, 9, 8, 5, 7));
    log.writeLogLineAt("调用返回mv_chs_init\t\t(result=0)", at(2024, 3, 9, 8, 5, 8));

    // Opened without the Text flag, so the \r\n endings are compared as raw bytes. The log object
    // is still alive, so both lines must be in the file once writeLogLineAt has returned.
    QFile file(dir.filePath("2024-03-09.log"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("2024-03-09 08:05:07    开始调用mv_chs_init\r\n"
                                        "2024-03-09 08:05:08    调用返回mv_chs_init\t\t(result=0)\r\n"));
}

void TestBridgeLog::firstLineCreatesTheFolder()
{
    QTemporaryDir dir;
    // As the per-user folder may be: its parents do not exist yet either.
    const QString folder = dir.filePath("data/Korvanta/mvMiddleLibLog");
    const BridgeLog log(folder.toStdString());
    log.writeLogLineAt("line", at(2024, 1, 6));
    QCOMPARE(entries(folder), QStringList{"2024-01-06.log"});
    // Owner-only, like every other log, whatever the umask.
    QCOMPARE(QFileInfo(folder).permissions() & 0x0777, QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
    // The mask keeps the user, group and other digits of Qt's permission flags and drops the
    // separate owner digit. Comparing with user flags alone therefore demands that group and
    // others have no access.
    QCOMPARE(QFileInfo(folder + "/2024-01-06.log").permissions() & 0x0777, QFile::ReadUser | QFile::WriteUser);
}

void TestBridgeLog::firstLineOfADayMakesRoom_data()
{
    QTest::addColumn<QStringList>("existing");   // created in this order; a trailing "/" makes a folder
    QTest::addColumn<QStringList>("remaining");

    // Creation order differs from name order: 01-03 is made first, yet 01-01 is the one to go.
    // Five minus one plus the new file makes five again.
    QTest::newRow("five files: the first by name goes")
        << QStringList{"2024-01-03.log", "2024-01-01.log", "2024-01-05.log", "2024-01-02.log",
                       "2024-01-04.log"}
        << QStringList{"2024-01-02.log", "2024-01-03.log", "2024-01-04.log", "2024-01-05.log",
                       "2024-01-06.log"};
    // Four files and the new one make five, so there is room without deleting.
    QTest::newRow("four files: nothing goes")
        << QStringList{"2024-01-01.log", "2024-01-02.log", "2024-01-03.log", "2024-01-04.log"}
        << QStringList{"2024-01-01.log", "2024-01-02.log", "2024-01-03.log", "2024-01-04.log",
                       "2024-01-06.log"};
    // One file is deleted per new day, not as many as it takes to get down to five: 7 - 1 + 1 = 7.
    QTest::newRow("seven files stay seven")
        << QStringList{"2023-12-29.log", "2023-12-30.log", "2023-12-31.log", "2024-01-01.log",
                       "2024-01-02.log", "2024-01-03.log", "2024-01-04.log"}
        << QStringList{"2023-12-30.log", "2023-12-31.log", "2024-01-01.log", "2024-01-02.log",
                       "2024-01-03.log", "2024-01-04.log", "2024-01-06.log"};
    // Six entries exist but four are log files, so this behaves like the row with four files.
    QTest::newRow("folders and other files do not count")
        << QStringList{"2024-01-01.log", "2024-01-02.log", "2024-01-03.log", "2024-01-04.log",
                       "2023.log/", "notes.txt"}
        << QStringList{"2023.log", "2024-01-01.log", "2024-01-02.log", "2024-01-03.log",
                       "2024-01-04.log", "2024-01-06.log", "notes.txt"};
    // Five log files as in the first row, but the file for 01-06 is already among them, so no
    // clean-up is due.
    QTest::newRow("later line of the same day deletes nothing")
        << QStringList{"2024-01-01.log", "2024-01-02.log", "2024-01-03.log", "2024-01-04.log",
                       "2024-01-06.log"}
        << QStringList{"2024-01-01.log", "2024-01-02.log", "2024-01-03.log", "2024-01-04.log",
                       "2024-01-06.log"};
}

void TestBridgeLog::firstLineOfADayMakesRoom()
{
    QFETCH(QStringList, existing);
    QFETCH(QStringList, remaining);

    QTemporaryDir dir;
    for (const QString &name : existing) {
        if (name.endsWith('/')) {
            // The slash marks a folder in the table and is cut off before creating it.
            QVERIFY(QDir(dir.path()).mkdir(name.chopped(1)));
            continue;
        }
        // Destroyed at the end of each pass, which closes the file before the log looks at the
        // folder.
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("old\r\n");
    }
    const BridgeLog log(dir.path().toStdString());
    log.writeLogLineAt("new day", at(2024, 1, 6));
    QCOMPARE(entries(dir.path()), remaining);
}

void TestBridgeLog::folderBesideTheLibraryOrPerUser()
{
    QTemporaryDir dir;
    // The temporary folder exists and can be written, so the log folder goes inside it.
    QCOMPARE(QString::fromStdString(BridgeLog::folderFor(dir.path().toStdString())),
             dir.filePath("mvMiddleLibLog"));

    // A library folder that cannot hold the log sends it to the user's data folder.
    qputenv("XDG_DATA_HOME", dir.filePath("data").toLocal8Bit());
    QCOMPARE(QString::fromStdString(BridgeLog::folderFor(dir.filePath("missing/lib").toStdString())),
             dir.filePath("data/Korvanta/mvMiddleLibLog"));
    // Root may write despite the permission bits, so the read-only case would not fall back and is
    // skipped.
    if (geteuid() != 0) {
        const QString readOnly = dir.filePath("readonly");
        QVERIFY(QDir(dir.path()).mkdir("readonly"));
        // Read and enter, but not write: the folder exists, yet nothing can be created in it.
        QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ExeOwner);
        QCOMPARE(QString::fromStdString(BridgeLog::folderFor(readOnly.toStdString())),
                 dir.filePath("data/Korvanta/mvMiddleLibLog"));
        QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

// Runs without a GUI application, so no display is needed.
QTEST_GUILESS_MAIN(TestBridgeLog)
#include "tst_bridgelog.moc"
