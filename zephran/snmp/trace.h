// The opt-in request trace: one line per request, for the person who has to
// find out why a printer answers 0. Off unless ZEPHRAN_TRACE (or, on Windows,
// the registry value beside the community) names a file, or "-" for stderr.
#ifndef ZEPHRAN_SNMP_TRACE_H
#define ZEPHRAN_SNMP_TRACE_H

#include "settings/setting_table.h"
#include "snmp/query_reason.h"
#include "snmp/snmp_codec.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zephran {

// A community this long or longer is masked wherever its octets appear;
// a shorter one only in the community fields, since one to three octets
// turn up everywhere in a datagram and masking them would hide the line.
inline constexpr std::size_t kCommunityMaskedEverywhere = 4;

// The trace destination (at most kTracePathCapacity octets with its
// terminator; a longer setting traces nothing), read afresh; false when
// tracing is off.
bool ReadTraceSetting(char (&path)[kTracePathCapacity]);

// What one request did, as far as it got.
struct TraceRecord {
    const char* address;
    std::uint8_t pdu_tag;
    const std::uint8_t* oid;
    std::size_t oid_length;
    const std::uint8_t* request; // null when nothing was sent
    std::size_t request_length;
    const std::uint8_t* answer;     // null when nothing was received
    std::size_t answer_length;      // at most kMaxResponseLength: an oversize answer is cut
    const SnmpCommunity* community; // masked wherever it appears; may be null
    QueryReason reason;
    // An SNMPv3 exchange: its messages carry no community, so they are shown
    // whole (over SNMPv1 the messages' community fields are masked).
    bool snmpv3 = false;
};

// The line itself, without its newline: UTC time, address, kind, name,
// request and answer octets in hex ("-" when there are none), reason. The
// community shows in none of its forms; SNMPv3 messages show whole.
std::string FormatTraceLine(const TraceRecord& record, std::chrono::system_clock::time_point when);

// The same for a community of any length (`community_length` octets).
std::string FormatTraceLine(const TraceRecord& record, const std::uint8_t* community,
                            std::size_t community_length,
                            std::chrono::system_clock::time_point when);

// A short fixed token for a reason, e.g. "timeout" or "malformed:name".
std::string TraceReasonText(const QueryReason& reason);

// Platform: appends `line` (its newline included) to the file at `path` in
// one write, or drops it. Never blocks, never raises a signal in the
// process, and takes nothing but a regular (disk) file.
void AppendTraceToFile(const char* path, const std::string& line) noexcept;

// Platform: the same for standard error, where that cannot block; its
// flags stay as the host set them.
void AppendTraceToStandardError(const std::string& line) noexcept;

// "-" is standard error, anything else a file.
inline void AppendTraceLine(const char* path, const std::string& line) noexcept {
    if (path == nullptr || line.empty())
        return;
    if (path[0] == '-' && path[1] == '\0')
        AppendTraceToStandardError(line);
    else
        AppendTraceToFile(path, line);
}

// Appends one line for `record` to `path`. Whatever happens to the line,
// the query's result and reason stay as they are.
inline void WriteTraceLine(const char* path, const TraceRecord& record) noexcept {
    try {
        AppendTraceLine(path, FormatTraceLine(record, std::chrono::system_clock::now()) + '\n');
    } catch (...) {
        // Out of memory for the line: no line.
    }
}

} // namespace zephran

#endif
