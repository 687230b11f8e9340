// "ftp.uploadFile" through the real plugin against the project's FtpServer and Debian's vsftpd on
// 127.0.0.1: folders, transfer modes by suffix, bad logins and line breaks in names, and vsftpd with
// forced TLS (a trusted and an untrusted certificate). The trusted set (SSL_CERT_FILE) holds the
// FtpServer's certificate and one of the vsftpd ones, so the FtpServer uploads go over TLS too.
#include "FerrylaneFixture.h"
#include "FtpPeers.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// vsftpd with a throw-away configuration that also logs every command it gets.
class LoggingVsftpd {
public:
    // The server must not outlive its object, also when a test ends early.
    ~LoggingVsftpd() { stop(); }
    // Set both before start, which copies them into the configuration. Only the certificate path
    // decides whether TLS is switched on.
    QString tlsCertificate, tlsKey;  // set: logins and data only over TLS
    // Returns true once the server has sent its greeting. It gives up at once when the
    // configuration cannot be written or the program cannot be started, and otherwise tries up to
    // five ports.
    bool start(const QString& root, const QString& workDir)
    {
        QString tls;
        if (!tlsCertificate.isEmpty())
            tls = QStringLiteral("ssl_enable=YES\nallow_anon_ssl=YES\nforce_anon_logins_ssl=YES\nforce_anon_data_ssl=YES\n"
                                 "force_local_logins_ssl=YES\nforce_local_data_ssl=YES\nrsa_cert_file=%1\n"
                                 "rsa_private_key_file=%2\n")
                      .arg(tlsCertificate, tlsKey);
        logPath = workDir + "/vsftpd.log";
        // Another process can take the port between the probe and vsftpd's own bind. The server
        // then exits, and the next round writes a new configuration with another port.
        for (int attempt = 0; attempt < 5; ++attempt) {
            port = ferrytest::freePort();
            QFile conf(workDir + "/vsftpd.conf");
            if (!conf.open(QIODevice::WriteOnly | QIODevice::Truncate))
                return false;
            QDir().mkpath(workDir + "/empty");
            // The tests lean on several of these settings: log_ftp_protocol writes the lines that
            // takeCommands reads, background=NO keeps the server as the process that QProcess
            // watches, and ascii_upload_enable makes it honour TYPE A. anon_other_write_enable
            // permits deletion, so a DELE that slipped through would really remove the file.
            conf.write(QStringLiteral("listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=%1\n"
                                      "background=NO\nrun_as_launching_user=YES\nanonymous_enable=YES\nno_anon_password=NO\n"
                                      "local_enable=NO\nanon_root=%2\nwrite_enable=YES\nanon_upload_enable=YES\n"
                                      "anon_mkdir_write_enable=YES\nanon_other_write_enable=YES\n"
                                      "anon_world_readable_only=NO\nseccomp_sandbox=NO\nxferlog_enable=YES\n"
                                      "xferlog_std_format=NO\nlog_ftp_protocol=YES\nascii_upload_enable=YES\n"
                                      "vsftpd_log_file=%3\npasv_enable=YES\nport_enable=YES\nconnect_from_port_20=NO\n"
                                      "secure_chroot_dir=%4/empty\n")
                           .arg(port)
                           .arg(root, logPath, workDir)
                           .toUtf8()
                       + tls.toUtf8());
            // Closing writes the buffered text out before vsftpd opens the file.
            conf.close();
            process.start("/usr/sbin/vsftpd", {conf.fileName()});
            if (!process.waitForStarted(5000))
                return false;
            // The loop ends early when the process has exited, so a failed bind does not use up
            // the hundred rounds.
            for (int i = 0; i < 100 && process.state() == QProcess::Running; ++i) {
                QTcpSocket probe;
                probe.connectToHost(QHostAddress::LocalHost, port);
                // An accepted connection alone is not enough: "220" is the FTP greeting, which
                // shows that the server is ready for commands.
                if (probe.waitForConnected(200) && probe.waitForReadyRead(2000) && probe.readAll().startsWith("220"))
                    return true;
                QTest::qWait(20);
            }
            // The old process has to be gone before the next round overwrites its configuration
            // and starts another one in the same QProcess.
            stop();
        }
        return false;
    }
    // Asks for a normal end first and kills after three seconds. It does nothing when no server
    // runs, so the destructor may call it again.
    void stop()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(3000)) {
                process.kill();
                process.waitForFinished(3000);
            }
        }
    }
    // The commands logged since the last call, as "MKD upload", "TYPE A", ...
    QStringList takeCommands()
    {
        QFile log(logPath);
        QStringList commands;
        if (!log.open(QIODevice::ReadOnly))
            return commands;
        // Resuming at the old end hides the commands of earlier uploads. Tests therefore call this
        // once before an upload, dropping the result, and once after it.
        log.seek(consumed);
        const QByteArray text = log.readAll();
        // The offset counts bytes, as seek does, so it is advanced by the raw text and not by the
        // decoded string.
        consumed += text.size();
        static const QRegularExpression line(QStringLiteral("FTP command: Client \"[^\"]*\", \"(.*)\"$"));
        for (const QString& l : QString::fromUtf8(text).split('\n')) {
            // Trimming removes a trailing carriage return, which would otherwise keep the end
            // anchor from matching.
            const QRegularExpressionMatch m = line.match(l.trimmed());
            if (m.hasMatch())
                commands.append(m.captured(1));
        }
        return commands;
    }

    QString logPath;
    qint64 consumed = 0;
    quint16 port = 0;
    QProcess process;
};

// A file that cannot be opened gives a marker instead of empty bytes, so a missing upload is told
// apart from an empty one.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// QVERIFY returns from this helper only. The failure is recorded, but the calling test goes on
// with its next line.
void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

}  // namespace

// Uploads files through the plugin and judges the result from three sides: the answer's code, the
// file under the server's root and, for vsftpd, the commands it logged. All servers are started
// once in initTestCase and shared, so tests clear old files and old log entries before they
// upload.
class TestFerrylaneFtp : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void upload_data();
    void upload();
    void refusedLogins_data();
    void refusedLogins();
    void lineBreaksSendNothing_data();
    void lineBreaksSendNothing();
    void tlsServer_data();
    void tlsServer();

private:
    // Runs one call and returns its single answer's code.
    int uploadCode(const QString& method, const QString& file, const QString& options, const QString& password);

    ferrytest::Plugin plugin_;
    QTemporaryDir local_, vsftpdRoot_, vsftpdWork_, ourRoot_, tlsWork_;
    // Declared after the folders and hence destroyed before them: each server is stopped while its
    // root and configuration still exist.
    LoggingVsftpd vsftpd_, trustedTls_, untrustedTls_;
    std::unique_ptr<ftptest::ServerThread> ours_;
};

void TestFerrylaneFtp::initTestCase()
{
    QVERIFY(plugin_.load());
    // A skip in initTestCase skips all tests of the class.
    if (!QFileInfo("/usr/sbin/vsftpd").isExecutable())
        QSKIP("vsftpd is not installed (scripts/packages.txt)");
    QVERIFY(vsftpd_.start(vsftpdRoot_.path(), vsftpdWork_.path()));
    ours_ = std::make_unique<ftptest::ServerThread>(ourRoot_.path(), "user", "pw");
    QVERIFY(ours_->begin());
    // Two vsftpd with forced TLS; the system's trust is replaced by a set of the made certificate
    // that is to be trusted and the FtpServer's own.
    const QString t = tlsWork_.path();
    // Subjects apart from the FtpServer's ("localhost"): trust is looked up by subject.
    QVERIFY(ftptest::makeCertificate(t + "/trusted.pem", t + "/trusted.key", "trusted.test", "IP:127.0.0.1"));
    QVERIFY(ftptest::makeCertificate(t + "/untrusted.pem", t + "/untrusted.key", "untrusted.test", "IP:127.0.0.1"));
    QFile bundle(t + "/bundle.pem");
    QVERIFY(bundle.open(QIODevice::WriteOnly));
    bundle.write(readAll(t + "/trusted.pem") + readAll(FtpServerSettings::certificateFile()));
    // The bundle has to be complete on disk before a TLS library reads it.
    bundle.close();
    // OpenSSL takes its default trusted certificates from this file. The variable holds for the
    // whole process, so it is set before the first upload.
    qputenv("SSL_CERT_FILE", bundle.fileName().toLocal8Bit());
    for (const char* name : {"trusted", "untrusted"}) {
        // The name selects the server and also forms its paths: "trusted" gives trusted.pem,
        // trusted.key and the folders trusted/root and trusted/work. tlsServer builds the path of
        // the stored file by the same pattern.
        LoggingVsftpd& peer = QByteArray(name) == "trusted" ? trustedTls_ : untrustedTls_;
        peer.tlsCertificate = t + '/' + name + ".pem";
        peer.tlsKey = t + '/' + name + ".key";
        QVERIFY(QDir().mkpath(t + '/' + name + "/root"));
        QVERIFY(QDir().mkpath(t + '/' + name + "/work"));
        QVERIFY(peer.start(t + '/' + name + "/root", t + '/' + name + "/work"));
    }
    // The mixed line ends show whether text mode keeps the lines themselves intact when a server
    // writes its own line ends.
    writeFile(local_.filePath("b.txt"), "one\r\ntwo\nthree\r\n");
    QByteArray binary("\x89PNG\r\n\x1a\n line\r\n end\n", 22);
    // Every byte value from 0 to 255 is added once, with zero, carriage return and line feed among
    // them, so treating the data as text would alter it.
    for (int i = 0; i < 256; ++i)
        binary.append(char(i));
    writeFile(local_.filePath("photo.JPG"), binary);
    // The same bytes under an upper-case suffix: the upload rows expect notes.TXT to go as binary
    // and b.txt as text, so the suffix is matched with its case.
    writeFile(local_.filePath("notes.TXT"), binary);
}

// Folds all checks on an answer into one number, so that a test needs a single comparison. Values
// that no row expects mark a broken exchange: 12345 for no answer within 20 seconds, 54321 for a
// wrong return value, a second answer or a wrong callback name, and 777 or 778 for a code with the
// wrong text.
int TestFerrylaneFtp::uploadCode(const QString& method, const QString& file, const QString& options, const QString& password)
{
    int returned = -1;
    auto answers = plugin_.call(method, {file, options, password, "cbName"}, &returned);
    // Waiting runs the event loop, which lets an answer from a worker arrive.
    if (!QTest::qWaitFor([&] { return answers->count() >= 1; }, 20000))
        return 12345;
    if (returned != 0 || answers->count() != 1 || answers->last().funcName != "cbName")
        return 54321;
    const CallbackEvent& e = answers->last();
    if (e.code == 0 && e.response.toString() != "upload file success!")
        return 777;
    if (e.code == -102 && e.msg != "upload file failed!")
        return 778;
    return e.code;
}

void TestFerrylaneFtp::upload_data()
{
    QTest::addColumn<bool>("vsftpd");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("remoteDir");
    QTest::addColumn<QString>("stored");  // where it lands under the server's root
    QTest::addColumn<QString>("type");    // the TYPE sent
    // Four cases for each of two servers make eight rows, with the server's name in the row title.
    for (bool vsftpd : {true, false}) {
        const char* peer = vsftpd ? "vsftpd" : "FtpServer";
        QTest::addRow("%s: b.txt into upload, text", peer) << vsftpd << "b.txt" << "upload" << "upload/b.txt" << "A";
        QTest::addRow("%s: b.txt without folder", peer) << vsftpd << "b.txt" << "" << "b.txt" << "A";
        QTest::addRow("%s: JPG binary", peer) << vsftpd << "photo.JPG" << "pics" << "pics/photo.JPG" << "I";
        QTest::addRow("%s: TXT binary", peer) << vsftpd << "notes.TXT" << "" << "notes.TXT" << "I";
    }
}

void TestFerrylaneFtp::upload()
{
    QFETCH(bool, vsftpd);
    QFETCH(QString, file);
    QFETCH(QString, remoteDir);
    QFETCH(QString, stored);
    QFETCH(QString, type);
    const QString root = vsftpd ? vsftpdRoot_.path() : ourRoot_.path();
    // What is found there afterwards must come from this row's upload.
    QFile::remove(root + '/' + stored);
    const QString options = vsftpd ? QString("anonymous@127.0.0.1:%1 -p %2").arg(remoteDir).arg(vsftpd_.port)
                                   : QString("user@127.0.0.1:%1 -p %2").arg(remoteDir).arg(ours_->port);
    vsftpd_.takeCommands();
    // The JPG rows use the longer "plugin.ftp" form of the method, so both spellings are covered
    // by real transfers.
    QCOMPARE(uploadCode(file.endsWith("JPG") ? "plugin.ftp.uploadFile" : "ftp.uploadFile", local_.filePath(file),
                        options, vsftpd ? "guest@example.org" : "pw"),
             0);
    const QByteArray original = readAll(local_.filePath(file));
    const QByteArray arrived = readAll(root + '/' + stored);
    // Binary transfers must match byte for byte. For text the carriage returns are removed on both
    // sides, which turns "one\r\ntwo\n" into "one\ntwo\n".
    if (type == "I")
        QVERIFY(arrived == original);
    else  // text mode: both servers store the lines with the server's own line ends
        QCOMPARE(QString::fromLatin1(arrived).remove('\r'), QString::fromLatin1(original).remove('\r'));
    // Only vsftpd logs its commands for this test, so the checks below do not apply to the
    // project's own server.
    if (!vsftpd)
        return;
    const QStringList commands = vsftpd_.takeCommands();
    QVERIFY2(commands.contains("TYPE " + type), qPrintable(commands.join('|')));
    // The file is stored by its path from the root, such as "STOR upload/b.txt", and not by a bare
    // name after a change of folder.
    QVERIFY2(commands.contains("STOR " + stored), qPrintable(commands.join('|')));
    const bool mkd = std::any_of(commands.begin(), commands.end(), [](const QString& c) { return c.startsWith("MKD"); });
    // A folder is created only when the options name one.
    QCOMPARE(mkd, !remoteDir.isEmpty());
    if (!remoteDir.isEmpty())
        QCOMPARE(commands.indexOf("MKD " + remoteDir) < commands.indexOf("STOR " + stored), true);
}

void TestFerrylaneFtp::refusedLogins_data()
{
    QTest::addColumn<QString>("options");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("action");
    QTest::newRow("wrong password") << "user@127.0.0.1:up -p PORT" << "wrong" << "uploadFile";
    QTest::newRow("unknown user") << "nobody@127.0.0.1:up -p PORT" << "pw" << "uploadFile";
    QTest::newRow("nothing listening") << "user@127.0.0.1:up -p CLOSED" << "pw" << "uploadFile";
    // The login is right here, so the action alone causes the failure.
    QTest::newRow("other action") << "user@127.0.0.1:up -p PORT" << "pw" << "downloadFile";
}

void TestFerrylaneFtp::refusedLogins()
{
    QFETCH(QString, options);
    QFETCH(QString, password);
    QFETCH(QString, action);
    // The port for CLOSED is picked anew for each row, while PORT is the running server's.
    options.replace("CLOSED", QString::number(ferrytest::freePort())).replace("PORT", QString::number(ours_->port));
    QCOMPARE(uploadCode("ftp." + action, local_.filePath("b.txt"), options, password), -102);
    // The upload test stores into other folders of this shared root, so a file under "up" could
    // only come from one of these calls.
    QVERIFY(!QFile::exists(ourRoot_.filePath("up/b.txt")));
}

// A line break in a folder, a file name or a login would start a second command on the server:
// the call fails and no such command reaches the server.
void TestFerrylaneFtp::lineBreaksSendNothing_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("options");
    // Sent as it stands in an MKD, this folder would reach the server as two lines, "MKD up" and
    // "DELE keep.txt".
    QTest::newRow("folder") << "b.txt" << "anonymous@127.0.0.1:up\r\nDELE keep.txt -p PORT";
    QTest::newRow("file name") << "x\r\nDELE keep.txt" << "anonymous@127.0.0.1:up -p PORT";
    QTest::newRow("login") << "b.txt" << "anonymous\r\nDELE@127.0.0.1:up -p PORT";
}

void TestFerrylaneFtp::lineBreaksSendNothing()
{
    QFETCH(QString, fileName);
    QFETCH(QString, options);
    // Written anew for each row, so the later check does not depend on what an earlier row did.
    writeFile(vsftpdRoot_.filePath("keep.txt"), "keep");
    const QString local = local_.filePath(fileName);
    // A line break is legal in a Linux file name, so that row needs a real file to upload. The
    // existing b.txt is kept as it is, because the TLS test uploads it afterwards.
    if (!QFile::exists(local))
        writeFile(local, "payload");
    vsftpd_.takeCommands();
    QCOMPARE(uploadCode("ftp.uploadFile", local, options.replace("PORT", QString::number(vsftpd_.port)), "guest"), -102);
    QVERIFY(QFile::exists(vsftpdRoot_.filePath("keep.txt")));
    const QStringList commands = vsftpd_.takeCommands();
    for (const QString& c : commands) {
        // STOR is ruled out as well: nothing may be stored, not even under a name cut off at the
        // line break.
        QVERIFY2(!c.startsWith("DELE") && !c.startsWith("STOR"), qPrintable(commands.join('|')));
    }
}

// A server that takes logins and files only over TLS: reached when its certificate is trusted for
// the address; refused before the login when not.
void TestFerrylaneFtp::tlsServer_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("code");
    QTest::newRow("trusted, text") << "trusted" << "b.txt" << 0;
    QTest::newRow("trusted, binary") << "trusted" << "photo.JPG" << 0;
    QTest::newRow("not trusted") << "untrusted" << "b.txt" << -102;
}

void TestFerrylaneFtp::tlsServer()
{
    QFETCH(QString, server);
    QFETCH(QString, file);
    QFETCH(int, code);
    LoggingVsftpd& peer = server == "trusted" ? trustedTls_ : untrustedTls_;
    // "tls" is the remote folder given in the options below.
    const QString stored = tlsWork_.path() + '/' + server + "/root/tls/" + file;
    QFile::remove(stored);
    // Drops the commands of the previous row, so that the list read after the upload begins with
    // this connection.
    peer.takeCommands();
    QCOMPARE(uploadCode("ftp.uploadFile", local_.filePath(file), QString("anonymous@127.0.0.1:tls -p %1").arg(peer.port),
                        "guest@example.org"),
             code);
    const QStringList commands = peer.takeCommands();
    if (code != 0) {
        QVERIFY(!QFile::exists(stored));
        // Refusal has to come before the login: with the certificate rejected, not even the user
        // name may be sent.
        QVERIFY2(!std::any_of(commands.begin(), commands.end(), [](const QString& c) { return c.startsWith("USER"); }),
                 qPrintable(commands.join('|')));
        return;
    }
    // The binary file must arrive unchanged. For b.txt different line ends are allowed, and the
    // next line compares its contents without them.
    QVERIFY(readAll(stored) == readAll(local_.filePath(file)) || file.endsWith("txt"));
    QCOMPARE(QString::fromLatin1(readAll(stored)).remove('\r'), QString::fromLatin1(readAll(local_.filePath(file))).remove('\r'));
    // AUTH TLS secures the control connection, then PBSZ 0 and PROT P the data connections. As the
    // first three commands they precede the login. mid returns a shorter list when fewer were
    // logged, which then fails the comparison.
    QVERIFY2(commands.mid(0, 3) == QStringList({"AUTH TLS", "PBSZ 0", "PROT P"}), qPrintable(commands.join('|')));
}

QTEST_GUILESS_MAIN(TestFerrylaneFtp)
#include "tst_ferrylaneftp.moc"
