// A stand-in device business library for the devices plugin's tests. Its exports report what they
// received, answer in each of the convention's ways, and one holds a modal device window.

#include "BusinessLibrary.h"

#include <QDialog>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

char* duplicate(const std::string& text)
{
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

void record(const char* what)
{
    const QString path = qEnvironmentVariable("KV_STANDIN_LOG");
    if (path.isEmpty())
        return;
    QFile file(path);
    if (file.open(QIODevice::Append))
        file.write(QByteArray(what) + '\n');
}

// "argc=N null=0|1 sizes=a,b values=hex|hex": each value's bytes in hex as its size tells; a value
// of another size than 1, 4 or 8 is a text and shows "+nul" when a NUL follows it.
std::string describe(int argc, void** argv, int* sizes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text = "argc=" + std::to_string(argc) + " null=" + ((argv == nullptr && sizes == nullptr) ? "1" : "0");
    text += " sizes=";
    for (int i = 0; i < argc; ++i)
        text += (i ? "," : "") + std::to_string(sizes[i]);
    text += " values=";
    for (int i = 0; i < argc; ++i) {
        if (i)
            text += "|";
        const auto* bytes = static_cast<const unsigned char*>(argv[i]);
        for (int j = 0; j < sizes[i]; ++j) {
            text += digits[bytes[j] >> 4];
            text += digits[bytes[j] & 15];
        }
        if (sizes[i] != 1 && sizes[i] != 4 && sizes[i] != 8 && bytes[sizes[i]] == 0)
            text += "+nul";
    }
    return text;
}

// Gives a Qt window an X11 class of its own, as a vendor's window would have.
void setWindowClass(unsigned long window, const char* instance, const char* cls)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return;
    }
    std::string value = std::string(instance) + '\0' + cls + '\0';
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, uint32_t(window), XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        uint32_t(value.size()), value.data());
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
}

} // namespace

DEVICE_LIBRARY_EXPORT int report(int argc, void** argv, char** out, char** err, int* sizes)
{
    (void)err;
    *out = duplicate(describe(argc, argv, sizes));
    return 0;
}

DEVICE_LIBRARY_EXPORT int failWith(int argc, void** argv, char** out, char** err, int* sizes)
{
    (void)argc;
    (void)argv;
    (void)sizes;
    *out = duplicate("device busy");
    *err = duplicate("errorCallback");
    return 7;
}

// A reader that blocks its caller until the card is read, as some vendors' libraries do: no event
// loop runs meanwhile. KV_STANDIN_HOLD_MS long (20 s by default).
DEVICE_LIBRARY_EXPORT int waitForCard(int, void**, char** out, char**, int*)
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("KV_STANDIN_HOLD_MS", &ok);
    std::this_thread::sleep_for(std::chrono::milliseconds(ok ? ms : 20000));
    *out = duplicate("card read");
    return 0;
}

DEVICE_LIBRARY_EXPORT int fiveWithoutOutput(int, void**, char**, char**, int*)
{
    return 5;
}

DEVICE_LIBRARY_EXPORT int callbackKeepalive(int argc, void** argv, DeviceCallback* callback, int* sizes)
{
    if (argc > 0 && sizes[0] == 5 && std::strcmp(static_cast<const char*>(argv[0]), "throw") == 0)
        throw std::runtime_error("device gone");
    for (int i = 1; i <= 3; ++i) {
        DeviceCallbackEvent event;
        event.code = i;
        event.msg = "step";
        event.funcName = argc > 0 ? static_cast<const char*>(argv[argc - 1]) : "";
        event.response = "读卡 " + std::to_string(i);
        (*callback)(event);
    }
    return 3;
}

DEVICE_LIBRARY_EXPORT const char* request(const char* text)
{
    if (std::strstr(text, "null"))
        return nullptr;
    return duplicate(std::string("answer:") + text);
}

DEVICE_LIBRARY_EXPORT void FreeLibrarys()
{
    record("FreeLibrarys");
}

// Holds a modal scan window until it is closed; the window tells its id through the record file.
DEVICE_LIBRARY_EXPORT int scanModal(int, void**, char** out, char**, int*)
{
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("scan"));
    dialog.resize(200, 100);
    setWindowClass(dialog.winId(), "saomaframe", "SaomaFrameScan");
    record("modal-open");
    const int result = dialog.exec();
    record("modal-closed");
    *out = duplicate(result == QDialog::Rejected ? "closed" : "accepted");
    return 0;
}
