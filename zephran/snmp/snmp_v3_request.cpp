#include "snmp/snmp_v3_request.h"
#include "snmp/device_channel.h"
#include "snmp/engine_cache.h"
#include "snmp/usm_crypto.h"

#include <cstring>

namespace zephran {

namespace {

// Message and request IDs are INTEGERs of 0..2^31-1.
constexpr std::uint32_t kIdMask = 0x7FFFFFFF;
// Kinds of tag of what a key was made from: a passphrase's tag is never an
// engine's keys' tag.
constexpr std::uint8_t kPassphraseTagKind = 1;
// Differs from the kind above so that two joined tags, 64 octets, cannot hash to the same tag as a
// passphrase of those same 64 octets.
constexpr std::uint8_t kEngineKeysTagKind = 2;

// A message ID and a request ID, from one draw of the random source (each
// draw has a cost of its own).
bool RandomIds(std::uint32_t& msg_id, std::uint32_t& request_id) {
    std::uint8_t o[8];
    if (!RandomOctets(o, sizeof o))
        return false;
    // Reads four octets, highest first, and clears the top bit: FF FF FF FF gives 2147483647, the
    // largest ID allowed. The casts keep the shifts unsigned; an octet promoted to int could be
    // shifted into the sign bit.
    const auto take = [&o](std::size_t at) {
        return ((std::uint32_t{o[at]} << 24) | (std::uint32_t{o[at + 1]} << 16) |
                (std::uint32_t{o[at + 2]} << 8) | o[at + 3]) &
               kIdMask;
    };
    msg_id = take(0);
    request_id = take(4);
    return true;
}

// SipHash-2-4 of one 64-bit word under a 128-bit key: the round function of
// the message IDs' permutation, cheap enough for every target of a sweep.
std::uint64_t SipHash(const std::uint8_t (&key)[16], std::uint64_t word) {
    const auto load = [&key](std::size_t at) {
        std::uint64_t v = 0;
        for (std::size_t i = 8; i-- > 0;)
            v = (v << 8) | key[at + i];
        return v;
    };
    const auto rotl = [](std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); };
    const std::uint64_t k0 = load(0), k1 = load(8);
    std::uint64_t v0 = k0 ^ 0x736f6d6570736575ULL, v1 = k1 ^ 0x646f72616e646f6dULL;
    std::uint64_t v2 = k0 ^ 0x6c7967656e657261ULL, v3 = k1 ^ 0x7465646279746573ULL;
    const auto round = [&] {
        v0 += v1;
        v1 = rotl(v1, 13) ^ v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16) ^ v2;
        v0 += v3;
        v3 = rotl(v3, 21) ^ v0;
        v2 += v1;
        v1 = rotl(v1, 17) ^ v2;
        v2 = rotl(v2, 32);
    };
    const std::uint64_t last = std::uint64_t{8} << 56; // the length of the one word
    for (const std::uint64_t m : {word, last}) {
        v3 ^= m;
        round();
        round();
        v0 ^= m;
    }
    v2 ^= 0xFF;
    for (int i = 0; i < 4; ++i)
        round();
    return v0 ^ v1 ^ v2 ^ v3;
}

// A keyed permutation of 32-bit values: a Feistel network of 16-bit halves.
std::uint32_t Permute(const std::uint8_t (&key)[16], std::uint32_t x) {
    constexpr int kRounds = 8;
    std::uint32_t left = x >> 16, right = x & 0xFFFF;
    for (int r = 0; r < kRounds; ++r) {
        const std::uint64_t word = (std::uint64_t{static_cast<std::uint32_t>(r)} << 16) | right;
        const std::uint32_t next = left ^ static_cast<std::uint32_t>(SipHash(key, word) & 0xFFFF);
        left = right;
        right = next;
    }
    return (left << 16) | right;
}

// Whether a GetResponse's reason says its request-id was ours: an answer
// to our request, whatever it says further on.
bool PassedIdChecks(const QueryReason& reason) {
    if (reason.code == ZEPHRAN_QUERY_REQUEST_ID)
        return false;
    return reason.code != ZEPHRAN_QUERY_MALFORMED || reason.detail > ZEPHRAN_FIELD_REQUEST_ID;
}

// Message IDs of a discovery: 2^24..2^31-1, four content octets each.
constexpr std::uint32_t kLeastDiscoveryMsgId = 0x01000000;

// Where the message ID's content octets sit in a request of ours: in
// msgGlobalData, right after the version; 0 when it is not four octets long.
std::size_t MsgIdOffset(const std::uint8_t* o, std::size_t n) {
    std::size_t at = 0;
    const auto open = [&](std::uint8_t tag) {
        if (n - at < 2 || o[at] != tag)
            return false;
        const std::size_t form = o[at + 1];
        at += 2 + (form < 0x80 ? 0 : (form & 0x7F));
        return at <= n;
    };
    constexpr std::uint8_t kSequence = 0x30;
    if (!open(kSequence) || n - at < 3 || o[at] != 0x02 || o[at + 1] != 0x01)
        return 0;
    at += 3; // the version
    if (!open(kSequence) || n - at < 6 || o[at] != 0x02 || o[at + 1] != 0x04)
        return 0;
    return at + 2;
}

// The cache's keyed tag of `kind`, the protocol and the secret: the cache
// knows keys by this, never by the passphrase, and without the cache's own
// key a tag is no shortcut to guessing the passphrase.
bool TagOf(EngineCache& cache, std::uint8_t kind, AuthProtocol protocol, const std::uint8_t* secret,
           std::size_t length, SecretTag& tag) {
    std::uint8_t joined[2 + 2 * kSecretTagLength + kMaxPassphraseLength];
    if (length > sizeof joined - 2)
        return false;
    joined[0] = kind;
    joined[1] = static_cast<std::uint8_t>(protocol);
    if (length > 0)
        std::memcpy(joined + 2, secret, length);
    const bool ok = cache.Tag(joined, 2 + length, tag);
    WipeSecret(joined, sizeof joined);
    return ok;
}

// Ku for a passphrase, from the cache or derived once (RFC 3414 A.2 costs a
// megabyte of hashing).
bool PassphraseKey(EngineCache& cache, AuthProtocol protocol, const std::uint8_t* passphrase,
                   std::size_t length, SecretTag& tag, UsmKey& key) {
    if (!TagOf(cache, kPassphraseTagKind, protocol, passphrase, length, tag))
        return false;
    if (cache.FindPassphraseKey(tag, key))
        return true;
    if (!PasswordToKey(protocol, passphrase, length, key))
        return false;
    cache.StorePassphraseKey(tag, key);
    return true;
}

// The state of a single call. It keeps references to the settings and the cache and a bare pointer
// to the trace, so all three must outlive it.
class V3Call {
public:
    V3Call(const V3Settings& settings, const DeviceSocketAddress& device, V3TraceOctets* trace)
        : settings_(settings), cache_(TheEngineCache()), channel_(device), trace_(trace) {}
    // The record can hold localised keys from the cache. V3Query wipes its own copy, and this one
    // needs a wipe too.
    ~V3Call() { WipeSecret(&record_, sizeof record_); }
    V3Call(const V3Call&) = delete;
    V3Call& operator=(const V3Call&) = delete;

    QueryReason Run(const std::uint8_t* oid, std::size_t oid_length, std::uint8_t pdu_tag,
                    SnmpResponse& response);

private:
    QueryReason Discover();
    QueryReason Query(V3Query& query, const std::uint8_t* oid, std::size_t oid_length,
                      std::uint8_t pdu_tag, SnmpResponse& response);
    bool Send(const std::uint8_t* octets, std::size_t count);

    const V3Settings& settings_;
    EngineCache& cache_;
    DeviceChannel channel_;
    V3TraceOctets* trace_;
    V3Principal principal_;
    // Filled by the cache look-up or by Discover before Run hands it to V3Query, which copies it;
    // later clock and key updates do not come back here.
    EngineRecord record_;
    std::uint8_t answer_[kMaxResponseLength];
};

// The trace is written before sending, so a failed send still shows its request. Clearing the
// answer count keeps an earlier answer from being paired with a newer request.
bool V3Call::Send(const std::uint8_t* octets, std::size_t count) {
    if (trace_ != nullptr) {
        std::memcpy(trace_->request, octets, count);
        trace_->request_count = count;
        trace_->answer_count = 0;
    }
    return channel_.Send(octets, count);
}

// During discovery a Report ends the exchange. The engine it names lives in
// the call until the query's answer has passed its checks.
QueryReason V3Call::Discover() {
    V3DiscoveryRequest request;
    if (const QueryReason built = BuildV3Discovery(request); built.code != ZEPHRAN_QUERY_OK)
        return built;
    const std::uint32_t msg_id = DiscoveryMsgId(request, 0);
    std::uint8_t octets[kMaxV3RequestLength];
    StampDiscovery(request, msg_id, octets);
    if (!Send(octets, request.count))
        return {ZEPHRAN_QUERY_SEND, 0};
    for (;;) {
        std::size_t count = 0;
        switch (channel_.Receive(answer_, count)) {
        case ChannelWait::kTimeout:
            return {ZEPHRAN_QUERY_TIMEOUT, 0};
        case ChannelWait::kFailed:
            return {ZEPHRAN_QUERY_RECEIVE, 0};
        case ChannelWait::kTooLong:
            continue;
        case ChannelWait::kDatagram:
            break;
        }
        EngineParameters engine;
        const DiscoveryReport report = ReadDiscoveryReport(request, msg_id, answer_, count, engine);
        if (report == DiscoveryReport::kNone)
            continue;
        if (report == DiscoveryReport::kUnusableEngine)
            return {ZEPHRAN_QUERY_V3_UNKNOWN_ENGINE, 0};
        record_ = EngineRecord{};
        record_.engine = engine;
        record_.learnt = EngineClock::now();
        return {};
    }
}

// The outer loop sends, the inner one receives until something settles the request. Take returns
// kAskAgain at most once per query, so at most two requests go out.
QueryReason V3Call::Query(V3Query& query, const std::uint8_t* oid, std::size_t oid_length,
                          std::uint8_t pdu_tag, SnmpResponse& response) {
    for (;;) {
        std::uint8_t octets[kMaxV3RequestLength];
        std::size_t n = 0;
        if (const QueryReason built = query.NextRequest(oid, oid_length, pdu_tag, octets, n);
            built.code != ZEPHRAN_QUERY_OK)
            return built;
        if (!Send(octets, n))
            return {ZEPHRAN_QUERY_SEND, 0};
        for (;;) {
            std::size_t count = 0;
            const ChannelWait got = channel_.Receive(answer_, count);
            if (got == ChannelWait::kTimeout)
                return query.TimedOut();
            if (got == ChannelWait::kFailed)
                return {ZEPHRAN_QUERY_RECEIVE, 0};
            if (got == ChannelWait::kTooLong) {
                // Noted as the reason to give at a timeout, but the wait goes on: the real answer
                // may still arrive.
                query.TakeTooLong();
                continue;
            }
            QueryReason reason;
            const V3Query::Turn turn = query.Take(answer_, count, response, reason);
            if (turn == V3Query::Turn::kAskAgain)
                break;
            if (turn == V3Query::Turn::kWait)
                continue;
            // Only the datagram that settled the query is traced. After a timeout the answer count
            // is still the 0 set by Send.
            if (trace_ != nullptr) {
                std::memcpy(trace_->answer, answer_, count);
                trace_->answer_count = count;
            }
            return reason;
        }
    }
}

QueryReason V3Call::Run(const std::uint8_t* oid, std::size_t oid_length, std::uint8_t pdu_tag,
                        SnmpResponse& response) {
    SetFailureForm(response);
    if (!CryptoAvailable())
        return {ZEPHRAN_QUERY_V3_CRYPTO, 0};
    if (const QueryReason keys = PrepareV3Principal(settings_, cache_, principal_);
        keys.code != ZEPHRAN_QUERY_OK)
        return keys;
    if (!channel_.ok())
        return {ZEPHRAN_QUERY_SEND, 0};
    if (!cache_.Find(channel_.device(), record_)) {
        if (const QueryReason found = Discover(); found.code != ZEPHRAN_QUERY_OK)
            return found;
    }
    V3Query query(principal_, cache_, channel_.device(), record_);
    const QueryReason reason = Query(query, oid, oid_length, pdu_tag, response);
    query.Conclude(reason, response);
    return reason;
}

} // namespace

V3Principal::~V3Principal() {
    WipeSecret(&user, sizeof user);
    WipeSecret(&auth_ku, sizeof auth_ku);
    WipeSecret(&priv_ku, sizeof priv_ku);
}

QueryReason PrepareV3Principal(const V3Settings& settings, EngineCache& cache,
                               V3Principal& principal) {
    UsmUser& user = principal.user;
    std::memcpy(user.name, settings.user, settings.user_length);
    user.name_length = settings.user_length;
    user.level = settings.level;
    user.auth = settings.auth;
    user.priv = settings.priv;
    std::memcpy(principal.context, settings.context, settings.context_length);
    principal.context_length = settings.context_length;
    SecretTag auth_tag, priv_tag;
    if (settings.level != SecurityLevel::kNoAuthNoPriv &&
        !PassphraseKey(cache, settings.auth, settings.auth_passphrase,
                       settings.auth_passphrase_length, auth_tag, principal.auth_ku))
        return {ZEPHRAN_QUERY_V3_CRYPTO, 0};
    if (settings.level == SecurityLevel::kAuthPriv &&
        !PassphraseKey(cache, settings.auth, settings.priv_passphrase,
                       settings.priv_passphrase_length, priv_tag, principal.priv_ku))
        return {ZEPHRAN_QUERY_V3_CRYPTO, 0};
    // What the engine's localised keys are made from: both passphrase tags.
    std::uint8_t both[2 * kSecretTagLength];
    std::memcpy(both, auth_tag.octets, kSecretTagLength);
    std::memcpy(both + kSecretTagLength, priv_tag.octets, kSecretTagLength);
    const bool tagged =
        TagOf(cache, kEngineKeysTagKind, settings.auth, both, sizeof both, principal.keys_tag);
    WipeSecret(both, sizeof both);
    if (!tagged)
        return {ZEPHRAN_QUERY_V3_CRYPTO, 0};
    return {};
}

// RFC 3414 section 4: a reportable request with no engine ID and no user; the
// Report that answers it names the engine.
QueryReason BuildV3Discovery(V3DiscoveryRequest& request) {
    const UsmUser nobody;
    const EngineParameters none;
    V3Request r;
    if (!RandomIds(r.msg_id, r.request_id) || !RandomOctets(request.key, sizeof request.key))
        return {ZEPHRAN_QUERY_V3_CRYPTO, 0};
    r.msg_id = kLeastDiscoveryMsgId; // any of four octets: each send stamps its own
    request.request_id = r.request_id;
    request.count = BuildV3Request(r, nobody, none, request.octets);
    request.msg_id_at = MsgIdOffset(request.octets, request.count);
    if (request.count == 0 || request.msg_id_at == 0)
        return {ZEPHRAN_QUERY_V3_CRYPTO, 0};
    return {};
}

std::uint32_t DiscoveryMsgId(const V3DiscoveryRequest& request, std::uint32_t position) {
    // Cycle-walking keeps the permutation within the range: from a value in
    // it, the cycle comes back into it (on average within two steps).
    constexpr std::uint32_t kSpan = kIdMask - kLeastDiscoveryMsgId + 1;
    std::uint32_t id = kLeastDiscoveryMsgId + position % kSpan;
    do
        id = Permute(request.key, id);
    while (id < kLeastDiscoveryMsgId || id > kIdMask);
    return id;
}

void StampDiscovery(const V3DiscoveryRequest& request, std::uint32_t msg_id, std::uint8_t* out) {
    std::memcpy(out, request.octets, request.count);
    for (std::size_t i = 0; i < 4; ++i)
        out[request.msg_id_at + i] = static_cast<std::uint8_t>(msg_id >> (24 - 8 * i));
}

// RFC 3411 gives an engine ID 5 to 32 octets; shorter ones, which net-snmp
// takes too, still tell engines apart, but one of none, or one longer than
// any engine's, names no engine at all.
DiscoveryReport ReadDiscoveryReport(const V3DiscoveryRequest& request, std::uint32_t msg_id,
                                    const std::uint8_t* octets, std::size_t count,
                                    EngineParameters& engine) {
    const UsmUser nobody;
    const EngineParameters none;
    const V3Expectation expected{msg_id, request.request_id, &nobody, &none};
    SnmpResponse ignored;
    const V3Answer a = ParseV3Message(octets, count, expected, ignored);
    if (a.kind != V3AnswerKind::kReport)
        return DiscoveryReport::kNone;
    if (a.engine_id_length == 0 || a.engine_id_length > kMaxEngineIdLength)
        return DiscoveryReport::kUnusableEngine;
    engine = a.engine;
    return DiscoveryReport::kEngine;
}

V3Query::V3Query(const V3Principal& principal, EngineCache& cache,
                 const DeviceSocketAddress& device, const EngineRecord& record)
    : principal_(principal), cache_(cache), device_(device), record_(record) {}

V3Query::~V3Query() {
    WipeSecret(&record_, sizeof record_);
}

// The engine into the process's cache, once an answer to our request passed
// every check of the user's level: its MAC at authNoPriv and authPriv, its
// message ID and request-id at noAuthNoPriv.
void V3Query::Remember() {
    cache_.Store(device_, record_);
}

// The keys localised to the engine, unless the record has them already.
bool V3Query::Localise() {
    const UsmUser& user = principal_.user;
    if (record_.keys_tag == principal_.keys_tag &&
        record_.auth_key.length == DigestLength(user.auth))
        return true;
    const EngineParameters& e = record_.engine;
    record_.auth_key = UsmKey{};
    record_.priv_key = UsmKey{};
    if (user.level != SecurityLevel::kNoAuthNoPriv &&
        !LocaliseKey(user.auth, principal_.auth_ku, e.id, e.id_length, record_.auth_key))
        return false;
    if (user.level == SecurityLevel::kAuthPriv &&
        !LocaliseKey(user.auth, principal_.priv_ku, e.id, e.id_length, record_.priv_key))
        return false;
    record_.keys_tag = principal_.keys_tag;
    return true;
}

// Joins the principal's user with this engine's keys. The result is a further copy of those keys,
// which the caller wipes after use.
void V3Query::LoadUser(UsmUser& user) const {
    user = principal_.user;
    user.auth_key = record_.auth_key;
    user.priv_key = record_.priv_key;
}

QueryReason V3Query::NextRequest(const std::uint8_t* oid, std::size_t oid_length,
                                 std::uint8_t pdu_tag, std::uint8_t* out, std::size_t& count) {
    // Once per query is enough: a resynchronisation changes the engine's boots and time but not
    // its ID, so the localised keys stay valid.
    if (!localised_) {
        if (!Localise())
            return {ZEPHRAN_QUERY_V3_CRYPTO, 0};
        localised_ = true;
    }
    // Saved as sent, with the estimated time, because Take judges the answer against these values.
    sent_engine_ = record_.engine;
    sent_engine_.time = EstimatedEngineTime(record_, EngineClock::now());
    V3Request request;
    request.pdu_tag = pdu_tag;
    request.oid = oid;
    request.oid_length = oid_length;
    request.context = principal_.context;
    request.context_length = principal_.context_length;
    // Drawn anew for each request, so a late answer to the one sent before a resynchronisation
    // does not pass for an answer to the second.
    if (!RandomIds(request.msg_id, request.request_id))
        return {ZEPHRAN_QUERY_V3_CRYPTO, 0};
    if (!cache_.TakeSalt(device_, request.salt)) {
        // Other devices pushed this one out of the cache meanwhile.
        std::uint8_t o[8];
        if (!RandomOctets(o, sizeof o))
            return {ZEPHRAN_QUERY_V3_CRYPTO, 0};
        // Eight shifts of 8 bits fill all 64, pushing out whatever the salt held before: octets 01
        // to 08 give 0x0102030405060708.
        for (std::uint8_t b : o)
            request.salt = (request.salt << 8) | b;
    }
    UsmUser user;
    LoadUser(user);
    count = BuildV3Request(request, user, sent_engine_, out);
    WipeSecret(&user, sizeof user);
    if (count == 0)
        return {ZEPHRAN_QUERY_V3_CRYPTO, 0};
    msg_id_ = request.msg_id;
    request_id_ = request.request_id;
    return {};
}

// A Report after discovery is kept, not believed: anyone who can send from
// the device's address could otherwise end every call.
V3Query::Turn V3Query::Take(const std::uint8_t* octets, std::size_t count, SnmpResponse& response,
                            QueryReason& reason) {
    UsmUser user;
    LoadUser(user);
    const V3Expectation expected{msg_id_, request_id_, &user, &sent_engine_};
    const V3Answer a = ParseV3Message(octets, count, expected, response);
    WipeSecret(&user, sizeof user);
    if (a.kind == V3AnswerKind::kIgnored) {
        // An authentic answer out of the time window is not taken (it may be
        // a replay), but it is what the device was seen to say.
        if (a.authenticated && a.reason.code == ZEPHRAN_QUERY_V3_TIME_WINDOW)
            Keep(a.reason, true);
        return Turn::kWait;
    }
    if (a.kind == V3AnswerKind::kReport) {
        // The engine's own time, authenticated: resynchronise once (an agent
        // that restarted counts its boots up) and ask again.
        if (a.authenticated && a.reason.code == ZEPHRAN_QUERY_V3_TIME_WINDOW && !resynchronised_) {
            record_.engine.boots = a.engine.boots;
            record_.engine.time = a.engine.time;
            record_.learnt = EngineClock::now();
            record_.synchronised = true;
            resynchronised_ = true;
            return Turn::kAskAgain;
        }
        Keep(a.reason, a.authenticated);
        return Turn::kWait;
    }
    if (a.authenticated) {
        record_.engine.boots = a.engine.boots;
        record_.engine.time = a.engine.time;
        record_.learnt = EngineClock::now();
        record_.synchronised = true;
    }
    if ((a.authenticated || principal_.user.level == SecurityLevel::kNoAuthNoPriv) &&
        PassedIdChecks(a.reason))
        Remember();
    reason = a.reason;
    return Turn::kDone;
}

// What an unauthenticated Report says never replaces what an authenticated
// message said: a stranger's Report must not hide the device's own word.
void V3Query::Keep(const QueryReason& reason, bool authenticated) {
    if (kept_authenticated_ && !authenticated)
        return;
    kept_ = reason;
    kept_authenticated_ = authenticated;
}

// Only what was seen: silence is a time-out at every level, whether the
// engine was known or has just been discovered (an unknown context or a wrong
// privacy passphrase look the same from here: snmpd sends nothing for either).
QueryReason V3Query::TimedOut() const {
    return kept_;
}

// The four codes excepted here describe an answer that did arrive, so the engine record is still
// good and stays cached. Other failures, such as a timeout, drop it when the response status is
// nonzero, and the next call runs discovery again.
void V3Query::Conclude(const QueryReason& reason, const SnmpResponse& response) {
    if (reason.code != ZEPHRAN_QUERY_OK && response.status != 0 &&
        reason.code != ZEPHRAN_QUERY_ERROR_STATUS && reason.code != ZEPHRAN_QUERY_VALUE_TYPE &&
        reason.code != ZEPHRAN_QUERY_REQUEST_ID && reason.code != ZEPHRAN_QUERY_MALFORMED)
        cache_.Forget(device_);
}

V3SettingState LoadV3Settings(V3Settings& settings) {
    V3SettingTexts texts;
    ReadV3SettingTexts(texts);
    return V3SettingsFromTexts(texts, settings);
}

// The call object lives only for this function, so its keys are wiped on return whichever way Run
// ends.
QueryReason RequestV3(const V3Settings& settings, const DeviceSocketAddress& device,
                      const std::uint8_t* oid, std::size_t oid_length, std::uint8_t pdu_tag,
                      SnmpResponse& response, V3TraceOctets* trace) {
    V3Call call(settings, device, trace);
    return call.Run(oid, oid_length, pdu_tag, response);
}

} // namespace zephran
