// Installing devices from the equipment service on 127.0.0.1: packages unpacked below devices/,
// driver installers started as real second processes, and the checks that keep an unverified or
// hostile package from running or writing anything.

#include "DeviceManage.h"
#include "DownloadProgress.h"
#include "GearlinkTestSupport.h"
#include "PeripheralInstall.h"
#include "PeripheralInstallThread.h"
#include "PeripheralModel.h"
#include "TestHttpServer.h"

#include <QCryptographicHash>
#include <QDate>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <memory>

using gearlinktest::ProgramFolder;

namespace {

// The installer builds its own requests, so these paths have to match the ones it uses exactly;
// they serve both to set up the answers and to look up what was asked.
const QByteArray kLibraryPath = "/korvantaMg/equipmentManageRestService/getEquipmentFileForKorvanta";
const QByteArray kDriverPath = "/korvantaMg/equipmentManageRestService/getEquipmentDriverForKorvanta";
const QByteArray kCataloguePath = "/korvantaMg/equipmentManageRestService/getEquipmentInfosForKorvanta";

struct Entry {
    QString name;
    QByteArray data;
    bool executable = false;
};

// Builds the package in a temporary folder and returns its bytes; the folder disappears with the
// function. A zip that cannot be created or an entry that cannot be opened gives an empty array.
QByteArray zipOf(const QList<Entry>& entries)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("p.zip");
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdCreate))
        return QByteArray();
    for (const Entry& entry : entries) {
        QuaZipFile file(&zip);
        QuaZipNewInfo info(entry.name);
        // The permissions are stored in the zip, so a script can come out of the unpacking ready
        // to run.
        info.setPermissions(entry.executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                             : QFile::ReadOwner | QFile::WriteOwner);
        if (!file.open(QIODevice::WriteOnly, info))
            return QByteArray();
        file.write(entry.data);
        // QuaZip writes one entry at a time, so this one must be closed before the next is opened.
        file.close();
    }
    // Closing writes the central directory at the end of the archive. Reading the file back before
    // that would give an incomplete zip.
    zip.close();
    QFile out(path);
    out.open(QIODevice::ReadOnly);
    return out.readAll();
}

// The script writes its own path to the marker file, so the marker exists only if the script
// really ran.
QByteArray script(const QString& marker)
{
    return "#!/bin/sh\necho \"$0\" > '" + marker.toLocal8Bit() + "'\n";
}

kvtest::HttpResponse package(const QByteArray& body, const QByteArray& digest)
{
    kvtest::HttpResponse response = kvtest::HttpResponse::file(QString());
    response.filePath.clear();
    response.body = body;
    // A null digest leaves the header out altogether, which is a different case from a header with
    // a wrong value.
    if (!digest.isNull())
        response.headers.append({PeripheralInstall::kDigestHeader, digest});
    return response;
}

QByteArray sha(const QByteArray& data) { return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex(); }

} // namespace

// Each test sets the server's answers, runs an installation for device 7 and checks the step bits,
// the signals and the files left in the program folder. In the tables the bit of the failing step
// is set too: a failed library download leaves 1, a refused digest 1 | 2, a refused driver 1 | 2 |
// 4, and a complete run 15.
class GearlinkInstallTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_folder.reset(new ProgramFolder);
        m_server.reset(new kvtest::TestHttpServer);
        QVERIFY(m_server->start());
        m_server->route(kCataloguePath, kvtest::HttpResponse::json("[]"));
        // The address is known only after the server has started, and it has to be set before
        // anything asks the service.
        DeviceManage::setServiceUrl(m_server->url(QString()));
        m_model.reset(new PeripheralModel);
        m_model->setPeripheralId("7");
        m_model->setPeripheralName("reader");
        m_model->setPeripheralBusinessLibId("c7");
        m_model->setPeripheralBusinessLibPackageName("pkg7.zip");
        // The catalogue name ends in .dll, while the packages below carry libdev7.so; the
        // installer has to translate the name.
        m_model->setPeripheralBusinessLibName("dev7.dll");
    }
    void cleanup()
    {
        m_model.reset();
        m_server.reset();
        m_folder.reset();
    }

    void installUnpacksAndRunsTheDriver()
    {
        const QByteArray zip = zipOf({{"7/libdev7.so", "library"}});
        m_server->route(kLibraryPath, package(zip, sha(zip)));
        const QByteArray driver = script(m_folder->path("driver.marker"));
        m_server->route(kDriverPath, package(driver, sha(driver)));
        m_model->setPeripheralDriverAnyName("setup7.sh");

        PeripheralInstall install;
        DownloadProgress progress;
        // The installer only announces the program to run; DeviceManage starts it. Without this
        // connection the marker would never appear.
        connect(&install, &PeripheralInstall::OnExecutable, DeviceManage::instance(), &DeviceManage::OnExecutable);
        QSignalSpy recorded(&install, &PeripheralInstall::modifyPeripheralData);
        QVERIFY(install.installPeripheral(m_model.get(), &progress));
        QCOMPARE(install.statusBits(), 15);
        QCOMPARE(recorded.size(), 1);
        QCOMPARE(m_model->peripheralInstalledTime(), QDate::currentDate().toString("yyyy-MM-dd"));
        QCOMPARE(m_folder->read("devices/7/libdev7.so"), QByteArray("library"));
        // The driver runs as a separate process, so it may finish after installPeripheral has
        // returned.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_folder->path("driver.marker")), 10000);
        QVERIFY(m_model->isInstalled());

        const QUrlQuery libraryQuery(QString::fromLatin1(m_server->lastRequest(kLibraryPath).query));
        QCOMPARE(libraryQuery.queryItemValue("equId"), QStringLiteral("7"));
        QCOMPARE(libraryQuery.queryItemValue("comId"), QStringLiteral("c7"));
        const QUrlQuery driverQuery(QString::fromLatin1(m_server->lastRequest(kDriverPath).query));
        QCOMPARE(driverQuery.queryItemValue("driverDigits"), QStringLiteral("2"));
    }

    // init sets no driver name, so nothing is requested from the driver path. The steps 4 and 8
    // still count as done, and the download folder holds the library package alone.
    void noDriverCompletesEveryStep()
    {
        const QByteArray zip = zipOf({{"7/libdev7.so", "library"}});
        m_server->route(kLibraryPath, package(zip, sha(zip)));
        PeripheralInstall install;
        DownloadProgress progress;
        QVERIFY(install.installPeripheral(m_model.get(), &progress));
        QCOMPARE(install.statusBits(), 1 | 2 | 4 | 8);
        QCOMPARE(m_server->requestCount(kDriverPath), 0);
        QCOMPARE(QDir(m_folder->path("download")).entryList(QDir::Files), QStringList{"pkg7.zip"});
    }

    void batchKindRunsTheFirstScriptOnly()
    {
        const QByteArray zip = zipOf({{"7/first.bat", script(m_folder->path("first.marker")), true},
                                      {"7/second.bat", script(m_folder->path("second.marker")), true}});
        m_server->route(kLibraryPath, package(zip, sha(zip)));
        // This class id selects the batch kind, where the library name is a comma-separated list
        // of scripts.
        m_model->setPeripheralCLSId("7777");
        m_model->setPeripheralBusinessLibName("first.bat,second.bat");
        PeripheralInstall install;
        DownloadProgress progress;
        QSignalSpy started(&install, &PeripheralInstall::OnExecutable);
        connect(&install, &PeripheralInstall::OnExecutable, DeviceManage::instance(), &DeviceManage::OnExecutable);
        QVERIFY(install.installPeripheral(m_model.get(), &progress));
        // The surest sign that only one script ran: a missing second marker might just mean that a
        // second process had not got that far yet.
        QCOMPARE(started.size(), 1);
        QCOMPARE(started[0][0].toString(), m_folder->path("devices/7/first.bat"));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_folder->path("first.marker")), 10000);
        QVERIFY(!QFile::exists(m_folder->path("second.marker")));
    }

    void copyKindPlacesTheLibraryInTheProgramFolder()
    {
        const QByteArray zip = zipOf({{"7/libdev7.so", "library"}});
        m_server->route(kLibraryPath, package(zip, sha(zip)));
        // With this class id the unpacked library is also placed directly in the program folder,
        // next to the devices folder.
        m_model->setPeripheralCLSId("8888");
        PeripheralInstall install;
        DownloadProgress progress;
        QVERIFY(install.installPeripheral(m_model.get(), &progress));
        QCOMPARE(m_folder->read("libdev7.so"), QByteArray("library"));
    }

    // Each row spoils one or more parts of an otherwise valid installation and gives the bits and
    // the last status text to expect. The digest columns are separate for the library package and
    // the driver.
    void refusedPackagesRunNothing_data()
    {
        QTest::addColumn<QByteArray>("zip");
        QTest::addColumn<int>("digestKind"); // 0 right, 1 wrong, 2 none
        QTest::addColumn<int>("status");     // of the library answer
        QTest::addColumn<int>("driverDigestKind");
        QTest::addColumn<int>("bits");
        QTest::addColumn<QString>("statusText");

        const QByteArray good = zipOf({{"7/libdev7.so", "library"}});
        QTest::newRow("wrong digest") << good << 1 << 200 << 0 << (1 | 2) << "install fail";
        QTest::newRow("no digest") << good << 2 << 200 << 0 << (1 | 2) << "install fail";
        QTest::newRow("failed download") << good << 0 << 404 << 0 << 1 << "download fail";
        QTest::newRow("driver with a wrong digest") << good << 0 << 200 << 1 << (1 | 2 | 4) << "download fail";
        // Refused as a whole, and the driver is not reached through it either.
        QTest::newRow("entries leaving devices")
            << zipOf({{"7/libdev7.so", "library"}, {"../evil.txt", "evil"}, {"7/../../../evil2.txt", "evil"}}) << 0 << 200
            << 1 << (1 | 2 | 4) << "download fail";
    }
    void refusedPackagesRunNothing()
    {
        QFETCH(QByteArray, zip);
        QFETCH(int, digestKind);
        QFETCH(int, status);
        QFETCH(int, driverDigestKind);
        QFETCH(int, bits);
        QFETCH(QString, statusText);

        // The wrong digest is a well-formed SHA-256 of other data, so it is refused for not
        // matching and not for its form.
        const QByteArray digest = digestKind == 0 ? sha(zip) : digestKind == 1 ? sha("other") : QByteArray();
        kvtest::HttpResponse answer = package(zip, digest);
        // The 404 row keeps a good body and a right digest, so the status alone has to stop it.
        answer.status = status;
        m_server->route(kLibraryPath, answer);
        const QByteArray driver = script(m_folder->path("driver.marker"));
        m_server->route(kDriverPath, package(driver, driverDigestKind == 0 ? sha(driver) : sha("other")));
        m_model->setPeripheralDriverAnyName("setup7.sh");

        PeripheralInstall install;
        DownloadProgress progress;
        // The spies are attached before the installation starts, because a spy does not see
        // signals sent earlier.
        QSignalSpy texts(&progress, &DownloadProgress::OnDownloadStatus);
        QSignalSpy started(&install, &PeripheralInstall::OnExecutable);
        QSignalSpy recorded(&install, &PeripheralInstall::modifyPeripheralData);
        QVERIFY(!install.installPeripheral(m_model.get(), &progress));
        // A failed device is not recorded as installed.
        QCOMPARE(recorded.size(), 0);
        QCOMPARE(install.statusBits(), bits);
        QCOMPARE(started.size(), 0);
        QVERIFY(!texts.isEmpty());
        QCOMPARE(texts.last()[0].toString(), statusText);
        // Where the hostile entries would land if they were joined to devices: ../evil.txt in the
        // program folder, and 7/../../../evil2.txt one level above it, since the first .. only
        // undoes the 7.
        QVERIFY(!QFile::exists(m_folder->path("evil.txt")));
        QVERIFY(!QFile::exists(m_folder->path("../evil.txt")));
        QVERIFY(!QFile::exists(m_folder->path("../evil2.txt")));
        // Below 4 the driver step was not reached, so the server must not have seen a request for
        // it.
        if (bits < 4)
            QCOMPARE(m_server->requestCount(kDriverPath), 0);
        // In the excepted row the library was good and already unpacked when the driver was
        // refused. In the others not even the harmless entry of a refused package may be left
        // behind.
        if (QTest::currentDataTag() != QByteArray("driver with a wrong digest"))
            QVERIFY(!QFile::exists(m_folder->path("devices/7")));
        // The package itself stays where it was downloaded, when it came.
        if (status == 200)
            QVERIFY(QFile::exists(m_folder->path("download/pkg7.zip")));
    }

    // Runs the installation through the thread class, with a 404 for the library, and checks what
    // a listener would see.
    void threadReportsAFailedDevice()
    {
        m_server->route(kLibraryPath, kvtest::HttpResponse::error(404));
        // Created on the heap and not deleted here, because the thread deletes itself when done;
        // the QPointer turns null at that moment and shows it.
        PeripheralInstallThread* thread = new PeripheralInstallThread({m_model.get()});
        QSignalSpy finished(thread, &PeripheralInstallThread::OnThreadFinished);
        QSignalSpy texts(thread, &PeripheralInstallThread::OnDownloadThreadStatus);
        QPointer<PeripheralInstallThread> alive(thread);
        thread->start();
        QVERIFY(finished.wait(15000));
        QCOMPARE(finished[0][0].toBool(), false);
        QStringList seen;
        for (const auto& t : texts)
            seen << t[0].toString();
        QVERIFY(seen.contains("download fail"));
        // The closing text is sent even after a failure, so it says nothing about success; that is
        // the argument of OnThreadFinished. The trailing space is part of the compared text.
        QCOMPARE(seen.last(), QStringLiteral("All finished! "));
        QTRY_VERIFY(alive.isNull()); // it goes by itself
    }

private:
    std::unique_ptr<ProgramFolder> m_folder;
    std::unique_ptr<kvtest::TestHttpServer> m_server;
    std::unique_ptr<PeripheralModel> m_model;
};

QTEST_MAIN(GearlinkInstallTest)
#include "tst_gearlink_install.moc"
