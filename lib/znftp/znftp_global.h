/*
 * Gives marked symbols default visibility while ZNFTP_LIBRARY is defined; otherwise the macro is
 * empty.
 */
#pragma once

#if defined(ZNFTP_LIBRARY)
#define ZNFTP_EXPORT __attribute__((visibility("default")))
#else
#define ZNFTP_EXPORT
#endif
