// Where a setting lives and its text: the environment first, then on
// Windows its value under the settings key. The one place of these rules
// for the library and the zephran tool.
#ifndef ZEPHRAN_SETTINGS_SETTING_STORE_H
#define ZEPHRAN_SETTINGS_SETTING_STORE_H

#include "settings/setting_table.h"

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace zephran {

enum class SettingPlace {
    kNone,        // not set anywhere
    kEnvironment, // the variable is set (even empty, unless the row says otherwise)
    kRegistry,    // Windows: the variable is not, the settings key's value is there
};

// Platform: whether the variable is set at all, even to "".
bool EnvironmentVariableIsSet(const char* variable);

// Platform: whether a value of the settings key is there at all, however long
// it is or whatever its type; false where there is no registry.
bool SettingsValueExists(const char* value_name);

// Whether the setting's variable is what it is read from: set, and where
// its row says so, not empty.
bool InEnvironment(Setting setting);

// Where the setting is read from now, without reading it.
SettingPlace FindSetting(Setting setting);

// One setting's text as read from one place: absent; there but never used
// (`refused`, the ZephranV3SettingFault saying why: plain text where a
// sealed value belongs, a text that is not Unicode, a value that cannot be
// read); or `length` octets in the row's encoding, of which `text` keeps
// those that fit the row's capacity (a longer text keeps its length only).
// Wiped when it ends.
struct SettingText {
    bool present = false;
    int refused = 0;
    char text[kSettingTextCapacity] = {};
    std::size_t length = 0;

    SettingText() = default;
    SettingText(const SettingText&) = delete;
    SettingText& operator=(const SettingText&) = delete;
    ~SettingText();
};

class SealedCache;

// Platform: reads the setting from `place` as its row says (encoding,
// sealed or plain); `present` stays false when nothing is there. With a
// cache, a sealed blob the same as the last one opened is not opened again.
void ReadSettingFrom(Setting setting, SettingPlace place, SettingText& value,
                     SealedCache* cache = nullptr);

// Finds the setting and reads it from there; the place it was read from.
SettingPlace ReadSetting(Setting setting, SettingText& value, SealedCache* cache = nullptr);

// A DPAPI blob of the longest setting is some hundreds of octets; a value
// longer than this is no blob of ours.
inline constexpr std::size_t kSealedBlobCapacity = 2048;
// The longest text kept: a community of 255 octets and one more, so that a
// text too long is seen as such.
inline constexpr std::size_t kSealedTextCapacity = 256;
static_assert(kSealedTextCapacity <= kSettingTextCapacity);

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

// Windows only: reads and opens one sealed value of the settings key; with a
// cache, a blob the same as the last one opened is not opened again.
void ReadSealedValue(const char* value_name, SealedText& sealed, SealedCache* cache = nullptr);

} // namespace zephran

#endif
