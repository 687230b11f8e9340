// KvComAbi.h: the binary interface between the component layer (kv_com) and a component library.
//
// A component is a shared library named in the class table (ComClassTable.h). It exports one
// function, "kv_com_dispatch", through which every method of every interface it implements is
// called by name. Plain C so that a component can be built with any compiler.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Result of a component call: 0 or positive is success, negative is failure (same values as the
// status codes component callers already know).
typedef int32_t KvHResult;

#define KV_S_OK ((KvHResult)0)
#define KV_E_FAIL ((KvHResult)0x80004005)
#define KV_E_NOINTERFACE ((KvHResult)0x80004002)
#define KV_E_NOTIMPL ((KvHResult)0x80004001)
#define KV_E_INVALIDARG ((KvHResult)0x80070057)
#define KV_E_PROGID_UNKNOWN ((KvHResult)0x800401F3)    // no class table entry for the ProgID
#define KV_E_CLASS_NOT_REGISTERED ((KvHResult)0x80040154) // the entry names no usable library
#define KV_E_LIBRARY_NOT_FOUND ((KvHResult)0x800401F8)   // the library file does not load
#define KV_E_NO_DISPATCH ((KvHResult)0x800401F9)         // the library has no dispatch function
#define KV_E_TIMEOUT ((KvHResult)0x8001011F)            // the call outlived its time-out
#define KV_E_BUSY ((KvHResult)0x8001010A)               // an earlier call is still running

// Value types, numbered like the variant types component authors know.
#define KV_VT_EMPTY 0
#define KV_VT_I4 3
#define KV_VT_BSTR 8

// One argument or result. Strings are UTF-8, NUL-terminated, `length` bytes without the NUL.
// Input strings belong to the caller. Results arrive as KV_VT_EMPTY; a component that returns a
// string allocates it with malloc() and the layer frees it with free().
typedef struct KvComValue {
    int32_t type;
    int32_t i4;
    char *str;
    int32_t length;
} KvComValue;

// Methods every component answers besides those of its interfaces.
#define KV_COM_QUERY_INTERFACE "QueryInterface" // no arguments: KV_S_OK when `iid` is implemented
#define KV_COM_RELEASE "Release"                // no arguments: the object is no longer used

// The exported dispatch function. `iid` is the interface id in registry form
// ("{A41F6C2D-8E73-4B95-A0D6-57C2E9B31F48}"), `method` the method name; `args` holds the method's
// arguments in order, inputs and results alike, as its interface defines them.
typedef KvHResult (*KvComDispatchFunction)(const char *iid, const char *method, KvComValue *args,
                                           int32_t argc);

#define KV_COM_DISPATCH_SYMBOL "kv_com_dispatch"

#ifdef __cplusplus
}
#endif
