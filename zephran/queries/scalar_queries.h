// The scalar questions that the combined option record asks again, without
// going through the exports (each export call keeps its own failure reason).
#ifndef ZEPHRAN_SCALAR_QUERIES_H
#define ZEPHRAN_SCALAR_QUERIES_H

#include "snmp/snmp_codec.h"

namespace zephran {

int ReadHddUnit(const char* address);  // GetHddUnit
int ReadPunchCap(const char* address); // GetPunchCap
// The finisher object's answer; false when there is none.
bool ReadFinisherAnswer(const char* address, SnmpResponse& response);

} // namespace zephran

#endif
