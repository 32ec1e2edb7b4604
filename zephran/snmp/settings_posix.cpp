// The settings on POSIX systems: the environment only.
#include "snmp/community.h"
#include "snmp/trace.h"

#include <cstdlib>
#include <cstring>

namespace zephran {

CommunitySetting ReadCommunitySetting(SnmpCommunity& community) {
    const char* text = std::getenv(kCommunityEnvironmentVariable);
    if (text == nullptr)
        return CommunitySetting::kNotConfigured;
    return CommunityFromText(text, std::strlen(text), community);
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
