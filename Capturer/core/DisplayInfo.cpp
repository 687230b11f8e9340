/*
 * Tracks the monitors through the application's screen signals and caches the size of the desktop
 * they form. Each screen change is passed on as added or removed and then as changed, whose first
 * receiver, update, measures again.
 */
#include "DisplayInfo.h"

#include <QDebug>
#include <QGuiApplication>
#include <QScreen>

namespace {
// maxSize reads this without creating the instance, so it stays (0, 0) until instance() is first
// called.
QSize g_maxSize(0, 0);
}

DisplayInfo &DisplayInfo::instance()
{
    static DisplayInfo info;
    return info;
}

DisplayInfo::DisplayInfo()
{
    // update first, so every later receiver of changed already sees the new size.
    connect(this, &DisplayInfo::changed, this, &DisplayInfo::update);
    // added goes out before changed, so its receivers still see the old maxSize; those needing the
    // new one should use changed.
    connect(qApp, &QGuiApplication::screenAdded, this, [this](QScreen *screen) {
        emit added(screen);
        emit changed();
    });
    connect(qApp, &QGuiApplication::screenRemoved, this, [this](QScreen *screen) {
        emit removed(screen);
        emit changed();
    });
    update();
}

DisplayInfo::~DisplayInfo()
{
    qInfo() << "DisplayInfo::~DisplayInfo";
}

QSize DisplayInfo::maxSize()
{
    return g_maxSize;
}

QList<QScreen *> DisplayInfo::screens()
{
    QList<QScreen *> list = QGuiApplication::screens();
    QScreen *primary = QGuiApplication::primaryScreen();
    if (primary && list.removeOne(primary))
        list.prepend(primary);
    return list;
}

QSize DisplayInfo::virtualSize(const QList<QRect> &geometries)
{
    QSize size(0, 0);
    // Monitors of 1920 x 1080 and 1280 x 1024 give 3200 x 1080.
    for (const QRect &geometry : geometries) {
        size.setWidth(size.width() + geometry.width());
        size.setHeight(qMax(size.height(), geometry.height()));
    }
    return size;
}

void DisplayInfo::update()
{
    const QList<QScreen *> list = screens();
    qInfo() << "[Capturer] Screen Number: " << list.size();
    QList<QRect> geometries;
    for (QScreen *screen : list) {
        qInfo() << "[Capturer] Screen:" << screen->name() << screen->geometry() << screen->devicePixelRatio()
                << screen->logicalDotsPerInch();
        geometries.append(screen->geometry());
    }
    g_maxSize = virtualSize(geometries);
    qInfo() << "[Capturer] Vitual Desktop Max Size: " << g_maxSize;
}
