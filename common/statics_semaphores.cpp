// The device-link semaphores live in their own file so that only a program that asks for them
// (deviceLinkSemaphoresHeld) creates them: a named semaphore outlives its processes here.
#include "statics.h"

#include "NamedSemaphore.h"

// A named semaphore takes its count from the process that creates it first; a program linking
// this file creates them before main() and holds them until it ends. Nothing here waits on or
// releases them. The helper service sets the counts itself when its channel starts (statics.h).

namespace {
struct DeviceLinkSemaphores {
    NamedSemaphore answer{QStringLiteral("lockAns_"), 0};
    NamedSemaphore ask{QStringLiteral("lockAsk_"), 1};
    NamedSemaphore response{QStringLiteral("lockRespone_"), 0};
};
const DeviceLinkSemaphores kDeviceLinkSemaphores;
} // namespace

bool deviceLinkSemaphoresHeld()
{
    return kDeviceLinkSemaphores.answer.isValid() && kDeviceLinkSemaphores.ask.isValid()
           && kDeviceLinkSemaphores.response.isValid();
}
