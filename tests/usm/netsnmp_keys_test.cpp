// Keys from passphrases against net-snmp's own key functions (generate_Ku,
// generate_kul), for every protocol, passphrase lengths around the 64-octet
// block and engine IDs of several lengths. The SHA-2 values of the Windows
// table (usm_crypto_test.cpp) are net-snmp's too; this checks them here.
#include "snmp/usm_keys.h"
#include "usm/usm_test_support.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <gtest/gtest.h>

using namespace zephran;
using namespace zephran_test;

namespace {

// Pairs one authentication protocol as our enum has it with net-snmp's identifier for it; the name
// only labels failures. theirs points at net-snmp's own array, so nothing here owns it, and a bare
// pointer carries no length, which is why kProtocolOidLength goes with it in each call.
struct Protocol {
    AuthProtocol ours;
    const oid* theirs;
    const char* name;
};

const Protocol kProtocols[] = {
    {AuthProtocol::kMd5, usmHMACMD5AuthProtocol, "MD5"},
    {AuthProtocol::kSha1, usmHMACSHA1AuthProtocol, "SHA-1"},
    {AuthProtocol::kSha224, usmHMAC128SHA224AuthProtocol, "SHA-224"},
    {AuthProtocol::kSha256, usmHMAC192SHA256AuthProtocol, "SHA-256"},
    {AuthProtocol::kSha384, usmHMAC256SHA384AuthProtocol, "SHA-384"},
    {AuthProtocol::kSha512, usmHMAC384SHA512AuthProtocol, "SHA-512"},
};

// Every one of net-snmp's protocol identifiers has the same length.
constexpr u_int kProtocolOidLength = USM_AUTH_PROTO_MD5_LEN;

TEST(UsmKeysAgainstNetSnmp, KuAndKulEqualNetSnmpsForEveryProtocol) {
    // Eight octets is the shortest passphrase net-snmp accepts, so nothing shorter can be compared
    // here.
    const std::string passphrases[] = {"maplesyrup",         "12345678",
                                       std::string(63, 'p'), std::string(64, 'q'),
                                       std::string(65, 'r'), std::string(128, 's')};
    // These are 12, 13, 5 and 32 octets long; 5 and 32 are the ends of the range SNMP allows an
    // engine ID.
    const Bytes engine_ids[] = {FromHex("000000000000000000000002"),
                                FromHex("80001f8880e9630000d61ff449"), FromHex("8000000001"),
                                Bytes(32, 0x81)};
    for (const Protocol& p : kProtocols) {
        for (const std::string& pass : passphrases) {
            SCOPED_TRACE(std::string(p.name) + ", passphrase of " + std::to_string(pass.size()));
            u_char their_ku[kMaxDigestLength];
            // In and out: net-snmp reads the room from it and writes back the octets used, so it
            // must be set afresh for each passphrase.
            size_t their_ku_length = sizeof their_ku;
            ASSERT_EQ(generate_Ku(p.theirs, kProtocolOidLength,
                                  reinterpret_cast<const u_char*>(pass.data()), pass.size(),
                                  their_ku, &their_ku_length),
                      SNMPERR_SUCCESS);
            UsmKey ku;
            ASSERT_TRUE(PasswordToKey(p.ours, reinterpret_cast<const std::uint8_t*>(pass.data()),
                                      pass.size(), ku));
            // Comparing hex strings checks length and octets at once. A difference does not stop
            // the test, so the localised keys are still compared.
            EXPECT_EQ(ToHex(ku.octets, ku.length), ToHex(their_ku, their_ku_length));
            for (const Bytes& id : engine_ids) {
                u_char their_kul[kMaxDigestLength];
                size_t their_kul_length = sizeof their_kul;
                // Each library localises the Ku it derived itself, so an error in our Ku shows
                // here as well as above.
                ASSERT_EQ(generate_kul(p.theirs, kProtocolOidLength, id.data(), id.size(), their_ku,
                                       their_ku_length, their_kul, &their_kul_length),
                          SNMPERR_SUCCESS);
                UsmKey kul;
                ASSERT_TRUE(LocaliseKey(p.ours, ku, id.data(), id.size(), kul));
                EXPECT_EQ(ToHex(kul.octets, kul.length), ToHex(their_kul, their_kul_length))
                    << "engine ID " << ToHex(id.data(), id.size());
            }
        }
    }
}

} // namespace
