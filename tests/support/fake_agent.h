// FakeAgent: a scripted SNMPv1 agent on a thread of its own, bound to a
// loopback address of its own (or ::1) on UDP port 161 or another. It logs
// every request and answers with what the test BER builder makes of its
// table and script, so what the library sends and accepts is checked against
// an independent idea of the wire format.
#ifndef ZEPHRAN_TESTS_FAKE_AGENT_H
#define ZEPHRAN_TESTS_FAKE_AGENT_H

#include "support/ber_builder.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zephran_test {

// The library's default port, on which the main paths are tested.
inline constexpr std::uint16_t kAgentPort = 161;
// How long an agent waits for a shared address (127.0.0.1 under Wine, ::1)
// to come free on its port.
inline constexpr std::chrono::seconds kLoopbackOneWait{120};
// Largest datagram the agent reads; requests are at most 129 octets, so a
// bigger datagram is simply logged as received.
inline constexpr std::size_t kAgentReceiveLimit = 2048;

// One value of the agent's table: the tag and the content octets exactly as
// they go on the wire.
struct AgentValue {
    std::uint8_t tag = 0x05;
    Octets content;

    static AgentValue Integer(std::int32_t number);         // minimal two's complement
    static AgentValue IntegerOctets(const Octets& content); // any chosen encoding
    static AgentValue OctetString(const std::string& text);
    static AgentValue OctetString(const Octets& octets);
    static AgentValue Null();
    static AgentValue Raw(std::uint8_t tag, const Octets& content);
};

// How the agent answers. The defaults give the answer a well-behaved device
// sends: community echoed, request-id 17 in four octets, no error.
struct AnswerScript {
    bool silent = false;                         // log, never answer
    std::size_t ignore_first = 0;                // log the first requests, answer from then on
    std::uint8_t error_status = 0;               // non-zero: every answer reports it
    std::optional<std::string> answer_community; // instead of echoing ours
    Octets request_id_field = Bytes({0x02, 0x04, 0x00, 0x00, 0x00, 0x11});
    Octets error_status_field = Bytes({0x02, 0x01, 0x00}); // used when no error
    Octets error_index_field = Bytes({0x02, 0x01, 0x00});
    // Grow an OCTET STRING value so that the datagram is exactly this long.
    std::optional<std::size_t> answer_size;
    std::size_t truncate_by = 0;              // drop this many octets off the end
    std::chrono::milliseconds delay{0};       // before the answer goes out
    bool stray_first = false;                 // a look-alike answer from another address first
    std::chrono::milliseconds stray_delay{0}; // within `delay`, before the stray goes out
    std::optional<Octets> raw_answer;         // these exact octets instead of an answer
    // Requests after the first `fail_after` are answered with genErr.
    std::optional<std::size_t> fail_after;
    // A GetNext answered with the name it asked for (an agent that never
    // moves on), or always with this one name.
    bool getnext_repeats_name = false;
    std::optional<std::string> getnext_answer_name;
    // An SNMPv3 request is answered with the engine discovery's Report
    // (usmStatsUnknownEngineIDs, its message ID echoed) naming this engine
    // ID, of any length.
    std::optional<Octets> v3_report_engine_id;
    // Answers (and a test's `respond` datagrams) go out from a second socket
    // on the agent's address and another port, as some devices answer.
    bool answer_from_another_port = false;
    // The test's own answers to every datagram, SNMPv1 or not: what it gives
    // goes back in order from the agent's socket, and the fields above play
    // no part. It runs on the agent's thread, which it may hold up.
    std::function<std::vector<Octets>(const Octets& datagram)> respond;
};

// What arrived, as it arrived. Fields after `bytes` are filled as far as the
// datagram could be read; `well_formed` tells whether all of it could.
struct ReceivedRequest {
    Octets bytes;
    std::string source_address;
    std::uint16_t source_port = 0;
    bool well_formed = false;
    std::uint8_t pdu_tag = 0;
    Octets community;
    Octets request_id_field; // the whole INTEGER, e.g. 02 01 11
    Octets oid;              // content octets of the name asked for
    Octets answer;           // what the agent sent back; empty if nothing
    std::chrono::steady_clock::time_point arrived;
    std::size_t process_threads = 0; // threads of this process as it arrived (0: unknown)
};

// Where an agent listens: a loopback address of its own (127.0.0.1 under
// Wine), or ::1; on port 161 unless told otherwise, 0 for any free port.
// `loopback_one` takes 127.0.0.1 on every platform, shared as under Wine: the
// address a fixed name of the tests' name server points at.
struct AgentEndpoint {
    bool ipv6 = false;
    std::uint16_t port = kAgentPort;
    bool loopback_one = false;
};

struct PeerAddress; // a socket address of either family

class FakeAgent {
public:
    FakeAgent();
    ~FakeAgent();
    FakeAgent(const FakeAgent&) = delete;
    FakeAgent& operator=(const FakeAgent&) = delete;

    // Binds a free loopback address on the endpoint's port and starts the
    // thread. False when no address could be bound. Under Wine the only IPv4
    // address that stays what it was bound to is 127.0.0.1, so agents there
    // take turns on it; IPv6 agents all take turns on ::1.
    bool Start(const AgentEndpoint& endpoint = {});
    // Binds a free port of the IPv4 address of an agent already started, so
    // that two agents share one address (127.0.0.1 under Wine anyway).
    bool StartBeside(const FakeAgent& other);
    void Stop();
    const std::string& Address() const { return address_; } // "127.0.10.5", "::1"
    std::uint16_t Port() const { return port_; }
    // The port answers come from with answer_from_another_port (0 before the
    // first such answer).
    std::uint16_t AnswerPort() const;

    void Set(const std::string& dotted_oid, const AgentValue& value);
    void Remove(const std::string& dotted_oid);
    void SetScript(const AnswerScript& script);
    void SetCommunity(const std::string& community); // what requests must carry

    std::vector<ReceivedRequest> Requests() const;
    // Waits until at least `count` requests were logged or `limit` passed;
    // gives the number logged.
    std::size_t WaitForRequests(std::size_t count, std::chrono::milliseconds limit) const;
    std::size_t StraysSent() const;
    // False for an IPv4 agent under Wine: every other loopback address it
    // binds sends from 127.0.0.1, the agent's own address, so a stray would
    // not be one.
    bool CanSendStrays() const { return strays_possible_; }

private:
    struct Entry {
        std::vector<std::uint32_t> arcs;
        Octets oid;
        AgentValue value;
    };

    // What goes out for one request: the answer, and a stray to go first
    // (empty when none).
    struct Reply {
        Octets answer;
        Octets stray;
    };

    bool StartOnLoopbackOne();
    bool StartOnIpv6Loopback();
    bool Begin(std::intptr_t sock, std::intptr_t stray, const std::string& address,
               bool strays_possible);
    void Run();
    void Handle(const Octets& datagram, const PeerAddress& source);
    // Both under mutex_.
    const Entry* Lookup(const ReceivedRequest& request) const;
    Reply Compose(const ReceivedRequest& request, std::size_t index,
                  const AnswerScript& script) const;
    bool Pause(std::chrono::milliseconds duration); // false when stopping
    bool SendTo(std::intptr_t sock, const Octets& datagram, const PeerAddress& to);
    std::intptr_t AnsweringSocket(const AnswerScript& script);

    mutable std::mutex mutex_;
    std::map<std::string, Entry> objects_; // keyed by dotted form
    AnswerScript script_;
    std::string community_ = "tavern";
    std::vector<ReceivedRequest> log_;
    std::size_t strays_sent_ = 0;

    std::string address_;
    std::uint16_t port_ = kAgentPort;
    std::intptr_t socket_ = -1;
    std::intptr_t stray_socket_ = -1;
    std::intptr_t other_socket_ = -1; // the agent's address, another port
    std::uint16_t other_port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    bool network_started_ = false;
    bool strays_possible_ = true;
};

// Sets (or, with no value, removes) one environment variable for the
// lifetime of the object and restores what was there before. On Windows it
// goes through the process environment block, which is what the library
// reads there.
class ScopedEnvironmentVariable {
public:
    ScopedEnvironmentVariable(const std::string& name, const std::optional<std::string>& value);
    ~ScopedEnvironmentVariable();
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

// The variable as the library would read it; nullopt when unset.
std::optional<std::string> ReadEnvironmentVariable(const std::string& name);

} // namespace zephran_test

#endif
