// The component layer against a real component library: class table look-up, creation failures,
// calls with results, time-outs of hung calls and the serialisation of calls.
#include "ComClassTable.h"
#include "ComObject.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

extern "C" {
// Linked straight from the component library, past ComObject. They show what happened inside the
// component only because the library ComObject loads is the same instance, with the same counters.
void test_component_release();
int test_component_in_call();
int test_component_max_in_call();
int test_component_released();
void test_component_reset();
}

namespace {
const char *const kIid = "{5D1C3E2A-7B44-4F0E-9C61-0A2B3C4D5E6F}";
const char *const kProgId = "Korvanta.Test.Component";
}

// Each test writes its own class table, lets ComObject load the test component through it and then
// compares two views: the status and values invoke() returns, and the component's own counters.
// The counters show what a status cannot, such as a call still stuck inside or a release that was
// never sent. init() and cleanup() bracket each test, since the component's counters are global
// and outlive the ComObject.
class TestComObject : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void lookup_data();
    void lookup();
    void createFails_data();
    void createFails();
    void resultsComeBackAndInputsStayTheCallers();
    void failureStatusPassesThrough();
    void hungCallTimesOutAndLaterCallsFailAtOnce();
    void callsFromTwoThreadsAreSerialised();
    void destroyingDuringAHungCallDoesNotBlock();
    void destructionReleasesTheObject();

private:
    void writeTable(const QByteArray &text);
    std::unique_ptr<ComObject> createTestObject(KvHResult *hr = nullptr);
    QTemporaryDir dir_;
    QString tablePath_;
};

void TestComObject::init()
{
    QVERIFY(dir_.isValid());
    tablePath_ = dir_.filePath("classes.ini");
    // dir_ lives as long as the test class, so the table of the previous test or data row would
    // still be there. The "no table" row depends on its absence.
    QFile::remove(tablePath_);
    ComClassTable::setTablePath(tablePath_);
    test_component_reset();
}

void TestComObject::cleanup()
{
    // A test that stops early at a failed check can leave a "Hold" blocked. It is released here
    // and waited for, so that it does not run on into the next test's counts.
    test_component_release();
    QTRY_COMPARE(test_component_in_call(), 0);
    ComClassTable::setTablePath(QString());
}

// The file is closed when it goes out of scope, so the text is on disk before the caller looks
// anything up. A failed QVERIFY leaves only this function, not the test that called it.
void TestComObject::writeTable(const QByteArray &text)
{
    QFile file(tablePath_);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// Registers the component under kProgId and creates an object from it. The table has no
// CallTimeout, so tests that depend on the time-out set it themselves. The result may be null,
// which callers check before use.
std::unique_ptr<ComObject> TestComObject::createTestObject(KvHResult *hr)
{
    writeTable(QByteArray("[") + kProgId + "]\nCLSID={00000000-1111-2222-3333-444444444444}\nLibrary="
               + TEST_COMPONENT_PATH + "\n");
    // Starts as a failure, so a create() that forgets to report its status does not look like a
    // success.
    KvHResult result = KV_E_FAIL;
    auto object = ComObject::create(kProgId, kIid, &result);
    if (hr)
        *hr = result;
    return object;
}

void TestComObject::lookup_data()
{
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<QString>("progId");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("library");
    QTest::addColumn<int>("timeout");

    // One table serves the rows below: a relative library with a time-out, an absolute one
    // without, and a class that names no library. A missing CallTimeout is expected to read as 0.
    const QByteArray table = "[Vendor.Product.Class]\nCLSID={1}\nLibrary=lib/libproduct.so\n"
                             "CallTimeout=2500\n"
                             "[Other.Class]\nLibrary=/opt/other/libother.so\n"
                             "[Empty.Class]\nCLSID={2}\n";
    QTest::newRow("relative library, time-out") << table << "Vendor.Product.Class" << int(KV_S_OK)
                                                << "lib/libproduct.so" << 2500;
    QTest::newRow("ProgID in other case") << table << "vendor.product.CLASS" << int(KV_S_OK)
                                          << "lib/libproduct.so" << 2500;
    QTest::newRow("absolute library") << table << "Other.Class" << int(KV_S_OK)
                                      << "/opt/other/libother.so" << 0;
    // The section exists but is of no use without a library, which must give a different status
    // from a ProgID that is not in the table.
    QTest::newRow("no library") << table << "Empty.Class" << int(KV_E_CLASS_NOT_REGISTERED)
                                << QString() << 0;
    QTest::newRow("unknown ProgID") << table << "Not.There" << int(KV_E_PROGID_UNKNOWN) << QString()
                                    << 0;
    QTest::newRow("empty ProgID") << table << "" << int(KV_E_PROGID_UNKNOWN) << QString() << 0;
    QTest::newRow("no table") << QByteArray() << "Vendor.Product.Class" << int(KV_E_PROGID_UNKNOWN)
                              << QString() << 0;
}

void TestComObject::lookup()
{
    QFETCH(QByteArray, table);
    QFETCH(QString, progId);
    QFETCH(int, expected);
    QFETCH(QString, library);
    QFETCH(int, timeout);

    // An empty table means that no file is written at all, not that an empty one is.
    if (!table.isEmpty())
        writeTable(table);
    ComClassEntry entry;
    QCOMPARE(int(ComClassTable::lookup(progId, &entry)), expected);
    // The library and time-out columns of the failing rows are placeholders, so the entry is
    // checked only after a success.
    if (expected != KV_S_OK)
        return;
    // A relative library counts from the directory of the table, not from the working directory:
    // "lib/libproduct.so" becomes that path below dir_.
    const QString wanted = library.startsWith('/') ? library : dir_.filePath(library);
    QCOMPARE(entry.library, wanted);
    QCOMPARE(entry.callTimeoutMs, timeout);
}

void TestComObject::createFails_data()
{
    QTest::addColumn<QByteArray>("library");
    QTest::addColumn<QString>("progId");
    QTest::addColumn<QString>("iid");
    QTest::addColumn<int>("expected");

    // The rows follow the steps of creation, each getting one step further: the ProgID is found,
    // the library loads, the dispatch function is there, the interface is accepted. Each step has
    // a status of its own.
    QTest::newRow("unknown ProgID") << QByteArray(TEST_COMPONENT_PATH) << "Not.Registered" << kIid
                                    << int(KV_E_PROGID_UNKNOWN);
    QTest::newRow("library missing") << QByteArray("/nonexistent/libnothing.so") << kProgId << kIid
                                     << int(KV_E_LIBRARY_NOT_FOUND);
    QTest::newRow("no dispatch function") << QByteArray(NO_DISPATCH_PATH) << kProgId << kIid
                                          << int(KV_E_NO_DISPATCH);
    // Here the component really is asked: it compares the interface ID with its own and answers
    // KV_E_NOINTERFACE, which create() has to hand on.
    QTest::newRow("interface not implemented") << QByteArray(TEST_COMPONENT_PATH) << kProgId
                                               << "{00000000-0000-0000-0000-000000000000}"
                                               << int(KV_E_NOINTERFACE);
}

void TestComObject::createFails()
{
    QFETCH(QByteArray, library);
    QFETCH(QString, progId);
    QFETCH(QString, iid);
    QFETCH(int, expected);

    writeTable(QByteArray("[") + kProgId + "]\nLibrary=" + library + "\n");
    // Starts as success, so the comparison below fails unless create() writes the status itself.
    KvHResult hr = KV_S_OK;
    QVERIFY(!ComObject::create(progId, iid, &hr));
    QCOMPARE(int(hr), expected);
    // An object that never came into being must not be released, even where the library was loaded
    // and queried.
    QCOMPARE(test_component_released(), 0);
}

void TestComObject::resultsComeBackAndInputsStayTheCallers()
{
    KvHResult hr = KV_E_FAIL;
    auto object = createTestObject(&hr);
    QVERIFY(object);
    QCOMPARE(int(hr), int(KV_S_OK));

    // UTF-8 with an embedded NUL: the length, not the terminator, bounds a text.
    const std::string text("医保\0卡号", 13);
    // The length 13 is 6 bytes for the first two characters, 1 for the NUL and 6 for the last two.
    // Without it the string would end at the NUL, after 6 bytes.
    KvComValue args[2] = {kvComInputString(text), kvComResult()};
    QCOMPARE(int(object->invoke("Echo", args, 2)), int(KV_S_OK));
    QCOMPARE(args[0].str, text.c_str());
    QCOMPARE(args[1].type, KV_VT_BSTR);
    QCOMPARE(std::string(args[1].str, args[1].length), text);
    // The text was allocated by the component and now belongs to the caller, who gives it up
    // through kvComClear(). The slot must read as empty afterwards.
    kvComClear(&args[1]);
    QCOMPARE(args[1].type, KV_VT_EMPTY);

    KvComValue number = kvComResult();
    QCOMPARE(int(object->invoke("Answer", &number, 1)), int(KV_S_OK));
    QCOMPARE(number.type, KV_VT_I4);
    QCOMPARE(number.i4, 42);
}

void TestComObject::failureStatusPassesThrough()
{
    auto object = createTestObject();
    QVERIFY(object);
    QCOMPARE(object->invoke("Fail", nullptr, 0), static_cast<KvHResult>(0x80070005));
    // The component itself answers an unknown method name, so this status too has to travel back
    // through invoke().
    QCOMPARE(int(object->invoke("NoSuchMethod", nullptr, 0)), int(KV_E_NOTIMPL));
}

// Follows one object through three states: a call that runs into the time-out, refusal while that
// call is still inside, and normal service once it has returned.
void TestComObject::hungCallTimesOutAndLaterCallsFailAtOnce()
{
    auto object = createTestObject();
    QVERIFY(object);
    object->setCallTimeoutMs(200);

    QElapsedTimer timer;
    timer.start();
    QCOMPARE(int(object->invoke("Hold", nullptr, 0)), int(KV_E_TIMEOUT));
    // 10 ms below the time-out of 200 ms, to leave room for timer rounding.
    QVERIFY2(timer.elapsed() >= 190, qPrintable(QString::number(timer.elapsed())));
    // The time-out ends only the caller's wait; the call itself is still inside the component.
    QCOMPARE(test_component_in_call(), 1);

    // The component is still in the hung call: a new call must not wait out another time-out.
    object->setCallTimeoutMs(20000);
    const std::string text = "x";
    KvComValue args[2] = {kvComInputString(text), kvComResult()};
    timer.restart();
    QCOMPARE(int(object->invoke("Echo", args, 2)), int(KV_E_BUSY));
    // With the time-out now at 20 s, a call that waited for its turn could not be back within 10
    // s. The limit tells a refusal from a wait without depending on a fast machine.
    QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(args[1].type, KV_VT_EMPTY);

    // Once the component comes back, the object serves calls again.
    test_component_release();
    // Tried repeatedly, because the released call needs a moment to leave the component and
    // invoke() may still refuse until then. Each try uses fresh slots and clears its result, so a
    // repeat leaks nothing.
    const auto echoes = [&object, &text] {
        KvComValue echo[2] = {kvComInputString(text), kvComResult()};
        const bool ok = object->invoke("Echo", echo, 2) == KV_S_OK && echo[1].type == KV_VT_BSTR
            && std::string(echo[1].str, echo[1].length) == text;
        kvComClear(&echo[1]);
        return ok;
    };
    QTRY_VERIFY(echoes());
}

void TestComObject::callsFromTwoThreadsAreSerialised()
{
    auto object = createTestObject();
    QVERIFY(object);
    object->setCallTimeoutMs(20000);

    std::atomic<int> held{1}, echoed{1};
    std::thread holder([&] { held = object->invoke("Hold", nullptr, 0); });
    // The second thread starts only once "Hold" is inside, otherwise "Echo" could run first and
    // nothing would overlap.
    QTRY_COMPARE(test_component_in_call(), 1);
    std::thread echo([&] {
        const std::string text = "second";
        KvComValue args[2] = {kvComInputString(text), kvComResult()};
        echoed = object->invoke("Echo", args, 2);
        kvComClear(&args[1]);
    });
    test_component_release();
    holder.join();
    echo.join();
    QCOMPARE(held.load(), int(KV_S_OK));
    QCOMPARE(echoed.load(), int(KV_S_OK));   // waited its turn instead of being refused
    // "Hold" gives up the component's mutex while it waits, so an "Echo" let in beside it would
    // have raised this to 2. The component does not serialise the calls itself.
    QCOMPARE(test_component_max_in_call(), 1);
}

// Here the object goes away while its call is still stuck, unlike in the time-out test, where it
// lives on.
void TestComObject::destroyingDuringAHungCallDoesNotBlock()
{
    auto object = createTestObject();
    QVERIFY(object);
    object->setCallTimeoutMs(100);
    QCOMPARE(int(object->invoke("Hold", nullptr, 0)), int(KV_E_TIMEOUT));

    QElapsedTimer timer;
    timer.start();
    object.reset();
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    // No release is sent while a call is still inside the component.
    QCOMPARE(test_component_released(), 0);

    // The library stays loaded under the thread still inside it.
    test_component_release();
    QTRY_COMPARE(test_component_in_call(), 0);
}

void TestComObject::destructionReleasesTheObject()
{
    auto object = createTestObject();
    QVERIFY(object);
    // Creation alone must not release anything, so the 1 below comes from the destructor.
    QCOMPARE(test_component_released(), 0);
    object.reset();
    QCOMPARE(test_component_released(), 1);
}

QTEST_GUILESS_MAIN(TestComObject)
#include "tst_comobject.moc"
