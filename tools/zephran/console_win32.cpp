/*
 * Tells on Windows whether stderr is a terminal and which community applies: environment, then
 * registry, then default. The first one found decides, even if it is unusable.
 */
#include "console.h"

#include <windows.h>

#include <io.h>
#include <stdio.h>
#include <cstring>

namespace zephran_tool {

namespace {

constexpr DWORD kValueCapacity = 512;

} // namespace

bool StderrIsTerminal() {
    return _isatty(_fileno(stderr)) != 0;
}

CommunityInUse DescribeCommunitySetting() {
    char value[kValueCapacity] = {};
    // An empty variable also returns 0, so the last error is cleared first; afterwards only
    // ERROR_ENVVAR_NOT_FOUND means that the variable is absent.
    SetLastError(ERROR_SUCCESS);
    const DWORD n = GetEnvironmentVariableA("ZEPHRAN_SNMP_COMMUNITY", value, kValueCapacity);
    if (n > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND)
        return {"the environment variable ZEPHRAN_SNMP_COMMUNITY", n == 6};

    std::memset(value, 0, sizeof value);
    // The last byte is held back and stays zero, so the text is terminated whatever type of value
    // is stored.
    DWORD size = sizeof value - 1;
    const LONG status = RegGetValueA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brivane\\ZEPHRAN",
                                     "SnmpCommunity", RRF_RT_ANY, nullptr, value, &size);
    if (status == ERROR_FILE_NOT_FOUND)
        return {"the built-in default", true};
    // The library takes the text up to its first zero byte.
    const bool six = status == ERROR_SUCCESS && strnlen(value, sizeof value) == 6;
    return {"the registry value HKLM\\SOFTWARE\\Brivane\\ZEPHRAN\\SnmpCommunity", six};
}

} // namespace zephran_tool
