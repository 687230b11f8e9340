// DeviceArguments: a page's argument list marshalled the way the devices plugin hands it to a
// business library: argc values, argv pointers to the raw values, sizes in bytes (int 4, double 8,
// bool 1, text its UTF-8 bytes without the NUL); other types are left out.
// Every value ends exactly at a page boundary followed by an inaccessible page, so a library that
// reads one byte past a value faults instead of passing by luck.
#pragma once

#include <QByteArray>
#include <QVariant>
#include <QVariantList>

#include <cstring>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

class DeviceArguments {
public:
    explicit DeviceArguments(const QVariantList &values)
    {
        for (const QVariant &value : values) {
            QByteArray bytes;
            int size = 0;
            switch (value.type()) {
            case QVariant::Int: {
                const qint32 v = value.toInt();
                bytes = QByteArray(reinterpret_cast<const char *>(&v), 4);
                size = 4;
                break;
            }
            case QVariant::Double: {
                const double v = value.toDouble();
                bytes = QByteArray(reinterpret_cast<const char *>(&v), 8);
                size = 8;
                break;
            }
            case QVariant::Bool:
                bytes = QByteArray(1, value.toBool() ? 1 : 0);
                size = 1;
                break;
            case QVariant::String: {
                // The system's 8-bit code page is UTF-8 here.
                const QByteArray text = value.toString().toUtf8();
                bytes = text + '\0';
                size = text.size();
                break;
            }
            default:
                continue;
            }
            argv_.push_back(guarded(bytes));
            sizes_.push_back(size);
        }
    }

    ~DeviceArguments()
    {
        for (const Mapping &m : mappings_)
            munmap(m.base, m.length);
    }

    DeviceArguments(const DeviceArguments &) = delete;
    DeviceArguments &operator=(const DeviceArguments &) = delete;

    int argc() const { return static_cast<int>(argv_.size()); }
    void **argv() { return argv_.empty() ? nullptr : argv_.data(); }
    int *sizes() { return sizes_.empty() ? nullptr : sizes_.data(); }

private:
    struct Mapping {
        void *base;
        size_t length;
    };

    void *guarded(const QByteArray &bytes)
    {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t dataPages = (static_cast<size_t>(bytes.size()) + page - 1) / page + 1;
        const size_t length = (dataPages + 1) * page;
        char *base = static_cast<char *>(
            mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        mprotect(base + dataPages * page, page, PROT_NONE);
        mappings_.push_back({base, length});
        char *start = base + dataPages * page - bytes.size();
        std::memcpy(start, bytes.constData(), static_cast<size_t>(bytes.size()));
        return start;
    }

    std::vector<void *> argv_;
    std::vector<int> sizes_;
    std::vector<Mapping> mappings_;
};
