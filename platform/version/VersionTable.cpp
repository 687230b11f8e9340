#include "VersionTable.h"

#include <cstring>

namespace kv {

namespace {
// Constant-initialised, so a Registrar running during dynamic initialisation always finds them.
const VersionTable::Entry* g_entries = nullptr;
std::size_t g_count = 0;
} // namespace

VersionTable::Registrar::Registrar(const Entry* entries, std::size_t count)
{
    g_entries = entries;
    g_count = count;
}

const char* VersionTable::value(const char* key)
{
    if (!key || !g_entries)
        return nullptr;
    for (std::size_t i = 0; i < g_count; ++i) {
        if (std::strcmp(g_entries[i].key, key) == 0)
            return g_entries[i].value;
    }
    return nullptr;
}

bool VersionTable::hasTable()
{
    return g_entries != nullptr;
}

} // namespace kv
