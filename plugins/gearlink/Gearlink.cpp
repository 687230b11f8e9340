/*
 * Routes calls to functions in device libraries and runs the window that installs and removes the
 * devices. InvokeMethod and Request split their text into folders, a library sign and the rest,
 * load the library on first use and keep it in m_libraries until an uninstall or the destructor
 * releases it. Init has to come first, since it sets the service address and creates the registry
 * and its refresh thread. The window shows models that the registry owns, so a replaced list must
 * reach it before the old models are freed.
 */
#include "Gearlink.h"

#include "BusinessLibrary.h"
#include "Config.h"
#include "DeviceArguments.h"
#include "DeviceManage.h"
#include "DeviceManageThread.h"
#include "DevicePaths.h"
#include "PeripheralInstallThread.h"
#include "PeripheralModel.h"
#include "PeripheralTableModel.h"
#include "PeripheralWidget.h"
#include "ProcessMessageType.h"
#include "ProcessWindows.h"
#include "file_utils.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cstdlib>
#include <memory>

#include <dlfcn.h>
#include <link.h>

namespace {

// Numbers the calls for the log and serves as the key in m_timers; it is shared by all Gearlink
// objects in the process.
int g_callCounter = 0;
// In milliseconds; zero or less leaves the configured time-out in force.
int g_timeoutOverrideMs = 0;
// A member left empty falls back to the real dialog.
Gearlink::Prompter g_prompter;

bool askUpdateByDialog()
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("更新提示"), QStringLiteral("当前设备有更新，是否更新"),
                    QMessageBox::Yes | QMessageBox::No);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("确定"));
    box.button(QMessageBox::No)->setText(QStringLiteral("取消"));
    box.setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
    // Closing the box without a choice does not return Yes, so it counts as a refusal.
    return box.exec() == QMessageBox::Yes;
}

// A function the library itself defines, or null. Looking a name up in a library also finds the
// functions of every library it depends on (the C library's getpid or abort, say); a page may call
// only the device library's own.
QFunctionPointer resolveOwnExport(QLibrary* library, const char* name)
{
    const QFunctionPointer symbol = library->resolve(name);
    if (!symbol)
        return nullptr;
    // RTLD_NOLOAD gives a handle for a library that is already loaded and adds a reference, which
    // the dlclose below returns. The link map stays valid after that because the QLibrary still
    // holds the library.
    void* handle = dlopen(QFile::encodeName(library->fileName()).constData(), RTLD_LAZY | RTLD_NOLOAD);
    if (!handle)
        return nullptr;
    link_map* own = nullptr;
    const bool known = dlinfo(handle, RTLD_DI_LINKMAP, &own) == 0;
    dlclose(handle);
    Dl_info info;
    link_map* holder = nullptr;
    // dladdr1 tells which loaded object holds the function's address, and that object must be this
    // very library. For getpid the holder is the C library, so holder differs from own and the
    // name is refused.
    if (!known || !dladdr1(reinterpret_cast<const void*>(symbol), &info, reinterpret_cast<void**>(&holder), RTLD_DL_LINKMAP) || holder != own) {
        qWarning() << "Gearlink: refused" << name << "which the device library does not define itself";
        return nullptr;
    }
    return symbol;
}

// The time-out handler's shared view of one call.
struct CallState {
    // Set by the time-out handler and read once the library function has returned.
    bool timedOut = false;
};

} // namespace

Gearlink::Gearlink()
{
    m_config = Config::instance();
    m_config->initServiceUrls();
    m_serviceUrl = Config::getDevicesServiceUrl();
    // In seconds and at least 120: a configured 30 becomes 120, while 300 stays. timeoutMs() turns
    // it into milliseconds.
    m_timeout = qMax(120, Config::getTimeout());
}

Gearlink::~Gearlink()
{
    qInfo() << "Gearlink::~Gearlink" << m_libraries.size();
    // The window goes before the rest, since its signals lead back into this object.
    delete m_widget;
    m_widget = nullptr;
    if (m_recheckTimer) {
        m_recheckTimer->stop();
        delete m_recheckTimer;
        m_recheckTimer = nullptr;
    }
    // No library function may still be running here, because releasing a library unmaps its code.
    for (QLibrary* library : qAsConst(m_libraries))
        releaseLibrary(library);
    m_libraries.clear();
    qInfo() << "Gearlink::clearThread";
    if (m_thread) {
        m_thread->quit();
        delete m_thread;
        m_thread = nullptr;
    }
    // The call timers are created without a parent, so they have to be disposed of here.
    for (QTimer* timer : qAsConst(m_timers)) {
        timer->stop();
        timer->deleteLater();
    }
    m_timers.clear();
}

QStringList Gearlink::deviceWindowPrefixes()
{
    // Beginnings of window class names; both users compare them in lower case, so the spelling of
    // capitals here does not matter.
    return {QStringLiteral("saomaframe"), QStringLiteral("tfrmreadcard"), QStringLiteral("tfrmeditpwd"),
            QStringLiteral("FNWNS390")};
}

void Gearlink::setPrompterForTesting(const Prompter& prompter) { g_prompter = prompter; }

void Gearlink::setTimeoutForTesting(int ms) { g_timeoutOverrideMs = ms; }

int Gearlink::timeoutMs() const { return g_timeoutOverrideMs > 0 ? g_timeoutOverrideMs : m_timeout * 1000; }

QStringList Gearlink::cachedLibraries() const
{
    QStringList files;
    for (auto it = m_libraries.constBegin(); it != m_libraries.constEnd(); ++it)
        files.append(it.value() ? it.value()->fileName() : QString());
    return files;
}

void Gearlink::Init(plugin::PluginDelegate* delegate)
{
    Q_UNUSED(delegate);
    // The address is set before the thread starts, so that the first refresh already finds it.
    DeviceManage::setServiceUrl(m_serviceUrl);
    // Creates the registry on the plugin's thread, where it has to live; otherwise the refresh
    // thread could be the first to ask for it.
    DeviceManage::instance();
    // A repeated Init keeps the thread and its connection; a second connection would hand the list
    // to the window twice.
    if (!m_thread) {
        m_thread = new DeviceManageThread(this);
        connect(m_thread, &QThread::finished, this, [this] {
            if (m_widget)
                m_widget->setPeripheralList(DeviceManage::instance()->getPeripheralList());
        });
    }
    m_thread->start(QThread::InheritPriority);
    // This may ask the user and open the modal window, in which case Init goes on when that window
    // is closed.
    if (Config::getAutoUpdatePeripheral())
        PeripheralAutoInstall();
    if (!m_recheckTimer) {
        m_recheckTimer = new QTimer(this);
        // Two minutes between refreshes. A tick that finds the previous refresh still running is
        // skipped.
        m_recheckTimer->setInterval(120000);
        connect(m_recheckTimer, &QTimer::timeout, this, [this] {
            if (m_thread && !m_thread->isRunning())
                m_thread->start(QThread::InheritPriority);
        });
    }
    m_recheckTimer->start();
}

void Gearlink::startRegistryThread()
{
    if (m_thread && !m_thread->isRunning())
        m_thread->start(QThread::InheritPriority);
}

void Gearlink::refreshWidgetList()
{
    // The registry replaced its list: the window lets go of the old devices now.
    if (m_widget)
        m_widget->setPeripheralList(DeviceManage::instance()->currentPeripheralList());
}

int Gearlink::InvokeMethod(const QString& method, const QVariantList& args,
                           std::function<void(const CallbackEvent&)> callback)
{
    const int callId = ++g_callCounter;
    QString functionName;

    // This message opens the management window instead of a library. With the real dialog the
    // reply goes out after the user has closed it, since createWidget waits in exec().
    if (ProcessMessageTypeFromName(method.toStdString()) == 0x8003) {
        createWidget(tr("Peripheral management "));
        return ReplyCallbackCode(1, callback);
    }
    // The last argument doubles as the function name sent back in the reply, unless the library
    // supplies another through err.
    if (!args.isEmpty())
        functionName = args.constLast().toString();

    const QStringList parts = method.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (parts.size() < 2)
        return ReplyCallbackCode(-1, callback);
    // "a.b.reader.Open" gives the folders a and b, the sign "reader" and the function "Open";
    // "reader.Open" gives no folders. Empty parts are kept by the split, so "a..Open" has an empty
    // sign, which the check below refuses.
    const int n = parts.size();
    const QStringList folders = parts.mid(0, n - 2);
    const QString libSign = parts.at(n - 2);
    const QString function = parts.at(n - 1);

    // A sign or folder part names one folder level, never a way out of devices/.
    bool plain = device_paths::isPlainPart(libSign);
    for (const QString& folder : folders)
        plain = plain && device_paths::isPlainPart(folder);
    if (!plain) {
        qWarning() << "Gearlink::InvokeMethod" << "refused a library path part";
        return ReplyCallback(-2, callback, functionName);
    }

    // The sign alone is the key. The folders matter while the library is being found, and later
    // calls with the same sign get the cached one.
    const QByteArray key = libSign.toUtf8();
    QLibrary* library = m_libraries.value(key);
    if (!library) {
        library = loadLibrary(libSign, folders);
        // A failed load is not remembered, so a call made after the device has been installed
        // searches again.
        if (library)
            m_libraries.insert(key, library);
    }
    if (!library)
        return ReplyCallback(-2, callback, functionName);
    if (!library->isLoaded())
        library->load();

    // Holds the argument arrays handed to the library, so it must outlive the call; it is released
    // as soon as the call returns.
    auto arguments = std::make_unique<DeviceArguments>(args);

    auto state = std::make_shared<CallState>();
    auto* timer = new QTimer;
    timer->setSingleShot(true);
    timer->setInterval(timeoutMs());
    // The timer belongs to this thread, which the library call occupies, so it can fire during the
    // call when the library lets Qt events run, as a dialog does. It does not abort the call: it
    // marks the call as late and closes the device windows, so that a call waiting on one can
    // return.
    connect(timer, &QTimer::timeout, this, [this, state, functionName, callId] {
        qWarning() << "Gearlink::InvokeMethod time-out" << functionName << callId;
        state->timedOut = true;
        if (QTimer* t = m_timers.take(callId)) {
            t->stop();
            t->deleteLater();
        }
        CloseDeviceWindow(deviceWindowPrefixes());
    });
    if (QTimer* old = m_timers.take(callId)) {
        old->stop();
        old->deleteLater();
    }
    m_timers.insert(callId, timer);
    timer->start();

    // If the time-out has already taken the timer, take() finds null and nothing is deleted twice.
    auto dropTimer = [this, callId] {
        if (QTimer* t = m_timers.take(callId)) {
            t->stop();
            t->deleteLater();
        }
    };

    // A library without this export falls through to the ordinary lookup below, which fails for
    // the same name and answers -3.
    if (function == QLatin1String("callbackKeepalive")) {
        if (auto keepalive = reinterpret_cast<DeviceKeepaliveFunction>(resolveOwnExport(library, "callbackKeepalive"))) {
            // Translates the library's event into the host's type. The host callback is captured
            // by value and may be empty.
            DeviceCallback deviceCallback = [callback](const DeviceCallbackEvent& event) {
                if (!callback)
                    return;
                CallbackEvent answer;
                answer.code = event.code;
                answer.msg = event.msg;
                answer.funcName = event.funcName;
                answer.response = QVariant(QString::fromStdString(event.response));
                callback(answer);
            };
            // An exception from the library stops here and becomes the answer -200. The
            // keepalive's own result is merely logged; its answers travel through deviceCallback.
            try {
                const int result = keepalive(arguments->argc(), arguments->argv(), &deviceCallback, arguments->sizes());
                qInfo() << "invokeMethodWithCallback result=" << result;
            } catch (...) {
                qWarning() << "Gearlink::InvokeMethod" << "here, Got error...";
                ReplyCallback(-200, callback, functionName);
            }
            arguments.reset();
            dropTimer();
            return 0;
        }
    }

    const QByteArray symbol = function.toUtf8();
    // A method that ends in a dot, such as "reader.", has an empty function name and is answered
    // with -3 like an unknown one.
    auto invoke = symbol.isEmpty() ? nullptr : reinterpret_cast<DeviceInvokeFunction>(resolveOwnExport(library, symbol.constData()));
    if (!invoke) {
        qWarning() << "Can not resolve subtract invoke" << function;
        dropTimer();
        return ReplyCallback(-3, callback, functionName);
    }

    qInfo() << "Invoke Method Begin" << function << callId;
    // One pending raise serves every call that starts before it runs.
    if (!m_raisePending) {
        m_raisePending = true;
        // Set up before the call because invoke may block while its window is open; the raise then
        // runs from the event loop that the window keeps going.
        QTimer::singleShot(50, this, [this] {
            m_raisePending = false;
            RaiseDeviceWindows(deviceWindowPrefixes(), true);
        });
    }
    // Both start as null because the library may leave them unset. What it does set must come from
    // malloc, since it is released with free() below.
    char* out = nullptr;
    char* err = nullptr;
    const int result = invoke(arguments->argc(), arguments->argv(), &out, &err, arguments->sizes());
    qInfo() << "invokeMethod result=" << result;
    arguments.reset();

    QString output;
    if (out) {
        output = QString::fromLocal8Bit(out);
        std::free(out);
    } else {
        output = QStringLiteral("Get output data invaild");
    }
    // The second text replaces the function name in the reply; it is not used as the error
    // message.
    if (err) {
        functionName = QString::fromLocal8Bit(err);
        std::free(err);
    }
    qInfo() << "invokeMethod result=" << output.size() << "characters";
    dropTimer();

    // Lateness outweighs the result: a call that returns 0 after the time-out is still answered
    // with -100, and its output is dropped.
    if (state->timedOut)
        return ReplyCallback(-100, callback, functionName);
    if (callback) {
        CallbackEvent event;
        event.code = result;
        event.funcName = functionName.toStdString();
        // The output changes place with the result. Code 0 with "123" puts "123" in response; code
        // 5 with "no card" puts "no card" in msg and leaves response an empty string.
        if (result == 0) {
            event.response = QVariant(output);
        } else {
            event.msg = output.toStdString();
            event.response = QVariant(QString());
        }
        callback(event);
    }
    // 0 says that the function was called; the library's own code is in the event.
    return 0;
}

QLibrary* Gearlink::loadLibrary(const QString& libSign, const QStringList& folders)
{
    if (libSign.isEmpty()) {
        qWarning() << "Gearlink::loadLibrary" << "libSign is empty ";
        return nullptr;
    }
    DeviceManage* registry = DeviceManage::instance();
    const QString dllName = registry->getBusinessLibName(libSign);
    const QString fileName = device_paths::libraryFileName(dllName);
    QString folderPath;
    for (const QString& folder : folders)
        folderPath += folder + QLatin1Char('/');
    qInfo() << "Gearlink::loadLibrary" << "1" << dllName;
    qInfo() << "Gearlink::loadLibrary" << "2" << folderPath;

    const QString devices = device_paths::devicesFolder();
    const QString registered = registry->findBusinessLibPath(libSign, folderPath);
    // The order decides which copy wins. For the sign "reader", the name "Rd.dll" and the folder
    // a, it is devices/reader/libRd.so, the path the registry knows, devices/a/libRd.so, and last
    // libRd.so beside the program.
    QStringList attempts;
    attempts << device_paths::inside(devices, libSign + QLatin1Char('/') + fileName);
    qInfo() << "Gearlink::loadLibrary" << "3" << attempts.last();
    qInfo() << "Gearlink::loadLibrary" << "4" << registered;
    attempts << (registered.isEmpty() ? QString() : device_paths::inside(devices, device_paths::libraryFileName(registered)));
    attempts << device_paths::inside(devices, folderPath + fileName);
    qInfo() << "Gearlink::loadLibrary" << "5" << attempts.last();
    attempts << device_paths::inside(file_utils::appDir(), fileName);

    auto* library = new QLibrary;
    for (const QString& path : qAsConst(attempts)) {
        // inside() gives an empty path for a name that would leave its folder, and such an attempt
        // is skipped.
        if (path.isEmpty() || !QFileInfo(path).isFile())
            continue;
        library->setFileName(path);
        // A file that exists but does not load does not end the search. On success the caller owns
        // the returned library.
        if (library->load())
            return library;
    }
    qWarning() << "load library error:" << library->errorString();
    delete library;
    return nullptr;
}

QString Gearlink::Request(const QString& text)
{
    const QStringList parts = text.split(QStringLiteral("://"), Qt::KeepEmptyParts);
    if (parts.size() < 2)
        return QStringLiteral("Can't find business bevice sign");
    const int n = parts.size();
    const QString libSign = parts.at(n - 2);
    const QStringList folders = parts.mid(0, n - 2);
    bool plain = device_paths::isPlainPart(libSign);
    for (const QString& folder : folders)
        plain = plain && device_paths::isPlainPart(folder);
    if (!plain)
        return QString();
    // Shares the cache with InvokeMethod, so a library loaded by one is used by the other.
    const QByteArray key = libSign.toUtf8();
    QLibrary* library = m_libraries.value(key);
    if (!library) {
        library = loadLibrary(libSign, folders);
        if (library)
            m_libraries.insert(key, library);
    }
    if (!library)
        return QString();
    if (!library->isLoaded())
        library->load();
    auto request = reinterpret_cast<DeviceRequestFunction>(resolveOwnExport(library, "request"));
    if (!request) {
        qWarning() << "Can not resolve subtract";
        return QString();
    }
    // The request goes out as Latin-1, while the answer is read as UTF-8. The answer must come
    // from malloc, and a null one gives an empty result.
    const QByteArray latin = text.toLatin1();
    const char* answer = request(latin.constData());
    QString result;
    if (answer) {
        result = QString::fromUtf8(answer);
        std::free(const_cast<char*>(answer));
    }
    qInfo() << "Gearlink::Request" << result.size() << "characters";
    return result;
}

void Gearlink::OnPeripheralReceived(const QObject* peripherals)
{
    if (!peripherals)
        return;
    // The host's list: one child object a record, with the properties "id" (the device
    // identifier) and "businessLibName" (its business-library file name).
    for (const QObject* record : peripherals->children()) {
        // A new model for each child, since addPeripheral takes it over. A child lacking one of
        // the properties gives an empty string there and is still added.
        auto* model = new PeripheralModel;
        model->setPeripheralId(record->property("id").toString());
        model->setPeripheralBusinessLibName(record->property("businessLibName").toString());
        DeviceManage::instance()->addPeripheral(model);
    }
}

void Gearlink::CloseDeviceWindow(const QStringList& prefixes)
{
    // Limited to windows of this process, so another program's window with a matching class name
    // is left alone.
    for (const xwindows::TopLevelWindow& window : xwindows::listTopLevel(QCoreApplication::applicationPid())) {
        const QString className = QString::fromStdString(window.className).toLower();
        qInfo() << "Gearlink::CloseDeviceWindow" << "className=" << className;
        for (const QString& prefix : prefixes) {
            if (className.startsWith(prefix.toLower())) {
                xwindows::close(window.id);
                // One match is enough; going on could send the same window a second close.
                break;
            }
        }
    }
}

void Gearlink::RaiseDeviceWindows(const QStringList& prefixes, bool raise)
{
    for (const xwindows::TopLevelWindow& window : xwindows::listTopLevel(QCoreApplication::applicationPid())) {
        const QString className = QString::fromStdString(window.className).toLower();
        bool match = false;
        for (const QString& prefix : prefixes)
            match = match || className.startsWith(prefix.toLower());
        if (!match)
            continue;
        if (raise) {
            // Topmost is cleared and then set, so that the request is a change even for a window
            // that already had it.
            xwindows::setTopMost(window.id, false);
            xwindows::setTopMost(window.id, true);
            xwindows::activate(window.id);
            xwindows::click(window.id);
        } else {
            xwindows::setTopMost(window.id, false);
        }
    }
}

void Gearlink::createWidget(const QString& mode)
{
    // An empty mode means the automatic update and any other text a window opened by hand.
    // onInstallThreadFinished reads it later to decide whether to close the window.
    m_mode = mode;
    if (!m_widget) {
        m_widget = new PeripheralWidget;
        connect(m_widget, &PeripheralWidget::installAll, this, &Gearlink::installPeripheralList, Qt::UniqueConnection);
        connect(m_widget, &PeripheralWidget::uninstall, this, &Gearlink::uninstallPeripheralList, Qt::UniqueConnection);
        // The registry emits this on the same thread, so the slot runs inside the emit and the
        // window has dropped the old models before they are freed.
        connect(DeviceManage::instance(), &DeviceManage::peripheralListReplaced, this, &Gearlink::refreshWidgetList,
                Qt::UniqueConnection);
    }
    // The refresh runs in the background: the window opens with the list as it stands, and the
    // thread's finished signal brings the new one.
    startRegistryThread();
    const QList<PeripheralModel*> list = DeviceManage::instance()->getPeripheralList();
    qInfo() << "Gearlink::createWidget" << list.size();
    if (!list.isEmpty()) {
        if (!mode.isEmpty()) {
            m_widget->setPeripheralList(list);
        } else {
            // In automatic mode the devices with a pending update are ticked for the user, and the
            // install button is then pressed for them.
            for (PeripheralModel* device : list) {
                if (device->peripheralIsNeedUpdate() == QLatin1String("true"))
                    device->setChecked(true);
            }
            m_widget->setPeripheralList(list);
            // Queued because the dialog is not running yet; its event loop delivers the click once
            // exec() has begun.
            QMetaObject::invokeMethod(m_widget->installButton(), "clicked", Qt::QueuedConnection);
        }
    } else {
        startRegistryThread();
    }
    if (g_prompter.showModal) {
        g_prompter.showModal(m_widget);
    } else {
        m_widget->exec();
    }
    if (m_widget) {
        m_widget->raise();
        m_widget->activateWindow();
    }
}

void Gearlink::PeripheralAutoInstall()
{
    startRegistryThread();
    // These models are read from the local file and belong to this function, apart from those the
    // window shows, so they are deleted once the flags have been read.
    const QList<PeripheralModel*> local = DeviceManage::instance()->getLocalPeripheralList();
    bool pending = false;
    for (const PeripheralModel* record : local)
        pending = pending || record->peripheralIsNeedUpdate() == QLatin1String("true");
    qDeleteAll(local);
    if (!pending)
        return;
    const bool yes = g_prompter.askUpdate ? g_prompter.askUpdate() : askUpdateByDialog();
    // The empty mode makes the window tick the pending devices and start installing by itself.
    if (yes)
        createWidget(QString());
}

// The window's progress line, telling that the action begins; null (and said so on the line) when
// there is no window or nothing chosen to act on.
DownloadProgress* Gearlink::beginListAction(const QList<PeripheralModel*>& list, const QString& status)
{
    if (!m_widget)
        return nullptr;
    DownloadProgress* progress = m_widget->progress();
    if (list.isEmpty()) {
        progress->downloadStatus(tr("There are no installable items in the selected list!"));
        return nullptr;
    }
    progress->downloadStatus(status);
    return progress;
}

void Gearlink::installPeripheralList(QList<PeripheralModel*> list)
{
    DownloadProgress* progress = beginListAction(list, tr("Install begin!"));
    if (!progress)
        return;
    auto* thread = new PeripheralInstallThread(list);
    // The thread reports from outside the window's thread; queued delivery brings its signals
    // here, where widgets may be touched.
    connect(thread, &PeripheralInstallThread::OnThreadFinished, this, &Gearlink::onInstallThreadFinished,
            Qt::QueuedConnection);
    connect(thread, &PeripheralInstallThread::OnDownloadThreadProgress, this, &Gearlink::OnDownloadThreadProgress,
            Qt::QueuedConnection);
    connect(thread, &PeripheralInstallThread::OnDownloadThreadFinished, this, &Gearlink::OnDownloadThreadFinished,
            Qt::QueuedConnection);
    connect(thread, &PeripheralInstallThread::OnDownloadThreadStatus, this, &Gearlink::OnDownloadThreadStatus,
            Qt::QueuedConnection);
    thread->start(QThread::InheritPriority);
    // Removing is blocked while files are being installed; onInstallThreadFinished enables it
    // again, whether or not the installation succeeded.
    m_widget->removeButton()->setEnabled(false);
}

void Gearlink::onInstallThreadFinished(bool succeeded)
{
    qInfo() << "Gearlink: installation finished" << succeeded;
    if (!m_widget)
        return;
    m_widget->setPeripheralList(DeviceManage::instance()->getPeripheralList());
    m_widget->removeButton()->setEnabled(true);
    m_widget->hideProgressLater(5000);
    // Closing the window ends exec() in createWidget, so the automatic update finishes without a
    // further click. A window opened by hand stays.
    if (m_mode.isEmpty())
        m_widget->close();
}

void Gearlink::uninstallPeripheralList(QList<PeripheralModel*> list)
{
    DownloadProgress* progress = beginListAction(list, tr("Uninstall begin!"));
    if (!progress)
        return;
    // The identifiers are gathered first because both the cached libraries and the files on disk
    // are found by them.
    QStringList ids;
    for (const PeripheralModel* model : list)
        ids.append(model->peripheralId());
    // The libraries of these devices go before their files do.
    evictLibraries(ids);
    DeviceManage::instance()->uninstallPeripherals(list);
    // The window is given the list again, so that it shows the state after the removal.
    m_widget->setPeripheralList(DeviceManage::instance()->getPeripheralList());
    progress->downloadStatus(tr("Uninstall finished!"));
    m_widget->installButton()->setEnabled(true);
    m_widget->hideProgressLater(5000);
}

void Gearlink::releaseLibrary(QLibrary* library)
{
    if (!library)
        return;
    // An optional export that lets the library give up what it holds; it has to run while the code
    // is still mapped.
    if (auto freeLibrarys = reinterpret_cast<DeviceFreeFunction>(resolveOwnExport(library, "FreeLibrarys")))
        freeLibrarys();
    // Deleting a QLibrary does not unload it, so the unload is asked for explicitly.
    if (library->isLoaded())
        library->unload();
    delete library;
}

void Gearlink::evictLibraries(const QStringList& ids)
{
    const QString devices = device_paths::devicesFolder();
    for (auto it = m_libraries.begin(); it != m_libraries.end();) {
        QLibrary* library = it.value();
        // A library goes if its sign is one of the identifiers or its file lies in that device's
        // folder. For "r1" this takes the key "r1" and a library with the sign "reader" loaded
        // from devices/r1/, but the slash in the comparison spares devices/r10/.
        bool match = ids.contains(QString::fromUtf8(it.key()));
        for (const QString& id : ids) {
            const QString folder = device_paths::isPlainPart(id) ? device_paths::inside(devices, id) : QString();
            match = match || (!folder.isEmpty() && library && library->fileName().startsWith(folder + QLatin1Char('/')));
        }
        if (match) {
            releaseLibrary(library);
            // erase() returns the next entry; advancing the erased iterator would be invalid.
            it = m_libraries.erase(it);
        } else {
            ++it;
        }
    }
}

void Gearlink::OnDownloadThreadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    // Queued reports can arrive when there is no window, hence the test.
    if (m_widget)
        m_widget->progress()->downloadProgress(bytesReceived, bytesTotal);
}

void Gearlink::OnDownloadThreadFinished(const QString& filePath, bool succeeded)
{
    Q_UNUSED(filePath);
    // Logged and nothing more: the window is updated when the installation as a whole ends, in
    // onInstallThreadFinished.
    qInfo() << "Gearlink::OnDownloadThreadFinished" << succeeded;
}

void Gearlink::OnDownloadThreadStatus(const QString& status)
{
    if (m_widget)
        m_widget->progress()->downloadStatus(status);
}
