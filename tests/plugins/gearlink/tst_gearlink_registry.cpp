// The device registry: catalogue parsing, the record files on first and later starts with and
// without the equipment service, update marks, devices leaving the catalogue, and names from the
// service that must not become paths outside devices/.

#include "DeviceManage.h"
#include "DeviceManageThread.h"
#include "GearlinkTestSupport.h"
#include "PeripheralModel.h"
#include "TestHttpServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using gearlinktest::ProgramFolder;

namespace {

// Checks DeviceManage by what it leaves behind: the record files in a fresh program folder, the
// device list it holds and the library names it resolves. Most tests route a catalogue built with
// record() and array() on a test HTTP server, call loadPeripheralData() and read the files back
// through updates(). Tests about later starts simply route a different answer and load a second
// time. Parsing and uninstalling are tested directly, without a catalogue.
const QByteArray kCataloguePath = "/korvantaMg/equipmentManageRestService/getEquipmentInfosForKorvanta";

// Every value goes out as a JSON string, the time included, and the other fields follow from the
// id: "1" gives name-1, c1 and 1.dll. isNeedUpdate is left out when empty, which is a different
// input from "false".
QByteArray record(const QString& id, qint64 updated, const QString& type = QStringLiteral("扫码枪"),
                  const QString& needUpdate = QString())
{
    QJsonObject o{{"equId", id}, {"equName", "name-" + id}, {"equType", type}, {"lastUpdateTime", QString::number(updated)},
                  {"comId", "c" + id}, {"dllName", id + ".dll"}};
    if (!needUpdate.isEmpty())
        o.insert("isNeedUpdate", needUpdate);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Joins records that are already serialized, so their order and repeated ids reach the registry as
// given. An empty list gives "[]".
QByteArray array(const QList<QByteArray>& records)
{
    QByteArray out = "[";
    for (int i = 0; i < records.size(); ++i)
        out += (i ? "," : "") + records[i];
    return out + "]";
}

// id -> isNeedUpdate of a record file.
QMap<QString, QString> updates(const QByteArray& file)
{
    // A map keyed by id: the order of the file is lost, a repeated id keeps its last mark, and a
    // record without isNeedUpdate gives an empty string. A file that doesn't parse gives an empty
    // map.
    QMap<QString, QString> result;
    for (const QJsonValue& v : QJsonDocument::fromJson(file).array())
        result.insert(v.toObject().value("equId").toString(), v.toObject().value("isNeedUpdate").toString());
    return result;
}

} // namespace

class GearlinkRegistryTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and each data row. The service address is set
    // again because every round has a new server.
    void init()
    {
        m_folder.reset(new ProgramFolder);
        m_server.reset(new kvtest::TestHttpServer);
        QVERIFY(m_server->start());
        DeviceManage::setServiceUrl(m_server->url(QString()));
    }
    void cleanup()
    {
        m_server.reset();
        m_folder.reset();
    }

    void parse_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("id");
        QTest::addColumn<qint64>("updated");
        QTest::addColumn<QString>("libId");

        // These three inputs yield no device: no bytes, JSON that breaks off, and an object where
        // an array is expected. parse() stops at the count for them, so their other columns are
        // only fillers.
        QTest::newRow("empty") << QByteArray() << 0 << "" << qint64(0) << "";
        QTest::newRow("invalid") << QByteArray("[{\"equId\":") << 0 << "" << qint64(0) << "";
        QTest::newRow("not an array") << QByteArray("{\"equId\":\"1\"}") << 0 << "" << qint64(0) << "";
        // Ids given as numbers read as text, 42 as "42". The time does not fit in 32 bits, so
        // narrowing it to an int anywhere would show here.
        QTest::newRow("numbers") << QByteArray("[{\"equId\":42,\"comId\":7,\"lastUpdateTime\":1700000000123}]") << 1
                                 << "42" << qint64(1700000000123) << "7";
        // The name is a number here and must read as empty, although a number is accepted for
        // equId in the row above.
        QTest::newRow("numeric string time") << QByteArray("[{\"equId\":\"a\",\"lastUpdateTime\":\"99\",\"equName\":5}]")
                                             << 1 << "a" << qint64(99) << "";
    }
    void parse()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, count);
        const QList<PeripheralModel*> list = DeviceManage::parsePeripheralData(json);
        QCOMPARE(list.size(), count);
        if (count) {
            QFETCH(QString, id);
            QFETCH(qint64, updated);
            QFETCH(QString, libId);
            QCOMPARE(list[0]->peripheralId(), id);
            QCOMPARE(list[0]->peripheralUpdateTime(), updated);
            QCOMPARE(list[0]->peripheralBusinessLibId(), libId);
            QCOMPARE(list[0]->peripheralName(), QString()); // another JSON type reads as empty
            // Written back as strings, empty keys left out.
            const QJsonObject out = QJsonDocument::fromJson(DeviceManage::serializePeripheralData(list, {})).array()[0].toObject();
            QCOMPARE(out.value("equId").toString(), id);
            QCOMPARE(out.value("lastUpdateTime").toString(), QString::number(updated));
            QVERIFY(!out.contains("equName"));
        }
        // The parsed models belong to the caller.
        qDeleteAll(list);
    }

    // The two marks differ on purpose: on a first start the catalogue's own isNeedUpdate has to
    // arrive unchanged in both files.
    void firstStartWithTheService()
    {
        m_server->route(kCataloguePath, kvtest::HttpResponse::json(array({record("1", 10, "扫码枪", "false"),
                                                                           record("2", 20, "读卡器", "true")})));
        DeviceManage::instance()->loadPeripheralData();
        QVERIFY(QFile::exists(m_folder->path("peripheral_first_use.txt")));
        const QMap<QString, QString> expected{{"1", "false"}, {"2", "true"}};
        QCOMPARE(updates(m_folder->read("peripheral_data.json")), expected);
        QCOMPARE(updates(m_folder->read("peripheral_data_local.json")), expected);
        QCOMPARE(DeviceManage::instance()->currentPeripheralList().size(), 2);
        // The keys stand in the file's order, not sorted.
        const QByteArray written = m_folder->read("peripheral_data_local.json");
        const QList<QByteArray> keys{"\"equId\"", "\"equName\"", "\"equType\"", "\"lastUpdateTime\"", "\"comId\"",
                                     "\"dllName\"", "\"isNeedUpdate\""};
        // QJsonObject sorts its keys, so the served JSON had comId first and the order checked
        // here is the registry's own. indexOf() finds the first record's key. A missing key gives
        // -1 and fails as the right-hand side.
        for (int i = 1; i < keys.size(); ++i)
            QVERIFY2(written.indexOf(keys[i - 1]) < written.indexOf(keys[i]), keys[i].constData());
        QCOMPARE(DeviceManage::instance()->getBusinessLibName("2"), QStringLiteral("2.dll"));
    }

    // Both record files are still created, as empty arrays, but the first-use file must not appear
    // when no catalogue was received.
    void firstStartWithoutTheService()
    {
        m_server->stop();
        DeviceManage::instance()->loadPeripheralData();
        QVERIFY(!QFile::exists(m_folder->path("peripheral_first_use.txt")));
        for (const char* file : {"peripheral_data.json", "peripheral_data_local.json"}) {
            const QJsonDocument doc = QJsonDocument::fromJson(m_folder->read(file));
            QVERIFY2(doc.isArray() && doc.array().isEmpty(), file);
        }
        // Without a catalogue the sign is the file name.
        QCOMPARE(DeviceManage::instance()->getBusinessLibName("scanner"), QStringLiteral("scanner"));
    }

    // The catalogue says "false" for both devices each time, so the "true" for "1" can only come
    // from comparing its times, 10 and then 11. Device "2" keeps 20 and stays unmarked.
    void changedUpdateTimeMarksAnUpdate()
    {
        m_server->route(kCataloguePath, kvtest::HttpResponse::json(array({record("1", 10, "a", "false"), record("2", 20, "b", "false")})));
        DeviceManage::instance()->loadPeripheralData();
        m_server->route(kCataloguePath, kvtest::HttpResponse::json(array({record("1", 11, "a", "false"), record("2", 20, "b", "false")})));
        DeviceManage::instance()->loadPeripheralData();
        const QMap<QString, QString> local = updates(m_folder->read("peripheral_data_local.json"));
        QCOMPARE(local.value("1"), QStringLiteral("true"));
        QCOMPARE(local.value("2"), QStringLiteral("false"));
    }

    // Only a catalogue that was really received may drop a device; serviceDownKeepsTheRecords()
    // holds the opposite case.
    void deviceLeavingTheCatalogueLeavesBothFiles()
    {
        m_server->route(kCataloguePath, kvtest::HttpResponse::json(array({record("1", 10), record("2", 20)})));
        DeviceManage::instance()->loadPeripheralData();
        m_server->route(kCataloguePath, kvtest::HttpResponse::json(array({record("2", 20)})));
        DeviceManage::instance()->loadPeripheralData();
        QCOMPARE(updates(m_folder->read("peripheral_data.json")).keys(), QStringList{"2"});
        QCOMPARE(updates(m_folder->read("peripheral_data_local.json")).keys(), QStringList{"2"});
    }

    // An error answer must not be taken for an empty catalogue, or one failed request would wipe
    // the known devices.
    void serviceDownKeepsTheRecords()
    {
        m_server->route(kCataloguePath, kvtest::HttpResponse::json(array({record("1", 10)})));
        DeviceManage::instance()->loadPeripheralData();
        m_server->route(kCataloguePath, kvtest::HttpResponse::error(500));
        DeviceManage::instance()->loadPeripheralData();
        QCOMPARE(updates(m_folder->read("peripheral_data.json")).keys(), QStringList{"1"});
    }

    void refreshOnItsThreadSwapsOnTheOwnersThread()
    {
        // Three records become two rows, "1" and "3". The empty type of "3" does not keep it out
        // of the registry's list.
        m_server->route(kCataloguePath, kvtest::HttpResponse::json(array({record("1", 10), record("1", 10, "dup"), record("3", 5, "")})));
        DeviceManage* registry = DeviceManage::instance();
        // The spy is connected before the thread starts, so that a fast refresh cannot signal
        // unseen.
        QSignalSpy replaced(registry, &DeviceManage::peripheralListReplaced);
        DeviceManageThread thread;
        thread.start();
        // QSignalSpy::wait() runs this thread's event loop, which work queued from the refresh
        // thread needs. thread.wait() blocks without one, so it comes second.
        QVERIFY(replaced.wait(15000));
        thread.wait();
        // Two records of one device make one row with the first record as its child.
        const QList<PeripheralModel*> list = registry->currentPeripheralList();
        QCOMPARE(list.size(), 2);
        QCOMPARE(list[0]->peripheralChildList().size(), 1);
        QCOMPARE(list[0]->peripheralTypeName(), QStringLiteral("扫码枪"));
        // The refresh thread has ended by now; models still tied to it would get no queued events.
        QCOMPARE(list[0]->thread(), QThread::currentThread());
    }

    // Below devices/, the id ".." means the program folder and "." means devices/ itself. Below
    // download/, both "../keep.txt" and "x/../../keep.txt" lead to keep.txt in the program folder.
    // The keep files show whether one of these names was followed.
    void uninstallKeepsInsideDevices()
    {
        QVERIFY(m_folder->write("devices/1/lib1.so", "x"));
        QVERIFY(m_folder->write("download/pkg1.zip", "x"));
        QVERIFY(m_folder->write("keep.txt", "x"));
        QVERIFY(m_folder->write("devices/keep.txt", "x"));
        // All three models start as installed, so the last check can see the uninstall clear the
        // flag.
        auto make = [](const QString& id, const QString& package) {
            auto* m = new PeripheralModel;
            m->setPeripheralId(id);
            m->setPeripheralBusinessLibPackageName(package);
            m->setInstalled(true);
            return m;
        };
        std::unique_ptr<PeripheralModel> evil(make("..", "../keep.txt"));
        std::unique_ptr<PeripheralModel> dot(make(".", "x/../../keep.txt"));
        std::unique_ptr<PeripheralModel> good(make("1", "pkg1.zip"));
        // The unique_ptrs keep ownership, and good is read again after the call. The returned list
        // names only the devices that were removed.
        const QStringList removed = DeviceManage::instance()->uninstallPeripherals({evil.get(), dot.get(), good.get()});
        QCOMPARE(removed, QStringList{"1"});
        QVERIFY(QFile::exists(m_folder->path("keep.txt")));
        QVERIFY(QFile::exists(m_folder->path("devices/keep.txt")));
        QVERIFY(!QFile::exists(m_folder->path("devices/1")));
        QVERIFY(!QFile::exists(m_folder->path("download/pkg1.zip")));
        QVERIFY(!good->isInstalled());
    }

private:
    // Set only between init() and cleanup().
    std::unique_ptr<ProgramFolder> m_folder;
    std::unique_ptr<kvtest::TestHttpServer> m_server;
};

// QTEST_MAIN creates the application object that the event loop in QSignalSpy::wait() depends on.
QTEST_MAIN(GearlinkRegistryTest)
#include "tst_gearlink_registry.moc"
