// What the discovery tests share: a DiscoverDevices call with room to
// spare, and the LAN of tests/e2e/lan-fixture (how many SNMPv1 devices it
// has, what each device logged receiving).
#ifndef ZEPHRAN_TESTS_E2E_LAN_DISCOVERY_H
#define ZEPHRAN_TESTS_E2E_LAN_DISCOVERY_H

#include "support/fake_agent.h"
#include "zephran/zephran.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace zephran_test {

inline constexpr char kBroadcast[] = "192.0.2.127";
inline constexpr char kBridge[] = "zlan0";

inline constexpr std::uint32_t kStride = ZEPHRAN_MAX_ANSWER_SIZE;
inline constexpr std::uint32_t kTimeoutMs = 1000;

struct Discovery {
    int found = -1;
    int reason = -1;
    std::vector<ZephranFoundDevice> devices;
    std::vector<char> descriptions;

    std::string Description(std::size_t k) const {
        return std::string(descriptions.data() + k * kStride, devices[k].description_length);
    }
};

inline Discovery Discover(const std::vector<const char*>& named, std::uint32_t capacity = 64) {
    Discovery d;
    d.devices.resize(capacity);
    d.descriptions.assign(std::size_t{capacity} * kStride, '\0');
    d.found = DiscoverDevices(named.data(), static_cast<std::uint32_t>(named.size()), kTimeoutMs,
                              d.devices.data(), capacity, d.descriptions.data(), kStride);
    d.reason = GetLastQueryError(nullptr);
    return d;
}

// The number of SNMPv1 devices on the LAN; 0 when the fixture did not run.
inline int LanDevices() {
    const std::optional<std::string> n = ReadEnvironmentVariable("ZEPHRAN_LAN_DEVICES");
    return n.has_value() ? std::atoi(n->c_str()) : 0;
}

// One datagram a LAN device received, from its log (ZEPHRAN_LAN_STATE: the
// fixture's directory, as the test program sees it).
struct Received {
    std::string source; // "192.0.2.1:PORT"
    std::vector<std::uint8_t> octets;
};

inline std::vector<Received> ReceivedBy(int host) {
    std::ifstream in(std::string(ZEPHRAN_LAN_STATE) + "/device-" + std::to_string(host) + ".log");
    std::vector<Received> out;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        Received r;
        std::string hex;
        fields >> r.source >> hex;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            r.octets.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        out.push_back(r);
    }
    return out;
}

} // namespace zephran_test

#endif
