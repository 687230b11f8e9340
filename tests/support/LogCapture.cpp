/*
 * Installs a Qt message handler that stores message texts in a file-wide list and then forwards
 * them to the handler it replaced. The constructor empties the list, and the destructor puts the
 * earlier handler back. One mutex guards this shared state between logging threads and the reading
 * test.
 */
#include "LogCapture.h"

#include <QMutex>
#include <QMutexLocker>

namespace kvtest {

namespace {

QMutex g_mutex;
QStringList g_lines;
bool g_active = false;
QtMessageHandler g_previous = nullptr;

void capture(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Copied under the lock but called outside it, so a slow handler does not hold up other
    // logging threads.
    QtMessageHandler previous;
    {
        QMutexLocker lock(&g_mutex);
        if (g_active)
            g_lines.append(message);
        previous = g_previous;
    }
    if (previous)
        previous(type, context, message);
}

} // namespace

LogCapture::LogCapture()
{
    QMutexLocker lock(&g_mutex);
    g_lines.clear();
    g_active = true;
    lock.unlock();
    QtMessageHandler previous = qInstallMessageHandler(capture);
    lock.relock();
    g_previous = previous;
}

LogCapture::~LogCapture()
{
    QtMessageHandler previous;
    {
        QMutexLocker lock(&g_mutex);
        g_active = false;
        previous = g_previous;
    }
    qInstallMessageHandler(previous);
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&g_mutex);
    return g_lines;
}

int LogCapture::count(const QString& text) const
{
    QMutexLocker lock(&g_mutex);
    int n = 0;
    for (const QString& line : qAsConst(g_lines))
        n += line.contains(text) ? 1 : 0;
    return n;
}

void LogCapture::clear()
{
    QMutexLocker lock(&g_mutex);
    g_lines.clear();
}

} // namespace kvtest
