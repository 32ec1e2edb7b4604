// Asks every target's device, one device per worker at a time, and prints
// the reports in target order whatever order the answers come in.
#ifndef ZEPHRAN_TOOL_FLEET_H
#define ZEPHRAN_TOOL_FLEET_H

#include "targets.h"
#include "v3_options.h"

#include <chrono>
#include <string>

namespace zephran_tool {

inline constexpr int kDefaultJobs = 32;
inline constexpr int kMostJobs = 256;
// The sweep that finds which targets answer before any is asked in full.
inline constexpr unsigned kDefaultRate = 1000; // requests per second
inline constexpr unsigned kMostRate = 100000;
inline constexpr unsigned kDefaultSweepTimeoutMs = 3000;
inline constexpr unsigned kDefaultRetries = 0;

enum class Format { kText, kJson, kCsv };

struct RunSettings {
    unsigned parts = 0;
    unsigned csv_columns = 0;
    Format format = Format::kText;
    bool pretty = false; // JSON indented, for people
    bool all = false;    // report the silent addresses of blocks too
    int jobs = kDefaultJobs;
    unsigned rate = kDefaultRate;
    unsigned sweep_timeout_ms = kDefaultSweepTimeoutMs;
    unsigned retries = kDefaultRetries;
    // One address named on the command line: asked without a sweep, the
    // reason on stderr when it gives no usable answer, and in text no
    // summary.
    bool single = false;
    // When the run began (before any discovery), for the summary's time.
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    std::string community_source;
    V3RunSettings v3; // what an SNMPv3 run goes with, shown in its reports
};

// Sweeps the targets first, then asks those that answered in full, `jobs`
// at a time. The exit status (exit_status.h): kExitNoAnswer when a named
// device was silent or refused, a block had no device that answered, or a
// device of a block refused; else kExitPartial when a field of a device that
// answered could not be read, else kExitAnswered; kExitInterrupted after
// Ctrl-C; a failed write ends the run.
int RunDevices(const TargetList& list, const RunSettings& settings);

} // namespace zephran_tool

#endif
