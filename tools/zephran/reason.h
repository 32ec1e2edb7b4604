// The library's reason for a failed query, in words for a person.
#ifndef ZEPHRAN_TOOL_REASON_H
#define ZEPHRAN_TOOL_REASON_H

#include <string>

namespace zephran_tool {

struct QueryFailure {
    int code = 0; // ZephranQueryError; 0: the library named none
    int detail = 0;
    int timeout_ms = 0; // the wait a time-out ended; 0: the exports' own
};

// The calling thread's reason for its last query export.
QueryFailure LastQueryFailure();

// A short phrase ("no answer within 3000 ms"). `community_source` says where
// the community setting came from; the community itself is never shown.
std::string DescribeFailure(const QueryFailure& failure, const std::string& community_source);

// A ZephranV3SettingFault in words ("is plain text where a sealed value is
// expected"), for the SNMPv3 settings and the sealed community alike.
const char* SettingFaultWords(int fault);

// True when the device sent a well-formed answer with our community, even if
// it was not the value asked for: the device is there.
bool DeviceSpoke(const QueryFailure& failure);

// True when the failure came before anything was sent.
bool NothingSent(const QueryFailure& failure);

// The one stderr line for a device that gave no usable answer (no newline).
// `settings`, when not empty, replaces the community's place in it (an
// SNMPv3 run's user and level).
std::string FailureLine(const std::string& shown_address, const QueryFailure& failure,
                        const std::string& community_source, const std::string& settings = "");

} // namespace zephran_tool

#endif
