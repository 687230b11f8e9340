// The bridge's four operations against the fake component: answers, argument checks, the
// component missing or failing or hanging, the init JSON, and what reaches the log.
#include "DeviceArguments.h"
#include "FakeInterfacePort.h"
#include "MedicalInsuranceBridge.h"

#include "ComClassTable.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>
#include <functional>

using Bridge = MedicalInsuranceBridge;

namespace {

// Drives the bridge through its four operations and checks three things: the answer it returns,
// what the fake component received, and the lines in the log. For each test row init() empties the
// log folder, resets the fake and writes a class table naming the fake library; the test then sets
// the fake's behaviour and calls run(), which marshals the values and collects the reply here. The
// fake's state is shared by the whole process, so cleanup() frees hung calls and waits for them to
// leave before the next row starts.
struct Answer {
    // Stays 1 when run() is given an operation it does not know, so such a typo does not pass as
    // success.
    int result = 1;
    QByteArray out;
    // Kept apart from out because a null pointer and an empty text both end up as an empty
    // QByteArray.
    bool outSet = false;
};

// Values are given as the page passes them, with the call-back name last. init and destroy take no
// arguments from the bridge's caller, so their values are marshalled but not handed over.
Answer run(Bridge &bridge, const QString &op, const QVariantList &values)
{
    // Owns the memory behind argv, which is unmapped when this function returns.
    DeviceArguments args(values);
    char *out = nullptr;
    Answer answer;
    if (op == "init")
        answer.result = bridge.init(&out);
    else if (op == "call")
        answer.result = bridge.call(args.argc(), args.argv(), args.sizes(), &out);
    else if (op == "destroy")
        answer.result = bridge.destroy(&out);
    else if (op == "print")
        answer.result = bridge.print(args.argc(), args.argv(), args.sizes(), &out);
    answer.outSet = out != nullptr;
    answer.out = QByteArray(out);
    // The reply belongs to the caller and is released with free(), so the bridge has to allocate
    // it to match. Freeing null, when no reply was set, does nothing.
    std::free(out);
    return answer;
}

// Gives an empty array both for an empty argument and for one that was not recorded;
// operationsAnswer() tells the two apart by asking the fake for the length.
QByteArray argument(const char *method, int index)
{
    char buffer[4096];
    const int length = fake_ifport_argument(method, index, buffer, sizeof buffer);
    return length < 0 ? QByteArray() : QByteArray(buffer, length);
}

QString method(const QString &op)
{
    return "mv_chs_" + op;
}

} // namespace

// QtTest runs init() and cleanup() around each data row, not just around each test function.
class TestVendralBridge : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void operationsAnswer_data();
    void operationsAnswer();
    void componentMissingIsRetriedByEveryCall_data();
    void componentMissingIsRetriedByEveryCall();
    void componentFailure_data();
    void componentFailure();
    void destroySucceedsOnAnyNonNegativeStatus();
    void hungCallIsAnsweredWithinItsTimeout();
    void initMessageIsEscapedJson_data();
    void initMessageIsEscapedJson();
    void unexpectedResultTypesReadAsEmpty();
    void logHasLinesButNoPayload();
    void argumentCheckLogsNoBeginLine();

private:
    // Without the entry the component's ProgID is unknown. A timeout of 0 leaves the CallTimeout
    // key out of the table.
    void writeTable(bool withEntry, int callTimeoutMs = 0);
    QStringList logLines() const;
    // One folder for the whole run: it holds the class table, which is overwritten each time, and
    // a log folder per test function.
    QTemporaryDir dir_;
    QString logFolder_;
};

void TestVendralBridge::init()
{
    QVERIFY(dir_.isValid());
    // Named after the function, not the row, so rows of one test share a folder.
    logFolder_ = dir_.filePath(QStringLiteral("log-%1").arg(QTest::currentTestFunction()));
    // Clears what an earlier row logged; otherwise the tests that count lines would see too many.
    QDir(logFolder_).removeRecursively();
    fake_ifport_reset();
    writeTable(true);
}

void TestVendralBridge::cleanup()
{
    // Frees calls left hanging when a test stopped early at a failed check.
    fake_ifport_release();
    // The stuck call finishes on its own thread, so this polls. Without the wait it could still be
    // inside the fake while the next row resets it.
    QTRY_COMPARE(fake_ifport_in_call(), 0);
}

void TestVendralBridge::writeTable(bool withEntry, int callTimeoutMs)
{
    const QString path = dir_.filePath("classes.ini");
    QFile table(path);
    // Truncate matters when a table with fewer keys replaces a longer one within the same test.
    QVERIFY(table.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // An unrelated entry whose library does not exist: the lookup has to pick by ProgID, not take
    // the first section.
    table.write("[Other.Component]\nLibrary=/nonexistent/libother.so\n");
    if (withEntry) {
        table.write(QByteArray("[Morvik.CHS.Interfaceport]\nCLSID={7E0D2B11-5C3A-4E8F-9B21-3D4C5E6F7A8B}\n"
                               "Library=") + FAKE_COMPONENT_PATH + "\n");
        if (callTimeoutMs > 0)
            table.write("CallTimeout=" + QByteArray::number(callTimeoutMs) + "\n");
    }
    ComClassTable::setTablePath(path);
}

QStringList TestVendralBridge::logLines() const
{
    QFile file(logFolder_ + "/" + QDate::currentDate().toString("yyyy-MM-dd") + ".log");
    // No file means no line was written, which reads as an empty list.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(file.readAll());
    // A last line without its \r\n is returned as a single marked entry, so a comparison fails and
    // shows the text.
    if (!text.isEmpty() && !text.endsWith("\r\n"))
        return {"unterminated: " + text};
    QStringList lines = text.split("\r\n");
    // The split leaves an empty piece after the last ending: "a\r\nb\r\n" gives "a", "b" and "",
    // and the last is dropped. An empty file ends up with no lines in the same way.
    lines.removeLast();
    return lines;
}

void TestVendralBridge::operationsAnswer_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<QVariantList>("values");    // as the page passes them, call-back name last
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QList<QByteArray>>("component");  // arguments the component received

    const QByteArray request = "{\"psn_no\":\"43000011\",\"insutype\":\"310\"}";
    // The two empty arguments are the output slots for code and message, which the fake records as
    // empty because they hold no string yet.
    QTest::newRow("init") << "init" << QVariantList{"onInit"} << 0
                          << QByteArray("{\"aint_appcode\":0,\"astr_appmsg\":\"ok\"}")
                          << QList<QByteArray>{"", ""};
    // The component gets the two texts and one output slot; the call-back name is not passed on.
    QTest::newRow("call") << "call" << QVariantList{"1101", QString::fromUtf8(request), "onCall"} << 0
                          << "call:1101|" + request << QList<QByteArray>{"1101", request, ""};
    QTest::newRow("print") << "print" << QVariantList{QString::fromUtf8("结算单"), "onPrint"} << 0
                           << QByteArray("print:结算单") << QList<QByteArray>{"结算单", ""};
    // The component takes no arguments here and returns no text, so the success message comes from
    // the bridge.
    QTest::newRow("destroy") << "destroy" << QVariantList{"onDestroy"} << 0
                             << QByteArray("执行成功!") << QList<QByteArray>{};
    // The call-back does not count as an argument, which leaves one where call needs two.
    QTest::newRow("call, one argument and the call-back") << "call" << QVariantList{"1101", "onCall"}
        << -20 << QByteArray(Bridge::kTextArgumentsMissing) << QList<QByteArray>();
    QTest::newRow("print, only the call-back") << "print" << QVariantList{"onPrint"} << -20
        << QByteArray(Bridge::kTextArgumentsMissing) << QList<QByteArray>();
    // With no values at all argc is 0 and both argv and sizes are null, which the bridge must
    // answer like any other shortage.
    QTest::newRow("print, nothing") << "print" << QVariantList{} << -20
        << QByteArray(Bridge::kTextArgumentsMissing) << QList<QByteArray>();
    // Arguments beyond the second are ignored: "c" does not reach the component.
    QTest::newRow("call, three arguments") << "call" << QVariantList{"a", "b", "c", "onCall"} << 0
        << QByteArray("call:a|b") << QList<QByteArray>{"a", "b", ""};
    // A number arrives as its four raw bytes, exactly as long as its size says.
    const qint32 number = 0x31303131;
    // In little-endian order the bytes are 31 31 30 31, which read as the text "1101".
    QTest::newRow("call, a number argument") << "call" << QVariantList{number, "x", "onCall"} << 0
        << QByteArray("call:1101|x") << QList<QByteArray>{"1101", "x", ""};
    // A boolean is one raw byte, so true arrives as \x01 and not as the word.
    QTest::newRow("call, a boolean argument") << "call" << QVariantList{"a", true, "onCall"} << 0
        << QByteArray("call:a|\x01") << QList<QByteArray>{"a", "\x01", ""};
    // Skipping the list moves the later values up, so "a" becomes the first argument instead of
    // leaving a gap.
    QTest::newRow("call, a list is left out") << "call"
        << QVariantList{QVariantList{1, 2}, "a", "b", "onCall"} << 0 << QByteArray("call:a|b")
        << QList<QByteArray>{"a", "b", ""};
}

void TestVendralBridge::operationsAnswer()
{
    QFETCH(QString, op);
    QFETCH(QVariantList, values);
    QFETCH(int, result);
    QFETCH(QByteArray, out);
    QFETCH(QList<QByteArray>, component);

    Bridge bridge(logFolder_.toStdString());
    const Answer answer = run(bridge, op, values);
    QCOMPARE(answer.result, result);
    QVERIFY(answer.outSet);
    QCOMPARE(answer.out, out);

    const QByteArray m = method(op).toLatin1();
    if (result == Bridge::kArgumentsMissing) {
        // Too few arguments are refused before the component is reached.
        QCOMPARE(fake_ifport_calls(m), 0);
        return;
    }
    QCOMPARE(fake_ifport_calls(m), 1);
    for (int i = 0; i < component.size(); ++i)
        QCOMPARE(argument(m, i), component.at(i));
    // Asking for one index past the expected ones must fail, which proves that no extra argument
    // was passed.
    QCOMPARE(fake_ifport_argument(m, component.size(), nullptr, 0), -1);
}

void TestVendralBridge::componentMissingIsRetriedByEveryCall_data()
{
    QTest::addColumn<bool>("registered");   // false: no entry; true: the entry refuses the interface
    QTest::newRow("ProgID not registered") << false;
    QTest::newRow("interface refused") << true;
}

void TestVendralBridge::componentMissingIsRetriedByEveryCall()
{
    QFETCH(bool, registered);
    writeTable(registered);
    // Set for both rows, but without a table entry the library is not asked, so the flag has an
    // effect only in the registered row.
    fake_ifport_refuse_interface(1);

    Bridge bridge(logFolder_.toStdString());
    struct Case { const char *op; QVariantList values; QByteArray text; };
    const QList<Case> cases = {
        {"init", {"cb"}, Bridge::kTextComponentMissing},
        {"call", {"a", "b", "cb"}, Bridge::kTextComponentMissing},
        {"destroy", {"cb"}, Bridge::kTextComponentMissing},
        {"print", {"a", "cb"}, Bridge::kTextComponentMissingPrint},
    };
    for (const Case &c : cases) {
        const Answer answer = run(bridge, c.op, c.values);
        QCOMPARE(answer.result, Bridge::kComponentMissing);
        QCOMPARE(answer.out, c.text);
    }
    // One query for each of the four operations: a failed creation is not remembered, so the next
    // call tries again. Without an entry there is nothing to query.
    QCOMPARE(fake_ifport_calls("QueryInterface"), registered ? 4 : 0);
    for (const QString &line : logLines())
        QVERIFY2(line.contains("调用返回"), qPrintable(line));   // the component was never called

    // Registered (or willing) at last: the next call creates it.
    writeTable(true);
    fake_ifport_refuse_interface(0);
    // Uses the same bridge object, which must recover without being rebuilt.
    const Answer answer = run(bridge, "call", {"a", "b", "cb"});
    QCOMPARE(answer.result, 0);
    QCOMPARE(answer.out, QByteArray("call:a|b"));
}

void TestVendralBridge::componentFailure_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<QVariantList>("values");
    QTest::newRow("init") << "init" << QVariantList{"cb"};
    QTest::newRow("call") << "call" << QVariantList{"a", "b", "cb"};
    QTest::newRow("destroy") << "destroy" << QVariantList{"cb"};
    QTest::newRow("print") << "print" << QVariantList{"a", "cb"};
}

void TestVendralBridge::componentFailure()
{
    QFETCH(QString, op);
    QFETCH(QVariantList, values);

    Bridge bridge(logFolder_.toStdString());
    // As a signed 32-bit number this is negative, so the fake returns it without filling any
    // output.
    fake_ifport_set_status(method(op).toLatin1(), static_cast<int32_t>(0x80004005));
    // The second round shows that the component is reused: two calls are counted below but one
    // interface query.
    for (int i = 0; i < 2; ++i) {
        const Answer answer = run(bridge, op, values);
        QCOMPARE(answer.result, Bridge::kComponentMissing);
        QVERIFY2(answer.out.contains("0x80004005"), answer.out.constData());
    }
    // A failed call is no failed creation: the component is kept.
    QCOMPARE(fake_ifport_calls("QueryInterface"), 1);
    QCOMPARE(fake_ifport_calls(method(op).toLatin1()), 2);
}

void TestVendralBridge::destroySucceedsOnAnyNonNegativeStatus()
{
    Bridge bridge(logFolder_.toStdString());
    // 1 is a success code other than zero; the fake passes it through, and the bridge must still
    // report 0.
    fake_ifport_set_status("mv_chs_destroy", 1);
    const Answer answer = run(bridge, "destroy", {"cb"});
    QCOMPARE(answer.result, 0);
    QCOMPARE(answer.out, QByteArray("执行成功!"));
}

void TestVendralBridge::hungCallIsAnsweredWithinItsTimeout()
{
    // Half a second keeps the test short while being long enough to measure.
    writeTable(true, 500);
    Bridge bridge(logFolder_.toStdString());
    fake_ifport_set_hang("mv_chs_call", 1);

    QElapsedTimer timer;
    timer.start();
    Answer answer = run(bridge, "call", {"a", "b", "cb"});
    QCOMPARE(answer.result, Bridge::kComponentMissing);
    QCOMPARE(answer.out, QByteArray(Bridge::kTextComponentTimeout));
    // The lower bound leaves 10 ms for timer rounding. The upper one is wide so that a slow
    // machine passes, yet it still catches a call that waits for the release.
    QVERIFY2(timer.elapsed() >= 490 && timer.elapsed() < 20000,
             qPrintable(QString::number(timer.elapsed())));

    // While the component is stuck, further calls are refused at once rather than queued.
    answer = run(bridge, "print", {"a", "cb"});
    QCOMPARE(answer.result, Bridge::kComponentMissing);
    QCOMPARE(answer.out, QByteArray(Bridge::kTextComponentBusy));
    // The refusal comes from the bridge: the fake never saw the print.
    QCOMPARE(fake_ifport_calls("mv_chs_print"), 0);

    fake_ifport_release();
    // The stuck call needs a moment to return after the release, and until then the bridge may
    // still answer busy. The macro repeats the whole run(), so each attempt is a new print.
    QTRY_COMPARE(run(bridge, "print", {"a", "cb"}).out, QByteArray("print:a"));
}

void TestVendralBridge::initMessageIsEscapedJson_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<int>("appcode");
    QTest::newRow("quotation mark") << QByteArray("签到\"成功\"") << 0;
    QTest::newRow("reverse solidus") << QByteArray("C:\\mv\\log") << 1;
    QTest::newRow("control characters") << QByteArray("a\nb\tc\r\x01\x1f") << -5;
    // Replaces the fake's default "ok", so the message has to come out as an empty string and not
    // be missing.
    QTest::newRow("empty") << QByteArray() << 0;
}

void TestVendralBridge::initMessageIsEscapedJson()
{
    QFETCH(QByteArray, message);
    QFETCH(int, appcode);

    Bridge bridge(logFolder_.toStdString());
    fake_ifport_set_text("mv_chs_init", message.constData(), message.size());
    fake_ifport_set_appcode(appcode);
    const Answer answer = run(bridge, "init", {"cb"});
    QCOMPARE(answer.result, 0);

    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(answer.out, &error);
    QVERIFY2(error.error == QJsonParseError::NoError, answer.out.constData());
    // Exactly two members, so a badly escaped message cannot slip in another one.
    QCOMPARE(json.object().size(), 2);
    // -99 is not used by any row, so a missing or non-numeric code fails the comparison.
    QCOMPARE(json.object().value("aint_appcode").toInt(-99), appcode);
    QCOMPARE(json.object().value("astr_appmsg").toString(), QString::fromUtf8(message));
}

void TestVendralBridge::unexpectedResultTypesReadAsEmpty()
{
    Bridge bridge(logFolder_.toStdString());
    for (const char *m : {"mv_chs_init", "mv_chs_call", "mv_chs_print"})
        fake_ifport_set_result_type(m, KV_VT_I4);
    QCOMPARE(run(bridge, "init", {"cb"}).out, QByteArray("{\"aint_appcode\":0,\"astr_appmsg\":\"\"}"));

    for (const char *op : {"call", "print"}) {
        // Both operations get two arguments, one more than print needs.
        const Answer answer = run(bridge, op, {"a", "b", "cb"});
        QCOMPARE(answer.result, 0);
        // An unusable result still gives an empty text, not a null pointer.
        QVERIFY(answer.outSet);
        QCOMPARE(answer.out, QByteArray());
    }
}

void TestVendralBridge::logHasLinesButNoPayload()
{
    Bridge bridge(logFolder_.toStdString());
    const QString transaction = "2207";
    // 51 bytes in UTF-8, since each of the two Chinese characters takes three. The fake echoes it,
    // so the reply carries the same personal data as the request.
    const QString patient = QString::fromUtf8("{\"psn_name\":\"张三\",\"certno\":\"110101199001011234\"}");
    QCOMPARE(run(bridge, "call", {transaction, patient, "onCall"}).result, 0);
    QCOMPARE(run(bridge, "print", {patient, "onPrint"}).result, 0);
    QCOMPARE(run(bridge, "destroy", {"cb"}).result, 0);

    const QStringList lines = logLines();
    const int patientBytes = patient.toUtf8().size();
    // 61 bytes: "call:" is 5, the transaction 4, the bar 1 and the patient text 51.
    const int replyBytes = ("call:" + transaction + "|" + patient).toUtf8().size();
    // Three lines per operation: before the component call, after it, and the result returned to
    // the page. Sizes stand in for contents, and the 6 added for print is the length of "print:".
    // Only destroy logs its text, which is a fixed message.
    const QStringList texts = {
        QStringLiteral("开始调用mv_chs_call\t\t(4 bytes, %1 bytes)").arg(patientBytes),
        QStringLiteral("结束调用mv_chs_call"),
        QStringLiteral("调用返回mv_chs_call\t\t(result=0, %1 bytes)").arg(replyBytes),
        QStringLiteral("开始调用mv_chs_print\t\t(%1 bytes)").arg(patientBytes),
        QStringLiteral("结束调用mv_chs_print"),
        QStringLiteral("调用返回mv_chs_print\t\t(result=0, %1 bytes)").arg(patientBytes + 6),
        QStringLiteral("开始调用mv_chs_destroy"),
        QStringLiteral("结束调用mv_chs_destroy"),
        QStringLiteral("调用返回mv_chs_destroy\t\t(result=0, 执行成功!)"),
    };
    QCOMPARE(lines.size(), texts.size());
    const QRegularExpression prefix("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}    ");
    for (int i = 0; i < lines.size(); ++i) {
        QVERIFY2(prefix.match(lines[i]).hasMatch(), qPrintable(lines[i]));
        // The prefix is 23 characters long: 19 for date and time and 4 spaces.
        QCOMPARE(lines[i].mid(23), texts[i]);
    }
    const QString all = lines.join('\n');
    QVERIFY(!all.contains("110101199001011234"));
    QVERIFY(!all.contains(QString::fromUtf8("张三")));
    // Even the transaction code is kept out; the log shows just its size, 4 bytes.
    QVERIFY(!all.contains("2207"));
}

void TestVendralBridge::argumentCheckLogsNoBeginLine()
{
    Bridge bridge(logFolder_.toStdString());
    QCOMPARE(run(bridge, "call", {"1101", "onCall"}).result, Bridge::kArgumentsMissing);
    const QStringList lines = logLines();
    // The lone line is the result: the begin and end lines belong to a component call, and none
    // was made.
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines[0].mid(23), QString("调用返回mv_chs_call\t\t(result=-20, %1)")
                                   .arg(QString::fromUtf8(Bridge::kTextArgumentsMissing)));
}

QTEST_GUILESS_MAIN(TestVendralBridge)
#include "tst_vendral_bridge.moc"
