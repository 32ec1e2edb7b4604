// zephran: shows what the ZEPHRAN library sees on a device, through its
// exports only, exactly as a driver receives it.
#include "console.h"
#include "device_view.h"
#include "json.h"

#include "zephran/zephran.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace zephran_tool;

namespace {

constexpr int kExitAnswered = 0;
constexpr int kExitNoAnswer = 1;
constexpr int kExitUsage = 2;
constexpr std::size_t kPortAddressCapacity = 256;

struct Command {
    const char* name;
    const char* alias; // nullptr: none
    unsigned parts;    // 0: the port command
    const char* summary;
    const char* details;
};

const Command kCommands[] = {
    {"report", nullptr, kEverything, "the whole device on one page",
     "Asks every question the library can: system description, memory, hard disk,\n"
     "duplex unit, spooler type, user information, finisher, punch unit, input and\n"
     "output trays, interpreters, and the Get_Dev_Opt record.\n"},
    {"sysdescr", nullptr, kSysDescr, "system description (GetSysDescr)", ""},
    {"memory", nullptr, kMemory, "memory size in KiB (GetMemSize)",
     "0 means either no answer or a device that reports 0.\n"},
    {"disk", "hdd", kDisk, "whether there is a hard disk (GetHddUnit)", ""},
    {"duplex", nullptr, kDuplex, "whether there is a duplex unit (GetDupUnit)", ""},
    {"spooler", nullptr, kSpooler, "whether the spooler type is 4 (GetSpoolerType)", ""},
    {"userinfo", nullptr, kUserInfo,
     "user-information state (GetUserInfoUpdate, GetUserDescrStatus, GetUserInfoStatus)", ""},
    {"finisher", nullptr, kFinisher, "finisher model text (GetFinisherUnit)", ""},
    {"punch", nullptr, kPunch, "punch capability (GetPunchCap)",
     "0 means either no answer or a device that reports 0.\n"},
    {"trays", "inputs", kInputTrays, "input trays (GetMaxTray, GetTrayInfo)", ""},
    {"outputs", nullptr, kOutputTrays, "output trays (GetMaxOutputTray, GetOutputTrayInfo)", ""},
    {"interpreters", "pdl", kInterpreters, "interpreters (GetPDLMaxIndex, GetPDLInfo)", ""},
    {"options", nullptr, kOptions, "the option record (Get_Dev_Opt)", ""},
    {"port", nullptr, 0, "the device address behind a printer port (Get_PrinterIP)",
     "Takes the name of an installed printer port (for example IP_192.0.2.5 or\n"
     "192.0.2.5:queue) instead of a device address.\n"},
};

const Command* FindCommand(const std::string& name) {
    for (const Command& c : kCommands) {
        if (name == c.name || (c.alias != nullptr && name == c.alias))
            return &c;
    }
    return nullptr;
}

void PrintUsage(FILE* out) {
    std::fprintf(out,
                 "usage: zephran COMMAND [--json] ADDRESS\n"
                 "       zephran port [--json] PORTNAME\n"
                 "       zephran COMMAND --help\n\n"
                 "ADDRESS is the device: a dotted IPv4 address, an IPv6 address (2001:db8::5,\n"
                 "fe80::1%%2 with its zone, or in brackets: [2001:db8::5]) or a host name\n"
                 "(IPv4 first, else IPv6). Each but a bare IPv6 address may end in :PORT,\n"
                 "1 to 65535 (192.0.2.5:1161, printer.example:1161, [2001:db8::5]:1161);\n"
                 "without one the device is asked on UDP port 161. SNMPv1, at most\n"
                 "3000 ms per request.\n\n"
                 "commands:\n");
    for (const Command& c : kCommands)
        std::fprintf(out, "  %-13s %s\n", c.name, c.summary);
    std::fprintf(out, "\n--json prints one JSON object instead of text.\n"
                      "The community is \"tavern\" unless ZEPHRAN_SNMP_COMMUNITY (or, on Windows,\n"
                      "HKLM\\SOFTWARE\\Brivane\\ZEPHRAN\\SnmpCommunity) names another six octets.\n"
                      "Exit status: 0 the device answered, 1 no usable answer, 2 wrong usage or\n"
                      "an ADDRESS that is no address.\n");
}

void PrintCommandHelp(const Command& c) {
    const bool port = c.parts == 0;
    std::printf("usage: zephran %s [--json] %s\n\n%s.\n%s", c.name, port ? "PORTNAME" : "ADDRESS",
                c.summary, c.details);
    if (c.alias != nullptr)
        std::printf("Also called: %s\n", c.alias);
    std::printf("\n--json prints one JSON object instead of text.\n"
                "Exit status: 0 %s, 1 %s, 2 wrong usage.\n",
                port ? "an address was found" : "the device answered",
                port ? "none was found" : "no usable answer came");
}

// A one-line indicator on stderr, only when stderr is a terminal.
class Progress {
public:
    Progress(bool enabled, std::string address) : enabled_(enabled), address_(std::move(address)) {}
    ~Progress() {
        if (shown_)
            std::fputs("\r\x1b[K", stderr);
    }
    void Step(const std::string& what) {
        if (!enabled_)
            return;
        std::fprintf(stderr, "\r\x1b[Kzephran: asking %s: %s ...", address_.c_str(), what.c_str());
        std::fflush(stderr);
        shown_ = true;
    }

private:
    bool enabled_;
    bool shown_ = false;
    std::string address_;
};

// The device commands whose answers take more than one request.
bool ManyRequests(unsigned parts) {
    const unsigned single = kSysDescr | kFinisher | kDisk | kDuplex | kMemory | kPunch | kSpooler;
    return (parts & ~single) != 0 || (parts & (parts - 1)) != 0;
}

int RunDevice(const Command& c, const std::string& address, bool json) {
    const CommunityInUse community = DescribeCommunitySetting();
    if (!community.usable) {
        std::fprintf(stderr,
                     "zephran: nothing was sent to %s: the community setting (%s) is not six "
                     "octets\n",
                     address.c_str(), community.source.c_str());
        return kExitNoAnswer;
    }
    DeviceView view;
    bool answered = false;
    {
        Progress progress(StderrIsTerminal() && ManyRequests(c.parts), address);
        view = Collect(address, c.parts,
                       [&progress](const std::string& what) { progress.Step(what); });
        answered = view.AnyAnswer();
        // Nothing but zeros may still come from a device that is there: ask
        // for its description's size to tell the two apart.
        if (!answered && !(c.parts & kSysDescr)) {
            progress.Step("whether the device answers at all");
            short length = -1;
            GetSysDescr(address.c_str(), 0, nullptr, &length);
            answered = length >= 0;
        }
    }
    if (!answered && GetLastQueryError(nullptr) == ZEPHRAN_QUERY_ADDRESS_FORM) {
        std::fprintf(stderr, "zephran: \"%s\" is no device address (see zephran --help)\n",
                     address.c_str());
        return kExitUsage;
    }
    if (!answered) {
        std::fprintf(stderr,
                     "zephran: no usable answer from %s within the time-out (community: %s)\n",
                     address.c_str(), community.source.c_str());
        return kExitNoAnswer;
    }
    const std::string out = json ? RenderJson(view) : RenderText(view);
    std::fputs(out.c_str(), stdout);
    return kExitAnswered;
}

int RunPort(const std::string& port, bool json) {
    char address[kPortAddressCapacity] = {};
    const int found = Get_PrinterIP(port.c_str(), address);
    if (json) {
        Json j = Json::Object();
        j.Set("port", Json::String(port));
        j.Set("found", Json::Bool(found == 1));
        j.Set("address", found ? Json::String(address) : Json::Null());
        std::fputs((j.Dump() + "\n").c_str(), stdout);
    } else if (found) {
        std::printf("%s\n", address);
    }
    if (!found) {
        std::fprintf(stderr, "zephran: no device address for the port \"%s\"\n", port.c_str());
        return kExitNoAnswer;
    }
    return kExitAnswered;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        PrintUsage(stderr);
        return kExitUsage;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        if (args.size() > 1) {
            if (const Command* c = FindCommand(args[1])) {
                PrintCommandHelp(*c);
                return 0;
            }
            std::fprintf(stderr, "zephran: unknown command \"%s\"\n", args[1].c_str());
            return kExitUsage;
        }
        PrintUsage(stdout);
        return 0;
    }
    const Command* command = FindCommand(args[0]);
    if (command == nullptr) {
        std::fprintf(stderr, "zephran: unknown command \"%s\"\n\n", args[0].c_str());
        PrintUsage(stderr);
        return kExitUsage;
    }
    bool json = false;
    std::vector<std::string> operands;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            PrintCommandHelp(*command);
            return 0;
        }
        if (args[i] == "--json") {
            json = true;
        } else if (args[i].size() > 1 && args[i][0] == '-' && args[i] != "--") {
            std::fprintf(stderr, "zephran %s: unknown option \"%s\"\n", command->name,
                         args[i].c_str());
            return kExitUsage;
        } else if (args[i] != "--") {
            operands.push_back(args[i]);
        }
    }
    if (operands.size() != 1) {
        std::fprintf(stderr, "usage: zephran %s [--json] %s\n", command->name,
                     command->parts == 0 ? "PORTNAME" : "ADDRESS");
        return kExitUsage;
    }
    if (command->parts == 0)
        return RunPort(operands[0], json);
    return RunDevice(*command, operands[0], json);
}
