/*
 * Finds a module's base name in one pass over its path, remembering where the last component
 * starts and its last dot.
 */
#include "module_state.h"

#include <cstring>

void ComposeAppName(const char* module_path, char (&name)[kAppNameCapacity]) {
    const char* file = module_path;
    const char* dot = nullptr;
    for (const char* p = module_path; *p != '\0'; ++p) {
        if (IsDBCSLeadByte(static_cast<BYTE>(*p)) && p[1] != '\0') {
            ++p;
            continue;
        }
        if (*p == '\\' || *p == '/' || *p == ':') {
            file = p + 1;
            // Forgets a dot in a folder name: "C:\app.v2\tool" gives "tool", while "my.lib.dll"
            // gives "my.lib".
            dot = nullptr;
        } else if (*p == '.') {
            dot = p;
        }
    }
    std::size_t length = dot != nullptr ? static_cast<std::size_t>(dot - file) : std::strlen(file);
    if (length >= kAppNameCapacity)
        length = kAppNameCapacity - 1;
    std::memcpy(name, file, length);
    name[length] = '\0';
}
