/*
 * Runs the task once per start, then emits the finished signal; destruction joins the thread
 * before dropping the task.
 */
#include "HttpEngineThread.h"

HttpEngineThread::HttpEngineThread() = default;

HttpEngineThread::~HttpEngineThread()
{
    requestInterruption();
    quit();
    wait();
    task = nullptr;
}

void HttpEngineThread::setTask(std::function<void()> work)
{
    task = std::move(work);
}

void HttpEngineThread::run()
{
    if (task)
        task();
    emit HttpEngineThreadFinished(true);
}
