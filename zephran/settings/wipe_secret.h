// The wipe of a secret, apart from the keys' cryptography, so that a program
// that only reads the settings links none.
#ifndef ZEPHRAN_SETTINGS_WIPE_SECRET_H
#define ZEPHRAN_SETTINGS_WIPE_SECRET_H

#include <cstddef>

namespace zephran {

// Wipes a key or any other secret so that it does not linger in memory.
void WipeSecret(void* octets, std::size_t count);

} // namespace zephran

#endif
