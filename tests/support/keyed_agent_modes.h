// The keyed agent's device faults (tests/support/keyed_agent.cpp describes
// each), shared by the agent and its tests. tests/e2e/CMakeLists.txt puts
// them on consecutive addresses in this order.
#ifndef ZEPHRAN_TESTS_SUPPORT_KEYED_AGENT_MODES_H
#define ZEPHRAN_TESTS_SUPPORT_KEYED_AGENT_MODES_H

namespace zephran_test {

enum class KeyedMode {
    kAnswer,
    kBootsMax,
    kBootsBehind,
    kTimeBehind,
    kWindowReports,
    kMute,
    kDecryption,
    kReportsFirst,
    kPlanter,
    kBehindThenReports,
};

// Each mode's name on the agent's command line, in the enum's order.
inline constexpr const char* kKeyedModeNames[] = {
    "answer", "boots-max",  "boots-behind",  "time-behind", "window-reports",
    "mute",   "decryption", "reports-first", "planter",     "behind-then-reports",
};

} // namespace zephran_test

#endif
