#include "fleet.h"

#include "platform.h"
#include "device_view.h"
#include "exit_status.h"
#include "output.h"
#include "render.h"
#include "text.h"
#include "watch.h"

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace zephran_tool {

namespace {

using Clock = std::chrono::steady_clock;

// Reports the printing thread takes off the results at one go.
constexpr std::size_t kReportsPerBatch = 256;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The device commands whose answers take more than one request.
bool ManyRequests(unsigned parts) {
    const unsigned single = kSysDescr | kFinisher | kDisk | kDuplex | kMemory | kPunch | kSpooler;
    return (parts & ~single) != 0 || (parts & (parts - 1)) != 0;
}

// An SNMPv3 run's settings in a device's report: the version, the user and
// the level, never a passphrase.
Json WithV3Settings(Json j, const RunSettings& s) {
    if (s.v3.v3) {
        Json snmp = Json::Object();
        snmp.Set("version", Json::Number(3));
        snmp.Set("user", Json::String(s.v3.user));
        snmp.Set("level", Json::String(s.v3.level));
        j.Set("snmp", snmp);
    }
    return j;
}

std::string TextWithV3Settings(std::string text, const RunSettings& s) {
    const std::size_t first_line = text.find('\n');
    if (s.v3.v3 && first_line != std::string::npos)
        text.insert(first_line + 1, "  Protocol               " + DescribeV3Settings(s.v3) + "\n");
    return text;
}

std::string Render(const DeviceView& v, const RunSettings& s) {
    switch (s.format) {
    case Format::kJson:
        return WithV3Settings(BuildJson(v, s.community_source), s).DumpLine() + "\n";
    case Format::kCsv:
        return CsvRow(v, s.csv_columns);
    case Format::kText:
        break;
    }
    return v.answered ? TextWithV3Settings(RenderText(v), s)
                      : RenderSilentText(v, s.community_source);
}

int RunSingle(const std::string& address, const RunSettings& s) {
    DeviceView view;
    {
        ProgressLine progress(StderrIsTerminal() && ManyRequests(s.parts));
        const std::string shown = TerminalText(address);
        view = Collect(address, s.parts, [&](const std::string& what) {
            progress.Show("zephran: asking " + shown + ": " + what + " ...");
        });
    }
    if (!view.answered)
        std::fprintf(stderr, "%s\n",
                     FailureLine(TerminalText(address), view.failure, s.community_source,
                                 s.v3.v3 ? DescribeV3Settings(s.v3) : "")
                         .c_str());
    // JSON and CSV give a silent device's object or row too, as for many.
    if (s.format == Format::kJson)
        WriteOutput(WithV3Settings(BuildJson(view, s.community_source), s).Dump() + "\n");
    else if (s.format == Format::kCsv)
        WriteOutput(CsvHeader(s.csv_columns) + CsvRow(view, s.csv_columns));
    else if (view.answered)
        WriteOutput(TextWithV3Settings(RenderText(view), s));
    return view.answered ? kExitAnswered : kExitNoAnswer;
}

// Which targets answer at all: one sweep of them all, watched so that
// Ctrl-C ends the run at once, whatever the sweep's length; nothing has
// been printed by then.
void SweepTargets(const TargetList& list, const RunSettings& s,
                  std::vector<ZephranSweepResult>& swept, QueryFailure& run_failure) {
    const std::size_t total = list.targets.size();
    std::vector<const char*> texts;
    texts.reserve(total);
    for (const Target& t : list.targets)
        texts.push_back(t.address.c_str());
    swept.assign(total, ZephranSweepResult{});
    // What the sweep can take at most: its sends and its wait, each round.
    const double bound =
        (static_cast<double>(total) / s.rate + s.sweep_timeout_ms / 1000.0) * (s.retries + 1);
    RunWatched(
        [&] {
            SweepSysDescr(texts.data(), static_cast<std::uint32_t>(total), s.rate,
                          s.sweep_timeout_ms, s.retries, swept.data(), nullptr, 0);
            run_failure = LastQueryFailure();
        },
        [&](double elapsed) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "zephran: sweeping %zu addresses, %.0f s elapsed, at most %.0f s left",
                          total, elapsed, bound > elapsed ? bound - elapsed : 0.0);
            return std::string(text);
        },
        "zephran: interrupted while sweeping " + std::to_string(total) + " addresses");
}

} // namespace

int RunDevices(const TargetList& list, const RunSettings& s) {
    if (s.single && list.targets.size() == 1)
        return RunSingle(list.targets[0].address, s);

    const std::size_t total = list.targets.size();
    // Reports of the devices asked in full; a silent target keeps only its
    // sweep's reason until it is printed, so that a /16 costs little memory.
    // Made once the sweep is over, so that they never sit beside its memory.
    std::vector<std::unique_ptr<DeviceView>> results;
    std::vector<std::optional<QueryFailure>> silent;
    std::vector<std::size_t> to_ask;
    CatchInterrupt();
    const auto start = Clock::now();
    {
        std::vector<ZephranSweepResult> swept;
        QueryFailure run_failure;
        SweepTargets(list, s, swept, run_failure);
        results.resize(total);
        silent.resize(total);
        for (std::size_t i = 0; i < total; ++i) {
            if (swept[i].answered == 1) {
                to_ask.push_back(i);
                continue;
            }
            silent[i] = run_failure.code != ZEPHRAN_QUERY_OK
                            ? run_failure
                            : QueryFailure{swept[i].reason, swept[i].detail,
                                           static_cast<int>(s.sweep_timeout_ms)};
        }
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> finished_count{0}, answered_count{0}; // for the progress line
    std::size_t workers_left = 0;

    auto work = [&] {
        while (!stop && !Interrupted()) {
            const std::size_t k = next++;
            if (k >= to_ask.size())
                break;
            const std::size_t i = to_ask[k];
            // After Ctrl-C the running devices end at their next question.
            DeviceView view = Collect(list.targets[i].address, s.parts, nullptr,
                                      [&] { return stop || Interrupted(); });
            if (!view.complete)
                break;
            answered_count += view.answered ? 1 : 0;
            ++finished_count;
            std::lock_guard<std::mutex> lock(mutex);
            results[i] = std::make_unique<DeviceView>(std::move(view));
            changed.notify_one();
        }
        std::lock_guard<std::mutex> lock(mutex);
        --workers_left;
        changed.notify_one();
    };
    finished_count = total - to_ask.size();
    const std::size_t count =
        std::min<std::size_t>(static_cast<std::size_t>(s.jobs), to_ask.size());
    workers_left = count;
    std::vector<std::thread> workers;
    for (std::size_t w = 0; w < count; ++w) {
        try {
            workers.emplace_back(work);
        } catch (const std::system_error&) {
            // Fewer workers than asked for still do the work.
            std::lock_guard<std::mutex> lock(mutex);
            workers_left -= count - w;
            break;
        }
    }
    if (workers.empty() && count > 0) {
        std::fprintf(stderr, "zephran: cannot start a worker thread\n");
        return kExitNoAnswer;
    }

    ProgressLine progress(StderrIsTerminal());
    if (s.format == Format::kCsv)
        WriteOutput(CsvHeader(s.csv_columns));
    std::vector<bool> group_answered(list.groups.size(), false);
    std::size_t done = 0, answered = 0, printed = 0, shown = 0;
    // A report to print: the device's own, or a silent target's from its
    // sweep reason. Under `mutex` while workers run.
    auto take_view = [&](std::size_t i) {
        if (results[i]) {
            DeviceView v = std::move(*results[i]);
            results[i].reset();
            return v;
        }
        DeviceView v;
        v.address = list.targets[i].address;
        v.parts = s.parts;
        v.failure = *silent[i];
        silent[i].reset();
        return v;
    };
    std::vector<bool> taken(total, false);
    // A target counts as done once its report is written (a write that
    // fails ends the run), or once it is known silent in a block.
    auto emit = [&](const DeviceView& v, std::size_t i) {
        if (v.answered || !list.groups[list.targets[i].group].range || s.all) {
            progress.Clear();
            WriteOutput((s.format == Format::kText && shown > 0 ? "\n" : "") + Render(v, s));
            ++shown;
        }
        ++done;
        taken[i] = true;
        if (v.answered) {
            ++answered;
            group_answered[list.targets[i].group] = true;
            for (const std::size_t g : list.targets[i].also_in)
                group_answered[g] = true;
        }
    };
    auto status_text = [&] {
        const double elapsed = Seconds(Clock::now() - start);
        // Two counters read apart: never more answered than done.
        const std::size_t finished = finished_count;
        const std::size_t yes = std::min<std::size_t>(answered_count, finished);
        char text[200];
        std::snprintf(text, sizeof text,
                      "zephran: %zu of %zu done, %zu answered, %zu silent, %.0f s elapsed",
                      finished, total, yes, finished - yes, elapsed);
        std::string out = text;
        if (finished > 0 && finished < total) {
            std::snprintf(text, sizeof text, ", about %.0f s left",
                          elapsed * static_cast<double>(total - finished) /
                              static_cast<double>(finished));
            out += text;
        }
        return out;
    };

    // Only this thread prints: reports leave in target order as soon as all
    // before them are done. It looks often at its output, so that a reader
    // that has gone stops the run before another device is asked.
    // Reports are taken a bounded batch at a time: the silent targets of a
    // block are all ready at once, and their reports made all together
    // would cost more than the whole sweep.
    auto shown_at = Clock::now();
    std::unique_lock<std::mutex> lock(mutex);
    bool more = false; // the last batch was full: go on without waiting
    while (printed < total) {
        if (!more)
            changed.wait_for(lock, kWatchPeriod);
        std::vector<DeviceView> ready;
        while (printed < total && ready.size() < kReportsPerBatch &&
               (results[printed] || silent[printed])) {
            ready.push_back(take_view(printed));
            ++printed;
        }
        more = ready.size() == kReportsPerBatch;
        const bool finished = workers_left == 0;
        lock.unlock();
        for (std::size_t k = 0; k < ready.size(); ++k)
            emit(ready[k], printed - ready.size() + k);
        if (finished && !more)
            break;
        if (StandardOutputGone())
            EndOnOutputFailure(EPIPE);
        if (Clock::now() - shown_at >= kProgressPeriod) {
            shown_at = Clock::now();
            progress.Show(status_text());
        }
        lock.lock();
    }
    if (lock.owns_lock())
        lock.unlock();
    for (std::thread& t : workers)
        t.join();
    // After Ctrl-C: what was done beyond the first gap.
    for (std::size_t i = printed; i < total; ++i) {
        if (results[i] || silent[i])
            emit(take_view(i), i);
    }
    progress.Clear();

    const double elapsed = Seconds(Clock::now() - start);
    if (Interrupted()) {
        // After the summary, every target neither reported nor known silent
        // (those that answered the sweep but were cut short or never asked),
        // one a line, so that nobody takes their absence for silence and a
        // script can ask them again.
        std::fprintf(
            stderr, "zephran: interrupted: %zu of %zu addresses done, %zu answered, %zu silent%s\n",
            done, total, answered, done - answered, done < total ? "; not done:" : "");
        for (const std::size_t i : to_ask) {
            if (!taken[i])
                std::fprintf(stderr, "%s\n", TerminalText(list.targets[i].address).c_str());
        }
        return kExitInterrupted;
    }
    if (s.format == Format::kText)
        std::fprintf(stderr, "zephran: %zu addresses, %zu answered, %zu silent, %.1f s\n", total,
                     answered, total - answered, elapsed);
    for (std::size_t g = 0; g < list.groups.size(); ++g) {
        if (!group_answered[g])
            return kExitNoAnswer;
    }
    return kExitAnswered;
}

} // namespace zephran_tool
