// Get_PrinterIP's platform side on POSIX systems: no Windows version and no
// port keys, so every name takes the port-name road.
#include "address/printer_address.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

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

// getaddrinfo keeps no shared answer, so look-ups on several threads at once
// do not disturb each other.
int ResolveHostToDotted(const char* host, char* address) noexcept {
    if (host == nullptr || host[0] == '\0')
        return 0;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr)
        return 0;
    int result = 0;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
            const in_addr stored = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr;
            unsigned char bytes[4];
            static_assert(sizeof stored == sizeof bytes);
            std::memcpy(bytes, &stored, sizeof bytes);
            FormatDottedQuad(bytes, address);
            result = 1;
            break;
        }
    }
    freeaddrinfo(found);
    return result;
}

} // namespace zephran
