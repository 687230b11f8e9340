// Which origins may reach the computer: how origins are read, where the administrator's list and
// the user's answers come from, and that answers outlive the process's settings store.

#include "ConfigFixture.h"
#include "TrustedOrigins.h"
#include "paths.h"
#include "statics.h"

#include <QtTest>

// Checks TrustedOrigins from the reading of a single address up to the verdict on it. Addresses
// are first reduced to scheme, host and non-default port; the verdict then combines the
// administrator's list, the stored answers and the switch for asking. Settings go in through the
// Config singleton, which is shared state, so init() has to run before each test. The last test
// drops that singleton midway to prove that answers are read back from the settings file.
class TestTrustedOrigins : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls this before each data row too, so the rows of verdicts() do not build on
    // answers remembered by earlier ones.
    void init() { fixture::freshStart(); }
    void normalise_data();
    void normalise();
    void defaultListHoldsAppModeNewTabAndIeWhiteList();
    void settingReplacesTheDefault();
    void verdicts_data();
    void verdicts();
    void answersAreKeptAndRevocable();

private:
    static void setMain(const QString& key, const QVariant& value) { Config::instance()->setValue("Security", key, value); }
};

void TestTrustedOrigins::normalise_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    // Host letters become lower case, 443 goes because it is the https default, and path, query
    // and fragment are cut off.
    QTest::newRow("default https port dropped") << "https://Portal.Example:443/a?b#c" << "https://portal.example";
    QTest::newRow("default http port dropped") << "http://h:80" << "http://h";
    QTest::newRow("other port kept") << "http://127.0.0.1:8082/x" << "http://127.0.0.1:8082";
    QTest::newRow("scheme case") << "HTTP://h.test/" << "http://h.test";
    QTest::newRow("ipv6") << "http://[::1]:9000/" << "http://[::1]:9000";
    QTest::newRow("file documents are one origin") << "file:///home/u/a.html" << "file://";
    // The origin of a blob address is the one embedded after "blob:". When that inner part is
    // "null", as in the next row, nothing usable is left and the result is empty.
    QTest::newRow("blob takes its inner origin") << "blob:https://h.test/1b2c" << "https://h.test";
    QTest::newRow("blob of an opaque origin") << "blob:null/1b2c" << "";
    QTest::newRow("engine's opaque origin") << "null" << "";
    QTest::newRow("data") << "data:text/html,<b>x</b>" << "";
    QTest::newRow("about") << "about:blank" << "";
    QTest::newRow("javascript") << "javascript:alert(1)" << "";
    // Without "//" a URL parser can take "h.test" for the scheme and 8082 for the path, so this
    // must not pass as host and port.
    QTest::newRow("no scheme") << "h.test:8082" << "";
    QTest::newRow("empty") << "" << "";
}

void TestTrustedOrigins::normalise()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(TrustedOrigins::normalise(in), out);
}

void TestTrustedOrigins::defaultListHoldsAppModeNewTabAndIeWhiteList()
{
    QDir().mkpath(fixture::programDir() + "/Config");
    QVERIFY(fixture::writeAll(fixture::programDir() + "/Config/AppMode.ini",
                              "HomePage=https://his.hospital.test/start\n"));
    // The reset comes after AppMode.ini is written, so the Config created next reads it. The new
    // tab page is set after the reset for the same reason: it must belong to the new instance.
    Config::resetForTesting();
    Config::setNewTabPage("http://portal.hospital.test:8080/new");
    // The browser's IE white list, in the browser's data folder (this program is not the browser).
    const QString ieWhite = QString::fromStdString(GetAppDataPathByName(kProductName.toStdString())) + "/iewhite";
    QVERIFY(fixture::writeAll(ieWhite, "[\"http://legacy.test/app\", \"10.1.2.3:8082\"]"));
    const QStringList list = TrustedOrigins::administratorList();
    QCOMPARE(list, (QStringList{"https://his.hospital.test", "http://portal.hospital.test:8080", "http://legacy.test",
                                "http://10.1.2.3:8082", "https://10.1.2.3:8082"}));
    QVERIFY(TrustedOrigins::isTrusted("https://his.hospital.test"));
    // The port is part of the origin, so listing a host on its default port does not cover 8443.
    QVERIFY(!TrustedOrigins::isTrusted("https://his.hospital.test:8443"));
}

void TestTrustedOrigins::settingReplacesTheDefault()
{
    // Gives the default list something to hold, so that its absence below proves the setting
    // replaces the list rather than extending it.
    Config::setNewTabPage("http://portal.test/");
    // Entries are separated by semicolons. The blank before the second one and its path both have
    // to disappear.
    setMain("trustedOrigins", "https://a.test; http://b.test:81/path ;file://");
    QCOMPARE(TrustedOrigins::administratorList(), (QStringList{"https://a.test", "http://b.test:81", "file://"}));
    QVERIFY(!TrustedOrigins::isTrusted("http://portal.test"));
    // An empty list is the administrator's choice too: nothing is listed.
    setMain("trustedOrigins", "");
    QVERIFY(TrustedOrigins::administratorList().isEmpty());
}

void TestTrustedOrigins::verdicts_data()
{
    QTest::addColumn<bool>("ask");
    QTest::addColumn<QString>("origin");
    QTest::addColumn<int>("verdict");
    // The verdicts travel as int, which needs no metatype registration for the enum.
    const int trusted = int(TrustedOrigins::Verdict::Trusted);
    const int blocked = int(TrustedOrigins::Verdict::Blocked);
    const int asked = int(TrustedOrigins::Verdict::Ask);
    QTest::newRow("listed") << true << "https://listed.test/x" << trusted;
    QTest::newRow("listed, question off") << false << "https://listed.test" << trusted;
    QTest::newRow("unknown") << true << "https://other.test" << asked;
    QTest::newRow("unknown, question off") << false << "https://other.test" << blocked;
    QTest::newRow("allowed") << true << "https://allowed.test" << trusted;
    // Turning the question off also disregards earlier answers: the same origin that is Trusted in
    // the row above is Blocked here.
    QTest::newRow("allowed, question off: only the list counts") << false << "https://allowed.test" << blocked;
    QTest::newRow("blocked") << true << "https://blocked.test" << blocked;
    QTest::newRow("opaque, even with null listed") << true << "null" << blocked;
    QTest::newRow("data") << true << "data:text/html,x" << blocked;
}

void TestTrustedOrigins::verdicts()
{
    QFETCH(bool, ask);
    QFETCH(QString, origin);
    QFETCH(int, verdict);
    // "null" is listed on purpose. It has no normalised form, so the opaque row must stay Blocked
    // all the same.
    setMain("trustedOrigins", "https://listed.test;null");
    setMain("askUntrustedSites", ask);
    TrustedOrigins::remember("https://allowed.test", true);
    TrustedOrigins::remember("https://blocked.test", false);
    QCOMPARE(int(TrustedOrigins::verdict(origin)), verdict);
    // isTrusted() has to agree with verdict(), and Ask counts as not trusted.
    QCOMPARE(TrustedOrigins::isTrusted(origin), verdict == int(TrustedOrigins::Verdict::Trusted));
}

void TestTrustedOrigins::answersAreKeptAndRevocable()
{
    setMain("trustedOrigins", "");
    TrustedOrigins::remember("https://a.test:443/page", true);
    TrustedOrigins::remember("http://b.test:8080", false);
    TrustedOrigins::remember("null", true);   // opaque: never kept
    // A later answer replaces the earlier one.
    TrustedOrigins::remember("http://c.test", true);
    TrustedOrigins::remember("http://c.test", false);
    const QString file = Config::instance()->mainSettingsPath();
    // Throws away the Config in memory, so the comparisons below can succeed only from what was
    // saved in the file.
    Config::resetForTesting();
    QCOMPARE(Config::instance()->mainSettingsPath(), file);
    QCOMPARE(TrustedOrigins::allowedOrigins(), QStringList{"https://a.test"});
    QCOMPARE(TrustedOrigins::blockedOrigins(), (QStringList{"http://b.test:8080", "http://c.test"}));
    // QSettings puts quotes around a string that contains a semicolon. The raw text also shows
    // that both origins share one value.
    QVERIFY(fixture::readAll(file).contains("blockedOrigins=\"http://b.test:8080;http://c.test\""));
    // The trailing slash differs from the remembered spelling, so forget() must normalise before
    // it looks for the entry.
    TrustedOrigins::forget("http://b.test:8080/");
    QCOMPARE(TrustedOrigins::blockedOrigins(), QStringList{"http://c.test"});
    // With the answer gone the origin is unknown again, and as askUntrustedSites is not set in
    // this test, this also pins asking as the default.
    QCOMPARE(int(TrustedOrigins::verdict("http://b.test:8080")), int(TrustedOrigins::Verdict::Ask));
}

QTEST_GUILESS_MAIN(TestTrustedOrigins)
#include "tst_trustedorigins.moc"
