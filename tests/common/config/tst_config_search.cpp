// Search engines in the main settings file: the built-in list of a first start, the stored form,
// edits and the two choices.

#include "ConfigFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QUuid>
#include <QtTest>

using SearchEngineData::SearchEngineInfo;

// The tests act through Config's static functions. Where the stored form matters they first call
// Config::resetForTesting() and then open the same file with a QSettings of their own, closed
// again before the store reads where they write to it.
class TestConfigSearch : public QObject
{
    Q_OBJECT

private slots:
    void init() { fixture::freshStart(); }

    void firstStartStoresTheBuiltInEngines();
    void editsAreStoredAndSignalled();
    void editsWithUnknownOrDuplicateIds();
    void deletedChoiceLeavesTheCallersRecord();
    void damagedListReadsAsEmpty();
    void emptiedListIsNotRecreated();

private:
    static QString mainFile() { return fixture::productConfigDir() + QStringLiteral("/Korvanta.ini"); }
    // Starts from an empty list because getSearchEngines() appends, so the size of the result is
    // the number of stored engines.
    static QList<SearchEngineInfo> engines()
    {
        QList<SearchEngineInfo> list;
        Config::getSearchEngines(list);
        return list;
    }
    static SearchEngineInfo engine(const QString &name, const QString &id)
    {
        SearchEngineInfo e;
        e.searchEngine = name;
        e.keyword = name.toLower() + QStringLiteral(".example");
        e.url = QStringLiteral("https://") + e.keyword + QStringLiteral("/?q=%s");
        e.id = id;
        return e;
    }
};

void TestConfigSearch::firstStartStoresTheBuiltInEngines()
{
    // Set up before the list is read, so the zero count further down covers the reads of the
    // engines, both choices and the flag.
    QSignalSpy changed(Config::instance(), &Config::systemSettingsChanged);
    const QList<SearchEngineInfo> list = engines();
    QCOMPARE(list.size(), 4);
    QCOMPARE(list.at(0).searchEngine, QStringLiteral("百度"));
    QCOMPARE(list.at(1).searchEngine, QStringLiteral("必应"));
    QCOMPARE(list.at(2).searchEngine, QStringLiteral("360"));
    QCOMPARE(list.at(3).searchEngine, QStringLiteral("搜狗"));
    // A set drops repeated ids, so a size of 4 at the end means that all four differ.
    QSet<QString> ids;
    for (const SearchEngineInfo &e : list) {
        QVERIFY(e.isOriginal);
        QVERIFY(e.url.startsWith(QLatin1String("https://")));
        QVERIFY(e.url.contains(QLatin1String("%s")));
        QVERIFY(!e.keyword.isEmpty());
        // QUuid turns malformed text into a null id, which makes this a check of the format.
        QVERIFY(!QUuid(e.id).isNull());
        // QUuid also accepts text without braces, so the stored form with braces needs its own
        // check.
        QVERIFY(e.id.startsWith(QLatin1Char('{')));
        ids.insert(e.id);
    }
    QCOMPARE(ids.size(), 4);
    QVERIFY(list.at(0).url.endsWith(QLatin1String("/#ie={inputEncoding}&wd=%s")));
    QVERIFY(list.at(1).url.endsWith(QLatin1String("/search?q=%s&{bing:cvid}{google:assistedQueryStats}")));

    SearchEngineInfo address;
    SearchEngineInfo search;
    Config::getAddressBarEngine(address);
    Config::getSearchBarEngine(search);
    // With nothing chosen yet, the address bar has the first built-in engine and the search bar
    // the second.
    QCOMPARE(address.id, list.at(0).id);
    QCOMPARE(address.url, list.at(0).url);
    QCOMPARE(search.id, list.at(1).id);
    QCOMPARE(Config::getSearchSameAsAddress(), false);
    QCOMPARE(changed.count(), 0);

    // Stored form: Base64 of indented JSON, members in sorted order.
    Config::resetForTesting();
    QSettings file(mainFile(), QSettings::IniFormat);
    const QByteArray json = QByteArray::fromBase64(file.value(QStringLiteral("SearchEngine/engines")).toByteArray());
    QVERIFY(json.startsWith("[\n    {\n        \"id\": "));
    QCOMPARE(QJsonDocument::fromJson(json).array().size(), 4);
    // A further start keeps the same ids.
    QCOMPARE(engines().first().id, list.first().id);
}

void TestConfigSearch::editsAreStoredAndSignalled()
{
    QSignalSpy changed(Config::instance(), &Config::systemSettingsChanged);
    const QString id = QUuid::createUuid().toString();
    Config::addSearchEngine(engine(QStringLiteral("Own"), id));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(engines().size(), 5);
    // A new engine goes to the end, behind the four built-in ones, which is why last() finds it.
    QCOMPARE(engines().last().keyword, QStringLiteral("own.example"));
    QCOMPARE(engines().last().isOriginal, false);

    // Same id, other name: modifySearchEngine() finds the entry by id and takes over the other
    // fields, including the isOriginal flag set on the next line.
    SearchEngineInfo changedEngine = engine(QStringLiteral("Renamed"), id);
    changedEngine.isOriginal = true;
    Config::modifySearchEngine(changedEngine);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(engines().last().searchEngine, QStringLiteral("Renamed"));
    QCOMPARE(engines().last().isOriginal, true);
    QCOMPARE(engines().last().id, id);

    Config::setAddressBarEngine(id);
    Config::setSearchBarEngine(id);
    Config::setSearchSameAsAddress(true);
    // Two signals from the edits above plus one from each of the three setters make 5.
    QCOMPARE(changed.count(), 5);

    // Everything survives a new start.
    Config::resetForTesting();
    // Only the id was given to the setter, so the name read here must come from looking that id up
    // in the reloaded list.
    SearchEngineInfo chosen;
    Config::getSearchBarEngine(chosen);
    QCOMPARE(chosen.searchEngine, QStringLiteral("Renamed"));
    QVERIFY(Config::getSearchSameAsAddress());

    // The first spy stays tied to the object that instance() returned before the reset, so
    // counting starts again on the present one.
    QSignalSpy changedAgain(Config::instance(), &Config::systemSettingsChanged);
    Config::deleteSearchEngine(id);
    QCOMPARE(changedAgain.count(), 1);
    QCOMPARE(engines().size(), 4);

    // getSearchEngines appends to what the caller holds.
    QList<SearchEngineInfo> list{engine(QStringLiteral("Held"), QStringLiteral("x"))};
    Config::getSearchEngines(list);
    // One record held by the caller plus the four built-in engines that are left.
    QCOMPARE(list.size(), 5);
    QCOMPARE(list.first().searchEngine, QStringLiteral("Held"));
}

void TestConfigSearch::editsWithUnknownOrDuplicateIds()
{
    const QList<SearchEngineInfo> before = engines();
    QSignalSpy changed(Config::instance(), &Config::systemSettingsChanged);
    Config::modifySearchEngine(engine(QStringLiteral("Nobody"), QStringLiteral("{no-such-id}")));
    Config::deleteSearchEngine(QStringLiteral("{no-such-id}"));
    // An edit that finds no engine still sends the signal, so a listener cannot take it as proof
    // that the list changed.
    QCOMPARE(changed.count(), 2);
    QCOMPARE(engines().size(), before.size());

    // Two engines with one id: modify and delete act on the first only.
    Config::addSearchEngine(engine(QStringLiteral("One"), QStringLiteral("dup")));
    // Adding does not refuse an id that is in use. The built-in engines hold positions 0 to 3, so
    // the pair lands at 4 and 5.
    Config::addSearchEngine(engine(QStringLiteral("Two"), QStringLiteral("dup")));
    Config::modifySearchEngine(engine(QStringLiteral("First"), QStringLiteral("dup")));
    QCOMPARE(engines().at(4).searchEngine, QStringLiteral("First"));
    QCOMPARE(engines().at(5).searchEngine, QStringLiteral("Two"));
    // Removes First at position 4, and Two moves from 5 to 4.
    Config::deleteSearchEngine(QStringLiteral("dup"));
    QCOMPARE(engines().size(), 5);
    QCOMPARE(engines().at(4).searchEngine, QStringLiteral("Two"));
}

void TestConfigSearch::deletedChoiceLeavesTheCallersRecord()
{
    SearchEngineInfo address;
    Config::getAddressBarEngine(address);
    // The choice now names an id that is no longer in the list.
    Config::deleteSearchEngine(address.id);
    // The record is filled beforehand because the getter writes to it only when the chosen engine
    // is found. A caller must therefore start with values it can live with.
    SearchEngineInfo mine = engine(QStringLiteral("Mine"), QStringLiteral("mine"));
    Config::getAddressBarEngine(mine);
    QCOMPARE(mine.searchEngine, QStringLiteral("Mine"));
    QCOMPARE(mine.id, QStringLiteral("mine"));
}

void TestConfigSearch::damagedListReadsAsEmpty()
{
    Config::resetForTesting();
    {
        QSettings file(mainFile(), QSettings::IniFormat);
        // Writing this key also creates the SearchEngine group, so the built-in list is not put in
        // its place and the damage stays visible.
        file.setValue(QStringLiteral("SearchEngine/engines"), QByteArray("%%% not base64 json"));
    }
    QVERIFY(engines().isEmpty());
    SearchEngineInfo kept = engine(QStringLiteral("Kept"), QStringLiteral("k"));
    Config::getSearchBarEngine(kept);
    QCOMPARE(kept.searchEngine, QStringLiteral("Kept"));

    // Elements that are not objects are skipped; missing members read empty or false.
    Config::resetForTesting();
    {
        QSettings file(mainFile(), QSettings::IniFormat);
        file.setValue(QStringLiteral("SearchEngine/engines"),
                      QByteArray("[1, \"x\", {\"searchEngine\": \"Only\"}]").toBase64());
    }
    const QList<SearchEngineInfo> list = engines();
    // Of the three elements, the number 1 and the string "x" are dropped and only the object
    // becomes an engine.
    QCOMPARE(list.size(), 1);
    QCOMPARE(list.first().searchEngine, QStringLiteral("Only"));
    QCOMPARE(list.first().isOriginal, false);
    QVERIFY(list.first().id.isEmpty());
}

void TestConfigSearch::emptiedListIsNotRecreated()
{
    // The loop walks a list of its own returned by engines(), so deleting from the store does not
    // disturb it.
    for (const SearchEngineInfo &e : engines())
        Config::deleteSearchEngine(e.id);
    QVERIFY(engines().isEmpty());
    Config::resetForTesting();
    // An emptied list is still a stored list, so a user who removed every engine does not get them
    // back at the next start.
    QVERIFY(engines().isEmpty());

    // Only a file without the group gets the built-in list again, with new ids.
    Config::resetForTesting();
    {
        QSettings file(mainFile(), QSettings::IniFormat);
        // Removing the group name takes all keys below it, which leaves the file as it was before
        // the first start as far as engines go.
        file.remove(QStringLiteral("SearchEngine"));
    }
    QCOMPARE(engines().size(), 4);
}

QTEST_GUILESS_MAIN(TestConfigSearch)
#include "tst_config_search.moc"
