#include "targets.h"

#include "snmp/device_address.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <unordered_map>
#include <utility>

namespace zephran_tool {

namespace {

// No place: a target merged into another.
constexpr std::size_t kMerged = static_cast<std::size_t>(-1);

// Strict decimal, at most `digits` digits, no sign, no spaces.
bool ParseNumber(const std::string& text, std::size_t digits, unsigned max, unsigned& value) {
    // The digit limit also keeps the sum from overflowing: three digits reach 999 at most, which
    // the final comparison then judges. Leading zeros pass and stay decimal, so "010" is 10.
    if (text.empty() || text.size() > digits)
        return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value <= max;
}

bool ParseDotted(const std::string& text, std::uint32_t& address) {
    address = 0;
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        // The fourth part takes all the remaining text, so "1.2.3.4.5" fails on the dot in "4.5".
        const std::size_t dot = i < 3 ? text.find('.', start) : text.size();
        unsigned octet = 0;
        if (dot == std::string::npos ||
            !ParseNumber(text.substr(start, dot - start), 3, 255, octet))
            return false;
        address = (address << 8) | octet;
        start = dot + 1;
    }
    return true;
}

// The text of a host-order IPv4 address, written as the library writes
// every address.
std::string Dotted(std::uint32_t a) {
    zephran::DeviceSocketAddress address; // IPv4 on the port a text leaves out
    for (std::size_t i = 0; i < zephran::kIpv4Octets; ++i)
        address.octets[i] = static_cast<std::uint8_t>(a >> (24 - 8 * i));
    address.port = zephran::NetworkOrder16(zephran::kSnmpPort);
    char text[zephran::kDeviceAddressTextCapacity];
    return std::string(text, zephran::FormatDeviceAddress(address, text, sizeof text));
}

std::string Trim(const std::string& s) {
    const char* space = " \t\r\n";
    const std::size_t first = s.find_first_not_of(space);
    if (first == std::string::npos)
        return "";
    return s.substr(first, s.find_last_not_of(space) - first + 1);
}

// The error for a target that would take the list past kMostTargets.
std::string TooManyTargets(const std::string& text) {
    return "\"" + text + "\" makes more than " + std::to_string(kMostTargets) +
           " addresses, the most one run takes";
}

// The addresses a target text stands for: itself, or those of its block
// (`first` to `last` after `network`). False with `error` for a text with
// '/' that is no block the tool takes.
bool ParseTarget(const std::string& text, std::uint32_t& network, std::uint64_t& first,
                 std::uint64_t& last, bool& block, std::string& error) {
    const std::size_t slash = text.find('/');
    block = slash != std::string::npos;
    if (!block) {
        first = last = 0;
        return true;
    }
    std::uint32_t address = 0;
    unsigned prefix = 0;
    if (!ParseDotted(text.substr(0, slash), address) ||
        !ParseNumber(text.substr(slash + 1), 2, 32, prefix)) {
        error = "\"" + text + "\" is not an IPv4 block (A.B.C.D/N)";
        return false;
    }
    if (prefix < static_cast<unsigned>(kWidestPrefix)) {
        error = "\"" + text + "\" is larger than /" + std::to_string(kWidestPrefix);
        return false;
    }
    const std::uint64_t size = std::uint64_t{1} << (32 - prefix);
    network = address & ~static_cast<std::uint32_t>(size - 1);
    // A /31 or /32 has no network or broadcast address to leave out.
    first = prefix <= 30 ? 1 : 0;
    last = prefix <= 30 ? size - 2 : size - 1;
    return true;
}

} // namespace

std::size_t AddressCount(const std::string& text) {
    std::uint32_t network = 0;
    std::uint64_t first = 0, last = 0;
    bool block = false;
    std::string error;
    if (!ParseTarget(text, network, first, last, block, error))
        return 0;
    return static_cast<std::size_t>(last - first + 1);
}

bool AddTarget(const std::string& text, TargetList& list, std::string& error) {
    std::uint32_t network = 0;
    std::uint64_t first = 0, last = 0;
    bool block = false;
    if (!ParseTarget(text, network, first, last, block, error))
        return false;
    if (list.targets.size() + (last - first + 1) > kMostTargets) {
        error = TooManyTargets(text);
        return false;
    }
    if (!block) {
        list.targets.push_back({text, list.groups.size()});
        list.groups.push_back({text, false});
        return true;
    }
    for (std::uint64_t i = first; i <= last; ++i)
        list.targets.push_back(
            {Dotted(network + static_cast<std::uint32_t>(i)), list.groups.size()});
    list.groups.push_back({text, true});
    return true;
}

bool AddTargetList(std::istream& in, const std::string& name, TargetList& list,
                   std::string& error) {
    std::string line;
    // Blank and comment lines are counted too, so the number in an error matches the file. Targets
    // from lines before a bad one stay in the list.
    for (std::size_t number = 1; std::getline(in, line); ++number) {
        const std::string target = Trim(line.substr(0, line.find('#')));
        if (target.empty())
            continue;
        if (!AddTarget(target, list, error)) {
            error = name + ":" + std::to_string(number) + ": " + error;
            return false;
        }
    }
    // The end of the input also stops getline, but only a real read error sets this state.
    if (in.bad()) {
        error = "cannot read " + name;
        return false;
    }
    return true;
}

namespace {

// Merges on the resolved form what RemoveDuplicateTargets kept by text. A
// block's address is its own form already; only named texts are resolved.
void MergeSameDevices(TargetList& list) {
    // The first named target of each form.
    std::unordered_map<std::string, std::size_t> named;
    std::vector<std::pair<std::size_t, std::size_t>> shared; // (row, asked) before compaction
    for (std::size_t i = 0; i < list.targets.size(); ++i) {
        if (list.groups[list.targets[i].group].range)
            continue;
        char form[ZEPHRAN_DEVICE_ADDRESS_SIZE];
        if (GetResolvedAddress(list.targets[i].address.c_str(), form, sizeof form) != 1)
            continue;
        const auto [at, fresh] = named.emplace(form, i);
        if (!fresh)
            shared.emplace_back(i, at->second);
    }
    if (named.empty())
        return;
    // A block's address that a named text stands for is reported there.
    std::vector<std::size_t> moved_to(list.targets.size());
    std::size_t out = 0;
    for (std::size_t i = 0; i < list.targets.size(); ++i) {
        Target& t = list.targets[i];
        if (list.groups[t.group].range) {
            if (const auto at = named.find(t.address); at != named.end()) {
                Target& kept = list.targets[at->second];
                kept.also_in.push_back(t.group);
                for (const std::size_t group : t.also_in)
                    kept.also_in.push_back(group);
                moved_to[i] = kMerged;
                continue;
            }
        }
        moved_to[i] = out++;
    }
    for (std::size_t i = 0; i < list.targets.size(); ++i) {
        const std::size_t to = moved_to[i];
        if (to != kMerged && to != i) // a string moved onto itself may be left empty
            list.targets[to] = std::move(list.targets[i]);
    }
    list.targets.resize(out);
    list.shared.clear();
    for (const auto& [row, asked] : shared)
        list.shared.push_back({moved_to[row], moved_to[asked]});
}

} // namespace

void RemoveDuplicateTargets(TargetList& list) {
    // One group names each address once (a block's are all different): no
    // look-up table, which would cost more than the targets themselves.
    if (list.groups.size() < 2)
        return;
    const std::size_t n = list.targets.size();
    // Positions in address order, each address's in the order given: equal
    // addresses side by side, for 4 octets a target (a hash table's node
    // would cost more than the target).
    std::vector<std::uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&list](std::uint32_t a, std::uint32_t b) {
        const int c = list.targets[a].address.compare(list.targets[b].address);
        return c != 0 ? c < 0 : a < b;
    });
    std::vector<bool> keep(n, true);
    for (std::size_t k = 0; k < n;) {
        std::size_t end = k + 1;
        while (end < n && list.targets[order[end]].address == list.targets[order[k]].address)
            ++end;
        // The target kept for this address so far.
        std::size_t kept = order[k];
        for (std::size_t j = k + 1; j < end; ++j) {
            const std::size_t i = order[j];
            Target& first = list.targets[kept];
            const Target& again = list.targets[i];
            // A named address wins over a block that covers it.
            if (list.groups[first.group].range && !list.groups[again.group].range) {
                keep[kept] = false;
                Target moved = again;
                moved.also_in = first.also_in;
                moved.also_in.push_back(first.group);
                list.targets[i] = std::move(moved);
                kept = i;
            } else {
                first.also_in.push_back(again.group);
                keep[i] = false;
            }
        }
        k = end;
    }
    std::size_t out = 0;
    for (std::size_t i = 0; i < list.targets.size(); ++i) {
        if (!keep[i])
            continue;
        if (out != i) // a string moved onto itself may be left empty
            list.targets[out] = std::move(list.targets[i]);
        ++out;
    }
    list.targets.resize(out);
    MergeSameDevices(list);
}

} // namespace zephran_tool
