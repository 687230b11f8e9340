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
    QVariantMap v;
    v["plain"] = "plain";
    v["quoted/eq"] = "a=b";
    v["quoted/semicolon"] = "a;b";
    v["quoted/comma"] = "a,b";
    v["blanks/lead"] = " lead";
    v["blanks/trail"] = "trail ";
    v["text/cjk"] = QString::fromUtf8("百度 é");
    v["text/controls"] = QString("tab\there\"q\\b\nnl\x7f") + QChar(0x80) + QChar(0x2603) + "1";
    v["text/nul"] = QString(QChar(0)) + "0a";
    v["text/at"] = "@lead";
    v["text/empty"] = "";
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
    v["General/x"] = "group named General";
    v["deep/sub/key"] = "deep";
    v["odd name/k%y \xe4"] = "x";
    return v;
}

QSet<QString> keySet(const QStringList &keys) { return QSet<QString>(keys.begin(), keys.end()); }

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestIniSettingsFormat : public QObject
{
    Q_OBJECT

private slots:
    void sameTextAsIniFormat_data();
    void sameTextAsIniFormat();
    void readsWellFormedFilesAsIniFormat_data();
    void readsWellFormedFilesAsIniFormat();
    void checkedWriteSeesAFullDevice();

private:
    QTemporaryDir dir;
    int serial = 0;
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
        QSettings qt(qtPath, QSettings::IniFormat);
        if (utf8)
            qt.setIniCodec("UTF-8");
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
        QCOMPARE(parsed.value(k).userType(), qt.value(k).userType());
    }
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
    QTest::newRow("keys before any section") << QByteArray("a=1\n[General]\nb=2\n[%General]\nc=3\n");
    QTest::newRow("quoted ; and list") << QByteArray("[A]\nk=\"x;y\"\nl=a, \"b,c\" , d\n");
    QTest::newRow("continued line") << QByteArray("[A]\nk=one\\\ntwo\nn=2\n");
    QTest::newRow("escaped keys and sections") << QByteArray("[a%20b]\nx\\y=1\n%U2603=2\n");
    QTest::newRow("repeated section and key") << QByteArray("[A]\nk=1\n[B]\nj=2\n[A]\nk=3\n");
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
    f.close();
    QSettings qt(path, QSettings::IniFormat);
    qt.setIniCodec("UTF-8");
    QCOMPARE(qt.status(), QSettings::NoError);

    QSettings::SettingsMap parsed;
    QString why;
    QVERIFY2(IniSettingsFormat::parse(text, true, &parsed, &why), qPrintable(why));
    QCOMPARE(keySet(parsed.keys()), keySet(qt.allKeys()));
    for (const QString &k : qt.allKeys())
        QCOMPARE(parsed.value(k), qt.value(k));
}

void TestIniSettingsFormat::checkedWriteSeesAFullDevice()
{
    // Every write to /dev/full fails with ENOSPC, but only once the buffer is flushed.
    QFile full(QStringLiteral("/dev/full"));
    if (!full.open(QIODevice::WriteOnly))
        QSKIP("no /dev/full here");
    const QByteArray data(5000, 'x');
    QString error;
    QVERIFY(!checked_write::writeAll(full, data, &error));
    QVERIFY2(error.contains(QLatin1String("flush")), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestIniSettingsFormat)
#include "tst_inisettingsformat.moc"
