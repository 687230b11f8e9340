// The service's command line and environment.

#include "ServiceOptions.h"

#include <QtTest>

// Runs a table of command lines through ServiceOptions::Parse and compares the four fields it
// fills. Each row holds the arguments, the environment value and the expected results, and the
// check runs once per row. The rows settle how the environment ranks against the arguments and
// what missing, repeated or misspelt options do. No application object is needed, because the
// parser gets its input as parameters.
class TestServiceOptions : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
};

void TestServiceOptions::parse_data()
{
    // Column names and types must match the QFETCH calls in parse(), and each row must supply its
    // values in this order.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("env");
    QTest::addColumn<QString>("logName");
    QTest::addColumn<bool>("standalone");
    QTest::addColumn<bool>("window");
    QTest::addColumn<QString>("serverName");
    const QString prog = QStringLiteral("/opt/k/KorvantaHelperService");
    const QString server = QStringLiteral("server_number_1700000000_4242");
    QTest::newRow("as the browser starts it") << QStringList{prog, "-s", server, "AppName:Korvanta"} << QString()
                                              << "Korvanta" << false << false << server;
    // With "1" in the environment the server name stays empty although -s gives one, and the
    // window is shown.
    QTest::newRow("standalone env ignores the command line")
        << QStringList{prog, "-s", server, "-d"} << "1" << "" << true << true << "";
    // The value "true" is not "1", so the arguments count: --standalone sets the flag but does not
    // show the window.
    QTest::newRow("other env value reads the command line")
        << QStringList{prog, "-s", server, "--standalone"} << "true" << "" << true << false << server;
    QTest::newRow("debug short") << QStringList{prog, "-d"} << QString() << "" << false << true << "";
    QTest::newRow("debug long, standalone short") << QStringList{prog, "--debug", "-a"} << QString() << "" << true
                                                  << true << "";
    // A word that merely begins with -s takes the next argument as the server name, here "name_1".
    QTest::newRow("longer -s word takes the next") << QStringList{prog, "-server", "name_1"} << QString() << ""
                                                   << false << false << "name_1";
    QTest::newRow("-s last is ignored") << QStringList{prog, "-s"} << QString() << "" << false << false << "";
    QTest::newRow("AppName without colon") << QStringList{prog, "AppName"} << QString() << "" << false << false << "";
    // The name ends at the second colon, so "AppName:a:b" gives "a".
    QTest::newRow("AppName with two colons") << QStringList{prog, "AppName:a:b"} << QString() << "a" << false << false
                                             << "";
    QTest::newRow("later AppName wins") << QStringList{prog, "AppName:x", "AppName:y"} << QString() << "y" << false
                                        << false << "";
    QTest::newRow("options compare exactly") << QStringList{prog, "--Debug", "-A"} << QString() << "" << false << false
                                             << "";
}

void TestServiceOptions::parse()
{
    QFETCH(QStringList, args);
    QFETCH(QString, env);
    QFETCH(QString, logName);
    QFETCH(bool, standalone);
    QFETCH(bool, window);
    QFETCH(QString, serverName);
    const ServiceOptions o = ServiceOptions::Parse(args, args, env);
    QCOMPARE(o.logName, logName);
    QCOMPARE(o.standalone, standalone);
    QCOMPARE(o.showWindow, window);
    QCOMPARE(o.serverName, serverName);
}

QTEST_APPLESS_MAIN(TestServiceOptions)
#include "tst_serviceoptions.moc"
