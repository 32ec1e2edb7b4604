// Address look-ups on Windows.
#include "snmp/host_lookup.h"
#include "snmp/socket_address.h"

#include <cstring>

namespace zephran {

bool ParseDottedIpv4(const char* text, DeviceSocketAddress* address) noexcept {
    const unsigned long dotted = inet_addr(text);
    if (dotted == INADDR_NONE)
        return false;
    const std::uint32_t stored = static_cast<std::uint32_t>(dotted);
    address->family = DeviceFamily::kIpv4;
    std::memcpy(address->octets, &stored, kIpv4Octets);
    address->scope_id = 0;
    return true;
}

namespace {

// Longest interface name if_indextoname writes (IF_NAMESIZE of netioapi.h).
constexpr std::size_t kInterfaceNameCapacity = 257;
constexpr char kIpHelperDll[] = "\\iphlpapi.dll";

// if_indextoname comes with Windows Vista; the library still loads where it
// is missing, and there a zone is taken unchecked, as before. Loaded from the
// system folder only.
bool InterfaceIndexExists(std::uint32_t index) {
    char path[MAX_PATH];
    const UINT n = GetSystemDirectoryA(path, MAX_PATH);
    if (n == 0 || n + sizeof kIpHelperDll > MAX_PATH)
        return true;
    std::memcpy(path + n, kIpHelperDll, sizeof kIpHelperDll);
    const HMODULE helper = LoadLibraryA(path);
    if (helper == nullptr)
        return true;
    using IndexToName = char*(WINAPI*)(ULONG, char*);
    // Through void(*)(): GetProcAddress's type is no function's own.
    const auto to_name = reinterpret_cast<IndexToName>(
        reinterpret_cast<void (*)()>(GetProcAddress(helper, "if_indextoname")));
    char name[kInterfaceNameCapacity];
    const bool exists = to_name == nullptr || to_name(index, name) != nullptr;
    FreeLibrary(helper);
    return exists;
}

// gethostbyname keeps its result per thread on Windows, so concurrent
// callers do not see each other's answers. It is the road for IPv4 names, so
// that a name gives the address the system's other programs get for it.
bool LookupIpv4Name(const char* host, DeviceSocketAddress* address) {
    const hostent* found = gethostbyname(host);
    if (found == nullptr || found->h_addrtype != AF_INET || found->h_length != 4 ||
        found->h_addr_list == nullptr || found->h_addr_list[0] == nullptr)
        return false;
    address->family = DeviceFamily::kIpv4;
    std::memcpy(address->octets, found->h_addr_list[0], kIpv4Octets);
    address->scope_id = 0;
    return true;
}

} // namespace

bool LookupHostAddress(const char* host, DeviceFamily family, bool numeric_only,
                       DeviceSocketAddress* address) noexcept {
    bool ok;
    if (family == DeviceFamily::kIpv6)
        ok = GetFirstAddressInfo(host, DeviceFamily::kIpv6, numeric_only, address);
    else if (numeric_only)
        ok = ParseDottedIpv4(host, address);
    else
        ok = LookupIpv4Name(host, address);
    if (!ok)
        return false;
    // A numeric zone is taken as it is written; one that names no interface
    // is no usable address, not a send that fails later.
    return address->scope_id == 0 || InterfaceIndexExists(address->scope_id);
}

} // namespace zephran
