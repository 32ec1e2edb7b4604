#include "queries/query_frame.h"
#include "snmp/snmp_request.h"

#include <cstring>

namespace zephran {

int QueryObject(const char* address, const ObjectId& object, SnmpResponse& response) {
    return SnmpRequest(address, object.length, object.octets, kGetRequest, &response);
}

// `length` is written before the size test so that a caller with a small (or
// empty) buffer learns what it needs. No terminator is added.
int QueryByteString(const char* address, const ObjectId& object, unsigned short buffer_size,
                    void* buffer, short* length) {
    if (length == nullptr || (buffer == nullptr && buffer_size > 0)) {
        NoteQueryFailure(ZEPHRAN_QUERY_ARGUMENT);
        return 0;
    }
    SnmpResponse response;
    if (QueryObject(address, object, response) != 1)
        return 0;
    *length = response.value_length;
    if (buffer_size < response.value_length) {
        NoteQueryFailure(ZEPHRAN_QUERY_BUFFER_TOO_SMALL);
        return 0;
    }
    if (response.value_length > 0)
        std::memcpy(buffer, response.value, static_cast<std::size_t>(response.value_length));
    return 1;
}

bool QueryInteger(const char* address, const ObjectId& object, std::int32_t& number) {
    SnmpResponse response;
    if (QueryObject(address, object, response) != 1)
        return false;
    number = ReadIntegerValue(response.value, response.value_length);
    return true;
}

} // namespace zephran
