// The SNMPv3 road of SnmpRequest: discovery of the device's engine when it is
// not known (RFC 3414 section 4), a time resynchronisation when the engine
// says the time is out of its window, and the query, all on one channel
// within one deadline. The steps themselves do no I/O, so that a sweep of
// many devices on one socket takes them as the single call does.
#ifndef ZEPHRAN_SNMP_V3_REQUEST_H
#define ZEPHRAN_SNMP_V3_REQUEST_H

#include "snmp/device_address.h"
#include "snmp/engine_cache.h"
#include "snmp/snmp_codec.h"
#include "snmp/v3_settings.h"

#include <cstddef>
#include <cstdint>

namespace zephran {

// The settings for the next request, read afresh.
V3SettingState LoadV3Settings(V3Settings& settings);

// The datagrams of a v3 call, for the trace: the last request sent and the
// answer taken (count 0 when none).
struct V3TraceOctets {
    std::uint8_t request[kMaxV3RequestLength];
    std::size_t request_count = 0;
    std::uint8_t answer[kMaxResponseLength];
    std::size_t answer_count = 0;
};

// Asks the device for `oid` with the user of `settings`. The answer's PDU
// gets the checks of a v1 answer; the reason says why it failed, or OK.
// `trace`, when given, keeps the datagrams.
QueryReason RequestV3(const V3Settings& settings, const DeviceSocketAddress& device,
                      const std::uint8_t* oid, std::size_t oid_length, std::uint8_t pdu_tag,
                      SnmpResponse& response, V3TraceOctets* trace);

// What every device's call with one user shares: the user and the keys made
// from its passphrases (not yet localised to any engine), and the context.
struct V3Principal {
    UsmUser user;
    UsmKey auth_ku, priv_ku;
    SecretTag keys_tag; // what the localised keys are made from
    std::uint8_t context[kMaxContextNameLength] = {};
    std::size_t context_length = 0;

    V3Principal() = default;
    V3Principal(const V3Principal&) = delete;
    V3Principal& operator=(const V3Principal&) = delete;
    ~V3Principal();
};

// The principal of `settings`; V3_CRYPTO when the cryptography cannot be had.
QueryReason PrepareV3Principal(const V3Settings& settings, EngineCache& cache,
                               V3Principal& principal);

// The engine-discovery request: no user, no engine, no variables. One
// template serves any number of devices, each with a message ID of its own
// stamped into it, so that a Report counts only for the device it was sent
// to: what one device sees tells nothing of another's.
struct V3DiscoveryRequest {
    std::uint32_t request_id = 0;
    std::uint8_t key[16] = {}; // of the message IDs' permutation, drawn per run
    std::uint8_t octets[kMaxV3RequestLength];
    std::size_t count = 0;
    std::size_t msg_id_at = 0; // where the message ID's four content octets sit
};
QueryReason BuildV3Discovery(V3DiscoveryRequest& request);

// The message ID of the device at `position` of a run: a keyed permutation
// of the position, so that no two devices share one, in 2^24..2^31-1 so that
// its INTEGER always takes four octets.
std::uint32_t DiscoveryMsgId(const V3DiscoveryRequest& request, std::uint32_t position);
// The template with `msg_id` into `out` (request.count octets).
void StampDiscovery(const V3DiscoveryRequest& request, std::uint32_t msg_id, std::uint8_t* out);

// What a datagram is to the engine discovery.
enum class DiscoveryReport : std::uint8_t {
    kNone,   // not a Report answering it: the wait goes on
    kEngine, // a Report naming the engine
    // A Report whose engine ID is empty or longer than 32 octets: the engine
    // cannot be learnt (ZEPHRAN_QUERY_V3_UNKNOWN_ENGINE), nothing more is sent.
    kUnusableEngine,
};

// What `octets` is to the discovery sent with `msg_id`; the engine named
// when kEngine.
DiscoveryReport ReadDiscoveryReport(const V3DiscoveryRequest& request, std::uint32_t msg_id,
                                    const std::uint8_t* octets, std::size_t count,
                                    EngineParameters& engine);

// The query of one device whose engine is known: the requests to send and
// what each datagram from the device means.
class V3Query {
public:
    V3Query(const V3Principal& principal, EngineCache& cache, const DeviceSocketAddress& device,
            const EngineRecord& record);
    ~V3Query();
    V3Query(const V3Query&) = delete;
    V3Query& operator=(const V3Query&) = delete;

    // The next request for `oid` into `out` (kMaxV3RequestLength octets);
    // V3_CRYPTO when it cannot be built.
    QueryReason NextRequest(const std::uint8_t* oid, std::size_t oid_length, std::uint8_t pdu_tag,
                            std::uint8_t* out, std::size_t& count);

    enum class Turn : std::uint8_t {
        kWait,     // not the answer: wait on
        kAskAgain, // the engine's clock was learnt: send NextRequest again
        kDone,     // the answer: `reason` says what it holds
    };
    Turn Take(const std::uint8_t* octets, std::size_t count, SnmpResponse& response,
              QueryReason& reason);
    // A datagram from the device too long to be checked.
    void TakeTooLong() { Keep({ZEPHRAN_QUERY_ANSWER_TOO_LONG, 0}, false); }
    // Why nothing answered by the deadline: what the device was last seen to
    // say, or a time-out.
    QueryReason TimedOut() const;
    // Forgets what was learnt when it did not get an answer: the next call
    // learns afresh (a device replaced at the same address has another engine).
    // Only an answer that passed every check of the user's level puts the
    // engine into the cache; until then it lives here.
    void Conclude(const QueryReason& reason, const SnmpResponse& response);

private:
    bool Localise();
    void Remember();
    void Keep(const QueryReason& reason, bool authenticated);
    void LoadUser(UsmUser& user) const;

    const V3Principal& principal_;
    EngineCache& cache_;
    DeviceSocketAddress device_;
    EngineRecord record_;
    EngineParameters sent_engine_; // as the last request saw it
    std::uint32_t msg_id_ = 0;
    std::uint32_t request_id_ = 0;
    QueryReason kept_{ZEPHRAN_QUERY_TIMEOUT, 0};
    bool kept_authenticated_ = false; // kept_ comes from an authenticated message
    bool resynchronised_ = false;
    bool localised_ = false;
};

} // namespace zephran

#endif
