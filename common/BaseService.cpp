/*
 * Supplies an empty default start(), so derived services may leave it out.
 */
#include "BaseService.h"

BaseService::BaseService() = default;

BaseService::~BaseService() = default;

void BaseService::start()
{
}
