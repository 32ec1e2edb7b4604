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

// The command line's share: its SNMPv3 options, its operands after the
// command, and the long names of any other options given (none apply).
struct SettingsCommand {
    V3Options v3;
    std::vector<std::string> operands;
    std::vector<std::string> other_options;
    bool help = false;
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

} // namespace zephran_tool

#endif
