#pragma once
// The version table compiled into a program: the texts a Windows version resource would carry
// ("ProductName", "ProductCHName", "FileDescription", "LegalCopyright", "ProductVersion",
// "FileVersion", "CompanyName"). CMake's korvanta_version_table() generates the table of a
// target; a program's table is registered before main() runs and read-only afterwards.

#include <cstddef>

namespace kv {

class VersionTable
{
public:
    struct Entry {
        const char* key;
        const char* value; // UTF-8
    };

    // Registers the table of the running program (called by the generated source only).
    struct Registrar {
        Registrar(const Entry* entries, std::size_t count);
    };

    // The running program's text for key, nullptr when there is no table or no such key.
    static const char* value(const char* key);
    static bool hasTable();
};

} // namespace kv
