/*
 * Acts as a plugin whose behaviour the caller picks with the last part of the method name: answer
 * at once, twice, late from another thread, with an error, or not at all. InvokeMethod puts the
 * last argument into the event as the function name, then answers on the caller's thread or starts
 * a thread, which threads_ holds under mutex_. Uninit and the destructor join those threads, so
 * none runs on after the object is gone.
 */
#include "TestPlugin.h"

#include <QFile>

#include <chrono>

#if TEST_PLUGIN_LOAD_DELAY_MS > 0
namespace {
// A plugin that is slow to load: the library's start-up code takes its time.
const bool g_slowLoad = [] {
    // Runs while the library's static objects are set up, so the thread that loads the library is
    // held up this long.
    std::this_thread::sleep_for(std::chrono::milliseconds(TEST_PLUGIN_LOAD_DELAY_MS));
    return true;
}();
}  // namespace
#endif

TestPlugin::~TestPlugin()
{
    JoinThreads();
}

void TestPlugin::Record(const char* what)
{
    const QString path = qEnvironmentVariable("KV_TEST_PLUGIN_LOG");
    if (path.isEmpty())
        return;
    // Opened for appending, so the lines of several plugins gather in one file in the order of the
    // calls.
    QFile file(path);
    if (file.open(QIODevice::Append))
        file.write(QByteArray(what) + ' ' + TEST_PLUGIN_IID + ' ' + TEST_PLUGIN_VERSION + '\n');
}

void TestPlugin::JoinThreads()
{
    // The list is swapped out under the lock but joined without it; otherwise a thread whose
    // call-back calls InvokeMethod("late") would wait for mutex_ while being joined. A second call
    // finds the list empty.
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        threads.swap(threads_);
    }
    for (std::thread& t : threads)
        t.join();
}

void TestPlugin::Init(plugin::PluginDelegate* delegate)
{
    delegate_ = delegate;
    Record("Init");
}

void TestPlugin::Uninit()
{
    // Running threads may still use the delegate, so they end before Uninit returns.
    JoinThreads();
    kept_.clear();
    Record("Uninit");
}

QString TestPlugin::Request(const QString& text)
{
    return text == QLatin1String("version") ? QStringLiteral(TEST_PLUGIN_VERSION) : QString();
}

int TestPlugin::InvokeMethod(const QString& method, const QVariantList& args, plugin::PluginCallback callback)
{
    // "plugin.echo.late" gives "late"; a name without a dot is taken whole.
    const QString action = method.section(QLatin1Char('.'), -1);
    CallbackEvent event;
    event.funcName = args.isEmpty() ? std::string() : args.constLast().toString().toStdString();
    if (action == QLatin1String("echo")) {
        event.code = 0;
        event.msg = method.toStdString();
        event.response = args.value(0);
        if (callback)
            callback(event);
    } else if (action == QLatin1String("late")) {
        const int delayMs = args.value(0, 50).toInt();
        std::lock_guard<std::mutex> lock(mutex_);
        // Everything is captured by value, because InvokeMethod has returned by the time the
        // thread answers.
        threads_.emplace_back([callback, delayMs, event]() mutable {
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            event.code = 0;
            event.response = QStringLiteral("late");
            if (callback)
                callback(event);
        });
    } else if (action == QLatin1String("fail")) {
        event.code = -3;
        event.msg = "Not found device method";
        if (callback)
            callback(event);
    } else if (action == QLatin1String("json")) {
        event.code = 0;
        event.response = QStringLiteral("{\"a\":1,\"b\":[true,\"x\"]}");
        if (callback)
            callback(event);
    } else if (action == QLatin1String("twice")) {
        event.code = 0;
        event.response = QStringLiteral("first");
        if (callback)
            callback(event);
        event.response = QStringLiteral("second");
        if (callback)
            callback(event);
    } else if (action == QLatin1String("drop")) {
        // Takes no answer, as a plugin that never replies does: its copy of the call-back goes.
        callback = nullptr;
    } else if (action == QLatin1String("never")) {
        // The stored copy keeps the call-back alive until Uninit, unlike "drop", which lets it go.
        kept_.push_back(callback);
    } else if (action == QLatin1String("close")) {
        // Copied here so that the thread does not read the member, which Init could change
        // meanwhile.
        plugin::PluginDelegate* delegate = delegate_;
        std::lock_guard<std::mutex> lock(mutex_);
        threads_.emplace_back([callback, delegate, event]() mutable {
            event.code = 0;
            event.response = delegate ? delegate->CloseWindowByWindowId(7) : -1;
            if (callback)
                callback(event);
        });
    } else if (action == QLatin1String("version")) {
        event.code = 0;
        event.response = QStringLiteral(TEST_PLUGIN_VERSION);
        if (callback)
            callback(event);
    } else {
        return PluginInterface::InvokeMethod(method, args, callback);
    }
    // Handled actions return 0, even "fail": its -3 travels only in the event.
    return 0;
}
