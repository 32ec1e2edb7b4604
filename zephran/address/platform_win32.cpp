// Get_PrinterIP's platform side on Windows: version, port keys, and the
// socket layer around a look-up.
#include "address/printer_address.h"

#include "common/read_registry_string.h"

#include <winsock2.h>
#include <windows.h>

namespace zephran {

static_assert(kPortValueCapacity == kRegistryStringCapacity);

bool QueryPlatformVersion(PlatformVersion* version) noexcept {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    static_assert(sizeof(OSVERSIONINFOA) == 148);
    // Deprecated because it reports 6.2 to programs without a manifest; that
    // is exactly what the version table expects.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    const BOOL ok = GetVersionExA(&info);
#pragma GCC diagnostic pop
    if (!ok)
        return false;
    version->platform_id = info.dwPlatformId;
    version->major = info.dwMajorVersion;
    version->minor = info.dwMinorVersion;
    return true;
}

int GetPlatformVersionCode() noexcept {
    PlatformVersion version{};
    return QueryPlatformVersion(&version) ? PlatformVersionCode(version) : 0;
}

int ReadPortValue(const char* key_path, const char* value_name, char* value) noexcept {
    return ReadRegistryString(key_path, value_name, value);
}

// Windows Sockets is started and ended around each look-up, so it works
// whether or not the module's own start-up has run in this process.
bool BeginHostLookup() noexcept {
    WSADATA data;
    return WSAStartup(0x0101, &data) == 0;
}

void EndHostLookup() noexcept {
    WSACleanup();
}

} // namespace zephran
