/*
 * Runs one registry refresh for a start, and the destructor blocks until a running refresh has
 * returned.
 */
#include "DeviceManageThread.h"

#include "DeviceManage.h"

#include <QDebug>

DeviceManageThread::~DeviceManageThread()
{
    qInfo() << "DeviceManageThread::~DeviceManageThread";
    requestInterruption();
    quit();
    wait();
}

void DeviceManageThread::run()
{
    DeviceManage::instance()->loadPeripheralData();
}
