// zephran: shows what the ZEPHRAN library sees on a device, or on many, through
// its exports only, exactly as a driver receives it.
#include "discover.h"
#include "exit_status.h"
#include "output.h"
#include "platform.h"
#include "fleet.h"
#include "v3_options.h"
#include "settings_command.h"
#include "json.h"
#include "render.h"
#include "targets.h"
#include "text.h"

#include "settings/community_source.h"
#include "settings/setting_table.h"
#include "snmp/v3_settings.h"
#include "zephran/zephran.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#ifndef ZEPHRAN_TOOL_VERSION
// Used when the build defines no version. A definition has to be a string literal, because
// PrintVersion passes it to printf for a %s.
#define ZEPHRAN_TOOL_VERSION "unknown"
#endif

using namespace zephran_tool;

namespace {

// One row per command. The parts say what to ask of a device and the columns what a CSV row shows.
// Run and PrintCommandHelp take zero parts as the mark of the port command, so a device command
// must have at least one bit set. The details are printed directly after the summary's line and
// bring their own newlines, or are empty.
struct Command {
    const char* name;
    const char* alias; // nullptr: none
    unsigned parts;    // 0: the port command
    unsigned csv_columns;
    const char* summary;
    const char* details;
};

// Shared by report and discover. It is narrower than what those two ask: the spooler and
// user-information columns, for example, appear only with the spooler and userinfo commands.
constexpr unsigned kReportColumns = kColumnSysDescr | kColumnMemory | kColumnHardDisk |
                                    kColumnDuplex | kColumnInputTrays | kColumnLargeCapacity |
                                    kColumnFinisherCode | kColumnPunchCode | kColumnOutputTrays |
                                    kColumnInterpreters;

const Command kCommands[] = {
    {"report", nullptr, kEverything, kReportColumns, "the whole device on one page",
     "Asks every question the library can: system description, memory, hard disk,\n"
     "duplex unit, spooler type, user information, finisher, punch unit, input and\n"
     "output trays, interpreters, and the Get_Dev_Opt record.\n"},
    {"sysdescr", nullptr, kSysDescr, kColumnSysDescr, "system description (GetSysDescr)", ""},
    {"memory", nullptr, kMemory, kColumnMemory, "memory size in KiB (GetMemSize)", ""},
    {"disk", "hdd", kDisk, kColumnHardDisk, "whether there is a hard disk (GetHddUnit)", ""},
    {"duplex", nullptr, kDuplex, kColumnDuplex, "whether there is a duplex unit (GetDupUnit)", ""},
    {"spooler", nullptr, kSpooler, kColumnSpooler, "whether the spooler type is 4 (GetSpoolerType)",
     ""},
    {"userinfo", nullptr, kUserInfo, kColumnUserInfo,
     "user-information state (GetUserInfoUpdate, GetUserDescrStatus, GetUserInfoStatus)", ""},
    {"finisher", nullptr, kFinisher, kColumnFinisherModel, "finisher model text (GetFinisherUnit)",
     ""},
    {"punch", nullptr, kPunch, kColumnPunchCapability, "punch capability (GetPunchCap)", ""},
    {"trays", "inputs", kInputTrays, kColumnInputTrays, "input trays (GetMaxTray, GetTrayInfo)",
     ""},
    {"outputs", nullptr, kOutputTrays, kColumnOutputTrays,
     "output trays (GetMaxOutputTray, GetOutputTrayInfo)", ""},
    {"interpreters", "pdl", kInterpreters, kColumnInterpreters,
     "interpreters (GetPDLMaxIndex, GetPDLInfo)", ""},
    {"options", nullptr, kOptions,
     kColumnLastTray | kColumnLargeCapacity | kColumnFinisherCode | kColumnPunchCode,
     "the option record (Get_Dev_Opt)", ""},
    {"discover", nullptr, kEverything, kReportColumns,
     "report every device that answers a broadcast (report --discover)",
     "Each operand is an IPv4 broadcast address (192.0.2.255, optionally :PORT) or\n"
     "an interface (eth0) whose broadcast addresses are asked; every device that\n"
     "answers within the time-out (-t) is reported as report reports it.\n"},
    {"port", nullptr, 0, 0, "the device address behind a printer port (Get_PrinterIP)",
     "Takes the name of an installed printer port (for example IP_192.0.2.5 or\n"
     "192.0.2.5:queue) instead of a device address.\n"},
};

// Whole words only, with case counting: "hdd" finds the disk row, while "HDD" and "dis" find
// nothing. The result points into the constant table and stays valid for the whole run.
const Command* FindCommand(const std::string& name) {
    for (const Command& c : kCommands) {
        if (name == c.name || (c.alias != nullptr && name == c.alias))
            return &c;
    }
    return nullptr;
}

enum class OptionId {
    kHelp,
    kVersion,
    kJson,
    kPretty,
    kCsv,
    kAll,
    kJobs,
    kFrom,
    kDiscover,
    kCommunity,
    kRate,
    kTimeout,
    kRetries,
    kSnmpVersion,
    kUser,
    kLevel,
    kAuthProtocol,
    kAuthPassphrase,
    kPrivProtocol,
    kPrivPassphrase,
    kContext,
};

// The commands other than the device commands an option is for; every
// device command takes every option.
enum OptionScope : unsigned {
    kDeviceCommands = 0,
    kPortToo = 1u << 0,     // the port command takes it
    kSettingsToo = 1u << 1, // the settings command takes it
};

struct OptionRow {
    const char* long_name;
    char short_name;   // 0: none
    const char* value; // nullptr: a flag; else the value's name in the help
    OptionId id;
    unsigned scope; // OptionScope bits
    std::string help;
    bool device_only() const { return (scope & kPortToo) == 0; }
};

// A time in milliseconds as the options take it: "3", "0.5".
std::string SecondsText(unsigned ms) {
    std::string text = std::to_string(ms / 1000);
    if (ms % 1000 != 0) {
        std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
        fraction.erase(fraction.find_last_not_of('0') + 1);
        text += "." + fraction;
    }
    return text;
}

// "(default D, at most M)" of an option's help.
std::string DefaultAndMost(const std::string& fallback, const std::string& most) {
    return "(default " + fallback + ", at most " + most + ")";
}

const OptionRow kOptionTable[] = {
    {"json", 0, nullptr, OptionId::kJson, kPortToo,
     "JSON Lines: one object per device, one a line"},
    {"pretty", 0, nullptr, OptionId::kPretty, kPortToo,
     "with --json: each object indented, for people"},
    {"csv", 0, nullptr, OptionId::kCsv, kDeviceCommands, "CSV: a header, then one row per device"},
    {"jobs", 'j', "N", OptionId::kJobs, kDeviceCommands,
     "devices asked at a time " +
         DefaultAndMost(std::to_string(kDefaultJobs), std::to_string(kMostJobs))},
    {"rate", 0, "N", OptionId::kRate, kDeviceCommands,
     "sweep requests per second " +
         DefaultAndMost(std::to_string(kDefaultRate), std::to_string(kMostRate))},
    {"timeout", 't', "SECONDS", OptionId::kTimeout, kDeviceCommands,
     "the sweep's wait for answers " + DefaultAndMost(SecondsText(kDefaultSweepTimeoutMs),
                                                      SecondsText(ZEPHRAN_SWEEP_MAX_TIMEOUT_MS))},
    {"retries", 'r', "N", OptionId::kRetries, kDeviceCommands,
     "sweep rounds after the first for the silent " +
         DefaultAndMost(std::to_string(kDefaultRetries),
                        std::to_string(ZEPHRAN_SWEEP_MAX_RETRIES))},
    {"from", 0, "FILE", OptionId::kFrom, kDeviceCommands,
     "targets from FILE, one a line (# comments); - reads stdin"},
    {"discover", 0, "BROADCAST", OptionId::kDiscover, kDeviceCommands,
     "targets that answer a request to BROADCAST (an IPv4 broadcast address or an interface)"},
    {"all", 0, nullptr, OptionId::kAll, kDeviceCommands,
     "also report the silent addresses of blocks"},
    {"community", 'c', "COMMUNITY", OptionId::kCommunity, kSettingsToo,
     std::string("the community for this run; others can see it in the process list:\n") +
         zephran::kCommunityEnvironmentVariable + " is the quiet way"},
    {"snmp-version", 'v', "1|3", OptionId::kSnmpVersion, kSettingsToo,
     "SNMPv1 (even where a user is configured) or SNMPv3"},
    {"user", 'u', "NAME", OptionId::kUser, kSettingsToo,
     "the SNMPv3 user (1 to " + std::to_string(zephran::kMaxUserNameLength) + " octets)"},
    {"level", 'l', "LEVEL", OptionId::kLevel, kSettingsToo,
     V3LevelNames() + ": must match the secrets given"},
    {"auth-protocol", 'a', "PROTOCOL", OptionId::kAuthProtocol, kSettingsToo,
     std::string(zephran::kAuthProtocolNames) + " (SHA256 and the like too)"},
    {"auth-passphrase", 'A', "PASSPHRASE", OptionId::kAuthPassphrase, kSettingsToo,
     V3PassphraseOctets() + "; others can see it in the process list:\n" +
         zephran::kAuthEnvironmentVariable + " is the quiet way"},
    {"priv-protocol", 'x', "PROTOCOL", OptionId::kPrivProtocol, kSettingsToo,
     std::string(zephran::kPrivProtocolNames) + " (AES-128 in CFB mode; AES128 too)"},
    {"priv-passphrase", 'X', "PASSPHRASE", OptionId::kPrivPassphrase, kSettingsToo,
     V3PassphraseOctets() + "; as visible as -A:\n" + zephran::kPrivEnvironmentVariable +
         " is the quiet way"},
    {"context", 'n', "NAME", OptionId::kContext, kSettingsToo,
     "the SNMPv3 context name (default empty)"},
    {"version", 0, nullptr, OptionId::kVersion, kPortToo, "the tool's and the library's version"},
    {"help", 'h', nullptr, OptionId::kHelp, kPortToo | kSettingsToo, "this help, or a command's"},
};

// An operand as given: a target, a list file to read targets from, or a
// broadcast address or interface to find targets with.
enum class OperandKind { kTarget, kListFile, kDiscover };
// A bare word starts out as a target, the command's own name included, until Run takes that one
// off the front.
struct Operand {
    std::string text;
    OperandKind kind;
};

struct Settings {
    std::vector<const OptionRow*> given;
    bool help = false, version = false, json = false, csv = false;
    // What the options set of a device command's run; the rest is filled
    // in once the command and the targets are known.
    RunSettings run;
    bool community_given = false;
    std::string community;
    bool settings_clear = false; // settings community --clear
    V3Options v3;
    std::vector<Operand> operands;
};

// Finds the row for "--name", "--name=value", "-x" or "-xVALUE"; the caller has made sure of the
// leading dash. The flag for an attached value is separate from the value so that "--context="
// counts as an empty value given, not as one still to be read. Short flags cannot be bundled:
// "-hj" is -h with the value "j", which the caller then refuses.
const OptionRow* FindOption(const std::string& arg, std::string& value, bool& has_value) {
    has_value = false;
    for (const OptionRow& o : kOptionTable) {
        if (arg.rfind("--", 0) == 0) {
            const std::string body = arg.substr(2);
            const std::size_t eq = body.find('=');
            // Without an equals sign the position is npos and the whole body is compared.
            // Abbreviated names do not match.
            if (body.substr(0, eq) != o.long_name)
                continue;
            if (eq != std::string::npos)
                value = body.substr(eq + 1), has_value = true;
            return &o;
        }
        if (o.short_name != 0 && arg.size() >= 2 && arg[1] == o.short_name) {
            // Everything after the letter is the value, an equals sign included: "-j8" gives "8",
            // but "-j=8" gives "=8", which ParseJobs refuses.
            if (arg.size() > 2)
                value = arg.substr(2), has_value = true;
            return &o;
        }
    }
    return nullptr;
}

bool ParseJobs(const std::string& text, int& jobs) {
    // Three digits hold every number up to kMostJobs and keep std::stoi from throwing. Signs and
    // blanks are refused along with other non-digits.
    if (text.empty() || text.size() > 3 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    jobs = std::stoi(text);
    // The number is already stored when the range refuses it, so "999" leaves 999 behind. The
    // caller gives up on false and never uses it.
    return jobs >= 1 && jobs <= kMostJobs;
}

// A whole number from `least` to `most`.
bool ParseCount(const std::string& text, unsigned least, unsigned most, unsigned& out) {
    // Six digits are enough for the largest limit passed in, kMostRate, and cannot overflow
    // std::stoul. Leading zeros count towards the length: "007" is 7, while "0000007" is refused.
    // The output is left alone on failure.
    if (text.empty() || text.size() > 6 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned long n = std::stoul(text);
    if (n < least || n > most)
        return false;
    out = static_cast<unsigned>(n);
    return true;
}

// Seconds with up to three decimals ("3", "0.5"), more than 0 and at most
// the sweep's longest wait.
bool ParseSeconds(const std::string& text, unsigned& ms) {
    const std::size_t dot = text.find('.');
    const std::string whole = text.substr(0, dot);
    std::string fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
    // A missing whole part is allowed, a missing fraction after a dot is not: ".5" passes and "5."
    // fails. A second dot ends up in the fraction and fails the digit test, as in "1.2.3".
    if ((whole.empty() && fraction.empty()) || whole.size() > 2 || fraction.size() > 3 ||
        (whole + fraction).find_first_not_of("0123456789") != std::string::npos ||
        (dot != std::string::npos && fraction.empty()))
        return false;
    // Padding on the right makes the fraction a count of milliseconds: "2.05" has the fraction
    // "05", which becomes "050", and so gives 2 * 1000 + 50 = 2050. Without it, ".5" would be read
    // as 5 ms.
    fraction.resize(3, '0');
    ms = static_cast<unsigned>((whole.empty() ? 0 : std::stoul(whole)) * 1000 +
                               std::stoul(fraction));
    return ms > 0 && ms <= ZEPHRAN_SWEEP_MAX_TIMEOUT_MS;
}

// Options and operands, in any order; false with `error` for wrong usage.
bool ParseArguments(const std::vector<std::string>& args, Settings& s, std::string& error) {
    bool options_end = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (options_end || arg.size() < 2 || arg[0] != '-') {
            s.operands.push_back({arg, OperandKind::kTarget});
            continue;
        }
        if (arg == "--") {
            options_end = true;
            continue;
        }
        if (arg == kSettingsClearOption && !s.operands.empty() &&
            s.operands[0].text == kSettingsCommandName) {
            s.settings_clear = true;
            continue;
        }
        std::string value;
        bool has_value = false;
        const OptionRow* o = FindOption(arg, value, has_value);
        if (o == nullptr) {
            error = "unknown option \"" + TerminalText(arg) + "\"";
            return false;
        }
        const std::string shown = std::string("--") + o->long_name;
        s.given.push_back(o);
        if (o->value != nullptr && !has_value) {
            if (++i >= args.size()) {
                error = shown + " needs a value (" + o->value + ")";
                return false;
            }
            value = args[i];
        } else if (o->value == nullptr && has_value) {
            error = shown + " takes no value";
            return false;
        }
        switch (o->id) {
        case OptionId::kHelp:
            s.help = true;
            break;
        case OptionId::kVersion:
            s.version = true;
            break;
        case OptionId::kJson:
            s.json = true;
            break;
        case OptionId::kPretty:
            s.run.pretty = true;
            break;
        case OptionId::kCsv:
            s.csv = true;
            break;
        case OptionId::kAll:
            s.run.all = true;
            break;
        case OptionId::kJobs:
            if (!ParseJobs(value, s.run.jobs)) {
                error = "--jobs takes a number from 1 to " + std::to_string(kMostJobs);
                return false;
            }
            break;
        case OptionId::kFrom:
            s.operands.push_back({value, OperandKind::kListFile});
            break;
        case OptionId::kDiscover:
            s.operands.push_back({value, OperandKind::kDiscover});
            break;
        case OptionId::kRate:
            if (!ParseCount(value, 1, kMostRate, s.run.rate)) {
                error = "--rate takes a number from 1 to " + std::to_string(kMostRate);
                return false;
            }
            break;
        case OptionId::kTimeout:
            if (!ParseSeconds(value, s.run.sweep_timeout_ms)) {
                error = "--timeout takes seconds, more than 0 and at most " +
                        SecondsText(ZEPHRAN_SWEEP_MAX_TIMEOUT_MS);
                return false;
            }
            break;
        case OptionId::kRetries:
            if (!ParseCount(value, 0, ZEPHRAN_SWEEP_MAX_RETRIES, s.run.retries)) {
                error = "--retries takes a number from 0 to " +
                        std::to_string(ZEPHRAN_SWEEP_MAX_RETRIES);
                return false;
            }
            break;
        case OptionId::kCommunity:
            s.community_given = true;
            s.community = value;
            break;
        case OptionId::kSnmpVersion:
            s.v3.version = value;
            break;
        case OptionId::kUser:
            s.v3.user = value;
            break;
        case OptionId::kLevel:
            s.v3.level = value;
            break;
        case OptionId::kAuthProtocol:
            s.v3.auth_protocol = value;
            break;
        case OptionId::kAuthPassphrase:
            s.v3.auth_passphrase = value;
            break;
        case OptionId::kPrivProtocol:
            s.v3.priv_protocol = value;
            break;
        case OptionId::kPrivPassphrase:
            s.v3.priv_passphrase = value;
            break;
        case OptionId::kContext:
            s.v3.context = value;
            break;
        }
    }
    if (s.json && s.csv) {
        error = "--json and --csv exclude each other";
        return false;
    }
    if (s.run.pretty && !s.json) {
        error = "--pretty goes with --json";
        return false;
    }
    s.run.format = s.json ? Format::kJson : s.csv ? Format::kCsv : Format::kText;
    return true;
}

// Where the options' explanations wrap.
constexpr std::size_t kHelpWidth = 79;

// One row per option: its names, its value and its explanation each in a
// column of its own, as wide as the widest shown, the explanation wrapped at
// kHelpWidth and at its own line breaks.
void PrintOptions(FILE* out, bool port) {
    const auto names_of = [](const OptionRow& o) {
        return (o.short_name ? std::string("-") + o.short_name + ", " : std::string("    ")) +
               "--" + o.long_name;
    };
    std::size_t names_width = 0, value_width = 0;
    for (const OptionRow& o : kOptionTable) {
        if (port && o.device_only())
            continue;
        names_width = std::max(names_width, names_of(o).size());
        value_width = std::max(value_width, o.value ? std::strlen(o.value) : 0);
    }
    const std::size_t column = 2 + names_width + 1 + value_width + 2;
    for (const OptionRow& o : kOptionTable) {
        if (port && o.device_only())
            continue;
        std::string line = "  " + names_of(o);
        line.resize(2 + names_width + 1, ' ');
        line += o.value ? o.value : "";
        line.resize(column, ' ');
        const std::string help = o.help;
        std::size_t at = 0, used = column;
        bool first = true;
        while (at < help.size()) {
            const std::size_t end = std::min(help.find_first_of(" \n", at), help.size());
            const std::string word = help.substr(at, end - at);
            const bool broken = end < help.size() && help[end] == '\n';
            at = end + 1;
            if (word.empty())
                continue;
            if (!first && used + 1 + word.size() > kHelpWidth) {
                line += "\n" + std::string(column, ' ');
                used = column;
                first = true;
            }
            if (!first) {
                line += ' ';
                ++used;
            }
            line += word;
            used += word.size();
            first = false;
            if (broken && at < help.size()) {
                line += "\n" + std::string(column, ' ');
                used = column;
                first = true;
            }
        }
        std::fprintf(out, "%s\n", line.c_str());
    }
}

void PrintUsage(FILE* out) {
    std::fprintf(out,
                 "usage: zephran COMMAND [OPTIONS] TARGET...\n"
                 "       zephran discover [OPTIONS] BROADCAST|INTERFACE...\n"
                 "       zephran port [--json [--pretty]] PORTNAME\n"
                 "       zephran COMMAND --help\n\n"
                 "A TARGET is a device address, an IPv4 block in CIDR form (192.0.2.0/24,\n"
                 "at most a /%d; its network and broadcast addresses are left out),\n"
                 "--from FILE or --discover BROADCAST. A device address is a dotted IPv4\n"
                 "address, an IPv6 address (2001:db8::5, fe80::1%%2 with its zone, or in\n"
                 "brackets: [2001:db8::5]) or a host name (IPv4 first, else IPv6); each\n"
                 "but a bare IPv6 address may end in :PORT, 1 to 65535 (192.0.2.5:1161,\n"
                 "printer.example:1161, [2001:db8::5]:1161). Each device is asked over\n"
                 "SNMPv1 on UDP port 161 or the port given, at most %d ms per request.\n"
                 "Many devices are first swept: one request each from one socket (--rate,\n"
                 "-t, -r), one wait for every answer; those that answered are then asked in\n"
                 "full, -j at a time, and reported in the order given. The addresses of a\n"
                 "block are reported only when they answer or refuse. A field that could\n"
                 "not be read is shown as such, never as a value. One run takes at most\n"
                 "%u addresses.\n\n"
                 "commands:\n",
                 kWidestPrefix, ZEPHRAN_TIMEOUT_MS, static_cast<unsigned>(kMostTargets));
    for (const Command& c : kCommands)
        std::fprintf(out, "  %-13s %s\n", c.name, c.summary);
    std::fprintf(out, "  %-13s %s\n", kSettingsCommandName,
                 "show, test, or write into the registry (Windows) the settings");
    std::fprintf(out, "\noptions:\n");
    PrintOptions(out, false);
    std::fprintf(out,
                 "\nThe community is \"%s\" unless -c, %s (or, on Windows,\n"
                 "HKLM\\%s\\%s, sealed with DPAPI,\n"
                 "else %s beside it) names another of %s.\n"
                 "With a user (-u, %s; on Windows also %s there) every\n"
                 "request is SNMPv3: %s=PROTOCOL:PASSPHRASE and\n"
                 "%s=AES:PASSPHRASE (on Windows also %s and %s,\n"
                 "sealed with DPAPI) set the level; %s the context.\n\n"
                 "%s",
                 zephran::kDefaultCommunity, zephran::kCommunityEnvironmentVariable,
                 zephran::kSettingsRegistryKey, zephran::kCommunitySealedRegistryValue,
                 zephran::kCommunityRegistryValue, CommunityOctetsText().c_str(),
                 zephran::kUserEnvironmentVariable, zephran::kUserRegistryValue,
                 zephran::kAuthEnvironmentVariable, zephran::kPrivEnvironmentVariable,
                 zephran::kAuthRegistryValue, zephran::kPrivRegistryValue,
                 zephran::kContextEnvironmentVariable, kExitStatusTable);
}

void PrintCommandHelp(const Command& c) {
    const bool port = c.parts == 0;
    std::printf("usage: zephran %s [OPTIONS] %s\n\n%s.\n%s", c.name,
                port                                ? "PORTNAME"
                : std::string(c.name) == "discover" ? "BROADCAST|INTERFACE..."
                                                    : "TARGET...",
                c.summary, c.details);
    if (c.alias != nullptr)
        std::printf("Also called: %s\n", c.alias);
    std::printf("\noptions:\n");
    PrintOptions(stdout, port);
    std::printf("\n%s", kExitStatusTable);
}

// Prints one line and returns the status, so that a caller can end with it. The message is written
// as it comes, which is why the callers in this file put command-line text through TerminalText
// before quoting it.
int Usage(const std::string& error) {
    std::fprintf(stderr, "zephran: %s; see zephran --help\n", error.c_str());
    return kExitUsage;
}

int PrintVersion() {
    std::string file;
    const std::string library = LibraryVersion(&file);
    // The file name is shown in parentheses only when the library call filled it in. The temporary
    // string behind c_str() lives until the whole printf call is over.
    std::printf("zephran %s\nlibrary ZEPHRAN %s%s\n", ZEPHRAN_TOOL_VERSION, library.c_str(),
                file.empty() ? "" : (" (" + TerminalText(file) + ")").c_str());
    return 0;
}

int RunPort(const std::string& port, bool json, bool pretty) {
    char address[ZEPHRAN_PRINTER_IP_SIZE] = {};
    const int found = Get_PrinterIP(port.c_str(), address);
    if (json) {
        Json j = Json::Object();
        j.Set("port", Json::String(port));
        j.Set("found", Json::Bool(found == 1));
        j.Set("address", found ? Json::String(address) : Json::Null());
        // One line, as the device commands' JSON Lines.
        WriteOutput((pretty ? j.Dump() : j.DumpLine()) + "\n");
    } else if (found) {
        WriteOutput(TerminalText(address) + "\n");
    }
    if (!found) {
        std::fprintf(stderr, "zephran: no device address for the port \"%s\"\n",
                     TerminalText(port).c_str());
        return kExitNoAnswer;
    }
    return kExitAnswered;
}

// The targets of every operand in the order given. The lists and blocks
// are read first, so that too many of them is wrong usage before anything
// is sent; the discoveries then fill their places.
bool ReadTargets(const std::vector<Operand>& operands, unsigned timeout_ms, TargetList& list,
                 std::string& error) {
    struct Place {
        const Operand* operand;
        std::size_t target, group; // where its devices go
    };
    // The command line's own targets are counted before any is built.
    std::size_t named = 0;
    for (const Operand& o : operands) {
        if (o.kind == OperandKind::kTarget)
            named += AddressCount(o.text);
    }
    if (named > kMostTargets) {
        error = "the targets make " + std::to_string(named) + " addresses, more than the " +
                std::to_string(kMostTargets) + " one run takes";
        return false;
    }
    std::vector<Place> discoveries;
    for (const Operand& o : operands) {
        if (o.kind == OperandKind::kDiscover) {
            // Found devices are reported as a block's are: those that answer.
            discoveries.push_back(Place{&o, list.targets.size(), list.groups.size()});
            list.groups.push_back(TargetGroup{o.text, true});
            continue;
        }
        if (o.kind == OperandKind::kTarget) {
            if (!AddTarget(o.text, list, error))
                return false;
            continue;
        }
        if (o.text == "-") {
            if (!AddTargetList(std::cin, "standard input", list, error))
                return false;
            continue;
        }
        std::ifstream file(o.text);
        if (!file) {
            error = "cannot read \"" + TerminalText(o.text) + "\": " + std::strerror(errno);
            return false;
        }
        if (!AddTargetList(file, TerminalText(o.text), list, error))
            return false;
    }
    if (discoveries.empty())
        return true;
    // Ctrl-C from here on is the run's: a discovery says that it stops too.
    CatchInterrupt();
    std::size_t added = 0;
    for (const Place& p : discoveries) {
        std::vector<std::string> found;
        if (!DiscoverAddresses(p.operand->text, timeout_ms, found, error))
            return false;
        if (list.targets.size() + found.size() > kMostTargets) {
            error = "--discover " + TerminalText(p.operand->text) + ": more than " +
                    std::to_string(kMostTargets) + " addresses in all, the most one run takes";
            return false;
        }
        std::vector<Target> targets;
        targets.reserve(found.size());
        for (std::string& address : found)
            targets.push_back(Target{std::move(address), p.group});
        list.targets.insert(list.targets.begin() + static_cast<std::ptrdiff_t>(p.target + added),
                            std::make_move_iterator(targets.begin()),
                            std::make_move_iterator(targets.end()));
        added += targets.size();
    }
    return true;
}

// The settings command: its own options' rules, all the others refused.
int RunSettingsCommandOf(const Settings& s) {
    SettingsCommand c;
    c.v3 = s.v3;
    c.help = s.help;
    c.clear_option = s.settings_clear;
    c.community_given = s.community_given;
    c.community = s.community;
    for (const OptionRow* o : s.given) {
        if ((o->scope & kSettingsToo) == 0)
            c.other_options.push_back(o->long_name);
    }
    for (std::size_t i = 1; i < s.operands.size(); ++i)
        c.operands.push_back(s.operands[i].text);
    return RunSettingsCommand(c);
}

int Run(const std::vector<std::string>& args) {
    // The summary's time is the whole run's, a discovery's wait included.
    const auto started = std::chrono::steady_clock::now();
    if (args.empty()) {
        std::fprintf(stderr, "usage: zephran COMMAND [OPTIONS] TARGET...; zephran --help lists "
                             "the commands\n");
        return kExitUsage;
    }
    Settings s;
    std::string error;
    if (!ParseArguments(args, s, error))
        return Usage(error);
    // Only the SNMPv3 settings go on in UTF-8; what else reaches the system
    // does so in its code page, as it always did.
    for (Operand& o : s.operands)
        o.text = SystemText(o.text);
    s.community = SystemText(s.community);
    const auto settings = [](const std::vector<Operand>& o, std::size_t at) {
        return o.size() > at && o[at].kind == OperandKind::kTarget &&
               o[at].text == kSettingsCommandName;
    };
    if (settings(s.operands, 0))
        return RunSettingsCommandOf(s);
    // The command is the first operand; options may come before it.
    const Command* command = nullptr;
    if (!s.operands.empty() && s.operands[0].kind == OperandKind::kTarget) {
        const std::string name = s.operands[0].text;
        command = FindCommand(name);
        if (command == nullptr && name != "help")
            return Usage("unknown command \"" + TerminalText(name) + "\"");
        s.operands.erase(s.operands.begin());
        if (name == "help") {
            s.help = true;
            if (settings(s.operands, 0))
                return RunSettingsCommandOf(s);
            command = s.operands.empty() ? nullptr : FindCommand(s.operands[0].text);
            if (!s.operands.empty() && command == nullptr)
                return Usage("unknown command \"" + TerminalText(s.operands[0].text) + "\"");
        }
    }
    if (s.help) {
        if (command != nullptr)
            PrintCommandHelp(*command);
        else
            PrintUsage(stdout);
        return 0;
    }
    if (s.version)
        return PrintVersion();
    if (command == nullptr)
        return Usage("no command");

    const bool port = command->parts == 0;
    for (const OptionRow* o : s.given) {
        if (port && o->device_only())
            return Usage(std::string("--") + o->long_name + " does not apply to the port command");
    }
    if (port) {
        if (s.operands.size() != 1)
            return Usage("the port command takes one port name");
        return RunPort(s.operands[0].text, s.json, s.run.pretty);
    }
    if (s.community_given && !SetCommunityForThisRun(s.community)) {
        std::fprintf(stderr, "zephran: cannot set the community for this run\n");
        return kExitUsage;
    }
    if (!ApplyV3Options(s.v3, error))
        return Usage(error);
    // "discover X" is "report --discover X".
    if (std::string(command->name) == "discover") {
        for (Operand& o : s.operands) {
            if (o.kind == OperandKind::kTarget)
                o.kind = OperandKind::kDiscover;
        }
    }
    const bool discovering =
        std::any_of(s.operands.begin(), s.operands.end(),
                    [](const Operand& o) { return o.kind == OperandKind::kDiscover; });
    TargetList list;
    if (!ReadTargets(s.operands, s.run.sweep_timeout_ms, list, error))
        return Usage(error);
    RemoveDuplicateTargets(list);
    if (list.targets.empty() && !discovering)
        return Usage(s.operands.empty() ? "no target given" : "the lists name no target");
    if (list.targets.empty()) {
        std::fprintf(stderr, "zephran: no device answered\n");
        return kExitNoAnswer;
    }

    RunSettings& run = s.run;
    run.parts = command->parts;
    run.csv_columns = command->csv_columns;
    run.started = started;
    run.single = s.operands.size() == 1 && s.operands[0].kind == OperandKind::kTarget &&
                 !list.groups[0].range;
    run.community_source = s.community_given ? "the --community option" : DescribeCommunitySource();
    run.v3 = CurrentV3Settings();
    return RunDevices(list, run);
}

} // namespace

int main(int argc, char** argv) {
    int error = 0;
    if (!PrepareStandardOutput(error))
        EndOnOutputFailure(error);
    const int status = Run(ToolArguments(argc, argv));
    // A full disk or a reader that has gone must not pass for success; the
    // reports end the run at their own failed write, the helps here.
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        EndOnOutputFailure(errno);
    return status;
}
