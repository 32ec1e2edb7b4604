// The settings on POSIX systems: the environment only.
#include "snmp/community.h"
#include "snmp/trace.h"

#include <cstdlib>
#include <cstring>

namespace zephran {

CommunitySetting ReadCommunitySetting(SnmpCommunity& community) {
    if (FindCommunitySource() == CommunitySource::kDefault)
        return CommunitySetting::kNotConfigured;
    const char* text = std::getenv(kCommunityEnvironmentVariable);
    return CommunityFromText(text, text != nullptr ? std::strlen(text) : 0, community);
}

bool ReadTraceSetting(char (&path)[kTracePathCapacity]) {
    const char* text = std::getenv(kTraceEnvironmentVariable);
    if (text == nullptr || *text == '\0')
        return false;
    const std::size_t n = std::strlen(text);
    if (n >= kTracePathCapacity)
        return false;
    std::memcpy(path, text, n + 1);
    return true;
}

} // namespace zephran
