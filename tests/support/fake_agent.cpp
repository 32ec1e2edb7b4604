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
#else
#include <arpa/inet.h>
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
constexpr std::intptr_t kNoSocket = static_cast<std::intptr_t>(INVALID_SOCKET);
void CloseNative(std::intptr_t s) {
    closesocket(static_cast<SOCKET>(s));
}
unsigned long ProcessNumber() {
    return GetCurrentProcessId();
}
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
    timeval tv{0, milliseconds * 1000};
    return select(0, &set, nullptr, nullptr, &tv) > 0;
}
using SockLen = int;
// Wine binds a datagram socket asked for 127.x.y.z (other than 127.0.0.1) to
// the wildcard address, so its answers leave from 127.0.0.1.
bool RunningUnderWine() {
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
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
    return poll(&p, 1, milliseconds) > 0;
}
using SockLen = socklen_t;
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
    std::uint32_t network;
    std::memcpy(&network, octets, sizeof network);
    return network;
}

} // namespace

// A socket address of either family, with its length.
struct PeerAddress {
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
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&e.storage), e.length, host, sizeof host,
                    nullptr, 0, NI_NUMERICHOST) != 0)
        return "?";
    return host;
}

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
    while ((s = BoundSocket(at)) == kNoSocket) {
        if (std::chrono::steady_clock::now() >= until)
            return kNoSocket;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return s;
}

// ---- BER reading ----------------------------------------------------------

struct BerReader {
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
        if (first & 0x80) {
            const std::size_t n = first & 0x7F;
            if (n == 0 || n > 4 || end - pos < n)
                return false;
            length = 0;
            for (std::size_t i = 0; i < n; ++i)
                length = (length << 8) | data[pos++];
        }
        if (end - pos < length)
            return false;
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
        pos = at;
        end = at + length;
        return true;
    }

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
        value = (value << 7) | (content[i] & 0x7F);
        if (content[i] & 0x80)
            continue;
        if (arcs.empty()) {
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

std::vector<std::uint32_t> DottedArcs(const std::string& dotted) {
    std::vector<std::uint32_t> arcs;
    std::istringstream in(dotted);
    std::string part;
    while (std::getline(in, part, '.')) {
        if (part.empty())
            throw std::invalid_argument("bad object identifier: " + dotted);
        arcs.push_back(static_cast<std::uint32_t>(std::stoul(part)));
    }
    if (arcs.size() < 2)
        throw std::invalid_argument("bad object identifier: " + dotted);
    return arcs;
}

Octets EncodeAnswer(const std::string& community, const AnswerScript& script, const Octets& name,
                    const AgentValue& value, std::uint8_t error_status, std::uint8_t error_index) {
    const Octets status = error_status != 0 ? Tlv(0x02, {error_status}) : script.error_status_field;
    const Octets index = error_status != 0 ? Tlv(0x02, {error_index}) : script.error_index_field;
    const Octets binding =
        Tlv(0x30, Tlv(0x30, Concat({Tlv(0x06, name), Tlv(value.tag, value.content)})));
    const Octets pdu = Tlv(0xA2, Concat({script.request_id_field, status, index, binding}));
    return Tlv(0x30, Concat({Tlv(0x02, {0x00}), Tlv(0x04, TextOctets(community)), pdu}));
}

// Letters in a running pattern, so a test can tell which octets arrived.
Octets Pattern(std::size_t n) {
    Octets out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<std::uint8_t>('a' + i % 26);
    return out;
}

} // namespace

// ---- BER writing and helpers ----------------------------------------------

Octets EncodeOid(const std::string& dotted) {
    const std::vector<std::uint32_t> arcs = DottedArcs(dotted);
    Octets out;
    auto put = [&out](std::uint32_t arc) {
        // A 32-bit arc needs at most five groups of seven bits.
        constexpr int kMaxArcGroups = 5;
        std::uint8_t groups[kMaxArcGroups];
        int n = 0;
        do {
            groups[n++] = static_cast<std::uint8_t>(arc & 0x7F);
            arc >>= 7;
        } while (arc != 0 && n < kMaxArcGroups);
        while (n > 1)
            out.push_back(static_cast<std::uint8_t>(groups[--n] | 0x80));
        out.push_back(groups[0]);
    };
    put(arcs[0] * 40 + arcs[1]);
    for (std::size_t i = 2; i < arcs.size(); ++i)
        put(arcs[i]);
    return out;
}

Octets EncodeLength(std::size_t length) {
    if (length < 0x80)
        return {static_cast<std::uint8_t>(length)};
    Octets digits;
    for (std::size_t l = length; l != 0; l >>= 8)
        digits.insert(digits.begin(), static_cast<std::uint8_t>(l & 0xFF));
    digits.insert(digits.begin(), static_cast<std::uint8_t>(0x80 | digits.size()));
    return digits;
}

Octets Tlv(std::uint8_t tag, const Octets& content) {
    Octets out{tag};
    const Octets length = EncodeLength(content.size());
    out.insert(out.end(), length.begin(), length.end());
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

Octets Concat(std::initializer_list<Octets> parts) {
    Octets out;
    for (const Octets& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Octets Bytes(std::initializer_list<int> octets) {
    Octets out;
    for (int o : octets)
        out.push_back(static_cast<std::uint8_t>(o));
    return out;
}

Octets TextOctets(const std::string& text) {
    return Octets(text.begin(), text.end());
}

std::string Hex(const Octets& octets) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t o : octets) {
        if (!out.empty())
            out += ' ';
        out += digits[o >> 4];
        out += digits[o & 0x0F];
    }
    return out;
}

AgentValue AgentValue::Integer(std::int32_t number) {
    Octets content;
    auto n = static_cast<std::uint32_t>(number);
    for (int i = 3; i >= 0; --i)
        content.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    // Drop leading octets that only repeat the sign.
    while (content.size() > 1 && ((content[0] == 0x00 && !(content[1] & 0x80)) ||
                                  (content[0] == 0xFF && (content[1] & 0x80))))
        content.erase(content.begin());
    return {0x02, content};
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
    network_started_ = StartNetwork();
}

FakeAgent::~FakeAgent() {
    Stop();
    if (network_started_)
        StopNetwork();
}

bool FakeAgent::Start(const AgentEndpoint& endpoint) {
    if (!network_started_ || thread_.joinable())
        return false;
    port_ = endpoint.port;
    if (endpoint.ipv6)
        return StartOnIpv6Loopback();
    if (RunningUnderWine())
        return StartOnLoopbackOne();
    // Addresses 127.0.10.1 .. 127.0.250.254; each process starts somewhere
    // else so that parallel test programs rarely meet.
    constexpr int kFirstA = 10, kLastA = 250, kFirstB = 1, kLastB = 254;
    constexpr unsigned long kSpan = (kLastA - kFirstA + 1) * (kLastB - kFirstB + 1);
    static std::atomic<unsigned long> counter{0};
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
            CloseNative(s);
            return false;
        }
        return Begin(s, stray, PeerText(at), true);
    }
    return false;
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

bool FakeAgent::Begin(std::intptr_t sock, std::intptr_t stray, const std::string& address,
                      bool strays_possible) {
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
    stopping_ = false;
    thread_ = std::thread([this] { Run(); });
    return true;
}

void FakeAgent::Stop() {
    stopping_ = true;
    if (thread_.joinable())
        thread_.join();
    if (socket_ != kNoSocket)
        CloseNative(socket_);
    if (stray_socket_ != kNoSocket)
        CloseNative(stray_socket_);
    socket_ = stray_socket_ = kNoSocket;
}

void FakeAgent::Set(const std::string& dotted_oid, const AgentValue& value) {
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
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
}

std::size_t FakeAgent::WaitForRequests(std::size_t count, std::chrono::milliseconds limit) const {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (log_.size() >= count || std::chrono::steady_clock::now() >= until)
                return log_.size();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollStepMs));
    }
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
        from.length = sizeof from.storage;
        const auto n = recvfrom(Native(socket_), reinterpret_cast<char*>(buffer.data()),
                                static_cast<int>(buffer.size()), 0,
                                reinterpret_cast<sockaddr*>(&from.storage), &from.length);
        if (n < 0)
            continue;
        Handle(Octets(buffer.begin(), buffer.begin() + n), from);
    }
}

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

void FakeAgent::Handle(const Octets& datagram, const PeerAddress& source) {
    ReceivedRequest request;
    request.bytes = datagram;
    request.source_address = PeerText(source);
    request.source_port = PeerPort(source);

    {
        BerReader r(datagram);
        Octets version;
        if (r.Enter(0x30) && r.Take(0x02, &version, nullptr) && version == Octets{0x00} &&
            r.Take(0x04, &request.community, nullptr) && r.pos < r.end) {
            request.pdu_tag = datagram[r.pos];
            if (r.Enter(request.pdu_tag) && r.Take(0x02, nullptr, &request.request_id_field) &&
                r.Take(0x02, nullptr, nullptr) && r.Take(0x02, nullptr, nullptr) && r.Enter(0x30) &&
                r.Enter(0x30) && r.Take(0x06, &request.oid, nullptr)) {
                std::uint8_t tag;
                std::size_t at, length, tlv;
                request.well_formed = r.Next(tag, at, length, tlv);
            }
        }
    }

    std::unique_lock<std::mutex> lock(mutex_);
    log_.push_back(request);
    const std::size_t index = log_.size() - 1;
    const AnswerScript script = script_;
    if (!request.well_formed || script.silent || request.community != TextOctets(community_))
        return;
    if (request.pdu_tag != 0xA0 && request.pdu_tag != 0xA1)
        return;

    Octets answer;
    Octets stray;
    if (script.raw_answer) {
        answer = *script.raw_answer;
    } else {
        const std::vector<std::uint32_t> asked = OidArcs(request.oid);
        const Entry* found = nullptr;
        for (const auto& [dotted, entry] : objects_) {
            if (request.pdu_tag == 0xA0 && entry.arcs == asked)
                found = &entry;
            if (request.pdu_tag == 0xA1 && entry.arcs > asked &&
                (found == nullptr || entry.arcs < found->arcs))
                found = &entry;
        }
        const std::string answer_community = script.answer_community.value_or(community_);
        if (script.fail_after && index >= *script.fail_after) {
            found = nullptr;
            answer = EncodeAnswer(answer_community, script, request.oid, AgentValue::Null(), 5, 1);
        } else if (request.pdu_tag == 0xA1 &&
                   (script.getnext_repeats_name || script.getnext_answer_name)) {
            const Octets name =
                script.getnext_repeats_name ? request.oid : EncodeOid(*script.getnext_answer_name);
            answer = EncodeAnswer(answer_community, script, name, AgentValue::Integer(1), 0, 0);
        }
        auto encode = [&](const AgentValue& value) {
            if (found == nullptr)
                return EncodeAnswer(answer_community, script, request.oid, AgentValue::Null(), 2,
                                    1);
            return EncodeAnswer(answer_community, script, found->oid, value, script.error_status,
                                script.error_status != 0 ? 1 : 0);
        };
        AgentValue value = found ? found->value : AgentValue::Null();
        if (answer.empty() && script.answer_size && found != nullptr) {
            // Grow the value until the datagram reaches the wanted size; the
            // log shows the size reached if a length form made it jump past.
            // The search starts short of the size by more than the five
            // enclosing lengths can grow (two octets each), not at zero.
            value.content.clear();
            const std::size_t empty = encode(value).size();
            const std::size_t first =
                *script.answer_size > empty + 16 ? *script.answer_size - empty - 16 : 0;
            for (std::size_t v = first; v <= *script.answer_size; ++v) {
                value.content = Pattern(v);
                if (encode(value).size() >= *script.answer_size)
                    break;
            }
        }
        if (answer.empty())
            answer = encode(value);
        if (script.stray_first) {
            AgentValue other = value.tag == 0x04 ? AgentValue::OctetString("stray datagram")
                                                 : AgentValue::Integer(0x7F);
            stray = encode(other);
        }
    }
    answer.resize(answer.size() - std::min(script.truncate_by, answer.size()));

    // The log stays readable while the answers wait.
    auto wait = [&](std::chrono::milliseconds d) {
        if (d.count() <= 0)
            return true;
        lock.unlock();
        const bool go_on = Pause(d);
        lock.lock();
        return go_on;
    };
    const std::chrono::milliseconds stray_delay = std::min(script.stray_delay, script.delay);
    if (!stray.empty() && stray_socket_ != kNoSocket) {
        if (!wait(stray_delay))
            return;
        // An IPv4 stray reaches an IPv6 requester on its port at 127.0.0.1.
        const PeerAddress stray_to = source.family() == AF_INET6
                                         ? Ipv4Peer(Ipv4(127, 0, 0, 1), request.source_port)
                                         : source;
        if (SendTo(stray_socket_, stray, stray_to))
            ++strays_sent_;
    }
    if (!wait(stray.empty() ? script.delay : script.delay - stray_delay))
        return;
    if (SendTo(socket_, answer, source))
        log_[index].answer = answer;
}

// ---- environment ----------------------------------------------------------

std::optional<std::string> ReadEnvironmentVariable(const std::string& name) {
#ifdef _WIN32
    const DWORD needed = GetEnvironmentVariableA(name.c_str(), nullptr, 0);
    if (needed == 0)
        return std::nullopt;
    std::string value(needed, '\0');
    const DWORD got = GetEnvironmentVariableA(name.c_str(), value.data(), needed);
    if (got >= needed)
        return std::nullopt;
    value.resize(got);
    return value;
#else
    const char* value = std::getenv(name.c_str());
    if (value == nullptr)
        return std::nullopt;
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

ScopedEnvironmentVariable::ScopedEnvironmentVariable(const std::string& name,
                                                     const std::optional<std::string>& value)
    : name_(name), previous_(ReadEnvironmentVariable(name)) {
    WriteEnvironmentVariable(name_, value);
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable() {
    WriteEnvironmentVariable(name_, previous_);
}

} // namespace zephran_test
