/*
 * Turns a list of variants into the C arrays that a library call takes. The constructor collects
 * copies in vectors and then moves the pointers and sizes into malloc'd arrays; the destructor
 * frees them, so the pointers are valid only while the object lives.
 */
#include "DeviceArguments.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Asks for at least one byte, because malloc(0) may return null.
void* copyOf(const void* data, size_t size)
{
    void* buffer = std::malloc(size == 0 ? 1 : size);
    if (buffer && size)
        std::memcpy(buffer, data, size);
    return buffer;
}

} // namespace

DeviceArguments::DeviceArguments(const QVariantList& args)
{
    std::vector<void*> values;
    std::vector<int> sizes;
    values.reserve(size_t(args.size()));
    sizes.reserve(size_t(args.size()));
    for (const QVariant& arg : args) {
        // The variant's exact type decides and nothing is converted. A skipped value leaves no
        // gap: 5, a list and true give argc 2, with the bool at argv[1].
        switch (static_cast<QMetaType::Type>(arg.userType())) {
        case QMetaType::Int: {
            const qint32 value = arg.toInt();
            values.push_back(copyOf(&value, sizeof value));
            sizes.push_back(int(sizeof value));
            break;
        }
        case QMetaType::Double: {
            const double value = arg.toDouble();
            values.push_back(copyOf(&value, sizeof value));
            sizes.push_back(int(sizeof value));
            break;
        }
        case QMetaType::Bool: {
            const char value = arg.toBool() ? 1 : 0;
            values.push_back(copyOf(&value, 1));
            sizes.push_back(1);
            break;
        }
        case QMetaType::QString: {
            const QByteArray bytes = arg.toString().toLocal8Bit();
            // Up to the first NUL; the size says what the library may read.
            const size_t length = std::strlen(bytes.constData());
            // One byte more than the reported size: "abc" takes 4 bytes and reports 3.
            char* text = static_cast<char*>(std::malloc(length + 1));
            std::memcpy(text, bytes.constData(), length);
            text[length] = '\0';
            values.push_back(text);
            sizes.push_back(int(length));
            break;
        }
        default:
            break;
        }
    }
    if (values.empty())
        return;
    m_argc = int(values.size());
    m_argv = static_cast<void**>(std::malloc(values.size() * sizeof(void*)));
    m_sizes = static_cast<int*>(std::malloc(sizes.size() * sizeof(int)));
    std::memcpy(m_argv, values.data(), values.size() * sizeof(void*));
    std::memcpy(m_sizes, sizes.data(), sizes.size() * sizeof(int));
}

DeviceArguments::~DeviceArguments()
{
    for (int i = 0; i < m_argc; ++i)
        std::free(m_argv[i]);
    std::free(m_argv);
    std::free(m_sizes);
}
