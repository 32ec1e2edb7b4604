// What both benchmark programs share: modes measured in interleaved rounds,
// and the "result KEY UNIT VALUE..." lines that scripts/bench tabulates.
#ifndef ZEPHRAN_BENCH_ROUNDS_H
#define ZEPHRAN_BENCH_ROUNDS_H

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace zephran_bench {

using Clock = std::chrono::steady_clock;

inline double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

inline void Emit(const std::string& key, const char* unit, const std::vector<double>& values) {
    std::printf("result %s %s", key.c_str(), unit);
    for (double v : values)
        std::printf(" %.4f", v);
    std::printf("\n");
    std::fflush(stdout);
}

[[noreturn]] inline void Fail(const std::string& what) {
    std::fprintf(stderr, "benchmark: %s\n", what.c_str());
    std::exit(1);
}

// One way of making a call; a call that fails stops the benchmark, since its
// figures would mean nothing.
struct Mode {
    std::string key;
    std::function<bool()> call;
    std::vector<double> per_call_us;
};

// A B C ... then C B A ..., so that drift in the machine's load falls on
// every mode alike. Emits the microseconds per call of every round.
inline void RunInterleaved(std::vector<Mode>& modes, int rounds, int calls_per_round) {
    for (int r = 0; r < rounds; ++r) {
        for (std::size_t k = 0; k < modes.size(); ++k) {
            Mode& m = modes[r % 2 == 0 ? k : modes.size() - 1 - k];
            const auto start = Clock::now();
            for (int i = 0; i < calls_per_round; ++i) {
                if (!m.call())
                    Fail(m.key + ": a call failed");
            }
            m.per_call_us.push_back(SecondsSince(start) * 1e6 / calls_per_round);
        }
    }
    for (const Mode& m : modes)
        Emit(m.key, "us", m.per_call_us);
}

} // namespace zephran_bench

#endif
