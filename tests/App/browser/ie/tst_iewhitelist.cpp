// The IE white list and the allowed external schemes: their files (missing, odd, unparsable),
// how an entry admits an address, and when the schemes file is written.

#include "AllowedSchemeManager.h"
#include "IEWhiteManager.h"
#include "statics.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

class TestIeWhiteList : public QObject {
    Q_OBJECT
private slots:
    void init();
    void whiteListFile_data();
    void whiteListFile();
    void entryAdmits_data();
    void entryAdmits();
    void schemesFile();
    void schemeMatches();
    void filesAreTheUsersOnly();

private:
    QByteArray read(const QString& name) const;
    void write(const QString& name, const QByteArray& bytes) const;
    QStringList asideFiles(const QString& name) const;
    std::unique_ptr<QTemporaryDir> dir_;
};

void TestIeWhiteList::init()
{
    dir_.reset(new QTemporaryDir);
    QVERIFY(dir_->isValid());
}

QByteArray TestIeWhiteList::read(const QString& name) const
{
    QFile f(dir_->filePath(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void TestIeWhiteList::write(const QString& name, const QByteArray& bytes) const
{
    QFile f(dir_->filePath(name));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QStringList TestIeWhiteList::asideFiles(const QString& name) const
{
    return QDir(dir_->path()).entryList({name + ".*"}, QDir::Files);
}

void TestIeWhiteList::whiteListFile_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<bool>("keptAside");

    QTest::newRow("no file: the defaults, written") << false << QByteArray() << kIeWhiteListDefaults << false;
    QTest::newRow("a string and a number") << true << QByteArray("[\"http://a:1/x\", 5]")
                                           << QStringList{"http://a:1/x", "5"} << false;
    QTest::newRow("an object at the top: nothing") << true << QByteArray("{\"a\": 1}") << QStringList{} << false;
    QTest::newRow("not JSON: nothing, kept aside") << true << QByteArray("[\"http://a:1\",") << QStringList{} << true;
}

void TestIeWhiteList::whiteListFile()
{
    QFETCH(bool, present);
    QFETCH(QByteArray, contents);
    QFETCH(QStringList, entries);
    QFETCH(bool, keptAside);
    if (present)
        write("iewhite", contents);

    IEWhiteManager* list = IEWhiteManager::instance();
    list->file_path = dir_->filePath("iewhite");
    list->list.clear();
    list->loadList();
    QCOMPARE(list->entries(), entries);

    if (!present) {
        // Written as the indented array the list reads back.
        QFile f(list->file_path);
        QVERIFY(f.exists());
        QStringList back;
        QCOMPARE(AllowedSchemeManager::readList(list->file_path, &back), AllowedSchemeManager::ReadResult::Read);
        QCOMPARE(back, kIeWhiteListDefaults);
        QVERIFY(read("iewhite").contains("\n    \""));
    } else if (keptAside) {
        // The unreadable file is kept under another name, and nothing new replaces it.
        QVERIFY(!QFile::exists(list->file_path));
        const QStringList aside = asideFiles("iewhite");
        QCOMPARE(aside.size(), 1);
        QCOMPARE(read(aside.first()), contents);
    } else {
        QCOMPARE(read("iewhite"), contents);
        QVERIFY(asideFiles("iewhite").isEmpty());
    }
}

void TestIeWhiteList::entryAdmits_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("admitted");

    QTest::newRow("host itself") << "http://H:8082" << "http://H:8082" << true;
    QTest::newRow("host, a path") << "http://H:8082" << "http://H:8082/his/a.jsp" << true;
    QTest::newRow("host, a query") << "http://H:8082" << "http://H:8082?x=1" << true;
    QTest::newRow("host boundary") << "http://H:8082" << "http://H:8082.evil.example/" << false;
    QTest::newRow("longer port") << "http://H:8082" << "http://H:80821/" << false;
    QTest::newRow("user-info trick") << "http://H:8082" << "http://H:8082@evil.example/" << false;
    QTest::newRow("no scheme, host boundary") << "H:8082" << "H:8082.evil/" << false;
    QTest::newRow("no scheme, a path") << "H:8082" << "H:8082/a" << true;
    QTest::newRow("case matters") << "http://h:8082" << "HTTP://H:8082/" << false;
    QTest::newRow("entry with a path is a prefix") << "http://H/app" << "http://H/application" << true;
    QTest::newRow("entry with a path, elsewhere") << "http://H/app" << "http://H/other" << false;
    QTest::newRow("empty entry admits nothing") << "" << "http://anything/" << false;
}

void TestIeWhiteList::entryAdmits()
{
    QFETCH(QString, entry);
    QFETCH(QString, url);
    QFETCH(bool, admitted);
    QCOMPARE(IEWhiteManager::entryMatches(entry, url), admitted);

    IEWhiteManager* list = IEWhiteManager::instance();
    list->list = QStringList{"http://unrelated:1/", entry};
    QCOMPARE(list->isInWhiteList(url), admitted);
}

void TestIeWhiteList::schemesFile()
{
    AllowedSchemeManager* schemes = AllowedSchemeManager::instance();
    schemes->file_path = dir_->filePath("schemes");
    schemes->schemes.clear();

    // No file: an empty list, written.
    schemes->loadList();
    QVERIFY(schemes->list().isEmpty());
    QCOMPARE(QJsonDocument::fromJson(read("schemes")).array().size(), 0);

    schemes->addScheme("medapp://open?id=1");
    QCOMPARE(schemes->list(), QStringList{"medapp"});
    QStringList back;
    AllowedSchemeManager::readList(schemes->file_path, &back);
    QCOMPARE(back, QStringList{"medapp"});

    // A scheme already there does not rewrite the file; neither does an address without one.
    write("schemes", "marker");
    schemes->addScheme("medapp://other");
    schemes->addScheme("no scheme here");
    schemes->addScheme("");
    QCOMPARE(read("schemes"), QByteArray("marker"));
    QCOMPARE(schemes->list(), QStringList{"medapp"});

    // An unparsable file is kept aside; the next allowed scheme starts a new file.
    schemes->schemes.clear();
    schemes->loadList();
    QVERIFY(schemes->list().isEmpty());
    QCOMPARE(asideFiles("schemes").size(), 1);
    QVERIFY(!QFile::exists(schemes->file_path));
    schemes->addScheme("other://x");
    back.clear();
    AllowedSchemeManager::readList(schemes->file_path, &back);
    QCOMPARE(back, QStringList{"other"});
    QCOMPARE(read(asideFiles("schemes").first()), QByteArray("marker"));
}

void TestIeWhiteList::schemeMatches()
{
    AllowedSchemeManager* schemes = AllowedSchemeManager::instance();
    schemes->schemes = QStringList{"medapp"};
    QVERIFY(schemes->isAllowed("medapp://open"));
    QVERIFY(!schemes->isAllowed("MEDAPP://open"));
    QVERIFY(!schemes->isAllowed("other://open"));
    QVERIFY(!schemes->isAllowed(""));
}

void TestIeWhiteList::filesAreTheUsersOnly()
{
    const QString path = dir_->filePath("list");
    QVERIFY(AllowedSchemeManager::writeList(path, {"a"}));
    QCOMPARE(QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
}

QTEST_MAIN(TestIeWhiteList)
#include "tst_iewhitelist.moc"
