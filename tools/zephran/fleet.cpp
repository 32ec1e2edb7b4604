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

// A run over many targets in three stages: the sweep that finds which
// answer, the workers that ask those in full, and this thread that prints
// the reports in target order as they become ready.
class FleetRun {
public:
    FleetRun(const TargetList& list, const RunSettings& s)
        : list_(list), s_(s), total_(list.targets.size()) {}
    FleetRun(const FleetRun&) = delete;
    FleetRun& operator=(const FleetRun&) = delete;

    int Run() {
        CatchInterrupt();
        Sweep();
        if (!StartAsking()) {
            std::fprintf(stderr, "zephran: cannot start a worker thread\n");
            return kExitNoAnswer;
        }
        PrintInOrder();
        return Conclude();
    }

private:
    // Which targets answered the sweep: those are asked in full, the others
    // keep only their sweep's reason until printed, so that a /16 costs
    // little memory. The reports are made once the sweep is over, so that
    // they never sit beside its memory.
    void Sweep() {
        std::vector<ZephranSweepResult> swept;
        QueryFailure run_failure;
        SweepTargets(list_, s_, swept, run_failure);
        // A row that shares another's request shares its answer too.
        for (const SharedTarget& t : list_.shared)
            swept[t.row] = swept[t.asked];
        results_.resize(total_);
        silent_.resize(total_);
        for (std::size_t i = 0; i < total_; ++i) {
            if (swept[i].answered == 1) {
                to_ask_.push_back(i);
                continue;
            }
            silent_[i] = run_failure.code != ZEPHRAN_QUERY_OK
                             ? run_failure
                             : QueryFailure{swept[i].reason, swept[i].detail,
                                            static_cast<int>(s_.sweep_timeout_ms)};
        }
        // The rows that share a request, by the row asked for them.
        sharers_ = list_.shared;
        std::sort(sharers_.begin(), sharers_.end(),
                  [](const SharedTarget& a, const SharedTarget& b) { return a.asked < b.asked; });
    }

    // Starts up to `jobs` workers; false when not one could start.
    bool StartAsking() {
        const std::size_t count =
            std::min<std::size_t>(static_cast<std::size_t>(s_.jobs), to_ask_.size());
        workers_left_ = count;
        for (std::size_t w = 0; w < count; ++w) {
            try {
                workers_.emplace_back([this] { Ask(); });
            } catch (const std::system_error&) {
                // Fewer workers than asked for still do the work.
                std::lock_guard<std::mutex> lock(mutex_);
                workers_left_ -= count - w;
                break;
            }
        }
        return !workers_.empty() || count == 0;
    }

    // Whether row `i` is reported with the row asked for it.
    bool Shares(std::size_t i) const {
        return std::binary_search(
            list_.shared.begin(), list_.shared.end(), SharedTarget{i, 0},
            [](const SharedTarget& a, const SharedTarget& b) { return a.row < b.row; });
    }

    // A worker: asks the next device that answered the sweep until none is
    // left, the output has gone or Ctrl-C.
    void Ask() {
        while (!stop_ && !Interrupted()) {
            const std::size_t k = next_++;
            if (k >= to_ask_.size())
                break;
            const std::size_t i = to_ask_[k];
            if (Shares(i))
                continue; // reported with the row asked for it
            // After Ctrl-C the running devices end at their next question.
            // It answered the sweep: a question lost on the way is that
            // field's failure, not the device's silence.
            DeviceView view = Collect(
                list_.targets[i].address, s_.parts, nullptr, [&] { return stop_ || Interrupted(); },
                true);
            if (!view.complete)
                break;
            // The same report in each row of the device, under the row's text.
            std::vector<std::pair<std::size_t, std::unique_ptr<DeviceView>>> copies;
            const auto asked = [](const SharedTarget& a, std::size_t row) { return a.asked < row; };
            for (auto at = std::lower_bound(sharers_.begin(), sharers_.end(), i, asked);
                 at != sharers_.end() && at->asked == i; ++at) {
                auto copy = std::make_unique<DeviceView>(view);
                copy->address = list_.targets[at->row].address;
                copies.emplace_back(at->row, std::move(copy));
            }
            partial_count_ +=
                (view.Status() == DeviceStatus::kPartial ? 1 : 0) * (1 + copies.size());
            asked_count_ += 1 + copies.size();
            std::lock_guard<std::mutex> lock(mutex_);
            results_[i] = std::make_unique<DeviceView>(std::move(view));
            for (auto& [row, copy] : copies)
                results_[row] = std::move(copy);
            changed_.notify_one();
        }
        std::lock_guard<std::mutex> lock(mutex_);
        --workers_left_;
        changed_.notify_one();
    }

    // A report to print: the device's own, or a silent target's from its
    // sweep reason. Under `mutex_` while workers run.
    DeviceView TakeView(std::size_t i) {
        if (results_[i]) {
            DeviceView v = std::move(*results_[i]);
            results_[i].reset();
            return v;
        }
        DeviceView v;
        v.address = list_.targets[i].address;
        v.parts = s_.parts;
        v.failure = *silent_[i];
        silent_[i].reset();
        return v;
    }

    // A target counts as done once its report is written (a write that
    // fails ends the run), or once it is known silent in a block. A device
    // that refused is shown in a block too: it is there, but set up for
    // other settings.
    void Emit(const DeviceView& v, std::size_t i, ProgressLine& progress) {
        const DeviceStatus status = v.Status();
        const bool in_block = list_.groups[list_.targets[i].group].range;
        if (v.answered || status == DeviceStatus::kRefused || !in_block || s_.all) {
            progress.Clear();
            WriteOutput((s_.format == Format::kText && shown_ > 0 ? "\n" : "") + Render(v, s_));
            ++shown_;
        }
        tally_.Count(status);
        taken_[i] = true;
        if (status == DeviceStatus::kRefused && in_block)
            block_refused_ = true;
        if (v.answered) {
            group_answered_[list_.targets[i].group] = true;
            for (const std::size_t g : list_.targets[i].also_in)
                group_answered_[g] = true;
        }
    }

    // The progress line while devices are asked.
    std::string StatusText() const {
        const double elapsed = Seconds(Clock::now() - s_.started);
        const std::size_t asked = asked_count_;
        const std::size_t to_ask_total = to_ask_.size();
        char text[200];
        std::snprintf(text, sizeof text,
                      "zephran: %zu of %zu addresses answered the sweep, %zu of them asked "
                      "(%zu partial), %.0f s elapsed",
                      to_ask_total, total_, asked, std::min<std::size_t>(partial_count_, asked),
                      elapsed);
        std::string out = text;
        if (asked > 0 && asked < to_ask_total) {
            std::snprintf(text, sizeof text, ", about %.0f s left",
                          elapsed * static_cast<double>(to_ask_total - asked) /
                              static_cast<double>(asked));
            out += text;
        }
        return out;
    }

    // Only this thread prints: reports leave in target order as soon as all
    // before them are done. It looks often at its output, so that a reader
    // that has gone stops the run before another device is asked.
    // Reports are taken a bounded batch at a time: the silent targets of a
    // block are all ready at once, and their reports made all together
    // would cost more than the whole sweep.
    void PrintInOrder() {
        ProgressLine progress(StderrIsTerminal());
        if (s_.format == Format::kCsv)
            WriteOutput(CsvHeader(s_.csv_columns));
        group_answered_.assign(list_.groups.size(), false);
        taken_.assign(total_, false);
        std::size_t printed = 0;
        auto shown_at = Clock::now();
        std::unique_lock<std::mutex> lock(mutex_);
        bool more = false; // the last batch was full: go on without waiting
        while (printed < total_) {
            if (!more)
                changed_.wait_for(lock, kWatchPeriod);
            std::vector<DeviceView> ready;
            while (printed < total_ && ready.size() < kReportsPerBatch &&
                   (results_[printed] || silent_[printed])) {
                ready.push_back(TakeView(printed));
                ++printed;
            }
            more = ready.size() == kReportsPerBatch;
            const bool finished = workers_left_ == 0;
            lock.unlock();
            for (std::size_t k = 0; k < ready.size(); ++k)
                Emit(ready[k], printed - ready.size() + k, progress);
            if (finished && !more)
                break;
            if (StandardOutputGone())
                EndOnOutputFailure(EPIPE);
            if (Clock::now() - shown_at >= kProgressPeriod) {
                shown_at = Clock::now();
                progress.Show(StatusText());
            }
            lock.lock();
        }
        if (lock.owns_lock())
            lock.unlock();
        for (std::thread& t : workers_)
            t.join();
        // After Ctrl-C: what was done beyond the first gap.
        for (std::size_t i = printed; i < total_; ++i) {
            if (results_[i] || silent_[i])
                Emit(TakeView(i), i, progress);
        }
        progress.Clear();
    }

    // The summary, or after Ctrl-C what was not done, and the exit status.
    int Conclude() const {
        if (Interrupted()) {
            // After the summary, every target neither reported nor known
            // silent (those that answered the sweep but were cut short or
            // never asked), one a line, so that nobody takes their absence
            // for silence and a script can ask them again.
            std::fprintf(stderr, "zephran: interrupted: %zu of %zu addresses done, %s%s\n",
                         tally_.done(), total_, tally_.Text().c_str(),
                         tally_.done() < total_ ? "; not done:" : "");
            for (const std::size_t i : to_ask_) {
                if (!taken_[i])
                    std::fprintf(stderr, "%s\n", TerminalText(list_.targets[i].address).c_str());
            }
            return kExitInterrupted;
        }
        PrintSummary(total_, tally_, s_);
        for (std::size_t g = 0; g < list_.groups.size(); ++g) {
            if (!group_answered_[g])
                return kExitNoAnswer;
        }
        if (block_refused_)
            return kExitNoAnswer;
        return tally_.partial > 0 ? kExitPartial : kExitAnswered;
    }

    const TargetList& list_;
    const RunSettings& s_;
    const std::size_t total_;
    // Reports of the devices asked in full, and a silent target's reason.
    std::vector<std::unique_ptr<DeviceView>> results_;
    std::vector<std::optional<QueryFailure>> silent_;
    std::vector<std::size_t> to_ask_;
    std::vector<SharedTarget> sharers_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::thread> workers_;
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> stop_{false};
    // For the progress line: the devices that answered the sweep and have
    // been asked in full, and those of them that are partial.
    std::atomic<std::size_t> asked_count_{0}, partial_count_{0};
    std::size_t workers_left_ = 0; // under `mutex_`

    // The printing thread's own.
    std::vector<bool> group_answered_;
    std::vector<bool> taken_;
    bool block_refused_ = false;
    Tally tally_;
    std::size_t shown_ = 0;
};

} // namespace

int RunDevices(const TargetList& list, const RunSettings& s) {
    if (s.single && list.targets.size() == 1)
        return RunSingle(list.targets[0].address, s);
    return FleetRun(list, s).Run();
}

} // namespace zephran_tool
