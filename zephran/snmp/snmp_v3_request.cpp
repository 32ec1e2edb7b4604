#include "snmp/snmp_v3_request.h"
#include "snmp/device_channel.h"
#include "snmp/engine_cache.h"
#include "snmp/usm_crypto.h"

#include <cstring>

namespace zephran {

namespace {

// Message and request IDs are INTEGERs of 0..2^31-1.
constexpr std::uint32_t kIdMask = 0x7FFFFFFF;
// Tags of what a key was made from; they keep the passphrases' digests apart
// from anything else hashed.
constexpr std::uint8_t kPassphraseTagKind = 1;
constexpr std::uint8_t kEngineKeysTagKind = 2;

// A message ID and a request ID, from one draw of the random source (each
// draw has a cost of its own).
bool RandomIds(std::uint32_t& msg_id, std::uint32_t& request_id) {
    std::uint8_t o[8];
    if (!RandomOctets(o, sizeof o))
        return false;
    const auto take = [&o](std::size_t at) {
        return ((std::uint32_t{o[at]} << 24) | (std::uint32_t{o[at + 1]} << 16) |
                (std::uint32_t{o[at + 2]} << 8) | o[at + 3]) &
               kIdMask;
    };
    msg_id = take(0);
    request_id = take(4);
    return true;
}

// A digest of `kind`, the protocol and the secret: the cache knows keys by
// this, never by the passphrase.
bool TagOf(std::uint8_t kind, AuthProtocol protocol, const std::uint8_t* secret, std::size_t length,
           SecretTag& tag) {
    std::uint8_t joined[2 + 2 * kSecretTagLength + kMaxPassphraseLength];
    if (length > sizeof joined - 2)
        return false;
    joined[0] = kind;
    joined[1] = static_cast<std::uint8_t>(protocol);
    if (length > 0)
        std::memcpy(joined + 2, secret, length);
    static_assert(kSecretTagLength == 32, "the tag is a SHA-256 digest");
    const bool ok = ComputeDigest(AuthProtocol::kSha256, joined, 2 + length, tag.octets);
    WipeSecret(joined, sizeof joined);
    return ok;
}

// Ku for a passphrase, from the cache or derived once (RFC 3414 A.2 costs a
// megabyte of hashing).
bool PassphraseKey(EngineCache& cache, AuthProtocol protocol, const std::uint8_t* passphrase,
                   std::size_t length, SecretTag& tag, UsmKey& key) {
    if (!TagOf(kPassphraseTagKind, protocol, passphrase, length, tag))
        return false;
    if (cache.FindPassphraseKey(tag, key))
        return true;
    if (!PasswordToKey(protocol, passphrase, length, key))
        return false;
    cache.StorePassphraseKey(tag, key);
    return true;
}

class V3Call {
public:
    V3Call(const V3Settings& settings, const DeviceSocketAddress& device, V3TraceOctets* trace)
        : settings_(settings), cache_(TheEngineCache()), channel_(device), trace_(trace) {}
    ~V3Call() {
        WipeSecret(&user_, sizeof user_);
        WipeSecret(&auth_ku_, sizeof auth_ku_);
        WipeSecret(&priv_ku_, sizeof priv_ku_);
        WipeSecret(&record_, sizeof record_);
    }
    V3Call(const V3Call&) = delete;
    V3Call& operator=(const V3Call&) = delete;

    QueryReason Run(const std::uint8_t* oid, std::size_t oid_length, std::uint8_t pdu_tag,
                    SnmpResponse& response);

private:
    QueryReason PrepareKeys();
    QueryReason Discover();
    bool Localise();
    QueryReason Query(const std::uint8_t* oid, std::size_t oid_length, std::uint8_t pdu_tag,
                      SnmpResponse& response);
    bool Send(const std::uint8_t* octets, std::size_t count);
    ChannelWait Receive(std::size_t& count);
    void Remember() {
        record_.learnt = EngineClock::now();
        cache_.Store(channel_.device(), record_);
    }

    const V3Settings& settings_;
    EngineCache& cache_;
    DeviceChannel channel_;
    V3TraceOctets* trace_;
    UsmUser user_;
    UsmKey auth_ku_, priv_ku_;
    SecretTag keys_tag_;
    EngineRecord record_;
    bool discovered_now_ = false;
    std::uint8_t answer_[kMaxResponseLength];
};

bool V3Call::Send(const std::uint8_t* octets, std::size_t count) {
    if (trace_ != nullptr) {
        std::memcpy(trace_->request, octets, count);
        trace_->request_count = count;
        trace_->answer_count = 0;
    }
    return channel_.Send(octets, count);
}

ChannelWait V3Call::Receive(std::size_t& count) {
    return channel_.Receive(answer_, count);
}

QueryReason V3Call::PrepareKeys() {
    std::memcpy(user_.name, settings_.user, settings_.user_length);
    user_.name_length = settings_.user_length;
    user_.level = settings_.level;
    user_.auth = settings_.auth;
    user_.priv = settings_.priv;
    SecretTag auth_tag, priv_tag;
    if (settings_.level != SecurityLevel::kNoAuthNoPriv &&
        !PassphraseKey(cache_, settings_.auth, settings_.auth_passphrase,
                       settings_.auth_passphrase_length, auth_tag, auth_ku_))
        return {ZEPHRAN_QUERY_V3_CRYPTO, 0};
    if (settings_.level == SecurityLevel::kAuthPriv &&
        !PassphraseKey(cache_, settings_.auth, settings_.priv_passphrase,
                       settings_.priv_passphrase_length, priv_tag, priv_ku_))
        return {ZEPHRAN_QUERY_V3_CRYPTO, 0};
    // What the engine's localised keys are made from: both passphrase tags.
    std::uint8_t both[2 * kSecretTagLength];
    std::memcpy(both, auth_tag.octets, kSecretTagLength);
    std::memcpy(both + kSecretTagLength, priv_tag.octets, kSecretTagLength);
    if (!TagOf(kEngineKeysTagKind, settings_.auth, both, sizeof both, keys_tag_))
        return {ZEPHRAN_QUERY_V3_CRYPTO, 0};
    return {};
}

// RFC 3414 section 4: a reportable request with no engine ID and no user; the
// Report that answers it names the engine. During discovery a Report ends
// the exchange.
QueryReason V3Call::Discover() {
    const UsmUser nobody;
    const EngineParameters none;
    V3Request request;
    if (!RandomIds(request.msg_id, request.request_id))
        return {ZEPHRAN_QUERY_V3_CRYPTO, 0};
    std::uint8_t octets[kMaxV3RequestLength];
    const std::size_t n = BuildV3Request(request, nobody, none, octets);
    if (n == 0)
        return {ZEPHRAN_QUERY_V3_CRYPTO, 0};
    if (!Send(octets, n))
        return {ZEPHRAN_QUERY_SEND, 0};
    const V3Expectation expected{request.msg_id, request.request_id, &nobody, &none};
    for (;;) {
        std::size_t count = 0;
        switch (Receive(count)) {
        case ChannelWait::kTimeout:
            return {ZEPHRAN_QUERY_TIMEOUT, 0};
        case ChannelWait::kFailed:
            return {ZEPHRAN_QUERY_RECEIVE, 0};
        case ChannelWait::kTooLong:
            continue;
        case ChannelWait::kDatagram:
            break;
        }
        SnmpResponse ignored;
        const V3Answer a = ParseV3Message(answer_, count, expected, ignored);
        if (a.kind != V3AnswerKind::kReport || a.engine.id_length == 0)
            continue;
        record_ = EngineRecord{};
        record_.engine = a.engine;
        discovered_now_ = true;
        Remember();
        return {};
    }
}

// The keys localised to the engine, unless the record has them already.
bool V3Call::Localise() {
    if (record_.keys_tag == keys_tag_ && record_.auth_key.length == DigestLength(user_.auth))
        return true;
    const EngineParameters& e = record_.engine;
    record_.auth_key = UsmKey{};
    record_.priv_key = UsmKey{};
    if (user_.level != SecurityLevel::kNoAuthNoPriv &&
        !LocaliseKey(user_.auth, auth_ku_, e.id, e.id_length, record_.auth_key))
        return false;
    if (user_.level == SecurityLevel::kAuthPriv &&
        !LocaliseKey(user_.auth, priv_ku_, e.id, e.id_length, record_.priv_key))
        return false;
    record_.keys_tag = keys_tag_;
    cache_.Store(channel_.device(), record_);
    return true;
}

QueryReason V3Call::Query(const std::uint8_t* oid, std::size_t oid_length, std::uint8_t pdu_tag,
                          SnmpResponse& response) {
    user_.auth_key = record_.auth_key;
    user_.priv_key = record_.priv_key;
    // A Report after discovery is kept, not believed: anyone who can send
    // from the device's address could otherwise end every call.
    QueryReason kept{ZEPHRAN_QUERY_TIMEOUT, 0};
    bool resynchronised = false;
    for (;;) {
        EngineParameters engine = record_.engine;
        engine.time = EstimatedEngineTime(record_, EngineClock::now());
        V3Request request;
        request.pdu_tag = pdu_tag;
        request.oid = oid;
        request.oid_length = oid_length;
        request.context = settings_.context;
        request.context_length = settings_.context_length;
        if (!RandomIds(request.msg_id, request.request_id))
            return {ZEPHRAN_QUERY_V3_CRYPTO, 0};
        if (!cache_.TakeSalt(channel_.device(), request.salt)) {
            // Another thread's devices pushed this one out meanwhile.
            std::uint8_t o[8];
            if (!RandomOctets(o, sizeof o))
                return {ZEPHRAN_QUERY_V3_CRYPTO, 0};
            for (std::uint8_t b : o)
                request.salt = (request.salt << 8) | b;
        }
        std::uint8_t octets[kMaxV3RequestLength];
        const std::size_t n = BuildV3Request(request, user_, engine, octets);
        if (n == 0)
            return {ZEPHRAN_QUERY_V3_CRYPTO, 0};
        if (!Send(octets, n))
            return {ZEPHRAN_QUERY_SEND, 0};
        const V3Expectation expected{request.msg_id, request.request_id, &user_, &engine};
        bool resend = false;
        while (!resend) {
            std::size_t count = 0;
            switch (Receive(count)) {
            case ChannelWait::kTimeout:
                return kept;
            case ChannelWait::kFailed:
                return {ZEPHRAN_QUERY_RECEIVE, 0};
            case ChannelWait::kTooLong:
                // Too long to be checked, so no answer; the device may still send one.
                kept = {ZEPHRAN_QUERY_ANSWER_TOO_LONG, 0};
                continue;
            case ChannelWait::kDatagram:
                break;
            }
            const V3Answer a = ParseV3Message(answer_, count, expected, response);
            if (a.kind == V3AnswerKind::kIgnored)
                continue;
            if (a.kind == V3AnswerKind::kReport) {
                // The engine's own time, authenticated: resynchronise once
                // (an agent that restarted counts its boots up) and ask again.
                if (a.authenticated && a.reason.code == ZEPHRAN_QUERY_V3_TIME_WINDOW &&
                    !resynchronised) {
                    record_.engine.boots = a.engine.boots;
                    record_.engine.time = a.engine.time;
                    record_.synchronised = true;
                    Remember();
                    resynchronised = true;
                    resend = true;
                } else {
                    kept = a.reason;
                }
                continue;
            }
            if (trace_ != nullptr) {
                std::memcpy(trace_->answer, answer_, count);
                trace_->answer_count = count;
            }
            if (a.authenticated) {
                record_.engine.boots = a.engine.boots;
                record_.engine.time = a.engine.time;
                record_.synchronised = true;
                Remember();
            }
            return a.reason;
        }
    }
}

QueryReason V3Call::Run(const std::uint8_t* oid, std::size_t oid_length, std::uint8_t pdu_tag,
                        SnmpResponse& response) {
    SetFailureForm(response);
    if (!CryptoAvailable())
        return {ZEPHRAN_QUERY_V3_CRYPTO, 0};
    if (const QueryReason keys = PrepareKeys(); keys.code != ZEPHRAN_QUERY_OK)
        return keys;
    if (!channel_.ok())
        return {ZEPHRAN_QUERY_SEND, 0};
    if (!cache_.Find(channel_.device(), record_)) {
        if (const QueryReason found = Discover(); found.code != ZEPHRAN_QUERY_OK)
            return found;
    }
    if (!Localise())
        return {ZEPHRAN_QUERY_V3_CRYPTO, 0};
    QueryReason reason = Query(oid, oid_length, pdu_tag, response);
    if (reason.code == ZEPHRAN_QUERY_TIMEOUT) {
        // Silence to an encrypted request from a device that has just named
        // its engine: it could not decrypt it (snmpd, for one, then sends
        // nothing at all).
        if (discovered_now_ && user_.level == SecurityLevel::kAuthPriv)
            reason = {ZEPHRAN_QUERY_V3_DECRYPTION, 0};
    }
    if (reason.code != ZEPHRAN_QUERY_OK && response.status != 0 &&
        reason.code != ZEPHRAN_QUERY_ERROR_STATUS && reason.code != ZEPHRAN_QUERY_VALUE_TYPE &&
        reason.code != ZEPHRAN_QUERY_REQUEST_ID && reason.code != ZEPHRAN_QUERY_MALFORMED) {
        // What was learnt did not get an answer: the next call learns afresh
        // (a device replaced at the same address has another engine).
        cache_.Forget(channel_.device());
    }
    return reason;
}

} // namespace

V3SettingState LoadV3Settings(V3Settings& settings) {
    V3SettingTexts texts;
    ReadV3SettingTexts(texts);
    return V3SettingsFromTexts(texts, settings);
}

QueryReason RequestV3(const V3Settings& settings, const DeviceSocketAddress& device,
                      const std::uint8_t* oid, std::size_t oid_length, std::uint8_t pdu_tag,
                      SnmpResponse& response, V3TraceOctets* trace) {
    V3Call call(settings, device, trace);
    return call.Run(oid, oid_length, pdu_tag, response);
}

} // namespace zephran
