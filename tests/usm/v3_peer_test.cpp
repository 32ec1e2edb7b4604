// The v3 codec against net-snmp's snmpd: its requests, built for every
// authentication protocol with and without AES, are answered; what snmpd
// refuses comes back as the Report that names why. One datagram at a time
// over a plain socket, so that this checks the messages alone.
#include "snmp/snmp_v3_codec.h"
#include "usm/usm_test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

using namespace zephran;
using namespace zephran_test;

namespace {

const Bytes kSysDescrOid = FromHex("2b06010201010100");
// Compared exactly with the value received, so the peer's configuration has to give this very
// text.
const std::string kSysDescr = "ZEPHRAN peer printer (net-snmp)";

// Holds one UDP socket and the peer's address. A test calls Discover first, makes its users with
// the engine that returns, and then calls Ask for each request. googletest makes a new fixture for
// each test, so the socket and the IDs start afresh.
class V3Peer : public ::testing::Test {
protected:
    void SetUp() override {
        // Without the variable the test fails and is not skipped, so a run without a peer cannot
        // pass unnoticed.
        const char* address = std::getenv("ZEPHRAN_V3_PEER");
        ASSERT_NE(address, nullptr) << "ZEPHRAN_V3_PEER names the snmpd peer";
        peer_.sin_family = AF_INET;
        peer_.sin_port = htons(161);
        // Takes a dotted IPv4 address only; for a host name inet_pton returns 0 and the test ends
        // here.
        ASSERT_EQ(inet_pton(AF_INET, address, &peer_.sin_addr), 1);
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        ASSERT_GE(fd_, 0);
    }
    void TearDown() override {
        // TearDown also runs after SetUp has failed, when there may be no socket to close.
        if (fd_ >= 0)
            close(fd_);
    }

    // One request out, the first answer in (or nothing within a second).
    Bytes Exchange(const std::uint8_t* request, std::size_t length) {
        EXPECT_EQ(sendto(fd_, request, length, 0, reinterpret_cast<const sockaddr*>(&peer_),
                         sizeof peer_),
                  static_cast<ssize_t>(length));
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 1000) != 1)
            return {};
        // One octet more than the longest answer: recv cuts a longer datagram to the buffer, and
        // the extra octet leaves it visibly too long instead of seeming to fit.
        Bytes answer(kMaxResponseLength + 1);
        const ssize_t n = recv(fd_, answer.data(), answer.size(), 0);
        // An error becomes an empty answer, the same as a timeout.
        answer.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return answer;
    }

    // RFC 3414 section 4: an empty engine ID and user; the Report names the engine.
    EngineParameters Discover() {
        UsmUser nobody;
        EngineParameters none;
        V3Request request;
        // Two different numbers, so that a mix-up of the message ID and the request ID would show.
        request.msg_id = next_id_++;
        request.request_id = next_id_++;
        std::uint8_t out[kMaxV3RequestLength];
        const std::size_t n = BuildV3Request(request, nobody, none, out);
        EXPECT_GT(n, 0u);
        const Bytes answer = Exchange(out, n);
        SnmpResponse response;
        // The expected request ID is 0 because a Report is matched by its message ID. The user and
        // engine are the empty ones the request was built with.
        const V3Answer a = ParseV3Message(answer.data(), answer.size(),
                                          {request.msg_id, 0, &nobody, &none}, response);
        EXPECT_EQ(a.kind, V3AnswerKind::kReport);
        EXPECT_EQ(a.reason.code, ZEPHRAN_QUERY_V3_UNKNOWN_ENGINE);
        // Five octets is the shortest engine ID SNMP allows. After a failed check the function
        // still returns, as ASSERT cannot be used here, and the tests then fail further on.
        EXPECT_GE(a.engine.id_length, 5u);
        // boots and time are those of this moment, and nothing advances them later. A test must
        // therefore finish within the 150 seconds that the time window allows.
        return a.engine;
    }

    // Builds, sends and parses one request with the same user and engine on both sides, so the
    // answer is held to what was asked.
    V3Answer Ask(const UsmUser& user, const EngineParameters& engine, SnmpResponse& response) {
        V3Request request;
        request.msg_id = next_id_++;
        request.request_id = next_id_++;
        request.oid = kSysDescrOid.data();
        request.oid_length = kSysDescrOid.size();
        // The AES IV is made of the engine's boots and time and this salt. The first two stay the
        // same throughout a test, so the salt must change: next_id_ has grown by two since the
        // last request, and the salt grows with it.
        request.salt = 0x0102030405060708ull + next_id_;
        std::uint8_t out[kMaxV3RequestLength];
        const std::size_t n = BuildV3Request(request, user, engine, out);
        EXPECT_GT(n, 0u);
        const Bytes answer = Exchange(out, n);
        // Silence is turned into a reason of its own, so a test reports a timeout and not a
        // message that could not be read. response stays as the caller passed it.
        if (answer.empty())
            return V3Answer{V3AnswerKind::kIgnored, {ZEPHRAN_QUERY_TIMEOUT, 0}, false, {}};
        return ParseV3Message(answer.data(), answer.size(),
                              {request.msg_id, request.request_id, &user, &engine}, response);
    }

    int fd_ = -1;
    sockaddr_in peer_{};
    std::uint32_t next_id_ = 0x1234567;
};

// Localises the keys to the engine that answered discovery, so it can only be called after
// Discover. With another engine's ID the same passphrases give other keys, and the peer would
// report a wrong digest.
UsmUser User(const std::string& name, SecurityLevel level, AuthProtocol auth,
             const std::string& auth_pass, const std::string& priv_pass,
             const EngineParameters& engine) {
    UsmUser u;
    std::memcpy(u.name, name.data(), name.size());
    u.name_length = name.size();
    u.level = level;
    u.auth = auth;
    // Used for both passphrases in turn; the authentication key must be localised before the
    // second call overwrites it.
    UsmKey ku;
    if (level != SecurityLevel::kNoAuthNoPriv) {
        EXPECT_TRUE(PasswordToKey(auth, reinterpret_cast<const std::uint8_t*>(auth_pass.data()),
                                  auth_pass.size(), ku));
        EXPECT_TRUE(LocaliseKey(auth, ku, engine.id, engine.id_length, u.auth_key));
    }
    if (level == SecurityLevel::kAuthPriv) {
        u.priv = PrivProtocol::kAes128;
        EXPECT_TRUE(PasswordToKey(auth, reinterpret_cast<const std::uint8_t*>(priv_pass.data()),
                                  priv_pass.size(), ku));
        EXPECT_TRUE(LocaliseKey(auth, ku, engine.id, engine.id_length, u.priv_key));
    }
    return u;
}

struct Protocol {
    // Part of the user name and of both passphrases, so it must be spelt as in the peer's
    // configuration: "SHA" gives the user "zephran-SHA-priv" with "zephran auth SHA" and "zephran
    // priv SHA".
    const char* name;
    AuthProtocol protocol;
};
const Protocol kProtocols[] = {
    {"MD5", AuthProtocol::kMd5},        {"SHA", AuthProtocol::kSha1},
    {"SHA-224", AuthProtocol::kSha224}, {"SHA-256", AuthProtocol::kSha256},
    {"SHA-384", AuthProtocol::kSha384}, {"SHA-512", AuthProtocol::kSha512},
};

TEST_F(V3Peer, EveryProtocolWithAndWithoutAesIsAnswered) {
    const EngineParameters engine = Discover();
    for (const Protocol& p : kProtocols) {
        const std::string auth = std::string("zephran auth ") + p.name;
        const std::string priv = std::string("zephran priv ") + p.name;
        // Each level has a user of its own on the peer, which makes twelve requests for the six
        // protocols.
        for (const SecurityLevel level : {SecurityLevel::kAuthNoPriv, SecurityLevel::kAuthPriv}) {
            const bool with_priv = level == SecurityLevel::kAuthPriv;
            const std::string name =
                std::string("zephran-") + p.name + (with_priv ? "-priv" : "-auth");
            SCOPED_TRACE(name);
            SnmpResponse response;
            const V3Answer a =
                Ask(User(name, level, p.protocol, auth, priv, engine), engine, response);
            EXPECT_EQ(a.kind, V3AnswerKind::kResponse) << a.reason.code;
            EXPECT_TRUE(a.authenticated);
            // The value below is read only after this. A failure ends the whole test, so later
            // protocols are not tried.
            ASSERT_EQ(response.status, 0) << a.reason.code;
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(response.value),
                                  static_cast<std::size_t>(response.value_length)),
                      kSysDescr);
        }
    }
    // The same request once more for the user without keys, the one level the loop leaves out.
    SnmpResponse response;
    const V3Answer a =
        Ask(User("zephran-none", SecurityLevel::kNoAuthNoPriv, AuthProtocol::kNone, "", "", engine),
            engine, response);
    EXPECT_EQ(a.kind, V3AnswerKind::kResponse);
    EXPECT_EQ(response.status, 0);
}

TEST_F(V3Peer, RefusalsComeBackAsTheirReasons) {
    const EngineParameters engine = Discover();
    struct Case {
        const char* why;
        UsmUser user;
        ZephranQueryError expected;
    };
    // Each user departs from the peer's configuration in one way: a name it does not have, another
    // user's passphrase, or a level for which the user has no keys. All are made for the right
    // engine, so no other refusal can come first.
    const Case cases[] = {
        {"an unknown user",
         User("zephran-nobody", SecurityLevel::kAuthNoPriv, AuthProtocol::kSha1, "zephran auth SHA",
              "", engine),
         ZEPHRAN_QUERY_V3_UNKNOWN_USER},
        {"a wrong authentication passphrase",
         User("zephran-SHA-auth", SecurityLevel::kAuthNoPriv, AuthProtocol::kSha1,
              "zephran auth MD5", "", engine),
         ZEPHRAN_QUERY_V3_WRONG_DIGEST},
        {"a user without keys asked for authentication",
         User("zephran-none", SecurityLevel::kAuthNoPriv, AuthProtocol::kSha1, "zephran auth SHA",
              "", engine),
         ZEPHRAN_QUERY_V3_SECURITY_LEVEL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        SnmpResponse response;
        const V3Answer a = Ask(c.user, engine, response);
        EXPECT_EQ(a.kind, V3AnswerKind::kReport);
        EXPECT_EQ(a.reason.code, c.expected);
        // A refusal must not leave a value that a caller could take for the printer's.
        EXPECT_EQ(response.status, -1);
    }
    // A request at a time far outside the window: the Report, authenticated,
    // carries the engine's real time.
    EngineParameters stale = engine;
    // With the same boots, 100000 seconds is far beyond the 150 allowed. The user's keys depend on
    // the engine ID alone, so they stay right.
    stale.time = engine.time + 100000;
    SnmpResponse response;
    const UsmUser md5 = User("zephran-MD5-auth", SecurityLevel::kAuthNoPriv, AuthProtocol::kMd5,
                             "zephran auth MD5", "", engine);
    // The stale time is also what the answer is judged by. An ordinary response this far behind
    // would be ignored, but this Report must get through: it is how a client with a wrong clock
    // learns the right one.
    const V3Answer a = Ask(md5, stale, response);
    EXPECT_EQ(a.kind, V3AnswerKind::kReport);
    EXPECT_EQ(a.reason.code, ZEPHRAN_QUERY_V3_TIME_WINDOW);
    // The digest was right, so the peer can sign this refusal, and the time it carries comes from
    // a holder of the key.
    EXPECT_TRUE(a.authenticated);
    EXPECT_LT(a.engine.time, stale.time);
}

} // namespace
