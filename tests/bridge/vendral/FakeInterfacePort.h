// Control side of the fake medical-insurance component (libfake_interfaceport.so), for tests.
// The component records every call and answers as told: a status, a result text or type, or a
// hang that lasts until fake_ifport_release().
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void fake_ifport_reset(void);
void fake_ifport_refuse_interface(int refuse);
void fake_ifport_set_status(const char *method, int32_t status);
void fake_ifport_set_text(const char *method, const char *text, int32_t length);
void fake_ifport_set_result_type(const char *method, int32_t type);
void fake_ifport_set_appcode(int32_t appcode);
void fake_ifport_set_hang(const char *method, int hang);
void fake_ifport_release(void);
int fake_ifport_calls(const char *method);
int fake_ifport_in_call(void);
// Copies argument `index` of the last call of `method`; returns its length, -1 when none.
int fake_ifport_argument(const char *method, int index, char *buffer, int capacity);

#ifdef __cplusplus
}
#endif
