/*
 * Tells the time from a replaceable function, falling back to the local system clock when none is
 * set.
 */
#include "VigilClock.h"

namespace {
std::function<QDateTime()> g_clock;
}

QDateTime VigilClock::now()
{
    return g_clock ? g_clock() : QDateTime::currentDateTime();
}

qint64 VigilClock::nowUtcSecs()
{
    return now().toSecsSinceEpoch();
}

void VigilClock::setForTesting(std::function<QDateTime()> clock)
{
    g_clock = std::move(clock);
}
