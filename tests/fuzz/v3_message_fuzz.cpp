// Fuzz target: the SNMPv3 decoder. The first input octet chooses what the
// rest is: even, a whole datagram as anyone could send it; odd, the plaintext
// of a scoped PDU, which is encrypted and authenticated here with the user's
// fixed keys, so that the decoder's checks after decryption are reached too.
// Either way the result is an answer within its bounds or the failure form.
#include "snmp/ber_writer.h"
#include "snmp/snmp_v3_codec.h"
#include "fuzz/response_invariants.h"

#include <cstdlib>
#include <cstring>

using namespace zephran;

namespace {

constexpr std::uint32_t kMsgId = 0x73f44f17;
constexpr std::uint32_t kRequestId = 0x310a7c83;
const std::uint8_t kEngineId[] = {0x80, 0x00, 0x1f, 0x88, 0x80, 0x38, 0xc6, 0x85, 0x49,
                                  0x3e, 0xfc, 0x25, 0x6b, 0x00, 0x00, 0x00, 0x00};
const std::uint8_t kSalt[kSaltLength] = {1, 2, 3, 4, 5, 6, 7, 8};

struct Fixture {
    UsmUser user;
    EngineParameters engine;

    Fixture() {
        static const char kName[] = "sha256priv";
        std::memcpy(user.name, kName, sizeof kName - 1);
        user.name_length = sizeof kName - 1;
        user.level = SecurityLevel::kAuthPriv;
        user.auth = AuthProtocol::kSha256;
        user.priv = PrivProtocol::kAes128;
        std::memcpy(engine.id, kEngineId, sizeof kEngineId);
        engine.id_length = sizeof kEngineId;
        engine.boots = 1;
        engine.time = 7;
        UsmKey ku;
        if (!PasswordToKey(user.auth, reinterpret_cast<const std::uint8_t*>("sha256authpass"), 14,
                           ku) ||
            !LocaliseKey(user.auth, ku, kEngineId, sizeof kEngineId, user.auth_key) ||
            !PasswordToKey(user.auth, reinterpret_cast<const std::uint8_t*>("sha256privpass"), 14,
                           ku) ||
            !LocaliseKey(user.auth, ku, kEngineId, sizeof kEngineId, user.priv_key))
            std::abort();
    }
};

// An authPriv message around `plain`, as the agent of the fixture would send it.
std::size_t Seal(const Fixture& f, const std::uint8_t* plain, std::size_t count,
                 std::uint8_t* out) {
    std::uint8_t key[kAesKeyLength], iv[kAesBlockLength], sealed[kMaxResponseLength];
    std::memcpy(key, f.user.priv_key.octets, kAesKeyLength);
    for (int i = 0; i < 4; ++i) {
        iv[i] = static_cast<std::uint8_t>(f.engine.boots >> (24 - 8 * i));
        iv[4 + i] = static_cast<std::uint8_t>(f.engine.time >> (24 - 8 * i));
    }
    std::memcpy(iv + 8, kSalt, kSaltLength);
    if (!AesCfb128(true, key, iv, plain, count, sealed))
        std::abort();
    BerWriter w(out, kMaxResponseLength);
    w.OctetString(sealed, count);
    const std::size_t security = w.Mark();
    w.OctetString(kSalt, kSaltLength);
    const std::uint8_t zeros[kMaxDigestLength] = {};
    const std::size_t mac_length = MacLength(f.user.auth);
    w.OctetString(zeros, mac_length);
    const std::size_t mac_from_end = w.Mark() - 2;
    w.OctetString(f.user.name, f.user.name_length);
    w.Integer(f.engine.time);
    w.Integer(f.engine.boots);
    w.OctetString(f.engine.id, f.engine.id_length);
    w.Wrap(0x30, security);
    w.Wrap(0x04, security);
    const std::size_t header = w.Mark();
    w.Integer(3);
    const std::uint8_t flags = 0x03;
    w.OctetString(&flags, 1);
    w.Integer(1472);
    w.Integer(kMsgId);
    w.Wrap(0x30, header);
    w.Integer(3);
    w.Wrap(0x30, 0);
    if (!w.ok())
        return 0;
    const std::size_t length = w.size();
    std::memmove(out, w.data(), length);
    std::uint8_t mac[kMaxDigestLength];
    if (!ComputeHmac(f.user.auth, f.user.auth_key.octets, f.user.auth_key.length, out, length, mac))
        std::abort();
    std::memcpy(out + length - mac_from_end, mac, mac_length);
    return length;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Fixture fixture;
    if (size < 1 || size - 1 > kMaxResponseLength)
        return 0;
    std::uint8_t message[kMaxResponseLength];
    const std::uint8_t* datagram = data + 1;
    std::size_t count = size - 1;
    const bool sealed = (data[0] & 1) != 0;
    if (sealed) {
        count = Seal(fixture, data + 1, size - 1, message);
        if (count == 0)
            return 0;
        datagram = message;
    }
    const V3Expectation expected{kMsgId, kRequestId, &fixture.user, &fixture.engine};
    SnmpResponse r;
    const V3Answer a = ParseV3Message(datagram, count, expected, r);
    // A message sealed with the user's keys always passes the MAC.
    if (sealed && a.kind == V3AnswerKind::kIgnored &&
        a.reason.code == ZEPHRAN_QUERY_V3_WRONG_DIGEST)
        std::abort();
    if (a.engine.id_length > kMaxEngineIdLength)
        std::abort();
    if (r.status == 0 && (a.kind != V3AnswerKind::kResponse || a.reason.code != ZEPHRAN_QUERY_OK))
        std::abort();
    zephran_fuzz::CheckResponseBounds(r, count);
    return 0;
}
