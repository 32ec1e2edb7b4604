// What the protocols' sizes are; the same on every platform.
#include "snmp/usm_crypto.h"

namespace zephran {

std::size_t DigestLength(AuthProtocol protocol) {
    switch (protocol) {
    case AuthProtocol::kNone:
        return 0;
    case AuthProtocol::kMd5:
        return 16;
    case AuthProtocol::kSha1:
        return 20;
    case AuthProtocol::kSha224:
        return 28;
    case AuthProtocol::kSha256:
        return 32;
    case AuthProtocol::kSha384:
        return 48;
    case AuthProtocol::kSha512:
        return 64;
    }
    return 0;
}

std::size_t MacLength(AuthProtocol protocol) {
    switch (protocol) {
    case AuthProtocol::kNone:
        return 0;
    case AuthProtocol::kMd5:
    case AuthProtocol::kSha1:
        return 12;
    case AuthProtocol::kSha224:
        return 16;
    case AuthProtocol::kSha256:
        return 24;
    case AuthProtocol::kSha384:
        return 32;
    case AuthProtocol::kSha512:
        return 48;
    }
    return 0;
}

} // namespace zephran
