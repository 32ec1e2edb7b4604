#include "watch.h"

#include "exit_status.h"
#include "output.h"
#include "platform.h"

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

namespace zephran_tool {

void ProgressLine::Show(const std::string& text) {
    if (!enabled_)
        return;
    std::fprintf(stderr, "\r\x1b[K%s", text.c_str());
    std::fflush(stderr);
    shown_ = true;
}

void ProgressLine::Clear() {
    if (shown_)
        std::fputs("\r\x1b[K", stderr);
    shown_ = false;
}

void RunWatched(const std::function<void()>& work,
                const std::function<std::string(double)>& progress,
                const std::string& interrupted) {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    auto run = [&] {
        work();
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        changed.notify_one();
    };
    std::thread worker;
    try {
        worker = std::thread(run);
    } catch (const std::system_error&) {
        run(); // without a thread, Ctrl-C waits for the work's end
    }
    ProgressLine line(progress && StderrIsTerminal());
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto shown = start;
    std::unique_lock<std::mutex> lock(mutex);
    while (!done) {
        changed.wait_for(lock, kWatchPeriod);
        if (done)
            break;
        if (Interrupted()) {
            line.Clear();
            std::fprintf(stderr, "%s\n", interrupted.c_str());
            std::fflush(stderr);
            // The work cannot be called off; the process ends around it.
            std::_Exit(kExitInterrupted);
        }
        if (StandardOutputGone())
            EndOnOutputFailure(EPIPE);
        const auto now = Clock::now();
        if (progress && now - shown >= kProgressPeriod) {
            shown = now;
            line.Show(progress(std::chrono::duration<double>(now - start).count()));
        }
    }
    lock.unlock();
    if (worker.joinable())
        worker.join();
}

} // namespace zephran_tool
