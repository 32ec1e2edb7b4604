// The keyed agent: a small SNMPv3 agent with the User-based Security Model
// (RFC 3414, AES from RFC 3826, the SHA-2 MACs of RFC 7860) written for the
// tests alone, over OpenSSL's libcrypto and a BER reader of its own, so that
// the library is checked against an independent idea of USM, not against its
// own codec. It knows the users of snmpd-fixture by the same passphrases and
// answers sysDescr.0. Each mode listens on an address of its own, port 161,
// and plays one device fault:
//
//   answer          a well-behaved engine (time window checked as RFC 3414 3.2)
//   boots-max       its boots at 2^31-1, answering all the same
//   boots-behind    answers carry boots one lower than its Reports named
//   time-behind     answers carry a time 155 s behind its clock
//   window-reports  an authenticated notInTimeWindows Report to every query
//   mute            names its engine, then never answers
//   decryption      a usmStatsDecryptionErrors Report to every query
//   reports-first   1,000 Reports for the query's msgID back to back, then the answer
//   planter         before each answer: 1,472 octets of long lengths from
//                   another address, then a 42-octet message for the msgID
//                   whose parts claim to run past its end, then the answer
//   behind-then-reports
//                   as time-behind, then unauthenticated Reports for the
//                   msgID (what a stranger could send after it)
//
//   keyed_agent start DIR MODE=ADDRESS[/STRANGER]...   (returns once all are bound)
//   keyed_agent stop DIR
// A native Linux program on both builds' runs: a Windows test under Wine talks
// to it over loopback as it does to snmpd.
#include "support/keyed_agent_modes.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kMaxBoots = 2147483647;
constexpr std::uint32_t kWindowSeconds = 150;
constexpr std::size_t kReportsBeforeAnswer = 1000;
constexpr std::size_t kPlanterLength = 1472;
const char kSysDescr[] = "ZEPHRAN keyed agent";
// 1.3.6.1.2.1.1.1.0
const Bytes kSysDescrOid = {0x2B, 6, 1, 2, 1, 1, 1, 0};
// usmStats (1.3.6.1.6.3.15.1.1.N.0)
enum UsmStat : std::uint8_t {
    kUnsupportedSecLevels = 1,
    kNotInTimeWindows = 2,
    kUnknownUserNames = 3,
    kUnknownEngineIds = 4,
    kWrongDigests = 5,
    kDecryptionErrors = 6,
};

using Mode = zephran_test::KeyedMode;

// The mode a command line names.
bool ModeNamed(const std::string& name, Mode& mode) {
    int i = 0;
    for (const char* known : zephran_test::kKeyedModeNames) {
        if (name == known) {
            mode = static_cast<Mode>(i);
            return true;
        }
        ++i;
    }
    return false;
}

// ---- BER ------------------------------------------------------------------

Bytes Tlv(std::uint8_t tag, const Bytes& content) {
    Bytes out{tag};
    const std::size_t n = content.size();
    if (n < 0x80) {
        out.push_back(static_cast<std::uint8_t>(n));
    } else if (n < 0x100) {
        out.push_back(0x81);
        out.push_back(static_cast<std::uint8_t>(n));
    } else {
        out.push_back(0x82);
        out.push_back(static_cast<std::uint8_t>(n >> 8));
        out.push_back(static_cast<std::uint8_t>(n));
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Integer(std::uint32_t value) {
    Bytes content;
    for (int shift = 24; shift >= 0; shift -= 8)
        content.push_back(static_cast<std::uint8_t>(value >> shift));
    while (content.size() > 1 && content[0] == 0 && (content[1] & 0x80) == 0)
        content.erase(content.begin());
    if ((content[0] & 0x80) != 0)
        content.insert(content.begin(), 0);
    return Tlv(0x02, content);
}

Bytes Octets(const Bytes& b) {
    return Tlv(0x04, b);
}

// A bounded TLV reader: every read fails rather than pass its end.
struct Cursor {
    const std::uint8_t* p;
    std::size_t pos, end;

    bool Next(std::uint8_t tag, Cursor& inner) {
        if (pos + 2 > end || p[pos] != tag)
            return false;
        std::size_t at = pos + 1, n = p[at++];
        if (n & 0x80) {
            const std::size_t k = n & 0x7F;
            if (k == 0 || k > 2 || at + k > end)
                return false;
            n = 0;
            for (std::size_t i = 0; i < k; ++i)
                n = (n << 8) | p[at++];
        }
        if (n > end - at)
            return false;
        inner = {p, at, at + n};
        pos = at + n;
        return true;
    }
    bool Unsigned(std::uint32_t& value) {
        Cursor c{};
        if (!Next(0x02, c) || c.end == c.pos || c.end - c.pos > 5)
            return false;
        value = 0;
        for (std::size_t i = c.pos; i < c.end; ++i)
            value = (value << 8) | p[i];
        return true;
    }
    bool String(Bytes& out) {
        Cursor c{};
        if (!Next(0x04, c))
            return false;
        out.assign(p + c.pos, p + c.end);
        return true;
    }
};

// ---- USM ------------------------------------------------------------------

struct Protocol {
    const char* name;
    const EVP_MD* (*md)();
    std::size_t mac_length;
};
const Protocol kProtocols[] = {
    {"MD5", EVP_md5, 12},        {"SHA", EVP_sha1, 12},       {"SHA-224", EVP_sha224, 16},
    {"SHA-256", EVP_sha256, 24}, {"SHA-384", EVP_sha384, 32}, {"SHA-512", EVP_sha512, 48},
};

Bytes Digest(const Protocol& protocol, const Bytes& data) {
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned n = 0;
    EVP_Digest(data.data(), data.size(), out.data(), &n, protocol.md(), nullptr);
    out.resize(n);
    return out;
}

// RFC 3414 A.2.1: a megabyte of the repeated passphrase, then localised to
// the engine (A.2.2).
Bytes LocalisedKey(const Protocol& protocol, const std::string& passphrase, const Bytes& engine) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, protocol.md(), nullptr);
    std::uint8_t block[64];
    std::size_t index = 0;
    for (std::size_t count = 0; count < 1048576; count += 64) {
        for (std::uint8_t& b : block)
            b = static_cast<std::uint8_t>(passphrase[index++ % passphrase.size()]);
        EVP_DigestUpdate(ctx, block, sizeof block);
    }
    Bytes ku(EVP_MAX_MD_SIZE);
    unsigned n = 0;
    EVP_DigestFinal_ex(ctx, ku.data(), &n);
    EVP_MD_CTX_free(ctx);
    ku.resize(n);
    return Digest(protocol, Cat({ku, engine, ku}));
}

Bytes Hmac(const Protocol& protocol, const Bytes& key, const Bytes& data) {
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned n = 0;
    HMAC(protocol.md(), key.data(), static_cast<int>(key.size()), data.data(), data.size(),
         out.data(), &n);
    out.resize(protocol.mac_length);
    return out;
}

bool AesCfb(bool encrypt, const Bytes& key, const Bytes& iv, const Bytes& in, Bytes& out) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    out.assign(in.size() + 16, 0);
    int n = 0, tail = 0;
    const bool ok =
        EVP_CipherInit_ex(ctx, EVP_aes_128_cfb128(), nullptr, key.data(), iv.data(),
                          encrypt ? 1 : 0) == 1 &&
        EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size())) == 1 &&
        EVP_CipherFinal_ex(ctx, out.data() + n, &tail) == 1;
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<std::size_t>(n + tail));
    return ok;
}

struct User {
    const Protocol* protocol = nullptr; // null: noAuthNoPriv
    bool priv = false;
    Bytes auth_key, priv_key; // localised to the mode's engine
};

// ---- the agent --------------------------------------------------------------

struct Endpoint {
    Mode mode;
    int fd = -1;
    int stranger = -1; // planter: the other address it sends from
    Bytes engine;
    std::uint32_t boots = 1;
    std::map<std::string, User> users;
    std::uint64_t salt = 0;
};

std::uint32_t Seconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::uint32_t>(t.tv_sec);
}
std::uint32_t g_started = 0;
// How far behind the time-behind answers are: past the 150 s window with a
// margin, since both clocks count whole seconds and a second may tick
// between the Report that named the time and the answer.
constexpr std::uint32_t kBehindSeconds = 155;
// The engine's time: it has been running a while, so that 155 s behind is
// still a time.
std::uint32_t EngineTime() {
    return 1000 + Seconds() - g_started;
}

// The users of snmpd-fixture, localised to `engine`.
std::map<std::string, User> UsersFor(const Bytes& engine) {
    std::map<std::string, User> users;
    users["zephran-none"] = User{};
    for (const Protocol& p : kProtocols) {
        const std::string name = p.name;
        User auth{&p, false, LocalisedKey(p, "zephran auth " + name, engine), {}};
        users["zephran-" + name + "-auth"] = auth;
        User priv = auth;
        priv.priv = true;
        priv.priv_key = LocalisedKey(p, "zephran priv " + name, engine);
        users["zephran-" + name + "-priv"] = priv;
    }
    return users;
}

struct Request {
    std::uint32_t msg_id = 0;
    std::uint8_t flags = 0;
    Bytes engine, user, auth_params, priv_params;
    std::uint32_t boots = 0, time = 0;
    std::size_t auth_at = 0; // where the MAC's octets are in the datagram
    Cursor data{};           // msgData
    std::uint32_t request_id = 0;
    Bytes context, oid;
    bool pdu_read = false;
};

bool ReadMessage(const Bytes& d, Request& r) {
    Cursor top{d.data(), 0, d.size()}, msg{}, header{}, security{}, params{};
    std::uint32_t version = 0, max_size = 0, model = 0;
    Bytes flags;
    if (!top.Next(0x30, msg) || !msg.Unsigned(version) || version != 3 || !msg.Next(0x30, header) ||
        !header.Unsigned(r.msg_id) || !header.Unsigned(max_size) || !header.String(flags) ||
        flags.size() != 1 || !header.Unsigned(model) || model != 3 || !msg.Next(0x04, security) ||
        !security.Next(0x30, params) || !params.String(r.engine) || !params.Unsigned(r.boots) ||
        !params.Unsigned(r.time) || !params.String(r.user))
        return false;
    Cursor mac{};
    if (!params.Next(0x04, mac))
        return false;
    r.auth_at = mac.pos;
    r.auth_params.assign(d.begin() + static_cast<long>(mac.pos),
                         d.begin() + static_cast<long>(mac.end));
    if (!params.String(r.priv_params))
        return false;
    r.flags = flags[0];
    r.data = msg;
    return true;
}

// The scoped PDU's request-id, context and first name.
bool ReadScopedPdu(const Bytes& plain, Request& r) {
    Cursor top{plain.data(), 0, plain.size()}, scoped{}, pdu{}, list{}, bind{}, name{};
    Bytes context_engine;
    std::uint32_t ignored = 0;
    if (!top.Next(0x30, scoped) || !scoped.String(context_engine) || !scoped.String(r.context))
        return false;
    if (scoped.pos >= scoped.end)
        return false;
    const std::uint8_t tag = plain[scoped.pos];
    if (!scoped.Next(tag, pdu) || !pdu.Unsigned(r.request_id) || !pdu.Unsigned(ignored) ||
        !pdu.Unsigned(ignored) || !pdu.Next(0x30, list))
        return false;
    if (list.Next(0x30, bind) && bind.Next(0x06, name))
        r.oid.assign(plain.begin() + static_cast<long>(name.pos),
                     plain.begin() + static_cast<long>(name.end));
    r.pdu_read = true;
    return true;
}

struct Outgoing {
    std::uint32_t msg_id;
    std::uint8_t flags;
    std::uint32_t boots, time;
    const Bytes* user; // null: an empty user name
    const User* keys;  // null: unauthenticated
    bool encrypt;
    Bytes scoped; // plaintext scoped PDU
};

Bytes Build(Endpoint& e, const Outgoing& o) {
    const std::size_t mac_length = o.keys != nullptr ? o.keys->protocol->mac_length : 0;
    Bytes salt, data = o.scoped;
    if (o.encrypt) {
        for (int i = 7; i >= 0; --i)
            salt.push_back(static_cast<std::uint8_t>(e.salt >> (8 * i)));
        ++e.salt;
        Bytes iv;
        for (std::uint32_t v : {o.boots, o.time})
            for (int i = 3; i >= 0; --i)
                iv.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        iv.insert(iv.end(), salt.begin(), salt.end());
        const Bytes key(o.keys->priv_key.begin(), o.keys->priv_key.begin() + 16);
        Bytes sealed;
        AesCfb(true, key, iv, o.scoped, sealed);
        data = Octets(sealed);
    }
    const Bytes user = o.user != nullptr ? *o.user : Bytes{};
    const Bytes head = Cat({Octets(e.engine), Integer(o.boots), Integer(o.time), Octets(user)});
    const Bytes tail = Octets(salt);
    const Bytes mac_field = Octets(Bytes(mac_length, 0));
    const Bytes params = Tlv(0x04, Tlv(0x30, Cat({head, mac_field, tail})));
    const Bytes global =
        Tlv(0x30, Cat({Integer(o.msg_id), Integer(65507), Octets({o.flags}), Integer(3)}));
    const Bytes before_params = Cat({Integer(3), global});
    Bytes message = Tlv(0x30, Cat({before_params, params, data}));
    if (mac_length > 0) {
        // The MAC's place: the params' end, less the salt field, less the MAC.
        const std::size_t outer_header =
            message.size() - before_params.size() - params.size() - data.size();
        const std::size_t mac_at =
            outer_header + before_params.size() + params.size() - tail.size() - mac_length;
        const Bytes mac = Hmac(*o.keys->protocol, o.keys->auth_key, message);
        std::memcpy(message.data() + mac_at, mac.data(), mac_length);
    }
    return message;
}

Bytes ScopedPdu(const Endpoint& e, const Bytes& context, std::uint8_t tag, std::uint32_t request_id,
                const Bytes& binds) {
    const Bytes pdu =
        Tlv(tag, Cat({Integer(request_id), Integer(0), Integer(0), Tlv(0x30, binds)}));
    return Tlv(0x30, Cat({Octets(e.engine), Octets(context), pdu}));
}

Bytes ReportScoped(const Endpoint& e, std::uint32_t request_id, UsmStat stat) {
    const Bytes oid = {0x2B, 6, 1, 6, 3, 15, 1, 1, stat, 0};
    const Bytes bind = Tlv(0x30, Cat({Tlv(0x06, oid), Tlv(0x41, {0x01})}));
    return ScopedPdu(e, {}, 0xA8, request_id, bind);
}

void SendTo(int fd, const sockaddr_in& to, const Bytes& datagram) {
    sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to),
           sizeof to);
}

// An unauthenticated Report (what anyone can send).
void SendReport(Endpoint& e, const sockaddr_in& to, const Request& r, UsmStat stat) {
    const Outgoing o{r.msg_id, 0,       e.boots, EngineTime(),
                     nullptr,  nullptr, false,   ReportScoped(e, r.request_id, stat)};
    SendTo(e.fd, to, Build(e, o));
}

// What comes first from the planter mode: a datagram of long lengths from
// another address, aligned so that a SEQUENCE tag sits where the short one
// will end, and the 42-octet message whose security parameters claim to run
// past its outer SEQUENCE.
void Plant(Endpoint& e, const sockaddr_in& to, std::uint32_t msg_id) {
    static const std::uint8_t kLengths[] = {0x30, 0x82, 0xFF, 0xFF, 0x04, 0x82, 0xFF, 0xFF};
    Bytes planter(kPlanterLength);
    for (std::size_t i = 0; i < planter.size(); ++i)
        planter[i] = kLengths[(i + 6) % sizeof kLengths];
    SendTo(e.stranger, to, planter);
    Bytes crafted = {0x30, 0x16, 0x02, 0x01, 0x03, 0x30, 0x11, 0x02, 0x04};
    for (int i = 3; i >= 0; --i)
        crafted.push_back(static_cast<std::uint8_t>(msg_id >> (8 * i)));
    const Bytes rest = {0x02, 0x03, 0x00, 0xFF, 0xE3, 0x04, 0x01, 0x00, 0x02, 0x01,
                        0x03, 0x04, 0x10, 0x30, 0x0E, 0x04, 0x00, 0x02, 0x01, 0x00,
                        0x02, 0x01, 0x00, 0x04, 0x00, 0x04, 0x00, 0x04, 0x00};
    crafted.insert(crafted.end(), rest.begin(), rest.end());
    SendTo(e.fd, to, crafted);
}

void Serve(Endpoint& e, const Bytes& d, const sockaddr_in& from) {
    Request r;
    if (!ReadMessage(d, r))
        return;
    const std::uint32_t now = EngineTime();
    const std::uint32_t boots = e.mode == Mode::kBootsMax ? kMaxBoots : e.boots;
    if (e.mode == Mode::kPlanter)
        Plant(e, from, r.msg_id);
    if (r.engine.empty()) {
        // Discovery (RFC 3414 section 4): the request is in the clear.
        Bytes plain(d.begin() + static_cast<long>(r.data.pos),
                    d.begin() + static_cast<long>(r.data.end));
        ReadScopedPdu(plain, r);
        const Outgoing o{
            r.msg_id, 0,       boots, now,
            nullptr,  nullptr, false, ReportScoped(e, r.request_id, kUnknownEngineIds)};
        SendTo(e.fd, from, Build(e, o));
        return;
    }
    const auto found = e.users.find(std::string(r.user.begin(), r.user.end()));
    if (found == e.users.end() || r.engine != e.engine) {
        SendReport(e, from, r, found == e.users.end() ? kUnknownUserNames : kUnknownEngineIds);
        return;
    }
    const User& user = found->second;
    const bool auth = (r.flags & 1) != 0, priv = (r.flags & 2) != 0;
    if (auth != (user.protocol != nullptr) || priv != user.priv) {
        SendReport(e, from, r, kUnsupportedSecLevels);
        return;
    }
    if (auth) {
        Bytes zeroed = d;
        if (r.auth_params.size() != user.protocol->mac_length)
            return SendReport(e, from, r, kWrongDigests);
        std::memset(zeroed.data() + r.auth_at, 0, r.auth_params.size());
        if (Hmac(*user.protocol, user.auth_key, zeroed) != r.auth_params)
            return SendReport(e, from, r, kWrongDigests);
        const bool in_window = boots != kMaxBoots && r.boots == boots &&
                               (r.time > now ? r.time - now : now - r.time) <= kWindowSeconds;
        if (e.mode == Mode::kWindowReports || (e.mode == Mode::kAnswer && !in_window)) {
            // RFC 3414 3.2 step 7a: authenticated, with the engine's own clock.
            const Outgoing o{r.msg_id, 1,     boots, now,
                             &r.user,  &user, false, ReportScoped(e, 0, kNotInTimeWindows)};
            SendTo(e.fd, from, Build(e, o));
            return;
        }
    }
    Bytes plain(d.begin() + static_cast<long>(r.data.pos),
                d.begin() + static_cast<long>(r.data.end));
    if (priv) {
        Cursor c = r.data, sealed{};
        if (!c.Next(0x04, sealed) || r.priv_params.size() != 8)
            return SendReport(e, from, r, kDecryptionErrors);
        Bytes iv;
        for (std::uint32_t v : {r.boots, r.time})
            for (int i = 3; i >= 0; --i)
                iv.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        iv.insert(iv.end(), r.priv_params.begin(), r.priv_params.end());
        const Bytes key(user.priv_key.begin(), user.priv_key.begin() + 16);
        const Bytes in(d.begin() + static_cast<long>(sealed.pos),
                       d.begin() + static_cast<long>(sealed.end));
        AesCfb(false, key, iv, in, plain);
    }
    if (e.mode == Mode::kDecryption)
        return SendReport(e, from, r, kDecryptionErrors);
    // As snmpd: nothing for what does not decrypt, nor for an unknown context.
    if (!ReadScopedPdu(plain, r) || !r.context.empty() || e.mode == Mode::kMute)
        return;
    if (e.mode == Mode::kReportsFirst) {
        for (std::size_t i = 0; i < kReportsBeforeAnswer; ++i)
            SendReport(e, from, r, kUnknownUserNames);
    }
    std::uint32_t answer_boots = boots, answer_time = now;
    if (e.mode == Mode::kBootsBehind)
        answer_boots = boots - 1;
    if (e.mode == Mode::kTimeBehind || e.mode == Mode::kBehindThenReports)
        answer_time = now - kBehindSeconds;
    const Bytes value = r.oid == kSysDescrOid
                            ? Octets(Bytes(kSysDescr, kSysDescr + sizeof kSysDescr - 1))
                            : Tlv(0x80, {}); // noSuchObject
    const Bytes bind = Tlv(0x30, Cat({Tlv(0x06, r.oid), value}));
    const std::uint8_t flags = static_cast<std::uint8_t>(r.flags & 3);
    const Outgoing o{r.msg_id,     flags,
                     answer_boots, answer_time,
                     &r.user,      auth ? &user : nullptr,
                     priv,         ScopedPdu(e, r.context, 0xA2, r.request_id, bind)};
    SendTo(e.fd, from, Build(e, o));
    if (e.mode == Mode::kBehindThenReports) {
        for (int i = 0; i < 5; ++i)
            SendReport(e, from, r, kUnknownUserNames);
    }
}

int Bound(const std::string& address, std::uint16_t port) {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &at.sin_addr) != 1 ||
        (ntohl(at.sin_addr.s_addr) >> 24) != 127)
        return -1;
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

volatile std::sig_atomic_t g_stop = 0;
void OnTerm(int) {
    g_stop = 1;
}

int Loop(std::vector<Endpoint>& endpoints) {
    std::vector<pollfd> fds;
    for (const Endpoint& e : endpoints)
        fds.push_back({e.fd, POLLIN, 0});
    std::vector<std::uint8_t> buffer(65536);
    while (g_stop == 0) {
        if (poll(fds.data(), fds.size(), 500) <= 0)
            continue;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if ((fds[i].revents & POLLIN) == 0)
                continue;
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t n = recvfrom(fds[i].fd, buffer.data(), buffer.size(), 0,
                                       reinterpret_cast<sockaddr*>(&from), &length);
            if (n > 0 && from.sin_family == AF_INET)
                Serve(endpoints[i], Bytes(buffer.begin(), buffer.begin() + n), from);
        }
    }
    return 0;
}

std::string PidPath(const std::string& dir) {
    return dir + "/keyed-agent.pid";
}

int Start(const std::string& dir, int count, char** texts) {
    mkdir(dir.c_str(), 0755);
    g_started = Seconds();
    std::vector<Endpoint> endpoints;
    for (int i = 0; i < count; ++i) {
        const std::string endpoint = texts[i];
        const std::size_t eq = endpoint.find('='), slash = endpoint.find('/');
        Mode mode = Mode::kAnswer;
        if (eq == std::string::npos || !ModeNamed(endpoint.substr(0, eq), mode)) {
            std::fprintf(stderr, "keyed_agent: not MODE=ADDRESS[/STRANGER]: %s\n",
                         endpoint.c_str());
            return 2;
        }
        Endpoint e;
        e.mode = mode;
        const std::string address = endpoint.substr(
            eq + 1, slash == std::string::npos ? std::string::npos : slash - eq - 1);
        e.fd = Bound(address, 161);
        if (slash != std::string::npos)
            e.stranger = Bound(endpoint.substr(slash + 1), 0);
        if (e.fd < 0 || (e.mode == Mode::kPlanter && e.stranger < 0)) {
            std::fprintf(stderr, "keyed_agent: cannot bind %s\n", endpoint.c_str());
            return 1;
        }
        // An engine ID of the enterprise form, one per mode.
        e.engine = {
            0x80, 0x00, 0x1F, 0x88, 0x04, 'k', 'e', 'y', 'e', 'd', static_cast<std::uint8_t>(i)};
        e.boots = e.mode == Mode::kBootsBehind ? 5 : 1;
        e.users = UsersFor(e.engine);
        endpoints.push_back(std::move(e));
    }
    const pid_t child = fork();
    if (child < 0)
        return 1;
    if (child > 0) {
        std::ofstream(PidPath(dir)) << child << "\n";
        std::printf("keyed agent serves %d modes (pid %d)\n", count, static_cast<int>(child));
        return 0;
    }
    setsid();
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    std::signal(SIGTERM, OnTerm);
    return Loop(endpoints);
}

// Neither exited nor a zombie waiting for whoever inherited it.
bool Running(long pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// Stops the agent this program started there, and only that one.
int Stop(const std::string& dir) {
    std::ifstream in(PidPath(dir));
    long pid = 0;
    if (!(in >> pid) || pid <= 1)
        return 0;
    std::remove(PidPath(dir).c_str());
    char self[4096] = {}, other[4096] = {};
    const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0 ||
        readlink(exe.c_str(), other, sizeof other - 1) <= 0 || std::strcmp(self, other) != 0)
        return 0;
    kill(static_cast<pid_t>(pid), SIGTERM);
    for (int i = 0; i < 50 && Running(pid); ++i)
        usleep(100000);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "start") == 0)
        return Start(argv[2], argc - 3, argv + 3);
    if (argc == 3 && std::strcmp(argv[1], "stop") == 0)
        return Stop(argv[2]);
    std::fprintf(stderr, "usage: keyed_agent start DIR MODE=ADDRESS[/STRANGER]... | stop DIR\n");
    return 2;
}
