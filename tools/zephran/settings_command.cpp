#include "settings_command.h"

#include "platform.h"
#include "text.h"

#include "snmp/community_source.h"
#include "snmp/v3_settings.h"

#include <cstddef>

#include <cstdio>
#include <cstdlib>

namespace zephran_tool {

namespace {

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;

int Usage(const std::string& error) {
    std::fprintf(stderr, "zephran settings: %s; see zephran settings --help\n", error.c_str());
    return kExitUsage;
}

std::optional<std::string> Environment(const char* variable) {
    return EnvironmentSetting(variable);
}

// So that the passphrases do not linger in freed memory.
void Wipe(std::string& s) {
    volatile char* octets = s.data();
    for (std::size_t i = 0; i < s.size(); ++i)
        octets[i] = 0;
}

// The command line names the whole setting when it names any of it;
// otherwise the environment does, as the library would read it.
bool TakeSettings(const V3Options& o, StoredSettings& s, std::string& error) {
    const bool any = o.user || o.level || o.auth_protocol || o.auth_passphrase || o.priv_protocol ||
                     o.priv_passphrase || o.context;
    if (any) {
        if (!CheckV3Secrets(o, error))
            return false;
        if (!o.user) {
            error = "a user (-u) is needed";
            return false;
        }
        s.user = *o.user;
        s.auth = AuthSettingOf(o);
        s.priv = PrivSettingOf(o);
        s.context = o.context;
        return true;
    }
    const std::optional<std::string> user = Environment(zephran::kUserEnvironmentVariable);
    if (!user) {
        error = std::string("nothing to write: give -u (with -a/-A, -x/-X, -n) or set ") +
                zephran::kUserEnvironmentVariable + " and its companions";
        return false;
    }
    s.user = *user;
    s.auth = Environment(zephran::kAuthEnvironmentVariable);
    s.priv = Environment(zephran::kPrivEnvironmentVariable);
    s.context = Environment(zephran::kContextEnvironmentVariable);
    return true;
}

} // namespace

StoredSettings::~StoredSettings() {
    for (std::optional<std::string>* secret : {&auth, &priv}) {
        if (*secret)
            Wipe(**secret);
    }
}

void PrintSettingsHelp() {
    std::printf("usage: zephran settings [-u NAME [-l LEVEL] [-a PROTOCOL -A PASSPHRASE]\n"
                "                        [-x PROTOCOL -X PASSPHRASE] [-n NAME]]\n"
                "       zephran settings %s\n\n"
                "Windows only: writes the SNMPv3 settings that the library reads for every\n"
                "request into HKLM\\%s, for the spooler and every user:\n"
                "%s and %s as strings, %s and %s sealed with DPAPI\n"
                "for this machine (a registry export shows no passphrase). What the\n"
                "command line names is the whole setting; without SNMPv3 options it is\n"
                "taken from %s, %s, %s and %s,\n"
                "the quiet way (passphrases on the command line show in the process list).\n"
                "A value the new setting leaves out is removed; \"%s\" removes all four, and\n"
                "requests go back to SNMPv1. No passphrase is ever shown. Needs the right\n"
                "to write the key (an administrator). Texts are written in UTF-8; a\n"
                "passphrase that an older zephran sealed in the ANSI code page is used as\n"
                "it stands, so write one with other than ASCII characters again.\n\n"
                "Exit status: 0 written, 1 the key could not be written, 2 wrong usage or\n"
                "settings that the library would refuse (nothing is written then).\n",
                kSettingsClearOperand, zephran::kSettingsRegistryKey, zephran::kUserRegistryValue,
                zephran::kContextRegistryValue, zephran::kAuthRegistryValue,
                zephran::kPrivRegistryValue, zephran::kUserEnvironmentVariable,
                zephran::kAuthEnvironmentVariable, zephran::kPrivEnvironmentVariable,
                zephran::kContextEnvironmentVariable, kSettingsClearOperand);
}

int RunSettingsCommand(const SettingsCommand& c) {
    if (c.help) {
        PrintSettingsHelp();
        return kExitDone;
    }
    if (!SettingsStoreExists()) {
        std::fprintf(stderr,
                     "zephran settings: only on Windows; here the settings are the "
                     "environment variables %s, %s, %s and %s\n",
                     zephran::kUserEnvironmentVariable, zephran::kAuthEnvironmentVariable,
                     zephran::kPrivEnvironmentVariable, zephran::kContextEnvironmentVariable);
        return kExitUsage;
    }
    if (!c.other_options.empty())
        return Usage("--" + c.other_options.front() + " does not apply to the settings command");
    if (c.v3.version)
        return Usage("--snmp-version does not apply: a user means SNMPv3, \"clear\" SNMPv1");
    std::string error;
    const bool clear = c.operands.size() == 1 && c.operands[0] == kSettingsClearOperand;
    if (!clear && !c.operands.empty())
        return Usage("unexpected \"" + TerminalText(c.operands[0]) + "\"");
    if (clear) {
        const V3Options& o = c.v3;
        if (o.user || o.level || o.auth_protocol || o.auth_passphrase || o.priv_protocol ||
            o.priv_passphrase || o.context)
            return Usage("\"clear\" takes no SNMPv3 option");
        if (!ClearStoredSettings(error)) {
            std::fprintf(stderr, "zephran settings: %s\n", error.c_str());
            return kExitFailed;
        }
        std::printf("removed the SNMPv3 settings from HKLM\\%s: requests use SNMPv1\n",
                    SettingsStoreName().c_str());
        return kExitDone;
    }
    StoredSettings s;
    if (!TakeSettings(c.v3, s, error)) {
        const int status = Usage(error);
        for (const std::string& name : SettingsSealedInAnsi())
            std::fprintf(stderr,
                         "zephran settings: %s was sealed by an older zephran in the ANSI code "
                         "page; a passphrase with other than ASCII characters keys otherwise "
                         "than on the device: write the settings again\n",
                         name.c_str());
        return status;
    }
    if (!SettingsAreUsable(s))
        return Usage(
            "the library would refuse these settings: a user of 1 to 32 octets; "
            "-a MD5, SHA, SHA-224, SHA-256, SHA-384 or SHA-512 and -x AES, each with a "
            "passphrase of 8 to 128 octets; privacy only with authentication; a context of "
            "up to 32 octets; nothing was written");
    if (!WriteStoredSettings(s, error)) {
        std::fprintf(stderr, "zephran settings: %s\n", error.c_str());
        return kExitFailed;
    }
    V3RunSettings shown;
    shown.v3 = true;
    shown.user = s.user;
    shown.level = V3LevelName(s.auth.has_value(), s.priv.has_value());
    std::printf("wrote %s%s%s to HKLM\\%s\n", DescribeV3Settings(shown).c_str(),
                s.context ? ", context \"" : "",
                s.context ? (TerminalText(*s.context) + "\"").c_str() : "",
                SettingsStoreName().c_str());
    return kExitDone;
}

} // namespace zephran_tool
