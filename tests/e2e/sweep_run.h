// A sweep as the end-to-end tests run it, and what asking one target alone
// gives, so that the two can be compared target by target.
#ifndef ZEPHRAN_TESTS_E2E_SWEEP_RUN_H
#define ZEPHRAN_TESTS_E2E_SWEEP_RUN_H

#include "zephran/zephran.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zephran_test {

// A description slot that never cuts a description.
inline constexpr std::uint32_t kSweepStride = ZEPHRAN_MAX_ANSWER_SIZE;

struct SweepRun {
    int answered = 0;
    int reason = -1;
    int detail = -1;
    long long ms = 0;
    std::vector<ZephranSweepResult> results;
    std::vector<char> descriptions;

    std::string Description(std::size_t i) const {
        const char* at = descriptions.data() + i * kSweepStride;
        return std::string(at, results[i].description_length);
    }
};

inline SweepRun RunSweep(const std::vector<std::string>& targets, std::uint32_t rate,
                         std::uint32_t timeout_ms, std::uint32_t retries) {
    SweepRun run;
    std::vector<const char*> texts;
    for (const std::string& t : targets)
        texts.push_back(t.c_str());
    run.results.resize(targets.size());
    run.descriptions.assign(targets.size() * kSweepStride, '\0');
    const auto start = std::chrono::steady_clock::now();
    run.answered =
        SweepSysDescr(texts.data(), static_cast<std::uint32_t>(texts.size()), rate, timeout_ms,
                      retries, run.results.data(), run.descriptions.data(), kSweepStride);
    run.ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::steady_clock::now() - start)
                 .count();
    run.reason = GetLastQueryError(&run.detail);
    return run;
}

// What GetSysDescr and GetLastQueryError say about one target.
struct OneByOne {
    int result = 0;
    int reason = 0;
    int detail = 0;
    short length = 0;
    std::string text;
};

inline OneByOne AskAlone(const std::string& address) {
    OneByOne one;
    std::vector<char> buffer(kSweepStride);
    one.result = GetSysDescr(address.c_str(), static_cast<unsigned short>(buffer.size()),
                             buffer.data(), &one.length);
    one.reason = GetLastQueryError(&one.detail);
    if (one.result == 1)
        one.text.assign(buffer.data(), static_cast<std::size_t>(one.length));
    return one;
}

// The sweep's word on target i is the one GetSysDescr gave alone: its
// reason, its detail and, where it read one, its description.
inline void ExpectAsAlone(const SweepRun& run, std::size_t i, const OneByOne& alone) {
    const ZephranSweepResult& r = run.results[i];
    EXPECT_EQ(r.reason, alone.reason);
    EXPECT_EQ(r.detail, alone.detail);
    if (alone.result == 1) {
        EXPECT_EQ(r.answered, 1);
        EXPECT_EQ(r.description_length, alone.length);
        EXPECT_EQ(run.Description(i), alone.text);
    }
}

} // namespace zephran_test

#endif
