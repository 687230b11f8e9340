// The message store "kte.db": bound values, the 100001-row trim, a second start, a file that
// cannot be opened.
#include "MessagesFixture.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include "LogCapture.h"

#include <QtTest>

namespace {

// The key is left unset here, so the store inserts every message built this way, even two with
// equal fields; keyedMessageStoredOnce sets the key itself. The result counts as unread unless a
// test changes has_read.
NotifiMessage message(const QString &title, const QString &user, const QString &description = QStringLiteral("d"))
{
    NotifiMessage msg;
    msg.title = title;
    msg.description = description;
    msg.user_id = user;
    msg.create_time = msg.update_time = 1700000000;
    // "body" is the text roundTrip looks for in data after decoding the extend_info column.
    msg.setExtendInfo("app", "body", "korvanta_app_msg", "http://u/", 0, true);
    return msg;
}

} // namespace

// Qt Test runs the private slots as tests, with init() before and cleanup() after every data row,
// and a slot ending in _data supplies the rows for the slot of the same name. The tests share
// nothing but the store, which init() closes, so each can count its rows from zero.
class TestMessageStore : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void fileInDataFolder();
    void roundTrip_data();
    void roundTrip();
    void operations();
    void unreadCountFollowsEveryWrite();
    void trimKeeps100001Rows();
    void secondStartKeepsRows();
    void keyedMessageStoredOnce();
    void firstVersionFileUpgraded();
    void unopenableFile();
    void damagedFileIsPutAside_data();
    void damagedFileIsPutAside();
};

// Passes true where the restart steps inside the tests pass false: those need their rows to be
// there at the next start, while a new test needs an empty store.
void TestMessageStore::init()
{
    fixture::setAppMode({});
    fixture::closeStore(true);
}

// Tests that use their own QTemporaryDir have already lost that folder when this runs, as the
// directory object is local to them. Qt Test calls cleanup() after a failed test too, so the path
// is taken back in either case.
void TestMessageStore::cleanup()
{
    ZNSqlData::setDatabasePathForTesting(QString());
    fixture::closeStore(true);
}

void TestMessageStore::fileInDataFolder()
{
    // init() has closed the store, so it has to be started before there is a file to look at.
    NotifiMessageSerialize::instance();
    const QFileInfo file(ZNSqlData::databasePath());
    QCOMPARE(file.fileName(), QString("kte.db"));
    QVERIFY(file.exists());
    // Qt keeps the group bits in 0x0070 and the bits for others in 0x0007. A file with mode 0600
    // reads as 0x6600 and gives 0; one with mode 0644 reads as 0x6644 and would leave 0x0044.
    QCOMPARE(int(file.permissions() & 0x0077), 0);  // nothing for group or others
    QCOMPARE(ZNSqlData::instance()->database().connectionName(), QString("enterprise_sql_connection"));
}

void TestMessageStore::roundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("quotes") << QStringLiteral("it's \"quoted\" ''");
    // Pasted between quotes in a statement, the apostrophe after x would end the literal, the DROP
    // would run and the two dashes would hide the leftover quote. As a bound value it is only
    // text.
    QTest::newRow("sql") << QStringLiteral("x'; DROP TABLE message; --");
    QTest::newRow("keywords") << QStringLiteral("select * from meta where 1=1 or user_id = ''");
    QTest::newRow("unicode") << QStringLiteral("消息 ; \\ %");
}

// The same text serves as title, description and user, so it is tried both as a stored value and
// as the value that unreadCount() and deleteByUser() search for.
void TestMessageStore::roundTrip()
{
    QFETCH(QString, text);
    QSharedPointer<NotifiMessageSerialize> store = NotifiMessageSerialize::instance();
    const int id = store->insertMessage(message(text, text, text));
    QVERIFY(id > 0);
    // A row of another user shows that the delete below hits only the matching user: one of two
    // rows must be left.
    store->insertMessage(message("other", "someone else"));
    QSqlQuery query(store->database());
    // Read with a separate query on the store's connection, so that the stored columns are checked
    // without the store's own reading code in between.
    QVERIFY(query.exec("select id, title, description, user_id, extend_info from message order by id"));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toInt(), id);
    QCOMPARE(query.value(1).toString(), text);
    QCOMPARE(query.value(2).toString(), text);
    QCOMPARE(query.value(3).toString(), text);
    NotifiMessage back;
    // extend_info is held as base64 of UTF-8 text, so it has to be decoded before it can be
    // parsed.
    back.parseExtendInfo(QString::fromUtf8(QByteArray::fromBase64(query.value(4).toByteArray())));
    QCOMPARE(back.data, QString("body"));
    QCOMPARE(store->unreadCount(text), 1);
    store->deleteByUser(text);
    QCOMPARE(fixture::rowCount(), 1);
    QCOMPARE(store->unreadCount("someone else"), 1);
}

void TestMessageStore::operations()
{
    QSharedPointer<NotifiMessageSerialize> store = NotifiMessageSerialize::instance();
    const int a = store->insertMessage(message("a", "u1"));
    const int b = store->insertMessage(message("b", "u1"));
    const int c = store->insertMessage(message("c", "u2"));
    // Ids are handed out in steps of one; unreadCountFollowsEveryWrite relies on this when it uses
    // last - 1.
    QCOMPARE(b, a + 1);
    QCOMPARE(c, b + 1);
    QCOMPARE(store->unreadCount("u1"), 2);
    QCOMPARE(store->unreadCount("nobody"), 0);
    // u1 goes from 2 unread to 1 with the single id, then to 0 with the whole user, while u2 must
    // stay at 1.
    store->markReadById(a);
    QCOMPARE(store->unreadCount("u1"), 1);
    store->markReadByUser("u1");
    QCOMPARE(store->unreadCount("u1"), 0);
    QCOMPARE(store->unreadCount("u2"), 1);
    store->deleteById(a);
    QCOMPARE(fixture::rowCount(), 2);
    // A missing id changes nothing and still succeeds.
    kvtest::LogCapture log;
    // The capture starts after the earlier writes, so a success line logged by one of those cannot
    // satisfy the check.
    store->deleteById(999999);
    QCOMPARE(fixture::rowCount(), 2);
    QVERIFY(log.contains("ExecSql successful!"));
    store->deleteAll();
    QCOMPARE(fixture::rowCount(), 0);
}

// The store keeps each user's unread number beside the rows; whatever changes the rows, through
// the store or by plain statements on its connection, the number is what a count of the rows gives.
void TestMessageStore::unreadCountFollowsEveryWrite()
{
    QSharedPointer<NotifiMessageSerialize> store = NotifiMessageSerialize::instance();
    const QStringList users = {"u1", "u2", "it's"};
    // Compares the kept number with a fresh count for each user and logs the step and user that
    // differ. A query that fails counts as a difference. Rows whose user_id is NULL belong to none
    // of the users, because an SQL comparison with NULL is never true.
    auto check = [&](const char *step) {
        for (const QString &user : users) {
            QSqlQuery count(store->database());
            count.prepare("select count(*) from message where has_read = 0 and user_id = ?");
            count.addBindValue(user);
            if (!count.exec() || !count.next())
                return false;
            if (store->unreadCount(user) != count.value(0).toInt()) {
                qWarning() << step << user << store->unreadCount(user) << "!=" << count.value(0).toInt();
                return false;
            }
        }
        return true;
    };
    // The trim leaves one row more than the threshold: 5 keeps 6 rows, just as 100000 keeps
    // 100001. The eight inserts below therefore trim as well as add.
    NotifiMessageSerialize::setTrimThresholdForTesting(5);
    int last = 0;
    // Titles 0 to 7 go round the three users. The last one, 7, falls to u2 because 7 % 3 is 1, and
    // 6 falls to u1. So markReadById(last) touches u2, and deleteById(last - 1) removes a row of
    // u1 that markReadByUser has already marked read.
    for (int i = 0; i < 8; ++i)
        last = store->insertMessage(message(QString::number(i), users.at(i % 3)));
    QVERIFY(check("inserts and trims"));
    QCOMPARE(fixture::rowCount(), 6);
    // Two rows that must not raise any user's number: one is already read when inserted, the other
    // has no user.
    NotifiMessage read = message("read", "u1");
    read.has_read = 1;
    store->insertMessage(read);
    store->insertMessage(message("no user", QString()));
    QVERIFY(check("a read row"));
    store->markReadById(last);
    QVERIFY(check("markReadById"));
    store->markReadByUser("u1");
    QVERIFY(check("markReadByUser"));
    store->deleteById(last - 1);
    QVERIFY(check("deleteById"));
    QSqlQuery raw(store->database());
    // These statements go past the store's methods: they move rows to another user, turn a read
    // row unread again, take a row's user away and add a row that relies on the default of
    // has_read. The kept number has to follow all of them.
    QVERIFY(raw.exec("update message set user_id = 'u2' where user_id = 'it''s' and id % 2 = 0"));
    QVERIFY(raw.exec("update message set has_read = 0 where title = 'read'"));
    QVERIFY(raw.exec("update message set user_id = NULL where title = '7'"));
    QVERIFY(raw.exec("insert into message (title, user_id) values ('plain', 'u1')"));
    QVERIFY(check("plain statements"));
    store->deleteByUser("u2");
    QVERIFY(check("deleteByUser"));
    // The numbers survive a restart.
    fixture::closeStore(false);
    // The lambda holds store by reference, so assigning the new instance here makes check() ask
    // the restarted store and not the closed one.
    store = NotifiMessageSerialize::instance();
    QVERIFY(check("restart"));
    // Without this, check() would also pass if both sides were 0. The rows 'read' and 'plain' are
    // unread and belong to u1.
    QVERIFY(store->unreadCount("u1") > 0);
    store->deleteAll();
    QVERIFY(check("deleteAll"));
    QCOMPARE(store->unreadCount("u1"), 0);
    // The threshold belongs to the class and not to one store object, so it would carry over to
    // trimKeeps100001Rows, which needs 100000.
    NotifiMessageSerialize::setTrimThresholdForTesting(100000);
}

void TestMessageStore::trimKeeps100001Rows()
{
    QSharedPointer<NotifiMessageSerialize> store = NotifiMessageSerialize::instance();
    QSqlDatabase db = store->database();
    // One transaction for all rows; otherwise SQLite would commit each of the 100001 inserts
    // separately, which is very slow.
    QVERIFY(db.transaction());
    QSqlQuery bulk(db);
    // Plain inserts do not go through insertMessage(), so nothing is trimmed until the store adds
    // its own row.
    QVERIFY(bulk.prepare("insert into message (title, user_id, has_read) values (?, 'u', 0)"));
    for (int i = 0; i < 100001; ++i) {
        bulk.addBindValue(QString::number(i));
        QVERIFY(bulk.exec());
    }
    QVERIFY(db.commit());
    QCOMPARE(fixture::rowCount(), 100001);
    const int id = store->insertMessage(message("newest", "u"));
    // Row 100002 makes one too many, so the oldest goes: id 1 is deleted and id 2 becomes the
    // first.
    QCOMPARE(id, 100002);
    QCOMPARE(fixture::rowCount(), 100001);
    QCOMPARE(fixture::rowCount("id = 1"), 0);
    QCOMPARE(fixture::rowCount("id = 2"), 1);
}

void TestMessageStore::secondStartKeepsRows()
{
    // The instance is not kept in a variable, so no pointer from this test still holds the store
    // when it is closed.
    NotifiMessageSerialize::instance()->insertMessage(message("kept", "u"));
    fixture::closeStore(false);
    QSharedPointer<NotifiMessageSerialize> store = NotifiMessageSerialize::instance();
    QCOMPARE(fixture::rowCount(), 1);
    QCOMPARE(store->unreadCount("u"), 1);
    QSqlQuery meta(store->database());
    QVERIFY(meta.exec("select NAME, VER from meta"));
    QVERIFY(meta.next());
    QCOMPARE(meta.value(0).toString(), QString("message"));
    QCOMPARE(meta.value(1).toInt(), 2);
    // Exactly one row for the table: the second start must find the version entry and not add
    // another.
    QVERIFY(!meta.next());
}

// Copies of one message carry the same key: the first is stored, the others are not new messages.
// Messages without a key are all stored.
void TestMessageStore::keyedMessageStoredOnce()
{
    QSharedPointer<NotifiMessageSerialize> store = NotifiMessageSerialize::instance();
    NotifiMessage first = message("once", "u");
    first.key = "k1";
    QVERIFY(store->insertMessage(first) > 0);
    // -1 means that nothing was stored; an unopenable file gives the same value.
    QCOMPARE(store->insertMessage(first), -1);
    NotifiMessage other = message("other", "u");
    other.key = "k2";
    QVERIFY(store->insertMessage(other) > 0);
    const NotifiMessage plain = message("plain", "u");
    QVERIFY(store->insertMessage(plain) > 0);
    QVERIFY(store->insertMessage(plain) > 0);
    QCOMPARE(fixture::rowCount(), 4);
    QCOMPARE(fixture::rowCount("title = 'once'"), 1);
    // Four as well, so the refused copy did not raise the unread number either.
    QCOMPARE(store->unreadCount("u"), 4);
    // The key survives a restart.
    fixture::closeStore(false);
    QCOMPARE(NotifiMessageSerialize::instance()->insertMessage(first), -1);
    QCOMPARE(fixture::rowCount(), 4);
}

// A store of the first version (nine columns, no keys) keeps its rows and takes keys from then on.
void TestMessageStore::firstVersionFileUpgraded()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("kte.db");
    {
        // The block ends the lives of db and q before removeDatabase(), which Qt requires to be
        // called with no open query or database object left on the connection.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "v1");
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec("CREATE TABLE meta (ID INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, NAME TEXT NOT NULL, VER INTEGER NOT NULL)"));
        QVERIFY(q.exec("INSERT INTO meta (NAME, VER) VALUES ('message', 1)"));
        QVERIFY(q.exec("CREATE TABLE message (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT, subtitle TEXT, "
                       "description TEXT, has_read INT8 DEFAULT 0, create_time BIGINT, update_time BIGINT, user_id TEXT, "
                       "extend_info TEXT)"));
        // has_read is left out and takes its default 0, so the old row is unread.
        QVERIFY(q.exec("INSERT INTO message (title, user_id) VALUES ('old', 'u')"));
        db.close();
    }
    QSqlDatabase::removeDatabase("v1");
    // The path has to be set before the first instance() call, which opens the file and upgrades
    // it.
    ZNSqlData::setDatabasePathForTesting(path);
    QSharedPointer<NotifiMessageSerialize> store = NotifiMessageSerialize::instance();
    QCOMPARE(fixture::rowCount(), 1);
    QCOMPARE(ZNSqlData::instance()->getVersion("message"), 2);
    // Its unread row is counted from the first start on.
    QCOMPARE(store->unreadCount("u"), 1);
    NotifiMessage keyed = message("new", "u");
    keyed.key = "k";
    QVERIFY(store->insertMessage(keyed) > 0);
    QCOMPARE(store->insertMessage(keyed), -1);
    QCOMPARE(fixture::rowCount(), 2);
    QSqlQuery row(store->database());
    QVERIFY(row.exec("select * from message where title = 'old'"));
    QVERIFY(row.next());
    // Columns are read by position: title is 1 and user_id is 7 in the old table. The upgrade must
    // therefore leave the nine old columns in their order.
    QCOMPARE(row.value(1).toString(), QString("old"));
    QCOMPARE(row.value(7).toString(), QString("u"));
}

void TestMessageStore::unopenableFile()
{
    QTemporaryDir dir;
    // A folder where the file should be: SQLite cannot open it.
    const QString path = dir.filePath("kte.db");
    QVERIFY(QDir().mkpath(path));
    ZNSqlData::setDatabasePathForTesting(path);
    QSharedPointer<NotifiMessageSerialize> store = NotifiMessageSerialize::instance();
    kvtest::LogCapture log;
    // An instance without a database can still be called: writes answer -1, and the count and the
    // version answer 0.
    QCOMPARE(store->insertMessage(message("t", "u")), -1);
    QCOMPARE(store->unreadCount("u"), 0);
    QCOMPARE(ZNSqlData::instance()->getVersion("message"), 0);
    QCOMPARE(ZNSqlData::instance()->execSql("delete from message"), -1);
    QVERIFY(log.contains("Invalid database!"));
}

void TestMessageStore::damagedFileIsPutAside_data()
{
    QTest::addColumn<QString>("damage");
    // Random bytes destroy even the SQLite header at the start of the file; the cut file keeps its
    // header but has lost half of its content.
    QTest::newRow("random bytes") << "random";
    QTest::newRow("cut in half") << "cut";
}

// A store that cannot be read is put aside whole and a new one takes the messages from then on;
// the user is told once.
void TestMessageStore::damagedFileIsPutAside()
{
    QFETCH(QString, damage);
    QTemporaryDir dir;
    const QString path = dir.filePath("kte.db");
    ZNSqlData::setDatabasePathForTesting(path);
    // 400 descriptions of 200 characters make about 80 kB, so the file spans many database pages
    // and half of it is a real loss.
    for (int i = 0; i < 400; ++i)
        QVERIFY(NotifiMessageSerialize::instance()->insertMessage(message(QString("m%1").arg(i), "u", QString(200, 'x'))) > 0);
    // Closed first, so the file is damaged between two starts and not under an open connection.
    fixture::closeStore(false);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    if (damage == "random") {
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char(QRandomGenerator::global()->bounded(256));
    } else {
        bytes.truncate(bytes.size() / 2);
    }
    // Emptying the file also moves the position back from the end, where readAll() left it, so
    // write() starts at 0 and nothing of the old content remains behind the cut bytes.
    QVERIFY(file.resize(0));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
    file.close();

    QStringList told;
    ZNSqlData::setKeptAsideNotifier([&told](const QString &aside) { told << aside; });
    QSharedPointer<NotifiMessageSerialize> store = NotifiMessageSerialize::instance();
    QVERIFY(store->insertMessage(message("after", "u")) > 0);
    QCOMPARE(fixture::rowCount(), 1);
    QCOMPARE(told.size(), 1);
    QFile aside(told.first());
    QVERIFY(aside.open(QIODevice::ReadOnly));
    // Byte for byte what was written above: the damaged file is moved, not repaired or shortened.
    QCOMPARE(aside.readAll(), bytes);
    QVERIFY(QFileInfo(told.first()).fileName().startsWith("kte.db.unreadable-"));
    QCOMPARE(int(QFileInfo(path).permissions() & 0x0077), 0);
    // The new store is read again at the next start, and nobody is told again.
    fixture::closeStore(false);
    QCOMPARE(NotifiMessageSerialize::instance()->unreadCount("u"), 1);
    QCOMPARE(told.size(), 1);
    // The notifier refers to the local list told, so it must not stay set once this function has
    // returned.
    ZNSqlData::setKeptAsideNotifier(nullptr);
}

// No GUI application is needed here, since the store works without windows.
QTEST_GUILESS_MAIN(TestMessageStore)
#include "tst_messagestore.moc"
