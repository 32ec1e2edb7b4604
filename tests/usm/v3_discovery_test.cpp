// The engine-discovery template of sweeps and discovery: the message IDs
// stamped into it (one per target, never two alike, always four octets), and
// net-snmp's snmpd answering a stamped copy with a Report that counts for
// that message ID alone.
#include "snmp/snmp_v3_request.h"
#include "usm/usm_test_support.h"
#include "zephran/zephran.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace zephran;
using namespace zephran_test;

namespace {

constexpr std::uint32_t kLeast = 1u << 24, kMost = 0x7FFFFFFFu;

// As many positions as a sweep may have targets: every ID in range, no two
// alike, the same again for the same position; another run's key gives
// others.
TEST(V3DiscoveryTemplate, EveryTargetOfTheLargestSweepGetsAnIdOfItsOwnInFourOctets) {
    V3DiscoveryRequest run, other;
    ASSERT_EQ(BuildV3Discovery(run).code, ZEPHRAN_QUERY_OK);
    ASSERT_EQ(BuildV3Discovery(other).code, ZEPHRAN_QUERY_OK);
    constexpr std::uint32_t kTargets = ZEPHRAN_SWEEP_MAX_TARGETS;
    std::vector<std::uint32_t> ids;
    ids.reserve(kTargets);
    std::uint32_t same_as_other = 0;
    for (std::uint32_t p = 0; p < kTargets; ++p) {
        const std::uint32_t id = DiscoveryMsgId(run, p);
        ASSERT_GE(id, kLeast) << "position " << p;
        ASSERT_LE(id, kMost) << "position " << p;
        ids.push_back(id);
        same_as_other += DiscoveryMsgId(other, p) == id ? 1 : 0;
    }
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "two targets share an ID";
    for (std::uint32_t p : {0u, 1u, 77u, kTargets - 1})
        EXPECT_EQ(DiscoveryMsgId(run, p), DiscoveryMsgId(run, p));
    EXPECT_LT(same_as_other, 4u) << "another key gives the same IDs";

    // The ID's four octets are all that differ between two stamped copies.
    std::uint8_t a[kMaxV3RequestLength], b[kMaxV3RequestLength];
    StampDiscovery(run, kLeast, a);
    StampDiscovery(run, kMost, b);
    std::size_t differing = 0;
    for (std::size_t i = 0; i < run.count; ++i)
        differing += a[i] != b[i] ? 1 : 0;
    EXPECT_EQ(differing, 4u);
    EXPECT_EQ(Bytes(a + run.msg_id_at - 2, a + run.msg_id_at + 4), FromHex("020401000000"));
    EXPECT_EQ(Bytes(b + run.msg_id_at - 2, b + run.msg_id_at + 4), FromHex("02047fffffff"));
}

// snmpd answers a stamped copy with a Report naming its engine, which counts
// for the ID it was stamped with and for no other.
TEST(V3DiscoveryTemplate, SnmpdAnswersAStampedCopyAndItsReportCountsForThatIdAlone) {
    const char* address = std::getenv("ZEPHRAN_V3_PEER");
    ASSERT_NE(address, nullptr) << "ZEPHRAN_V3_PEER names the snmpd peer";
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(161);
    ASSERT_EQ(inet_pton(AF_INET, address, &peer.sin_addr), 1);
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);

    V3DiscoveryRequest run;
    ASSERT_EQ(BuildV3Discovery(run).code, ZEPHRAN_QUERY_OK);
    for (std::uint32_t position : {0u, 1u, 1000u}) {
        SCOPED_TRACE(position);
        const std::uint32_t id = DiscoveryMsgId(run, position);
        std::uint8_t out[kMaxV3RequestLength];
        StampDiscovery(run, id, out);
        ASSERT_EQ(
            sendto(fd, out, run.count, 0, reinterpret_cast<const sockaddr*>(&peer), sizeof peer),
            static_cast<ssize_t>(run.count));
        pollfd p{fd, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 1000), 1) << "snmpd did not answer";
        Bytes answer(kMaxResponseLength + 1);
        const ssize_t n = recv(fd, answer.data(), answer.size(), 0);
        ASSERT_GT(n, 0);
        answer.resize(static_cast<std::size_t>(n));
        EngineParameters engine;
        EXPECT_EQ(ReadDiscoveryReport(run, id, answer.data(), answer.size(), engine),
                  DiscoveryReport::kEngine);
        EXPECT_GE(engine.id_length, 5u);
        EXPECT_EQ(ReadDiscoveryReport(run, DiscoveryMsgId(run, position + 1), answer.data(),
                                      answer.size(), engine),
                  DiscoveryReport::kNone)
            << "the Report counted for another target's ID";
    }
    close(fd);
}

} // namespace
