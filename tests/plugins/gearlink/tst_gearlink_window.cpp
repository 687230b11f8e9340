// The peripheral management window under Xvfb: rows from the registry, select all and install,
// the automatic-update box and its setting, progress, and the whole round from the browser's
// request through an installation to the closed window's answer.

#include "Config.h"
#include "Gearlink.h"
#include "GearlinkTestSupport.h"
#include "PeripheralInstall.h"
#include "PeripheralModel.h"
#include "PeripheralTableModel.h"
#include "PeripheralWidget.h"
#include "LogCapture.h"
#include "TestHttpServer.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTcpServer>
#include <QTest>
#include <QUrlQuery>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <memory>

using gearlinktest::ProgramFolder;

namespace {

// Runs the management window and the plugin behind it against a test HTTP server that plays the
// equipment service, with one path for the catalogue and one for a device's library archive. Some
// tests build a PeripheralWidget themselves. Others go through Gearlink, with
// setPrompterForTesting() standing in for the user: its first function answers the update
// question, its second receives the dialog and drives it. The call that opened the window returns
// only after that second function has finished, so results are checked behind it.
const QByteArray kLibraryPath = "/korvantaMg/equipmentManageRestService/getEquipmentFileForKorvanta";
const QByteArray kCataloguePath = "/korvantaMg/equipmentManageRestService/getEquipmentInfosForKorvanta";

// Device "1" comes twice under different names and makes one row, and "2" is a plain second row.
// Device "3" has no type, so the window shows two rows while the registry's list holds three.
const QByteArray kCatalogue = R"([
  {"equId":"1","equName":"甲","equType":"扫码枪","lastUpdateTime":"10","comId":"c1","comName":"p1.zip","dllName":"d1.dll","isNeedUpdate":"true"},
  {"equId":"1","equName":"乙","equType":"扫码枪","lastUpdateTime":"10","comId":"c1","comName":"p1.zip","dllName":"d1.dll","isNeedUpdate":"true"},
  {"equId":"2","equName":"丙","equType":"读卡器","lastUpdateTime":"20","comId":"c2","comName":"p2.zip","dllName":"d2.dll","isNeedUpdate":"true"},
  {"equId":"3","equName":"丁","lastUpdateTime":"30","comId":"c3","comName":"p3.zip","dllName":"d3.dll"}
])";

// The archive is built in a temporary folder, which goes away on return, and handed back as bytes.
// The entry name may contain a folder, as in "1/libd1.so".
QByteArray zipOf(const QString& name, const QByteArray& data)
{
    QTemporaryDir dir;
    QuaZip zip(dir.filePath("p.zip"));
    zip.open(QuaZip::mdCreate);
    QuaZipFile file(&zip);
    file.open(QIODevice::WriteOnly, QuaZipNewInfo(name));
    file.write(data);
    // The entry is closed before the archive, and both before reading: a zip gets its central
    // directory only on closing, and without it the bytes are no usable archive.
    file.close();
    zip.close();
    QFile in(dir.filePath("p.zip"));
    in.open(QIODevice::ReadOnly);
    return in.readAll();
}

// The name is included because two records share the id "1", and only the name tells which of them
// was chosen.
QStringList ids(const QList<PeripheralModel*>& list)
{
    QStringList out;
    for (const PeripheralModel* m : list)
        out << m->peripheralId() + ":" + m->peripheralName();
    return out;
}

} // namespace

class GearlinkWindowTest : public QObject {
    Q_OBJECT

private slots:
    // QSignalSpy keeps signal arguments as QVariant, so the list type must be registered before
    // installAll can be recorded.
    void initTestCase() { qRegisterMetaType<QList<PeripheralModel*>>(); }

    void init()
    {
        m_folder.reset(new ProgramFolder);
        m_server.reset(new kvtest::TestHttpServer);
        QVERIFY(m_server->start());
        m_server->route(kCataloguePath, kvtest::HttpResponse::json(kCatalogue));
        DeviceManage::setServiceUrl(m_server->url(QString()));
        Gearlink::setPrompterForTesting({});
    }
    void cleanup()
    {
        // The prompter is static and its lambdas refer to locals of the finished test, so it is
        // cleared here even when that test stopped at a failed check.
        Gearlink::setPrompterForTesting({});
        m_server.reset();
        m_folder.reset();
    }

    void rowsAreFilteredAndGrouped()
    {
        QVERIFY(m_folder->write("peripheral_data.json", kCatalogue));
        PeripheralWidget window;
        window.setPeripheralList(DeviceManage::instance()->getPeripheralList());
        PeripheralTableModel* model = window.tableModel();
        QCOMPARE(model->rowCount(), 2); // the record without a type is not shown
        QCOMPARE(model->data(model->index(0, 1)).toString(), QStringLiteral("扫码枪"));
        QCOMPARE(model->data(model->index(0, 3)).toString(), QStringLiteral("有更新"));
        // Under UserRole, column 4 gives a map from name to id. Both records of device "1" share
        // this row, yet only the first one's name is offered.
        const QVariantHash brands = model->data(model->index(0, 4), Qt::UserRole).toHash();
        QCOMPARE(brands, (QVariantHash{{QStringLiteral("甲"), QStringLiteral("1")}}));

        QSignalSpy install(&window, &PeripheralWidget::installAll);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // One click on this box selects both rows, and the signal then carries "1" under its first
        // name, not its second.
        QTest::mouseClick(window.findChild<QCheckBox*>("checkBox"), Qt::LeftButton);
        QTest::mouseClick(window.installButton(), Qt::LeftButton);
        QCOMPARE(install.size(), 1);
        QCOMPARE(ids(install[0][0].value<QList<PeripheralModel*>>()), (QStringList{"1:甲", "2:丙"}));
        // Nothing is connected to installAll here except the spy, so the frame appears through the
        // window's own handling of the click.
        QVERIFY(window.findChild<QFrame*>("processFrame")->isVisible());

        // A click in a select cell clears that row.
        QTableView* view = window.findChild<QTableView*>("tableView");
        // visualRect() is in viewport coordinates, so the click must go to the viewport and not to
        // the view.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(model->index(0, 0)).center());
        QCOMPARE(model->data(model->index(0, 0), Qt::UserRole).toBool(), false);
        QCOMPARE(model->getSelectItems().size(), 1);
    }

    void autoUpdateBox_data()
    {
        QTest::addColumn<QByteArray>("appMode");
        QTest::addColumn<bool>("shown");
        // The value runs against the key's name: 0 shows the box and 1 hides it.
        QTest::newRow("shown") << QByteArray("PeripheralShowUpdate=0\n") << true;
        QTest::newRow("hidden by the App-mode file") << QByteArray("PeripheralShowUpdate=1\n") << false;
    }
    void autoUpdateBox()
    {
        QFETCH(QByteArray, appMode);
        QFETCH(bool, shown);
        // Written before the window is built, as nothing later tells the window to read the file
        // again.
        QVERIFY(m_folder->write("Config/AppMode.ini", appMode));
        PeripheralWidget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* box = window.findChild<QCheckBox*>("checkBox_update");
        QCOMPARE(box->isVisible(), shown);
        if (!shown)
            return;
        QVERIFY(!box->isChecked());
        QTest::mouseClick(box, Qt::LeftButton);
        QVERIFY(Config::getAutoUpdatePeripheral());
        // The binding works both ways: the click changed the setting, and now the setting changes
        // the box of an open window. This also leaves the setting off.
        Config::setAutoUpdatePeripheral(false);
        QVERIFY(!box->isChecked());
    }

    void progressWithoutATotal()
    {
        PeripheralWidget window;
        // With a total of 0 there is nothing to divide by, and the bar shows 100. With a total, 30
        // of 60 gives 50.
        window.OnDownloadProgress(1, 0);
        QCOMPARE(window.progressBar()->value(), 100);
        window.OnDownloadProgress(30, 60);
        QCOMPARE(window.progressBar()->value(), 50);
        window.OnDownloadStatus("busy");
        QCOMPARE(window.infoLabel()->text(), QStringLiteral("busy"));
    }

    void requestInstallsAndAnswersWhenClosed()
    {
        // The folder inside the archive is the device id, so "1/libd1.so" ends up as
        // devices/1/libd1.so.
        const QByteArray zip = zipOf("1/libd1.so", "library");
        kvtest::HttpResponse answer = kvtest::HttpResponse::json(zip);
        // The digest header holds the SHA-256 of exactly the bytes sent as the body, in hex.
        answer.headers.append({PeripheralInstall::kDigestHeader,
                               QCryptographicHash::hash(zip, QCryptographicHash::Sha256).toHex()});
        m_server->route(kLibraryPath, answer);
        DeviceManage::instance()->loadPeripheralData();

        Gearlink gearlink;
        // A failed check inside the lambda returns from the lambda only. Since driven is set on
        // its last line, it tells the test below that every step was reached.
        bool driven = false;
        // The first function is null because a request for the window asks no question.
        Gearlink::setPrompterForTesting({nullptr, [&](QDialog* dialog) {
            auto* window = static_cast<PeripheralWidget*>(dialog);
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window));
            PeripheralTableModel* model = window->tableModel();
            QCOMPARE(model->rowCount(), 2);
            window->tableModel()->setData(model->index(0, 0), true, Qt::UserRole);
            QTest::mouseClick(window->installButton(), Qt::LeftButton);
            // The installation proceeds while the QTRY macros run the event loop. The remove
            // button being enabled marks its end, after which row 0 loses its update text; row 1
            // was not selected and keeps it.
            QTRY_VERIFY_WITH_TIMEOUT(window->removeButton()->isEnabled(), 20000);
            QTRY_COMPARE_WITH_TIMEOUT(model->data(model->index(0, 3)).toString(), QString(), 20000);
            QCOMPARE(model->data(model->index(1, 3)).toString(), QStringLiteral("有更新"));
            QCOMPARE(window->progressBar()->value(), 100);
            QCOMPARE(window->infoLabel()->text(), QStringLiteral("All finished! "));
            QVERIFY(!window->grab().isNull());
            window->grab().save(m_folder->path("window.png"));
            QCOMPARE(m_folder->read("devices/1/libd1.so"), QByteArray("library"));
            window->close();
            driven = true;
        }});
        QList<CallbackEvent> events;
        const int returned = gearlink.InvokeMethod("device-plugin-show-manager", {},
                                                   [&](const CallbackEvent& e) { events.append(e); });
        QVERIFY(driven);
        QCOMPARE(returned, 1);
        QCOMPARE(events.size(), 1);
        QCOMPARE(events[0].code, 1);
        // The picture lies in the program folder, which cleanup() drops, so a copy is made here
        // when the variable names a target.
        if (!qEnvironmentVariableIsEmpty("KV_KEEP_SHOT"))
            QFile::copy(m_folder->path("window.png"), qEnvironmentVariable("KV_KEEP_SHOT"));
    }

    void initRefreshesFromTheConfiguredService()
    {
        // With the address emptied, Init() can only take it from the configuration.
        DeviceManage::setServiceUrl(QString());
        Config::setDevicesServiceUrl(m_server->url(QString()));
        Gearlink gearlink;
        gearlink.Init(nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_folder->path("peripheral_first_use.txt")), 15000);
        // Waited for separately, because the refresh runs in the background and the list may
        // change later than the file appears.
        QTRY_COMPARE_WITH_TIMEOUT(DeviceManage::instance()->currentPeripheralList().size(), 3, 15000);
        QCOMPARE(m_server->requestCount(kCataloguePath), 1);
    }

    // A loopback port can be taken by any local user first: with no service configured, the plugin
    // asks nobody, and says so.
    void noServiceConfiguredReachesNobody_data()
    {
        QTest::addColumn<QString>("configured");
        QTest::addColumn<QString>("logged");
        QTest::newRow("none") << "" << "no devices service is configured";
        // The host is from a range reserved for documentation, so no real machine is meant.
        QTest::newRow("plain http beyond loopback")
            << "http://192.0.2.10:8090" << "refused a devices service address that is neither https nor loopback";
    }
    void noServiceConfiguredReachesNobody()
    {
        QFETCH(QString, configured);
        QFETCH(QString, logged);
        // Listens where a fallback to loopback would connect, so that such an attempt would be
        // left as a pending connection.
        QTcpServer squatter;
        if (!squatter.listen(QHostAddress::LocalHost, 8090))
            qWarning() << "127.0.0.1:8090 is taken; the address and log are still checked";
        // A leftover address that Init() has to replace; if it were still used, the server would
        // count a request.
        DeviceManage::setServiceUrl(m_server->url(QString()));
        Config::setDevicesServiceUrl(configured);
        kvtest::LogCapture log;
        {
            // The inner block ends Gearlink's life before the log is counted.
            Gearlink gearlink;
            QSignalSpy refreshed(DeviceManage::instance(), &DeviceManage::peripheralListReplaced);
            gearlink.Init(nullptr);
            // The list is replaced even when no service can be reached, which makes this signal
            // usable as the end of the refresh.
            QVERIFY(refreshed.wait(30000));
            // Names under .invalid are reserved never to resolve, so a request to this address
            // reaches no host.
            QCOMPARE(DeviceManage::serviceUrl(), QStringLiteral("https://services.korvanta.invalid"));
        }
        QCOMPARE(log.count(logged), 1);
        QVERIFY(!QFile::exists(m_folder->path("peripheral_first_use.txt")));
        QCOMPARE(m_server->requestCount(), 0);
        if (squatter.isListening()) {
            // A connection attempt becomes pending only once the event loop has handled it;
            // without this the next check could pass too early.
            QCoreApplication::processEvents();
            QVERIFY(!squatter.hasPendingConnections());
        }
        Config::setDevicesServiceUrl(QString());
    }

    void initAsksWhenAutomaticUpdateIsOn()
    {
        // Devices marked for an update must already be on record, as there would otherwise be
        // nothing to ask about.
        QVERIFY(m_folder->write("peripheral_data_local.json", kCatalogue));
        Config::setAutoUpdatePeripheral(true);
        int asked = 0;
        bool shown = false;
        // Returning false plays the user who declines.
        Gearlink::setPrompterForTesting({[&] { ++asked; return false; }, [&](QDialog*) { shown = true; }});
        Gearlink gearlink;
        gearlink.Init(nullptr);
        QCOMPARE(asked, 1);
        QVERIFY(!shown); // "取消" opens nothing
    }

    void autoUpdateAsksThenInstallsAndCloses()
    {
        m_server->route(kLibraryPath, [](const kvtest::HttpRequest& request) {
            // Each archive is built for the device asked for: equId "2" gets "2/libd2.so"
            // containing "library2", so a mix-up between devices would show in the files.
            const QString id = QUrlQuery(QString::fromLatin1(request.query)).queryItemValue("equId");
            const QByteArray zip = zipOf(id + "/libd" + id + ".so", "library" + id.toLatin1());
            kvtest::HttpResponse answer = kvtest::HttpResponse::json(zip);
            answer.headers.append({PeripheralInstall::kDigestHeader,
                                   QCryptographicHash::hash(zip, QCryptographicHash::Sha256).toHex()});
            return answer;
        });
        DeviceManage::instance()->loadPeripheralData();
        Gearlink gearlink;
        int asked = 0;
        bool closedByItself = false;
        // The first function counts the question and agrees. The second only shows the dialog and
        // waits: nothing here clicks install or close, so the window must do both by itself.
        Gearlink::setPrompterForTesting({[&] { return ++asked > 0; }, [&](QDialog* dialog) {
            dialog->show();
            QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), 20000);
            closedByItself = true;
        }});
        gearlink.PeripheralAutoInstall();
        QCOMPARE(asked, 1);
        QVERIFY(closedByItself);
        // Every device marked for an update was installed.
        QCOMPARE(m_folder->read("devices/1/libd1.so"), QByteArray("library1"));
        QCOMPARE(m_folder->read("devices/2/libd2.so"), QByteArray("library2"));
    }

    void uninstallReleasesTheLibrary()
    {
        qputenv("KV_STANDIN_LOG", m_folder->path("standin.log").toLocal8Bit());
        QVERIFY(m_folder->place(QStringLiteral(KV_STANDIN_LIBRARY), "devices/1/libd1.so"));
        QVERIFY(m_folder->write("download/p1.zip", "zip"));
        Gearlink gearlink;
        DeviceManage::instance()->loadPeripheralData(); // the registry knows d1.dll for "1"
        QList<CallbackEvent> events;
        const auto collect = [&](const CallbackEvent& e) { events.append(e); };
        // This first call loads the library into Gearlink's cache; without it the uninstall would
        // have nothing to release.
        QCOMPARE(gearlink.InvokeMethod("1.report", {QStringLiteral("cb")}, collect), 0);
        QCOMPARE(gearlink.cachedLibraries(), QStringList{m_folder->path("devices/1/libd1.so")});

        Gearlink::setPrompterForTesting({nullptr, [&](QDialog* dialog) {
            auto* window = static_cast<PeripheralWidget*>(dialog);
            window->tableModel()->setData(window->tableModel()->index(0, 0), true, Qt::UserRole);
            QTest::mouseClick(window->removeButton(), Qt::LeftButton);
            // Checked straight after the click without waiting, so the uninstall has to finish
            // within the click.
            QCOMPARE(window->infoLabel()->text(), QStringLiteral("Uninstall finished!"));
            QVERIFY(window->installButton()->isEnabled());
        }});
        gearlink.InvokeMethod("device-plugin-show-manager", {}, collect);
        // A single line means the library was told to free itself exactly once.
        QCOMPARE(m_folder->read("standin.log"), QByteArray("FreeLibrarys\n"));
        QVERIFY(gearlink.cachedLibraries().isEmpty());
        QVERIFY(!QFile::exists(m_folder->path("devices/1")));
        QVERIFY(!QFile::exists(m_folder->path("download/p1.zip")));
        events.clear();
        // The same call that returned 0 before now fails with -2, since neither a cached library
        // nor the device's folder is left.
        QCOMPARE(gearlink.InvokeMethod("1.report", {QStringLiteral("cb")}, collect), -2);
    }

private:
    std::unique_ptr<ProgramFolder> m_folder;
    std::unique_ptr<kvtest::TestHttpServer> m_server;
};

// The tests create widgets, so the application made by QTEST_MAIN has to be a QApplication.
QTEST_MAIN(GearlinkWindowTest)
#include "tst_gearlink_window.moc"
