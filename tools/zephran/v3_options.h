// The SNMPv3 options of the tool, net-snmp's letters: they set the library's
// settings for the run. Passphrases go to the library only, never to the
// output.
#ifndef ZEPHRAN_TOOL_V3_OPTIONS_H
#define ZEPHRAN_TOOL_V3_OPTIONS_H

#include <optional>
#include <string>

namespace zephran_tool {

struct V3Options {
    std::optional<std::string> version;                        // -v: "1" or "3"
    std::optional<std::string> user;                           // -u
    std::optional<std::string> level;                          // -l
    std::optional<std::string> auth_protocol, auth_passphrase; // -a, -A
    std::optional<std::string> priv_protocol, priv_passphrase; // -x, -X
    std::optional<std::string> context;                        // -n
};

// "noAuthNoPriv", "authNoPriv" or "authPriv".
const char* V3LevelName(bool auth, bool priv);

// The level names as a list for a text: "noAuthNoPriv, authNoPriv or authPriv".
std::string V3LevelNames();

// A passphrase's length as the library takes it: "8 to 128 octets".
std::string V3PassphraseOctets();

// Checks the secrets' options against each other: each protocol with its
// passphrase, privacy only with authentication, a -l that matches them; and
// each value as the library takes it (a protocol it knows, a passphrase of
// 8 to 128 octets, a user and a context of at most 32). `error` names the
// option and what it takes, never the value given.
bool CheckV3Secrets(const V3Options& options, std::string& error);

// The settings' texts of -a/-A and -x/-X, "PROTOCOL:PASSPHRASE" with the
// protocol under the library's own name (what any version of it takes), or
// nothing when the option is not given. For options CheckV3Secrets passed.
std::optional<std::string> AuthSettingOf(const V3Options& options);
std::optional<std::string> PrivSettingOf(const V3Options& options);

// Checks the options against each other and sets the settings for the run.
// false with `error` for wrong usage (a -l that does not match the secrets
// given, a passphrase without its protocol, -v 1 with SNMPv3 options...).
bool ApplyV3Options(const V3Options& options, std::string& error);

// What the run uses, for the report: "" for SNMPv1, else the version, the
// user and the level (never a passphrase).
struct V3RunSettings {
    bool v3 = false;
    std::string user;
    std::string level;
};
V3RunSettings CurrentV3Settings();

// "SNMPv3 user "NAME", LEVEL", shown where the community is shown for v1.
std::string DescribeV3Settings(const V3RunSettings& settings);

} // namespace zephran_tool

#endif
