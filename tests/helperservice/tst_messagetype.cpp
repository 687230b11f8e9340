// Message-type names and codes, both ways, with what the conversion prints.

#include "ProcessMessageType.h"

#include <QtTest>

#include <cstdio>
#include <unistd.h>

namespace {
// Runs fn with standard output captured.
template <typename Fn>
QByteArray CaptureStdout(Fn fn)
{
    // Empties the buffer first, or text printed earlier would end up in the captured output.
    std::fflush(stdout);
    char path[] = "/tmp/tst_messagetype_XXXXXX";
    const int fd = ::mkstemp(path);
    // Keeps a second descriptor for the real standard output, from which it is restored after the
    // call.
    const int saved = ::dup(STDOUT_FILENO);
    ::dup2(fd, STDOUT_FILENO);
    fn();
    // Has to come before the restore: text still in the buffer would otherwise go to the real
    // output and be missing from the capture.
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    // Opens the file anew by name, so reading starts at the beginning, while fd stands at the end
    // of what was written. Without text mode the "\r\n" stays as printed.
    QFile file(QString::fromLocal8Bit(path));
    file.open(QIODevice::ReadOnly);
    const QByteArray out = file.readAll();
    ::close(fd);
    ::unlink(path);
    return out;
}
}  // namespace

// Pins the conversion between type names and codes, including the exact text it prints. 0x8000 is
// the answer for anything that is not a valid type.
class TestMessageType : public QObject {
    Q_OBJECT
private slots:
    void fromName_data();
    void fromName();
    void nameOfCode_data();
    void nameOfCode();
    void validRange();
};

void TestMessageType::fromName_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<uint>("code");
    QTest::addColumn<QByteArray>("printed");
    // The message is expected for known names as well as unknown ones; only text that starts with
    // a number is free of it.
    QTest::newRow("get plugins") << QByteArray("plugin-manager-get-plugins") << 0x8004u << QByteArray("Invalid argument\r\n");
    QTest::newRow("capitals") << QByteArray("Plugin-Manager-Get-Plugins") << 0x8000u << QByteArray("Invalid argument\r\n");
    QTest::newRow("window return value") << QByteArray("plugin-browser-window-return_value") << 0x8008u
                                         << QByteArray("Invalid argument\r\n");
    // Reading stops at the first letter, and 32773 is 0x8005.
    QTest::newRow("digits then letters") << QByteArray("32773abc") << 0x8005u << QByteArray();
    QTest::newRow("leading spaces") << QByteArray("  40000") << 40000u << QByteArray();
    // This and the next row are the two excluded ends of the range. They fall back to 0x8000
    // silently, unlike a number too large for int.
    QTest::newRow("below range") << QByteArray("32768") << 0x8000u << QByteArray();
    QTest::newRow("above range") << QByteArray("65535") << 0x8000u << QByteArray();
    QTest::newRow("beyond int") << QByteArray("99999999999") << 0x8000u << QByteArray("Out of range\r\n");
    QTest::newRow("plugin method") << QByteArray("plugin.ZELKA.Show") << 0x8000u << QByteArray("Invalid argument\r\n");
    QTest::newRow("empty") << QByteArray() << 0x8000u << QByteArray("Invalid argument\r\n");
}

void TestMessageType::fromName()
{
    QFETCH(QByteArray, name);
    QFETCH(uint, code);
    QFETCH(QByteArray, printed);
    unsigned got = 0;
    // The code comes out through the captured variable, because CaptureStdout returns the printed
    // text.
    const QByteArray out = CaptureStdout([&] { got = ProcessMessageTypeFromName(name.toStdString()); });
    QCOMPARE(got, code);
    QCOMPARE(out, printed);
}

void TestMessageType::nameOfCode_data()
{
    QTest::addColumn<uint>("code");
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("0x8001") << 0x8001u << QByteArray("browser-request");
    QTest::newRow("0x8002") << 0x8002u << QByteArray("close-window");
    QTest::newRow("0x8003") << 0x8003u << QByteArray("device-plugin-show-manager");
    QTest::newRow("0x8005") << 0x8005u << QByteArray("plugin-manager-status-changed");
    QTest::newRow("0x8006") << 0x8006u << QByteArray("plugin-shutdown-application");
    QTest::newRow("0x8007") << 0x8007u << QByteArray("plugin-hidden-application");
    // Codes without a name share this text, spelled exactly so. It is left out of the way back
    // below, as it does not lead to one code.
    QTest::newRow("0x8000") << 0x8000u << QByteArray("unkown-module");
    QTest::newRow("0x8009") << 0x8009u << QByteArray("unkown-module");
}

void TestMessageType::nameOfCode()
{
    QFETCH(uint, code);
    QFETCH(QByteArray, name);
    const std::string got = ProcessMessageTypeName(code);
    QCOMPARE(QByteArray(got.c_str()), name);
    // Every named code comes back from its name.
    if (name != "unkown-module")
        QCOMPARE(CaptureStdout([&] { QCOMPARE(ProcessMessageTypeFromName(got), code); }), QByteArray("Invalid argument\r\n"));
}

// Both ends are exclusive: 0x8001 to 0xFFFE are valid, 0x8000 and 0xFFFF are not.
void TestMessageType::validRange()
{
    QVERIFY(!IsProcessMessageType(0x8000));
    QVERIFY(IsProcessMessageType(0x8001));
    QVERIFY(IsProcessMessageType(0xFFFE));
    QVERIFY(!IsProcessMessageType(0xFFFF));
    QVERIFY(!IsProcessMessageType(0));
}

QTEST_APPLESS_MAIN(TestMessageType)
#include "tst_messagetype.moc"
