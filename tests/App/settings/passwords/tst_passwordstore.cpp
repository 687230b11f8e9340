// The password store: site keys and frame addresses, add/update/move to the end, the changed
// callback, delete, and the file at rest (OpenSSL reads it; passwords are protected inside it; a
// file that cannot be used is kept aside; a failed write keeps the old file).
#include "Config.h"
#include "FileSizeLimit.h"
#include "IniSettingsFormat.h"
#include "LogCapture.h"
#include "PasswordCipher.h"
#include "PasswordManager.h"
#include "UserDataProtection.h"
#include "system_utils.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>
#include <sys/resource.h>

using Info = PasswordSavePopup::PasswordInfo;

namespace {

// A file that is missing or cannot be opened reads as empty, the same as an empty file.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed check ends this helper and marks the test as failed, but does not stop the calling
// test.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

// Asked for at each use, because tests change the setting during the run.
QString cipherKey()
{
    return PasswordManager::cipherKeySetting();
}

// Sets [PasswordStore] cipher_key in the main settings file (empty: back to the default).
void setCipherKey(const QString &key)
{
    // The same path and format as the application's main settings, so the store finds the key
    // where it looks for it.
    QSettings s(Config::instance()->mainSettingsPath(), IniSettingsFormat::utf8());
    if (key.isEmpty())
        s.remove(QStringLiteral("PasswordStore/cipher_key"));
    else
        s.setValue(QStringLiteral("PasswordStore/cipher_key"), key);
    // Brings the change to disk at once, for readers that open the file separately.
    s.sync();
}

// Enciphers with the application's own function and the current key, so tests can prepare files
// the store accepts. A refused key or an empty input gives an empty array.
QByteArray encipher(const QByteArray &plain)
{
    const QByteArray key = cipherKey().toUtf8();
    unsigned char *out = nullptr;
    int length = 0;
    if (aesEncrypt(reinterpret_cast<const unsigned char *>(plain.constData()), plain.size(), key.constData(), &out,
                   &length) != 0)
        return QByteArray();
    // Takes over the buffer before copying, so it is freed on return.
    std::unique_ptr<unsigned char[]> owner(out);
    return QByteArray(reinterpret_cast<const char *>(out), length);
}

// A file in the store's layout; passwords given as the text stored before Base64.
QByteArray storeFile(const QString &uuid, const QList<QStringList> &entries)
{
    QJsonArray data;
    // Each entry is address, user and password text. The password is Base64-encoded as given:
    // clear-pw becomes Y2xlYXItcHc=, and a text starting with dp1: goes in unchanged, so a damaged
    // protected value can be placed too.
    for (const QStringList &e : entries) {
        QJsonObject o;
        o.insert(QStringLiteral("frameUrl"), e.at(0));
        o.insert(QStringLiteral("username"), e.at(1));
        o.insert(QStringLiteral("password"), QString::fromLatin1(e.at(2).toUtf8().toBase64()));
        data.append(o);
    }
    QJsonObject root;
    root.insert(QStringLiteral("uuid"), uuid);
    root.insert(QStringLiteral("data"), data);
    // The document's indented UTF-8 text is what gets enciphered, as in a file written by the
    // store.
    return encipher(QJsonDocument(root).toJson());
}

// The file deciphered by the openssl command line with the setting's key, up to the first zero.
QByteArray opensslPlain(const QString &path)
{
    QProcess p;
    // -K expects hexadecimal, 32 digits for a 16-byte key. -nopad is needed because the file is
    // filled up with zeros, which openssl would otherwise reject as bad padding.
    p.start(QStringLiteral("openssl"), {QStringLiteral("enc"), QStringLiteral("-d"), QStringLiteral("-aes-128-ecb"),
                                        QStringLiteral("-nopad"), QStringLiteral("-K"),
                                        QString::fromLatin1(cipherKey().toUtf8().toHex()), QStringLiteral("-in"), path});
    // An openssl that cannot be started, takes over ten seconds or reports an error gives an empty
    // result, on which the callers' JSON checks fail.
    if (!p.waitForFinished(10000) || p.exitCode() != 0)
        return QByteArray();
    const QByteArray out = p.readAllStandardOutput();
    // JSON text has no raw zero byte, so the first zero starts the padding. Text that exactly
    // fills its blocks has none and is returned whole.
    const int zero = out.indexOf('\0');
    return zero < 0 ? out : out.left(zero);
}

// Site by site in key order, keeping each list's own order.
QList<Info> flatten(const PasswordManager::PasswordMap &map)
{
    QList<Info> all;
    for (const auto &list : map)
        all += list;
    return all;
}

// Names only, without the folder, so callers have to add the path before opening or removing a
// file.
QStringList asideFiles(const QString &path)
{
    const QFileInfo fi(path);
    return QDir(fi.absolutePath()).entryList({fi.fileName() + QStringLiteral(".unreadable-*")}, QDir::Files);
}

} // namespace

class TestPasswordStore : public QObject
{
    Q_OBJECT

    QTemporaryDir m_ids;
    // Set in initTestCase, since the data folder is asked for after the id files have been
    // redirected.
    QString m_path;

    // Creates the store if there is none, so the first call after a release loads the file.
    PasswordManager &manager() { return *PasswordManager::instance(); }
    // Dropping the object throws its memory away; what the new one returns can only come from the
    // file.
    void reopen() { PasswordManager::release(); PasswordManager::instance(); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_ids.isValid());
        // Done before Config and the store exist. The stored uuid depends on these ids, and a file
        // with another uuid is not loaded.
        system_utils::setUuidFilePathsForTesting(m_ids.filePath(QStringLiteral("machine")),
                                                 m_ids.filePath(QStringLiteral("user")));
        Config::instance();
        QVERIFY(QDir().mkpath(PasswordManager::dataFolder() + QStringLiteral("config")));
        m_path = PasswordManager::dataFolder() + QStringLiteral("config/pdata");
    }

    // Gives each test an empty store with the default key. The store goes first, so that no living
    // object keeps old credentials or works with the previous key while its files are removed.
    void init()
    {
        PasswordManager::release();
        setCipherKey(QString());
        QFile::remove(m_path);
        for (const QString &f : asideFiles(m_path))
            QFile::remove(QFileInfo(m_path).absolutePath() + QLatin1Char('/') + f);
    }

    void cleanupTestCase() { PasswordManager::release(); }

    void dataFolderIsTheSettingsFolder()
    {
        QVERIFY(PasswordManager::dataFolder().endsWith(QLatin1String("/Korvanta/")));
        // The password file and the main settings file share one folder; both paths are derived
        // separately and have to meet.
        QCOMPARE(QDir::cleanPath(PasswordManager::dataFolder() + QStringLiteral("config")),
                 QFileInfo(Config::instance()->mainSettingsPath()).absolutePath());
        QCOMPARE(manager().filePath(), m_path);
    }

    void siteKeyAndAddress_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("frameUrl");
        QTest::addColumn<QString>("sibling"); // another frame under the same site key
        // A host with several labels is keyed by its last two, so a.example.test and
        // b.example.test share example.test.
        QTest::newRow("three-label host, path, query")
            << "https://a.example.test/login/form?next=%2Fhome&x=1" << "example.test"
            << "https://a.example.test/login/form" << "https://b.example.test/login/form";
        // An IPv4 address is used whole as the key and its port is left out, so two ports are one
        // site with two frame addresses. The final slash is dropped from the address.
        QTest::newRow("IPv4, port, final slash")
            << "http://192.168.1.10:8080/app/" << "192.168.1.10" << "http://192.168.1.10:8080/app"
            << "http://192.168.1.10:9090/app";
        // A one-label host has no site key, and neither has a local file, so both end up together
        // under a null key.
        QTest::newRow("one label") << "http://intranet/login?u=1" << QString() << "http://intranet/login"
                                   << "file:///srv/forms/login.html";
        QTest::newRow("file") << "file:///srv/forms/login.html" << QString() << "file:///srv/forms/login.html"
                              << "http://intranet/login";
    }
    void siteKeyAndAddress()
    {
        QFETCH(QString, url);
        QFETCH(QString, key);
        QFETCH(QString, frameUrl);
        QFETCH(QString, sibling);
        QList<Info> called;
        // The lambda refers to a local list. init() releases the store before the next test saves
        // anything, so the callback is not used after the list is gone.
        manager().setPasswordChangedCallback([&](const Info &i) { called.append(i); });
        manager().onSavePassword(url, QStringLiteral("nurse"), QStringLiteral("Pässwört-1"));
        manager().onSavePassword(sibling, QStringLiteral("nurse"), QStringLiteral("Pässwört-1"));
        // Renewed at the same frame: one credential, now the last of its site.
        manager().onSavePassword(url, QStringLiteral("nurse"), QStringLiteral("Pässwört-2"));

        // The first round looks at the store in memory, the second at what it reads back from the
        // file.
        for (bool reloaded : {false, true}) {
            if (reloaded)
                reopen();
            const PasswordManager::PasswordMap map = manager().passwords();
            QCOMPARE(map.keys(), QStringList{key});
            // QCOMPARE treats null and empty strings as equal, so the null key is checked
            // separately. It must still be null after reloading.
            QCOMPARE(map.firstKey().isNull(), key.isNull());
            const QList<Info> list = map.first();
            QCOMPARE(list.size(), 2);
            // The order saved was frame, sibling, frame again; the renewal took the first entry to
            // the end, which leaves the sibling in front.
            QCOMPARE(list.at(0).frameUrl, sibling);
            QCOMPARE(list.at(1).frameUrl, frameUrl);
            QCOMPARE(list.at(1).username, QStringLiteral("nurse"));
            QCOMPARE(list.at(1).password, QStringLiteral("Pässwört-2"));
        }
        // Two additions and one renewal. Reloading the file reports nothing.
        QCOMPARE(called.size(), 3);
        QCOMPARE(called.at(0).frameUrl, frameUrl);
        QCOMPARE(called.at(2).password, QStringLiteral("Pässwört-2"));

        // Delete takes the frame address into account: the sibling's equal credential stays.
        QVERIFY(!manager().deletePassword({QStringLiteral("nurse"), QStringLiteral("Pässwört-1"), frameUrl}));
        // The call before named the outdated password and found nothing; the current one matches.
        QVERIFY(manager().deletePassword({QStringLiteral("nurse"), QStringLiteral("Pässwört-2"), frameUrl}));
        reopen();
        const QList<Info> left = manager().passwords().value(key);
        QCOMPARE(left.size(), 1);
        QCOMPARE(left.first().frameUrl, sibling);
    }

    void addUpdateMoveToEnd()
    {
        QStringList calls;
        // Records each callback as user=password, to be compared as a whole sequence at the end.
        manager().setPasswordChangedCallback([&](const Info &i) { calls << i.username + QLatin1Char('=') + i.password; });
        const QString a = QStringLiteral("https://a.example.test/login");
        const QString b = QStringLiteral("https://b.example.test/login");
        // The query is not part of the frame address, so this credential and the later ones saved
        // at a belong to the same frame.
        manager().onSavePassword(a + QStringLiteral("?q=1"), QStringLiteral("u1"), QStringLiteral("p1"));
        manager().onSavePassword(a, QStringLiteral("u2"), QStringLiteral("p2"));
        // The same user on another host of the site is a credential of its own; it must not renew
        // u1 at a.
        manager().onSavePassword(b, QStringLiteral("u1"), QStringLiteral("pb"));
        // The same user at the same frame: the password is renewed and the credential becomes the last.
        manager().onSavePassword(a + QLatin1Char('/'), QStringLiteral("u1"), QStringLiteral("p1-new"));
        // Saved again unchanged: moved to the end, no callback.
        manager().onSavePassword(a, QStringLiteral("u2"), QStringLiteral("p2"));

        auto order = [](const QList<Info> &list) {
            QStringList out;
            for (const Info &i : list)
                out << i.frameUrl.mid(8, 1) + QLatin1Char(':') + i.username + QLatin1Char('=') + i.password;
            return out;
        };
        // After three saves the list is a:u1, a:u2, b:u1. Renewing a:u1 gives a:u2, b:u1, a:u1,
        // and saving a:u2 again gives b:u1, a:u1, a:u2.
        const QStringList expected{"b:u1=pb", "a:u1=p1-new", "a:u2=p2"};
        QCOMPARE(order(manager().passwords().value(QStringLiteral("example.test"))), expected);
        // The order is part of the stored data and has to survive the file.
        reopen();
        QCOMPARE(order(manager().passwords().value(QStringLiteral("example.test"))), expected);
        // Five saves but four calls: the last save changed no password.
        QCOMPARE(calls, (QStringList{"u1=p1", "u2=p2", "u1=pb", "u1=p1-new"}));
    }

    void deleteComparesTheFrame()
    {
        const QString a = QStringLiteral("https://a.example.test/login");
        const QString b = QStringLiteral("https://b.example.test/login");
        manager().onSavePassword(a, QStringLiteral("u"), QStringLiteral("same"));
        manager().onSavePassword(b, QStringLiteral("u"), QStringLiteral("same"));
        // The raw bytes, so that even a rewrite with other bytes would be noticed.
        const QByteArray before = readAll(m_path);

        // An out-of-date password, an unknown site and an unknown frame find nothing; the file stays.
        QVERIFY(!manager().deletePassword({QStringLiteral("u"), QStringLiteral("old"), b}));
        QVERIFY(!manager().deletePassword({QStringLiteral("u"), QStringLiteral("same"), QStringLiteral("https://x.other.test/login")}));
        QVERIFY(!manager().deletePassword({QStringLiteral("u"), QStringLiteral("same"), QStringLiteral("https://c.example.test/login")}));
        QCOMPARE(readAll(m_path), before);

        QVERIFY(manager().deletePassword({QStringLiteral("u"), QStringLiteral("same"), b}));
        const QList<Info> left = manager().passwords().value(QStringLiteral("example.test"));
        QCOMPARE(left.size(), 1);
        // Both credentials have the same user and password, so only the frame address decides
        // which one is deleted.
        QCOMPARE(left.first().frameUrl, a);
        reopen();
        QCOMPARE(flatten(manager().passwords()).size(), 1);
        QCOMPARE(flatten(manager().passwords()).first().frameUrl, a);
        // Removing the last credential also has to reach the file, or it would return after
        // reopening.
        QVERIFY(manager().deletePassword({QStringLiteral("u"), QStringLiteral("same"), a}));
        reopen();
        QVERIFY(flatten(manager().passwords()).isEmpty());
    }

    void atRest_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("default key") << QString();
        // Exactly 16 bytes in UTF-8, the one length the cipher accepts.
        QTest::newRow("key from the setting") << QStringLiteral("k3y-0f-sixteen!!");
    }
    void atRest()
    {
        QFETCH(QString, key);
        setCipherKey(key);
        // Confirms that the setting took effect; otherwise this row would silently repeat the
        // default one.
        if (!key.isEmpty())
            QCOMPARE(cipherKey(), key);
        // Started before the first save, so that messages from saving and reloading are both
        // caught.
        kvtest::LogCapture log;
        // Characters JSON has to escape, characters of several UTF-8 bytes, and a password that
        // fills one cipher block exactly.
        const QStringList passwords{QStringLiteral("s3cret-\"quote\"\\"), QStringLiteral("密码-ü-2"),
                                    QStringLiteral("exactly16bytes!!")};
        for (int i = 0; i < passwords.size(); ++i)
            manager().onSavePassword(QStringLiteral("https://h%1.example.test/in").arg(i), QStringLiteral("user%1").arg(i),
                                     passwords.at(i));

        // The mask covers Qt's permission bits for group and others; none may be set, so the file
        // is open to its owner alone.
        QCOMPARE(QFileInfo(m_path).permissions() & 0x0077, QFileDevice::Permissions());
        // Zero padding fills the last block, so the size is a multiple of 16.
        QCOMPARE(QFile(m_path).size() % 16, 0);
        const QByteArray plain = opensslPlain(m_path);
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(plain, &error);
        QVERIFY2(doc.isObject(), qPrintable(error.errorString()));
        // The text is indented, and Qt writes object keys in sorted order, so data comes before
        // uuid.
        QVERIFY(plain.startsWith("{\n    \"data\": [\n"));
        QCOMPARE(doc.object().value(QStringLiteral("uuid")).toString(), system_utils::GetWindowsUuid());
        const QJsonArray data = doc.object().value(QStringLiteral("data")).toArray();
        QCOMPARE(data.size(), passwords.size());

        // A second object over the same lock key file: it can undo the protection without help
        // from the store.
        const UserDataProtection dp(Config::instance()->lockKeyFilePath());
        for (int i = 0; i < passwords.size(); ++i) {
            const QByteArray utf8 = passwords.at(i).toUtf8();
            // Within the deciphered text the password may appear neither in clear nor merely
            // Base64-encoded. The file's cipher is thus not its only cover.
            QVERIFY(!plain.contains(utf8));
            QVERIFY(!plain.contains(utf8.toBase64()));
            const QJsonObject o = data.at(i).toObject();
            QCOMPARE(o.value(QStringLiteral("frameUrl")).toString(), QStringLiteral("https://h%1.example.test/in").arg(i));
            // Base64 is the outer layer; beneath it is the protected text, marked by its dp1:
            // prefix.
            const QString stored = QString::fromUtf8(QByteArray::fromBase64(o.value(QStringLiteral("password")).toString().toLatin1()));
            QVERIFY(stored.startsWith(QLatin1String("dp1:")));
            QString back;
            QVERIFY(dp.unprotect(stored, &back));
            QCOMPARE(back, passwords.at(i));
        }

        // Protected once: a save that changes nothing of a credential keeps its stored form.
        manager().onSavePassword(QStringLiteral("https://z.other.test/in"), QStringLiteral("x"), QStringLiteral("y"));
        // The added credential belongs to other.test, which sorts after example.test, so the first
        // three entries keep their positions and can be compared by index.
        const QJsonArray again = QJsonDocument::fromJson(opensslPlain(m_path)).object().value(QStringLiteral("data")).toArray();
        for (int i = 0; i < passwords.size(); ++i)
            QCOMPARE(again.at(i).toObject().value(QStringLiteral("password")), data.at(i).toObject().value(QStringLiteral("password")));

        reopen();
        // The three passwords and the one added for z.other.test.
        QCOMPARE(flatten(manager().passwords()).size(), passwords.size() + 1);
        // Base64 is easily undone, so a log line holding the encoded form counts as a leak just
        // like the clear one.
        for (const QString &line : log.lines())
            for (const QString &p : passwords) {
                QVERIFY2(!line.contains(p), qPrintable(line));
                QVERIFY2(!line.contains(QString::fromLatin1(p.toUtf8().toBase64())), qPrintable(line));
            }
    }

    void clearTextValueIsProtectedAtTheNextSave()
    {
        // The uuid the store expects, so the file is accepted and just its password form is
        // unusual.
        const QString uuid = system_utils::GetWindowsUuid();
        // The value has no dp1: prefix, which the store reads as clear text.
        writeAll(m_path, storeFile(uuid, {{"https://a.example.test/in", "old", "clear-pw"}}));
        const QByteArray before = readAll(m_path);
        QCOMPARE(manager().passwords().value(QStringLiteral("example.test")).value(0).password, QStringLiteral("clear-pw"));
        QCOMPARE(readAll(m_path), before); // reading writes nothing

        // Saves another user, so the old credential itself is not touched. It still has to be
        // protected, because the whole file is written again.
        manager().onSavePassword(QStringLiteral("https://a.example.test/in"), QStringLiteral("new"), QStringLiteral("new-pw"));
        const QByteArray plain = opensslPlain(m_path);
        QVERIFY(!plain.contains("clear-pw"));
        QVERIFY(!plain.contains(QByteArray("clear-pw").toBase64()));
        // A clear-text password does not make the file unusable, so no copy is set aside.
        QVERIFY(asideFiles(m_path).isEmpty());
        reopen();
        // old was first and stays first. value(0) gives an empty entry if the list is empty, so a
        // loss fails the comparison instead of crashing.
        QCOMPARE(manager().passwords().value(QStringLiteral("example.test")).value(0).password, QStringLiteral("clear-pw"));
    }

    void unusableFileIsKeptAside_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("loaded");
        const QString uuid = system_utils::GetWindowsUuid();
        // Properly enciphered and well formed; the uuid is the single reason to refuse it.
        QTest::newRow("foreign uuid") << storeFile(QStringLiteral("0123456789abcdef0123456789abcdef"),
                                                   {{"https://a.example.test/in", "u", "p"}}) << 0;
        QTest::newRow("does not decipher") << QByteArray("not a password file at all, 37 bytes") << 0;
        // One entry can be read and one cannot, so one is loaded. The file still counts as
        // unusable, since the next save would otherwise lose the unreadable entry for good.
        QTest::newRow("password no longer unprotects")
            << storeFile(uuid, {{"https://a.example.test/in", "kept", "plain"},
                                {"https://b.example.test/in", "lost", "dp1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"}})
            << 1;
    }
    void unusableFileIsKeptAside()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, loaded);
        writeAll(m_path, file);
        QCOMPARE(flatten(manager().passwords()).size(), loaded);
        // Loading alone neither changes nor moves the file; it is set aside at the first save.
        QCOMPARE(readAll(m_path), file);
        manager().onSavePassword(QStringLiteral("https://c.example.test/in"), QStringLiteral("c"), QStringLiteral("pc"));

        const QStringList aside = asideFiles(m_path);
        QCOMPARE(aside.size(), 1);
        // The copy is the old file byte for byte, so nothing the store failed to read is lost.
        QCOMPARE(readAll(QFileInfo(m_path).absolutePath() + QLatin1Char('/') + aside.first()), file);
        reopen();
        // What could be loaded plus the new credential, now in a file that reads without trouble.
        QCOMPARE(flatten(manager().passwords()).size(), loaded + 1);
        // Kept aside once: the next save replaces the new file as usual.
        manager().onSavePassword(QStringLiteral("https://c.example.test/in"), QStringLiteral("d"), QStringLiteral("pd"));
        QCOMPARE(asideFiles(m_path).size(), 1);
    }

    void keyOfWrongLength_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("15 bytes") << QStringLiteral("0123456789abcde");
        QTest::newRow("17 bytes") << QStringLiteral("0123456789abcdefg");
    }
    void keyOfWrongLength()
    {
        QFETCH(QString, key);
        // Leaves a good file written under the default key, which the wrong key must not damage.
        manager().onSavePassword(QStringLiteral("https://a.example.test/in"), QStringLiteral("u"), QStringLiteral("p"));
        const QByteArray before = readAll(m_path);
        QVERIFY(!before.isEmpty());
        // Released before the key changes, so the next store starts with the new setting.
        PasswordManager::release();
        setCipherKey(key);
        // With a key the cipher refuses, the store comes up empty, although the file holds a
        // credential.
        QVERIFY(flatten(manager().passwords()).isEmpty());
        // Saving has to fail: the store in memory is empty, and writing it would replace a file
        // that is still good.
        QVERIFY(!manager().savePasswords());
        manager().onSavePassword(QStringLiteral("https://b.example.test/in"), QStringLiteral("v"), QStringLiteral("q"));
        QCOMPARE(readAll(m_path), before);
        // The fault is in the setting, not in the file, so the file is not set aside either.
        QVERIFY(asideFiles(m_path).isEmpty());
        PasswordManager::release();
        setCipherKey(QString());
        // With the default key back, the first credential is there again. The one saved under the
        // wrong key never reached the file.
        QCOMPARE(flatten(manager().passwords()).size(), 1);
    }

    void failedWriteKeepsTheOldFile()
    {
        manager().onSavePassword(QStringLiteral("https://a.example.test/in"), QStringLiteral("u"), QStringLiteral("p"));
        const QByteArray before = readAll(m_path);
        kvtest::LogCapture log;
        // Files may grow no further than this: the next write of the whole file fails.
        kvtest::FileSizeLimit limit(static_cast<rlim_t>(before.size()));
        QVERIFY(limit.isActive());
        // Used as a user name, which makes it a second credential and takes the file well beyond
        // the limit.
        const QString big(4096, QLatin1Char('x'));
        manager().onSavePassword(QStringLiteral("https://a.example.test/in"), big, QStringLiteral("p2"));
        // The save above has already tried to write; this call repeats the attempt to get its
        // result. The result is kept and checked after the limit is lifted, so that the limit
        // cannot affect other files written meanwhile.
        const bool saved = manager().savePasswords();
        limit.release();
        QVERIFY(!saved);
        // The failed attempts left the old contents complete, not truncated or partly overwritten.
        QCOMPARE(readAll(m_path), before);
        QVERIFY(log.contains(QStringLiteral("PasswordManager::savePasswords: cannot write")));
        // The change stays in memory and is written by the next save that succeeds.
        QVERIFY(manager().savePasswords());
        reopen();
        // The original credential and the one with the long user name, which waited in memory.
        QCOMPARE(flatten(manager().passwords()).size(), 2);
    }

    // Last: quitting also drops the other process-wide objects.
    void droppedWhenTheApplicationQuits()
    {
        kvtest::LogCapture log;
        // A reference to the shared pointer, not a copy. A copy would keep the store alive beyond
        // the quit and no destructor would run.
        QSharedPointer<PasswordManager> &held = PasswordManager::instance();
        QVERIFY(!held.isNull());
        // Emits the signal by name without ending the event loop. The direct connection runs the
        // connected handlers before the call returns, so the result can be checked at once.
        QVERIFY(QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection));
        // current() is used because instance() would create a new store.
        QVERIFY(PasswordManager::current().isNull());
        // The destructor writes a log line, so the count shows that the store was destroyed
        // exactly once.
        QCOMPARE(log.count(QStringLiteral("PasswordManager::~PasswordManager")), 1);
        PasswordManager::release(); // finds nothing to do
        QCOMPARE(log.count(QStringLiteral("PasswordManager::~PasswordManager")), 1);
    }
};

// Creates a QApplication, whose aboutToQuit signal the last test needs.
QTEST_MAIN(TestPasswordStore)
#include "tst_passwordstore.moc"
