// The scalar questions that the combined option record asks again, without
// going through the exports (each export call keeps its own failure reason).
#ifndef ZEPHRAN_SCALAR_QUERIES_H
#define ZEPHRAN_SCALAR_QUERIES_H

#include "snmp/snmp_codec.h"

#include <cstdint>

namespace zephran {

// 1.3.6.1.2.1.1.1.0 sysDescr.0: GetSysDescr's object, and a sweep's.
inline constexpr std::uint8_t kSysDescr[] = {0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x01, 0x00};

int ReadHddUnit(const char* address);  // GetHddUnit
int ReadPunchCap(const char* address); // GetPunchCap
// The finisher object's answer; false when there is none.
bool ReadFinisherAnswer(const char* address, SnmpResponse& response);

} // namespace zephran

#endif
