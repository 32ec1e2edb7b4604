// What the tool does while the library works: a progress line on a
// terminal, Ctrl-C, and a reader of the output that has gone.
#ifndef ZEPHRAN_TOOL_WATCH_H
#define ZEPHRAN_TOOL_WATCH_H

#include <chrono>
#include <functional>
#include <string>

namespace zephran_tool {

// How often the tool looks at Ctrl-C and at its output while it waits, and
// how often the progress line changes.
inline constexpr auto kWatchPeriod = std::chrono::milliseconds(50);
inline constexpr auto kProgressPeriod = std::chrono::milliseconds(200);

// A one-line indicator on stderr, only when enabled (stderr a terminal).
// Whatever goes to stdout is written with the line cleared first.
class ProgressLine {
public:
    explicit ProgressLine(bool enabled) : enabled_(enabled) {}
    ~ProgressLine() { Clear(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;
    void Show(const std::string& text);
    void Clear();

private:
    bool enabled_;
    bool shown_ = false;
};

// Runs `work` (a library call that cannot be called off) on a thread of its
// own and waits for it, with `progress(elapsed seconds)` shown on a terminal
// when given. The first Ctrl-C meanwhile puts `interrupted` on stderr and
// ends the process with kExitInterrupted; a reader of stdout that has gone
// ends it as an output failure. Without a thread, `work` runs here.
void RunWatched(const std::function<void()>& work,
                const std::function<std::string(double)>& progress, const std::string& interrupted);

} // namespace zephran_tool

#endif
