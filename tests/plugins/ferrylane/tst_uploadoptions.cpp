// The upload option string: what each shape of it sets, and the error line it writes.
#include "ArgumentsCollector.h"

#include <QTemporaryFile>
#include <QtTest>

#include <cstdio>
#include <unistd.h>

namespace {

// Runs the parser with the standard error stream sent to a file, and returns what was written.
QByteArray parseCapturingStderr(const QString& options, UploadParameters& parameters, bool& ok)
{
    QTemporaryFile file;
    file.open();
    // Text still buffered from before goes out to the real stream first; otherwise it would land
    // in the file and be taken for the parser's.
    fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    dup2(file.handle(), STDERR_FILENO);
    // Empty parts are kept so that two spaces in a row reach the parser as an empty argument: "x
    // -h  host2" becomes x, -h, an empty string and host2.
    ArgumentsCollector collector(options.split(QLatin1Char(' '), Qt::KeepEmptyParts));
    parameters = collector.parse(ok);
    // Flushed while the descriptor still points at the file, so the parser's buffered output is
    // captured before the real stream comes back.
    fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    // The duplicated descriptor shares its offset with the file, so the writes left it at the end.
    file.seek(0);
    return file.readAll();
}

}  // namespace

class TestUploadOptions : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
};

void TestUploadOptions::parse_data()
{
    QTest::addColumn<QString>("options");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("remoteDir");
    QTest::addColumn<int>("port");
    QTest::addColumn<QByteArray>("error");

    QTest::newRow("full token") << "ann@files.example:upload" << true << "files.example" << "ann" << "upload" << 22 << QByteArray();
    QTest::newRow("-p 2121") << "ann@h:up -p 2121" << true << "h" << "ann" << "up" << 2121 << QByteArray();
    // In rows that fail, host, user, folder and port are only fillers: parse() returns before it
    // fetches them.
    QTest::newRow("-p abc") << "ann@h:up -p abc" << false << "" << "" << "" << 0
                            << QByteArray("Error: option -p needs integer argument\n");
    QTest::newRow("-p twice") << "ann@h:up -p 1 -p 2" << false << "" << "" << "" << 0
                              << QByteArray("Error: option -p was given twice.\n");
    // The token has already set the host, so a single -h counts as the second one.
    QTest::newRow("-h after token") << "ann@h:up -h other" << false << "" << "" << "" << 0
                                    << QByteArray("Error: option -h was given twice.\n");
    QTest::newRow("-h -u without @") << "x -h host2 -u bob" << true << "host2" << "bob" << "" << 22 << QByteArray();
    QTest::newRow("no host") << "x -u bob" << false << "" << "" << "" << 0 << QByteArray("Error: No host given.\n");
    QTest::newRow("no user") << "x -h host2" << false << "" << "" << "" << 0 << QByteArray("Error: No user name given.\n");
    // A last -p with no value after it is no error; the port keeps its default of 22.
    QTest::newRow("trailing -p") << "ann@h:up -p" << true << "h" << "ann" << "up" << 22 << QByteArray();
    QTest::newRow("empty -h value") << "x -h  host2" << false << "" << "" << "" << 0
                                    << QByteArray("Error: empty argument not allowed here.\n");
    // 65557 - 65536 = 21: only the low 16 bits are kept, with no error line.
    QTest::newRow("port cut to 16 bits") << "ann@h:up -p 65557" << true << "h" << "ann" << "up" << 21 << QByteArray();
    QTest::newRow("second @ not used") << "a@b@h:up" << false << "" << "" << "" << 0 << QByteArray("Error: No host given.\n");
}

void TestUploadOptions::parse()
{
    QFETCH(QString, options);
    QFETCH(bool, ok);
    QFETCH(QByteArray, error);
    UploadParameters parameters;
    // Starts as the opposite of the expected result, so a parser that never sets the flag fails
    // the comparison.
    bool parsedOk = !ok;
    const QByteArray written = parseCapturingStderr(options, parameters, parsedOk);
    QCOMPARE(parsedOk, ok);
    // Compares all that was written, so a row that succeeds must also leave the error stream
    // empty.
    QCOMPARE(written, error);
    if (!ok)
        return;
    QFETCH(QString, host);
    QFETCH(QString, user);
    QFETCH(QString, remoteDir);
    QFETCH(int, port);
    QCOMPARE(parameters.host, host);
    QCOMPARE(parameters.userName, user);
    QCOMPARE(parameters.remoteDir, remoteDir);
    QCOMPARE(int(parameters.port), port);
    // No row sets these, so each successful parse must show the defaults.
    QCOMPARE(parameters.timeout, 30);
    QCOMPARE(parameters.countValue, 1000);
    QCOMPARE(parameters.sizeValue, 1024);
    QVERIFY(parameters.password.isEmpty());
}

QTEST_GUILESS_MAIN(TestUploadOptions)
#include "tst_uploadoptions.moc"
