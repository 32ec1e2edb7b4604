// The community's place on POSIX systems: the environment only.
#include "snmp/community_source.h"

#include <cstdlib>

namespace zephran {

CommunitySource FindCommunitySource() {
    return std::getenv(kCommunityEnvironmentVariable) != nullptr ? CommunitySource::kEnvironment
                                                                 : CommunitySource::kDefault;
}

} // namespace zephran
