/*
 * Turns one broadcast discovery into targets: the library fills an array of devices, its failure
 * code decides between an error, a warning on stderr and silence, and the devices found join the
 * list as a new group.
 */
#include "discover.h"

#include "reason.h"
#include "text.h"

#include "zephran/zephran.h"

#include <cstdio>
#include <vector>

namespace zephran_tool {

bool AddDiscoveredTargets(const std::string& named, unsigned timeout_ms, TargetList& list,
                          std::string& error) {
    std::vector<ZephranFoundDevice> found(kMostDiscovered);
    const char* texts[] = {named.c_str()};
    const int n = DiscoverDevices(texts, 1, timeout_ms, found.data(), kMostDiscovered, nullptr, 0);
    const QueryFailure failure = LastQueryFailure();
    // The one failure that returns false, and it does so before the list is touched. Other
    // failures only warn, and the devices that were returned are still added.
    if (failure.code == ZEPHRAN_QUERY_ADDRESS_FORM) {
        error = "--discover: \"" + TerminalText(named) +
                "\" is neither an IPv4 broadcast address nor an interface with one";
        return false;
    }
    if (failure.code == ZEPHRAN_QUERY_BUFFER_TOO_SMALL)
        std::fprintf(stderr, "zephran: %s: more than %u devices answered; the first %u are asked\n",
                     TerminalText(named).c_str(), kMostDiscovered, kMostDiscovered);
    else if (failure.code != ZEPHRAN_QUERY_OK)
        std::fprintf(stderr, "zephran: %s: discovery failed: %s\n", TerminalText(named).c_str(),
                     DescribeFailure(failure, "").c_str());
    // Found devices are reported as a block's are: those that answer.
    list.groups.push_back(TargetGroup{named, true});
    // The group was appended just before, so its index is the list's size minus one. When n is 0
    // the group stays empty.
    for (int k = 0; k < n; ++k)
        list.targets.push_back(
            Target{found[static_cast<std::size_t>(k)].address, list.groups.size() - 1});
    return true;
}

} // namespace zephran_tool
