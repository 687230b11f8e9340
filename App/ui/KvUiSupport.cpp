/*
 * Registers the widgets' resources before their style rules are read, and tells whether
 * translucent windows will show as such.
 */
#include "KvUiSupport.h"

#include <QFile>
#include <QGuiApplication>
#include <QX11Info>

#include <mutex>

// At global scope, because Q_INIT_RESOURCE cannot be used inside a namespace.
static void registerUiResources() { Q_INIT_RESOURCE(kv_ui); }

namespace KvUi {

void initResources()
{
    static std::once_flag once;
    std::call_once(once, registerUiResources);
}

QString styleSheet()
{
    initResources();
    QFile file(QStringLiteral(":/Resources/styleSheets/ui_bases.qss"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

bool translucencyAvailable()
{
    if (!QX11Info::isPlatformX11())
        return true;
    return QX11Info::isCompositingManagerRunning();
}

} // namespace KvUi
