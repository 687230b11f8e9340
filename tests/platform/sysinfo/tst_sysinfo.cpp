// The machine facts: the procfs parsers on texts of several processors, the engine version in a
// user agent, and the running machine's memory and disks.

#include "SysInfo.h"

#include <QtTest>

// Feeds fixed texts to the static parsers of SysInfo and compares each result with the row's
// expected column through QTEST. The parser tests touch nothing on the host, so they give the same
// result on any machine. Only thisMachine reads live figures, and it can therefore check relations
// between them but no exact values.
class tst_SysInfo : public QObject {
    Q_OBJECT

private slots:
    void cpuName_data();
    void cpuName();
    void memory_data();
    void memory();
    void chromiumVersion_data();
    void chromiumVersion();
    void thisMachine();
};

void tst_SysInfo::cpuName_data()
{
    QTest::addColumn<QByteArray>("cpuinfo");
    QTest::addColumn<QString>("name");
    // The two spaces before "i5" must come out as one, so the parser has to collapse inner white
    // space as well as trim the ends.
    QTest::newRow("x86") << QByteArray("processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Core(TM)  i5-8250U CPU @ 1.60GHz\n")
                         << "Intel(R) Core(TM) i5-8250U CPU @ 1.60GHz";
    // Without a "model name" line the name comes from "Model", which here stands after a blank
    // line.
    QTest::newRow("arm board") << QByteArray("processor\t: 0\nBogoMIPS\t: 108.00\n\nModel\t\t: Raspberry Pi 4 Model B Rev 1.4\n")
                               << "Raspberry Pi 4 Model B Rev 1.4";
    QTest::newRow("nothing named") << QByteArray("processor\t: 0\nBogoMIPS\t: 50.00\n") << "";
    QTest::newRow("empty") << QByteArray() << "";
}

void tst_SysInfo::cpuName()
{
    QFETCH(QByteArray, cpuinfo);
    QTEST(SysInfo::cpuNameFromCpuInfo(cpuinfo), "name");
}

void tst_SysInfo::memory_data()
{
    QTest::addColumn<QByteArray>("meminfo");
    QTest::addColumn<qint64>("available");
    QTest::addColumn<qint64>("total");
    // The file counts in kB and the result in bytes: 8159218 * 1024 = 8355039232, beyond 32 bits,
    // hence the cast before the multiplication. MemFree differs from MemAvailable, so mixing up
    // the two fails.
    QTest::newRow("both") << QByteArray("MemTotal:       16318436 kB\nMemFree:         1000000 kB\nMemAvailable:    8159218 kB\n")
                          << qint64(8159218) * 1024 << qint64(16318436) * 1024;
    QTest::newRow("no available") << QByteArray("MemTotal:       1024 kB\n") << qint64(0) << qint64(1024 * 1024);
    QTest::newRow("garbage") << QByteArray("MemTotal: lots\n") << qint64(0) << qint64(0);
}

void tst_SysInfo::memory()
{
    QFETCH(QByteArray, meminfo);
    const SysInfo::Space space = SysInfo::memoryFromMemInfo(meminfo);
    QTEST(space.available, "available");
    QTEST(space.total, "total");
}

void tst_SysInfo::chromiumVersion_data()
{
    QTest::addColumn<QString>("agent");
    QTest::addColumn<QString>("version");
    // The version ends at the space before "Safari", and the earlier QtWebEngine number must not
    // be taken for it.
    QTest::newRow("engine") << "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) QtWebEngine/5.15.13 "
                               "Chrome/87.0.4280.144 Safari/537.36"
                            << "87.0.4280.144";
    QTest::newRow("none") << "curl/7.88.1" << "";
}

void tst_SysInfo::chromiumVersion()
{
    QFETCH(QString, agent);
    QTEST(SysInfo::chromiumVersionFromUserAgent(agent), "version");
}

void tst_SysInfo::thisMachine()
{
    const auto machine = SysInfo::system();
    const SysInfo::Space memory = machine->memory();
    QVERIFY(memory.total > 0);
    QVERIFY(memory.available > 0 && memory.available <= memory.total);
    const SysInfo::Space disks = machine->disks();
    // Free disk space has only an upper bound here, because a full disk is a valid state.
    QVERIFY(disks.total > 0);
    QVERIFY(disks.available <= disks.total);
}

QTEST_GUILESS_MAIN(tst_SysInfo)
#include "tst_sysinfo.moc"
