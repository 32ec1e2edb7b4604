// What every decoded answer must hold, whichever message carried it: a
// well-formed SnmpResponse within its bounds, or exactly the failure form.
#ifndef ZEPHRAN_FUZZ_RESPONSE_INVARIANTS_H
#define ZEPHRAN_FUZZ_RESPONSE_INVARIANTS_H

#include "snmp/snmp_codec.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace zephran_fuzz {

// Aborts, so that the fuzzer reports it, where `r` breaks a bound; `received`
// is the count of octets it was decoded from.
inline void CheckResponseBounds(const zephran::SnmpResponse& r, std::size_t received) {
    if (r.status == 0) {
        if (r.oid_length < 0 ||
            static_cast<std::size_t>(r.oid_length) > zephran::kResponseOidCapacity)
            std::abort();
        if (r.value_length < 0 || static_cast<std::size_t>(r.value_length) > received)
            std::abort();
        if (r.value_type != 2 && r.value_type != 4 && r.value_type != 5)
            std::abort();
        return;
    }
    if (r.status != -1)
        std::abort();
    for (std::uint8_t o : r.oid) {
        if (o != 0)
            std::abort();
    }
}

} // namespace zephran_fuzz

#endif
