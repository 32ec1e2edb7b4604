// The platform's name and literal look-ups, shared by the request's address
// and Get_PrinterIP's host look-up.
#ifndef ZEPHRAN_SNMP_HOST_LOOKUP_H
#define ZEPHRAN_SNMP_HOST_LOOKUP_H

#include "snmp/device_address.h"

namespace zephran {

// Dotted IPv4 text as the platform's inet_addr reads it; no name service.
bool ParseDottedIpv4(const char* text, DeviceSocketAddress* address) noexcept;

// The first address of `family` that `host` has; with `numeric_only` a
// literal (an IPv6 one may carry its zone) and never a name. Safe on several
// threads at once. `address` keeps its port.
bool LookupFirstAddress(const char* host, DeviceFamily family, bool numeric_only,
                        DeviceSocketAddress* address) noexcept;

} // namespace zephran

#endif
