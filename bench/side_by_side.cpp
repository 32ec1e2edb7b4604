// The library beside its floor (a bare UDP client doing the same system
// calls) and beside net-snmp, against the benchmark's own responder, in
// interleaved rounds. Prints "result KEY UNIT VALUE..." lines, one value per
// round, for scripts/bench to tabulate.
//
//   zephran_side_by_side DEVICE SILENT RESPONDER_PID [--quick]
#include "rounds.h"
#include "snmp/snmp_codec.h"
#include "zephran/zephran.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace zephran_bench;
using Call = std::function<bool()>;

// Times single calls, table reads, parallel calls, the bare codecs and calls that time out, and
// prints one figure per round. The main function builds one request and fetches one real answer
// first, then wraps each way of asking in a callable that returns false on a wrong result.
// RunInterleaved and Throughput drive those callables, and a false result ends the run. The Setup
// object, the kept net-snmp session and the reused socket are shared by reference or pointer, so
// they have to outlive the measurements. The expected values below have to agree with the table in
// responder.c.
constexpr char kSysDescrText[] = "Velloc MX-4100 benchmark device";
constexpr int kMemSize = 131072;
// The responder numbers its rows 1 to 8 in each tray column. This count sizes the GetTrayInfo
// buffer and sets how many exchanges its floor makes.
constexpr int kTrayRows = 8;
// One GetRequest for the walk's start, a GetNext per row and the one that
// leaves the column, then two GetRequests per row.
constexpr int kTrayRequests = 1 + kTrayRows + 2 * kTrayRows;
// 1 + 8 + 16 = 25. The number is also spelled out in the key native.floor_x25, so a new row count
// stops the build until that key is changed too.
static_assert(kTrayRequests == 25);

const zephran::SnmpCommunity kTavern{{'t', 'a', 'v', 'e', 'r', 'n'}, 6};
// The encoded form of the arcs in the next line: nine arcs give eight octets, since 1 and 3 share
// 0x2B.
const std::uint8_t kSysDescrOid[] = {0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x01, 0x00};
const oid kSysDescrNetSnmp[] = {1, 3, 6, 1, 2, 1, 1, 1, 0};

// What the command line asks for, plus the address and request that main prepares from it. After
// that the measuring functions only read it, so threads can use it without a lock. A full run
// makes 20000 / 10 = 2000 calls per mode and round, and --quick makes 200 / 2 = 100.
struct Setup {
    std::string device;
    std::string silent;
    int responder_pid = 0;
    bool quick = false;
    int rounds = 10;
    int calls = 20000; // per mode, over all rounds
    sockaddr_in to{};
    std::vector<std::uint8_t> request; // the sysDescr GetRequest, as the library sends it
};

// ---- the floor: the same system calls as the library, nothing else --------

bool FloorExchange(const Setup& s, int reused) {
    // A negative argument means a socket of its own for this exchange, closed again below;
    // otherwise the caller keeps ownership.
    const int fd = reused >= 0 ? reused : socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    std::uint8_t answer[zephran::kMaxResponseLength];
    bool ok = sendto(fd, s.request.data(), s.request.size(), 0,
                     reinterpret_cast<const sockaddr*>(&s.to), sizeof s.to) > 0;
    pollfd p{fd, POLLIN, 0};
    // Each step runs only if the one before it worked, and control still reaches the close when a
    // step fails. The limit of 3000 ms equals the net-snmp time-out set below.
    ok = ok && poll(&p, 1, 3000) == 1;
    sockaddr_in from{};
    socklen_t from_length = sizeof from;
    ok = ok && recvfrom(fd, answer, sizeof answer, 0, reinterpret_cast<sockaddr*>(&from),
                        &from_length) > 0;
    if (reused < 0)
        close(fd);
    return ok;
}

// ---- net-snmp's synchronous GET --------------------------------------------

netsnmp_session SessionTemplate(const Setup& s) {
    // The result points into the Setup's device string rather than holding a copy, so the Setup
    // must live as long as the session is used.
    netsnmp_session session;
    snmp_sess_init(&session);
    session.version = SNMP_VERSION_1;
    session.peername = const_cast<char*>(s.device.c_str());
    session.community = reinterpret_cast<u_char*>(const_cast<char*>("tavern"));
    session.community_len = 6;
    // In microseconds, so three seconds. With no retries a lost datagram fails the call instead of
    // hiding a second send in the figure.
    session.timeout = 3000000;
    session.retries = 0;
    return session;
}

bool NetSnmpGet(netsnmp_session* open_session) {
    netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GET);
    snmp_add_null_var(pdu, kSysDescrNetSnmp, OID_LENGTH(kSysDescrNetSnmp));
    netsnmp_pdu* response = nullptr;
    // The library takes over the request PDU here, whether or not the exchange works. Only the
    // response is left for this function to free.
    const int status = snmp_synch_response(open_session, pdu, &response);
    const bool ok = status == STAT_SUCCESS && response != nullptr &&
                    response->errstat == SNMP_ERR_NOERROR && response->variables != nullptr &&
                    response->variables->type == ASN_OCTET_STR;
    if (response != nullptr)
        snmp_free_pdu(response);
    return ok;
}

// ---- the responder's load ---------------------------------------------------

// CPU time of each of the responder's threads, in nanoseconds.
std::vector<long long> ResponderCpu(int pid) {
    std::vector<long long> out;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr)
        return out;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        // The first number in schedstat is the time the thread has spent on a CPU. A thread that
        // has ended by now fails to open and is left out.
        std::ifstream in(tasks + "/" + e->d_name + "/schedstat");
        long long ns = 0;
        if (in >> ns)
            out.push_back(ns);
    }
    closedir(dir);
    return out;
}

// Busiest responder thread's share of its core between two readings.
double BusiestShare(const std::vector<long long>& before, const std::vector<long long>& after,
                    double seconds) {
    // Readings are paired by position, which holds as long as the responder neither starts nor
    // ends threads in between. A thread that used 250,000,000 ns within 0.5 s has a share of 0.5.
    // Empty readings give 0.
    double busiest = 0;
    for (std::size_t i = 0; i < std::min(before.size(), after.size()); ++i)
        busiest = std::max(busiest, static_cast<double>(after[i] - before[i]) / 1e9 / seconds);
    return busiest;
}

// ---- measuring ---------------------------------------------------------------

// Calls per second of `threads` threads sharing `calls` calls.
double Throughput(const Call& call, int threads, int calls) {
    // Together with go this forms a starting gate: the clock starts once every thread has reported
    // in, so creating them is not counted.
    std::atomic<int> waiting{threads};
    std::atomic<bool> failed{false};
    std::vector<std::thread> pool;
    // Rounded down, but at least one call each. The result uses this number and not the one asked
    // for: 100 calls on 16 threads make 6 each, and 96 are counted.
    const int each = std::max(1, calls / threads);
    Clock::time_point start;
    std::atomic<bool> go{false};
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            --waiting;
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < each; ++i) {
                if (!call())
                    failed = true;
            }
        });
    }
    while (waiting.load() > 0)
        std::this_thread::yield();
    // Taken before the gate opens, so that no call can begin ahead of the clock.
    start = Clock::now();
    go = true;
    for (std::thread& t : pool)
        t.join();
    const double seconds = SecondsSince(start);
    // Threads go on after a failed call and only set the flag; it is looked at once they have all
    // been joined.
    if (failed)
        Fail("a throughput call failed");
    return each * threads / seconds;
}

// Both callables are run by many threads at once, so neither may keep state between calls. That is
// why the floor passed in opens a socket per exchange: on a shared one, threads would take each
// other's answers.
void MeasureThroughput(const Setup& s, const Call& library, const Call& floor) {
    std::vector<int> counts = {1, 2, 4, 8};
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    // Adds the machine's own core count only above 8, which avoids measuring a count twice. A
    // count of 0, meaning unknown, adds nothing.
    if (cores > 8)
        counts.push_back(cores);
    const int rounds = s.quick ? 2 : 5;
    const int calls = s.calls / rounds;
    double busiest = 0;
    for (int threads : counts) {
        std::vector<double> lib, flo;
        for (int r = 0; r < rounds; ++r) {
            const auto cpu = ResponderCpu(s.responder_pid);
            const auto start = Clock::now();
            // The order changes every round, so that neither side always runs first.
            if (r % 2 == 0) {
                lib.push_back(Throughput(library, threads, calls));
                flo.push_back(Throughput(floor, threads, calls));
            } else {
                flo.push_back(Throughput(floor, threads, calls));
                lib.push_back(Throughput(library, threads, calls));
            }
            // Keeps the highest share over all rounds and thread counts. The busiest thread
            // matters more than the average, because one saturated responder thread already holds
            // back the clients whose datagrams reach its socket. A value near 1 means that the
            // rates may show the responder's limit.
            busiest = std::max(
                busiest, BusiestShare(cpu, ResponderCpu(s.responder_pid), SecondsSince(start)));
        }
        Emit("throughput.library." + std::to_string(threads), "calls/s", lib);
        Emit("throughput.floor." + std::to_string(threads), "calls/s", flo);
    }
    Emit("responder.busiest_thread_share", "share", {busiest});
}

// Answers per second the responder gives a client that keeps many requests
// in flight on each of a few sockets: what it can serve, as opposed to what
// the benchmark asks of it.
void MeasureResponderCapacity(const Setup& s) {
    // Half of the cores run clients, leaving the rest for the responder, which shares this
    // machine. The maximum covers a count of 0 or 1.
    const int threads = std::max(1u, std::thread::hardware_concurrency() / 2);
    constexpr int kWindow = 32;
    const double seconds = s.quick ? 0.2 : 1.0;
    std::atomic<long long> answers{0};
    std::vector<std::thread> pool;
    const auto start = Clock::now();
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            std::uint8_t answer[zephran::kMaxResponseLength];
            long long mine = 0;
            while (SecondsSince(start) < seconds) {
                // The whole window goes out before any answer is read, so requests queue up and
                // the responder can use its batches.
                for (int i = 0; i < kWindow; ++i)
                    sendto(fd, s.request.data(), s.request.size(), 0,
                           reinterpret_cast<const sockaddr*>(&s.to), sizeof s.to);
                for (int i = 0; i < kWindow; ++i) {
                    pollfd p{fd, POLLIN, 0};
                    // A lost datagram costs at most one wait of 100 ms; the rest of the window is
                    // then given up and a new one is sent.
                    if (poll(&p, 1, 100) != 1 || recv(fd, answer, sizeof answer, 0) <= 0)
                        break;
                    ++mine;
                }
            }
            // Each thread counts locally and adds its total once, so the shared counter does not
            // slow the loop.
            answers += mine;
            close(fd);
        });
    }
    for (std::thread& t : pool)
        t.join();
    // Divides by the time that really passed, since a last window may run beyond the planned end.
    Emit("responder.capacity", "answers/s", {static_cast<double>(answers) / SecondsSince(start)});
}

// ---- the codecs ------------------------------------------------------------

void MeasureCodecs(const Setup& s, const std::vector<std::uint8_t>& answer) {
    const int rounds = s.quick ? 2 : 5;
    const int ours = s.quick ? 20000 : 2000000;
    // The slower library gets a twentieth of the passes, 100000 against 2000000. Each time is
    // divided by its own count, so the figures stay comparable.
    const int theirs = ours / 20;
    netsnmp_session session = SessionTemplate(s);
    std::vector<double> build, parse, ns_build, ns_parse;
    std::uint8_t datagram[zephran::kMaxRequestLength];
    // Every loop feeds a result into this volatile, which keeps the compiler from dropping work
    // whose outcome is otherwise unused.
    volatile int sink = 0;
    for (int r = 0; r < rounds; ++r) {
        auto start = Clock::now();
        for (int i = 0; i < ours; ++i) {
            // Filling in the frame is part of the timed work, as net-snmp's loop also creates its
            // PDU on every pass.
            zephran::SnmpRequestFrame frame{};
            frame.request_id = zephran::kSnmpRequestId;
            frame.pdu_tag = zephran::kGetRequestTag;
            frame.oid = kSysDescrOid;
            frame.oid_length = sizeof kSysDescrOid;
            frame.total_length =
                static_cast<std::int16_t>(zephran::SnmpRequestLength(sizeof kSysDescrOid));
            frame.datagram = datagram;
            zephran::BuildSnmpRequest(frame, kTavern);
            sink = sink + datagram[1];
        }
        build.push_back(SecondsSince(start) * 1e9 / ours);

        start = Clock::now();
        for (int i = 0; i < ours; ++i) {
            const zephran::SnmpResponse response =
                zephran::ParseSnmpResponse(answer.data(), answer.size(), kTavern);
            if (response.status != 0)
                Fail("our decoder refused the responder's answer");
            sink = sink + response.value_length;
        }
        parse.push_back(SecondsSince(start) * 1e9 / ours);

        // net-snmp may grow the packet buffer with realloc.
        size_t packet_length = 2048;
        // Allocated once per round and outside the clock. It must come from malloc, because a
        // buffer that may be resized with realloc cannot be an array or come from new.
        auto* packet = static_cast<u_char*>(std::malloc(packet_length));
        start = Clock::now();
        for (int i = 0; i < theirs; ++i) {
            netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GET);
            pdu->version = SNMP_VERSION_1; // snmp_send would take it from the session
            snmp_add_null_var(pdu, kSysDescrNetSnmp, OID_LENGTH(kSysDescrNetSnmp));
            // Reset on every pass, as snmp_build advances it by what it writes; afterwards it is
            // the length of the request.
            size_t offset = 0;
            if (snmp_build(&packet, &packet_length, &offset, &session, pdu) != 0)
                Fail("net-snmp could not build a request");
            sink = sink + static_cast<int>(offset);
            snmp_free_pdu(pdu);
        }
        std::free(packet);
        ns_build.push_back(SecondsSince(start) * 1e9 / theirs);

        // snmp_parse takes a pointer to non-const data, so it gets a copy and the caller's answer
        // stays const.
        std::vector<u_char> copy(answer.begin(), answer.end());
        start = Clock::now();
        for (int i = 0; i < theirs; ++i) {
            // The PDU starts out zeroed and on the heap: snmp_parse fills it in, and snmp_free_pdu
            // then releases it with all that was attached.
            auto* pdu = static_cast<netsnmp_pdu*>(calloc(1, sizeof(netsnmp_pdu)));
            if (snmp_parse(nullptr, &session, pdu, copy.data(), copy.size()) != SNMP_ERR_NOERROR)
                Fail("net-snmp refused the responder's answer");
            sink = sink + static_cast<int>(pdu->reqid);
            snmp_free_pdu(pdu);
        }
        ns_parse.push_back(SecondsSince(start) * 1e9 / theirs);
    }
    Emit("codec.build.library", "ns", build);
    Emit("codec.build.netsnmp", "ns", ns_build);
    Emit("codec.parse.library", "ns", parse);
    Emit("codec.parse.netsnmp", "ns", ns_parse);
}

// What a call to a device that never answers costs beyond its 3000 ms; the
// calls run side by side, so this takes one time-out.
void MeasureSilentDevice(const Setup& s) {
    const int calls = s.quick ? 1 : 3;
    // Sized before the threads start, so that each writes its own element without a lock and the
    // storage never moves.
    std::vector<double> beyond(static_cast<std::size_t>(calls));
    std::vector<std::thread> pool;
    for (int i = 0; i < calls; ++i) {
        pool.emplace_back([&, i] {
            char text[256];
            short length = 0;
            const auto start = Clock::now();
            if (GetSysDescr(s.silent.c_str(), sizeof text, text, &length) != 0)
                Fail("the silent device answered");
            // A call of 3001.2 ms is reported as 1.2. A negative figure means that the call gave
            // up before the limit.
            beyond[static_cast<std::size_t>(i)] = SecondsSince(start) * 1e3 - 3000.0;
        });
    }
    for (std::thread& t : pool)
        t.join();
    Emit("silent.library", "ms", beyond);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s DEVICE SILENT RESPONDER_PID [--quick]\n", argv[0]);
        return 2;
    }
    Setup s;
    s.device = argv[1];
    s.silent = argv[2];
    s.responder_pid = std::atoi(argv[3]);
    // Only recognised as the fourth argument.
    s.quick = argc > 4 && std::strcmp(argv[4], "--quick") == 0;
    if (s.quick) {
        s.rounds = 2;
        s.calls = 200;
    }
    s.to.sin_family = AF_INET;
    s.to.sin_port = htons(161);
    if (inet_pton(AF_INET, s.device.c_str(), &s.to.sin_addr) != 1)
        Fail("DEVICE must be a dotted address");

    // Sized before the frame takes a pointer to its storage; a later resize could move the octets
    // away from it.
    s.request.resize(zephran::SnmpRequestLength(sizeof kSysDescrOid));
    zephran::SnmpRequestFrame frame{};
    frame.request_id = zephran::kSnmpRequestId;
    frame.pdu_tag = zephran::kGetRequestTag;
    frame.oid = kSysDescrOid;
    frame.oid_length = sizeof kSysDescrOid;
    frame.total_length = static_cast<std::int16_t>(s.request.size());
    frame.datagram = s.request.data();
    zephran::BuildSnmpRequest(frame, kTavern);

    // No MIB files and no configuration: numeric names only, as a driver would.
    setenv("MIBS", "", 1);
    // The environment and the two switches below must be set before init_snmp, which reads them
    // while starting up.
    setenv("SNMPCONFPATH", "/nonexistent", 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
    init_snmp("zephran-bench");

    // The answer the responder gives, for the codec figures.
    std::vector<std::uint8_t> answer(zephran::kMaxResponseLength);
    {
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sendto(fd, s.request.data(), s.request.size(), 0, reinterpret_cast<const sockaddr*>(&s.to),
               sizeof s.to);
        pollfd p{fd, POLLIN, 0};
        // Doubles as a check that the responder is up, before any time is spent on measuring. The
        // vector is then cut to the datagram's real length, which the decoders are given as its
        // size.
        const ssize_t n = poll(&p, 1, 3000) == 1 ? recv(fd, answer.data(), answer.size(), 0) : -1;
        close(fd);
        if (n <= 0)
            Fail("the responder does not answer at " + s.device);
        answer.resize(static_cast<std::size_t>(n));
    }

    // Points into s.device, which must not be changed while the callables below exist.
    const char* device = s.device.c_str();
    // Compares length and text, 31 octets without the terminator, so a call that returns quickly
    // with a wrong answer stops the run instead of lowering the figure.
    const Call sysdescr = [device] {
        char text[256];
        short length = 0;
        return GetSysDescr(device, sizeof text, text, &length) == 1 &&
               length == static_cast<short>(sizeof kSysDescrText - 1) &&
               std::memcmp(text, kSysDescrText, sizeof kSysDescrText - 1) == 0;
    };
    const Call floor = [&s] { return FloorExchange(s, -1); };
    // Serves one mode only, whose calls come one at a time from RunInterleaved.
    const int reused = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    netsnmp_session session = SessionTemplate(s);
    netsnmp_session* kept = snmp_open(&session);
    if (kept == nullptr)
        Fail("net-snmp could not open a session");

    std::vector<Mode> modes = {
        {"native.GetSysDescr", sysdescr, {}},
        {"native.GetMemSize", [device] { return GetMemSize(device) == kMemSize; }, {}},
        {"native.floor", floor, {}},
        {"native.floor_reused_socket", [&s, reused] { return FloorExchange(s, reused); }, {}},
        {"native.netsnmp_session_per_call",
         [&s] {
             // Opening and closing the session fall within the timed call, and the session is
             // closed whether or not the GET worked.
             netsnmp_session fresh = SessionTemplate(s);
             netsnmp_session* open_session = snmp_open(&fresh);
             if (open_session == nullptr)
                 return false;
             const bool ok = NetSnmpGet(open_session);
             snmp_close(open_session);
             return ok;
         },
         {}},
        {"native.netsnmp_reused_session", [kept] { return NetSnmpGet(kept); }, {}},
    };
    // Not a measurement: it records the calls per mode and the number of rounds, in the order that
    // the unit column names them.
    Emit("meta.native", "calls,rounds",
         {static_cast<double>(s.calls), static_cast<double>(s.rounds)});
    RunInterleaved(modes, s.rounds, s.calls / s.rounds);

    std::vector<Mode> tables = {
        {"native.GetTrayInfo_8_rows",
         [device] {
             // The buffer has room for exactly eight rows, and length is compared in bytes.
             // Checking the last entry shows that the walk reached the end of the table.
             TrayInfoEntry entries[kTrayRows];
             unsigned short length = 0;
             return GetTrayInfo(device, sizeof entries, entries, &length) == 1 &&
                    length == sizeof entries && entries[kTrayRows - 1].valid == 1;
         },
         {}},
        {"native.floor_x25",
         [&floor] {
             // One call here is 25 exchanges in turn, each asking for sysDescr on a new socket. A
             // full round of 2000 calls therefore sends 50000 requests.
             for (int i = 0; i < kTrayRequests; ++i) {
                 if (!floor())
                     return false;
             }
             return true;
         },
         {}},
    };
    RunInterleaved(tables, s.rounds, s.calls / s.rounds);

    MeasureThroughput(s, sysdescr, floor);
    MeasureResponderCapacity(s);
    MeasureCodecs(s, answer);
    MeasureSilentDevice(s);
    // Closed only now, because callables in modes still refer to the session and the socket.
    snmp_close(kept);
    close(reused);
    return 0;
}
