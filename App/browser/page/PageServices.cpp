/*
 * Builds the shared hook table on the first get() and returns that same instance afterwards.
 */
#include "PageServices.h"

PageServices& PageServices::get()
{
    static PageServices services;
    return services;
}
