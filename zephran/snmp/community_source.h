// Where the SnmpCommunity setting lives, and which of its places applies.
// Compiled into the library and into the zephran tool, so that the tool
// names the place the library reads.
#ifndef ZEPHRAN_SNMP_COMMUNITY_SOURCE_H
#define ZEPHRAN_SNMP_COMMUNITY_SOURCE_H

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace zephran {

inline constexpr char kDefaultCommunity[] = "tavern";
inline constexpr char kCommunityEnvironmentVariable[] = "ZEPHRAN_SNMP_COMMUNITY";
// The library's settings key (HKLM): the community and the trace destination.
inline constexpr char kSettingsRegistryKey[] = "SOFTWARE\\Brivane\\ZEPHRAN";
inline constexpr char kCommunityRegistryValue[] = "SnmpCommunity";
// The community sealed with DPAPI for the machine (REG_BINARY). A value of
// its own: a library that knows only SnmpCommunity reads that one without
// looking at its type, and would send a blob's octets as the community.
inline constexpr char kCommunitySealedRegistryValue[] = "SnmpCommunitySealed";

enum class CommunitySource {
    kDefault,        // nothing configured
    kEnvironment,    // the variable is set, even if empty
    kRegistry,       // Windows: the variable is not set, SnmpCommunity is there and
                     // SnmpCommunitySealed is not
    kSealedRegistry, // Windows: the variable is not set and SnmpCommunitySealed
                     // is there, whatever SnmpCommunity holds
};

// Platform: the place the next request's community is read from, without
// reading or checking the value itself.
CommunitySource FindCommunitySource();

// Windows only, from here on.

// Whether a value of the settings key is there at all, however long it is or
// whatever its type.
bool SettingsValueExists(const char* value_name);

// A DPAPI blob of the longest setting is some hundreds of octets; a value
// longer than this is no blob of ours.
inline constexpr std::size_t kSealedBlobCapacity = 2048;
// The longest text kept: a community of 255 octets and one more, so that a
// text too long is seen as such.
inline constexpr std::size_t kSealedTextCapacity = 256;

// A value of the settings key that holds a text sealed with DPAPI for the
// machine (SnmpCommunitySealed, SnmpAuth, SnmpPriv), as read: absent, refused
// (`fault`, a ZephranV3SettingFault: plain text, no blob this machine opens,
// unreadable), or `length` octets of text, of which `text` keeps at most
// kSealedTextCapacity. Wiped when it ends.
struct SealedText {
    bool present = false;
    int fault = 0;
    std::uint8_t text[kSealedTextCapacity] = {};
    std::size_t length = 0;

    SealedText() = default;
    SealedText(const SealedText&) = delete;
    SealedText& operator=(const SealedText&) = delete;
    ~SealedText();
};

// The last blob opened and its text, so that a value read afresh for every
// request is unsealed only when its octets change (DPAPI costs more than a
// request on loopback). Its copy of the text is wiped when another blob
// replaces it, when it is forgotten and when it ends.
class SealedCache {
public:
    SealedCache() = default;
    SealedCache(const SealedCache&) = delete;
    SealedCache& operator=(const SealedCache&) = delete;
    ~SealedCache();
    void Forget();

private:
    friend void ReadSealedValue(const char*, SealedText&, SealedCache*);
    std::mutex mutex_;
    std::uint8_t blob_[kSealedBlobCapacity] = {};
    std::size_t blob_length_ = 0; // 0: nothing kept
    std::uint8_t text_[kSealedTextCapacity] = {};
    std::size_t text_length_ = 0;
};

// Reads and opens one sealed value of the settings key; with a cache, a blob
// the same as the last one opened is not opened again.
void ReadSealedValue(const char* value_name, SealedText& sealed, SealedCache* cache = nullptr);

} // namespace zephran

#endif
