// The four exports of libVendral.so, in the business-library calling convention of the devices
// plugin: argc values in argv, each described by the byte size in sizes, the last one being the
// name of the page's call-back. out receives a malloc'd, NUL-terminated UTF-8 text that the caller
// frees; err is left untouched. Results: 0 success, -20 arguments missing, -21 component missing
// or failed.
#pragma once

#ifdef __cplusplus
#include "BusinessLibrary.h"

#include <type_traits>
#endif

#define VENDRAL_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

VENDRAL_EXPORT int mv_interface_init(int argc, void **argv, char **out, char **err, int *sizes);
VENDRAL_EXPORT int mv_interface_call(int argc, void **argv, char **out, char **err, int *sizes);
VENDRAL_EXPORT int mv_interface_destroy(int argc, void **argv, char **out, char **err, int *sizes);
VENDRAL_EXPORT int mv_interface_print(int argc, void **argv, char **out, char **err, int *sizes);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
// The exports keep the devices plugin's function type.
static_assert(std::is_same<decltype(&mv_interface_call), DeviceInvokeFunction>::value, "device function type");
static_assert(std::is_same<decltype(&mv_interface_init), DeviceInvokeFunction>::value, "device function type");
#endif
