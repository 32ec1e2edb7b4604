// Targets found by broadcast: --discover and the discover command.
#ifndef ZEPHRAN_TOOL_DISCOVER_H
#define ZEPHRAN_TOOL_DISCOVER_H

#include "targets.h"

#include <string>

namespace zephran_tool {

// Devices the tool keeps from one discovery; more are counted, not asked.
inline constexpr unsigned kMostDiscovered = 4096;

// Asks `named` (an IPv4 broadcast address, optionally with :PORT, or an
// interface) and adds every device that answered within `timeout_ms` as a
// target of one group, in address order. False with `error` for a text that
// names neither; a discovery that finds nothing adds an empty group.
bool AddDiscoveredTargets(const std::string& named, unsigned timeout_ms, TargetList& list,
                          std::string& error);

} // namespace zephran_tool

#endif
