// The SnmpCommunity setting: "tavern" unless an administrator configured
// another community of 1 to 255 octets.
#ifndef ZEPHRAN_SNMP_COMMUNITY_H
#define ZEPHRAN_SNMP_COMMUNITY_H

#include "settings/community_source.h"
#include "snmp/snmp_codec.h"

#include <cstddef>

namespace zephran {

enum class CommunitySetting {
    kNotConfigured, // nothing set: the built-in default applies
    kConfigured,    // a usable value of 1 to 255 octets was read
    kInvalid,       // set, but empty or longer than 255 octets
};

// The administrator's setting, read afresh. kConfigured fills
// `community`.
CommunitySetting ReadCommunitySetting(SnmpCommunity& community);

// Validates one configured text of `length` octets.
CommunitySetting CommunityFromText(const char* text, std::size_t length, SnmpCommunity& community);

// The community for the next request; false when the configured value is
// unusable, in which case nothing may be sent.
bool LoadSnmpCommunity(SnmpCommunity& community);

} // namespace zephran

#endif
