// The fs page object over real files: its sandbox folder, containment of every page path, and
// its file functions. Each run uses a host of its own, so parallel runs do not meet.

#include "../support/FakeCef.h"
#include "../support/V8Describe.h"

#include "QCefFileSystem.h"

#include "common/paths.h"

#include <JlCompress.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// Every call goes through fs(), which runs the object's V8 handler directly, with no page or
// script engine. Results are compared as text from describe(): s() is a string, b() a bool, ui()
// an unsigned number, ab[] an array buffer with its length. init() rebuilds the folders, the fake
// browser and the object before every test function and every data row, so the tests do not depend
// on each other's files.
class FileSystemTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void sandboxFolderIsNamedAfterTheHost();
    void pageWithoutHostUsesTheProductFolder();
    void pathsStayInTheSandbox_data();
    void pathsStayInTheSandbox();
    void oneArgumentRule();
    void readsAndWrites();
    void base64Writes_data();
    void base64Writes();
    void bufferOutlivesTheCall();
    void copies();
    void findsAndLists();
    void removesFolders();
    void sizeOfHugeFileWraps();
    void archives();
    void archivesNeverFollowLinks_data();
    void archivesNeverFollowLinks();
    void thumbnailGoesThroughTheCallFunction();
    void unknownFunctionIsNotHandled();

private:
    CefRefPtr<CefV8Value> fs(const QString &fn, const CefV8ValueList &args, bool *handled = nullptr);
    QString d(const QString &fn, const CefV8ValueList &args) { return describe(fs(fn, args)); }
    static CefRefPtr<CefV8Value> s(const QString &v) { return CefV8Value::CreateString(v); }
    static void write(const QString &path, const QByteArray &bytes);

    // box_ and outside_ both end in a slash, so tests append relative names directly. They are
    // siblings under the product temp folder, which is why "../outside-<pid>/" leads from one to
    // the other.
    QString host_, box_, outside_;
    CefRefPtr<FakeBrowser> browser_;
    CefRefPtr<FakeFrame> main_;
    CefRefPtr<QCefFileSystem> object_;
    // Messages the object handed to its call function, in order; filled by the lambda in init().
    std::vector<CefRefPtr<CefProcessMessage>> calls_;
};

// With process id 4242 the host is "fs-4242.test" and the outer folder "outside-4242/".
void FileSystemTest::initTestCase()
{
    host_ = QStringLiteral("fs-%1.test").arg(QCoreApplication::applicationPid());
    outside_ = QString::fromStdString(GetProductTempPath()) + QStringLiteral("outside-%1/").arg(QCoreApplication::applicationPid());
}

// Makes the parent folders first, since opening a file does not create them. WriteOnly truncates,
// so an existing file is replaced. A failed QVERIFY here marks the test as failed but returns from
// this helper alone; the calling test goes on.
void FileSystemTest::write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

void FileSystemTest::init()
{
    browser_ = new FakeBrowser(1);
    // The folder expected below carries the host alone: neither port 8080 nor the path may appear
    // in it.
    main_ = browser_->addFrame(1, true, QStringLiteral("http://%1:8080/app/page.html").arg(host_));
    box_ = QString::fromStdString(GetProductTempPath()) + host_ + "/";
    // Leftovers of the previous test go before the object exists. The sandbox holds links into
    // outside_; removeRecursively deletes a link itself and does not descend through it.
    QDir(box_).removeRecursively();
    QDir(outside_).removeRecursively();
    calls_.clear();
    // The lambda plays the call function: it records the message and answers at once with a fixed
    // name, so thumbnail() can be checked without a browser process.
    object_ = new QCefFileSystem(browser_.get(), main_.get(),
                                 [this](CefRefPtr<CefProcessMessage> m) {
                                     calls_.push_back(m);
                                     return QString("thumb.png");
                                 },
                                 CefV8Value::CreateObject(nullptr));
    // Fixture: two files inside, a secret outside, a link leading out and a dangling one.
    QCOMPARE(describe(fs("applicationSandboxPath", {})), "s(" + box_ + ")");
    // Other tests count on these contents, for example fileSize of a.txt being 5.
    write(box_ + "a.txt", "hello");
    write(box_ + "sub/b.txt", "bee");
    write(outside_ + "secret.txt", "secret");
    // QFile::link takes the target first, then the name of the link.
    QVERIFY(QFile::link(outside_, box_ + "link"));
    QVERIFY(QFile::link(outside_ + "missing.txt", box_ + "dangling"));
}

// The object was built from plain pointers to the browser and the frame, so it is dropped before
// them.
void FileSystemTest::cleanup()
{
    object_ = nullptr;
    browser_->clear();
    main_ = nullptr;
    browser_ = nullptr;
}

// init() removes what earlier tests left; this removes what the last one left.
void FileSystemTest::cleanupTestCase()
{
    QDir(box_).removeRecursively();
    QDir(outside_).removeRecursively();
}

// Calls Execute with the function name, as V8 does when a page calls a function. retval starts out
// null and is handed back as it is; handled, when given, receives what Execute returned.
CefRefPtr<CefV8Value> FileSystemTest::fs(const QString &fn, const CefV8ValueList &args, bool *handled)
{
    CefRefPtr<CefV8Value> retval;
    CefString exception;
    const bool h = object_->GetHandler()->Execute(fn, object_->GetObject(), args, retval, exception);
    if (handled)
        *handled = h;
    // A failing QVERIFY does a plain "return;", which does not compile in a function with a return
    // value, hence the lambda. The failure is recorded, but fs() still returns its value.
    [&] { QVERIFY(exception.empty()); }();
    return retval;
}

void FileSystemTest::sandboxFolderIsNamedAfterTheHost()
{
    // init() already had the folder made; with it gone, the check for a directory shows that this
    // call creates it. The extra argument has no effect.
    QDir(box_).removeRecursively();
    QCOMPARE(d("applicationSandboxPath", {s("ignored")}), "s(" + box_ + ")");
    QVERIFY(QFileInfo(box_).isDir());
    QVERIFY(box_.endsWith(host_ + "/"));
    // Read at every call: the main frame went elsewhere, so did the folder.
    main_->setUrl("http://other-" + host_ + "/");
    QCOMPARE(d("applicationSandboxPath", {}), "s(" + QString::fromStdString(GetProductTempPath()) + "other-" + host_ + "/)");
    // This folder is neither box_ nor outside_, so no other clean-up reaches it.
    QDir(QString::fromStdString(GetProductTempPath()) + "other-" + host_).removeRecursively();
}

// A file URL such as this has an empty host part, so no folder name is appended and the result is
// the parent of the usual sandbox.
void FileSystemTest::pageWithoutHostUsesTheProductFolder()
{
    main_->setUrl("file:///home/user/page.html");
    QCOMPARE(d("applicationSandboxPath", {}), "s(" + QString::fromStdString(GetProductTempPath()) + ")");
}

// Every row is one call with string arguments and its described result. A refused path gives the
// function's ordinary failure value: s(), ui(0), b(false) or ab[0], with no exception.
void FileSystemTest::pathsStayInTheSandbox_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("result");
    // Seen from the sandbox, ".." is the product temp folder, where outside_ lies.
    const QString out = QStringLiteral("../outside-%1/").arg(QCoreApplication::applicationPid());
    QTest::newRow("plain") << "readFileString" << QStringList{"a.txt"} << "s(hello)";
    // The rule is about where the path ends up, not about its text: "sub/.." cancels out and
    // leaves a.txt.
    QTest::newRow(".. that stays inside") << "readFileString" << QStringList{"sub/../a.txt"} << "s(hello)";
    QTest::newRow("leading slash doubles the separator") << "readFileString" << QStringList{"/a.txt"} << "s(hello)";
    QTest::newRow("backslashes are separators") << "readFileString" << QStringList{"\\sub\\b.txt"} << "s(bee)";
    QTest::newRow(".. leading out") << "readFileString" << QStringList{out + "secret.txt"} << "s()";
    // mid(3) cuts off the leading "../" so that "..\" can take its place; the rest keeps its
    // forward slashes.
    QTest::newRow("backslash .. leading out") << "readFileString" << QStringList{"..\\" + out.mid(3) + "secret.txt"} << "s()";
    // The text of this path has no "..", so comparing text alone would let it through; the link
    // has to be resolved.
    QTest::newRow("link leading out") << "readFileString" << QStringList{"link/secret.txt"} << "s()";
    // The target does not exist yet. A plain open for writing would follow the link and create
    // missing.txt outside.
    QTest::newRow("write through a dangling link") << "writeFileString" << QStringList{"dangling", "x"} << "ui(0)";
    QTest::newRow("write through a link") << "writeFileString" << QStringList{"link/new.txt", "x"} << "ui(0)";
    QTest::newRow("exists outside") << "fileExists" << QStringList{out + "secret.txt"} << "b(false)";
    // The path is looked up below the sandbox, where there is no etc/hostname, so the answer is
    // false whether or not the machine has such a file.
    QTest::newRow("absolute path is inside") << "fileExists" << QStringList{"/etc/hostname"} << "b(false)";
    QTest::newRow("size outside") << "fileSize" << QStringList{out + "secret.txt"} << "ui(0)";
    QTest::newRow("md5 outside") << "fileMd5" << QStringList{out + "secret.txt"} << "s()";
    QTest::newRow("base64 outside") << "readFileForBase64" << QStringList{out + "secret.txt"} << "s()";
    QTest::newRow("buffer outside") << "readFileBuffer" << QStringList{out + "secret.txt"} << "ab[0]";
    QTest::newRow("remove outside") << "removeFile" << QStringList{out + "secret.txt"} << "b(false)";
    QTest::newRow("copy out") << "copyFile" << QStringList{"a.txt", out + "copy.txt"} << "b(false)";
    QTest::newRow("copy in") << "copyFile" << QStringList{out + "secret.txt", "copy.txt"} << "b(false)";
    QTest::newRow("copy to a folder outside") << "copyFileToPath" << QStringList{"a.txt", out} << "b(false)";
    // "x" and the first ".." cancel out; the second ".." leaves the sandbox, so "escape" would
    // become its sibling.
    QTest::newRow("make a path out") << "mkPath" << QStringList{"x/../../escape"} << "b(false)";
    QTest::newRow("remove the parent") << "removeFolder" << QStringList{".."} << "b(false)";
    // A search that started in the parent would come upon secret.txt in outside_.
    QTest::newRow("find outside") << "findFile" << QStringList{"..", "secret.txt"} << "s()";
    QTest::newRow("list outside") << "getFiles" << QStringList{out} << "s()";
    QTest::newRow("list through a link") << "getFiles" << QStringList{"link"} << "s()";
    QTest::newRow("write base64 outside") << "writeFileForBase64" << QStringList{out + "w.txt", "QQ=="} << "ui(0)";
    QTest::newRow("zip a folder outside") << "compressesFolder" << QStringList{".."} << "s()";
    // The refusal has to come before the call function is used; the test body checks that no
    // message was recorded.
    QTest::newRow("thumbnail outside") << "thumbnail" << QStringList{out + "img.png"} << "s()";
}

void FileSystemTest::pathsStayInTheSandbox()
{
    QFETCH(QString, function);
    QFETCH(QStringList, args);
    QFETCH(QString, result);
    CefV8ValueList values;
    for (const QString &a : args)
        values.push_back(s(a));
    QCOMPARE(d(function, values), result);
    // Nothing outside changed.
    QCOMPARE(QDir(outside_).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList{"secret.txt"});
    // calls_ was emptied by init() for this row. For functions other than thumbnail the condition
    // holds by itself.
    QVERIFY(calls_.empty() || function != "thumbnail");
}

// Without exactly one string argument the path falls back to the sandbox folder itself. That
// folder exists, so pathExists says true, but it is not a file, so fileExists says false, even
// when the first of two arguments names a real file.
void FileSystemTest::oneArgumentRule()
{
    QCOMPARE(d("pathExists", {}), QString("b(true)"));
    QCOMPARE(d("fileExists", {}), QString("b(false)"));
    QCOMPARE(d("fileExists", {s("a.txt"), s("b")}), QString("b(false)"));
    QCOMPARE(d("fileExists", {CefV8Value::CreateInt(1)}), QString("b(false)"));
    QCOMPARE(d("pathExists", {s("sub")}), QString("b(true)"));
    QCOMPARE(d("fileExists", {s("sub/b.txt")}), QString("b(true)"));
    // Paths with ":" as second character are taken as they are, by these three functions only.
    const QString drive = "C:/" + QString::number(QCoreApplication::applicationPid());
    // On a system without drive letters "C:" is an ordinary folder in the working directory, so
    // this file lies outside the sandbox.
    write(drive + "/d.txt", "d");
    QCOMPARE(d("fileExists", {s(drive + "/d.txt")}), QString("b(true)"));
    // The argument is relative here, yet the listing holds absolute paths.
    QCOMPARE(d("getFiles", {s(drive)}), "s(" + QFileInfo(drive + "/d.txt").absoluteFilePath() + ")");
    // removeFile is not one of the three: it looks for the path below the sandbox, finds nothing,
    // and the real file stays.
    QCOMPARE(d("removeFile", {s(drive + "/d.txt")}), QString("b(false)"));
    QVERIFY(QFile::exists(drive + "/d.txt"));
    QDir("C:").removeRecursively();
}

void FileSystemTest::readsAndWrites()
{
    // The result counts UTF-16 units, not bytes: two Chinese characters, a space and four letters
    // make 7, while the same text in UTF-8 takes 11 bytes.
    QCOMPARE(d("writeFileString", {s("sub/t.txt"), s(QString::fromUtf8("中文 text"))}), QString("ui(7)"));
    // Missing parent folders are not created here, unlike in copyFile.
    QCOMPARE(d("writeFileString", {s("no/such/folder.txt"), s("x")}), QString("ui(0)"));
    QCOMPARE(d("writeFileString", {s("w.txt")}), QString("ui(0)"));
    QCOMPARE(d("readFileString", {s("sub/t.txt")}), "s(" + QString::fromUtf8("中文 text") + ")");
    QCOMPARE(d("readFileString", {s("missing.txt")}), QString("s()"));
    QCOMPARE(d("fileSize", {s("a.txt")}), QString("ui(5)"));
    QCOMPARE(d("fileSize", {s("missing.txt")}), QString("ui(0)"));
    QCOMPARE(d("fileMd5", {s("a.txt")}), "s(" + QCryptographicHash::hash("hello", QCryptographicHash::Md5).toHex() + ")");
    QCOMPARE(d("fileMd5", {s("missing.txt")}), QString("s()"));
    // Base64 of the whole file, zero bytes included.
    write(box_ + "bin", QByteArray("\x89PNG\0\0\x01", 7));
    // The length 7 is given explicitly because the data holds zero bytes, at which a plain C
    // string would end.
    QCOMPARE(d("readFileForBase64", {s("bin")}), "s(" + QByteArray("\x89PNG\0\0\x01", 7).toBase64() + ")");
    QCOMPARE(d("readFileForBase64", {s("missing")}), QString("s()"));
    // mkDir makes one level, so it fails while "one" is missing. mkPath makes both levels, and
    // after that mkDir can add "three". The order of these three calls matters.
    QCOMPARE(d("mkDir", {s("one/two")}), QString("b(false)"));
    QCOMPARE(d("mkPath", {s("one/two")}), QString("b(true)"));
    QCOMPARE(d("mkDir", {s("one/two/three")}), QString("b(true)"));
    QCOMPARE(d("removeFile", {s("a.txt")}), QString("b(true)"));
    QVERIFY(!QFile::exists(box_ + "a.txt"));
}

void FileSystemTest::base64Writes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("one byte") << "QQ==" << "ui(1)" << QByteArray("A");
    // "AP8A" decodes to 00 FF 00 and "AQ==" to 01, four bytes in all. The explicit length keeps
    // the leading zero byte from ending the expected value.
    QTest::newRow("binary") << "AP8AAQ==" << "ui(4)" << QByteArray("\x00\xff\x00\x01", 4);
    // 4294967295 is -1 as an unsigned 32-bit number. The text is checked before the file is opened
    // for writing, so the old content survives.
    QTest::newRow("three characters: invalid, file unchanged") << "QQ=" << "ui(4294967295)" << QByteArray("old");
    // Without the space this would be "QUJD", which decodes to "ABC"; white space is not skipped.
    QTest::newRow("white space: invalid") << "QU JD" << "ui(4294967295)" << QByteArray("old");
    // Empty text is valid and stands for zero bytes, so the file is emptied and the result is 0
    // rather than the invalid mark.
    QTest::newRow("empty text truncates") << "" << "ui(0)" << QByteArray();
}

void FileSystemTest::base64Writes()
{
    QFETCH(QString, text);
    QFETCH(QString, result);
    QFETCH(QByteArray, content);
    // The file starts with known content, so "left alone" and "truncated" can be told apart.
    write(box_ + "f.bin", "old");
    QCOMPARE(d("writeFileForBase64", {s("f.bin"), s(text)}), result);
    QFile f(box_ + "f.bin");
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), content);
    QCOMPARE(d("writeFileForBase64", {s("f.bin")}), QString("ui(0)"));
}

// The array buffer has to own its bytes. The file is overwritten and deleted and the object
// released, and the ten bytes must still be there.
void FileSystemTest::bufferOutlivesTheCall()
{
    write(box_ + "ten", "0123456789");
    CefRefPtr<CefV8Value> buffer = fs("readFileBuffer", {s("ten")});
    QCOMPARE(describe(buffer), QString("ab[10]"));
    fs("writeFileString", {s("ten"), s("changed")});
    fs("removeFile", {s("ten")});
    object_ = nullptr;
    QCOMPARE(QByteArray(static_cast<const char *>(buffer->GetArrayBufferData()), int(buffer->GetArrayBufferByteLength())),
             QByteArray("0123456789"));
    // fs() needs an object, and the previous one was released above. Reading a file needs no call
    // function, so none is given.
    object_ = new QCefFileSystem(browser_.get(), main_.get(), nullptr, CefV8Value::CreateObject(nullptr));
    QCOMPARE(describe(fs("readFileBuffer", {s("missing")})), QString("ab[0]"));
}

void FileSystemTest::copies()
{
    // Folder "c" does not exist yet; copyFile creates it.
    QCOMPARE(d("copyFile", {s("a.txt"), s("c/copy.txt")}), QString("b(true)"));
    QCOMPARE(d("readFileString", {s("c/copy.txt")}), QString("s(hello)"));
    write(box_ + "a.txt", "newer");
    // QFile::copy refuses an existing target, so replacing the older copy takes an extra step in
    // the object.
    QCOMPARE(d("copyFile", {s("a.txt"), s("c/copy.txt")}), QString("b(true)"));
    QCOMPARE(d("readFileString", {s("c/copy.txt")}), QString("s(newer)"));
    QCOMPARE(d("copyFile", {s("a.txt")}), QString("b(false)"));
    // Two numbers would name the sandbox folder twice: not a copy, not a success.
    QCOMPARE(d("copyFile", {CefV8Value::CreateInt(1), CefV8Value::CreateInt(2)}), QString("b(false)"));

    // The second argument names a folder, made when missing, and the copy keeps its file name:
    // into/deep/b.txt.
    QCOMPARE(d("copyFileToPath", {s("sub/b.txt"), s("into/deep")}), QString("b(true)"));
    QCOMPARE(d("readFileString", {s("into/deep/b.txt")}), QString("s(bee)"));
    write(box_ + "sub/b.txt", "bee2");
    QCOMPARE(d("copyFileToPath", {s("sub/b.txt"), s("into/deep")}), QString("b(true)"));
    QCOMPARE(d("readFileString", {s("into/deep/b.txt")}), QString("s(bee2)"));
    // When the second argument names an existing file, that file is overwritten instead of being
    // taken for a folder.
    QCOMPARE(d("copyFileToPath", {s("sub/b.txt"), s("a.txt")}), QString("b(true)"));
    QCOMPARE(d("readFileString", {s("a.txt")}), QString("s(bee2)"));
    QCOMPARE(d("copyFileToPath", {s("missing"), s("into")}), QString("b(false)"));
    // Copying a file onto itself counts as success.
    QCOMPARE(d("copyFileToPath", {s("a.txt"), s("a.txt")}), QString("b(true)"));
    QCOMPARE(d("copyFileToPath", {s("a.txt")}), QString("b(false)"));
}

void FileSystemTest::findsAndLists()
{
    write(box_ + "deep/er/Report.PDF", "x");
    // An empty folder argument means the sandbox itself. The search goes down into subfolders and
    // ignores case, but the answer has the spelling found on disk.
    QCOMPARE(d("findFile", {s(""), s("report.pdf")}), "s(" + box_ + "deep/er/Report.PDF)");
    QCOMPARE(d("findFile", {s("deep"), s("REPORT.pdf")}), "s(" + box_ + "deep/er/Report.PDF)");
    // An empty name matches nothing, not the first file met.
    QCOMPARE(d("findFile", {s("deep"), s("")}), QString("s()"));
    QCOMPARE(d("findFile", {s("deep"), s("none.pdf")}), QString("s()"));
    // Links are not followed: the secret behind "link" is not found.
    QCOMPARE(d("findFile", {s(""), s("secret.txt")}), QString("s()"));
    QCOMPARE(d("findFile", {s("deep")}), QString("s()"));

    write(box_ + "list/one", "1");
    write(box_ + "list/two", "2");
    write(box_ + "list/.hidden", "h");
    write(box_ + "list/folder/three", "3");
    // The paths come as one string separated by commas. They are sorted here so that the test does
    // not depend on the listing order. The hidden file, the subfolder and what lies in it must be
    // absent.
    QStringList files = fs("getFiles", {s("list")})->GetStringValue().toQString().split(',');
    files.sort();
    QCOMPARE(files, QStringList({box_ + "list/one", box_ + "list/two"}));
    QCOMPARE(d("getFiles", {s("list/folder/none")}), QString("s()"));
}

void FileSystemTest::removesFolders()
{
    write(box_ + "r/x/1", "1");
    // A second argument of false empties the folder but keeps it.
    QCOMPARE(d("removeFolder", {s("r"), CefV8Value::CreateBool(false)}), QString("b(true)"));
    QVERIFY(QFileInfo(box_ + "r").isDir());
    QVERIFY(QDir(box_ + "r").isEmpty());
    write(box_ + "r/x/1", "1");
    // A second argument that is not a bool counts as true, so the folder itself goes too.
    QCOMPARE(d("removeFolder", {s("r"), s("not a bool")}), QString("b(true)"));
    QVERIFY(!QFileInfo::exists(box_ + "r"));
    // Here a missing or wrong argument must not fall back to the sandbox folder, as it does in
    // pathExists: that would delete the page's files.
    QCOMPARE(d("removeFolder", {}), QString("b(false)"));
    QCOMPARE(d("removeFolder", {CefV8Value::CreateInt(1)}), QString("b(false)"));
    QCOMPARE(d("removeFolder", {s("sub"), s("a"), s("b"), s("c")}), QString("b(false)"));
    // A link that leads out is not touched, nor what it points at.
    QCOMPARE(d("removeFolder", {s("link")}), QString("b(false)"));
    // isSymLink looks at the link itself, so this shows that the link was not removed.
    QVERIFY(QFileInfo(box_ + "link").isSymLink());
    QVERIFY(QFile::exists(outside_ + "secret.txt"));
}

// The size is cut to 32 bits: 4294967296 + 5 leaves 5. Resizing makes a sparse file where the file
// system can, so the test does not write 4 GiB; where resizing fails, the test is skipped.
void FileSystemTest::sizeOfHugeFileWraps()
{
    QFile f(box_ + "huge");
    QVERIFY(f.open(QIODevice::WriteOnly));
    if (!f.resize((qint64(1) << 32) + 5))
        QSKIP("no sparse file here");
    f.close();
    QCOMPARE(d("fileSize", {s("huge")}), QString("ui(5)"));
    QFile::remove(box_ + "huge");
}

void FileSystemTest::archives()
{
    // The result is a bare file name, 14 digits and ".zip", and the archive lies directly in the
    // sandbox.
    const QString name = fs("compressesFolder", {s("sub")})->GetStringValue().toQString();
    QVERIFY2(QRegularExpression("^\\d{14}\\.zip$").match(name).hasMatch(), qPrintable(name));
    QVERIFY(QFile::exists(box_ + name));
    // Entries are relative to the folder that was packed: "b.txt", not "sub/b.txt".
    QCOMPARE(JlCompress::getFileList(box_ + name), QStringList{"b.txt"});

    CefRefPtr<CefV8Value> list = CefV8Value::CreateArray(3);
    list->SetValue(0, s("a.txt"));
    // An element that is not a string is passed over; the other two are still packed.
    list->SetValue(1, CefV8Value::CreateInt(5));
    list->SetValue(2, s("sub/b.txt"));
    const QString second = fs("compressesFiles", {list})->GetStringValue().toQString();
    QVERIFY2(QRegularExpression("^\\d{14}\\.zip$").match(second).hasMatch(), qPrintable(second));
    QStringList entries = JlCompress::getFileList(box_ + second);
    entries.sort();
    // compressesFiles stores bare file names, so "sub/b.txt" becomes "b.txt".
    QCOMPARE(entries, QStringList({"a.txt", "b.txt"}));

    const QString one = fs("compressesFiles", {s("a.txt")})->GetStringValue().toQString();
    QCOMPARE(JlCompress::getFileList(box_ + one), QStringList{"a.txt"});
    QCOMPARE(d("compressesFiles", {CefV8Value::CreateObject(nullptr)}), QString("s()"));
    // Several files have to come in one array; two separate strings are refused.
    QCOMPARE(d("compressesFiles", {s("a.txt"), s("sub/b.txt")}), QString("s()"));
    QCOMPARE(d("compressesFolder", {s("missing")}), QString("s()"));
}

void FileSystemTest::archivesNeverFollowLinks_data()
{
    // Links made inside the folder "pack" ("pack/a.txt", "pack/deep/c.txt"): name and target, where
    // "@box/" and "@out/" stand for the sandbox and the folder outside it.
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<QStringList>("targets");
    QTest::newRow("link to a file outside") << QStringList{"leak.txt"} << QStringList{"@out/secret.txt"};
    QTest::newRow("link to a folder outside") << QStringList{"deep/leak"} << QStringList{"@out/"};
    // The target lies inside the sandbox and is still left out: links are skipped as such, not
    // just those that lead outside.
    QTest::newRow("link to a file inside") << QStringList{"alias.txt"} << QStringList{"@box/a.txt"};
    // Following this one would give deep/loop/deep/loop and so on without end.
    QTest::newRow("loop to its own folder") << QStringList{"deep/loop"} << QStringList{"@box/pack"};
    QTest::newRow("loop to the sandbox") << QStringList{"up"} << QStringList{"@box/"};
    // Two loops in one folder make a tree that doubles at every level.
    QTest::newRow("two loops") << QStringList{"l1", "l2"} << QStringList{"@box/pack", "@box/pack"};
    // A relative target is resolved from the folder of the link, so ".." in pack/deep means pack.
    QTest::newRow("relative loop") << QStringList{"deep/back"} << QStringList{".."};
}

void FileSystemTest::archivesNeverFollowLinks()
{
    QFETCH(QStringList, links);
    QFETCH(QStringList, targets);
    write(box_ + "pack/a.txt", "alpha");
    write(box_ + "pack/deep/c.txt", "see");
    for (int i = 0; i < links.size(); ++i) {
        QString target = targets.at(i);
        target.replace("@box/", box_).replace("@out/", outside_);
        QVERIFY(QFile::link(target, box_ + "pack/" + links.at(i)));
    }

    // A call that follows a loop does not come back: end the run rather than wait for ctest.
    auto zip = [this](const QString &folder) {
        std::mutex mutex;
        std::condition_variable returned;
        bool done = false;
        // Just the waiting is done on a second thread; the call stays on the test's own. A stuck
        // call could not be reported as a normal failure, so qFatal ends the process.
        std::thread watchdog([&] {
            std::unique_lock<std::mutex> lock(mutex);
            // The predicate guards against spurious wake-ups, and against the call finishing
            // before the wait begins. The result is false when 30 seconds pass with done still
            // unset.
            if (!returned.wait_for(lock, std::chrono::seconds(30), [&] { return done; }))
                qFatal("compressesFolder did not return");
        });
        const QString name = fs("compressesFolder", {s(folder)})->GetStringValue().toQString();
        {
            // Setting done under the mutex keeps the watchdog from missing it between its check
            // and its sleep.
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        returned.notify_one();
        // The thread uses locals of this lambda, and destroying an unjoined std::thread ends the
        // program.
        watchdog.join();
        return name;
    };
    const QString name = zip("pack");
    QVERIFY2(QRegularExpression("^\\d{14}\\.zip$").match(name).hasMatch(), qPrintable(name));
    QStringList entries = JlCompress::getFileList(box_ + name);
    entries.sort();
    // The same list holds for every row: a link leaves no entry, while the real folder "deep/" has
    // one of its own.
    QCOMPARE(entries, QStringList({"a.txt", "deep/", "deep/c.txt"}));
    // Otherwise this archive would turn up as an entry of the next one, which packs the whole
    // sandbox.
    QFile::remove(box_ + name);

    // The whole sandbox holds the fixture's link out and its dangling link beside "pack".
    const QString all = zip("");
    QVERIFY2(!all.isEmpty(), "the sandbox itself is archived");
    entries = JlCompress::getFileList(box_ + all);
    entries.sort();
    // The new archive is written into the folder being packed, yet must not contain itself.
    QCOMPARE(entries, QStringList({"a.txt", "pack/", "pack/a.txt", "pack/deep/", "pack/deep/c.txt", "sub/", "sub/b.txt"}));
    QFile::remove(box_ + all);
}

void FileSystemTest::thumbnailGoesThroughTheCallFunction()
{
    // img.png does not exist in the sandbox; the request is passed on regardless.
    QCOMPARE(d("thumbnail", {s("img.png"), CefV8Value::CreateInt(100), CefV8Value::CreateInt(80)}), QString("s(thumb.png)"));
    QCOMPARE(d("thumbnail", {s("img.png"), CefV8Value::CreateDouble(100.5), s("x"), CefV8Value::CreateNull()}),
             QString("s(thumb.png)"));
    QCOMPARE(calls_.size(), size_t(2));
    QCOMPARE(calls_[0]->GetName().toQString(), QString("QCefClient#InvokeMethodNotify"));
    // The function name goes first, then the path made absolute, then the remaining arguments with
    // their types kept.
    QCOMPARE(describe(calls_[0]->GetArgumentList()), "s(thumbnail),s(" + box_ + "img.png),i(100),i(80)");
    QCOMPARE(describe(calls_[1]->GetArgumentList()), "s(thumbnail),s(" + box_ + "img.png),d(100.5),s(x),n");
    // The request travels through the call function alone; the frame sends no process message.
    QVERIFY(main_->sent.empty());
    object_ = new QCefFileSystem(browser_.get(), main_.get(), nullptr, CefV8Value::CreateObject(nullptr));
    QCOMPARE(d("thumbnail", {s("img.png"), CefV8Value::CreateInt(1), CefV8Value::CreateInt(1)}), QString("s()"));
}

void FileSystemTest::unknownFunctionIsNotHandled()
{
    // Starts as true, so the false checked below must come from Execute.
    bool handled = true;
    fs("deleteEverything", {s("a.txt")}, &handled);
    QVERIFY(!handled);
    // Adding a function to the object, or taking one away, changes this count.
    QCOMPARE(int(object_->GetObject()->properties().size()), 21);
}

QTEST_GUILESS_MAIN(FileSystemTest)
#include "tst_filesystem.moc"
