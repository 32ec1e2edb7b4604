/*
 * Runs a scriptable SNMPv1 agent on a loopback UDP socket inside the test process, and sets and
 * restores environment variables for a test. Start binds an address and Begin launches one thread,
 * which waits for a datagram, logs what it could read of it, composes an answer from the stored
 * objects and the script, and sends it. Test threads may change objects, script and community and
 * read the log meanwhile, so these are shared under mutex_. The main sockets are set before the
 * thread starts and closed after it is joined. A running agent must be stopped before it can start
 * again.
 */
#include "support/fake_agent.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <tlhelp32.h>
#else
#include <arpa/inet.h>
#include <dirent.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace zephran_test {

// ---- platform shim: the only place that knows Winsock from POSIX ----------
namespace {

#ifdef _WIN32
using NativeSocket = SOCKET;
// INVALID_SOCKET has all bits set, so the cast gives -1, the same mark the POSIX branch uses.
constexpr std::intptr_t kNoSocket = static_cast<std::intptr_t>(INVALID_SOCKET);
void CloseNative(std::intptr_t s) {
    closesocket(static_cast<SOCKET>(s));
}
unsigned long ProcessNumber() {
    return GetCurrentProcessId();
}
// Winsock counts successful startups per process and wants one WSACleanup for each, which is why
// the agent remembers whether this succeeded.
bool StartNetwork() {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}
void StopNetwork() {
    WSACleanup();
}
// select() rather than WSAPoll: the one Wine has always had right.
bool WaitReadable(std::intptr_t s, int milliseconds) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(static_cast<SOCKET>(s), &set);
    // The whole wait goes into the microseconds field: 5 ms becomes 5000. Keep waits below one
    // second.
    timeval tv{0, milliseconds * 1000};
    return select(0, &set, nullptr, nullptr, &tv) > 0;
}
using SockLen = int;
// Wine binds a datagram socket asked for 127.x.y.z (other than 127.0.0.1) to
// the wildcard address, so its answers leave from 127.0.0.1.
std::size_t CountProcessThreads() {
    // The thread snapshot covers the whole system whatever process number is passed, so the loop
    // has to filter by owner.
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    std::size_t n = 0;
    THREADENTRY32 entry{};
    // Thread32First fails unless the structure's size is filled in first.
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId())
            ++n;
    }
    CloseHandle(snapshot);
    return n;
}
bool RunningUnderWine() {
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    // Wine's ntdll exports this function and the Windows one does not, so finding it tells the two
    // apart.
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
#else
using NativeSocket = int;
constexpr std::intptr_t kNoSocket = -1;
void CloseNative(std::intptr_t s) {
    close(static_cast<int>(s));
}
unsigned long ProcessNumber() {
    return static_cast<unsigned long>(getpid());
}
bool StartNetwork() {
    return true;
}
void StopNetwork() {}
bool WaitReadable(std::intptr_t s, int milliseconds) {
    pollfd p{static_cast<int>(s), POLLIN, 0};
    // An error on the socket also counts as readable; the recvfrom that follows then collects it.
    // A timeout or an interrupted poll gives false and the caller's loop tries again.
    return poll(&p, 1, milliseconds) > 0;
}
using SockLen = socklen_t;
std::size_t CountProcessThreads() {
    // Linux lists one directory per thread here. The result is 0 where the directory cannot be
    // opened, which means "unknown" and not "no threads".
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
        return 0;
    std::size_t n = 0;
    while (const dirent* e = readdir(tasks)) {
        // Skips "." and "..", which are not threads.
        if (e->d_name[0] != '.')
            ++n;
    }
    closedir(tasks);
    return n;
}
bool RunningUnderWine() {
    return false;
}
#endif

NativeSocket Native(std::intptr_t s) {
    return static_cast<NativeSocket>(s);
}

// Poll step of the agent thread: short, so Stop() returns quickly.
constexpr int kPollStepMs = 5;

std::uint32_t Ipv4(int a, int b, int c, int d) {
    const std::uint8_t octets[4] = {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b),
                                    static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(d)};
    // The octets are copied in written order, so the result is already in network byte order on
    // any host: 127, 0, 20, 1 is stored as 7f 00 14 01. Do not pass it through htonl.
    std::uint32_t network;
    std::memcpy(&network, octets, sizeof network);
    return network;
}

} // namespace

// A socket address of either family, with its length.
struct PeerAddress {
    // Large enough for either family. Before getsockname or recvfrom, `length` must be set to the
    // size of the storage, since those calls read it as the room available and write back the size
    // used.
    sockaddr_storage storage{};
    SockLen length = 0;
    int family() const { return storage.ss_family; }
};

namespace {

PeerAddress Ipv4Peer(std::uint32_t ip, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = ip;
    PeerAddress e;
    std::memcpy(&e.storage, &a, sizeof a);
    e.length = sizeof a;
    return e;
}

PeerAddress Ipv6LoopbackPeer(std::uint16_t port) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(port);
    a.sin6_addr.s6_addr[15] = 1; // ::1
    PeerAddress e;
    std::memcpy(&e.storage, &a, sizeof a);
    e.length = sizeof a;
    return e;
}

// The port in host byte order, or 0 for an address of neither family.
std::uint16_t PeerPort(const PeerAddress& e) {
    std::uint16_t network = 0;
    if (e.family() == AF_INET6)
        network = reinterpret_cast<const sockaddr_in6*>(&e.storage)->sin6_port;
    else if (e.family() == AF_INET)
        network = reinterpret_cast<const sockaddr_in*>(&e.storage)->sin_port;
    return ntohs(network);
}

// The address as numeric text: "127.0.10.5", "::1", "::ffff:127.0.0.1".
std::string PeerText(const PeerAddress& e) {
    char host[NI_MAXHOST] = {};
    // NI_NUMERICHOST keeps this from asking a name server, so it gives the address itself and does
    // not stall the agent thread.
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&e.storage), e.length, host, sizeof host,
                    nullptr, 0, NI_NUMERICHOST) != 0)
        return "?";
    return host;
}

// Returns a bound datagram socket or kNoSocket, with nothing left open on failure. No address
// reuse option is set, so a fixed port already held at that address makes bind fail, and the
// callers take that as "in use". Port 0 lets the system choose a free port.
std::intptr_t BoundSocket(const PeerAddress& at) {
    const NativeSocket s = socket(at.family(), SOCK_DGRAM, 0);
    const auto handle = static_cast<std::intptr_t>(s);
    if (handle == kNoSocket)
        return kNoSocket;
    if (bind(s, reinterpret_cast<const sockaddr*>(&at.storage), at.length) != 0) {
        CloseNative(handle);
        return kNoSocket;
    }
    return handle;
}

// Binds `at`, waiting while someone else holds it: the address is shared by
// every agent of its kind (127.0.0.1 under Wine, ::1 everywhere).
std::intptr_t BoundSocketWhenFree(const PeerAddress& at) {
    const auto until = std::chrono::steady_clock::now() + kLoopbackOneWait;
    std::intptr_t s = kNoSocket;
    // At least one attempt is made. Every failure is retried, whatever its cause, so a machine
    // without ::1 spends the full wait before the caller sees kNoSocket.
    while ((s = BoundSocket(at)) == kNoSocket) {
        if (std::chrono::steady_clock::now() >= until)
            return kNoSocket;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return s;
}

// ---- BER reading ----------------------------------------------------------

struct BerReader {
    // A cursor over octets it does not own: the datagram must outlive the reader. `pos` is the
    // next octet to read and `end` the limit of the element entered last. After a false result the
    // position is unspecified, so callers give up at the first failure.
    const Octets& data;
    std::size_t pos = 0;
    std::size_t end;

    explicit BerReader(const Octets& d) : data(d), end(d.size()) {}

    // One TLV; `content_at`/`content_length` locate its content.
    bool Next(std::uint8_t& tag, std::size_t& content_at, std::size_t& content_length,
              std::size_t& tlv_at) {
        tlv_at = pos;
        if (pos >= end)
            return false;
        tag = data[pos++];
        if (pos >= end)
            return false;
        const std::uint8_t first = data[pos++];
        std::size_t length = first;
        // Long form: the low seven bits count the length octets that follow, so 82 01 00 means
        // 256. A count of 0 is the indefinite form and is refused, as is any count above 4.
        // Longer-than-needed forms such as 81 05 are accepted.
        if (first & 0x80) {
            const std::size_t n = first & 0x7F;
            if (n == 0 || n > 4 || end - pos < n)
                return false;
            length = 0;
            for (std::size_t i = 0; i < n; ++i)
                length = (length << 8) | data[pos++];
        }
        // Compared by subtraction, since pos + length could wrap for a huge stated length. `pos`
        // cannot exceed `end` here.
        if (end - pos < length)
            return false;
        // The cursor is left at the content, not after it; Enter and Take move it on from there.
        content_at = pos;
        content_length = length;
        return true;
    }

    // Steps into a constructed TLV of `tag`.
    bool Enter(std::uint8_t tag) {
        std::uint8_t t;
        std::size_t at, length, tlv;
        if (!Next(t, at, length, tlv) || t != tag)
            return false;
        // Narrows the limit to the content, so a child cannot run past its parent. The outer limit
        // is not kept, so fields after this element can no longer be reached with the same reader.
        pos = at;
        end = at + length;
        return true;
    }

    // Reads one element of the expected tag and steps past it. `content` receives the value alone,
    // `whole` the tag and length too, exactly as sent; either may be null.
    bool Take(std::uint8_t tag, Octets* content, Octets* whole) {
        std::uint8_t t;
        std::size_t at, length, tlv;
        if (!Next(t, at, length, tlv) || t != tag)
            return false;
        if (content)
            content->assign(data.begin() + static_cast<std::ptrdiff_t>(at),
                            data.begin() + static_cast<std::ptrdiff_t>(at + length));
        if (whole)
            whole->assign(data.begin() + static_cast<std::ptrdiff_t>(tlv),
                          data.begin() + static_cast<std::ptrdiff_t>(at + length));
        pos = at + length;
        return true;
    }
};

std::vector<std::uint32_t> OidArcs(const Octets& content) {
    std::vector<std::uint32_t> arcs;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < content.size(); ++i) {
        // Seven bits per octet, high bit set on all but the last of an arc: 82 37 gives 2 * 128 +
        // 55 = 311.
        value = (value << 7) | (content[i] & 0x7F);
        if (content[i] & 0x80)
            continue;
        if (arcs.empty()) {
            // The first encoded number packs two arcs as 40 * first + second. So 2b, which is 43,
            // gives 1 and 3. Only a first arc of 2 may have a second arc above 39, hence
            // everything from 80 up belongs to 2.
            const std::uint32_t first = value < 40 ? 0 : value < 80 ? 1 : 2;
            arcs.push_back(first);
            arcs.push_back(value - 40 * first);
        } else {
            arcs.push_back(value);
        }
        value = 0;
    }
    return arcs;
}

// Letters in a running pattern, so a test can tell which octets arrived.
Octets Pattern(std::size_t n) {
    Octets out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<std::uint8_t>('a' + i % 26);
    return out;
}

constexpr std::uint8_t kGetRequestTag = 0xA0;
constexpr std::uint8_t kGetNextRequestTag = 0xA1;
constexpr std::uint8_t kNoSuchName = 2;
constexpr std::uint8_t kGenErr = 5;

// A well-behaved device's GetResponse for `name` = `value`, with the
// script's changes to the fixed fields.
SnmpMessage AnswerFor(const AnswerScript& script, const std::string& community, const Octets& name,
                      const AgentValue& value) {
    // The default message is already a valid GetResponse, so only the parts that depend on the
    // request or the script are replaced. The community is echoed unless the script names another
    // one.
    SnmpMessage m;
    m.community = TextOctets(script.answer_community.value_or(community));
    m.request_id = script.request_id_field;
    m.error_status = script.error_status_field;
    m.error_index = script.error_index_field;
    m.name = name;
    m.value = Tlv(value.tag, value.content);
    return m;
}

// The same answer reporting `status` for its one binding.
SnmpMessage Reporting(SnmpMessage m, std::uint8_t status) {
    // These two lines replace whatever the script put into the same fields. Index 1 points at the
    // first and only binding.
    m.error_status = Tlv(0x02, {status});
    m.error_index = Tlv(0x02, {0x01});
    return m;
}

// Content for `value` that brings the answer `build` makes to `size`
// octets; the log shows the size reached if a length form made it jump past.
// The search starts short of the size by more than the five enclosing
// lengths can grow (two octets each), not at zero.
template <typename Build>
Octets PaddingFor(std::size_t size, AgentValue value, const Build& build) {
    // The tag is kept and the content rebuilt, so the sized answer still has the object's type.
    // `build` is called once per candidate, and its result must not shrink as the content grows.
    value.content.clear();
    const std::size_t empty = build(value).size();
    // For size 484 and an empty answer of 40 octets the search starts at 428. Five lengths then
    // take three octets instead of one, which adds 10, so 428 gives 478 and the search ends at
    // 434, where 434 + 40 + 10 = 484. A size at or below the empty answer yields empty content.
    const std::size_t first = size > empty + 16 ? size - empty - 16 : 0;
    for (std::size_t v = first; v <= size; ++v) {
        value.content = Pattern(v);
        if (build(value).size() >= size)
            break;
    }
    return value.content;
}

void Truncate(Octets& octets, std::size_t by) {
    // Cutting more octets than there are leaves an empty datagram instead of wrapping below zero.
    octets.resize(octets.size() - std::min(by, octets.size()));
}

// What arrived, read as far as it goes.
ReceivedRequest ReadRequest(const Octets& datagram) {
    ReceivedRequest request;
    request.bytes = datagram;
    BerReader r(datagram);
    Octets version;
    // Fields are filled in as they are reached, so a request that breaks off halfway keeps what
    // was read before the fault. The final position test matters because the next line reads the
    // PDU tag directly from the datagram.
    if (r.Enter(0x30) && r.Take(0x02, &version, nullptr) && version == Octets{0x00} &&
        r.Take(0x04, &request.community, nullptr) && r.pos < r.end) {
        request.pdu_tag = datagram[r.pos];
        // The tag just read is used for entering, so any PDU type is followed and Handle decides
        // which ones to answer. The request ID is kept whole, so the answer can repeat the very
        // encoding the client chose, such as 02 01 11.
        if (r.Enter(request.pdu_tag) && r.Take(0x02, nullptr, &request.request_id_field) &&
            r.Take(0x02, nullptr, nullptr) && r.Take(0x02, nullptr, nullptr) && r.Enter(0x30) &&
            r.Enter(0x30) && r.Take(0x06, &request.oid, nullptr)) {
            std::uint8_t tag;
            std::size_t at, length, tlv;
            // The value may have any type; it only has to be a complete element. Reaching this
            // point is what makes a request well formed.
            request.well_formed = r.Next(tag, at, length, tlv);
        }
    }
    return request;
}

// The discovery Report to an SNMPv3 request, as snmpd sends it (boots 1,
// time 7) but naming `engine_id`; empty when the request has no message ID.
Octets V3DiscoveryReport(const Octets& datagram, const Octets& engine_id) {
    BerReader r(datagram);
    Octets version, msg_id;
    // The second Enter goes into the header, whose first field is the message ID. It is copied
    // whole into the Report so that the client can match the two.
    if (!r.Enter(0x30) || !r.Take(0x02, &version, nullptr) || version != Octets{0x03} ||
        !r.Enter(0x30) || !r.Take(0x02, nullptr, &msg_id))
        return {};
    const Octets header = Tlv(0x30, Concat({msg_id, Tlv(0x02, Bytes({0x00, 0xFF, 0xE3})),
                                            Tlv(0x04, Bytes({0x00})), Tlv(0x02, Bytes({0x03}))}));
    // The security parameters are an OCTET STRING that itself contains an encoded SEQUENCE, hence
    // the two nested wrappers.
    const Octets security = Tlv(
        0x04,
        Tlv(0x30, Concat({Tlv(0x04, engine_id), Tlv(0x02, Bytes({0x01})), Tlv(0x02, Bytes({0x07})),
                          Tlv(0x04, {}), Tlv(0x04, {}), Tlv(0x04, {})})));
    const Octets counter = Tlv(
        0x30, Concat({Tlv(0x06, EncodeOid("1.3.6.1.6.3.15.1.1.4.0")), Tlv(0x41, Bytes({0x01}))}));
    const Octets report = Tlv(0xA8, Concat({Tlv(0x02, Bytes({0x00})), Tlv(0x02, Bytes({0x00})),
                                            Tlv(0x02, Bytes({0x00})), Tlv(0x30, counter)}));
    const Octets scoped = Tlv(0x30, Concat({Tlv(0x04, engine_id), Tlv(0x04, {}), report}));
    return Tlv(0x30, Concat({Tlv(0x02, Bytes({0x03})), header, security, scoped}));
}

} // namespace

// ---- values --------------------------------------------------------------

AgentValue AgentValue::Integer(std::int32_t number) {
    return {0x02, IntegerContent(number)};
}
AgentValue AgentValue::IntegerOctets(const Octets& content) {
    return {0x02, content};
}
AgentValue AgentValue::OctetString(const std::string& text) {
    return {0x04, TextOctets(text)};
}
AgentValue AgentValue::OctetString(const Octets& octets) {
    return {0x04, octets};
}
AgentValue AgentValue::Null() {
    return {0x05, {}};
}
AgentValue AgentValue::Raw(std::uint8_t tag, const Octets& content) {
    return {tag, content};
}

// ---- the agent ------------------------------------------------------------

FakeAgent::FakeAgent() {
    // Kept as a flag because a constructor cannot return failure; Start and StartBeside then
    // refuse.
    network_started_ = StartNetwork();
}

FakeAgent::~FakeAgent() {
    // Stop comes first: the thread and its sockets need the network until they are gone.
    Stop();
    if (network_started_)
        StopNetwork();
}

bool FakeAgent::Start(const AgentEndpoint& endpoint) {
    // A joinable thread means the agent is running, and starting over it would lose its sockets.
    // After Stop the thread is no longer joinable and a new Start is allowed.
    if (!network_started_ || thread_.joinable())
        return false;
    port_ = endpoint.port;
    if (endpoint.ipv6)
        return StartOnIpv6Loopback();
    if (RunningUnderWine() || endpoint.loopback_one)
        return StartOnLoopbackOne();
    // Addresses 127.0.20.1 .. 127.0.250.254 (127.0.9.x to 127.0.19.x are the
    // tool tests': their simulators, fleets and relays, whose silent
    // addresses must stay silent); each process starts somewhere else so
    // that parallel test programs rarely meet.
    constexpr int kFirstA = 20, kLastA = 250, kFirstB = 1, kLastB = 254;
    constexpr unsigned long kSpan = (kLastA - kFirstA + 1) * (kLastB - kFirstB + 1);
    static std::atomic<unsigned long> counter{0};
    // The multiplier scatters neighbouring process numbers over the range, and the counter moves
    // each further agent in this process on by 7919 places. Overflow just wraps to another
    // starting point. The counter is atomic because agents may be started from several threads.
    const unsigned long start = (ProcessNumber() * 2654435761UL + counter++ * 7919UL) % kSpan;
    for (unsigned long i = 0; i < kSpan; ++i) {
        const unsigned long k = (start + i) % kSpan;
        const int a = kFirstA + static_cast<int>(k / (kLastB - kFirstB + 1));
        const int b = kFirstB + static_cast<int>(k % (kLastB - kFirstB + 1));
        const PeerAddress at = Ipv4Peer(Ipv4(127, 0, a, b), port_);
        const std::intptr_t s = BoundSocket(at);
        if (s == kNoSocket)
            continue;
        // Strays come from 127.1.a.b: another address, never one an agent uses.
        const std::intptr_t stray = BoundSocket(Ipv4Peer(Ipv4(127, 1, a, b), 0));
        if (stray == kNoSocket) {
            // Begin has not taken over the socket yet, so it must be closed here.
            CloseNative(s);
            return false;
        }
        return Begin(s, stray, PeerText(at), true);
    }
    return false;
}

// Starts this agent on the other agent's IP address but on a port of its own, so the two differ by
// port alone. The other agent must be running on IPv4; an address such as ::1 does not parse and
// gives false. No strays are possible from here.
bool FakeAgent::StartBeside(const FakeAgent& other) {
    if (RunningUnderWine())
        return Start(AgentEndpoint{false, 0});
    in_addr ip{};
    if (!network_started_ || thread_.joinable() ||
        inet_pton(AF_INET, other.Address().c_str(), &ip) != 1)
        return false;
    port_ = 0;
    const PeerAddress at = Ipv4Peer(ip.s_addr, 0);
    const std::intptr_t s = BoundSocket(at);
    return s != kNoSocket && Begin(s, kNoSocket, PeerText(at), false);
}

// The one address Wine binds as asked. Test programs of other builds may
// hold it for a while, so wait for it rather than fail at once.
bool FakeAgent::StartOnLoopbackOne() {
    const std::intptr_t s = BoundSocketWhenFree(Ipv4Peer(Ipv4(127, 0, 0, 1), port_));
    return s != kNoSocket && Begin(s, kNoSocket, "127.0.0.1", false);
}

// ::1 is the only IPv6 loopback address. Strays come over IPv4 from
// 127.0.0.1, which an IPv6 socket that takes mapped peers sees as
// ::ffff:127.0.0.1: another address, on Linux and under Wine alike.
bool FakeAgent::StartOnIpv6Loopback() {
    const std::intptr_t s = BoundSocketWhenFree(Ipv6LoopbackPeer(port_));
    if (s == kNoSocket)
        return false;
    const std::intptr_t stray = BoundSocket(Ipv4Peer(Ipv4(127, 0, 0, 1), 0));
    if (stray == kNoSocket) {
        CloseNative(s);
        return false;
    }
    return Begin(s, stray, "::1", true);
}

// Takes ownership of both sockets, also when it fails, so callers must not close them afterwards.
bool FakeAgent::Begin(std::intptr_t sock, std::intptr_t stray, const std::string& address,
                      bool strays_possible) {
    // Port 0 was requested, so the system chose one; ask which, since clients need the real
    // number.
    if (port_ == 0) {
        PeerAddress bound;
        bound.length = sizeof bound.storage;
        if (getsockname(Native(sock), reinterpret_cast<sockaddr*>(&bound.storage), &bound.length) !=
            0) {
            CloseNative(sock);
            if (stray != kNoSocket)
                CloseNative(stray);
            return false;
        }
        port_ = PeerPort(bound);
    }
    socket_ = sock;
    stray_socket_ = stray;
    address_ = address;
    strays_possible_ = strays_possible;
    // Stop leaves this flag set, and a restarted thread would quit at once without the reset.
    // Every field Run reads has to be in place before the thread is created on the next line.
    stopping_ = false;
    thread_ = std::thread([this] { Run(); });
    return true;
}

void FakeAgent::Stop() {
    // The flag, the join and the closing must stay in this order: the thread uses the sockets
    // without a lock, and a closed descriptor could be reused by something else. Calling this
    // twice does nothing more. It must not be called from a respond callback, because that runs on
    // the thread being joined.
    stopping_ = true;
    if (thread_.joinable())
        thread_.join();
    if (socket_ != kNoSocket)
        CloseNative(socket_);
    if (stray_socket_ != kNoSocket)
        CloseNative(stray_socket_);
    if (other_socket_ != kNoSocket)
        CloseNative(other_socket_);
    socket_ = stray_socket_ = other_socket_ = kNoSocket;
    other_port_ = 0;
}

void FakeAgent::Set(const std::string& dotted_oid, const AgentValue& value) {
    // Built before the lock is taken, so a malformed identifier throws without touching the stored
    // objects. The arcs serve for comparing and the encoded name for answering.
    Entry e{DottedArcs(dotted_oid), EncodeOid(dotted_oid), value};
    std::lock_guard<std::mutex> lock(mutex_);
    objects_[dotted_oid] = std::move(e);
}

void FakeAgent::Remove(const std::string& dotted_oid) {
    std::lock_guard<std::mutex> lock(mutex_);
    objects_.erase(dotted_oid);
}

void FakeAgent::SetScript(const AnswerScript& script) {
    std::lock_guard<std::mutex> lock(mutex_);
    script_ = script;
}

void FakeAgent::SetCommunity(const std::string& community) {
    std::lock_guard<std::mutex> lock(mutex_);
    community_ = community;
}

std::vector<ReceivedRequest> FakeAgent::Requests() const {
    // Returns a copy, so the caller can look through it while the agent goes on logging.
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
}

std::size_t FakeAgent::WaitForRequests(std::size_t count, std::chrono::milliseconds limit) const {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        {
            // The lock is given up before each sleep; held throughout, it would keep the agent
            // from logging the requests awaited. The number returned may be below `count` after a
            // timeout, or above it.
            std::lock_guard<std::mutex> lock(mutex_);
            if (log_.size() >= count || std::chrono::steady_clock::now() >= until)
                return log_.size();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollStepMs));
    }
}

std::uint16_t FakeAgent::AnswerPort() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return other_port_;
}

// The socket answers go out from; the one on another port is bound at the
// first answer that needs it. Under mutex_.
std::intptr_t FakeAgent::AnsweringSocket(const AnswerScript& script) {
    if (!script.answer_from_another_port)
        return socket_;
    if (other_socket_ == kNoSocket) {
        PeerAddress at;
        // Takes the agent's own address and clears the port, so the new socket differs from the
        // main one by port only. It is kept for later answers until Stop. If it cannot be made,
        // answers leave from the main socket and AnswerPort() stays 0.
        at.length = sizeof at.storage;
        if (getsockname(Native(socket_), reinterpret_cast<sockaddr*>(&at.storage), &at.length) != 0)
            return socket_;
        if (at.family() == AF_INET6)
            reinterpret_cast<sockaddr_in6*>(&at.storage)->sin6_port = 0;
        else
            reinterpret_cast<sockaddr_in*>(&at.storage)->sin_port = 0;
        other_socket_ = BoundSocket(at);
        if (other_socket_ == kNoSocket)
            return socket_;
        PeerAddress bound;
        bound.length = sizeof bound.storage;
        if (getsockname(Native(other_socket_), reinterpret_cast<sockaddr*>(&bound.storage),
                        &bound.length) == 0)
            other_port_ = PeerPort(bound);
    }
    return other_socket_;
}

std::size_t FakeAgent::StraysSent() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return strays_sent_;
}

void FakeAgent::Run() {
    Octets buffer(kAgentReceiveLimit);
    while (!stopping_) {
        if (!WaitReadable(socket_, kPollStepMs))
            continue;
        PeerAddress from;
        // Reset for every datagram, because recvfrom overwrites it with the size of the last
        // sender's address.
        from.length = sizeof from.storage;
        const auto n = recvfrom(Native(socket_), reinterpret_cast<char*>(buffer.data()),
                                static_cast<int>(buffer.size()), 0,
                                reinterpret_cast<sockaddr*>(&from.storage), &from.length);
        // An error does not end the loop: on Windows, an answer sent earlier to a port since
        // closed can come back as a failed receive.
        if (n < 0)
            continue;
        Handle(Octets(buffer.begin(), buffer.begin() + n), from);
    }
}

// Sleeps in steps of a millisecond so that Stop need not wait out a long scripted delay. False
// means the agent is stopping and the answer should be dropped.
bool FakeAgent::Pause(std::chrono::milliseconds duration) {
    const auto until = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < until) {
        if (stopping_)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return !stopping_;
}

bool FakeAgent::SendTo(std::intptr_t sock, const Octets& datagram, const PeerAddress& to) {
    const auto sent = sendto(Native(sock), reinterpret_cast<const char*>(datagram.data()),
                             static_cast<int>(datagram.size()), 0,
                             reinterpret_cast<const sockaddr*>(&to.storage), to.length);
    return sent >= 0 && static_cast<std::size_t>(sent) == datagram.size();
}

// The caller must hold mutex_ for as long as it uses the returned pointer, which points into
// objects_. Null means no match, or a request type other than the two handled here.
const FakeAgent::Entry* FakeAgent::Lookup(const ReceivedRequest& request) const {
    const std::vector<std::uint32_t> asked = OidArcs(request.oid);
    const Entry* found = nullptr;
    for (const auto& [dotted, entry] : objects_) {
        if (request.pdu_tag == kGetRequestTag && entry.arcs == asked)
            found = &entry;
        // GetNext wants the smallest name greater than the one asked for. Arcs are compared as
        // numbers, since as text 1.3.10 would sort before 1.3.9. A name sorts after its own
        // prefix, so asking for 1.3.6 can find 1.3.6.0.
        if (request.pdu_tag == kGetNextRequestTag && entry.arcs > asked &&
            (found == nullptr || entry.arcs < found->arcs))
            found = &entry;
    }
    return found;
}

// Decides the answer in a fixed order: raw octets, then the scripted failure, then a GetNext
// fault, then the stored object. Call it with mutex_ held; the Reply holds copies, so the lock may
// be released afterwards.
FakeAgent::Reply FakeAgent::Compose(const ReceivedRequest& request, std::size_t index,
                                    const AnswerScript& script) const {
    Reply reply;
    // A raw answer bypasses everything else in the script but the truncation, and no stray goes
    // with it.
    if (script.raw_answer) {
        reply.answer = *script.raw_answer;
        Truncate(reply.answer, script.truncate_by);
        return reply;
    }
    const Entry* found = Lookup(request);
    // The object under its own name (with the script's error, if any), or
    // noSuchName for the name asked for.
    auto answer = [&](const AgentValue& value) {
        if (found == nullptr)
            return Reporting(AnswerFor(script, community_, request.oid, AgentValue::Null()),
                             kNoSuchName)
                .Build();
        SnmpMessage m = AnswerFor(script, community_, found->oid, value);
        return (script.error_status != 0 ? Reporting(m, script.error_status) : m).Build();
    };
    const bool getnext_fault = request.pdu_tag == kGetNextRequestTag &&
                               (script.getnext_repeats_name || script.getnext_answer_name);
    // With fail_after 3, the requests with index 0 to 2 are answered normally and those from 3 on
    // get genErr. Clearing `found` also affects the lambda above, which captured it by reference.
    if (script.fail_after && index >= *script.fail_after) {
        found = nullptr;
        reply.answer =
            Reporting(AnswerFor(script, community_, request.oid, AgentValue::Null()), kGenErr)
                .Build();
    } else if (getnext_fault) {
        // Repeating the requested name wins when both faults are set. Either one keeps a client
        // walking the tree from moving forward as it expects, and both carry the integer 1
        // whatever is stored.
        const Octets name =
            script.getnext_repeats_name ? request.oid : EncodeOid(*script.getnext_answer_name);
        reply.answer = AnswerFor(script, community_, name, AgentValue::Integer(1)).Build();
    }
    AgentValue value = found ? found->value : AgentValue::Null();
    if (reply.answer.empty()) {
        // The size is reached by replacing the object's content; a noSuchName answer is not
        // padded.
        if (script.answer_size && found != nullptr)
            value.content = PaddingFor(*script.answer_size, value, answer);
        reply.answer = answer(value);
    }
    // The stray copies the answer's request ID and community and carries a recognisable value of a
    // matching type, so a client that takes it by mistake shows it in its result.
    if (script.stray_first)
        reply.stray = answer(value.tag == 0x04 ? AgentValue::OctetString("stray datagram")
                                               : AgentValue::Integer(0x7F));
    // Cut after encoding, so the lengths inside still state the full size. The stray is left
    // whole.
    Truncate(reply.answer, script.truncate_by);
    return reply;
}

void FakeAgent::Handle(const Octets& datagram, const PeerAddress& source) {
    ReceivedRequest request = ReadRequest(datagram);
    request.source_address = PeerText(source);
    request.source_port = PeerPort(source);
    request.arrived = std::chrono::steady_clock::now();
    // Counted before the lock is taken, so that a slow count does not hold up the test threads.
    // The agent's own thread is included.
    request.process_threads = CountProcessThreads();

    std::unique_lock<std::mutex> lock(mutex_);
    // Every datagram is logged, even one that is malformed or gets no answer, so `index` counts
    // arrivals from 0. The log grows only on this thread, so the index stays right while the lock
    // is released below.
    log_.push_back(request);
    const std::size_t index = log_.size() - 1;
    // Copied, so a script set while this answer waits applies from the next request on.
    const AnswerScript script = script_;
    const std::intptr_t answering = AnsweringSocket(script);
    if (script.respond) {
        // The callback runs without the lock and may therefore call the agent's own locking
        // methods. It overrides the rest of the script, including silence, and its replies are not
        // entered in the log.
        lock.unlock();
        const std::vector<Octets> replies = script.respond(datagram);
        for (const Octets& reply : replies)
            SendTo(answering, reply, source);
        return;
    }
    // Has to come before the check for well-formed requests, because ReadRequest accepts version 1
    // only and an SNMPv3 request would be dropped there.
    if (script.v3_report_engine_id && !script.silent) {
        const Octets report = V3DiscoveryReport(datagram, *script.v3_report_engine_id);
        if (!report.empty() && SendTo(answering, report, source))
            log_[index].answer = report;
        return;
    }
    // A wrong community gets silence, not an error. With ignore_first 2 the datagrams with index 0
    // and 1 are dropped, and malformed ones count towards that number too.
    if (!request.well_formed || script.silent || request.community != TextOctets(community_) ||
        index < script.ignore_first)
        return;
    if (request.pdu_tag != kGetRequestTag && request.pdu_tag != kGetNextRequestTag)
        return;
    const Reply reply = Compose(request, index, script);

    // The log stays readable while the answers wait.
    auto wait = [&](std::chrono::milliseconds d) {
        if (d.count() <= 0)
            return true;
        lock.unlock();
        const bool go_on = Pause(d);
        lock.lock();
        return go_on;
    };
    // The stray may not come later than the answer. With delay 100 and stray_delay 30 the stray
    // leaves at 30 and the answer 70 later, at 100 in all; a stray_delay of 500 is cut to 100.
    const std::chrono::milliseconds stray_delay = std::min(script.stray_delay, script.delay);
    if (!reply.stray.empty() && stray_socket_ != kNoSocket) {
        if (!wait(stray_delay))
            return;
        // An IPv4 stray reaches an IPv6 requester on its port at 127.0.0.1.
        const PeerAddress stray_to = source.family() == AF_INET6
                                         ? Ipv4Peer(Ipv4(127, 0, 0, 1), request.source_port)
                                         : source;
        if (SendTo(stray_socket_, reply.stray, stray_to))
            ++strays_sent_;
    }
    if (!wait(reply.stray.empty() ? script.delay : script.delay - stray_delay))
        return;
    // Sending and logging happen under one hold of the lock, so a test that has received the
    // answer and then calls Requests() finds it recorded.
    if (SendTo(answering, reply.answer, source))
        log_[index].answer = reply.answer;
}

// ---- environment ----------------------------------------------------------

std::optional<std::string> ReadEnvironmentVariable(const std::string& name) {
#ifdef _WIN32
    // Asks for the size first, which includes the closing null: "abc" needs 4 and the second call
    // returns 3. Zero means the variable is not set. This reads the same environment that
    // WriteEnvironmentVariable changes, while getenv on Windows uses the C runtime's own copy.
    const DWORD needed = GetEnvironmentVariableA(name.c_str(), nullptr, 0);
    if (needed == 0)
        return std::nullopt;
    std::string value(needed, '\0');
    const DWORD got = GetEnvironmentVariableA(name.c_str(), value.data(), needed);
    // The value grew between the two calls and did not fit, so the buffer holds nothing usable.
    if (got >= needed)
        return std::nullopt;
    value.resize(got);
    return value;
#else
    const char* value = std::getenv(name.c_str());
    if (value == nullptr)
        return std::nullopt;
    // Copied at once, since a later setenv may change or free what getenv pointed to.
    return std::string(value);
#endif
}

namespace {
void WriteEnvironmentVariable(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
    SetEnvironmentVariableA(name.c_str(), value ? value->c_str() : nullptr);
#else
    if (value)
        setenv(name.c_str(), value->c_str(), 1);
    else
        unsetenv(name.c_str());
#endif
}
} // namespace

// The old value is read in the initialiser list, before the body overwrites it. An empty optional
// records that the variable was not set, which differs from one set to an empty text.
ScopedEnvironmentVariable::ScopedEnvironmentVariable(const std::string& name,
                                                     const std::optional<std::string>& value)
    : name_(name), previous_(ReadEnvironmentVariable(name)) {
    WriteEnvironmentVariable(name_, value);
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable() {
    // Removes the variable again if it did not exist before. Overlapping scopes on one name must
    // end in reverse order, as local variables do, or an older value comes back too early.
    WriteEnvironmentVariable(name_, previous_);
}

} // namespace zephran_test
