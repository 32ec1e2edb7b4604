#include "settings/wipe_secret.h"

#include <cstring>

namespace zephran {

void WipeSecret(void* octets, std::size_t count) {
    // memset at its own speed (a call wipes some kilobytes); the empty
    // statement claims to read the memory, so the stores are not dropped as dead.
    std::memset(octets, 0, count);
    __asm__ __volatile__("" : : "r"(octets) : "memory");
}

} // namespace zephran
