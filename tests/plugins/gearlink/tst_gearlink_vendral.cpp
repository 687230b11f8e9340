// The medical-insurance bridge as a device library: a page's "Vendral.mv_interface_call" goes
// through the devices plugin to libVendral.so in devices/ and on to the component.

#include "FakeInterfacePort.h"
#include "Gearlink.h"
#include "GearlinkTestSupport.h"

#include <QApplication>
#include <QTest>

using gearlinktest::ProgramFolder;

// Puts the bridge library and a classes.ini into a program folder and calls it through Gearlink,
// first the init and then one function call. The answers come back through the collect callback,
// and the fake component's own records show what reached it.
class GearlinkVendralTest : public QObject {
    Q_OBJECT

private slots:
    void callReachesTheComponent()
    {
        ProgramFolder folder;
        QVERIFY(folder.place(QStringLiteral(VENDRAL_PATH), "devices/Vendral/libVendral.so"));
        QVERIFY(folder.write("classes.ini", QByteArray("[Morvik.CHS.Interfaceport]\nLibrary=") + FAKE_COMPONENT_PATH
                                                + "\nCallTimeout=1000\n"));
        // Set before Gearlink exists, so that the environment is in place when the library is
        // loaded.
        qputenv("KV_COM_CLASSES", folder.path("classes.ini").toLocal8Bit());
        fake_ifport_reset();

        Gearlink gearlink;
        QList<CallbackEvent> events;
        const auto collect = [&](const CallbackEvent& e) { events.append(e); };
        QCOMPARE(gearlink.InvokeMethod("Vendral.mv_interface_init", {QStringLiteral("cbInit")}, collect), 0);
        // The last argument is the callback's name, not input: "cb" returns as funcName, while the
        // component sees only "1101" and the JSON text.
        QCOMPARE(gearlink.InvokeMethod("Vendral.mv_interface_call",
                                       {QStringLiteral("1101"), QStringLiteral("{\"psn\":\"1\"}"), QStringLiteral("cb")},
                                       collect),
                 0);
        // No event loop has run in between, so both answers were delivered inside their
        // InvokeMethod() calls.
        QCOMPARE(events.size(), 2);
        QCOMPARE(events[1].code, 0);
        QCOMPARE(QString::fromStdString(events[1].funcName), QStringLiteral("cb"));
        QCOMPARE(events[1].response.toString(), QStringLiteral("call:1101|{\"psn\":\"1\"}"));
        QCOMPARE(gearlink.cachedLibraries(), QStringList{folder.path("devices/Vendral/libVendral.so")});
        QCOMPARE(fake_ifport_calls("mv_chs_call"), 1);
        char buffer[64] = {};
        QVERIFY(fake_ifport_argument("mv_chs_call", 0, buffer, sizeof buffer) > 0);
        QCOMPARE(QByteArray(buffer), QByteArray("1101"));
    }
};

QTEST_MAIN(GearlinkVendralTest)
#include "tst_gearlink_vendral.moc"
