// Get_PrinterIP's platform side on POSIX systems: no Windows version and no
// port keys, so every name takes the port-name road.
#include "address/printer_address.h"

namespace zephran {

bool QueryPlatformVersion(PlatformVersion*) noexcept {
    return false;
}

int GetPlatformVersionCode() noexcept {
    return 0;
}

int ReadPortValue(const char*, const char*, char*) noexcept {
    return 0;
}

bool BeginHostLookup() noexcept {
    return true;
}

void EndHostLookup() noexcept {}

} // namespace zephran
