// Device calls of the devices plugin: method names to library files, argument marshalling, the
// answers of each export kind, text requests, the clean-up export, and the time-out that closes a
// modal device window through the X11 layer while a second call gets its own answer.

#include "Gearlink.h"
#include "GearlinkTestSupport.h"
#include "PeripheralModel.h"
#include "ProcessWindows.h"

#include "PluginKey.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonObject>
#include <QTimer>
#include <QPluginLoader>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <memory>

using gearlinktest::ProgramFolder;

namespace {

// The returned callback keeps only the raw pointer, so the list must outlive every call that may
// still answer. Events are appended in order of arrival, which lets a test check their number and
// their sequence as well as their content.
plugin::PluginCallback collect(QList<CallbackEvent>* into)
{
    return [into](const CallbackEvent& event) { into->append(event); };
}

// The text fields of an event are std::string. Converting them, read as UTF-8, gives QCOMPARE the
// same type on both sides and a readable message when it fails.
QString text(const std::string& s) { return QString::fromStdString(s); }

} // namespace

class GearlinkCallsTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // The folder has to exist before the log path is built from it. cleanup has emptied the
        // pointer by then, so the old folder is gone before the new one is made.
        m_folder.reset(new ProgramFolder);
        // Set again for each row, because the log lives inside a folder that is new each time. The
        // tests that check the log read the same standin.log through m_folder.
        qputenv("KV_STANDIN_LOG", m_folder->path(QStringLiteral("standin.log")).toLocal8Bit());
        // The time-out is a static setting and outlives any single Gearlink, so a value left by
        // timeOutClosesTheDeviceWindow would otherwise carry over into the tests that follow it.
        Gearlink::setTimeoutForTesting(0);
    }
    void cleanup()
    {
        // Reset here and not at the end of the test that changes it, because a failed QCOMPARE
        // returns from the test at once, while cleanup still runs.
        Gearlink::setTimeoutForTesting(0);
        m_folder.reset();
    }

    // code is what the event carries and returned is what InvokeMethod gives back; they are
    // separate columns so that a difference between the two shows up.
    void methodNames_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("returned");
        QTest::addColumn<QString>("funcName");
        QTest::addColumn<QString>("loaded"); // relative to the program folder, empty for none

        // The sign scan is registered in methodNames with the library name Scanner.dll. The
        // expected file shows the translation: the .dll ending goes, and lib and .so are put
        // around the rest.
        QTest::newRow("registered sign") << "scan.report" << 0 << 0 << "cb" << "devices/scan/libScanner.so";
        // The last part is the export, the one before it names the library, and the parts in front
        // are folders below devices: a, b, c and vendor give devices/a/b/c/libvendor.so. With a
        // single part such as plain, that part is both folder and library.
        QTest::newRow("five parts") << "a.b.c.vendor.report" << 0 << 0 << "cb" << "devices/a/b/c/libvendor.so";
        QTest::newRow("program folder") << "root.report" << 0 << 0 << "cb" << "libroot.so";
        // Without a dot the call is refused before the call-back name is taken from the arguments,
        // so funcName is empty although cb was passed.
        QTest::newRow("no dot") << "report" << -1 << -1 << "" << "";
        // The export name is empty but the sign is good, so the library is loaded and stays
        // cached; the failure is -3 for the export and not -2 for the library.
        QTest::newRow("trailing dot") << "plain." << -3 << -3 << "cb" << "devices/plain/libplain.so";
        QTest::newRow("unknown sign") << "nosuch.report" << -2 << -2 << "cb" << "";
        // Both would reach a library that exists if the parts were joined as they stand.
        QTest::newRow("slash in a part") << "a/b/c.vendor.report" << -2 << -2 << "cb" << "";
        QTest::newRow("empty folder part") << ".vendor.report" << -2 << -2 << "cb" << "";
        QTest::newRow("colon in the sign") << "a.c:vendor.report" << -2 << -2 << "cb" << "";
    }
    void methodNames()
    {
        QFETCH(QString, method);
        QFETCH(int, code);
        QFETCH(int, returned);
        QFETCH(QString, funcName);
        QFETCH(QString, loaded);

        // The same binary is placed under every name, so only the path decides which copy is
        // loaded, and the cached path tells which one it was.
        const QString lib = QStringLiteral(KV_STANDIN_LIBRARY);
        QVERIFY(m_folder->place(lib, QStringLiteral("devices/scan/libScanner.so")));
        QVERIFY(m_folder->place(lib, QStringLiteral("devices/a/b/c/libvendor.so")));
        // There for the row with an empty folder part: joining devices, an empty part and
        // libvendor.so would end at this file. Without it the row would pass merely because
        // nothing was found.
        QVERIFY(m_folder->place(lib, QStringLiteral("devices/libvendor.so")));
        QVERIFY(m_folder->place(lib, QStringLiteral("devices/plain/libplain.so")));
        QVERIFY(m_folder->place(lib, QStringLiteral("libroot.so")));
        auto* device = new PeripheralModel;
        device->setPeripheralId(QStringLiteral("scan"));
        device->setPeripheralBusinessLibName(QStringLiteral("Scanner.dll"));
        // Registration has to come before the call, because the sign scan gets its library name
        // from this entry.
        DeviceManage::instance()->addPeripheral(device);

        Gearlink gearlink;
        QList<CallbackEvent> events;
        QCOMPARE(gearlink.InvokeMethod(method, {QStringLiteral("cb")}, collect(&events)), returned);
        // A refused call is answered through the callback too, exactly once, so the caller never
        // waits for an answer that does not come.
        QCOMPARE(events.size(), 1);
        QCOMPARE(events[0].code, code);
        QCOMPARE(text(events[0].funcName), funcName);
        if (code < 0)
            QCOMPARE(text(events[0].msg), PluginInterface::ReplyText(code));
        const QStringList cached = gearlink.cachedLibraries();
        if (loaded.isEmpty())
            QVERIFY2(cached.isEmpty(), qPrintable(cached.join(',')));
        else
            QCOMPARE(cached, QStringList{m_folder->path(loaded)});
    }

    // Follows a device from the host's list into DeviceManage and from there to a library file.
    // The host hands over a QObject whose children are the devices, each described by the
    // properties id and businessLibName.
    void hostListRegistersLibraries()
    {
        QVERIFY(m_folder->place(QStringLiteral(KV_STANDIN_LIBRARY), QStringLiteral("devices/reader/libCardReader.so")));
        // The list is the parent of the record, so the record is deleted with it when the test
        // ends. The names set below are not declared properties, so setProperty creates them as
        // dynamic ones.
        QObject list;
        auto* record = new QObject(&list);
        record->setProperty("id", QStringLiteral("reader"));
        record->setProperty("businessLibName", QStringLiteral("CardReader.dll"));
        Gearlink gearlink;
        gearlink.OnPeripheralReceived(&list);
        QCOMPARE(DeviceManage::instance()->getBusinessLibName(QStringLiteral("reader")), QStringLiteral("CardReader.dll"));
        QList<CallbackEvent> events;
        QCOMPARE(gearlink.InvokeMethod(QStringLiteral("reader.report"), {QStringLiteral("cb")}, collect(&events)), 0);
        QCOMPARE(gearlink.cachedLibraries(), QStringList{m_folder->path(QStringLiteral("devices/reader/libCardReader.so"))});
    }

    // Deleting the file between two calls proves the reuse: a library that is already mapped keeps
    // working on Linux after its file is removed, while opening it again by path would fail. Two
    // events and one cached path are left at the end.
    void cachedLibraryIsReused()
    {
        QVERIFY(m_folder->place(QStringLiteral(KV_STANDIN_LIBRARY), QStringLiteral("devices/plain/libplain.so")));
        Gearlink gearlink;
        QList<CallbackEvent> events;
        QCOMPARE(gearlink.InvokeMethod(QStringLiteral("plain.report"), {QStringLiteral("cb")}, collect(&events)), 0);
        QVERIFY(QFile::remove(m_folder->path(QStringLiteral("devices/plain/libplain.so"))));
        QCOMPARE(gearlink.InvokeMethod(QStringLiteral("plain.report"), {QStringLiteral("cb")}, collect(&events)), 0);
        QCOMPARE(events.size(), 2);
        QCOMPARE(events[1].code, 0);
        QCOMPARE(gearlink.cachedLibraries().size(), 1);
    }

    void marshalling_data()
    {
        QTest::addColumn<QVariantList>("args");
        QTest::addColumn<QString>("received");

        // Values are little-endian: the int 1 is 01000000, and 2.5, which is 0x4004000000000000 as
        // a double, becomes 0000000000000440. The size of a text leaves out its terminating NUL,
        // so abc counts 3 although a NUL follows it. The call-back name is passed on as the last
        // argument.
        QTest::newRow("int double bool text name")
            << QVariantList{1, 2.5, true, QStringLiteral("abc"), QStringLiteral("cb")}
            << "argc=5 null=0 sizes=4,8,1,3,2 values=01000000|0000000000000440|01|616263+nul|6362+nul";
        // Four values go in and three arrive. The skipped list leaves no gap, so the arguments
        // after it move up by one place.
        QTest::newRow("a list is skipped")
            << QVariantList{-1, QVariantList{2, 3}, QStringLiteral("abc"), QStringLiteral("cb")}
            << "argc=3 null=0 sizes=4,3,2 values=ffffffff|616263+nul|6362+nul";
        // The size is what was copied, so a library that trusts it stays inside the buffer.
        QTest::newRow("embedded NUL") << QVariantList{QString::fromLatin1("ab\0cd", 5), false, QStringLiteral("cb")}
                                      << "argc=3 null=0 sizes=2,1,2 values=6162+nul|00|6362+nul";
        QTest::newRow("no arguments") << QVariantList{} << "argc=0 null=1 sizes= values=";
    }
    void marshalling()
    {
        QFETCH(QVariantList, args);
        QFETCH(QString, received);
        QVERIFY(m_folder->place(QStringLiteral(KV_STANDIN_LIBRARY), QStringLiteral("devices/plain/libplain.so")));
        Gearlink gearlink;
        QList<CallbackEvent> events;
        QCOMPARE(gearlink.InvokeMethod(QStringLiteral("plain.report"), args, collect(&events)), 0);
        QCOMPARE(events.size(), 1);
        QCOMPARE(events[0].code, 0);
        QCOMPARE(text(events[0].msg), QString());
        QCOMPARE(events[0].response.toString(), received);
        // The last argument doubles as the call-back name. The empty case is handled separately
        // because last() must not be called on an empty list.
        QCOMPARE(text(events[0].funcName), args.isEmpty() ? QString() : args.last().toString());
    }

    // The return value tells whether the export could be called, the events what it answered. A
    // device error or an exception therefore still returns 0, and only the missing exports return
    // -3.
    void answers_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QVariantList>("args");
        QTest::addColumn<int>("returned");
        QTest::addColumn<QStringList>("events"); // "code|msg|funcName|response" each

        // The event carries errorCallback instead of the cb that was passed, so a name given in
        // the device's error output takes precedence over the argument.
        QTest::newRow("error output names the call-back")
            << "plain.failWith" << QVariantList{QStringLiteral("cb")} << 0
            << QStringList{"7|device busy|errorCallback|"};
        // The texts are compared letter by letter, spelling included, so changing the plugin's
        // wording breaks this row.
        QTest::newRow("no output") << "plain.fiveWithoutOutput" << QVariantList{QStringLiteral("cb")} << 0
                                   << QStringList{"5|Get output data invaild|cb|"};
        // One call may answer several times. The rows fix the order of the three events, and the
        // Chinese text shows that the response survives the conversion.
        QTest::newRow("keep-alive sends three") << "plain.callbackKeepalive" << QVariantList{QStringLiteral("cb")} << 0
                                                << QStringList{"1|step|cb|读卡 1", "2|step|cb|读卡 2", "3|step|cb|读卡 3"};
        // The exception does not reach the caller: it becomes a single event with code -200 and no
        // text, and InvokeMethod still returns 0.
        QTest::newRow("keep-alive throws")
            << "plain.callbackKeepalive" << QVariantList{QStringLiteral("throw"), QStringLiteral("cb")} << 0
            << QStringList{"-200||cb|"};
        QTest::newRow("missing export") << "plain.nosuch" << QVariantList{QStringLiteral("cb")} << -3
                                        << QStringList{"-3|Not found device method|cb|Not found device method"};
        // The library links the C library, Qt and xcb: their functions are not the device's own.
        QTest::newRow("C library getpid") << "plain.getpid" << QVariantList{QStringLiteral("cb")} << -3
                                          << QStringList{"-3|Not found device method|cb|Not found device method"};
        // Calling abort would end the test process, so the name has to be refused before the call.
        // Finding a symbol is not enough for that, because dlsym on a library handle also searches
        // the libraries it depends on.
        QTest::newRow("C library abort") << "plain.abort" << QVariantList{QStringLiteral("cb")} << -3
                                         << QStringList{"-3|Not found device method|cb|Not found device method"};
        QTest::newRow("dependency's function") << "plain.xcb_connect" << QVariantList{QStringLiteral("cb")} << -3
                                               << QStringList{"-3|Not found device method|cb|Not found device method"};
    }
    void answers()
    {
        QFETCH(QString, method);
        QFETCH(QVariantList, args);
        QFETCH(int, returned);
        QFETCH(QStringList, events);
        QVERIFY(m_folder->place(QStringLiteral(KV_STANDIN_LIBRARY), QStringLiteral("devices/plain/libplain.so")));
        Gearlink gearlink;
        QList<CallbackEvent> got;
        QCOMPARE(gearlink.InvokeMethod(method, args, collect(&got)), returned);
        QStringList seen;
        // The code is filled in first and the three texts in one arg() call, which replaces them
        // in a single pass; a percent sign inside a message is then not taken for another place
        // marker.
        for (const CallbackEvent& event : got)
            seen << QStringLiteral("%1|%2|%3|%4").arg(event.code).arg(text(event.msg), text(event.funcName),
                                                      event.response.toString());
        QCOMPARE(seen, events);
        // Nothing arrives later either.
        QCoreApplication::processEvents();
        QCOMPARE(got.size(), events.size());
    }

    // The part before :// is the sign that selects the library, and the library receives the whole
    // request, as the first row shows. Only a request without a sign gets an explanatory text; a
    // library that cannot be reached gives an empty answer. QCOMPARE treats a null and an empty
    // QString as equal.
    void request_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("answer");
        QTest::newRow("answered") << "plain://read" << "answer:plain://read";
        QTest::newRow("null answer") << "plain://null" << "";
        QTest::newRow("no sign") << "plain" << "Can't find business bevice sign";
        QTest::newRow("unknown sign") << "nosuch://read" << "";
        QTest::newRow("sign leaving devices") << "../devices/plain://read" << "";
    }
    void request()
    {
        QFETCH(QString, request);
        QFETCH(QString, answer);
        QVERIFY(m_folder->place(QStringLiteral(KV_STANDIN_LIBRARY), QStringLiteral("devices/plain/libplain.so")));
        Gearlink gearlink;
        QCOMPARE(gearlink.Request(request), answer);
    }

    // The inner block ends the life of the Gearlink before the log is read again. One call has to
    // come first so that a library is loaded and has something to clean up. The check inside the
    // block shows that the export does not run earlier, the one after it that it ran exactly once.
    void cleanUpExportRunsOnDestruction()
    {
        QVERIFY(m_folder->place(QStringLiteral(KV_STANDIN_LIBRARY), QStringLiteral("devices/plain/libplain.so")));
        {
            Gearlink gearlink;
            QList<CallbackEvent> events;
            gearlink.InvokeMethod(QStringLiteral("plain.report"), {QStringLiteral("cb")}, collect(&events));
            QVERIFY(!m_folder->read(QStringLiteral("standin.log")).contains("FreeLibrarys"));
        }
        QCOMPARE(m_folder->read(QStringLiteral("standin.log")), QByteArray("FreeLibrarys\n"));
    }

    void processWindowsAreFoundByProcessAndClosed()
    {
        QWidget window;
        window.setWindowTitle(QStringLiteral("reader"));
        window.resize(120, 80);
        window.show();
        // The X server must have mapped the window before it can be listed, and show() alone does
        // not wait for that.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const uint32_t id = uint32_t(window.winId());
        const auto own = xwindows::listTopLevel(QCoreApplication::applicationPid());
        const auto found = std::find_if(own.begin(), own.end(), [id](const xwindows::TopLevelWindow& w) { return w.id == id; });
        QVERIFY(found != own.end());
        QVERIFY(!found->className.empty());
        // Windows are told apart by process, not by name.
        const auto other = xwindows::listTopLevel(QCoreApplication::applicationPid() + 100000);
        QVERIFY(std::none_of(other.begin(), other.end(), [id](const xwindows::TopLevelWindow& w) { return w.id == id; }));

        QVERIFY(xwindows::setTopMost(id, true));
        QVERIFY(xwindows::activate(id));
        QVERIFY(xwindows::click(id));
        QVERIFY(xwindows::close(id));
        // Closing is only a request sent to the window. The widget hides once its own event loop
        // handles the message, and this macro keeps that loop running while it waits.
        QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 5000);
    }

    // The modal export blocks InvokeMethod but runs an event loop, so the timer at 300 ms can
    // start a second call inside the first. That one is answered at once, and at 1500 ms the
    // time-out closes the window and ends the outer call with -100.
    void timeOutClosesTheDeviceWindow()
    {
        QVERIFY(m_folder->place(QStringLiteral(KV_STANDIN_LIBRARY), QStringLiteral("devices/plain/libplain.so")));
        Gearlink::setTimeoutForTesting(1500);
        Gearlink gearlink;
        QList<CallbackEvent> outer;
        QList<CallbackEvent> inner;
        // No call returns 99 here, so a timer that never fired shows up as a wrong value.
        int innerReturned = 99;
        // A page call that arrives while the modal window pumps messages.
        QTimer::singleShot(300, &gearlink, [&] {
            innerReturned = gearlink.InvokeMethod(QStringLiteral("plain.report"), {7, QStringLiteral("cbInner")},
                                                  collect(&inner));
        });
        QElapsedTimer clock;
        clock.start();
        const int returned = gearlink.InvokeMethod(QStringLiteral("plain.scanModal"), {QStringLiteral("cbModal")},
                                                   collect(&outer));
        QCOMPARE(returned, -100);
        // A lower bound with 100 ms to spare, which proves that the call waited for the time-out
        // and did not fail early. There is no upper bound, so a slow machine does not break the
        // test.
        QVERIFY(clock.elapsed() >= 1400);
        // The time-out is the only answer of the outer call; whatever the export does after its
        // window closes must not add a second event.
        QCOMPARE(outer.size(), 1);
        QCOMPARE(outer[0].code, -100);
        QCOMPARE(text(outer[0].msg), QStringLiteral("Invoke method timeout"));
        QCOMPARE(text(outer[0].funcName), QStringLiteral("cbModal"));

        QCOMPARE(innerReturned, 0);
        QCOMPARE(inner.size(), 1);
        QCOMPARE(inner[0].code, 0);
        QCOMPARE(text(inner[0].funcName), QStringLiteral("cbInner"));
        // The int 7 takes 4 bytes and cbInner has 7 characters, hence sizes 4 and 7: the nested
        // call got its own arguments and not those of the outer one.
        QVERIFY(inner[0].response.toString().startsWith(QLatin1String("argc=2 null=0 sizes=4,7")));
        // The second line shows that the window was really closed and not just left open behind
        // the caller.
        QCOMPARE(m_folder->read(QStringLiteral("standin.log")), QByteArray("modal-open\nmodal-closed\n"));
    }

    // Tests the built plugin file instead of the class linked into the test. metaData() reads the
    // embedded JSON without creating the plugin; instance() then loads the library and makes the
    // root object.
    void pluginFileCarriesItsFrame()
    {
        QPluginLoader loader(QStringLiteral(KORVANTA_BIN_DIR "/plugins/libGearlink.so"));
        const QJsonObject meta = loader.metaData();
        QCOMPARE(meta.value(QLatin1String("IID")).toString(), QStringLiteral("Korvanta.Plugin.GearlinkInterface"));
        QCOMPARE(meta.value(QLatin1String("className")).toString(), QStringLiteral("Gearlink"));
        const QJsonObject data = meta.value(QLatin1String("MetaData")).toObject();
        QCOMPARE(data.value(QLatin1String("targetName")).toString(), QStringLiteral("Gearlink"));
        QCOMPARE(data.value(QLatin1String("alias")).toString(), QStringLiteral("Gearlink"));
        QCOMPARE(data.value(QLatin1String("version")).toString(), QStringLiteral("1.0.0.0"));
        QVERIFY(data.value(QLatin1String("isSystemPlugin")).toBool());
        // The key is computed from the interface id and the class name, so renaming either one
        // needs a new key in the metadata.
        QCOMPARE(data.value(QLatin1String("key")).toString(),
                 QString::fromLatin1(ExpectedPluginKey("Korvanta.Plugin.GearlinkInterface", "Gearlink")));
        const QImage icon = QImage::fromData(QByteArray::fromBase64(data.value(QLatin1String("icon")).toString().toLatin1()));
        // Data that cannot be decoded gives a null image of size 0 by 0, so this catches a damaged
        // icon as well as one of the wrong size.
        QCOMPARE(icon.size(), QSize(64, 64));

        QObject* root = loader.instance();
        QVERIFY2(root, qPrintable(loader.errorString()));
        QCOMPARE(loader.instance(), root);
        void* iface = root->qt_metacast("Brisvale.Plugin.PluginInterface");
        QVERIFY(iface);
        QCOMPARE(iface, static_cast<void*>(qobject_cast<PluginInterface*>(root)));
        // The interface is not the first base of the plugin class, so its pointer is offset from
        // the QObject. A cast that skipped the adjustment would return root itself and call
        // through the wrong table.
        QVERIFY(iface != static_cast<void*>(root));
        QCOMPARE(root->qt_metacast("Gearlink"), static_cast<void*>(root));
        QList<CallbackEvent> events;
        // The name has no dot, so the call is refused with -1 before any library is looked for;
        // that is enough to show that the interface obtained from the file can be called.
        QCOMPARE(qobject_cast<PluginInterface*>(root)->InvokeMethod(QStringLiteral("x"), {}, collect(&events)), -1);
        QCOMPARE(events.size(), 1);
        QCOMPARE(text(events[0].msg), QStringLiteral("Not found device identification"));
    }

private:
    std::unique_ptr<ProgramFolder> m_folder;
};

QTEST_MAIN(GearlinkCallsTest)
#include "tst_gearlink_calls.moc"
