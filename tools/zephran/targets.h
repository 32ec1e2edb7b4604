// What a fleet run asks: addresses, IPv4 blocks in CIDR form and list files,
// expanded to one address per device in the order given.
#ifndef ZEPHRAN_TOOL_TARGETS_H
#define ZEPHRAN_TOOL_TARGETS_H

#include "zephran/zephran.h"

#include <algorithm>
#include <cstddef>
#include <istream>
#include <memory>
#include <string>
#include <vector>

namespace zephran_tool {

// The largest block one target may name.
inline constexpr int kWidestPrefix = 16;

// The most addresses one run takes, as the sweep does, counted as given
// (before duplicates are merged).
inline constexpr std::size_t kMostTargets = ZEPHRAN_SWEEP_MAX_TARGETS;

// One target as the user gave it: an address, or a block whose addresses are
// reported only when they answer.
struct TargetGroup {
    std::string text;
    bool range = false;
};

// Group indices as a list that costs one pointer while empty, as it is for
// nearly every target of a block.
class GroupList {
public:
    GroupList() = default;
    GroupList(const GroupList& other)
        : list_(other.list_ ? std::make_unique<std::vector<std::size_t>>(*other.list_) : nullptr) {}
    GroupList(GroupList&&) noexcept = default;
    GroupList& operator=(const GroupList& other) {
        if (this != &other)
            *this = GroupList(other);
        return *this;
    }
    GroupList& operator=(GroupList&&) noexcept = default;

    void push_back(std::size_t group) {
        if (!list_)
            list_ = std::make_unique<std::vector<std::size_t>>();
        list_->push_back(group);
    }
    const std::size_t* begin() const { return list_ ? list_->data() : nullptr; }
    const std::size_t* end() const { return list_ ? list_->data() + list_->size() : nullptr; }
    std::size_t size() const { return list_ ? list_->size() : 0; }
    bool operator==(const std::vector<std::size_t>& other) const {
        return std::equal(begin(), end(), other.begin(), other.end());
    }

private:
    std::unique_ptr<std::vector<std::size_t>> list_;
};

// One address to ask; a block's many of these are kept small (a /12 is a
// million of them).
struct Target {
    std::string address;
    std::size_t group; // index into the groups
    // Other groups that named the same address, when duplicates were removed.
    GroupList also_in = {};
};

// A target whose text differs from another's but names the same device (one
// resolved form): it keeps its row, and takes the answers of `asked`.
struct SharedTarget {
    std::size_t row;   // index into the targets
    std::size_t asked; // the target asked for both, before it
};

struct TargetList {
    std::vector<TargetGroup> groups;
    std::vector<Target> targets;
    std::vector<SharedTarget> shared; // in row order
};

// Adds one target: "A.B.C.D/N" (N from 16 to 32; the network and broadcast
// addresses of blocks larger than /31 are left out) or an address, passed on
// as it is. False with `error` set for a text with '/' that is no such block,
// or for one that would take the list past kMostTargets (nothing added).
bool AddTarget(const std::string& text, TargetList& list, std::string& error);

// How many addresses AddTarget would add for `text` (0 for a text it
// refuses), counted without building them.
std::size_t AddressCount(const std::string& text);

// Adds the targets of a list: one per line, '#' starts a comment, blank
// lines do not count. `name` goes into the error ("FILE:LINE: ...").
bool AddTargetList(std::istream& in, const std::string& name, TargetList& list, std::string& error);

// Keeps one target per address text: where it first appears as a named
// address, else where it first appears; the groups of the others are noted
// in its `also_in`, so that a block covered by named addresses still counts.
// Then merges on the resolved form (GetResolvedAddress): a block's address
// that a named text resolves to goes the same way, and named texts of one
// form keep their rows but are asked once, under the first (`shared`), so
// that "192.0.2.5", "192.0.2.5:161" and "::ffff:192.0.2.5" are three rows of
// one request. A text that does not resolve merges with nothing.
void RemoveDuplicateTargets(TargetList& list);

} // namespace zephran_tool

#endif
