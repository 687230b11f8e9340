// The IE kernel's rules that need no page engine: the addresses each kernel is sent to, the
// kernels a document's "renderer" META texts choose, and the cookie texts and headers the copy
// between the two kernels reads and writes.

#include "IECookie.h"
#include "Page.h"
#include "QIeView.h"
#include "statics.h"

#include <QDate>
#include <QNetworkCookie>
#include <QTemporaryDir>
#include <QtTest>

// Calls the static helpers of Page, IECookie and QIeView directly and compares their results with
// fixed texts, so no page is ever loaded. For the table-driven rules, Qt Test first runs the slot
// ending in "_data", which adds the rows, then the slot of the same name once per row, where
// QFETCH takes the values by column name. A new case is therefore usually just a new row, with its
// values in the order of the columns. The two header parsers have no table and are checked in one
// go.
class TestIeKernelRules : public QObject {
    Q_OBJECT
private slots:
    void kernelAddress_data();
    void kernelAddress();
    void metaChoosesTheKernel_data();
    void metaChoosesTheKernel();
    void cookieAddresses_data();
    void cookieAddresses();
    void cookieText_data();
    void cookieText();
    void cookieHeader();
    void requestHeaders();
    void variantTexts_data();
    void variantTexts();
};

namespace {
QString intranet()
{
    for (const QString& entry : kIeWhiteListDefaults) {
        if (!entry.contains(QLatin1String("://")))
            return entry;
    }
    return QString();
}
} // namespace

void TestIeKernelRules::kernelAddress_data()
{
    QTest::addColumn<int>("kernel");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");

    // Static because the rows run after this slot has returned, and the directory is deleted
    // together with its object. As a local it would take the existing file away before the check.
    static QTemporaryDir files;
    const QString local = files.path() + QStringLiteral("/a.html");
    QFile f(local);
    f.open(QIODevice::WriteOnly);
    f.write("<html></html>");
    f.close();

    // For Chrome "about:blank" is matched by its start and with its case: "about:blank#x" becomes
    // the home page too, "About:blank" passes through unchanged.
    QTest::newRow("chrome: about:blank is the home page") << 0 << "about:blank" << "korvanta://home";
    QTest::newRow("chrome: about:blank#x too") << 0 << "about:blank#x" << "korvanta://home";
    QTest::newRow("chrome: About:blank is not") << 0 << "About:blank" << "About:blank";
    // The expected address is built by QUrl from the real path, since the temporary directory
    // differs from run to run.
    QTest::newRow("chrome: an existing file becomes its file URL") << 0 << local << QUrl::fromLocalFile(local).toString();
    QTest::newRow("chrome: a missing file stays") << 0 << files.path() + "/missing.html" << files.path() + "/missing.html";
    QTest::newRow("chrome: web address stays") << 0 << "http://h/x" << "http://h/x";

    QTest::newRow("ie: home page") << 1 << "korvanta://home" << "about:blank";
    QTest::newRow("ie: in-private home page") << 1 << "korvanta://inprivate" << "about:blank";
    QTest::newRow("ie: empty") << 1 << "" << "about:blank";
    QTest::newRow("ie: CHROME://x") << 1 << "CHROME://x" << "about:blank";
    QTest::newRow("ie: about:version") << 1 << "about:version" << "about:blank";
    QTest::newRow("ie: a file URL keeps its root") << 1 << "file:///x/a.html" << "/x/a.html";
    QTest::newRow("ie: a file URL is decoded") << 1 << "file:///x/a%20b.html" << "/x/a b.html";
    QTest::newRow("ie: FILE:/// is not stripped") << 1 << "FILE:///x/a.html" << "FILE:///x/a.html";
    QTest::newRow("ie: intranet address") << 1 << intranet() << "http://" + intranet();
    QTest::newRow("ie: intranet address with /") << 1 << intranet() + "/" << "http://" + intranet() + "/";
    QTest::newRow("ie: intranet address with a path stays") << 1 << intranet() + "/a" << intranet() + "/a";
    QTest::newRow("ie: web address stays") << 1 << "https://h/x" << "https://h/x";
}

void TestIeKernelRules::kernelAddress()
{
    QFETCH(int, kernel);
    QFETCH(QString, url);
    QFETCH(QString, expected);
    QCOMPARE(kernel == 0 ? Page::ChromeKernelAddress(url) : Page::IeKernelAddress(url), expected);
}

void TestIeKernelRules::metaChoosesTheKernel_data()
{
    QTest::addColumn<QStringList>("metas");
    QTest::addColumn<int>("kernel");
    QTest::addColumn<bool>("chosenByUser");
    // The kernels switched to, in order: 0 is Chrome, 1 is IE. An empty list means that the page
    // stays where it is.
    QTest::addColumn<QList<int>>("switches");

    QTest::newRow("x|webkit in IE goes to Chrome") << QStringList{"x|webkit"} << 1 << false << QList<int>{0};
    // A text that names the kernel already in use gives no switch.
    QTest::newRow("x|ie-comp in IE stays") << QStringList{"x|ie-comp"} << 1 << false << QList<int>{};
    QTest::newRow("ie-stand in Chrome goes to IE") << QStringList{"ie-stand"} << 0 << false << QList<int>{1};
    QTest::newRow("another word changes nothing") << QStringList{"x|blink"} << 1 << false << QList<int>{};
    QTest::newRow("case matters") << QStringList{"WEBKIT"} << 1 << false << QList<int>{};
    // A text is split at "|" and its first known word decides: "webkit" is used and "ie-comp" is
    // not looked at.
    QTest::newRow("first known word of a text wins") << QStringList{"webkit|ie-comp"} << 1 << false << QList<int>{0};
    // Each text is judged from the kernel the one before it left: "webkit" goes from 1 to 0, then
    // "ie-stand" from 0 back to 1, which gives {0, 1}.
    QTest::newRow("texts are read in order") << QStringList{"webkit", "a|ie-stand"} << 1 << false
                                             << QList<int>{0, 1};
    QTest::newRow("none after the user chose") << QStringList{"x|webkit"} << 1 << true << QList<int>{};
    QTest::newRow("no texts") << QStringList{} << 1 << false << QList<int>{};
}

void TestIeKernelRules::metaChoosesTheKernel()
{
    QFETCH(QStringList, metas);
    QFETCH(int, kernel);
    QFETCH(bool, chosenByUser);
    QFETCH(QList<int>, switches);
    QCOMPARE(Page::MetaKernelSwitches(metas, kernel, chosenByUser), switches);
}

void TestIeKernelRules::cookieAddresses_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("copied");
    // Compared only for addresses that are copied; in the refused rows it is just a filler.
    QTest::addColumn<QString>("request");

    QTest::newRow("empty") << "" << false << "";
    QTest::newRow("about:blank") << "about:blank" << false << "";
    QTest::newRow("file in upper case") << "FILE:///x/a.html" << false << "";
    QTest::newRow("internal scheme in upper case") << "KORVANTA://home" << false << "";
    QTest::newRow("chrome://") << "chrome://version" << false << "";
    QTest::newRow("bare host and path") << "host.example/a" << true << "http://host.example/a";
    QTest::newRow("upper-case HTTPS stays") << "HTTPS://h/x" << true << "HTTPS://h/x";
    QTest::newRow("http stays") << "http://h:8082/" << true << "http://h:8082/";
}

void TestIeKernelRules::cookieAddresses()
{
    QFETCH(QString, url);
    QFETCH(bool, copied);
    QFETCH(QString, request);
    QCOMPARE(IECookie::isCopied(url), copied);
    if (copied)
        QCOMPARE(IECookie::requestAddress(url), request);
    // Filtered addresses are refused before either store is touched.
    if (!copied) {
        QVERIFY(!IECookie::syncFromCefCookie(url));
        QVERIFY(!IECookie::syncFromIECookie(url));
    }
}

void TestIeKernelRules::cookieText_data()
{
    QTest::addColumn<QString>("domain");
    QTest::addColumn<bool>("httpOnly");
    QTest::addColumn<bool>("secure");
    QTest::addColumn<QDateTime>("expires");
    QTest::addColumn<QString>("text");

    // The value is "v=", so the pair reads "n=v=". The closing "; " belongs to the expected text,
    // as each part except HttpOnly ends with it.
    QTest::newRow("plain") << "h.example" << false << false << QDateTime()
                           << "n=v=; path=/p; domain=h.example; ";
    QTest::newRow("https:// taken off the domain") << "https://h.example" << false << false << QDateTime()
                                                   << "n=v=; path=/p; domain=h.example; ";
    // The domain's leading dot is kept. HttpOnly comes last and has no "; " after it.
    QTest::newRow("HttpOnly and secure") << ".h.example" << true << true << QDateTime()
                                         << "n=v=; path=/p; domain=.h.example; secure; HttpOnly";
    // 09:30 at UTC+8 is 01:30 GMT.
    QTest::newRow("expiry in GMT") << "h.example" << false << false
                                   << QDateTime(QDate(2031, 3, 4), QTime(9, 30, 5), Qt::OffsetFromUTC, 8 * 3600)
                                   << "n=v=; path=/p; domain=h.example; expires=Tue, 04 Mar 2031 01:30:05 GMT; ";
}

void TestIeKernelRules::cookieText()
{
    QFETCH(QString, domain);
    QFETCH(bool, httpOnly);
    QFETCH(bool, secure);
    QFETCH(QDateTime, expires);
    QFETCH(QString, text);
    ZNCookie c;
    c.name = "n";
    c.value = "v=";
    c.domain = domain;
    c.path = "/p";
    c.httponly = httpOnly;
    c.secure = secure;
    // An invalid date stands for a cookie without an expiry, and then the text must have no
    // "expires" part.
    c.has_expires = expires.isValid();
    c.expires = expires;
    QCOMPARE(IECookie::cookieText(c), text);

    // What the IE store reads back from the text is the same cookie.
    const QList<QNetworkCookie> parsed = QNetworkCookie::parseCookies(text.toUtf8());
    QCOMPARE(parsed.size(), 1);
    // The parser cuts at the first "=", so the one inside the value survives the round trip.
    QCOMPARE(parsed.first().value(), QByteArray("v="));
    QCOMPARE(parsed.first().isHttpOnly(), httpOnly);
    QCOMPARE(parsed.first().isSecure(), secure);
    if (expires.isValid())
        QCOMPARE(parsed.first().expirationDate().toUTC(), expires.toUTC());
}

void TestIeKernelRules::cookieHeader()
{
    using Pairs = QList<QPair<QString, QString>>;
    // The header is cut at ";" and each pair at its first "=". Spaces around a name go, but those
    // in a value stay: "beta = 2" gives "beta" and " 2", and "gamma=x=y" keeps "x=y".
    QCOMPARE(IECookie::parseCookieHeader("alpha=1; beta = 2; gamma=x=y"),
             (Pairs{{"alpha", "1"}, {"beta", " 2"}, {"gamma", "x=y"}}));
    // A part without "=" and a part without a name are both dropped, and the pairs around them are
    // still read.
    QCOMPARE(IECookie::parseCookieHeader("token=YWJjZA==; lone; =nameless"), (Pairs{{"token", "YWJjZA=="}}));
    QCOMPARE(IECookie::parseCookieHeader(QString()), Pairs{});
}

void TestIeKernelRules::requestHeaders()
{
    using Headers = QList<QPair<QByteArray, QByteArray>>;
    // Unlike cookie values, header values lose the spaces at both ends, and the space after the
    // colon is optional. The line without a name and the one without a colon are skipped.
    QCOMPARE(QIeView::ParseHeaders("X-One: 1\r\nX-Two:two words \r\n: nameless\r\nbroken\r\n"),
             (Headers{{"X-One", "1"}, {"X-Two", "two words"}}));
    QCOMPARE(QIeView::ParseHeaders(QString()), Headers{});
}

void TestIeKernelRules::variantTexts_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("int") << QVariant(42) << "42";
    // 2 to the power of 40 does not fit in 32 bits, so a conversion through int would show. The
    // shift itself is done on a qlonglong for the same reason.
    QTest::newRow("long long") << QVariant(qlonglong(1) << 40) << "1099511627776";
    QTest::newRow("double, two decimals") << QVariant(3.14159) << "3.14";
    // Month and day are padded to two digits, without separators.
    QTest::newRow("date") << QVariant(QDate(2026, 1, 2)) << "20260102";
    // The length 5 puts the zero and "cd" into the string; without it the literal would end at
    // "ab" and the row would prove nothing.
    QTest::newRow("string up to its zero") << QVariant(QString::fromUtf8("ab\0cd", 5)) << "ab";
    // A type the conversion does not cover gives an empty text rather than "true", the same as a
    // null value.
    QTest::newRow("bool is empty") << QVariant(true) << "";
    QTest::newRow("null is empty") << QVariant() << "";
}

void TestIeKernelRules::variantTexts()
{
    QFETCH(QVariant, value);
    QFETCH(QString, text);
    QCOMPARE(QIeView::variantToQString(value), text);
}

QTEST_MAIN(TestIeKernelRules)
#include "tst_iekernelrules.moc"
