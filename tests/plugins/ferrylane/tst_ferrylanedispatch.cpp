// Page calls into the real plugin: which calls are answered at once and which reach a worker, with
// the answer's code and text, and the callback name echoed in every answer.
#include "FerrylaneFixture.h"

#include <QTemporaryDir>
#include <QtTest>

// Sends one call per table row through InvokeMethod and checks three things in order: the value
// returned, whether the answer was already there on return, and the answer itself once it has
// come. The plugin is loaded once in initTestCase and shared by all rows, as is one small existing
// file. Rows write placeholders for that file and for an unused port, and dispatch fills them in
// just before the call. The expected texts are compared character for character, so they pin the
// plugin's exact wording.
class TestFerrylaneDispatch : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void dispatch_data();
    void dispatch();
    void metadata();

private:
    ferrytest::Plugin plugin_;
    QTemporaryDir dir_;
    QString file_;
};

void TestFerrylaneDispatch::initTestCase()
{
    QVERIFY(plugin_.load());
    file_ = dir_.filePath("b.txt");
    QFile f(file_);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("text\n");
}

void TestFerrylaneDispatch::dispatch_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QStringList>("args");  // "FILE" stands for an existing file, "CLOSED" for a port nothing listens on
    QTest::addColumn<int>("returned");
    QTest::addColumn<bool>("atOnce");       // answered before InvokeMethod returned
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("msg");

    const QString ftpOptions = "ann@127.0.0.1:up -p CLOSED";
    const QString noAnswer = "Not found device identification";
    // The last argument is the callback name in each row, whatever the number of arguments before
    // it.
    QTest::newRow("empty method") << "" << QStringList{"a", "cb"} << -1 << true << -1 << noAnswer;
    QTest::newRow("empty method, one argument") << "" << QStringList{"cb"} << -1 << true << -1 << noAnswer;
    // The method is looked at before the argument count: an empty method with one argument gives
    // -1, a filled one gives -20.
    QTest::newRow("one argument") << "ftp.uploadFile" << QStringList{"cb"} << -20 << true << -20 << "";
    QTest::newRow("plugin.ftp without action") << "plugin.ftp" << QStringList{"FILE", ftpOptions, "pw", "cb"} << -1 << true << -1 << noAnswer;
    QTest::newRow("no dot") << "ftp" << QStringList{"FILE", ftpOptions, "pw", "cb"} << -1 << true << -1 << noAnswer;
    // The scheme is matched with its case, while the action is not: "plugin.ftp.UPLOADFILE" below
    // does reach the worker.
    QTest::newRow("upper-case scheme") << "FTP.uploadFile" << QStringList{"FILE", ftpOptions, "pw", "cb"} << -999 << true << -999 << "unkonw error";
    QTest::newRow("unknown scheme") << "gopher.uploadFile" << QStringList{"FILE", ftpOptions, "pw", "cb"} << -999 << true << -999 << "unkonw error";
    QTest::newRow("ftp, two arguments") << "ftp.uploadFile" << QStringList{"FILE", "cb"} << -999 << true << -999 << "unkonw error";
    QTest::newRow("ftp, no host") << "ftp.uploadFile" << QStringList{"FILE", "nohost", "pw", "cb"} << -999 << true << -999 << "unkonw error";
    QTest::newRow("http, two arguments") << "http.uploadFiles" << QStringList{"FILE", "cb"} << -1 << true << -1 << noAnswer;
    QTest::newRow("ftp worker") << "ftp.uploadFile" << QStringList{"FILE", ftpOptions, "pw", "cb"} << 0 << false << -102 << "upload file failed!";
    QTest::newRow("plugin.ftp worker, action in capitals") << "plugin.ftp.UPLOADFILE" << QStringList{"FILE", ftpOptions, "pw", "cb"} << 0 << false << -102 << "upload file failed!";
    // Another action is accepted with 0 yet answered before the call returns, unlike the http
    // rows, where a wrong action is reported by the worker.
    QTest::newRow("sftp, other action") << "sftp.list" << QStringList{"FILE", ftpOptions, "pw", "cb"} << 0 << true << -102 << "upload file failed!";
    // The url is empty here as well, and -103 rather than -106 shows that the action is checked
    // first.
    QTest::newRow("http worker, wrong action") << "http.upload" << QStringList{"FILE", "", "", "cb"} << 0 << false << -103 << "Method is invaild!";
    QTest::newRow("https worker, empty url") << "plugin.https.UploadFiles" << QStringList{"FILE", "", "", "cb"} << 0 << false << -106 << "Url is invaild!";
    // The first file exists and the second does not. The answer names the missing one, and comes
    // out as -105 although the port is closed too.
    QTest::newRow("http worker, missing file") << "http.uploadFiles" << QStringList{"FILE,/nonexistent/x.bin", "http://127.0.0.1:CLOSED/", "", "cb"}
                                               << 0 << false << -105 << "/nonexistent/x.bin is not exist!";
    QTest::newRow("http worker, nothing listening") << "http.uploadFiles" << QStringList{"FILE", "http://127.0.0.1:CLOSED/", "a=1", "h=2", "cb"}
                                                    << 0 << false << 1 << "upload file failed!";
}

void TestFerrylaneDispatch::dispatch()
{
    QFETCH(QString, method);
    QFETCH(QStringList, args);
    QFETCH(int, returned);
    QFETCH(bool, atOnce);
    QFETCH(int, code);
    QFETCH(QString, msg);
    const QString closed = QString::number(ferrytest::freePort());
    QVariantList list;
    // Placeholders are replaced inside longer arguments as well, as in "FILE,/nonexistent/x.bin".
    // The method is left alone, so the "FILE" in "UPLOADFILE" stays.
    for (QString a : args)
        list.append(a.replace("FILE", file_).replace("CLOSED", closed));
    // No row expects 12345, so a call that never reported its return value cannot pass by chance.
    int got = 12345;
    auto answers = plugin_.call(method, list, &got);
    QCOMPARE(got, returned);
    // This must come directly after the call, before the next line runs the event loop, or the
    // difference between an immediate and a later answer would be lost.
    QCOMPARE(answers->count(), atOnce ? 1 : 0);
    QTRY_COMPARE_WITH_TIMEOUT(answers->count(), 1, 10000);
    QCOMPARE(answers->last().code, code);
    QCOMPARE(QString::fromStdString(answers->last().msg), msg);
    // The name is taken from the unreplaced arguments, which works because "cb" contains no
    // placeholder.
    QCOMPARE(QString::fromStdString(answers->last().funcName), args.constLast());
}

void TestFerrylaneDispatch::metadata()
{
    const QJsonObject meta = plugin_.loader.metaData();
    QCOMPARE(meta.value("IID").toString(), QString("Korvanta.Plugin.FerrylaneInterface"));
    QCOMPARE(meta.value("className").toString(), QString("Ferrylane"));
    const QJsonObject data = meta.value("MetaData").toObject();
    QCOMPARE(data.value("alias").toString(), QString("ftp,sftp,http,https"));
    QCOMPARE(data.value("targetName").toString(), QString("Ferrylane"));
    QCOMPARE(data.value("key").toString().toLatin1(),
             ExpectedPluginKey("Korvanta.Plugin.FerrylaneInterface", "Ferrylane"));
    QImage icon;
    // QImage decodes without a GUI application, which a QPixmap would need, so the guiless main is
    // enough.
    QVERIFY(icon.loadFromData(QByteArray::fromBase64(data.value("icon").toString().toLatin1()), "PNG"));
    QCOMPARE(icon.size(), QSize(64, 64));
}

QTEST_GUILESS_MAIN(TestFerrylaneDispatch)
#include "tst_ferrylanedispatch.moc"
