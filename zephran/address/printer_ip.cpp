// Get_PrinterIP: the device address behind an installed printer port.
#include "zephran/zephran.h"

#include "address/printer_address.h"

#include <cstdio>
#include <cstring>

using namespace zephran;

namespace {

// The port-name road accepts names of 3 to 255 characters.
constexpr std::size_t kPortNameShortest = 3;
constexpr std::size_t kPortNameLongest = 255;

// The longest port name whose key path fits kPortKeyPathCapacity.
constexpr std::size_t kRegistryPortNameLongest =
    kPortKeyPathCapacity - (sizeof kStandardTcpIpPortsKey - 1) - 1 - 1;
static_assert(kRegistryPortNameLongest == 948);

// Length of `text`, or `limit + 1` when it is longer than `limit`: no name
// the library accepts is longer, so nothing beyond that is read.
std::size_t BoundedLength(const char* text, std::size_t limit) {
    std::size_t length = 0;
    while (length <= limit && text[length] != '\0')
        ++length;
    return length;
}

void CopyText(char* to, const char* from, std::size_t capacity) {
    const std::size_t length = BoundedLength(from, capacity - 1);
    const std::size_t n = length < capacity ? length : capacity - 1;
    std::memcpy(to, from, n);
    to[n] = '\0';
}

// The address that the port's Standard TCP/IP key holds: "IPAddress", or
// "HostName" when a port set up by name left "IPAddress" empty. An empty
// answer is no answer: reporting success with no address helps nobody.
int ReadPortKeyAddress(const char* port_name, char* address) {
    char key_path[kPortKeyPathCapacity];
    const int composed =
        std::snprintf(key_path, sizeof key_path, "%s\\%s", kStandardTcpIpPortsKey, port_name);
    if (composed < 0 || static_cast<std::size_t>(composed) >= sizeof key_path)
        return 0;
    char value[kPortValueCapacity];
    if (ReadPortValue(key_path, "IPAddress", value) != 1)
        return 0;
    if (value[0] == '\0' && (ReadPortValue(key_path, "HostName", value) != 1 || value[0] == '\0'))
        return 0;
    static_assert(kPortValueCapacity <= kPrinterAddressCapacity);
    CopyText(address, value, kPortValueCapacity);
    return 1;
}

// The host before the first colon of a name like "192.0.2.5:queue".
int AddressFromPortName(const char* port_name, std::size_t length, char* address) {
    if (length < kPortNameShortest || length > kPortNameLongest)
        return 0;
    const char* colon = static_cast<const char*>(std::memchr(port_name, ':', length));
    if (colon == nullptr)
        return 0;
    char host[kHostPartCapacity] = {};
    const std::size_t host_length = static_cast<std::size_t>(colon - port_name);
    static_assert(kPortNameLongest < kHostPartCapacity);
    std::memcpy(host, port_name, host_length);
    if (CheckDottedQuad(host)) {
        static_assert(kPortNameLongest < kPrinterAddressCapacity);
        std::memcpy(address, host, host_length + 1);
        return 1;
    }
    return ResolveHostToDotted(host, address);
}

} // namespace

// A null port name or buffer gives 0: there is nothing to read or nowhere to
// write.
extern "C" ZEPHRAN_API int ZEPHRAN_CALL Get_PrinterIP(const char* port_name, char* address) {
    if (port_name == nullptr || address == nullptr)
        return 0;
    const std::size_t length = BoundedLength(port_name, kRegistryPortNameLongest);
    PlatformVersion version{};
    if (QueryPlatformVersion(&version) && KeepsStandardTcpIpPorts(version)) {
        // Cut to fit, the key path would name another port's key.
        if (length > kRegistryPortNameLongest)
            return 0;
        if (ReadPortKeyAddress(port_name, address) == 1)
            return 1;
        // No key: an LPR-style "host:queue" name still tells its host, and a
        // name without a colon may be a host name itself.
        if (std::memchr(port_name, ':', length) != nullptr)
            return AddressFromPortName(port_name, length, address);
        return ResolveHostToDotted(port_name, address);
    }
    return AddressFromPortName(port_name, length, address);
}
