/*
 * Prepares the process environment for the engine and hands out profiles. initializeCef first
 * sends sub-processes to CefExecuteProcess, then sets the engine's environment variables and
 * registers the bridge scheme, which has to happen before an engine object exists. Profiles made
 * here are attached to RenderHost and given a cookie cache before the caller gets them.
 */
#include "CCefManager.h"

#include "CCefCookie.h"
#include "RenderHost.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QRegularExpression>
#include <QWebEngineProfile>

// Read in initializeCef when the environment is set up, so it has to be assigned before that call.
int CefSettingManager::remote_debugging_port = 0;

namespace {
QWebEngineProfile *g_global = nullptr;
}

bool CefRequestContext::IsGlobal() const { return profile_ == CCefManagerImpl::globalProfile(); }

bool CCefManager::IsBrowserProcess(int argc, char **argv)
{
    // Starts at 1 to skip the program name; an argument such as --type=renderer marks a
    // sub-process.
    for (int i = 1; i < argc; ++i)
        if (argv[i] && QByteArray(argv[i]).startsWith("--type="))
            return false;
    return true;
}

CCefManagerImpl::CCefManagerImpl(const CCefManagerSettings &settings) : settings_(settings) {}

CCefManagerImpl::~CCefManagerImpl() = default;

QByteArray CCefManagerImpl::chromiumFlags(const QByteArray &existing, const std::vector<std::string> &origins)
{
    QList<QByteArray> kept;
    for (const std::string &o : origins) {
        const QByteArray b = QByteArray::fromStdString(o);
        if (b.isEmpty())
            continue;
        bool blank = false;
        for (char c : b)
            blank |= (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f');
        // The kept origins are joined with commas, so one holding a comma would turn into two
        // entries. With existing flags --x and origins a and b the result is --x
        // --unsafely-treat-insecure-origin-as-secure=a,b.
        if (blank || b.contains(',')) {
            qWarning() << "CCefManagerImpl: insecure origin left out (white space or comma):" << b;
            continue;
        }
        kept << b;
    }
    QByteArray flags = existing.trimmed();
    if (!kept.isEmpty()) {
        if (!flags.isEmpty())
            flags += ' ';
        flags += "--unsafely-treat-insecure-origin-as-secure=" + kept.join(',');
    }
    return flags;
}

int CCefManagerImpl::initializeCef(int argc, char **argv)
{
    CefRefPtr<CefApp> app = RenderHost::application();
    if (!IsBrowserProcess(argc, argv))
        return CefExecuteProcess(CefMainArgs(argc, argv), app, nullptr);
    // A repeated call leaves the environment alone; otherwise chromiumFlags would append the
    // origin switch to its own earlier output.
    if (initialized_)
        return -1;
    initialized_ = true;
    // Only takes effect before the first engine object exists.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
            chromiumFlags(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"), settings_.unsafely_treat_insecure_origin_as_secure));
    // The port lets whoever reaches it run script in every page: it is this setting's alone, so an
    // inherited engine variable (which may name any address) does not open it.
    if (CefSettingManager::remote_debugging_port > 0)
        qputenv("QTWEBENGINE_REMOTE_DEBUGGING",
                QByteArray("127.0.0.1:") + QByteArray::number(CefSettingManager::remote_debugging_port));
    else
        qunsetenv("QTWEBENGINE_REMOTE_DEBUGGING");
    RenderHost::registerBridgeScheme();
    return -1;
}

void CCefManagerImpl::quitMessageLoop()
{
    if (QCoreApplication::instance())
        QCoreApplication::quit();
}

void CCefManagerImpl::shutdownCef()
{
    delete g_global;
    g_global = nullptr;
}

QWebEngineProfile *CCefManagerImpl::globalProfile()
{
    // The cache-path switch is looked up when the profile is first needed; later calls return the
    // same profile without reading it again.
    if (!g_global) {
        CefRefPtr<CefCommandLine> cl = CefCommandLine::GetGlobalCommandLine();
        const QString cache = cl->GetSwitchValue("cache-path").toQString();
        if (cache.isEmpty()) {
            g_global = QWebEngineProfile::defaultProfile();
        } else {
            // Giving a storage name is what makes the profile persistent; the constructor without
            // a name makes an off-the-record one.
            g_global = new QWebEngineProfile(QStringLiteral("Default"), qApp);
            g_global->setCachePath(cache);
            g_global->setPersistentStoragePath(cache);
        }
        RenderHost::attachProfile(g_global);
        CCefCookie::watch(g_global);
    }
    return g_global;
}

QWebEngineProfile *CCefManagerImpl::createProfile(const QString &path, QObject *owner)
{
    QWebEngineProfile *p = nullptr;
    if (path.isEmpty()) {
        p = new QWebEngineProfile(owner);  // off the record: nothing reaches the disk
    } else {
        QDir().mkpath(path);
        // The last folder name serves as the storage name: /data/u1 gives u1. A non-null owner
        // deletes the profile as its child.
        p = new QWebEngineProfile(QDir(path).dirName(), owner);
        p->setCachePath(path);
        p->setPersistentStoragePath(path);
    }
    RenderHost::attachProfile(p);
    CCefCookie::watch(p);
    return p;
}

QString CCefManager::cefVersion()
{
    const QString agent = QWebEngineProfile::defaultProfile()->httpUserAgent();
    // The group takes the digits and dots after Chrome/ and so ends at the space before the next
    // agent token.
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("Chrome/([0-9.]+)")).match(agent);
    return match.hasMatch() ? match.captured(1) : QString();
}
