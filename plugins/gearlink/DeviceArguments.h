#pragma once
// A page call's arguments as a business library receives them: argc plain values in malloc'd
// buffers, an argument array and a size array (both null when nothing was marshalled). Integers,
// doubles, booleans and texts are passed; other values are left out. A text travels in the
// locale's 8-bit encoding up to its first NUL, and its size is the length of what was copied.
//
// Threads: the caller's; one object a call.

#include <QVariantList>

class DeviceArguments {
public:
    explicit DeviceArguments(const QVariantList& args);
    ~DeviceArguments();
    DeviceArguments(const DeviceArguments&) = delete;
    DeviceArguments& operator=(const DeviceArguments&) = delete;

    int argc() const { return m_argc; }
    void** argv() const { return m_argv; }
    int* sizes() const { return m_sizes; }

private:
    int m_argc = 0;
    void** m_argv = nullptr;
    int* m_sizes = nullptr;
};
