// SNMPv3 beside SNMPv1 and beside net-snmp, against snmpd with an authPriv
// SHA-256/AES user: a GetSysDescr per call once the engine is known, net-snmp's
// synchronous v3 GET with a session per call, and a v1 GetSysDescr to the same
// snmpd, in interleaved rounds; then the first query to a device (discovery)
// and the CPU time of one key derivation. Prints "result KEY UNIT VALUE..."
// lines as zephran_side_by_side does.
//
//   zephran_v3_bench DEVICE [--quick]
//   zephran_v3_bench DEVICE --first     one timed call of a fresh process
#include "snmp/usm_keys.h"
#include "zephran/zephran.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr char kUser[] = "zephran-SHA-256-priv";
constexpr char kAuth[] = "zephran auth SHA-256";
constexpr char kPriv[] = "zephran priv SHA-256";
const oid kSysDescr[] = {1, 3, 6, 1, 2, 1, 1, 1, 0};

void UseV3(bool on) {
    if (on) {
        setenv("ZEPHRAN_SNMP_USER", kUser, 1);
        setenv("ZEPHRAN_SNMP_AUTH", (std::string("SHA-256:") + kAuth).c_str(), 1);
        setenv("ZEPHRAN_SNMP_PRIV", (std::string("AES:") + kPriv).c_str(), 1);
    } else {
        unsetenv("ZEPHRAN_SNMP_USER");
        unsetenv("ZEPHRAN_SNMP_AUTH");
        unsetenv("ZEPHRAN_SNMP_PRIV");
    }
}

bool Library(const std::string& device) {
    char text[256];
    short length = 0;
    return GetSysDescr(device.c_str(), sizeof text, text, &length) == 1;
}

// net-snmp as an application uses it for one question: a session, its own
// discovery, one synchronous GET, the session closed.
bool NetSnmp(const std::string& device) {
    netsnmp_session s;
    snmp_sess_init(&s);
    s.peername = const_cast<char*>(device.c_str());
    s.version = SNMP_VERSION_3;
    s.securityName = const_cast<char*>(kUser);
    s.securityNameLen = std::strlen(kUser);
    s.securityLevel = SNMP_SEC_LEVEL_AUTHPRIV;
    s.securityAuthProto = const_cast<oid*>(usmHMAC192SHA256AuthProtocol);
    s.securityAuthProtoLen = USM_AUTH_PROTO_SHA_LEN;
    s.securityAuthKeyLen = USM_AUTH_KU_LEN;
    s.securityPrivProto = const_cast<oid*>(usmAESPrivProtocol);
    s.securityPrivProtoLen = USM_PRIV_PROTO_AES_LEN;
    s.securityPrivKeyLen = USM_PRIV_KU_LEN;
    if (generate_Ku(s.securityAuthProto, static_cast<u_int>(s.securityAuthProtoLen),
                    reinterpret_cast<const u_char*>(kAuth), std::strlen(kAuth), s.securityAuthKey,
                    &s.securityAuthKeyLen) != SNMPERR_SUCCESS ||
        generate_Ku(s.securityAuthProto, static_cast<u_int>(s.securityAuthProtoLen),
                    reinterpret_cast<const u_char*>(kPriv), std::strlen(kPriv), s.securityPrivKey,
                    &s.securityPrivKeyLen) != SNMPERR_SUCCESS)
        return false;
    void* handle = snmp_sess_open(&s);
    if (handle == nullptr)
        return false;
    netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GET);
    snmp_add_null_var(pdu, kSysDescr, sizeof kSysDescr / sizeof kSysDescr[0]);
    netsnmp_pdu* response = nullptr;
    const bool ok = snmp_sess_synch_response(handle, pdu, &response) == STAT_SUCCESS &&
                    response != nullptr && response->errstat == SNMP_ERR_NOERROR;
    if (response != nullptr)
        snmp_free_pdu(response);
    snmp_sess_close(handle);
    return ok;
}

// Mean microseconds per call of `calls` calls.
double Time(const std::function<bool()>& call, int calls) {
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < calls; ++i) {
        if (!call()) {
            std::fprintf(stderr, "zephran_v3_bench: a call failed\n");
            std::exit(1);
        }
    }
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / calls;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: zephran_v3_bench DEVICE [--quick|--first]\n");
        return 2;
    }
    const std::string device = argv[1];
    const std::string mode = argc > 2 ? argv[2] : "";
    unsetenv("ZEPHRAN_SNMP_COMMUNITY");
    if (mode == "--first") {
        UseV3(true);
        std::printf("%.1f\n", Time([&] { return Library(device); }, 1));
        return 0;
    }
    init_snmp("zephran_v3_bench");
    const bool quick = mode == "--quick";
    const int rounds = quick ? 2 : 10, calls = quick ? 20 : 300;
    UseV3(true);
    Library(device); // the engine learnt once
    std::vector<double> v3, v1, netsnmp;
    for (int r = 0; r < rounds; ++r) {
        UseV3(true);
        v3.push_back(Time([&] { return Library(device); }, calls));
        netsnmp.push_back(Time([&] { return NetSnmp(device); }, calls / 3 + 1));
        UseV3(false);
        v1.push_back(Time([&] { return Library(device); }, calls));
    }
    auto print = [](const char* key, const std::vector<double>& values) {
        std::printf("result %s us", key);
        for (double v : values)
            std::printf(" %.1f", v);
        std::printf("\n");
    };
    print("v3_sysdescr", v3);
    print("netsnmp_v3_get_session_per_call", netsnmp);
    print("v1_sysdescr_same_snmpd", v1);

    // One derivation of a key from a passphrase: CPU time, per protocol.
    for (const auto& [name, protocol] : {std::pair{"md5", zephran::AuthProtocol::kMd5},
                                         {"sha1", zephran::AuthProtocol::kSha1},
                                         {"sha256", zephran::AuthProtocol::kSha256},
                                         {"sha512", zephran::AuthProtocol::kSha512}}) {
        zephran::UsmKey key;
        const std::clock_t start = std::clock();
        zephran::PasswordToKey(protocol, reinterpret_cast<const std::uint8_t*>(kAuth),
                               std::strlen(kAuth), key);
        std::printf("result key_derivation_%s_cpu us %.1f\n", name,
                    1e6 * static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC);
    }
    return 0;
}
