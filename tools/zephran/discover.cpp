#include "discover.h"

#include "reason.h"
#include "text.h"
#include "watch.h"

#include "zephran/zephran.h"

#include <cstdio>

namespace zephran_tool {

bool DiscoverAddresses(const std::string& named, unsigned timeout_ms,
                       std::vector<std::string>& addresses, std::string& error) {
    std::vector<ZephranFoundDevice> found(kMostDiscovered);
    const char* texts[] = {named.c_str()};
    int n = 0;
    QueryFailure failure;
    RunWatched(
        [&] {
            n = DiscoverDevices(texts, 1, timeout_ms, found.data(), kMostDiscovered, nullptr, 0);
            failure = LastQueryFailure();
        },
        nullptr, "zephran: interrupted while discovering devices at " + TerminalText(named));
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
    for (int k = 0; k < n; ++k)
        addresses.emplace_back(found[static_cast<std::size_t>(k)].address);
    return true;
}

} // namespace zephran_tool
