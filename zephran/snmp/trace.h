// The opt-in request trace: one line per request, for the person who has to
// find out why a printer answers 0. Off unless ZEPHRAN_TRACE (or, on Windows,
// the registry value beside the community) names a file, or "-" for stderr.
#ifndef ZEPHRAN_SNMP_TRACE_H
#define ZEPHRAN_SNMP_TRACE_H

#include "snmp/snmp_codec.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zephran {

inline constexpr char kTraceEnvironmentVariable[] = "ZEPHRAN_TRACE";
inline constexpr char kTraceRegistryValue[] = "SnmpTrace";
// Longest trace destination taken; a longer setting traces nothing.
inline constexpr std::size_t kTracePathCapacity = 260;

// Platform: the trace destination, read afresh; false when tracing is off.
bool ReadTraceSetting(char (&path)[kTracePathCapacity]);

// What one request did, as far as it got.
struct TraceRecord {
    const char* address;
    std::uint8_t pdu_tag;
    const std::uint8_t* oid;
    std::size_t oid_length;
    const std::uint8_t* request; // null when nothing was sent
    std::size_t request_length;
    const std::uint8_t* answer; // null when nothing was received
    std::size_t answer_length;
    const SnmpCommunity* community; // masked wherever it appears; may be null
    QueryReason reason;
};

// Appends one line for `record` to `path`. The community's octets never
// reach the file.
void WriteTraceLine(const char* path, const TraceRecord& record);

// The line itself, without its newline: UTC time, address, kind, name,
// request and answer octets in hex ("-" when there are none), reason.
std::string FormatTraceLine(const TraceRecord& record, std::chrono::system_clock::time_point when);

// A short fixed token for a reason, e.g. "timeout" or "malformed:name".
std::string TraceReasonText(const QueryReason& reason);

} // namespace zephran

#endif
