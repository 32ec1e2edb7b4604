/*
 * Gathers what one device reports into a DeviceView, using the library's exported queries. Collect
 * folds the caller's progress and stop functions into one step callback and hands it to Ask, which
 * first finds out whether the device is there and then works through the requested parts. The
 * queries for those parts run through a Questions object, which picks up the library's failure
 * code right after each one and remembers the first failure. Tables take a count first and then a
 * read of that many rows.
 */
#include "device_view.h"

#include <cstring>

namespace zephran_tool {

namespace {

constexpr std::size_t kTextCapacity = ZEPHRAN_TEXT_FIELD_SIZE;
// The device may change between the size query and the read; one more try.
constexpr int kTableTries = 2;

using TextQuery = int (*)(const char*, unsigned short, void*, short*);

// Each question's failure, as the library tells it, and whether any question
// was answered.
class Questions {
public:
    template <typename Ask> auto operator()(Ask&& ask) {
        // The failure code describes the latest query, so it is read before anything else can run.
        // If the callable makes two queries, as ReadText may, only the last one counts.
        const auto result = ask();
        const QueryFailure failure = LastQueryFailure();
        if (failure.code == ZEPHRAN_QUERY_OK)
            answered_ = true;
        else if (first_failure_.code == ZEPHRAN_QUERY_OK)
            first_failure_ = failure;
        return result;
    }
    bool answered() const { return answered_; }
    const QueryFailure& first_failure() const { return first_failure_; }

private:
    bool answered_ = false;
    // A code of ZEPHRAN_QUERY_OK here stands for no failure so far; once another code is stored,
    // later failures do not replace it.
    QueryFailure first_failure_;
};

// `length` stays -1 when the device did not answer.
std::optional<std::string> ReadText(TextQuery query, const std::string& address, short& length) {
    char text[kTextCapacity];
    length = -1;
    if (query(address.c_str(), kTextCapacity, text, &length) == 1 && length >= 0)
        return std::string(text, static_cast<std::size_t>(length));
    // Covers both -1, no answer, and a length that would have fitted although the query failed.
    // Only a length above the capacity is taken as the size needed.
    if (length <= static_cast<short>(kTextCapacity))
        return std::nullopt;
    // Longer than a text field: ask again with room for all of it.
    std::string whole(static_cast<std::size_t>(length), '\0');
    // The text may change between the two queries: a shorter one is trimmed to its new length, and
    // one that no longer fits gives no text at all.
    short again = -1;
    if (query(address.c_str(), static_cast<unsigned short>(whole.size()), whole.data(), &again) !=
            1 ||
        again < 0 || static_cast<std::size_t>(again) > whole.size())
        return std::nullopt;
    whole.resize(static_cast<std::size_t>(again));
    return whole;
}

// A zero-padded field of a record as text.
std::string Field(const char* field) {
    // The bound keeps the read inside a field that is filled to its last byte and has no zero. The
    // field must be kTextCapacity bytes long.
    return std::string(field, strnlen(field, kTextCapacity));
}

// Reads a table of `count` rows and returns it, or an empty vector on failure. A count of zero or
// less returns empty without asking the device.
template <typename Entry>
std::vector<Entry> ReadRows(int (*query)(const char*, unsigned short, void*, unsigned short*),
                            const std::string& address, int count) {
    for (int attempt = 0; attempt < kTableTries && count > 0; ++attempt) {
        std::vector<Entry> rows(static_cast<std::size_t>(count));
        unsigned short length = 0;
        const std::size_t bytes = rows.size() * sizeof(Entry);
        // The query takes its size as an unsigned short, so a table above 65535 bytes is given up
        // rather than asked for with a truncated size.
        if (bytes > 0xFFFF)
            return {};
        if (query(address.c_str(), static_cast<unsigned short>(bytes), rows.data(), &length) == 1)
            return rows;
        // Zero or an unchanged size means that the failure was not about room, so another try
        // would not help.
        if (length == 0 || length == bytes)
            return {};
        // The table changed size after it was counted. If 3 rows were offered and the length
        // equals 5 entries, the second try offers 5.
        count = length / static_cast<int>(sizeof(Entry));
    }
    return {};
}

// Rows are numbered from 1 by position. Invalid rows are kept and marked, so the numbers after
// them do not shift.
std::vector<Tray> Trays(const std::vector<TrayInfoEntry>& rows) {
    std::vector<Tray> out;
    for (std::size_t i = 0; i < rows.size(); ++i)
        out.push_back({static_cast<int>(i + 1), rows[i].valid == 1, rows[i].max_capacity,
                       Field(rows[i].name)});
    return out;
}

} // namespace

// A missing text or a zero number counts as no answer, while a text that is present but empty
// counts as one.
bool DeviceView::AnyAnswer() const {
    return sysdescr || finisher || hdd || duplex || memory_kib || punch_capability || spooler ||
           user_info_update || user_descr || input_count || output_count || interpreter_count ||
           options_result;
}

namespace {

// Thrown by the step callback to leave Ask at whatever question it has reached; Collect catches
// it.
struct StopAsking {};

void Ask(DeviceView& v, const std::function<void(const char*)>& step) {
    const std::string& address = v.address;
    const unsigned parts = v.parts;
    const char* a = address.c_str();
    Questions ask;

    // First find out whether the device is there at all: the description
    // when it is asked for, else its size alone.
    short length = -1;
    QueryFailure first;
    if (parts & kSysDescr) {
        step("system description");
        v.sysdescr = ask([&] { return ReadText(&GetSysDescr, address, length); });
        first = ask.first_failure();
    } else {
        step("whether the device answers");
        // With no buffer the query can only report the length, and that is enough to show that the
        // device is there. It does not go through `ask`, so a failure for lack of room is not
        // recorded in the view.
        GetSysDescr(a, 0, nullptr, &length);
        first = LastQueryFailure();
    }
    // Gives up only if no length came back and the failure does not show that the device spoke. A
    // device that replied with an error is still asked the rest.
    if (length < 0 && !DeviceSpoke(first)) {
        v.failure = first;
        return;
    }

    if (parts & kMemory) {
        step("memory size");
        v.memory_kib = ask([&] { return GetMemSize(a); });
    }
    if (parts & kDisk) {
        step("hard disk");
        v.hdd = ask([&] { return GetHddUnit(a); });
    }
    if (parts & kDuplex) {
        step("duplex unit");
        v.duplex = ask([&] { return GetDupUnit(a); });
    }
    if (parts & kSpooler) {
        step("spooler type");
        v.spooler = ask([&] { return GetSpoolerType(a); });
    }
    if (parts & kUserInfo) {
        step("user information");
        v.user_info_update = ask([&] { return GetUserInfoUpdate(a); });
        v.user_descr = ask([&] { return GetUserDescrStatus(a); });
        v.user_info_status = ask([&] { return GetUserInfoStatus(a); });
    }
    if (parts & kFinisher) {
        step("finisher");
        short ignored = -1;
        v.finisher = ask([&] { return ReadText(&GetFinisherUnit, address, ignored); });
    }
    if (parts & kPunch) {
        step("punch unit");
        v.punch_capability = ask([&] { return GetPunchCap(a); });
    }
    if (parts & kInputTrays) {
        step("input trays: counting rows");
        v.input_count = ask([&] { return GetMaxTray(a); });
        step(("input trays: reading " + std::to_string(v.input_count) + " rows").c_str());
        // With a count of 0 no row query is made; `ask` then sees the outcome of the count again,
        // which changes nothing.
        v.input_trays = Trays(
            ask([&] { return ReadRows<TrayInfoEntry>(&GetTrayInfo, address, v.input_count); }));
    }
    if (parts & kOutputTrays) {
        step("output trays: counting rows");
        v.output_count = ask([&] { return GetMaxOutputTray(a); });
        step(("output trays: reading " + std::to_string(v.output_count) + " rows").c_str());
        v.output_trays = Trays(ask(
            [&] { return ReadRows<TrayInfoEntry>(&GetOutputTrayInfo, address, v.output_count); }));
    }
    if (parts & kInterpreters) {
        step("interpreters: counting rows");
        v.interpreter_count = ask([&] { return GetPDLMaxIndex(a); });
        step(("interpreters: reading " + std::to_string(v.interpreter_count) + " rows").c_str());
        const std::vector<PDLInfoEntry> rows =
            ask([&] { return ReadRows<PDLInfoEntry>(&GetPDLInfo, address, v.interpreter_count); });
        for (std::size_t i = 0; i < rows.size(); ++i)
            v.interpreters.push_back({static_cast<int>(i + 1), rows[i].valid == 1,
                                      rows[i].lang_family, Field(rows[i].description),
                                      Field(rows[i].lang_level)});
    }
    if (parts & kOptions) {
        step("device options");
        v.options_result = ask([&] { return Get_Dev_Opt(a, &v.options); });
    }
    // A device whose genuine answers are all zero fails AnyAnswer, so a query that the library
    // reports as successful is enough too.
    v.answered = v.AnyAnswer() || ask.answered();
    v.failure = ask.first_failure();
}

} // namespace

DeviceView Collect(const std::string& address, unsigned parts, const ProgressFn& progress,
                   const StopFn& stop) {
    DeviceView v;
    v.address = address;
    v.parts = parts;
    try {
        Ask(v, [&](const char* what) {
            // Stop is checked before progress, so a step that will not run is not announced.
            // Either function may be empty.
            if (stop && stop())
                throw StopAsking{};
            if (progress)
                progress(what);
        });
    } catch (const StopAsking&) {
        // Ask fills the view in place, so values read before the stop are kept.
        v.complete = false;
    }
    return v;
}

} // namespace zephran_tool
