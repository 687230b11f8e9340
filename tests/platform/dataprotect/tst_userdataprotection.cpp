// Per-user protection of small secrets: round trip, marker, tampering, foreign keys and the key
// file's own safety.

#include "UserDataProtection.h"

#include <QDir>
#include <QFile>
#include <QFutureSynchronizer>
#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>

#include <unistd.h>

// Seals short texts with a key kept in a file and checks that they open again only when text, key
// and key file are all in order. Tests build a UserDataProtection on a path, pass text through
// protect() and unprotect(), and in between alter the sealed text, the key path or the file
// itself. init() deletes the whole "dp" directory below the working directory before each test and
// data row, so each starts without a key and the first protect() has to create one. Nothing else
// may be kept in that directory.
class TestUserDataProtection : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QDir(base()).removeRecursively();
        QDir().mkpath(base());
    }

    void roundTrip_data();
    void roundTrip();
    void damagedValuesAreRefused_data();
    void damagedValuesAreRefused();
    void anotherKeyCannotRead();
    void keyFileIsPrivateAndKept();
    void unsafeKeyFileIsRefused();
    void concurrentFirstUseAgreesOnOneKey();

private:
    static QString base() { return QDir::currentPath() + QStringLiteral("/dp"); }
    // init() creates only base(), so "sub" is missing at first and creating the key must also
    // create its directory.
    static QString keyPath() { return base() + QStringLiteral("/sub/user.key"); }
};

void TestUserDataProtection::roundTrip_data()
{
    QTest::addColumn<QString>("plain");
    QTest::newRow("digits") << QStringLiteral("908172");
    // An empty secret must still give a marked text, so that it can be told from a value that was
    // never protected.
    QTest::newRow("empty") << QString();
    QTest::newRow("chinese and symbols") << QStringLiteral("密码=;\r\n\"x\"");
    QTest::newRow("long") << QString(5000, QLatin1Char('z'));
}

void TestUserDataProtection::roundTrip()
{
    QFETCH(QString, plain);
    UserDataProtection dp(keyPath());
    const QString sealed = dp.protect(plain);
    QVERIFY(UserDataProtection::isProtected(sealed));
    // Every string contains the empty one, so the check would fail for the empty row and is left
    // out there.
    QVERIFY(!plain.isEmpty() ? !sealed.contains(plain) : true);
    // A fresh nonce each time: the same secret never gives the same text.
    QVERIFY(dp.protect(plain) != sealed);
    QString back;
    QVERIFY(dp.unprotect(sealed, &back));
    QCOMPARE(back, plain);
    // The marker is what tells the two apart; clear text must not pass for a sealed value.
    QVERIFY(!UserDataProtection::isProtected(plain));
}

void TestUserDataProtection::damagedValuesAreRefused_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("flipped cipher byte") << 0;
    QTest::newRow("truncated") << 1;
    QTest::newRow("not base64") << 2;
    QTest::newRow("clear text") << 3;
}

void TestUserDataProtection::damagedValuesAreRefused()
{
    QFETCH(int, kind);
    UserDataProtection dp(keyPath());
    QString sealed = dp.protect(QStringLiteral("135790"));
    // Takes off the prefix, which is 4 characters long, and decodes the rest, so that the damage
    // can be done to the bytes and not to their Base64 form.
    QByteArray raw = QByteArray::fromBase64(sealed.mid(4).toLatin1());
    switch (kind) {
    case 0:
        // Flips a single bit. The result is again well-formed Base64 of the same length behind a
        // correct prefix, so only a check of the content can refuse it.
        raw[14] = char(raw.at(14) ^ 0x01);
        sealed = UserDataProtection::prefix() + QString::fromLatin1(raw.toBase64());
        break;
    case 1:
        // Keeps the first 20 bytes, so the prefix and the encoding are right but the end is gone.
        sealed = UserDataProtection::prefix() + QString::fromLatin1(raw.left(20).toBase64());
        break;
    case 2:
        sealed = UserDataProtection::prefix() + QStringLiteral("@@not*base64@@");
        break;
    default:
        sealed = QStringLiteral("135790");
    }
    // Filled beforehand to show that a refusal empties the output; a caller that overlooks the
    // false return does not go on with an old value.
    QString back = QStringLiteral("left over");
    QVERIFY(!dp.unprotect(sealed, &back));
    QVERIFY(back.isEmpty());
}

void TestUserDataProtection::anotherKeyCannotRead()
{
    const QString sealed = UserDataProtection(keyPath()).protect(QStringLiteral("secret"));
    QString back;
    // No file exists at this second path, so whatever key this protector ends up with, it is not
    // the one that sealed the text.
    QVERIFY(!UserDataProtection(base() + QStringLiteral("/other.key")).unprotect(sealed, &back));
}

void TestUserDataProtection::keyFileIsPrivateAndKept()
{
    UserDataProtection dp(keyPath());
    const QString sealed = dp.protect(QStringLiteral("a"));
    QFileInfo info(keyPath());
    QVERIFY(info.isFile());
    QCOMPARE(info.size(), 32);
    // In Qt's permission bits the mask 0x0077 covers group and others. None of those may be set;
    // the owner's bits are not looked at.
    QCOMPARE(QFile::permissions(keyPath()) & 0x0077, QFileDevice::Permissions());
    // A second protector on the same file reads what the first wrote.
    QString back;
    QVERIFY(UserDataProtection(keyPath()).unprotect(sealed, &back));
    QCOMPARE(back, QStringLiteral("a"));
    QCOMPARE(QDir(info.absolutePath()).entryList(QDir::Files).size(), 1); // no temporary left
}

void TestUserDataProtection::unsafeKeyFileIsRefused()
{
    // The same protector has already used this key file with success. It must refuse all the same
    // once the permissions change, so an earlier success does not count.
    UserDataProtection dp(keyPath());
    const QString sealed = dp.protect(QStringLiteral("a"));

    // Readable by others: refused, and never replaced by a new key.
    QVERIFY(QFile::setPermissions(keyPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                 | QFileDevice::ReadOther));
    // Taken after the change of permissions, as the reference for the comparison below.
    const QByteArray before = [] {
        QFile f(keyPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    QString back;
    QVERIFY(!dp.unprotect(sealed, &back));
    // protect() reports failure as an empty text. Making a new key here instead would leave values
    // sealed earlier unreadable.
    QVERIFY(dp.protect(QStringLiteral("b")).isEmpty());
    QFile f(keyPath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
    f.close();

    // A link in place of the key file is not followed.
    const QString linkPath = base() + QStringLiteral("/link.key");
    // Makes the key file acceptable again, so that the refusals below are due to the link and not
    // to the permissions of its target.
    QVERIFY(QFile::setPermissions(keyPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QVERIFY(QFile::link(keyPath(), linkPath));
    QVERIFY(!UserDataProtection(linkPath).unprotect(sealed, &back));
    QVERIFY(UserDataProtection(linkPath).protect(QStringLiteral("c")).isEmpty());
}

// Eight tasks, each with its own protector, find no key file and may all try to create it. A task
// that sealed with a key which then lost to another would leave a text that nobody can open.
void TestUserDataProtection::concurrentFirstUseAgreesOnOneKey()
{
    // Sized before the tasks start: each writes only its own element, and the vector does not grow
    // meanwhile.
    QVector<QString> sealed(8);
    QFutureSynchronizer<void> sync;
    for (int i = 0; i < sealed.size(); ++i)
        sync.addFuture(QtConcurrent::run([&sealed, i] {
            sealed[i] = UserDataProtection(keyPath()).protect(QString::number(i));
        }));
    sync.waitForFinished();
    // A new protector knows only the key that ended up in the file, so opening all eight texts
    // proves that each task used that one.
    UserDataProtection dp(keyPath());
    for (int i = 0; i < sealed.size(); ++i) {
        QString back;
        QVERIFY2(dp.unprotect(sealed.at(i), &back), qPrintable(QString::number(i)));
        QCOMPARE(back, QString::number(i));
    }
}

QTEST_GUILESS_MAIN(TestUserDataProtection)
#include "tst_userdataprotection.moc"
