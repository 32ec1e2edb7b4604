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

// The run's SNMP settings on every row: the version as a string, and for
// SNMPv3 the user and the level, never a passphrase.
Json WithSnmp(Json j, const RunSettings& s) {
    Json snmp = Json::Object();
    snmp.Set("version", Json::String(s.v3.v3 ? "3" : "1"));
    if (s.v3.v3) {
        snmp.Set("user", Json::String(s.v3.user));
        snmp.Set("level", Json::String(s.v3.level));
    }
    j.Set("snmp", snmp);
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
    case Format::kJson: {
        const Json j = WithSnmp(BuildJson(v, s.community_source), s);
        return (s.pretty ? j.Dump() : j.DumpLine()) + "\n";
    }
    case Format::kCsv:
        return CsvRow(v, s.csv_columns, s.community_source);
    case Format::kText:
        break;
    }
    return v.answered ? TextWithV3Settings(RenderText(v, s.community_source), s)
                      : RenderUnansweredText(v, s.community_source);
}

// The devices of a run by what became of them, as the summary says it.
struct Tally {
    std::size_t answered = 0, partial = 0, refused = 0, silent = 0;
    void Count(DeviceStatus status) {
        ++(status == DeviceStatus::kComplete  ? answered
           : status == DeviceStatus::kPartial ? partial
           : status == DeviceStatus::kRefused ? refused
                                              : silent);
    }
    std::size_t done() const { return answered + partial + refused + silent; }
    std::string Text() const {
        return std::to_string(answered) + " answered, " + std::to_string(partial) + " partial, " +
               std::to_string(refused) + " refused, " + std::to_string(silent) + " silent";
    }
};

void PrintSummary(std::size_t total, const Tally& tally, const RunSettings& s) {
    const double elapsed = Seconds(Clock::now() - s.started);
    std::fprintf(stderr, "zephran: %zu %s, %s, %.1f s\n", total,
                 total == 1 ? "address" : "addresses", tally.Text().c_str(), elapsed);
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
    // JSON and CSV give a silent device's object or row too, as for many,
    // and the summary.
    if (s.format == Format::kCsv)
        WriteOutput(CsvHeader(s.csv_columns) + Render(view, s));
    else if (s.format == Format::kJson || view.answered)
        WriteOutput(Render(view, s));
    if (s.format != Format::kText) {
        Tally tally;
        tally.Count(view.Status());
        PrintSummary(1, tally, s);
    }
    if (!view.answered)
        return kExitNoAnswer;
    return view.Status() == DeviceStatus::kPartial ? kExitPartial : kExitAnswered;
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
    {
        std::vector<ZephranSweepResult> swept;
        QueryFailure run_failure;
        SweepTargets(list, s, swept, run_failure);
        // A row that shares another's request shares its answer too.
        for (const SharedTarget& t : list.shared)
            swept[t.row] = swept[t.asked];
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
    // For the progress line: the devices that answered the sweep and have
    // been asked in full, and those of them that are partial.
    std::atomic<std::size_t> asked_count{0}, partial_count{0};
    std::size_t workers_left = 0;

    // The rows that share a request, by the row asked for them.
    std::vector<SharedTarget> sharers = list.shared;
    std::sort(sharers.begin(), sharers.end(),
              [](const SharedTarget& a, const SharedTarget& b) { return a.asked < b.asked; });
    auto shares = [&](std::size_t i) {
        return std::binary_search(
            list.shared.begin(), list.shared.end(), SharedTarget{i, 0},
            [](const SharedTarget& a, const SharedTarget& b) { return a.row < b.row; });
    };

    auto work = [&] {
        while (!stop && !Interrupted()) {
            const std::size_t k = next++;
            if (k >= to_ask.size())
                break;
            const std::size_t i = to_ask[k];
            if (shares(i))
                continue; // reported with the row asked for it
            // After Ctrl-C the running devices end at their next question.
            // It answered the sweep: a question lost on the way is that
            // field's failure, not the device's silence.
            DeviceView view = Collect(
                list.targets[i].address, s.parts, nullptr, [&] { return stop || Interrupted(); },
                true);
            if (!view.complete)
                break;
            // The same report in each row of the device, under the row's text.
            std::vector<std::pair<std::size_t, std::unique_ptr<DeviceView>>> copies;
            const auto asked = [](const SharedTarget& a, std::size_t row) { return a.asked < row; };
            for (auto at = std::lower_bound(sharers.begin(), sharers.end(), i, asked);
                 at != sharers.end() && at->asked == i; ++at) {
                auto copy = std::make_unique<DeviceView>(view);
                copy->address = list.targets[at->row].address;
                copies.emplace_back(at->row, std::move(copy));
            }
            partial_count +=
                (view.Status() == DeviceStatus::kPartial ? 1 : 0) * (1 + copies.size());
            asked_count += 1 + copies.size();
            std::lock_guard<std::mutex> lock(mutex);
            results[i] = std::make_unique<DeviceView>(std::move(view));
            for (auto& [row, copy] : copies)
                results[row] = std::move(copy);
            changed.notify_one();
        }
        std::lock_guard<std::mutex> lock(mutex);
        --workers_left;
        changed.notify_one();
    };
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
    bool block_refused = false;
    Tally tally;
    std::size_t printed = 0, shown = 0;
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
    // fails ends the run), or once it is known silent in a block. A device
    // that refused is shown in a block too: it is there, but set up for
    // other settings.
    auto emit = [&](const DeviceView& v, std::size_t i) {
        const DeviceStatus status = v.Status();
        const bool in_block = list.groups[list.targets[i].group].range;
        if (v.answered || status == DeviceStatus::kRefused || !in_block || s.all) {
            progress.Clear();
            WriteOutput((s.format == Format::kText && shown > 0 ? "\n" : "") + Render(v, s));
            ++shown;
        }
        tally.Count(status);
        taken[i] = true;
        if (status == DeviceStatus::kRefused && in_block)
            block_refused = true;
        if (v.answered) {
            group_answered[list.targets[i].group] = true;
            for (const std::size_t g : list.targets[i].also_in)
                group_answered[g] = true;
        }
    };
    const std::size_t to_ask_total = to_ask.size();
    auto status_text = [&] {
        const double elapsed = Seconds(Clock::now() - s.started);
        const std::size_t asked = asked_count;
        char text[200];
        std::snprintf(text, sizeof text,
                      "zephran: %zu of %zu addresses answered the sweep, %zu of them asked "
                      "(%zu partial), %.0f s elapsed",
                      to_ask_total, total, asked, std::min<std::size_t>(partial_count, asked),
                      elapsed);
        std::string out = text;
        if (asked > 0 && asked < to_ask_total) {
            std::snprintf(text, sizeof text, ", about %.0f s left",
                          elapsed * static_cast<double>(to_ask_total - asked) /
                              static_cast<double>(asked));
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

    if (Interrupted()) {
        // After the summary, every target neither reported nor known silent
        // (those that answered the sweep but were cut short or never asked),
        // one a line, so that nobody takes their absence for silence and a
        // script can ask them again.
        std::fprintf(stderr, "zephran: interrupted: %zu of %zu addresses done, %s%s\n",
                     tally.done(), total, tally.Text().c_str(),
                     tally.done() < total ? "; not done:" : "");
        for (const std::size_t i : to_ask) {
            if (!taken[i])
                std::fprintf(stderr, "%s\n", TerminalText(list.targets[i].address).c_str());
        }
        return kExitInterrupted;
    }
    PrintSummary(total, tally, s);
    for (std::size_t g = 0; g < list.groups.size(); ++g) {
        if (!group_answered[g])
            return kExitNoAnswer;
    }
    if (block_refused)
        return kExitNoAnswer;
    return tally.partial > 0 ? kExitPartial : kExitAnswered;
}

} // namespace zephran_tool
