// Fuzz target: the whole receive path of one SNMPv3 GetSysDescr, from the
// device channel's receive buffer to the caller's. The device is played here
// with the user's keys; ahead of each of its answers come the input's hostile
// datagrams, from the device's address and from others, all through the one
// receive buffer, so that an earlier, longer datagram's octets lie behind a
// later one as they do in the real channel. Whatever came first, the genuine
// answer must be taken, and what the caller gets must be within its buffer.
//
// Input: an options octet; the device's sysDescr (a length octet and its
// octets); then chunks, each a flags octet:
//   0x80 and above  the datagrams ahead of the device's next answer end here;
//   otherwise       bit 0: sent from the device's address; bit 1: the current
//                   msgID is written at the offset in the next octet; bit 2:
//                   longer on the wire than the receive buffer; then two
//                   length octets (big-endian) and the datagram.
// Options: bits 0-1 the level (authPriv, authNoPriv, noAuthNoPriv,
// authPriv), bits 2-3 the authentication protocol (SHA-256, MD5, SHA,
// SHA-512), bit 4 the engine known from an earlier clean call, bit 5 the
// device restarted since then (it answers the first query with
// notInTimeWindows, and the call resynchronises).
#include "fuzz/fuzz_device_channel.h"
#include "snmp/ber_writer.h"
#include "snmp/engine_cache.h"
#include "snmp/snmp_v3_codec.h"
#include "zephran/zephran.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace zephran;
using zephran_fuzz::ChannelArrival;

namespace {

using Octets = std::vector<std::uint8_t>;

constexpr char kDevice[] = "192.0.2.5";
constexpr char kUser[] = "fuzzuser";
constexpr char kAuthPassphrase[] = "fuzz-auth-passphrase";
constexpr char kPrivPassphrase[] = "fuzz-priv-passphrase";
const std::uint8_t kEngineId[] = {0x80, 0x00, 0x1f, 0x88, 0x80, 0x5a, 0x45, 0x50, 0x48,
                                  0x52, 0x41, 0x4e, 0x66, 0x75, 0x7a, 0x7a, 0x01};
const std::uint8_t kSysDescr[] = {0x2B, 6, 1, 2, 1, 1, 1, 0};
constexpr std::uint8_t kFlagAuth = 0x01;
constexpr std::uint8_t kFlagPriv = 0x02;
constexpr std::uint8_t kFlagReportable = 0x04;
constexpr std::uint8_t kUsmStatsUnknownEngineIds = 4;
constexpr std::uint8_t kUsmStatsNotInTimeWindows = 2;
constexpr std::size_t kValueCapacity = 255;
constexpr std::uint8_t kFill = 0x5A;

// Stops the run, so that the fuzzer keeps the input, where a promise breaks.
void Check(bool condition) {
    if (!condition)
        std::abort();
}

struct Protocol {
    const char* name;
    AuthProtocol auth;
};
constexpr Protocol kProtocols[] = {{"SHA-256", AuthProtocol::kSha256},
                                   {"MD5", AuthProtocol::kMd5},
                                   {"SHA", AuthProtocol::kSha1},
                                   {"SHA-512", AuthProtocol::kSha512}};

// The user's keys localised to the device's engine.
struct AgentKeys {
    UsmKey auth, priv;
};

// The keys for one of kProtocols, made at its first use (each costs two
// megabytes of hashing).
const AgentKeys& KeysFor(std::size_t protocol) {
    static AgentKeys keys[4];
    static bool made[4] = {};
    if (!made[protocol]) {
        const AuthProtocol p = kProtocols[protocol].auth;
        UsmKey ku;
        Check(PasswordToKey(p, reinterpret_cast<const std::uint8_t*>(kAuthPassphrase),
                            sizeof kAuthPassphrase - 1, ku) &&
              LocaliseKey(p, ku, kEngineId, sizeof kEngineId, keys[protocol].auth) &&
              PasswordToKey(p, reinterpret_cast<const std::uint8_t*>(kPrivPassphrase),
                            sizeof kPrivPassphrase - 1, ku) &&
              LocaliseKey(p, ku, kEngineId, sizeof kEngineId, keys[protocol].priv));
        made[protocol] = true;
    }
    return keys[protocol];
}

// AES-CFB128 with the privacy key (RFC 3826: the IV is boots, time, salt).
void Aes(bool encrypt, const AgentKeys& keys, std::uint32_t boots, std::uint32_t time,
         const std::uint8_t* salt, const std::uint8_t* in, std::size_t count, std::uint8_t* out) {
    std::uint8_t key[kAesKeyLength], iv[kAesBlockLength];
    std::memcpy(key, keys.priv.octets, kAesKeyLength);
    for (int i = 0; i < 4; ++i) {
        iv[i] = static_cast<std::uint8_t>(boots >> (24 - 8 * i));
        iv[4 + i] = static_cast<std::uint8_t>(time >> (24 - 8 * i));
    }
    std::memcpy(iv + 8, salt, kSaltLength);
    Check(AesCfb128(encrypt, key, iv, in, count, out));
}

// The input, read front to back; reads past its end give nothing.
struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;

    bool Octet(std::uint8_t& out) {
        if (at >= size)
            return false;
        out = data[at++];
        return true;
    }
    Octets Take(std::size_t n) {
        const std::size_t k = n < size - at ? n : size - at;
        Octets out(data + at, data + at + k);
        at += k;
        return out;
    }
};

// One hostile datagram of the input.
struct Hostile {
    ChannelArrival arrival;
    bool patch_msg_id = false;
    std::size_t patch_at = 0;
};

// What the device makes of a request: every field it needs to answer.
struct Request {
    std::uint32_t msg_id = 0;
    std::uint8_t flags = 0;
    Octets engine_id, user, salt;
    std::uint32_t boots = 0, time = 0;
    std::size_t mac_at = 0, mac_length = 0;
    std::uint32_t request_id = 0;
    std::uint8_t pdu_tag = 0;
    bool opened = false; // the scoped PDU read
    Octets context_engine, context_name, name;
    std::size_t bindings = 0;
};

// The device's own reading of a request, apart from the library's: a cursor
// over [at, end) of `data`.
struct Cursor {
    const std::uint8_t* data = nullptr;
    std::size_t at = 0, end = 0;

    bool More() const { return at < end; }
    // A TLV of `tag` in short, 81 or 82 length form: a cursor over its
    // contents; this one moves past it.
    bool Enter(std::uint8_t tag, Cursor& inside) {
        if (end - at < 2 || data[at] != tag)
            return false;
        std::size_t length = data[at + 1], head = 2;
        if (length == 0x81 || length == 0x82) {
            const std::size_t n = length & 0x7F;
            if (end - at < 2 + n)
                return false;
            length = 0;
            for (std::size_t i = 0; i < n; ++i)
                length = length << 8 | data[at + 2 + i];
            head += n;
        } else if (length >= 0x80) {
            return false;
        }
        if (end - at - head < length)
            return false;
        inside = Cursor{data, at + head, at + head + length};
        at += head + length;
        return true;
    }
    bool Contents(std::uint8_t tag, Octets& out, std::size_t* place = nullptr) {
        Cursor c;
        if (!Enter(tag, c))
            return false;
        out.assign(data + c.at, data + c.end);
        if (place != nullptr)
            *place = c.at;
        return true;
    }
    // A non-negative INTEGER of 31 bits at most.
    bool Number(std::uint32_t& value) {
        Cursor c;
        if (!Enter(0x02, c) || c.end - c.at < 1 || c.end - c.at > 4 || (data[c.at] & 0x80) != 0)
            return false;
        value = 0;
        for (std::size_t i = c.at; i < c.end; ++i)
            value = value << 8 | data[i];
        return true;
    }
};

// The scoped PDU of a request, in the clear.
bool ReadScopedPdu(const std::uint8_t* data, std::size_t count, Request& q) {
    Cursor top{data, 0, count}, scoped, pdu, list, bind, null;
    std::uint32_t error_status = 1, error_index = 1;
    if (!top.Enter(0x30, scoped) || top.More() || !scoped.Contents(0x04, q.context_engine) ||
        !scoped.Contents(0x04, q.context_name) || !scoped.More())
        return false;
    q.pdu_tag = data[scoped.at];
    if (!scoped.Enter(q.pdu_tag, pdu) || scoped.More() || !pdu.Number(q.request_id) ||
        !pdu.Number(error_status) || !pdu.Number(error_index) || error_status != 0 ||
        error_index != 0 || !pdu.Enter(0x30, list) || pdu.More())
        return false;
    while (list.More()) {
        if (!list.Enter(0x30, bind) || !bind.Contents(0x06, q.name) || !bind.Enter(0x05, null) ||
            null.More() || bind.More())
            return false;
        ++q.bindings;
    }
    return true;
}

// A request as the library must send it. Its scoped PDU is decrypted with
// `keys` only when it is sent to the device's engine.
bool ReadRequest(const std::uint8_t* data, std::size_t count, const AgentKeys& keys, Request& q) {
    Cursor top{data, 0, count}, message, header, security, usm;
    std::uint32_t version = 0, max_size = 0, model = 0;
    Octets flags, mac;
    if (!top.Enter(0x30, message) || top.More() || !message.Number(version) || version != 3 ||
        !message.Enter(0x30, header) || !header.Number(q.msg_id) || !header.Number(max_size) ||
        max_size < 484 || !header.Contents(0x04, flags) || flags.size() != 1 ||
        !header.Number(model) || model != 3 || header.More() || !message.Enter(0x04, security) ||
        !security.Enter(0x30, usm) || security.More() || !usm.Contents(0x04, q.engine_id) ||
        !usm.Number(q.boots) || !usm.Number(q.time) || !usm.Contents(0x04, q.user) ||
        !usm.Contents(0x04, mac, &q.mac_at) || !usm.Contents(0x04, q.salt) || usm.More())
        return false;
    q.flags = flags[0];
    q.mac_length = mac.size();
    if ((q.flags & kFlagPriv) == 0) {
        q.opened = true;
        return ReadScopedPdu(data + message.at, message.end - message.at, q);
    }
    Octets sealed;
    if (!message.Contents(0x04, sealed) || message.More() || q.salt.size() != kSaltLength ||
        sealed.size() > kMaxV3RequestLength)
        return false;
    if (q.engine_id != Octets(kEngineId, kEngineId + sizeof kEngineId))
        return true;
    q.opened = true;
    std::uint8_t plain[kMaxV3RequestLength];
    Aes(false, keys, q.boots, q.time, q.salt.data(), sealed.data(), sealed.size(), plain);
    return ReadScopedPdu(plain, sealed.size(), q);
}

// The device: one engine, the user at one level, one sysDescr.
class Agent {
public:
    Agent(SecurityLevel level, std::size_t protocol, Octets value)
        : level_(level), protocol_(protocol), keys_(KeysFor(protocol)), value_(std::move(value)) {}

    void Restart() {
        ++boots_;
        time_ = 20;
    }
    // Hostile datagrams to arrive ahead of the answer to each request from
    // now on.
    void Precede(std::vector<std::vector<Hostile>> groups) {
        groups_ = std::move(groups);
        requests_ = 0;
    }

    // Whether a datagram from the device's address carried the msgID where
    // the library cannot tell it from the device's own: at discovery, or at
    // noAuthNoPriv. Such a one may decide the call, as it may on the wire.
    bool forged() const { return forged_; }

    void Sent(const std::uint8_t* octets, std::size_t count);

private:
    std::uint8_t LevelFlags() const {
        return level_ == SecurityLevel::kAuthPriv     ? kFlagAuth | kFlagPriv
               : level_ == SecurityLevel::kAuthNoPriv ? kFlagAuth
                                                      : 0;
    }
    AuthProtocol Auth() const { return kProtocols[protocol_].auth; }
    void SendHostile(std::size_t request, std::uint32_t msg_id, bool discovery);
    void Deliver(Octets octets);
    Octets Message(std::uint8_t flags, bool with_user, std::uint32_t msg_id, const Octets& scoped);
    Octets ScopedPdu(std::uint8_t pdu_tag, std::uint32_t request_id, const Octets& context,
                     const std::uint8_t* name, std::size_t name_length, std::uint8_t value_tag,
                     const Octets& value);
    Octets Report(std::uint8_t flags, bool with_user, std::uint32_t msg_id,
                  std::uint32_t request_id, std::uint8_t counter);

    SecurityLevel level_;
    std::size_t protocol_;
    const AgentKeys& keys_;
    Octets value_;
    std::uint32_t boots_ = 3, time_ = 1000;
    std::uint64_t salt_ = 0x0102030405060708;
    std::vector<std::vector<Hostile>> groups_;
    std::size_t requests_ = 0;
    bool forged_ = false;
};

// The input's datagrams ahead of the answer to the `request`th request.
void Agent::SendHostile(std::size_t request, std::uint32_t msg_id, bool discovery) {
    if (request >= groups_.size())
        return;
    for (Hostile& h : groups_[request]) {
        Octets& o = h.arrival.octets;
        if (h.patch_msg_id && h.patch_at + 4 <= o.size()) {
            for (std::size_t i = 0; i < 4; ++i)
                o[h.patch_at + i] = static_cast<std::uint8_t>(msg_id >> (24 - 8 * i));
            if (h.arrival.from_device && (discovery || level_ == SecurityLevel::kNoAuthNoPriv))
                forged_ = true;
        }
        zephran_fuzz::Arrive(std::move(h.arrival));
    }
}

// A scoped PDU of the device's engine with one variable.
Octets Agent::ScopedPdu(std::uint8_t pdu_tag, std::uint32_t request_id, const Octets& context,
                        const std::uint8_t* name, std::size_t name_length, std::uint8_t value_tag,
                        const Octets& value) {
    std::uint8_t buffer[kMaxResponseLength];
    BerWriter w(buffer, sizeof buffer);
    const std::size_t bind = w.Mark();
    w.Octets(value.data(), value.size());
    w.Wrap(value_tag, bind);
    const std::size_t name_mark = w.Mark();
    w.Octets(name, name_length);
    w.Wrap(0x06, name_mark);
    w.Wrap(0x30, bind);
    w.Wrap(0x30, bind);
    w.Integer(0);
    w.Integer(0);
    w.Integer(request_id);
    w.Wrap(pdu_tag, bind);
    w.OctetString(context.data(), context.size());
    w.OctetString(kEngineId, sizeof kEngineId);
    w.Wrap(0x30, bind);
    Check(w.ok());
    return Octets(w.data(), w.data() + w.size());
}

// A message from the device's engine around `scoped`, encrypted and
// authenticated as `flags` say.
Octets Agent::Message(std::uint8_t flags, bool with_user, std::uint32_t msg_id,
                      const Octets& scoped) {
    std::uint8_t buffer[kMaxResponseLength];
    BerWriter w(buffer, sizeof buffer);
    const bool auth = (flags & kFlagAuth) != 0, priv = (flags & kFlagPriv) != 0;
    std::uint8_t salt[kSaltLength] = {};
    if (priv) {
        ++salt_;
        for (std::size_t i = 0; i < kSaltLength; ++i)
            salt[i] = static_cast<std::uint8_t>(salt_ >> (56 - 8 * i));
        std::uint8_t sealed[kMaxResponseLength];
        Aes(true, keys_, boots_, time_, salt, scoped.data(), scoped.size(), sealed);
        w.OctetString(sealed, scoped.size());
    } else {
        w.Octets(scoped.data(), scoped.size());
    }
    const std::size_t security = w.Mark();
    w.OctetString(salt, priv ? kSaltLength : 0);
    const std::uint8_t zeros[kMaxDigestLength] = {};
    const std::size_t mac_length = auth ? MacLength(Auth()) : 0;
    w.OctetString(zeros, mac_length);
    const std::size_t mac_from_end = w.Mark() - 2;
    const std::size_t user_length = with_user ? sizeof kUser - 1 : 0;
    w.OctetString(reinterpret_cast<const std::uint8_t*>(kUser), user_length);
    w.Integer(time_);
    w.Integer(boots_);
    w.OctetString(kEngineId, sizeof kEngineId);
    w.Wrap(0x30, security);
    w.Wrap(0x04, security);
    const std::size_t header = w.Mark();
    w.Integer(3);
    w.OctetString(&flags, 1);
    w.Integer(static_cast<std::uint32_t>(kMaxResponseLength));
    w.Integer(msg_id);
    w.Wrap(0x30, header);
    w.Integer(3);
    w.Wrap(0x30, 0);
    Check(w.ok());
    Octets out(w.data(), w.data() + w.size());
    if (auth) {
        std::uint8_t mac[kMaxDigestLength];
        Check(
            ComputeHmac(Auth(), keys_.auth.octets, keys_.auth.length, out.data(), out.size(), mac));
        std::memcpy(out.data() + out.size() - mac_from_end, mac, mac_length);
    }
    return out;
}

// A Report of one usmStats counter (RFC 3414 section 3.2).
Octets Agent::Report(std::uint8_t flags, bool with_user, std::uint32_t msg_id,
                     std::uint32_t request_id, std::uint8_t counter) {
    const std::uint8_t name[] = {0x2B, 6, 1, 6, 3, 15, 1, 1, counter, 0};
    return Message(flags, with_user, msg_id,
                   ScopedPdu(kReportTag, request_id, {}, name, sizeof name, 0x41, {0x01}));
}

// One of the device's own datagrams, after what is queued already.
void Agent::Deliver(Octets octets) {
    ChannelArrival a;
    a.size = octets.size();
    a.octets = std::move(octets);
    a.from_device = true;
    zephran_fuzz::Arrive(std::move(a));
}

// What the device does with a request: checks it is what the library must
// send, lets the input's datagrams go first, then answers as RFC 3414 says.
void Agent::Sent(const std::uint8_t* octets, std::size_t count) {
    Request q;
    Check(count > 0 && count <= kMaxV3RequestLength && ReadRequest(octets, count, keys_, q));
    const std::size_t asked = requests_++;
    if (q.engine_id.empty()) {
        // Discovery: no user, no engine, reportable, nothing asked for.
        Check(q.flags == kFlagReportable && q.user.empty() && q.mac_length == 0 &&
              q.context_engine.empty() && q.pdu_tag == kGetRequestTag && q.bindings == 0);
        SendHostile(asked, q.msg_id, true);
        Deliver(Report(0, false, q.msg_id, q.request_id, kUsmStatsUnknownEngineIds));
        return;
    }
    Check(q.flags == (LevelFlags() | kFlagReportable) &&
          q.user == Octets(kUser, kUser + sizeof kUser - 1));
    SendHostile(asked, q.msg_id, false);
    // Only a forged discovery Report names another engine; the device then
    // stays silent.
    if (q.engine_id != Octets(kEngineId, kEngineId + sizeof kEngineId)) {
        Check(forged_);
        return;
    }
    const bool auth = (q.flags & kFlagAuth) != 0;
    if (auth) {
        Check(q.mac_length == MacLength(Auth()));
        Octets copy(octets, octets + count);
        std::memset(copy.data() + q.mac_at, 0, q.mac_length);
        std::uint8_t mac[kMaxDigestLength];
        Check(ComputeHmac(Auth(), keys_.auth.octets, keys_.auth.length, copy.data(), copy.size(),
                          mac) &&
              std::memcmp(mac, octets + q.mac_at, q.mac_length) == 0);
    }
    Check(q.opened && q.context_engine == Octets(kEngineId, kEngineId + sizeof kEngineId) &&
          q.context_name.empty() && q.pdu_tag == kGetRequestTag && q.bindings == 1 &&
          q.name == Octets(kSysDescr, kSysDescr + sizeof kSysDescr));
    // RFC 3414 3.2 step 7a: out of the window, the engine's own clock in an
    // authenticated Report.
    const std::uint32_t behind = q.time > time_ ? q.time - time_ : time_ - q.time;
    if (auth && (q.boots != boots_ || behind > kTimeWindowSeconds)) {
        Deliver(Report(kFlagAuth, true, q.msg_id, q.request_id, kUsmStatsNotInTimeWindows));
        return;
    }
    Deliver(Message(LevelFlags(), true, q.msg_id,
                    ScopedPdu(kGetResponseTag, q.request_id, q.context_name, kSysDescr,
                              sizeof kSysDescr, 0x04, value_)));
}

// The call's settings in the environment, where the library reads them.
void SetUser(SecurityLevel level, std::size_t protocol) {
    setenv("ZEPHRAN_SNMP_USER", kUser, 1);
    unsetenv("ZEPHRAN_SNMP_CONTEXT");
    unsetenv("ZEPHRAN_SNMP_AUTH");
    unsetenv("ZEPHRAN_SNMP_PRIV");
    if (level == SecurityLevel::kNoAuthNoPriv)
        return;
    char text[64];
    std::snprintf(text, sizeof text, "%s:%s", kProtocols[protocol].name, kAuthPassphrase);
    setenv("ZEPHRAN_SNMP_AUTH", text, 1);
    if (level == SecurityLevel::kAuthPriv) {
        std::snprintf(text, sizeof text, "AES:%s", kPrivPassphrase);
        setenv("ZEPHRAN_SNMP_PRIV", text, 1);
    }
}

// The hostile datagrams of the input, in groups.
std::vector<std::vector<Hostile>> ReadHostile(Input& in) {
    std::vector<std::vector<Hostile>> groups(1);
    std::uint8_t flags = 0;
    while (in.Octet(flags)) {
        if (flags >= 0x80) {
            groups.emplace_back();
            continue;
        }
        Hostile h;
        h.arrival.from_device = (flags & 0x01) != 0;
        h.patch_msg_id = (flags & 0x02) != 0;
        std::uint8_t at = 0, hi = 0, lo = 0;
        if (h.patch_msg_id)
            in.Octet(at);
        h.patch_at = at;
        in.Octet(hi);
        in.Octet(lo);
        h.arrival.octets = in.Take((std::size_t{hi} << 8 | lo) % (kMaxResponseLength + 1));
        // Too long: the octets past those given are whatever the buffer held.
        h.arrival.size =
            (flags & 0x04) != 0 ? kMaxResponseLength + 1 + hi : h.arrival.octets.size();
        groups.back().push_back(std::move(h));
    }
    return groups;
}

// One GetSysDescr into a buffer of exactly kValueCapacity octets: 1 with the
// value in `value`, else 0. Whatever the answer, the reason is one the header
// names, and nothing is written past the value or on failure.
int AskSysDescr(Octets& value) {
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kValueCapacity]);
    std::memset(buffer.get(), kFill, kValueCapacity);
    short length = -1;
    const int got = GetSysDescr(kDevice, kValueCapacity, buffer.get(), &length);
    int detail = 0;
    const int reason = GetLastQueryError(&detail);
    Check(reason >= ZEPHRAN_QUERY_OK && reason <= ZEPHRAN_QUERY_V3_CRYPTO);
    Check((got == 1) == (reason == ZEPHRAN_QUERY_OK));
    const std::size_t written = got == 1 ? static_cast<std::size_t>(length) : 0;
    Check(got == 0 || (length >= 0 && written <= kValueCapacity));
    for (std::size_t i = written; i < kValueCapacity; ++i)
        Check(buffer[i] == kFill);
    value.assign(buffer.get(), buffer.get() + written);
    return got;
}

} // namespace

// One input: a clean call first when the engine is to be known, then the
// call with the hostile datagrams.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const SecurityLevel kLevels[] = {SecurityLevel::kAuthPriv, SecurityLevel::kAuthNoPriv,
                                            SecurityLevel::kNoAuthNoPriv, SecurityLevel::kAuthPriv};
    Input in{data, size};
    std::uint8_t options = 0, value_length = 0;
    in.Octet(options);
    const SecurityLevel level = kLevels[options & 3];
    const std::size_t protocol = (options >> 2) & 3;
    const bool known = (options & 0x10) != 0, restarted = (options & 0x20) != 0;
    in.Octet(value_length);
    const Octets value = in.Take(value_length);

    // Each input starts with nothing known of the device.
    TheEngineCache().Forget(zephran_fuzz::LastDevice());
    SetUser(level, protocol);
    Agent agent(level, protocol, value);
    zephran_fuzz::AttachPeer(
        [&agent](const std::uint8_t* octets, std::size_t count) { agent.Sent(octets, count); });
    Octets got;
    if (known)
        Check(AskSysDescr(got) == 1 && got == value);
    if (restarted)
        agent.Restart();
    agent.Precede(ReadHostile(in));
    const std::size_t sent_before = zephran_fuzz::DatagramsSent();
    const int answered = AskSysDescr(got);
    if (!agent.forged()) {
        // The genuine answer, after the requests the exchange needs.
        Check(answered == 1 && got == value);
        const std::size_t expected =
            (known ? 0 : 1) + 1 +
            (known && restarted && level != SecurityLevel::kNoAuthNoPriv ? 1 : 0);
        Check(zephran_fuzz::DatagramsSent() - sent_before == expected);
    }
    zephran_fuzz::AttachPeer(nullptr);
    return 0;
}
