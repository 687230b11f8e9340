// libVendral.so as the devices plugin sees it: a copy of the library loaded by file, its four
// exports resolved by name and called in the business-library convention. The functions run in
// order on one loaded library: component missing, then registered, failing and hanging.
#include "DeviceArguments.h"
#include "FakeInterfacePort.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>

#include <dlfcn.h>

namespace {
using DeviceInvokeFunction = int (*)(int argc, void **argv, char **out, char **err, int *sizes);
}

// Qt Test runs the slots in declaration order. eachExportSucceeds leaves behind the table entry
// that componentError and hangingCallWithinItsTimeout rely on, so neither passes when picked alone
// on the command line.
class TestVendralExports : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void componentMissing();
    void eachExportSucceeds();
    void componentError();
    void hangingCallWithinItsTimeout();

private:
    // Holds a copy of the text, so it outlives the buffers that call() frees. Of err it records
    // only whether the pointer was set.
    struct Answer {
        int result;
        QByteArray out;
        bool errTouched;
    };
    Answer call(const char *name, const QVariantList &values);
    void writeTable(bool withEntry);

    QTemporaryDir dir_;
    void *library_ = nullptr;
    // Stays the same for the whole run because the environment variable names it. Only the content
    // of the file changes.
    QString tablePath_;
};

// The variable and the empty table are in place before dlopen, so the library finds them even if
// it looks while loading.
void TestVendralExports::initTestCase()
{
    QVERIFY(dir_.isValid());
    // A copy of its own, so the log lands beside it and not in the shared output folder.
    const QString copy = dir_.filePath("libVendral.so");
    QVERIFY(QFile::copy(VENDRAL_PATH, copy));
    tablePath_ = dir_.filePath("classes.ini");
    qputenv("KV_COM_CLASSES", tablePath_.toLocal8Bit());
    writeTable(false);
    fake_ifport_reset();

    // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a later test.
    library_ = dlopen(copy.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(library_, dlerror());
    for (const char *name : {"mv_interface_init", "mv_interface_call", "mv_interface_destroy",
                             "mv_interface_print"})
        QVERIFY2(dlsym(library_, name), name);
}

// The hung call must have left the fake before dlclose, since unloading code that a thread still
// runs would crash. If the count does not reach 0 in time, QTRY_COMPARE returns and the library
// stays loaded.
void TestVendralExports::cleanupTestCase()
{
    fake_ifport_release();
    QTRY_COMPARE(fake_ifport_in_call(), 0);
    if (library_)
        dlclose(library_);
}

// Truncating means each call replaces the whole table; without the entry the file is empty. A
// failed QVERIFY leaves only this function, not the calling test.
void TestVendralExports::writeTable(bool withEntry)
{
    QFile table(tablePath_);
    QVERIFY(table.open(QIODevice::WriteOnly | QIODevice::Truncate));
    if (withEntry)
        table.write(QByteArray("[Morvik.CHS.Interfaceport]\nLibrary=") + FAKE_COMPONENT_PATH
                    + "\nCallTimeout=1000\n");
}

// The looked-up pointer is not tested for null, so name must be one of the four that initTestCase
// checked.
TestVendralExports::Answer TestVendralExports::call(const char *name, const QVariantList &values)
{
    auto function = reinterpret_cast<DeviceInvokeFunction>(dlsym(library_, name));
    DeviceArguments args(values);
    char *out = nullptr;
    char *err = nullptr;
    Answer answer;
    answer.result = function(args.argc(), args.argv(), &out, &err, args.sizes());
    // An out left null becomes an empty array, and free() accepts null, so an export that sets
    // neither pointer is handled too.
    answer.out = QByteArray(out);
    answer.errTouched = err != nullptr;
    std::free(out);    // the caller frees what the library allocated
    std::free(err);
    return answer;
}

void TestVendralExports::componentMissing()
{
    const QByteArray missing = "korvanta>>加载驱动库失败,检查是否正确安装或注册驱动!";
    // The call is repeated for its text, which also shows that a second failure reads like the
    // first.
    QCOMPARE(call("mv_interface_init", {"cb"}).result, -21);
    QCOMPARE(call("mv_interface_init", {"cb"}).out, missing);
    QCOMPARE(call("mv_interface_call", {"a", "b", "cb"}).out, missing);
    QCOMPARE(call("mv_interface_destroy", {"cb"}).out, missing);
    const Answer print = call("mv_interface_print", {"a", "cb"});
    QCOMPARE(print.result, -21);
    // Print adds one more exclamation mark to the shared text.
    QCOMPARE(print.out, missing + "!");
    QVERIFY(!print.errTouched);

    // The log lies beside the library, one file for today.
    const QString logFile = dir_.filePath("mvMiddleLibLog/" + QDate::currentDate().toString("yyyy-MM-dd")
                                          + ".log");
    QVERIFY2(QFile::exists(logFile), qPrintable(logFile));
}

void TestVendralExports::eachExportSucceeds()
{
    // The entry appears only after the failed calls, so success needs the library to look for the
    // component again.
    writeTable(true);
    Answer answer = call("mv_interface_init", {"cb"});
    QCOMPARE(answer.result, 0);
    QCOMPARE(answer.out, QByteArray("{\"aint_appcode\":0,\"astr_appmsg\":\"ok\"}"));
    answer = call("mv_interface_call", {"1101", "{}", "cb"});
    QCOMPARE(answer.result, 0);
    // The trailing "cb" is not part of what reaches the component's answer.
    QCOMPARE(answer.out, QByteArray("call:1101|{}"));
    answer = call("mv_interface_print", {"单据", "cb"});
    QCOMPARE(answer.result, 0);
    QCOMPARE(answer.out, QByteArray("print:单据"));
    answer = call("mv_interface_destroy", {"cb"});
    QCOMPARE(answer.result, 0);
    QCOMPARE(answer.out, QByteArray("执行成功!"));
    // One argument too few gives -20, apart from the -21 of a component failure.
    QCOMPARE(call("mv_interface_call", {"1101", "cb"}).result, -20);
    // Four successful calls and a rejected one leave the count at 1, so the interface is obtained
    // once and reused.
    QCOMPARE(fake_ifport_calls("QueryInterface"), 1);
}

void TestVendralExports::componentError()
{
    // The cast turns the value into the negative -2147467259; the message must still show it as
    // unsigned hex.
    fake_ifport_set_status("mv_chs_call", static_cast<int32_t>(0x80004005));
    const Answer answer = call("mv_interface_call", {"1101", "{}", "cb"});
    QCOMPARE(answer.result, -21);
    QVERIFY2(answer.out.contains("0x80004005"), answer.out.constData());
    // With the status cleared the next call succeeds, so one failure does not spoil the component
    // for the following slot.
    fake_ifport_set_status("mv_chs_call", 0);
    QCOMPARE(call("mv_interface_call", {"1101", "{}", "cb"}).result, 0);
}

void TestVendralExports::hangingCallWithinItsTimeout()
{
    fake_ifport_set_hang("mv_chs_print", 1);
    QElapsedTimer timer;
    timer.start();
    const Answer answer = call("mv_interface_print", {"a", "cb"});
    QCOMPARE(answer.result, -21);
    QCOMPARE(answer.out, QByteArray("korvanta>>医保组件调用超时!"));
    QVERIFY2(timer.elapsed() < 20000, qPrintable(QString::number(timer.elapsed())));

    fake_ifport_release();
    // QTRY_COMPARE repeats the whole call until it returns 0, which gives the released call time
    // to finish.
    QTRY_COMPARE(call("mv_interface_print", {"a", "cb"}).result, 0);
}

QTEST_GUILESS_MAIN(TestVendralExports)
#include "tst_vendral_exports.moc"
