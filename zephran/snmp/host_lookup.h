// The look-ups that turn a host's text into a socket address, shared by the
// request's device address and Get_PrinterIP's host look-up on both
// platforms.
#ifndef ZEPHRAN_SNMP_HOST_LOOKUP_H
#define ZEPHRAN_SNMP_HOST_LOOKUP_H

#include "snmp/device_address.h"
#include "zephran/zephran.h"

namespace zephran {

// The device's socket address from its text: ZEPHRAN_QUERY_OK, or
// ZEPHRAN_QUERY_ADDRESS_FORM for a text that can be no address, or
// ZEPHRAN_QUERY_RESOLVE for a name that does not resolve. A literal is never
// looked up.
ZephranQueryError ResolveDeviceAddress(const char* address, DeviceSocketAddress* device);

// The first address of `family` that `host` has; with `numeric_only` a
// literal (an IPv6 one may carry its zone) and never a name. Safe on several
// threads at once. `address` keeps its port.
bool LookupFirstAddress(const char* host, DeviceFamily family, bool numeric_only,
                        DeviceSocketAddress* address) noexcept;

// Platform: dotted IPv4 text as the platform's inet_addr reads it; no name
// service.
bool ParseDottedIpv4(const char* text, DeviceSocketAddress* address) noexcept;

// Platform: LookupFirstAddress for a host text that is not empty.
bool LookupHostAddress(const char* host, DeviceFamily family, bool numeric_only,
                       DeviceSocketAddress* address) noexcept;

} // namespace zephran

#endif
