// File, folder and URL-text helpers.
#include "file_utils.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

// Makes missing parent folders, which several of the functions under test do not do. An existing
// file is replaced.
bool writeBytes(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Returns a marker text for a file that cannot be opened, so a missing file is not mistaken for an
// empty one.
QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Runs one of the child scenarios below as an unprivileged user: permission checks do not apply
// to root, so a root test run drops to "nobody" in the child.
int runUnprivileged(const QString& scenario, const QString& folder)
{
    QProcess child;
    // The child's output goes straight to the output of this run, where its messages can be read.
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    // Starts this same test program again. main sees "--child" as the first argument and hands
    // over to childMain instead of running the tests.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), scenario, folder});
    // False both when the child could not be started and when it is still running after 30
    // seconds.
    if (!child.waitForFinished(30000))
        return -1;
    // The exit code means something only after a normal exit, so a crash gets its own value. The
    // negative values cannot be confused with the codes of childMain, which run from 0 to 11.
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -2;
}

} // namespace

// Runs file_utils on real files below one temporary folder that all test functions share. What one
// function leaves there is visible to those declared after it, so most use a subfolder of their
// own. Checks that depend on missing write permission run in a child process, because they would
// mean nothing for root.
class TestFileUtils : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // Turns a relative name into an absolute path below the temporary folder.
    QString path(const QString& rel) const { return m_dir.path() + "/" + rel; }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void existence_data()
    {
        QTest::addColumn<QString>("rel");
        QTest::addColumn<bool>("isFile");
        QTest::addColumn<bool>("isFolder");
        QTest::newRow("file") << "e/file.txt" << true << false;
        QTest::newRow("folder") << "e/folder" << false << true;
        QTest::newRow("missing") << "e/missing" << false << false;
        QTest::newRow("empty path") << "" << false << false;
    }
    void existence()
    {
        QFETCH(QString, rel);
        QFETCH(bool, isFile);
        QFETCH(bool, isFolder);
        QVERIFY(writeBytes(path("e/file.txt"), "x"));
        QVERIFY(QDir().mkpath(path("e/folder")));
        // An empty name must stay empty. Passed through path() it would name the temporary folder
        // itself, which exists.
        const QString p = rel.isEmpty() ? QString() : path(rel);
        QCOMPARE(file_utils::isFileExist(p), isFile);
        QCOMPARE(file_utils::isDirExist(p), isFolder);
        QCOMPARE(file_utils::isDir(p), isFolder);
    }

    void createDir()
    {
        QVERIFY(!file_utils::createDir(QString(), true));
        // The parent c/one does not exist yet, and without the second argument set it is not
        // created.
        QVERIFY(!file_utils::createDir(path("c/one/two"), false)); // one level only
        QVERIFY(file_utils::createDir(path("c/one/two"), true));
        QVERIFY(QFileInfo(path("c/one/two")).isDir());
        QVERIFY(file_utils::createDir(path("c/one/two"), false)); // exists already
    }

    void removeFile()
    {
        QVERIFY(writeBytes(path("r/file"), "x"));
        QVERIFY(QDir().mkpath(path("r/folder")));
        QVERIFY(file_utils::removeFile(path("r/file")));
        QVERIFY(!QFileInfo::exists(path("r/file")));
        QVERIFY(!file_utils::removeFile(path("r/file")));
        // A folder is refused, and the next line makes sure that it is still there.
        QVERIFY(!file_utils::removeFile(path("r/folder")));
        QVERIFY(QFileInfo(path("r/folder")).isDir());
    }

    void renameFile_data()
    {
        QTest::addColumn<bool>("srcExists");
        QTest::addColumn<bool>("dstExists");
        QTest::addColumn<bool>("otherFileSystem");
        QTest::addColumn<bool>("expected");
        QTest::newRow("to a new name") << true << false << false << true;
        QTest::newRow("over an existing file") << true << true << false << true;
        QTest::newRow("missing source keeps the target") << false << true << false << false;
        QTest::newRow("from another file system") << true << true << true << true;
    }
    void renameFile()
    {
        QFETCH(bool, srcExists);
        QFETCH(bool, dstExists);
        QFETCH(bool, otherFileSystem);
        QFETCH(bool, expected);
        // /dev/shm is a file system in memory, apart from the one that usually holds temporary
        // folders. A plain rename cannot cross file systems, so this row needs a copy followed by
        // a delete. The folder is made for every row but used only by the last.
        QTemporaryDir shm(QStringLiteral("/dev/shm/kv-rename-XXXXXX"));
        if (otherFileSystem && !shm.isValid())
            QSKIP("no second file system at hand");
        const QString src = otherFileSystem ? shm.path() + "/src" : path("mv/src");
        const QString dst = path("mv/dst");
        // The rows use the same file names, so the files of the row before must go first.
        QFile::remove(src);
        QFile::remove(dst);
        if (srcExists)
            QVERIFY(writeBytes(src, "new"));
        if (dstExists)
            QVERIFY(writeBytes(dst, "old"));
        QCOMPARE(file_utils::renameFile(src, dst), expected);
        if (expected) {
            QCOMPARE(bytesOf(dst), QByteArray("new"));
            QVERIFY(!QFileInfo::exists(src));
        } else if (dstExists) {
            // A failed rename must leave the old target untouched. It may not be deleted before
            // the source is known to be movable.
            QCOMPARE(bytesOf(dst), QByteArray("old"));
        }
    }

    void renameFailureKeepsTarget()
    {
        // The source's folder cannot be written, so the source cannot be moved away; the target
        // could be deleted, but must stay as it was.
        QVERIFY(writeBytes(path("ro/src"), "new"));
        QVERIFY(writeBytes(path("rw/dst"), "old"));
        // Code 0 means that renameFile returned false in the child, as expected. The parent then
        // checks that both files kept their content.
        QCOMPARE(runUnprivileged("rename", m_dir.path()), 0);
        QCOMPARE(bytesOf(path("rw/dst")), QByteArray("old"));
        QCOMPARE(bytesOf(path("ro/src")), QByteArray("new"));
    }

    void copyFile_data()
    {
        QTest::addColumn<QString>("src");
        QTest::addColumn<QString>("dst");
        QTest::addColumn<bool>("overwrite");
        QTest::addColumn<bool>("expected");
        QTest::addColumn<QByteArray>("dstAfter"); // "-" for no file
        // cp/src holds "new", cp/old holds "old", cp/dir is a folder.
        QTest::newRow("same path, even missing") << "cp/missing" << "cp/missing" << true << true << QByteArray("-");
        QTest::newRow("missing source") << "cp/missing" << "cp/target" << true << false << QByteArray("-");
        QTest::newRow("creates missing folders") << "cp/src" << "cp/a/b/target" << false << true << QByteArray("new");
        QTest::newRow("existing target kept without overwrite") << "cp/src" << "cp/old" << false << false << QByteArray("old");
        QTest::newRow("existing target replaced with overwrite") << "cp/src" << "cp/old" << true << true << QByteArray("new");
        // The source is a folder and cannot be copied as a file. The target must still hold "old",
        // so it may be replaced only once the copy has worked.
        QTest::newRow("failed copy keeps the target") << "cp/dir" << "cp/old" << true << false << QByteArray("old");
    }
    void copyFile()
    {
        QFETCH(QString, src);
        QFETCH(QString, dst);
        QFETCH(bool, overwrite);
        QFETCH(bool, expected);
        QFETCH(QByteArray, dstAfter);
        // Rows change cp/old or add folders, so the tree is built afresh each time.
        QDir(path("cp")).removeRecursively();
        QVERIFY(writeBytes(path("cp/src"), "new"));
        QVERIFY(writeBytes(path("cp/old"), "old"));
        QVERIFY(QDir().mkpath(path("cp/dir")));
        QCOMPARE(file_utils::copyFile(path(src), path(dst), overwrite), expected);
        if (dstAfter == "-")
            QVERIFY(!QFileInfo::exists(path(dst)));
        else
            QCOMPARE(bytesOf(path(dst)), dstAfter);
        QCOMPARE(bytesOf(path("cp/src")), QByteArray("new"));
        // No temporary copies are left behind.
        QCOMPARE(QDir(path("cp")).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }

    // The second argument says whether the folder itself goes too. The steps build on each other:
    // the same tree is emptied, filled again, removed in part and at last removed completely.
    void removeDir()
    {
        const QString tree = path("rd/tree");
        const QString outside = path("rd/outside");
        QVERIFY(writeBytes(tree + "/a.txt", "a"));
        QVERIFY(writeBytes(tree + "/sub/b.txt", "b"));
        QVERIFY(writeBytes(outside + "/keep.txt", "keep"));
        QVERIFY(QFile::link(outside, tree + "/linked"));

        // Contents only: the link goes, never what it points at.
        QVERIFY(file_utils::removeDir(tree, false, true));
        QVERIFY(QFileInfo(tree).isDir());
        // The filter has to name hidden and system entries. QDir lists broken links as system
        // entries, and without these flags a leftover could go unseen.
        QVERIFY(QDir(tree).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));
        QCOMPARE(bytesOf(outside + "/keep.txt"), QByteArray("keep"));

        // A hidden entry is kept, so the folder itself cannot go: reported, not hidden.
        QVERIFY(writeBytes(tree + "/.hidden", "h"));
        QVERIFY(writeBytes(tree + "/c.txt", "c"));
        // The failure undoes nothing: c.txt is gone although the call returns false.
        QVERIFY(!file_utils::removeDir(tree, true, true));
        QVERIFY(QFileInfo::exists(tree + "/.hidden"));
        QVERIFY(!QFileInfo::exists(tree + "/c.txt"));

        QFile::remove(tree + "/.hidden");
        QVERIFY(file_utils::removeDir(tree, true, true));
        QVERIFY(!QFileInfo::exists(tree));

        // A plain file, a link given as the path, a missing path, an empty path.
        QVERIFY(writeBytes(path("rd/file"), "f"));
        QVERIFY(file_utils::removeDir(path("rd/file"), true, true));
        QVERIFY(!QFileInfo::exists(path("rd/file")));
        QVERIFY(QFile::link(outside, path("rd/link")));
        // Only the link is removed. Following it would empty the folder outside, which the next
        // line checks.
        QVERIFY(file_utils::removeDir(path("rd/link"), true, true));
        QCOMPARE(bytesOf(outside + "/keep.txt"), QByteArray("keep"));
        QVERIFY(!file_utils::removeDir(path("rd/missing"), true, true));
        QVERIFY(!file_utils::removeDir(QString(), true, true));
    }

    void readAndWrite()
    {
        const QString bin = path("rw/bin");
        // The explicit length carries the array past the NUL. CR LF and the lone LF both have to
        // come back unchanged, since these two functions work on raw bytes.
        const QByteArray raw("line1\r\nline2\n\x00tail", 17);
        // The folder rw is there because renameFailureKeepsTarget, declared earlier, put a file in
        // it. writeFile makes no folders itself, as the check with missing-folder shows.
        QCOMPARE(file_utils::writeFile(bin, raw), qint64(raw.size()));
        QCOMPARE(file_utils::readFile(bin), raw);
        QCOMPARE(file_utils::writeFile(path("rw/missing-folder/x"), raw), qint64(0));

        // Each call covers one message, so it is repeated before the second read. The test also
        // fails if the announced message does not come.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("file not found"));
        QCOMPARE(file_utils::readFile(path("rw/none")), QByteArray());
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("file not found"));
        QCOMPARE(file_utils::readTextFile(path("rw/none")), QString());
    }

    // The returned number counts the characters of the text, not the bytes in the file. "a\nb\n"
    // returns 4 while 6 bytes are written, as each LF becomes CR LF.
    void textFiles_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("returned");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("readBack");
        QTest::newRow("one non-ASCII character") << QString::fromUtf8("a中") << qint64(2) << QByteArray("a\xe4\xb8\xad")
                                                 << QString::fromUtf8("a中");
        QTest::newRow("line feeds become CR LF") << QString("a\nb\n") << qint64(4) << QByteArray("a\r\nb\r\n") << QString("a\nb\n");
        // The return value is the full length of 5, although writing ends at the NUL and the file
        // holds 2 bytes.
        QTest::newRow("stops at NUL") << QString::fromLatin1("ab\0cd", 5) << qint64(5) << QByteArray("ab") << QString("ab");
        QTest::newRow("empty") << QString() << qint64(0) << QByteArray() << QString();
    }
    void textFiles()
    {
        QFETCH(QString, text);
        QFETCH(qint64, returned);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, readBack);
        const QString file = path("txt/file.txt");
        // writeTextFile does not create folders either; textFileFailures gets 0 for a missing one.
        QDir().mkpath(path("txt"));
        QCOMPARE(file_utils::writeTextFile(file, text), returned);
        QCOMPARE(bytesOf(file), bytes);
        QCOMPARE(file_utils::readTextFile(file), readBack);
    }

    void textFileFailures()
    {
        QCOMPARE(file_utils::writeTextFile(path("txt/missing-folder/x"), "abc"), qint64(0));
        // A line is read up to a NUL in it; the lines after it are read on.
        QVERIFY(writeBytes(path("txt/nul"), QByteArray("ab\0cd\r\nef\n", 10)));
        // The first line is cut at its NUL and so loses "cd" together with its line end. That is
        // why "ef" follows "ab" directly.
        QCOMPARE(file_utils::readTextFile(path("txt/nul")), QString("abef\n"));
    }

    void md5_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("abc") << QByteArray("abc");
        // At this size the content ends exactly on the block boundary, so no partly filled block
        // follows.
        QTest::newRow("exactly one block") << QByteArray(4096, 'x');
        QByteArray big;
        // The step of 7 is odd, so the low byte runs through all 256 values, NUL included, before
        // it repeats. 10000 bytes are two times 4096 and a rest of 1808.
        for (int i = 0; i < 10000; ++i)
            big.append(char(i * 7));
        QTest::newRow("several blocks") << big;
    }
    void md5()
    {
        QFETCH(QByteArray, content);
        QVERIFY(writeBytes(path("md5/file"), content));
        QCOMPARE(file_utils::getFileMd5(path("md5/file")),
                 QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex()));
    }
    void md5Known()
    {
        QVERIFY(writeBytes(path("md5/abc"), "abc"));
        // This digest of "abc" is a published value. It checks the result, in lower-case hex,
        // without relying on Qt's hash as the rows above do.
        QCOMPARE(file_utils::getFileMd5(path("md5/abc")), QString("900150983cd24fb0d6963f7d28e17f72"));
        QTest::ignoreMessage(QtDebugMsg, "file_utils::getFileMd5 error");
        QCOMPARE(file_utils::getFileMd5(path("md5/missing")), QString());
    }

    void filesByPrefix()
    {
        const QString folder = path("list");
        QVERIFY(writeBytes(folder + "/log_a.txt", "a"));
        QVERIFY(writeBytes(folder + "/log_b.txt", "b"));
        QVERIFY(writeBytes(folder + "/other.txt", "c"));
        // The hidden file and the one in sub must be missing from the lists below: hidden names
        // are skipped and subfolders are not entered.
        QVERIFY(writeBytes(folder + "/.hidden", "h"));
        QVERIFY(writeBytes(folder + "/sub/log_c.txt", "d"));
        const QDateTime old = QDateTime::fromSecsSinceEpoch(1000000000);
        QFile oldFile(folder + "/log_b.txt");
        // ReadWrite opens the file without emptying it, and the time can be set only while it is
        // open.
        QVERIFY(oldFile.open(QIODevice::ReadWrite));
        QVERIFY(oldFile.setFileTime(old, QFileDevice::FileModificationTime));
        oldFile.close();

        QStringList all = file_utils::getFiles(folder, 0);
        // Sorted here, so that the comparison does not depend on the order in which the folder is
        // read.
        all.sort();
        QCOMPARE(all, QStringList({folder + "/log_a.txt", folder + "/log_b.txt", folder + "/other.txt"}));

        QStringList prefixed = file_utils::getFilesByPrefix(folder, folder + "/log_", 0);
        prefixed.sort();
        QCOMPARE(prefixed, QStringList({folder + "/log_a.txt", folder + "/log_b.txt"}));
        // Strictly newer than the given second.
        QCOMPARE(file_utils::getFilesByPrefix(folder, folder + "/log_", int(old.toSecsSinceEpoch())),
                 QStringList({folder + "/log_a.txt"}));
        // The prefix is compared with the full path, so a bare file name matches nothing.
        QCOMPARE(file_utils::getFilesByPrefix(folder, "log_", 0), QStringList()); // absolute paths only
        // A negative time gives no files at all, while 0 gives all of them.
        QCOMPARE(file_utils::getFiles(folder, -1), QStringList());
        QCOMPARE(file_utils::getFiles(path("list-missing"), 0), QStringList());
        QCOMPARE(file_utils::getFiles(QString(), 0), QStringList());
    }

    void appFilePath_data()
    {
        QTest::addColumn<QString>("subDir");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("expected"); // below the program folder
        QTest::addColumn<QString>("createdFolder");
        QTest::newRow("program folder") << "" << "" << "" << "";
        QTest::newRow("file in the program folder") << "" << "IncrementalVersion" << "/IncrementalVersion" << "";
        QTest::newRow("folder only") << "devices" << "" << "/devices" << "devices";
        QTest::newRow("file in a folder") << "Config" << "AppMode.ini" << "/Config/AppMode.ini" << "Config";
        // Names made of blanks only are treated as empty, so the result is the program folder
        // without a trailing slash.
        QTest::newRow("blank names") << "  " << " " << "" << "";
    }
    void appFilePath()
    {
        QFETCH(QString, subDir);
        QFETCH(QString, fileName);
        QFETCH(QString, expected);
        QFETCH(QString, createdFolder);
        // A new program folder for each row, so an expected subfolder can only come from the call
        // under test.
        QTemporaryDir program;
        file_utils::setAppDirForTesting(program.path());
        const QString result = file_utils::getAppFilePath(subDir, fileName);
        // The override is process-wide. It is taken back before the first comparison, because a
        // failed QCOMPARE leaves the function at once and later tests would go on using a deleted
        // folder.
        file_utils::setAppDirForTesting(QString());
        QCOMPARE(result, program.path() + expected);
        if (!createdFolder.isEmpty())
            QVERIFY(QFileInfo(program.path() + "/" + createdFolder).isDir());
    }
    void devicesFilePath()
    {
        QTemporaryDir program;
        file_utils::setAppDirForTesting(program.path());
        QCOMPARE(file_utils::getDevicesFilePath("drv.so"), program.path() + "/devices/drv.so");
        file_utils::setAppDirForTesting(QString());
    }

    void readOnlyProgramFolder()
    {
        // An installed program folder the user cannot write: files already there are used from
        // there, new ones go to the per-user stand-in.
        QVERIFY(writeBytes(path("prog/Config/AppMode.ini"), "[AppMode]"));
        QVERIFY(QDir().mkpath(path("userdata")));
        // The child returns a different code for each broken expectation, so the number shown on
        // failure tells which one it was.
        QCOMPARE(runUnprivileged("readonly-program", m_dir.path()), 0);
    }

    void normalizeUrl_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("hostOnly");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << "" << false << "";
        // The query is cut first and the slash after it. In the other order the address would not
        // end in a slash yet and would keep it.
        QTest::newRow("query and trailing slash") << "http://example.com/a/?x=1" << false << "http://example.com/a";
        QTest::newRow("host of the same") << "http://example.com/a/?x=1" << true << "example.com";
        QTest::newRow("dotted quad with port") << "http://10.1.2.3:8080/x" << true << "10.1.2.3:8080";
        // A question mark at position 0 does not start a query; cutting there would leave nothing.
        QTest::newRow("question mark first") << "?a=1" << false << "?a=1";
        QTest::newRow("one trailing slash only") << "http://example.com//" << false << "http://example.com/";
        // For a local file the host-only flag has no effect. The whole address comes back, without
        // its query and with %20 turned into a space.
        QTest::newRow("local file decoded") << "file:///home/u/my%20file.html?x" << true << "file:///home/u/my file.html";
        QTest::newRow("encoded host decoded") << "http://xn--fiqs8s.cn/" << true << QString::fromUtf8("中国.cn");
    }
    void normalizeUrl()
    {
        QFETCH(QString, url);
        QFETCH(bool, hostOnly);
        QFETCH(QString, expected);
        QCOMPARE(file_utils::normalizeUrl(url, hostOnly), expected);
    }

    void mainDomain_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("isNull");
        QTest::newRow("three labels") << "https://www.example.com/x" << "example.com" << false;
        QTest::newRow("dotted quad") << "http://192.168.1.20:8080/" << "192.168.1.20" << false;
        // 256 is above the largest value of a byte, so this is no IP address. It is treated as a
        // name, of which the last two labels remain.
        QTest::newRow("not a dotted quad") << "http://192.168.1.256/" << "1.256" << false;
        QTest::newRow("computer name") << "http://hisserver/" << "" << true;
        QTest::newRow("country code, five labels") << "http://a.b.his.com.cn/" << "com.cn" << false;
        QTest::newRow("no host") << "file:///tmp/x" << "" << true;
    }
    void mainDomain()
    {
        QFETCH(QString, url);
        QFETCH(QString, expected);
        QFETCH(bool, isNull);
        const QString domain = file_utils::getMainDomain(url);
        QCOMPARE(domain, expected);
        // QCOMPARE takes a null and an empty QString as equal, so whether the result is null needs
        // a check of its own.
        QCOMPARE(domain.isNull(), isNull);
    }

    void percentDecode_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("expected");
        // %41 becomes A. The %2 at the end has no second digit, and both of its characters are
        // dropped.
        QTest::newRow("trailing percent and digit dropped") << QByteArray("a%41%2") << QByteArray("aA");
        QTest::newRow("plus and bad escape") << QByteArray("a+b%zz") << QByteArray("a bzz");
        QTest::newRow("lower-case hex") << QByteArray("%e4%b8%ad") << QByteArray("\xe4\xb8\xad");
        QTest::newRow("percent last") << QByteArray("ab%") << QByteArray("ab");
        // "4x" is no hex pair, so only the percent sign is dropped and the text goes on with the
        // 4. With enough characters left, nothing but the percent sign is lost.
        QTest::newRow("one hex digit then text") << QByteArray("%4xyz") << QByteArray("4xyz");
        QTest::newRow("plain") << QByteArray("abc") << QByteArray("abc");
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void percentDecode()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, expected);
        QCOMPARE(QByteArray::fromStdString(file_utils::percentDecode(text.toStdString())), expected);
    }
};

// Child scenarios, run without root rights; folder is the test's temporary folder. Exit code 0
// means the expectations held.
static int childMain(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // argv[2] and argv[3] exist, because main comes here only with at least four arguments.
    const QString scenario = QString::fromLocal8Bit(argv[2]);
    const QString folder = QString::fromLocal8Bit(argv[3]);
    const QFileDevice::Permissions readOnly = QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                                              | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    // A temporary folder is open to its owner only, so the unprivileged user could not even enter
    // it. The capital X adds the execute right to folders without making plain files executable.
    // This has to come before the next step, which takes write permission away again.
    QProcess::execute("chmod", {"-R", "a+rwX", folder});
    const QString locked = folder + (scenario == "rename" ? "/ro" : "/prog");
    // Must happen before the rights are dropped, since afterwards the process may no longer own
    // the folder.
    if (!QFile::setPermissions(locked, readOnly))
        return 11;
    // The group is changed first, because after setuid the process would lack the right to do it.
    // A run that is not root skips both calls and stays the user it is.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
        return 10;
    // The result is turned round: a rename that succeeds is the failure here.
    if (scenario == "rename")
        return file_utils::renameFile(folder + "/ro/src", folder + "/rw/dst") ? 1 : 0;
    if (scenario == "readonly-program") {
        qputenv("XDG_DATA_HOME", QFile::encodeName(folder + "/userdata"));
        file_utils::setAppDirForTesting(folder + "/prog");
        if (file_utils::getAppFilePath("Config", "AppMode.ini") != folder + "/prog/Config/AppMode.ini")
            return 2;
        // devices does not exist below the locked program folder and cannot be created there, so
        // the path must lead to the per-user folder.
        const QString fresh = file_utils::getAppFilePath("devices", "drv.so");
        if (!fresh.startsWith(folder + "/userdata/") || fresh != file_utils::appDataProgramDir() + "/devices/drv.so")
            return 3;
        // The path alone is not enough. Its folder must exist already, so that the caller can
        // write the file.
        if (!QFileInfo(file_utils::appDataProgramDir() + "/devices").isDir())
            return 4;
        return 0;
    }
    // An unknown scenario must not look like success.
    return 9;
}

// Written out instead of a QTEST macro, because the child call has to be caught before the test
// object exists. childMain makes its own QCoreApplication, and a process may have only one, so the
// check also comes before the one below.
int main(int argc, char** argv)
{
    if (argc >= 4 && qstrcmp(argv[1], "--child") == 0)
        return childMain(argc, argv);
    QCoreApplication app(argc, argv);
    TestFileUtils test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_file_utils.moc"
