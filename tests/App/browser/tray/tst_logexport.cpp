// The tray's log export: for each folder its newest-named log that is no report, the bridge's
// folders only by name, the whole exported tree (against diff -r), and a target that cannot be
// written reported.

#include "LogExport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {
// Makes the missing parent folders first, so a test can lay out a tree by naming only its files.
// The file is closed when the function returns, so the bytes are on disk before the export reads
// them.
void write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Every file below |root|, relative, sorted.
QStringList tree(const QString& root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(root).relativeFilePath(it.next());
    files.sort();
    return files;
}
} // namespace

// The tests share no files: each works in a temporary folder that goes away with it. The hooks set
// in LogExport outlive a test, so the one that sets them clears them again.
class TestLogExport : public QObject {
    Q_OBJECT
private slots:
    void copyLogFolder_data();
    void copyLogFolder();
    void exportedTreeMatches();
    void anEarlierExportIsReplacedWhole();
    void readOnlyTargetIsReported();
};

void TestLogExport::copyLogFolder_data()
{
    QTest::addColumn<QStringList>("files");  // below the source folder "logs"
    QTest::addColumn<QString>("filter");
    // Listed in sorted order, as tree() returns them. Each path starts with "logs/" because the
    // source folder's own name is kept below the target.
    QTest::addColumn<QStringList>("copied"); // below the target
    // The report has the highest name but is passed over, so the 26th is taken and the 25th stays
    // behind.
    QTest::newRow("newest name, no report")
        << QStringList{"2026-12-25.log", "2026-12-26.log", "2026-12-27-report.log"} << QString()
        << QStringList{"logs/2026-12-26.log"};
    QTest::newRow("one a folder, sub-folders too")
        << QStringList{"a.log", "b.log", "sub/x.log", "sub/y.log", "sub/deeper/z.log"} << QString()
        << QStringList{"logs/b.log", "logs/sub/deeper/z.log", "logs/sub/y.log"};
    // "b-Report.log" does not count as a report because of its capital R, and it wins over "a.log"
    // by name.
    QTest::newRow("report is case-sensitive") << QStringList{"a.log", "b-Report.log"} << QString()
                                              << QStringList{"logs/b-Report.log"};
    // With nothing left to copy the call still has to return true, as it does for the empty folder
    // below.
    QTest::newRow("only reports") << QStringList{"report1", "report2"} << QString() << QStringList{};
    // top.log and o.log lie outside a folder of the filter's name. The two folders that match, at
    // different depths, give one file each: n.log, and m2.log over m1.log.
    QTest::newRow("filter: only folders of that name give files")
        << QStringList{"top.log", "other/o.log", "other/mvMiddleLibLog/m1.log", "other/mvMiddleLibLog/m2.log",
                       "mvMiddleLibLog/n.log"}
        << QStringLiteral("mvMiddleLibLog")
        << QStringList{"logs/mvMiddleLibLog/n.log", "logs/other/mvMiddleLibLog/m2.log"};
    QTest::newRow("empty folder") << QStringList{} << QString() << QStringList{};
}

void TestLogExport::copyLogFolder()
{
    QFETCH(QStringList, files);
    QFETCH(QString, filter);
    QFETCH(QStringList, copied);
    QTemporaryDir dir;
    const QString source = dir.filePath("logs");
    QDir().mkpath(source);
    // Each file holds its own relative path, so the content shows later which source file a copy
    // came from.
    for (const QString& file : files)
        write(source + "/" + file, file.toUtf8());
    const QString target = dir.filePath("out");
    QVERIFY(LogExport::copyLogFolder(target, source, filter, QString()));
    QCOMPARE(tree(target), copied);
    for (const QString& file : copied) {
        QFile f(target + "/" + file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Dropping the five characters of "logs/" turns "logs/sub/y.log" into "sub/y.log", the
        // text written to the source.
        QCOMPARE(QString::fromUtf8(f.readAll()), file.mid(5));
    }
}

void TestLogExport::exportedTreeMatches()
{
    QTemporaryDir dir;
    const QString logs = dir.filePath("logs");
    const QString devices = dir.filePath("devices");
    write(logs + "/2026-12-26.log", "old");
    write(logs + "/2026-12-27.log", "new");
    write(devices + "/card/mvMiddleLibLog/2026-12-27.log", "bridge");
    write(devices + "/card/driver.log", "not a bridge log");
    QVERIFY(LogExport::exportTo(dir.filePath("chosen"), logs, devices));

    // The tree as it should be, made by hand, against diff -r.
    const QString expected = dir.filePath("expected/mv日志");
    write(expected + "/logs/2026-12-27.log", "new");
    write(expected + "/devices/card/mvMiddleLibLog/2026-12-27.log", "bridge");
    QProcess diff;
    // diff exits with 0 only if both trees hold the same files with the same bytes; a file on one
    // side only also counts as a difference. Its output becomes the failure message.
    diff.start("diff", {"-r", expected, dir.filePath("chosen/mv日志")});
    QVERIFY(diff.waitForFinished(30000));
    QVERIFY2(diff.exitCode() == 0, diff.readAllStandardOutput().constData());
}

void TestLogExport::anEarlierExportIsReplacedWhole()
{
    QTemporaryDir dir;
    const QString logs = dir.filePath("logs");
    write(logs + "/a.log", "second export");
    // The earlier file is the longer one, so writing over it without cutting it off would leave
    // its tail and fail the comparison.
    write(dir.filePath("chosen/mv日志/logs/a.log"), "first export, longer than the second");
    QVERIFY(LogExport::exportTo(dir.filePath("chosen"), logs, dir.filePath("none")));
    QFile f(dir.filePath("chosen/mv日志/logs/a.log"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("second export"));
    QCOMPARE(tree(dir.filePath("chosen")), QStringList{"mv日志/logs/a.log"});
}

void TestLogExport::readOnlyTargetIsReported()
{
    QTemporaryDir dir;
    write(dir.filePath("logs/a.log"), "x");
    const QString folder = dir.filePath("chosen/mv日志/logs");
    QDir().mkpath(folder);
    if (::geteuid() == 0) {
        // Root writes into read-only folders: a file where the folder must go fails the same way.
        QDir(folder).removeRecursively();
        write(folder, "in the way");
    } else {
        // Without write permission no entry can be created in the folder, while it can still be
        // listed and entered.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    }
    QVERIFY(!LogExport::exportTo(dir.filePath("chosen"), dir.filePath("logs"), QString()));

    // The tray's command warns about it.
    QStringList warnings;
    // The chosen folder is itself the blocked path, so nothing can be created below it, whether it
    // is a read-only folder or, for root, a plain file.
    LogExport::SetFolderChooserForTest([&]() { return dir.filePath("chosen/mv日志/logs"); });
    LogExport::SetWarningForTest([&](const QString& text) { warnings << text; });
    LogExport::exportLogs();
    LogExport::SetFolderChooserForTest([]() { return QString(); }); // cancelled: nothing
    LogExport::exportLogs();
    // Both hooks are cleared before the check: a failing QCOMPARE returns at once, and the lambdas
    // refer to locals of this function.
    LogExport::SetFolderChooserForTest(nullptr);
    LogExport::SetWarningForTest(nullptr);
    // One warning for two calls: the failed export gave it, the cancelled one added none.
    QCOMPARE(warnings.size(), 1);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QTEST_MAIN(TestLogExport)
#include "tst_logexport.moc"
