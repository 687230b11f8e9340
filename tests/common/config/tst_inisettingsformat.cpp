// The settings files' INI text against QSettings' own IniFormat: what one writes the other reads
// back with the same value and type, a fresh file is the same bytes, well-formed hand-written
// files are read as IniFormat reads them, and the checked write sees a device that is full.

#include "CheckedWrite.h"
#include "IniSettingsFormat.h"

#include <QDateTime>
#include <QRect>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

namespace {

// Stored values of every kind the programs keep, and the escapes they need.
QVariantMap sampleValues()
{
    // A QVariantMap is sorted by key, so each loop over it visits the keys in the same order.
    QVariantMap v;
    v["plain"] = "plain";
    v["quoted/eq"] = "a=b";
    v["quoted/semicolon"] = "a;b";
    v["quoted/comma"] = "a,b";
    v["blanks/lead"] = " lead";
    v["blanks/trail"] = "trail ";
    v["text/cjk"] = QString::fromUtf8("百度 é");
    // The final 1 follows a character that the escaped form writes as hex digits. Left plain it
    // would be read as one more digit of U+2603, so it must be escaped too.
    v["text/controls"] = QString("tab\there\"q\\b\nnl\x7f") + QChar(0x80) + QChar(0x2603) + "1";
    // The same trap with a zero character: a digit directly behind its escape would be taken as
    // part of it.
    v["text/nul"] = QString(QChar(0)) + "0a";
    // A leading @ introduces special forms such as @Rect(...), so plain text that starts with one
    // needs marking.
    v["text/at"] = "@lead";
    v["text/empty"] = "";
    // The explicit 11 keeps the bytes after the first zero byte.
    v["geometry"] = QByteArray("\x01\xd9\xd0\xcb\0\x03\0\0a9\xff", 11);
    v["list/many"] = QStringList{"x", "y z", "@at", "q,r", ""};
    v["list/empty"] = QStringList{};
    v["list/variants"] = QVariantList{1, "two", QByteArray("3")};
    v["rect"] = QRect(1, -2, 3, 4);
    v["size"] = QSize(5, 6);
    v["point"] = QPoint(-7, 8);
    v["bool"] = true;
    v["int"] = 42;
    v["double"] = 0.1;
    v["invalid"] = QVariant();
    v["time"] = QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC);
    v["url"] = QUrl("http://a/b?c=d");
    // The section [General] holds the root keys, so a real group of that name has to be written
    // differently, as [%General].
    v["General/x"] = "group named General";
    v["deep/sub/key"] = "deep";
    v["odd name/k%y \xe4"] = "x";
    return v;
}

// Compares keys without regard to order, because allKeys() and the parsed map may list them
// differently.
QSet<QString> keySet(const QStringList &keys) { return QSet<QString>(keys.begin(), keys.end()); }

// A file that cannot be opened gives an empty array, the same as an empty file.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// QSettings with IniFormat serves as the reference for the first two tests. The later ones need no
// reference: they compare what is read with what was put in.
class TestIniSettingsFormat : public QObject
{
    Q_OBJECT

private slots:
    void sameTextAsIniFormat_data();
    void sameTextAsIniFormat();
    void readsWellFormedFilesAsIniFormat_data();
    void readsWellFormedFilesAsIniFormat();
    void roundTripsEveryKeyAndValueForm_data();
    void roundTripsEveryKeyAndValueForm();
    void savedFileKeepsWholeCharactersAndEveryKey();
    void checkedWriteSeesAFullDevice();

private:
    QTemporaryDir dir;
    int serial = 0;
    // Counts up at each call, giving f1.ini, f2.ini and so on, so no QSettings meets a path whose
    // contents it has already parsed.
    QString freshPath() { return dir.filePath(QStringLiteral("f%1.ini").arg(++serial)); }
};

void TestIniSettingsFormat::sameTextAsIniFormat_data()
{
    QTest::addColumn<bool>("utf8");
    QTest::newRow("UTF-8") << true;
    QTest::newRow("escaped") << false;
}

void TestIniSettingsFormat::sameTextAsIniFormat()
{
    QFETCH(bool, utf8);
    const QVariantMap values = sampleValues();
    const QString qtPath = freshPath();
    {
        // The inner scope matters: the file is written when the object is destroyed, before its
        // bytes are compared.
        QSettings qt(qtPath, QSettings::IniFormat);
        if (utf8)
            qt.setIniCodec("UTF-8");
        // Keys are set in the map's order in both stores, so a difference in the bytes cannot come
        // from the order of the calls.
        for (auto it = values.begin(); it != values.end(); ++it)
            qt.setValue(it.key(), it.value());
    }
    const QString ourPath = freshPath();
    {
        QSettings ours(ourPath, utf8 ? IniSettingsFormat::utf8() : IniSettingsFormat::escaped());
        for (auto it = values.begin(); it != values.end(); ++it)
            ours.setValue(it.key(), it.value());
    }
    QCOMPARE(fileBytes(ourPath), fileBytes(qtPath));

    // Read back by the other side (each on a path of its own: QSettings caches what it parsed).
    QSettings::SettingsMap parsed;
    QVERIFY(IniSettingsFormat::parse(fileBytes(qtPath), utf8, &parsed));
    const QString copy = freshPath();
    QVERIFY(QFile::copy(ourPath, copy));
    QSettings qt(copy, QSettings::IniFormat);
    if (utf8)
        qt.setIniCodec("UTF-8");
    QCOMPARE(qt.status(), QSettings::NoError);
    QCOMPARE(keySet(qt.allKeys()), keySet(parsed.keys()));
    for (const QString &k : qt.allKeys()) {
        QCOMPARE(parsed.value(k), qt.value(k));
        // QVariant's comparison may convert between types, so equal values alone would not show
        // that the type is the same.
        QCOMPARE(parsed.value(k).userType(), qt.value(k).userType());
    }
    // The loop shows only that both readers agree. These checks tie the result to the values that
    // were written.
    QCOMPARE(parsed.value("rect").toRect(), QRect(1, -2, 3, 4));
    QCOMPARE(parsed.value("geometry").toByteArray(), values.value("geometry").toByteArray());
    QCOMPARE(parsed.value("time").toDateTime(), values.value("time").toDateTime());
}

void TestIniSettingsFormat::readsWellFormedFilesAsIniFormat_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("comments and blank lines") << QByteArray("; top\n\n[A]\n; inside\nk=v ; trailing\n\n");
    QTest::newRow("CR LF, blanks around =") << QByteArray("[A]\r\n  k  =  v  \r\nn=1\r\n");
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF; \xe6\xb5\x8f\r\nHomePage=\xe7\x99\xbe\r\n");
    // Keys before any section and keys in [General] are both root keys, while [%General] is a real
    // group: the result is a, b and General/c.
    QTest::newRow("keys before any section") << QByteArray("a=1\n[General]\nb=2\n[%General]\nc=3\n");
    // Quotes protect the inner comma, so l has three items: a, then b,c as one item, and d.
    QTest::newRow("quoted ; and list") << QByteArray("[A]\nk=\"x;y\"\nl=a, \"b,c\" , d\n");
    // A backslash at the line end joins the lines, so k is onetwo and n stays a key of its own.
    QTest::newRow("continued line") << QByteArray("[A]\nk=one\\\ntwo\nn=2\n");
    // %20 is a blank, a backslash in a key separates groups and %U2603 is one character, so the
    // first key reads as "a b/x/y".
    QTest::newRow("escaped keys and sections") << QByteArray("[a%20b]\nx\\y=1\n%U2603=2\n");
    QTest::newRow("repeated section and key") << QByteArray("[A]\nk=1\n[B]\nj=2\n[A]\nk=3\n");
    // Text that resembles the special @ forms but is none of them.
    QTest::newRow("other @ text") << QByteArray("[A]\nk=@foo\nj=@Invalid(x)\n");
    QTest::newRow("no final line end") << QByteArray("[A]\nk=v");
    QTest::newRow("empty") << QByteArray();
}

void TestIniSettingsFormat::readsWellFormedFilesAsIniFormat()
{
    QFETCH(QByteArray, text);
    const QString path = freshPath();
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
    // Closing flushes the buffered text, which QSettings has to find on disk in the next step.
    f.close();
    QSettings qt(path, QSettings::IniFormat);
    qt.setIniCodec("UTF-8");
    // Confirms that the reference itself accepts the text before the parser is measured against
    // it.
    QCOMPARE(qt.status(), QSettings::NoError);

    QSettings::SettingsMap parsed;
    QString why;
    QVERIFY2(IniSettingsFormat::parse(text, true, &parsed, &why), qPrintable(why));
    QCOMPARE(keySet(parsed.keys()), keySet(qt.allKeys()));
    for (const QString &k : qt.allKeys())
        QCOMPARE(parsed.value(k), qt.value(k));
}

void TestIniSettingsFormat::roundTripsEveryKeyAndValueForm_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QVariant>("expected");  // what a read gives (the format keeps no number types)
    const QString bom(QChar(0xFEFF));
    // This character lies outside the 16-bit range, so a QString holds it as a surrogate pair, and
    // a writer that handles single units could split it.
    const QString grin = QString::fromUcs4(U"\U0001F600");
    const QString rare = QString::fromUcs4(U"\U00020000\U0002A6D6");
    // Without an expected value the row expects the value itself. An invalid QVariant stands for
    // "not given", so rows that do expect an invalid result are added without this helper.
    auto row = [](const char *name, const QString &key, const QVariant &value, const QVariant &expected = QVariant()) {
        QTest::newRow(name) << key << value << (expected.isValid() ? expected : value);
    };
    // Keys: every shape a map key can have.
    row("root key", "plain", "v");
    row("group key", "A/k", "v");
    row("sub-keys", "A/b/c/d", "v");
    // QSettings tidies away slashes like these in setValue(), but serialize() gets the map
    // directly, so they must come back exactly as they are.
    row("key ending in a slash", "A/k/", "v");
    row("group ending in a slash", "A/", "v");
    row("two slashes at the end", "A/k//", "v");
    row("slash alone", "/", "v");
    row("leading slash", "/k", "v");
    row("doubled slash inside", "A//k", "v");
    // Section names close to General could be mistaken for the root section. Each spelling has to
    // return with its own letters and stay a group.
    row("group general in small letters", "general/k", "v");
    row("group GENERAL", "GENERAL/k", "v");
    row("group General", "General/k", "v");
    row("group %general", "%general/k", "v");
    row("root key general", "general", "v");
    row("key with blanks and marks", " a;b=c[d]#e ", "v");
    row("key with backslash and percent", "a\\b%2F%U", "v");
    row("key beyond Latin-1", QString::fromUtf8("组/键\u2603"), "v");
    row("key outside the BMP", "G/" + grin + rare, "v");
    // Half a surrogate pair has no valid UTF-8 form, so it survives only through an escape.
    row("key with a lone surrogate", QString("k") + QChar(0xD800), "v");
    // Values: every text form, and the special forms.
    row("empty value", "k", "");
    row("blanks around", "k", "  x  ");
    row("quotes, ; and =", "k", "\"a;b=c\"");
    row("one text with commas", "k", "a, b ,c");
    row("controls", "k", QString("\t\n\r\a\b\f\v") + QChar(0x7F) + QChar(0x85) + QChar(0x1F));
    row("NUL then digits", "k", QString(QChar(0)) + "0fa9");
    // The literal is split because C++ would otherwise read abc as further digits of \x01. The
    // file text has the same ambiguity to solve.
    row("escape then hex-like text", "k", "\x01" "abc");
    // Decoders tend to drop U+FEFF at the start of a text as a byte order mark. These rows put it
    // at the start and right after escapes, where decoding may begin anew.
    row("U+FEFF first", "k", bom + "x");
    row("U+FEFF alone", "k", bom);
    row("U+FEFF after an escape", "k", "\t" + bom + "x");
    row("U+FEFF after a hex escape", "k", "\x01" + bom);
    row("U+FEFF after a quote", "k", "\"" + bom);
    row("U+FEFF after a backslash", "k", "\\" + bom);
    row("emoji", "k", "a" + grin + "b");
    row("rare CJK", "k", rare);
    row("pair after an escape", "k", "\n" + grin);
    row("lone high surrogate", "k", QString("a") + QChar(0xD83D) + "b");
    // The hex digit f follows directly, so it must not be read as part of the escape for U+DE00.
    row("lone low surrogate then hex digit", "k", QString(QChar(0xDE00)) + "f");
    row("high surrogate last", "k", QString("z") + QChar(0xD83D));
    row("@ first", "k", "@x");
    row("@@ first", "k", "@@x");
    row("@String with NUL", "k", QString("a") + QChar(0) + "@");
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all += char(i);
    row("byte array of every byte", "k", all);
    row("list with BOMs and pairs", "k", QStringList{bom, "x," + bom, grin, "", " s "});
    // An empty list does not come back as a list: the format stores it in the same way as an
    // invalid value.
    QTest::newRow("empty list") << "k" << QVariant(QStringList{}) << QVariant();
    QTest::newRow("invalid") << "k" << QVariant() << QVariant();
    // Items that are not all text keep their own types, unlike a single number, which returns as
    // text.
    row("variant list", "k", QVariantList{QByteArray("b"), QRect(1, 2, 3, 4), QString()});
    row("rect", "k", QRect(-1, 2, -3, 4));
    row("size", "k", QSize(5, 6));
    row("point", "k", QPoint(7, -8));
    // The expected value is the text "true", since the type check in the test compares with a
    // QString.
    row("bool", "k", true, "true");
    row("int", "k", -42, "-42");
    row("double", "k", 0.1, "0.1");
    row("date-time", "k", QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7), Qt::UTC));
}

void TestIniSettingsFormat::roundTripsEveryKeyAndValueForm()
{
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QFETCH(QVariant, expected);
    // Each row runs through both text forms, UTF-8 and escaped, with new maps for each.
    for (const bool utf8 : {true, false}) {
        QSettings::SettingsMap map;
        map.insert(key, value);
        map.insert(QStringLiteral("zz/after"), QStringLiteral("kept"));  // a later key is not lost
        const QByteArray text = IniSettingsFormat::serialize(map, utf8);
        QSettings::SettingsMap back;
        QString why;
        QVERIFY2(IniSettingsFormat::parse(text, utf8, &back, &why), qPrintable(why + "\n" + QString::fromUtf8(text)));
        // Both key lists are sorted, so this also catches a key that was split, renamed or added
        // on the way.
        QCOMPARE(back.keys(), map.keys());
        QCOMPARE(back.value(key).userType(), expected.userType());
        QCOMPARE(back.value(key), expected);
        QCOMPARE(back.value("zz/after").toString(), QString("kept"));
    }
}

void TestIniSettingsFormat::savedFileKeepsWholeCharactersAndEveryKey()
{
    // Through the stores' own path: a QSettings saves, a new QSettings of the next start reads.
    const QString name = QString::fromUcs4(U"\u674E\U00020BB7\U0001F600");
    const QString path = freshPath();
    {
        QSettings s(path, IniSettingsFormat::utf8());
        s.setValue("user/name", name);
        s.setValue("general/zoom", 110);
        s.setValue("last", "kept");
        // Forces the write now, so that status() on the next line reports its outcome.
        s.sync();
        QCOMPARE(s.status(), QSettings::NoError);
    }
    QVERIFY(!IniSettingsFormat::isMalformedFile(path, true));
    // The name must stand in the file as plain UTF-8 bytes, not as escapes.
    QVERIFY(fileBytes(path).contains(name.toUtf8()));
    QSettings again(path, IniSettingsFormat::utf8());
    QCOMPARE(again.status(), QSettings::NoError);
    QCOMPARE(again.value("user/name").toString(), name);
    QCOMPARE(again.value("general/zoom").toInt(), 110);
    // The group written in small letters must not turn into General.
    QVERIFY(!again.contains("General/zoom"));
    QCOMPARE(again.value("last").toString(), QString("kept"));
}

void TestIniSettingsFormat::checkedWriteSeesAFullDevice()
{
    // Every write to /dev/full fails with ENOSPC, but only once the buffer is flushed.
    QFile full(QStringLiteral("/dev/full"));
    if (!full.open(QIODevice::WriteOnly))
        QSKIP("no /dev/full here");
    // 5000 bytes fit in QFile's write buffer, so write() itself appears to succeed and the error
    // comes only with the flush.
    const QByteArray data(5000, 'x');
    QString error;
    QVERIFY(!checked_write::writeAll(full, data, &error));
    // The message has to name the flush, which shows that the failure was noticed at that step and
    // not at an earlier one.
    QVERIFY2(error.contains(QLatin1String("flush")), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestIniSettingsFormat)
#include "tst_inisettingsformat.moc"
