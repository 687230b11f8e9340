/*
 * Holds the single set of browser callbacks, created on first use.
 */
#include "MessageCentreHost.h"

MessageCentreHost &MessageCentreHost::get()
{
    static MessageCentreHost host;
    return host;
}
