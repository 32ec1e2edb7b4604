/*
 * Shows, tests and writes the settings the library reads for its requests. RunSettingsCommand
 * first rejects combinations of operands and options that do not belong together, then passes on
 * to ShowSettings, RunTest or RunCommunity, or clears or writes the SNMPv3 set itself. Show and
 * test work without a registry; the writing operations need the settings store. Values are checked
 * before the store is touched, and every path ends in an exit status that scripts can test.
 */
#include "settings_command.h"

#include "platform.h"
#include "reason.h"
#include "text.h"

#include "settings/community_source.h"
#include "settings/setting_store.h"
#include "snmp/community.h"
#include "snmp/reason_names.h"
#include "snmp/trace.h"
#include "snmp/v3_settings.h"
#include "zephran/zephran.h"

#include <cstddef>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zephran_tool {

namespace {

// The statuses are described to users in PrintSettingsHelp: 0 done, 1 failed, and kExitUsage for
// wrong usage. Scripts depend on them, so the help has to follow any change.
constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;

// Returns the status as well as printing, so that a check can end its function with "return
// Usage(...)".
int Usage(const std::string& error) {
    std::fprintf(stderr, "zephran settings: %s; see zephran settings --help\n", error.c_str());
    return kExitUsage;
}

std::optional<std::string> Environment(const char* variable) {
    return EnvironmentSetting(variable);
}

// So that the passphrases do not linger in freed memory.
void Wipe(std::string& s) {
    // Writing through a volatile pointer keeps the compiler from dropping the stores as useless
    // just before the string is freed. The string keeps its length and holds zero octets
    // afterwards.
    volatile char* octets = s.data();
    for (std::size_t i = 0; i < s.size(); ++i)
        octets[i] = 0;
}

// The version is left out on purpose of this list: it is no stored value. Operations that must
// refuse it test c.v3.version beside this call.
bool AnyV3Option(const V3Options& o) {
    return o.user || o.level || o.auth_protocol || o.auth_passphrase || o.priv_protocol ||
           o.priv_passphrase || o.context;
}

// The command line names the whole setting when it names any of it;
// otherwise the environment does, as the library would read it.
bool TakeSettings(const V3Options& o, StoredSettings& s, std::string& error) {
    // The two sources are never mixed. With "-u ops" alone on the command line, an authentication
    // variable in the environment is ignored and the set has a user without authentication;
    // filling the gap from the environment would write something the command line does not show.
    if (AnyV3Option(o)) {
        if (!CheckV3Secrets(o, error))
            return false;
        // Options such as -a or -n without -u end up here. The user is what makes the set an
        // SNMPv3 setting, so nothing can be written without it.
        if (!o.user) {
            error = "a user (-u) is needed";
            return false;
        }
        s.user = *o.user;
        // What the options leave out stays unset in s. As the help states, writing the set then
        // removes that value from the store, so an old passphrase does not survive beside a new
        // user.
        s.auth = AuthSettingOf(o);
        s.priv = PrivSettingOf(o);
        s.context = o.context;
        return true;
    }
    // The user's variable decides whether the environment names a set at all; the other three are
    // looked at after it and may be missing.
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

// Where a setting is read from now, by the library's rule: the environment
// first, then (Windows) its registry value.
std::string PlaceOf(zephran::Setting setting) {
    const zephran::SettingRow& row = zephran::SettingRowOf(setting);
    // FindSetting applies the library's own rule, so the place shown is the one a request would
    // use, even when the value is there twice.
    switch (zephran::FindSetting(setting)) {
    case zephran::SettingPlace::kEnvironment:
        return std::string("the environment variable ") + row.environment_variable;
    case zephran::SettingPlace::kRegistry:
        return std::string("the registry value ") + row.registry_value;
    case zephran::SettingPlace::kNone:
        break;
    }
    // An empty text means the setting is found nowhere; ShowLine then leaves out the parentheses.
    return std::string();
}

void ShowLine(const char* name, const std::string& value, const std::string& place) {
    // The joined text is a temporary, which lives until the whole printf call has ended, so its
    // c_str() is valid here. It must not be moved into a pointer of its own before the call.
    std::printf("  %-15s %s%s\n", name, value.c_str(),
                place.empty() ? "" : (" (" + place + ")").c_str());
}

// One SNMPv3 setting's line. `verdict_fault` is the fault the library's
// check found in this setting, if it found one here; secrets show their
// protocol and "passphrase set", never the passphrase.
void ShowV3Setting(const char* name, ZephranV3Setting setting, const zephran::SettingText& text,
                   const std::string& place, int verdict_fault, bool secret) {
    // The tests go from "not there" through "cannot be used" to the value itself, so no octets of
    // a refused text are ever printed.
    if (!text.present) {
        ShowLine(name, "not set", "");
        return;
    }
    // A text refused while it was read has its own fault, which comes before the verdict on the
    // set as a whole.
    const int fault = text.refused != 0 ? text.refused : verdict_fault;
    if (fault != 0) {
        ShowLine(name, std::string("unusable: ") + SettingFaultWords(fault), place);
        return;
    }
    // The length is held to the buffer's capacity, so a larger reported length cannot make the
    // copy run past it.
    const std::string octets(text.text, text.length < zephran::kV3SettingCapacity
                                            ? text.length
                                            : zephran::kV3SettingCapacity);
    if (!secret) {
        ShowLine(name, "\"" + TerminalText(octets) + "\"", place);
        return;
    }
    // A secret is stored as protocol, colon, passphrase, and the part from the colon on is left
    // out. The name printed is the library's own for the protocol it recognised, not the stored
    // octets; for privacy it is the library's fixed name.
    const std::size_t colon = octets.find(':');
    std::string protocol = octets.substr(0, colon);
    if (setting == ZEPHRAN_V3_SETTING_AUTH)
        protocol =
            zephran::AuthProtocolName(zephran::AuthProtocolNamed(protocol.data(), protocol.size()));
    else
        protocol = zephran::kPrivProtocolNames;
    ShowLine(name, protocol + ", passphrase set", place);
}

// settings show: every setting, where it comes from and whether the library
// can use it; never a secret. 0 when requests can be sent, 1 when not.
int ShowSettings() {
    // Decides the heading here and, further down, whether advice to write a registry value makes
    // sense on this system.
    const bool registry = SettingsStoreExists();
    if (registry)
        std::printf("Settings read for every request: the environment first, then "
                    "HKLM\\%s\n",
                    SettingsStoreName().c_str());
    else
        std::printf("Settings read for every request: the environment (no registry here)\n");

    // The texts are read once, and both the lines shown and the verdict are made from them, so the
    // two cannot disagree. The rows below refer into this object, which therefore has to outlive
    // them.
    zephran::V3SettingTexts texts;
    zephran::ReadV3SettingTexts(texts);
    zephran::V3Settings settings;
    const zephran::V3SettingState state = zephran::V3SettingsFromTexts(texts, settings);
    // The detail holds the setting times 100 plus the fault: 203 would be setting 2 with fault 3.
    // Unless the state is kInvalid both parts are 0, which means no fault.
    const int invalid_setting =
        state == zephran::V3SettingState::kInvalid ? settings.invalid_detail / 100 : 0;
    const int invalid_fault =
        state == zephran::V3SettingState::kInvalid ? settings.invalid_detail % 100 : 0;
    // The library names one faulty setting. The others get 0 and are shown as usual, unless their
    // own text was refused.
    const auto verdict = [&](ZephranV3Setting s) {
        return invalid_setting == s ? invalid_fault : 0;
    };

    // The community.
    std::string community_problem;
    zephran::SnmpCommunity community;
    // The community is read to learn whether it is valid; its octets are wiped at once and just
    // the result is used below.
    const zephran::CommunitySetting read = zephran::ReadCommunitySetting(community);
    zephran::WipeSecret(community.octets, sizeof community.octets);
    const std::string community_place = DescribeCommunitySource();
    switch (zephran::FindCommunitySource()) {
    // The default is a constant of the library and the one community whose text is shown. The
    // other sources print "set" or what is wrong.
    case zephran::CommunitySource::kDefault:
        ShowLine("community", std::string("\"") + zephran::kDefaultCommunity + "\"",
                 community_place);
        break;
    case zephran::CommunitySource::kSealedRegistry:
        // The sealed value is judged by its own fault, which says more than valid or invalid: it
        // may be no sealed text at all.
        if (const int fault = SealedCommunityFault()) {
            community_problem =
                std::string("the community (") + zephran::kCommunitySealedRegistryValue + ") " +
                SettingFaultWords(fault) + ": write it with " + kSettingsCommunityWriteCommand;
            ShowLine("community", std::string("unusable: ") + SettingFaultWords(fault),
                     community_place);
        } else {
            ShowLine("community", "set, sealed with DPAPI", community_place);
        }
        break;
    case zephran::CommunitySource::kEnvironment:
    case zephran::CommunitySource::kRegistry:
        // Both sources hold a plain text, so the one check by the library's reader covers them.
        // The rule is printed and not the offending value, which may be a mistyped secret.
        if (read == zephran::CommunitySetting::kInvalid) {
            community_problem =
                "the community (" + community_place + ") is not " + CommunityOctetsText();
            // The write command works with a registry alone, so elsewhere the advice is left out.
            if (registry)
                community_problem +=
                    std::string(": write it with ") + kSettingsCommunityWriteCommand;
            ShowLine("community", "unusable: not " + CommunityOctetsText(), community_place);
        } else {
            ShowLine("community", "set", community_place);
        }
        break;
    }
    // A plain value that is present but not in force would puzzle whoever finds it in the
    // registry. The last argument names what is read in its place: the sealed value if that is the
    // source, otherwise the environment variable.
    if (registry && zephran::SettingsValueExists(zephran::kCommunityRegistryValue) &&
        zephran::FindCommunitySource() != zephran::CommunitySource::kRegistry)
        std::printf("  %-15s %s is there too, as plain text: read by a ZEPHRAN.dll before "
                    "4.1.1.0, not by this one while %s is\n",
                    "", zephran::kCommunityRegistryValue,
                    zephran::FindCommunitySource() == zephran::CommunitySource::kSealedRegistry
                        ? zephran::kCommunitySealedRegistryValue
                        : zephran::kCommunityEnvironmentVariable);

    // One table for the four SNMPv3 lines. It joins two numberings of the same setting: the one
    // used in fault details and the one used to find its place.
    const struct {
        const char* name;
        ZephranV3Setting setting;
        const zephran::SettingText& text;
        zephran::Setting place;
    } rows[] = {
        {"user", ZEPHRAN_V3_SETTING_USER, texts.user, zephran::Setting::kUser},
        {"authentication", ZEPHRAN_V3_SETTING_AUTH, texts.auth, zephran::Setting::kAuth},
        {"privacy", ZEPHRAN_V3_SETTING_PRIV, texts.priv, zephran::Setting::kPriv},
        {"context", ZEPHRAN_V3_SETTING_CONTEXT, texts.context, zephran::Setting::kContext},
    };
    // Secrets show their protocol only: the sealed ones are the secrets.
    for (const auto& r : rows)
        ShowV3Setting(r.name, r.setting, r.text, PlaceOf(r.place), verdict(r.setting),
                      zephran::SettingRowOf(r.place).sealed);
    // A false result counts as not set. The path is escaped for the terminal like the other texts
    // shown.
    char trace[zephran::kTracePathCapacity] = {};
    if (zephran::ReadTraceSetting(trace))
        ShowLine("trace", "\"" + TerminalText(trace) + "\"", PlaceOf(zephran::Setting::kTrace));
    else
        ShowLine("trace", "not set", "");

    // The SNMPv3 state decides before the community does. A usable user gives status 0 even with a
    // bad community, since that is not used; an invalid one gives 1, with no falling back to
    // SNMPv1. With none configured, the community decides.
    switch (state) {
    case zephran::V3SettingState::kUsable: {
        V3RunSettings shown;
        shown.v3 = true;
        // The user is an octet string with a length, so the length is passed along and no
        // terminating zero is relied on.
        shown.user.assign(reinterpret_cast<const char*>(settings.user), settings.user_length);
        shown.level = V3LevelName(settings.level != zephran::SecurityLevel::kNoAuthNoPriv,
                                  settings.level == zephran::SecurityLevel::kAuthPriv);
        ShowLine("requests", DescribeV3Settings(shown) + " (the community is not used)", "");
        return kExitDone;
    }
    case zephran::V3SettingState::kInvalid: {
        // Builds the failure a request would end with, so that the text here matches what a failed
        // query prints.
        QueryFailure f;
        f.code = ZEPHRAN_QUERY_V3_SETTING;
        f.detail = settings.invalid_detail;
        ShowLine("requests", "none is sent: " + DescribeFailure(f, community_place), "");
        return kExitFailed;
    }
    case zephran::V3SettingState::kNotConfigured:
        break;
    }
    if (!community_problem.empty()) {
        ShowLine("requests", "none is sent: " + community_problem, "");
        return kExitFailed;
    }
    ShowLine("requests", "SNMPv1", "");
    return kExitDone;
}

// settings community VALUE | --clear: the community alone, sealed.
int RunCommunity(const SettingsCommand& c) {
    // operands[0] is the word "community" itself, so the value, when given, is operands[1]. The
    // counts below include that first word.
    if (AnyV3Option(c.v3) || c.v3.version)
        return Usage("\"community\" takes no SNMPv3 option");
    if (c.clear_option) {
        if (c.operands.size() > 1)
            return Usage("\"community --clear\" takes no value");
        std::string error;
        if (!ClearSealedCommunity(error)) {
            std::fprintf(stderr, "zephran settings: %s\n", error.c_str());
            return kExitFailed;
        }
        // The source is asked for after the removal, so the message names what requests use from
        // now on, such as the environment or the plain registry value.
        std::printf("removed %s from HKLM\\%s: the community is now %s\n",
                    zephran::kCommunitySealedRegistryValue, SettingsStoreName().c_str(),
                    DescribeCommunitySource().c_str());
        return kExitDone;
    }
    if (c.operands.size() > 2)
        return Usage("\"community\" takes one value");
    // The quiet way: the environment's, as the library would read it.
    const bool given = c.operands.size() == 2;
    std::optional<std::string> value;
    // A value on the command line wins over the environment. The environment's text goes through
    // SystemText because the community is kept in the ANSI code page, and the copy it was made
    // from is wiped straight away.
    if (given) {
        value = c.operands[1];
    } else if (std::optional<std::string> text =
                   Environment(zephran::kCommunityEnvironmentVariable)) {
        value = SystemText(*text);
        Wipe(*text);
    }
    // Differs from an empty value, which the length check below refuses: here nothing was given at
    // all.
    if (!value)
        return Usage(std::string("give the community, or set ") +
                     zephran::kCommunityEnvironmentVariable +
                     " (the quiet way), or --clear to remove it");
    // Checked before the store is touched, so a refused value leaves the old one in place. From
    // here on each way out wipes the value first.
    if (value->empty() || value->size() > zephran::kMaxCommunityLength) {
        Wipe(*value);
        return Usage("a community is " + CommunityOctetsText() + "; nothing was written");
    }
    std::string error;
    // The result is kept in a variable so that the wipe comes before the branch and covers success
    // and failure alike.
    const bool written = WriteSealedCommunity(*value, error);
    Wipe(*value);
    if (!written) {
        std::fprintf(stderr, "zephran settings: %s\n", error.c_str());
        return kExitFailed;
    }
    std::printf("wrote the community, sealed with DPAPI, to HKLM\\%s\\%s",
                SettingsStoreName().c_str(), zephran::kCommunitySealedRegistryValue);
    if (zephran::SettingsValueExists(zephran::kCommunityRegistryValue))
        std::printf("; %s, read by a ZEPHRAN.dll before 4.1.1.0, is left as it is",
                    zephran::kCommunityRegistryValue);
    std::printf("\n");
    // Needed when the value came from the command line: the variable still wins, so this process
    // would not use what was just written. A value taken from the variable is the same one, and no
    // note is printed.
    if (given && Environment(zephran::kCommunityEnvironmentVariable))
        std::printf("note: %s is set, and is read before the registry in this process\n",
                    zephran::kCommunityEnvironmentVariable);
    // Written but without effect while a user is set, so the reader is told why requests do not
    // change.
    if (CurrentV3Settings().v3)
        std::printf("note: an SNMPv3 user is set: requests use it, not the community\n");
    return kExitDone;
}

// settings test TARGET: the device's sysDescr with the settings the command
// line names (as they would be written), else with those in force.
int RunTest(const SettingsCommand& c) {
    if (c.operands.size() != 2)
        return Usage("\"test\" takes one target");
    // The overrides have to be in place before CurrentV3Settings and the query below, which work
    // with the settings in force.
    if (c.community_given && !SetCommunityForThisRun(c.community)) {
        std::fprintf(stderr, "zephran settings: cannot set the community for this run\n");
        return kExitUsage;
    }
    std::string error;
    // Called even without SNMPv3 options; an error here is one of usage, so it ends before
    // anything is sent.
    if (!ApplyV3Options(c.v3, error))
        return Usage(error);
    // The library gets the target as typed; messages use the escaped copy, so control characters
    // in it do not reach the terminal.
    const std::string& target = c.operands[1];
    const std::string shown_address = TerminalText(target);
    const V3RunSettings v3 = CurrentV3Settings();
    const std::string community_source =
        c.community_given ? "the --community option" : DescribeCommunitySource();
    char description[ZEPHRAN_MAX_ANSWER_SIZE] = {};
    short length = 0;
    // Any result but 1 is a failure. LastQueryFailure is called with no other query in between, as
    // that would replace the reason.
    if (GetSysDescr(target.c_str(), sizeof description, description, &length) != 1) {
        std::fprintf(stderr, "%s\n",
                     FailureLine(shown_address, LastQueryFailure(), community_source,
                                 v3.v3 ? DescribeV3Settings(v3) : "")
                         .c_str());
        return kExitFailed;
    }
    // The length is a signed short, so it is tested for more than 0 and for fitting the buffer
    // before it is used as a size. Anything else counts as an empty description, and the string is
    // built from this count, not from a terminating zero.
    const std::size_t n = length > 0 && static_cast<std::size_t>(length) <= sizeof description
                              ? static_cast<std::size_t>(length)
                              : 0;
    std::printf("%s answered (%s): %s\n", shown_address.c_str(),
                v3.v3 ? DescribeV3Settings(v3).c_str()
                      : ("SNMPv1, community: " + community_source).c_str(),
                TerminalText(std::string(description, n)).c_str());
    return kExitDone;
}

} // namespace

// The two settings that carry passphrases are wiped wherever the object goes out of scope, so the
// early returns of RunSettingsCommand need no wipe of their own. The loop goes over pointers to
// reach the members themselves and not copies.
StoredSettings::~StoredSettings() {
    for (std::optional<std::string>* secret : {&auth, &priv}) {
        if (*secret)
            Wipe(**secret);
    }
}

// The capacity includes one place that is not for the text, hence the 1 taken off: a capacity of
// 256 would give "1 to 255 octets". RunCommunity checks against kMaxCommunityLength, so the two
// constants have to agree for the message to be true.
std::string CommunityOctetsText() {
    return "1 to " + std::to_string(zephran::kCommunityTextCapacity - 1) + " octets";
}

void PrintSettingsHelp() {
    // The arguments after the text fill its %s places strictly in order. Moving or adding a name
    // in the text needs the same move in the list, and a literal percent sign would have to be
    // doubled.
    std::printf("usage: zephran settings show\n"
                "       zephran settings test [-c COMMUNITY | SNMPv3 OPTIONS] TARGET\n"
                "       zephran settings [-u NAME [-l LEVEL] [-a PROTOCOL -A PASSPHRASE]\n"
                "                        [-x PROTOCOL -X PASSPHRASE] [-n NAME]]\n"
                "       zephran settings %s\n"
                "       zephran settings %s [VALUE | %s]\n\n"
                "show: each setting the library reads for every request, where it comes from\n"
                "(an environment variable or, on Windows, a registry value), the SNMPv3 level,\n"
                "and whether the library can use it; a passphrase or a community shows as\n"
                "\"set\", never itself. Needs no administrator. Exit status 1 when no request\n"
                "could be sent with them.\n\n"
                "test: asks TARGET's sysDescr with the settings the options name, as they\n"
                "would be written, else with those in force; exit status 0 when it answered,\n"
                "1 with the reason when not. Shows no secret.\n\n"
                "The others write HKLM\\%s (Windows only), for the\n"
                "spooler and every user, and need the right to write it (an administrator):\n"
                "- with SNMPv3 options, or none (then from %s,\n"
                "  %s, %s and %s,\n"
                "  the quiet way: passphrases on the command line show in the process list):\n"
                "  the SNMPv3 setting, %s and %s as strings, %s and\n"
                "  %s sealed with DPAPI for this machine (a registry export shows no\n"
                "  passphrase). What the command line names is the whole setting: a value it\n"
                "  leaves out is removed. The community is left alone.\n"
                "- %s: removes those four values; requests go back to SNMPv1 (the community\n"
                "  is left alone).\n"
                "- %s VALUE (or, without VALUE, %s): the\n"
                "  community alone, %s, sealed with DPAPI into\n"
                "  %s, which this library reads before %s;\n"
                "  %s removes it. %s, a plain text that a ZEPHRAN.dll before\n"
                "  4.1.1.0 reads, is left as it is. The SNMPv3 settings are left alone.\n"
                "Texts are written in UTF-8 (the community in the ANSI code page, as -c sends\n"
                "it); a passphrase that an older zephran sealed in the ANSI code page is used\n"
                "as it stands, so write one with other than ASCII characters again.\n\n"
                "Exit status: 0 written (shown, answered), 1 the key could not be written (no\n"
                "request could be sent, no answer), 2 wrong usage or settings that the\n"
                "library would refuse (nothing is written then).\n",
                kSettingsClearOperand, kSettingsCommunityOperand, kSettingsClearOption,
                zephran::kSettingsRegistryKey, zephran::kUserEnvironmentVariable,
                zephran::kAuthEnvironmentVariable, zephran::kPrivEnvironmentVariable,
                zephran::kContextEnvironmentVariable, zephran::kUserRegistryValue,
                zephran::kContextRegistryValue, zephran::kAuthRegistryValue,
                zephran::kPrivRegistryValue, kSettingsClearOperand, kSettingsCommunityOperand,
                zephran::kCommunityEnvironmentVariable, CommunityOctetsText().c_str(),
                zephran::kCommunitySealedRegistryValue, zephran::kCommunityRegistryValue,
                kSettingsClearOption, zephran::kCommunityRegistryValue);
}

// The order of the checks is part of the behaviour: help first, then options that do not fit the
// operation, then the operations that work everywhere, then the test for a store, then those that
// write.
int RunSettingsCommand(const SettingsCommand& c) {
    if (c.help) {
        PrintSettingsHelp();
        return kExitDone;
    }
    // An empty operation is no mistake: without an operand the command writes the SNMPv3 settings.
    const std::string operation = c.operands.empty() ? std::string() : c.operands[0];
    if (!c.other_options.empty())
        return Usage("--" + c.other_options.front() + " does not apply to the settings command");
    // Refused, not ignored: someone who gives --community with a write would otherwise believe
    // that it had been stored. The message names the operand that does store it.
    if (c.community_given && operation != kSettingsTestOperand)
        return Usage(std::string("--community applies to \"test\" only; \"") +
                     kSettingsCommunityOperand + " VALUE\" writes the community");
    if (c.clear_option && operation != kSettingsCommunityOperand)
        return Usage(std::string(kSettingsClearOption) + " goes with \"" +
                     kSettingsCommunityOperand + "\"; \"" + kSettingsClearOperand +
                     "\" removes the SNMPv3 settings");
    // Comes before the test for a store, because the environment can be shown on any system.
    if (operation == kSettingsShowOperand) {
        if (c.operands.size() > 1 || AnyV3Option(c.v3) || c.v3.version)
            return Usage("\"show\" takes no option and no operand");
        return ShowSettings();
    }
    if (operation == kSettingsTestOperand)
        return RunTest(c);
    // From here on every operation changes the registry. The message lists the variables that do
    // the same job where there is none.
    if (!SettingsStoreExists()) {
        std::fprintf(stderr,
                     "zephran settings: writing is only on Windows; here the settings are the "
                     "environment variables %s, %s, %s, %s and %s (zephran settings show "
                     "lists them)\n",
                     zephran::kCommunityEnvironmentVariable, zephran::kUserEnvironmentVariable,
                     zephran::kAuthEnvironmentVariable, zephran::kPrivEnvironmentVariable,
                     zephran::kContextEnvironmentVariable);
        return kExitUsage;
    }
    if (operation == kSettingsCommunityOperand)
        return RunCommunity(c);
    // RunCommunity has its own check for this, with a message that fits it. Here the presence of a
    // user alone says which version is meant.
    if (c.v3.version)
        return Usage("--snmp-version does not apply: a user means SNMPv3, \"clear\" SNMPv1");
    std::string error;
    // "clear" counts when it is the one operand. Any other operand at this point is unknown, and
    // refusing it keeps a mistyped word from starting a write.
    const bool clear = c.operands.size() == 1 && c.operands[0] == kSettingsClearOperand;
    if (!clear && !c.operands.empty())
        return Usage("unexpected \"" + TerminalText(c.operands[0]) + "\"");
    if (clear) {
        if (AnyV3Option(c.v3))
            return Usage("\"clear\" takes no SNMPv3 option");
        if (!ClearStoredSettings(error)) {
            std::fprintf(stderr, "zephran settings: %s\n", error.c_str());
            return kExitFailed;
        }
        std::printf("removed the SNMPv3 settings from HKLM\\%s: requests use SNMPv1 (the "
                    "community is left as it is)\n",
                    SettingsStoreName().c_str());
        return kExitDone;
    }
    // Holds passphrases from here on; its destructor wipes them on each return below.
    StoredSettings s;
    if (!TakeSettings(c.v3, s, error)) {
        // The usage error is printed first, then a hint for each stored setting that an older
        // zephran sealed in the ANSI code page. The status is kept so that the hints do not change
        // it.
        const int status = Usage(error);
        for (const std::string& name : SettingsSealedInAnsi())
            std::fprintf(stderr,
                         "zephran settings: %s was sealed by an older zephran in the ANSI code "
                         "page; a passphrase with other than ASCII characters keys otherwise "
                         "than on the device: write the settings again\n",
                         name.c_str());
        return status;
    }
    // The whole set is checked before it is written, so a set the library would refuse cannot
    // replace one that works.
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
    // The level follows from which secrets are there: none, authentication alone, or both. Privacy
    // without authentication does not get this far, since the check above refuses it.
    shown.level = V3LevelName(s.auth.has_value(), s.priv.has_value());
    // The context's opening quote is in one argument, its closing quote in the next; both depend
    // on the same test, so without a context neither is printed. The passphrases are left out of
    // the message.
    std::printf("wrote %s%s%s to HKLM\\%s\n", DescribeV3Settings(shown).c_str(),
                s.context ? ", context \"" : "",
                s.context ? (TerminalText(*s.context) + "\"").c_str() : "",
                SettingsStoreName().c_str());
    return kExitDone;
}

} // namespace zephran_tool
