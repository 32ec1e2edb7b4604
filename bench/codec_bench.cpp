// How long building a request, checking an answer and reading a device
// address text take.
#include "snmp/device_address.h"
#include "snmp/snmp_codec.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace zephran;

namespace {

const SnmpCommunity kTavern{{'t', 'a', 'v', 'e', 'r', 'n'}, 6};
const std::uint8_t kFinisher[] = {0x2B, 0x06, 0x01, 0x04, 0x01, 0x9E, 0x4D, 0x83, 0x15,
                                  0x01, 0x06, 0x0A, 0x01, 0x01, 0x09, 0x01, 0x01};

void BM_BuildSnmpRequest(benchmark::State& state) {
    std::uint8_t datagram[kMaxRequestLength];
    SnmpRequestFrame frame{};
    frame.request_id = kSnmpRequestId;
    frame.pdu_tag = kGetRequestTag;
    frame.oid = kFinisher;
    frame.oid_length = sizeof kFinisher;
    frame.total_length = static_cast<std::int16_t>(SnmpRequestLength(sizeof kFinisher));
    frame.datagram = datagram;
    for (auto _ : state) {
        BuildSnmpRequest(frame, kTavern);
        benchmark::DoNotOptimize(datagram);
    }
}
BENCHMARK(BM_BuildSnmpRequest);

// A 200-octet description: close to the longest answer that is accepted.
void BM_ParseSnmpResponse(benchmark::State& state) {
    std::vector<std::uint8_t> d = {0x30, 0x81, 0xF5, 0x02, 0x01, 0x00, 0x04, 0x06, 't',  'a',
                                   'v',  'e',  'r',  'n',  0xA2, 0x81, 0xE7, 0x02, 0x04, 0x00,
                                   0x00, 0x00, 0x11, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x30,
                                   0x81, 0xD8, 0x30, 0x81, 0xD5, 0x06, 0x08, 0x2B, 0x06, 0x01,
                                   0x02, 0x01, 0x01, 0x01, 0x00, 0x04, 0x81, 0xC8};
    d.insert(d.end(), 200, 'x');
    for (auto _ : state) {
        SnmpResponse r = ParseSnmpResponse(d.data(), d.size(), kTavern);
        benchmark::DoNotOptimize(r);
        if (r.status != 0)
            state.SkipWithError("answer rejected");
    }
}
BENCHMARK(BM_ParseSnmpResponse);

// The part of every request's address handling that precedes the platform's
// own parser: for a dotted IPv4 text, one scan for a colon.
void BM_SplitDeviceAddress(benchmark::State& state, const char* text) {
    for (auto _ : state) {
        DeviceAddressParts parts;
        const bool ok = SplitDeviceAddress(text, &parts);
        benchmark::DoNotOptimize(parts);
        if (!ok)
            state.SkipWithError("text refused");
    }
}
BENCHMARK_CAPTURE(BM_SplitDeviceAddress, dotted_ipv4, "192.0.2.5");
BENCHMARK_CAPTURE(BM_SplitDeviceAddress, ipv4_with_port, "192.0.2.5:1161");
BENCHMARK_CAPTURE(BM_SplitDeviceAddress, bracketed_ipv6_with_port, "[2001:db8::5]:1161");

} // namespace

BENCHMARK_MAIN();
