#pragma once
// One worker of HttpEngine's pool: each run carries out the task it was given last, then reports.
//
// Threads: the object belongs to the engine's thread; the task runs on the worker thread. The task
// is replaced only while the worker is not running.

#include <QThread>

#include <functional>

class HttpEngineThread : public QThread {
    Q_OBJECT
public:
    HttpEngineThread();
    // Stops the worker (ending a nested wait of its task) and waits for it.
    ~HttpEngineThread() override;

    void setTask(std::function<void()> work);

signals:
    void HttpEngineThreadFinished(bool successful);

protected:
    void run() override;

private:
    std::function<void()> task;
};
