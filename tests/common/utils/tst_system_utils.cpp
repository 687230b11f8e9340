// Network addresses, the computer identifier.
#include "system_utils.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using system_utils::detail::InterfaceInfo;
// Runs the address and MAC selection over hand-made interface lists, so the expected text does not
// depend on the machine's own cards; registering the list type lets it travel through a test's
// data columns. The digest test asks the real machine instead. The identifier tests point the two
// storage paths into one shared temporary folder before the first call, each with file names of
// its own.
Q_DECLARE_METATYPE(QList<InterfaceInfo>)

namespace {
// Turns on the four state flags, so a row can switch off a single one and show that it alone rules
// the card out. loopBack and isVirtual keep InterfaceInfo's defaults.
InterfaceInfo card(const QString& mac, const QStringList& addresses)
{
    InterfaceInfo info;
    info.up = info.running = info.canBroadcast = info.canMulticast = true;
    info.hardwareAddress = mac;
    info.addresses = addresses;
    return info;
}
InterfaceInfo loopBack()
{
    InterfaceInfo info = card("00:00:00:00:00:00", {"127.0.0.1", "::1"});
    info.loopBack = true;
    info.canBroadcast = false;
    return info;
}
} // namespace

class TestSystemUtils : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    // Qt Test runs this after a failed check too, so paths set by a failing test do not reach the
    // next one.
    void cleanup() { system_utils::setUuidFilePathsForTesting(QString(), QString()); }

    void ipList_data()
    {
        QTest::addColumn<QList<InterfaceInfo>>("interfaces");
        QTest::addColumn<QString>("expected");
        QTest::newRow("only the loop-back") << QList<InterfaceInfo>{loopBack()} << "127.0.0.1";
        QTest::newRow("nothing at all") << QList<InterfaceInfo>{} << "127.0.0.1";
        // The card is not flagged as loop-back, so its address stays although it lies in the 127
        // range.
        QTest::newRow("127.0.0.2 is listed")
            << QList<InterfaceInfo>{card("AA:BB:CC:DD:EE:01", {"127.0.0.2"})} << "127.0.0.2";
        InterfaceInfo down = card("AA:BB:CC:DD:EE:02", {"10.0.0.9"});
        down.up = false;
        QTest::newRow("order kept, IPv6, 0.0.0.0 and down cards left out")
            << QList<InterfaceInfo>{loopBack(), card("AA:BB:CC:DD:EE:03", {"192.168.1.5", "fe80::1", "0.0.0.0"}), down,
                                    card("AA:BB:CC:DD:EE:04", {"10.1.2.3", "172.16.0.1"})}
            << "192.168.1.5;10.1.2.3;172.16.0.1";
    }
    void ipList()
    {
        QFETCH(QList<InterfaceInfo>, interfaces);
        QFETCH(QString, expected);
        QCOMPARE(system_utils::detail::joinIPv4(interfaces), expected);
    }

    void mac_data()
    {
        QTest::addColumn<QList<InterfaceInfo>>("interfaces");
        QTest::addColumn<QString>("expected");
        InterfaceInfo virt = card("02:42:AC:11:00:02", {"172.17.0.1"});
        virt.isVirtual = true;
        InterfaceInfo notRunning = card("AA:00:00:00:00:01", {});
        notRunning.running = false;
        InterfaceInfo noMulticast = card("AA:00:00:00:00:02", {});
        noMulticast.canMulticast = false;
        InterfaceInfo noAddress = card("", {});
        // The cards ahead of the expected one are passed over: noMulticast can still broadcast, so
        // that alone is not enough, and noAddress has the right flags but no address text. The
        // last card qualifies too and shows that the first match wins.
        QTest::newRow("first real card") << QList<InterfaceInfo>{loopBack(), virt, notRunning, noMulticast, noAddress,
                                                                 card("AA:BB:CC:DD:EE:FF", {}), card("11:22:33:44:55:66", {})}
                                         << "AA:BB:CC:DD:EE:FF";
        QTest::newRow("none qualifies") << QList<InterfaceInfo>{loopBack(), virt, notRunning} << "";
    }
    void mac()
    {
        QFETCH(QList<InterfaceInfo>, interfaces);
        QFETCH(QString, expected);
        QCOMPARE(system_utils::detail::firstMac(interfaces), expected);
    }

    void macDigestIsNeverEmpty()
    {
        const QString mac = system_utils::GetMac(false);
        const QString digest = system_utils::GetMac(true);
        // The plain address differs between machines, so the digest is worked out again from it
        // here.
        QCOMPARE(digest, QString::fromLatin1(QCryptographicHash::hash(mac.toLatin1(), QCryptographicHash::Md5).toHex()));
        QCOMPARE(digest.size(), 32); // the digest of no data when no card qualifies
    }

    void uuidMachineFile()
    {
        const QString machine = m_dir.path() + "/machine/kvappuuid";
        const QString user = m_dir.path() + "/user/kvappuuid";
        system_utils::setUuidFilePathsForTesting(machine, user);
        // Must be set before the call. Qt Test fails the test if the announced message never
        // comes, so this also proves that the first call found no file.
        QTest::ignoreMessage(QtDebugMsg, "system_utils::GetWindowsUuid The file is not exist!");
        const QString first = system_utils::GetWindowsUuid();
        QVERIFY2(QRegularExpression("^[0-9a-f]{32}$").match(first).hasMatch(), qPrintable(first));
        QFile file(machine);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), first.toUtf8()); // no braces, hyphens or line break
        QCOMPARE(system_utils::GetWindowsUuid(), first);
        QVERIFY(!QFileInfo::exists(user));
    }

    void uuidFallsBackToTheUser()
    {
        // The machine-wide file cannot be created (its folder would sit below a plain file).
        QFile blocker(m_dir.path() + "/blocker");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QString user = m_dir.path() + "/fallback/kvappuuid";
        system_utils::setUuidFilePathsForTesting(m_dir.path() + "/blocker/kvappuuid", user);
        QTest::ignoreMessage(QtDebugMsg, "system_utils::GetWindowsUuid The file is not exist!");
        const QString first = system_utils::GetWindowsUuid();
        QCOMPARE(first.size(), 32);
        QVERIFY(QFileInfo::exists(user));
        // The machine-wide file is still missing, so the message comes again, yet the identifier
        // matches the one from the first call.
        QTest::ignoreMessage(QtDebugMsg, "system_utils::GetWindowsUuid The file is not exist!");
        QCOMPARE(system_utils::GetWindowsUuid(), first);
    }

    void uuidNowhereToStore()
    {
        QFile blocker(m_dir.path() + "/blocker2");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        system_utils::setUuidFilePathsForTesting(m_dir.path() + "/blocker2/a", m_dir.path() + "/blocker2/b");
        for (int i = 0; i < 2; ++i) {
            QTest::ignoreMessage(QtDebugMsg, "system_utils::GetWindowsUuid The file is not exist!");
            // With no place to keep it, the result is an empty string instead of an identifier
            // that would change on every call.
            QCOMPARE(system_utils::GetWindowsUuid(), QString());
        }
    }
};

QTEST_GUILESS_MAIN(TestSystemUtils)
#include "tst_system_utils.moc"
