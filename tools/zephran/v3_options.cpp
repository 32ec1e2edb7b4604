#include "v3_options.h"

#include "platform.h"
#include "text.h"

#include "snmp/v3_settings.h"

#include <algorithm>
#include <cctype>

namespace zephran_tool {

namespace {

std::string Lower(std::string s) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The index is the level's rank, 0 to 2; V3LevelName and CheckV3Secrets both rely on this order.
const char* const kLevels[] = {"noAuthNoPriv", "authNoPriv", "authPriv"};

// The values the library would refuse, each named with its option. The value
// itself is never repeated: a passphrase given in the wrong place would show.
bool CheckV3Values(const V3Options& o, std::string& error) {
    const auto passphrase_fits = [](const std::optional<std::string>& p) {
        return !p || (p->size() >= zephran::kMinPassphraseLength &&
                      p->size() <= zephran::kMaxPassphraseLength);
    };
    if (o.user && o.user->size() > zephran::kMaxUserNameLength) {
        error = "--user (-u) takes 1 to " + std::to_string(zephran::kMaxUserNameLength) + " octets";
        return false;
    }
    if (o.auth_protocol &&
        zephran::AuthProtocolNamed(o.auth_protocol->data(), o.auth_protocol->size()) ==
            zephran::AuthProtocol::kNone) {
        error = std::string("--auth-protocol (-a) takes ") + zephran::kAuthProtocolNames;
        return false;
    }
    if (!passphrase_fits(o.auth_passphrase)) {
        error = "--auth-passphrase (-A) takes " + V3PassphraseOctets();
        return false;
    }
    if (o.priv_protocol &&
        !zephran::IsPrivProtocolName(o.priv_protocol->data(), o.priv_protocol->size())) {
        error = std::string("--priv-protocol (-x) takes ") + zephran::kPrivProtocolNames;
        return false;
    }
    if (!passphrase_fits(o.priv_passphrase)) {
        error = "--priv-passphrase (-X) takes " + V3PassphraseOctets();
        return false;
    }
    if (o.context && o.context->size() > zephran::kMaxContextNameLength) {
        error = "--context (-n) takes up to " + std::to_string(zephran::kMaxContextNameLength) +
                " octets";
        return false;
    }
    return true;
}

} // namespace

const char* V3LevelName(bool auth, bool priv) {
    return kLevels[priv ? 2 : auth ? 1 : 0];
}

std::string V3PassphraseOctets() {
    return std::to_string(zephran::kMinPassphraseLength) + " to " +
           std::to_string(zephran::kMaxPassphraseLength) + " octets";
}

std::string V3LevelNames() {
    return std::string(kLevels[0]) + ", " + kLevels[1] + " or " + kLevels[2];
}

bool CheckV3Secrets(const V3Options& o, std::string& error) {
    if (o.auth_protocol.has_value() != o.auth_passphrase.has_value()) {
        error = "--auth-protocol and --auth-passphrase go together";
        return false;
    }
    if (o.priv_protocol.has_value() != o.priv_passphrase.has_value()) {
        error = "--priv-protocol and --priv-passphrase go together";
        return false;
    }
    if (o.priv_protocol && !o.auth_protocol) {
        error = "privacy (-x, -X) needs authentication (-a, -A)";
        return false;
    }
    if (o.level) {
        int level = -1;
        for (int i = 0; i < 3; ++i) {
            if (Lower(*o.level) == Lower(kLevels[i]))
                level = i;
        }
        if (level < 0) {
            error = "--level (-l) takes " + V3LevelNames();
            return false;
        }
        const int given = o.priv_protocol ? 2 : o.auth_protocol ? 1 : 0;
        if (level != given) {
            error = std::string("--level ") + kLevels[level] +
                    " does not match the secrets given (" + kLevels[given] + ")";
            return false;
        }
    }
    return CheckV3Values(o, error);
}

std::optional<std::string> AuthSettingOf(const V3Options& o) {
    if (!o.auth_protocol || !o.auth_passphrase)
        return std::nullopt;
    const zephran::AuthProtocol protocol =
        zephran::AuthProtocolNamed(o.auth_protocol->data(), o.auth_protocol->size());
    return std::string(zephran::AuthProtocolName(protocol)) + ":" + *o.auth_passphrase;
}

std::optional<std::string> PrivSettingOf(const V3Options& o) {
    if (!o.priv_protocol || !o.priv_passphrase)
        return std::nullopt;
    return std::string(zephran::kPrivProtocolNames) + ":" + *o.priv_passphrase;
}

bool ApplyV3Options(const V3Options& o, std::string& error) {
    const bool any_v3 = o.user || o.level || o.auth_protocol || o.auth_passphrase ||
                        o.priv_protocol || o.priv_passphrase || o.context;
    if (o.version && *o.version != "1" && *o.version != "3") {
        error = "--snmp-version takes 1 or 3";
        return false;
    }
    if (o.version && *o.version == "1") {
        if (any_v3) {
            error = "--snmp-version 1 takes no SNMPv3 option";
            return false;
        }
        // An empty user is SNMPv1, whatever else is configured.
        if (!SetSettingForThisRun(zephran::kUserEnvironmentVariable, std::string())) {
            error = "cannot set the settings for this run";
            return false;
        }
        return true;
    }
    if (!CheckV3Secrets(o, error))
        return false;
    if (o.version && !o.user && !SettingIsSet(zephran::Setting::kUser)) {
        error = "--snmp-version 3 needs a user (--user)";
        return false;
    }
    bool ok = true;
    if (o.user) {
        ok = ok && SetSettingForThisRun(zephran::kUserEnvironmentVariable, *o.user);
        // The command line names the whole SNMPv3 setting: what it leaves
        // out is not taken from elsewhere.
        if (!o.auth_protocol && !ClearSettingForThisRun(zephran::Setting::kAuth)) {
            error = "the registry's SnmpAuth cannot be left out for a run: give -a and -A";
            return false;
        }
        if (!o.priv_protocol && !ClearSettingForThisRun(zephran::Setting::kPriv)) {
            error = "the registry's SnmpPriv cannot be left out for a run: give -x and -X";
            return false;
        }
    }
    if (const std::optional<std::string> auth = AuthSettingOf(o))
        ok = ok && SetSettingForThisRun(zephran::kAuthEnvironmentVariable, *auth);
    if (const std::optional<std::string> priv = PrivSettingOf(o))
        ok = ok && SetSettingForThisRun(zephran::kPrivEnvironmentVariable, *priv);
    if (o.context)
        ok = ok && SetSettingForThisRun(zephran::kContextEnvironmentVariable, *o.context);
    if (!ok)
        error = "cannot set the settings for this run";
    return ok;
}

V3RunSettings CurrentV3Settings() {
    V3RunSettings s;
    const std::optional<std::string> user = SettingText(zephran::Setting::kUser);
    if (!user || user->empty())
        return s;
    s.v3 = true;
    s.user = *user;
    const bool auth = SettingIsSet(zephran::Setting::kAuth);
    const bool priv = SettingIsSet(zephran::Setting::kPriv);
    s.level = V3LevelName(auth, priv);
    return s;
}

std::string DescribeV3Settings(const V3RunSettings& s) {
    // The user name may come from the environment or the registry, so it is escaped; the level is
    // one of the fixed names.
    return "SNMPv3 user \"" + TerminalText(s.user) + "\", " + s.level;
}

} // namespace zephran_tool
