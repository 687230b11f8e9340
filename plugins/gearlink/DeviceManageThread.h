#pragma once
// Runs one refresh of the device registry from the equipment service.
//
// Threads: created and started on the plugin's thread; run() is the refresh, on the thread itself.

#include <QThread>

class DeviceManageThread : public QThread {
    Q_OBJECT
public:
    using QThread::QThread;
    ~DeviceManageThread() override;

protected:
    void run() override;
};
