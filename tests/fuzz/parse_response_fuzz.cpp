// Fuzz target: any datagram an agent (or anyone else) can send must decode to
// a well-formed SnmpResponse or to the failure form, within its bounds.
#include "snmp/integer_value.h"
#include "snmp/snmp_codec.h"

#include <cstdlib>

using namespace zephran;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const SnmpCommunity kTavern{{'t', 'a', 'v', 'e', 'r', 'n'}, 6};
    if (size > kMaxResponseLength)
        return 0;
    const SnmpResponse r = ParseSnmpResponse(data, size, kTavern);
    if (r.status == 0) {
        if (r.oid_length < 0 || static_cast<std::size_t>(r.oid_length) > kResponseOidCapacity)
            std::abort();
        if (r.value_length < 0 || static_cast<std::size_t>(r.value_length) > size)
            std::abort();
        if (r.value_type != 2 && r.value_type != 4 && r.value_type != 5)
            std::abort();
        (void)ReadIntegerValue(r.value, r.value_length);
    } else {
        if (r.status != -1)
            std::abort();
        for (std::uint8_t o : r.oid) {
            if (o != 0)
                std::abort();
        }
    }
    return 0;
}
