/*
 * Keeps the watermark's parameter and turns it into the script that pages run. The constructor
 * restores the parameter from Config, builds the call script and installs three hooks in
 * PageServices for page loads; the destructor takes them out again. setParameter stores first,
 * then rebuilds the script, then notifies, so a window that reacts finds the new state.
 */
#include "WatermarkManager.h"

#include "Config.h"
#include "MainContextImpl.h"
#include "PageServices.h"
#include "RootWindowManagerImpl.h"
#include "Watermark.h"
#include "file_utils.h"

#include <QAtomicPointer>
#include <QDebug>
#include <QMutex>

#include <mutex>

// Q_INIT_RESOURCE must not be expanded inside a namespace.
static void registerWatermarkResources() { Q_INIT_RESOURCE(watermark); }

namespace {
QAtomicPointer<WatermarkManager> g_instance;
QMutex g_mutex;

// The text goes in unescaped between single quotes, so it must hold no quote, backslash or line
// break.
QByteArray callScript(const QByteArray &svg) { return "__svgWM({base64SVG: '" + svg + "'})"; }
} // namespace

WatermarkManager::WatermarkManager()
{
    parameter_.RestoreWatermark(Config::getWatermarkInfo());
    script_ = callScript(Watermark::GenerateSVG(parameter_));
    // Pages ask through these at each main-frame load.
    PageServices &services = PageServices::get();
    // The hooks look the instance up when they run. Calling instance() directly here would
    // deadlock: the constructor runs under g_mutex, which is not recursive.
    services.watermarkEnabled = [] { return Config::getEnableWatermark(); };
    services.watermarkLibrary = [] { return QString::fromUtf8(instance()->libraryScript()); };
    services.watermarkScript = [] { return QString::fromUtf8(instance()->script()); };
}

WatermarkManager::~WatermarkManager()
{
    PageServices &services = PageServices::get();
    services.watermarkEnabled = nullptr;
    services.watermarkLibrary = nullptr;
    services.watermarkScript = nullptr;
    qDebug() << "WatermarkManager::~WatermarkManager";
}

WatermarkManager *WatermarkManager::instance()
{
    if (WatermarkManager *existing = g_instance.loadAcquire())
        return existing;
    QMutexLocker lock(&g_mutex);
    // Tested again under the lock, as another thread may have created the object meanwhile.
    if (!g_instance.loadAcquire())
        g_instance.storeRelease(new WatermarkManager());
    return g_instance.loadAcquire();
}

void WatermarkManager::release()
{
    QMutexLocker lock(&g_mutex);
    // The lock is held until the destructor ends, so a new instance cannot install its hooks
    // before the old one has cleared them.
    delete g_instance.fetchAndStoreAcquire(nullptr);
}

bool WatermarkManager::isEnabled() const { return Config::getEnableWatermark(); }

QByteArray WatermarkManager::libraryScript() const
{
    static std::once_flag once;
    std::call_once(once, registerWatermarkResources);
    return file_utils::readFile(QStringLiteral(":/Resources/html/watermark_svg.js"));
}

QByteArray WatermarkManager::script()
{
    if (script_.isEmpty())
        rebuildScript();
    return script_;
}

void WatermarkManager::rebuildScript()
{
    const QByteArray svg = Watermark::GenerateSVG(parameter_);
    // An empty result leaves the previous script in place.
    if (!svg.isEmpty())
        script_ = callScript(svg);
}

void WatermarkManager::setParameter(const WatermarkParameter &p)
{
    if (!(parameter_ != p))
        return;
    const QColor background = parameter_.backgroundColor;
    parameter_ = p;
    parameter_.backgroundColor = background;
    Config::setWatermarkInfo(parameter_.Watermark());
    rebuildScript();
    notifyWindows(Config::getEnableWatermark());
}

void WatermarkManager::notifyWindows(bool enabled)
{
    if (RootWindowManagerImpl *manager = GetRootWindowManagerImpl())
        manager->NotifyWatermarkChanged(enabled);
    emit windowsNotified(enabled);
}
