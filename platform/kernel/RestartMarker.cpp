#include "RestartMarker.h"

const char *const RestartMarker::kGuardName = "restart_app_semaphore";
const char *const RestartMarker::kMarkerName = "restart_korvanta";

RestartMarker::RestartMarker()
    : m_guard(QString::fromLatin1(kGuardName))
    , m_marker(QString::fromLatin1(kMarkerName))
{
}

RestartMarker::~RestartMarker()
{
    end();
}

bool RestartMarker::begin(int timeoutMs)
{
    if (!m_guard.lock(timeoutMs)) {
        qWarning("RestartMarker::begin: guard not taken: %s", qPrintable(m_guard.errorString()));
        return false;
    }
    // Another tool may still hold the marker between its guard release and its end.
    if (!m_marker.lock(timeoutMs)) {
        qWarning("RestartMarker::begin: marker not taken: %s", qPrintable(m_marker.errorString()));
        m_guard.unlock();
        return false;
    }
    return true;
}

void RestartMarker::releaseGuard()
{
    m_guard.unlock();
}

void RestartMarker::end()
{
    m_marker.unlock();
    m_guard.unlock();
}

bool RestartMarker::inProgress(int timeoutMs)
{
    NamedMutex guard(QString::fromLatin1(kGuardName));
    if (!guard.lock(timeoutMs)) {
        // Still taken: a live tool is clearing. Any other failure (no runtime folder) must not keep
        // the browser from starting.
        return NamedMutex::isHeld(QString::fromLatin1(kGuardName));
    }
    const bool held = NamedMutex::isHeld(QString::fromLatin1(kMarkerName));
    guard.unlock();
    return held;
}
