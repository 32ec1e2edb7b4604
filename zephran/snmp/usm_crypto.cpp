// What the protocols' sizes are; the same on every platform.
#include "snmp/usm_crypto.h"

namespace zephran {

namespace {

struct ProtocolSizes {
    std::size_t digest;
    std::size_t mac;
};

// Indexed by AuthProtocol.
constexpr ProtocolSizes kSizes[] = {{0, 0},   {16, 12}, {20, 12}, {28, 16},
                                    {32, 24}, {48, 32}, {64, 48}};
static_assert(sizeof kSizes / sizeof kSizes[0] ==
              static_cast<std::size_t>(AuthProtocol::kSha512) + 1);

ProtocolSizes SizesOf(AuthProtocol protocol) {
    const auto i = static_cast<std::size_t>(protocol);
    return i < sizeof kSizes / sizeof kSizes[0] ? kSizes[i] : kSizes[0];
}

} // namespace

std::size_t DigestLength(AuthProtocol protocol) {
    return SizesOf(protocol).digest;
}

std::size_t MacLength(AuthProtocol protocol) {
    return SizesOf(protocol).mac;
}

} // namespace zephran
