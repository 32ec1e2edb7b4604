// Runs a library user's program against a FakeAgent and checks what it got:
//
//   package_consumer_driver PROGRAM
//
// PROGRAM gets the agent's address as its one argument (see consumer.c). The
// exit status is 0 when its output and the requests the agent saw are what
// an installed library must give; otherwise the differences are printed.
#include "support/fake_agent.h"

#include <cstdio>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#endif

using namespace zephran_test;

namespace {

// This text and kMemSize are both served by the agent and built into the expected output, so a
// change here keeps the two sides in step.
constexpr char kSysDescr[] = "Consumer check MFP";
constexpr int kMemSize = 262144;
// Listed in the order in which consumer.c asks for them, since main compares request i with entry
// i. A new query there needs an entry at the matching place.
const char* const kAsked[] = {"1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.25.2.2.0",
                              "1.3.6.1.2.1.25.3.6.1.2.2"};

#ifdef _WIN32
// cmd.exe strips the outer quotes of a quoted command: the path goes bare.
std::string Command(const std::string& program, const std::string& address) {
    return program + " " + address;
}
FILE* OpenPipe(const std::string& command) {
    return _popen(command.c_str(), "r");
}
int ClosePipe(FILE* pipe) {
    return _pclose(pipe);
}
#else
std::string Command(const std::string& program, const std::string& address) {
    // popen passes the command to a shell; the single quotes keep blanks and dollar signs in the
    // path literal.
    return "'" + program + "' " + address;
}
FILE* OpenPipe(const std::string& command) {
    return popen(command.c_str(), "r");
}
int ClosePipe(FILE* pipe) {
    const int status = pclose(pipe);
    // pclose gives a wait status, not an exit code, so the code has to be extracted. Anything but
    // a normal exit becomes -1, which main reports like any other nonzero status.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

// The whole text is compared at once, so the lines must follow the order and exact format of the
// printf calls in consumer.c.
std::string ExpectedOutput() {
    std::string out = std::string("sysdescr=1 ") + kSysDescr + "\n" +
                      "memsize=" + std::to_string(kMemSize) + "\n" +
                      "memsize_reason=0 0\n"
                      "hdd=0\n"
                      // noSuchName (2), the agent's answer for an object it lacks
                      "hdd_reason=10 2\n";
#ifdef _WIN32
    out += "fnVelloc=42\n"
           "nVelloc=0\n"
           "nVelloc_is_the_export=1\n"
           "CallStatusmonitor_null=-2\n";
#endif
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: package_consumer_driver PROGRAM\n");
        return 2;
    }
    // The program inherits this environment, so both variables are dealt with before it starts.
    // The request check below expects the community "tavern", which a setting from the caller's
    // shell could otherwise replace.
    ScopedEnvironmentVariable no_community("ZEPHRAN_SNMP_COMMUNITY", std::nullopt);
    ScopedEnvironmentVariable no_trace("ZEPHRAN_TRACE", std::nullopt);
    FakeAgent agent;
    // The program is given an address without a port, so the agent has to be reachable on SNMP's
    // standard port 161.
    if (!agent.Start()) {
        std::fprintf(stderr, "no free loopback address on port 161\n");
        return 1;
    }
    // Only the first two objects get a value. The third stays unset on purpose, which produces the
    // "hdd=0" and "hdd_reason=10 2" lines.
    agent.Set(kAsked[0], AgentValue::OctetString(kSysDescr));
    agent.Set(kAsked[1], AgentValue::Integer(kMemSize));

    const std::string command = Command(argv[1], agent.Address());
    FILE* pipe = OpenPipe(command);
    if (pipe == nullptr) {
        std::fprintf(stderr, "could not run %s\n", command.c_str());
        return 1;
    }
    std::string output;
    char chunk[512];
    // Reading goes on to the end of the output before the pipe is closed; closing early could make
    // the program's later writes fail. The chunk has no NUL, hence the append by count.
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        output.append(chunk, n);
    const int status = ClosePipe(pipe);
    std::string text;
    // Dropping carriage returns lets one expected text serve both kinds of line ending.
    for (char c : output) {
        if (c != '\r')
            text += c;
    }

    // Failures are collected instead of ending the run, so a single run prints each kind of
    // difference.
    bool ok = true;
    if (status != 0) {
        std::fprintf(stderr, "%s ended with status %d\n", command.c_str(), status);
        ok = false;
    }
    if (text != ExpectedOutput()) {
        std::fprintf(stderr, "output of %s:\n%s\nexpected:\n%s", command.c_str(), text.c_str(),
                     ExpectedOutput().c_str());
        ok = false;
    }
    const std::vector<ReceivedRequest> requests = agent.Requests();
    if (requests.size() != std::size(kAsked)) {
        std::fprintf(stderr, "the agent saw %zu requests, expected %zu\n", requests.size(),
                     std::size(kAsked));
        ok = false;
    }
    // Both bounds are needed: after a wrong count, already reported above, either list may be the
    // shorter one.
    for (std::size_t i = 0; i < requests.size() && i < std::size(kAsked); ++i) {
        const ReceivedRequest& r = requests[i];
        if (!r.well_formed || r.pdu_tag != 0xA0 || r.community != TextOctets("tavern") ||
            r.oid != EncodeOid(kAsked[i])) {
            std::fprintf(stderr,
                         "request %zu is not a GetRequest for %s with community tavern: %s\n",
                         i + 1, kAsked[i], Hex(r.bytes).c_str());
            ok = false;
        }
    }
    agent.Stop();
    if (ok)
        std::printf("%s: as expected\n", argv[1]);
    return ok ? 0 : 1;
}
