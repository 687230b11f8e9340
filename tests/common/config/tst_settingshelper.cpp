// SettingsHelper: inert before a file is open, the three ways to open, root keys against
// grouped keys, and shared copies.

#include "SettingsHelper.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QtTest>

// Runs SettingsHelper from unopened to opened, checking results through its getters and, where the
// stored form matters, in the raw bytes of the INI file. Each test builds its own helpers and uses
// its own file names, so tests do not depend on one another's order. Two of them read the file
// straight after setValue() while the helper is still alive and without sync(), so they pass only
// if the write has already reached the disk.
class TestSettingsHelper : public QObject
{
    Q_OBJECT

private slots:
    void neverOpenedIsInert();
    void openWithoutNameUsesTheUserScope();
    void openAndOpenFileDifferInEncoding();
    void rootKeysAndGroupedKeys();
    void copiesShareOneStore();

private:
    static QString dir() { return QDir::currentPath(); }
    // A file that cannot be opened gives an empty array, so a contains() check on it fails instead
    // of crashing.
    static QByteArray read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

void TestSettingsHelper::neverOpenedIsInert()
{
    SettingsHelper h;
    QCOMPARE(h.value(QStringLiteral("k"), 42), QVariant(42));
    QCOMPARE(h.getString(QStringLiteral("g"), QStringLiteral("k")), QString());
    QVERIFY(!h.contains(QStringLiteral("g"), QStringLiteral("k")));
    // With no store behind it the write has to vanish: the contains() below would expose a value
    // that was merely buffered.
    h.setValue(QStringLiteral("g"), QStringLiteral("k"), 1);
    h.sync();
    QVERIFY(!h.contains(QStringLiteral("g"), QStringLiteral("k")));
}

void TestSettingsHelper::openWithoutNameUsesTheUserScope()
{
    SettingsHelper h;
    h.open(QString());
    h.setValue(QStringLiteral("g"), QStringLiteral("k"), QStringLiteral("v"));
    const QString expected = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                             + QStringLiteral("/corvex/config.ini");
    QCOMPARE(h.fileName(), expected);
    // The bytes are read untranslated, so this expects the bare \n line ends QSettings writes on
    // Unix, with the key directly under its group header.
    QVERIFY(read(expected).contains("[g]\nk=v"));
}

void TestSettingsHelper::openAndOpenFileDifferInEncoding()
{
    const QString plain = dir() + QStringLiteral("/plain.ini");
    const QString utf8 = dir() + QStringLiteral("/utf8.ini");
    SettingsHelper a;
    a.open(plain);
    a.setValue(QStringLiteral("g"), QStringLiteral("k"), QStringLiteral("北京"));
    SettingsHelper b;
    b.openFile(utf8, QSettings::IniFormat);
    b.setValue(QStringLiteral("g"), QStringLiteral("k"), QStringLiteral("北京"));
    // QSettings without a codec escapes characters beyond Latin-1 as hex code points: 北 is U+5317
    // and 京 is U+4EAC. The file from openFile() holds the UTF-8 bytes instead.
    QVERIFY(read(plain).contains("k=\\x5317\\x4eac"));
    QVERIFY(read(utf8).contains(QStringLiteral("k=北京").toUtf8()));
    QCOMPARE(a.getString(QStringLiteral("g"), QStringLiteral("k")), QStringLiteral("北京"));
    QCOMPARE(b.getString(QStringLiteral("g"), QStringLiteral("k")), QStringLiteral("北京"));
}

void TestSettingsHelper::rootKeysAndGroupedKeys()
{
    const QString path = dir() + QStringLiteral("/groups.ini");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // "top" stands before the first section, which makes it a root key. Its line ends in \r\n
    // while the others end in \n, so the comparison below also shows that no \r sticks to the
    // value.
    f.write("top=root value\r\n[Service]\nurl=http://127.0.0.1:8/\n");
    f.close();
    SettingsHelper h;
    h.openFile(path, QSettings::IniFormat);
    QCOMPARE(h.value(QStringLiteral("top"), QString()).toString(), QStringLiteral("root value"));
    // The one-key value() looks at root keys alone, so "url", which lives in [Service], yields the
    // default.
    QCOMPARE(h.value(QStringLiteral("url"), QStringLiteral("none")).toString(), QStringLiteral("none"));
    QCOMPARE(h.getString(QStringLiteral("Service"), QStringLiteral("url")), QStringLiteral("http://127.0.0.1:8/"));
    QVERIFY(h.contains(QStringLiteral("Service"), QStringLiteral("url")));
    // An empty group name means the root, not a search through the groups.
    QVERIFY(!h.contains(QString(), QStringLiteral("url")));
}

void TestSettingsHelper::copiesShareOneStore()
{
    SettingsHelper h;
    h.openFile(dir() + QStringLiteral("/shared.ini"), QSettings::IniFormat);
    SettingsHelper copy = h;
    copy.setValue(QStringLiteral("g"), QStringLiteral("k"), 7);
    // The integer 7 written through the copy is visible here at once, and getString() returns it
    // as text.
    QCOMPARE(h.getString(QStringLiteral("g"), QStringLiteral("k")), QStringLiteral("7"));
    // Opening again replaces only this helper's store.
    copy.openFile(dir() + QStringLiteral("/other.ini"), QSettings::IniFormat);
    QCOMPARE(h.getString(QStringLiteral("g"), QStringLiteral("k")), QStringLiteral("7"));
    QCOMPARE(copy.getString(QStringLiteral("g"), QStringLiteral("k")), QString());
}

QTEST_GUILESS_MAIN(TestSettingsHelper)
#include "tst_settingshelper.moc"
