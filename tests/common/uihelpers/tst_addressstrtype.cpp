// What the address bar makes of typed text: search, address, IP address or the browser's schemes.

#include "Kv_UtilsHelper.h"

#include <QtTest>

// Feeds typed texts to GetAddressStrType, one per table row, and compares the class it returns.
// Many rows come in near pairs that differ in a dot, a port or a scheme, and so mark where one
// class ends and the next begins.
class TestAddressStrType : public QObject {
    Q_OBJECT
private slots:
    void classify_data();
    void classify();
};

void TestAddressStrType::classify_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");

    // Held as int because the table stores its values in QVariant, and the enum is not declared as
    // a metatype here.
    const int search = int(AddressStrType::SearchText);
    const int url = int(AddressStrType::Url);
    const int ip = int(AddressStrType::IpAddress);
    const int custom = int(AddressStrType::CustomScheme);

    QTest::newRow("whole number") << "12345" << search;
    // A dot alone does not make an address: a plain number is searched for.
    QTest::newRow("decimal number") << "3.14" << search;
    QTest::newRow("negative number") << "-42" << search;
    QTest::newRow("single word") << "insurance" << search;
    QTest::newRow("words without dot") << "blood pressure chart" << search;
    QTest::newRow("chinese words") << QString::fromUtf8("\xe5\x8c\xbb\xe4\xbf\x9d\xe6\x9f\xa5\xe8\xaf\xa2") << search;
    QTest::newRow("host and port without dot") << "his-server:8080" << search;
    QTest::newRow("domain") << "www.example.com" << url;
    QTest::newRow("domain with path") << "example.org/cases?id=3" << url;
    QTest::newRow("full http url") << "https://emr.example.cn/login" << url;
    QTest::newRow("intranet host with scheme") << "http://his-server/app" << url;
    QTest::newRow("intranet host, scheme and port") << "http://his-server:8080" << url;
    QTest::newRow("bare dotted quad") << "192.168.1.20" << url;
    QTest::newRow("local file without dot") << "/etc/hosts" << url;
    QTest::newRow("about page") << "about:blank" << custom;
    QTest::newRow("chrome page") << "chrome://version" << custom;
    QTest::newRow("product scheme") << "korvanta://settings" << custom;
    QTest::newRow("product scheme any case") << "KORVANTA://History" << custom;
    // The product name at the start is enough, even without "://".
    QTest::newRow("product name prefix") << "korvantahelp" << custom;
    // Here the dot outweighs the product scheme.
    QTest::newRow("product scheme with dot is an url") << "korvanta://a.b" << url;
    QTest::newRow("dotted quad with port") << "10.0.0.8:8080" << ip;
    QTest::newRow("dotted quad with port and path") << "172.16.4.1:9000/his/index" << ip;
    // 256 is above the 255 an address part can hold, so this is no IP address, and it falls to
    // search, not to Url.
    QTest::newRow("out of range quad with port") << "256.1.1.1:80" << search;
    QTest::newRow("three parts with port") << "10.0.8:8080" << search;
}

void TestAddressStrType::classify()
{
    QFETCH(QString, text);
    QFETCH(int, expected);
    QCOMPARE(int(Kv_UtilsHelper::GetAddressStrType(text)), expected);
}

QTEST_GUILESS_MAIN(TestAddressStrType)
#include "tst_addressstrtype.moc"
