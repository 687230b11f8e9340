#pragma once
// The clock of the update and report services (check times, wizard labels). Tests set their own.
// Any thread; set the test clock before the services run.

#include <QDateTime>

#include <functional>

namespace VigilClock {

QDateTime now();
qint64 nowUtcSecs();
// An empty function restores the system clock.
void setForTesting(std::function<QDateTime()> clock);

} // namespace VigilClock
