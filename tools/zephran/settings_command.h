// zephran settings: writes the SNMPv3 settings into the library's settings
// key on Windows, the passphrases sealed with DPAPI for the machine, or
// clears them. Elsewhere the environment is the only place.
#ifndef ZEPHRAN_TOOL_SETTINGS_COMMAND_H
#define ZEPHRAN_TOOL_SETTINGS_COMMAND_H

#include "v3_options.h"

#include <optional>
#include <string>
#include <vector>

namespace zephran_tool {

inline constexpr char kSettingsCommandName[] = "settings";
inline constexpr char kSettingsClearOperand[] = "clear";
inline constexpr char kSettingsShowOperand[] = "show";
inline constexpr char kSettingsCommunityOperand[] = "community";
inline constexpr char kSettingsTestOperand[] = "test";
// `settings community --clear`: the one option of the settings command alone.
inline constexpr char kSettingsClearOption[] = "--clear";
// The commands that write a setting, for messages about one that cannot be
// used. What the command line names is the whole SNMPv3 setting, so one
// command writes any of its four values.
inline constexpr char kSettingsV3WriteCommand[] =
    "zephran settings -u NAME [-a PROTOCOL -A PASSPHRASE [-x AES -X PASSPHRASE]] [-n NAME]";
inline constexpr char kSettingsCommunityWriteCommand[] = "zephran settings community VALUE";

// The community's length as the settings take it: "1 to 255 octets".
std::string CommunityOctetsText();

// The command line's share: its SNMPv3 options, its operands after the
// command, and the long names of any other options given (none apply).
struct SettingsCommand {
    V3Options v3;
    std::vector<std::string> operands;
    std::vector<std::string> other_options;
    bool help = false;
    bool clear_option = false;    // --clear
    bool community_given = false; // -c, for `settings test`
    std::string community;
};

int RunSettingsCommand(const SettingsCommand& command);
void PrintSettingsHelp();

// The four texts to be written: the user's, "PROTOCOL:PASSPHRASE" for the
// two secrets, the context; an absent one is removed from the key.
struct StoredSettings {
    std::string user;
    std::optional<std::string> auth, priv, context;
    StoredSettings() = default;
    StoredSettings(const StoredSettings&) = delete;
    StoredSettings& operator=(const StoredSettings&) = delete;
    ~StoredSettings();
};

// Platform: whether there is a settings key to write; where it is;
// whether the texts pass the library's own rules; writing them (every
// secret sealed before anything is written) and clearing them. false with
// `error`, which never holds a passphrase.
bool SettingsStoreExists();
std::string SettingsStoreName();
bool SettingsAreUsable(const StoredSettings& settings);
bool WriteStoredSettings(const StoredSettings& settings, std::string& error);
bool ClearStoredSettings(std::string& error);
// The registry values (SnmpAuth, SnmpPriv) that an older zephran sealed in
// the ANSI code page: the library uses their octets as they stand, so a
// non-ASCII passphrase there keys otherwise than on the device.
std::vector<std::string> SettingsSealedInAnsi();
// The community sealed for the machine into SnmpCommunitySealed (never into
// SnmpCommunity, which an older library reads as a plain text), or that
// value removed; SnmpCommunity is left as it is.
bool WriteSealedCommunity(const std::string& community, std::string& error);
bool ClearSealedCommunity(std::string& error);
// Why SnmpCommunitySealed cannot be used, a ZephranV3SettingFault (a text
// not 1 to 255 octets is out of range); 0 when it can or is not there.
int SealedCommunityFault();

} // namespace zephran_tool

#endif
