// Fuzz target: any datagram an agent (or anyone else) can send must decode to
// a well-formed SnmpResponse or to the failure form, within its bounds.
#include "snmp/integer_value.h"
#include "snmp/snmp_codec.h"
#include "fuzz/response_invariants.h"

#include <cstdlib>

using namespace zephran;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const SnmpCommunity kTavern{{'t', 'a', 'v', 'e', 'r', 'n'}, 6};
    if (size > kMaxResponseLength)
        return 0;
    const SnmpResponse r = ParseSnmpResponse(data, size, kTavern);
    zephran_fuzz::CheckResponseBounds(r, size);
    if (r.status == 0)
        (void)ReadIntegerValue(r.value, r.value_length);
    return 0;
}
