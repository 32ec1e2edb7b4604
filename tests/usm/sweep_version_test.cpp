// What version a sweep speaks: the settings' alone. A device whose engine an
// earlier SNMPv3 call left in the process's cache is still asked over
// SNMPv1 when no user is set. The sweep runs in this process against a
// FakeAgent on loopback, so that the test can fill the very cache it reads.
#include "snmp/engine_cache.h"
#include "snmp/host_lookup.h"
#include "support/fake_agent.h"
#include "support/printer_objects.h"
#include "zephran/zephran.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

using namespace zephran;
using namespace zephran_test;

namespace {

TEST(SweepVersion, AnSnmpV1SweepNeverTakesEnginesFromTheV3Cache) {
    ScopedEnvironmentVariable community("ZEPHRAN_SNMP_COMMUNITY", std::nullopt);
    ScopedEnvironmentVariable user("ZEPHRAN_SNMP_USER", std::nullopt);
    ScopedEnvironmentVariable trace("ZEPHRAN_TRACE", std::nullopt);
    FakeAgent agent;
    ASSERT_TRUE(agent.Start(AgentEndpoint{false, 0}));
    agent.Set(kSysDescrOid, AgentValue::OctetString("Velloc v1 only"));
    const std::string target = agent.Address() + ":" + std::to_string(agent.Port());

    // The engine an earlier SNMPv3 call of this process learnt for the device.
    DeviceSocketAddress device;
    ASSERT_EQ(ResolveDeviceAddress(target.c_str(), &device), ZEPHRAN_QUERY_OK);
    EngineRecord record;
    static const std::uint8_t kEngine[] = {0x80, 0x00, 0x1F, 0x88, 0x80, 0x27, 0x11};
    std::memcpy(record.engine.id, kEngine, sizeof kEngine);
    record.engine.id_length = sizeof kEngine;
    record.engine.boots = 3;
    record.engine.time = 100;
    record.learnt = EngineClock::now();
    TheEngineCache().Store(device, record);
    ASSERT_TRUE(TheEngineCache().Find(device, record));

    const char* targets[] = {target.c_str()};
    ZephranSweepResult result{};
    char description[64];
    const int answered = SweepSysDescr(targets, 1, 100, 1000, 0, &result, description,
                                       static_cast<std::uint32_t>(sizeof description));

    const std::vector<ReceivedRequest> got = agent.Requests();
    ASSERT_EQ(got.size(), 1u);
    ASSERT_GE(got[0].bytes.size(), 5u);
    EXPECT_EQ(got[0].bytes[4], 0x00) << "the request is not SNMPv1 (version octet)";
    EXPECT_TRUE(got[0].well_formed) << "the request is no SNMPv1 GetRequest";
    EXPECT_EQ(std::string(got[0].community.begin(), got[0].community.end()), "tavern");
    EXPECT_EQ(answered, 1);
    EXPECT_EQ(result.reason, ZEPHRAN_QUERY_OK);
    EXPECT_EQ(std::string(description, result.description_length), "Velloc v1 only");
}

} // namespace
