// Targets found by broadcast: --discover and the discover command.
#ifndef ZEPHRAN_TOOL_DISCOVER_H
#define ZEPHRAN_TOOL_DISCOVER_H

#include <string>
#include <vector>

namespace zephran_tool {

// Devices the tool keeps from one discovery; more are counted, not asked.
inline constexpr unsigned kMostDiscovered = 4096;

// Asks `named` (an IPv4 broadcast address, optionally with :PORT, or an
// interface) and gives the address of every device that answered within
// `timeout_ms`, in address order. False with `error` for a text that names
// neither. Ctrl-C meanwhile ends the run (CatchInterrupt first).
bool DiscoverAddresses(const std::string& named, unsigned timeout_ms,
                       std::vector<std::string>& addresses, std::string& error);

} // namespace zephran_tool

#endif
