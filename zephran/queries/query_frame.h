// What all query exports share: one GetRequest per object, and the two ways
// an answer is handed back (a byte string by the size protocol, a number).
#ifndef ZEPHRAN_QUERY_FRAME_H
#define ZEPHRAN_QUERY_FRAME_H

#include "queries/integer_value.h"
#include "snmp/query_reason.h"
#include "snmp/snmp_codec.h"

#include <cstdint>

namespace zephran {

// An object the library asks for: its OID content octets and their count
// (passed explicitly: a name may end in a 0 arc).
struct ObjectId {
    const std::uint8_t* octets;
    std::int16_t length;
};

// GetRequest for `object`; 1 with `response` filled, or 0.
int QueryObject(const char* address, const ObjectId& object, SnmpResponse& response);

// The size protocol: on an answer, `length` := value_length, and the value is
// copied when it fits `buffer_size`. 1 only when copied.
int QueryByteString(const char* address, const ObjectId& object, unsigned short buffer_size,
                    void* buffer, short* length);

// The answer read by ReadIntegerValue into `number`; false when there is no
// answer.
bool QueryInteger(const char* address, const ObjectId& object, std::int32_t& number);

} // namespace zephran

#endif
