#include "device_view.h"

#include <cstring>

namespace zephran_tool {

namespace {

constexpr std::size_t kTextCapacity = ZEPHRAN_TEXT_FIELD_SIZE;
// The device may change between the size query and the read; one more try.
constexpr int kTableTries = 2;

using TextQuery = int (*)(const char*, unsigned short, void*, short*);

// Each export's reason, taken at once after it returns, kept for the field
// it fills: read, absent or failed.
class Questions {
public:
    explicit Questions(DeviceView& v) : v_(v) {}
    template <typename Ask> auto operator()(Field field, Ask&& ask) {
        const auto result = ask();
        Note(field, LastQueryFailure());
        return result;
    }
    // An export of several requests whose absent object is part of its
    // answer (a presence, a record, the rows beyond a missing column): only
    // another reason is a failure.
    template <typename Ask> auto Whole(Field field, Ask&& ask) {
        const auto result = ask();
        QueryFailure f = LastQueryFailure();
        if (IsAbsent(f))
            f = QueryFailure{};
        Note(field, f);
        return result;
    }
    void Note(Field field, const QueryFailure& f) {
        FieldResult& r = v_.fields[field];
        if (f.code == ZEPHRAN_QUERY_OK) {
            r = FieldResult{};
            spoke_ = true;
        } else if (IsAbsent(f)) {
            r = FieldResult{FieldState::kAbsent, f};
            spoke_ = true;
        } else {
            r = FieldResult{FieldState::kFailed, f};
            if (first_failure_.code == ZEPHRAN_QUERY_OK)
                first_failure_ = f;
        }
    }
    // A usable answer that fills no field (whether the device is there).
    void Spoke() { spoke_ = true; }
    bool spoke() const { return spoke_; }
    const QueryFailure& first_failure() const { return first_failure_; }

private:
    DeviceView& v_;
    bool spoke_ = false;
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
std::string RecordText(const char* field) {
    return std::string(field, strnlen(field, kTextCapacity));
}

// The rows of a table export, `count` being what its count export gave;
// `failure` receives the read's reason, or ZEPHRAN_QUERY_BUFFER_TOO_SMALL when
// the table kept changing size between two reads.
template <typename Entry>
std::vector<Entry> ReadRows(int (*query)(const char*, unsigned short, void*, unsigned short*),
                            const std::string& address, int count, QueryFailure& failure) {
    failure = QueryFailure{};
    for (int attempt = 0; attempt < kTableTries && count > 0; ++attempt) {
        std::vector<Entry> rows(static_cast<std::size_t>(count));
        unsigned short length = 0;
        const std::size_t bytes = rows.size() * sizeof(Entry);
        if (bytes > 0xFFFF) {
            failure = QueryFailure{ZEPHRAN_QUERY_BUFFER_TOO_SMALL, 0, 0};
            return {};
        }
        const int read =
            query(address.c_str(), static_cast<unsigned short>(bytes), rows.data(), &length);
        failure = LastQueryFailure();
        if (read == 1)
            return rows;
        if (length == 0 || length == bytes || failure.code != ZEPHRAN_QUERY_BUFFER_TOO_SMALL)
            return {};
        count = length / static_cast<int>(sizeof(Entry));
    }
    if (count > 0)
        failure = QueryFailure{ZEPHRAN_QUERY_BUFFER_TOO_SMALL, 0, 0};
    return {};
}

std::vector<Tray> Trays(const std::vector<TrayInfoEntry>& rows) {
    std::vector<Tray> out;
    for (std::size_t i = 0; i < rows.size(); ++i)
        out.push_back({static_cast<int>(i + 1), rows[i].valid == 1, rows[i].max_capacity,
                       RecordText(rows[i].name)});
    return out;
}

} // namespace

const char* FieldName(Field field) {
    static const char* const kNames[kFieldCount] = {"sysdescr",
                                                    "memory_kib",
                                                    "hard_disk",
                                                    "duplex",
                                                    "spooler_type_4",
                                                    "user_info.update_number",
                                                    "user_info.description_present",
                                                    "user_info.status",
                                                    "finisher_model",
                                                    "punch_capability",
                                                    "input_trays",
                                                    "output_trays",
                                                    "interpreters",
                                                    "options"};
    return field < kFieldCount ? kNames[field] : "?";
}

const char* DeviceStatusName(DeviceStatus status) {
    switch (status) {
    case DeviceStatus::kComplete:
        return "complete";
    case DeviceStatus::kPartial:
        return "partial";
    case DeviceStatus::kRefused:
        return "refused";
    case DeviceStatus::kSilent:
        break;
    }
    return "silent";
}

bool IsAbsent(const QueryFailure& f) {
    return (f.code == ZEPHRAN_QUERY_ERROR_STATUS && f.detail == 2) ||
           (f.code == ZEPHRAN_QUERY_VALUE_TYPE && (f.detail == 0x80 || f.detail == 0x81));
}

// An SNMPv3 device whose access control does not serve the user at this
// level answers authorizationError (16): a refusal as much as reason 24.
bool IsRefusal(const QueryFailure& f) {
    constexpr int kAuthorizationError = 16;
    return f.code == ZEPHRAN_QUERY_COMMUNITY || f.code == ZEPHRAN_QUERY_V3_UNKNOWN_USER ||
           f.code == ZEPHRAN_QUERY_V3_WRONG_DIGEST || f.code == ZEPHRAN_QUERY_V3_SECURITY_LEVEL ||
           (f.code == ZEPHRAN_QUERY_ERROR_STATUS && f.detail == kAuthorizationError);
}

namespace {

// The part of a command that asks for the field.
unsigned PartOf(Field field) {
    static const unsigned kParts[kFieldCount] = {
        kSysDescr, kMemory,   kDisk,  kDuplex,     kSpooler,     kUserInfo,     kUserInfo,
        kUserInfo, kFinisher, kPunch, kInputTrays, kOutputTrays, kInterpreters, kOptions};
    return kParts[field];
}

} // namespace

std::vector<Field> DeviceView::FailedFields() const {
    std::vector<Field> out;
    for (unsigned f = 0; f < kFieldCount; ++f) {
        if ((parts & PartOf(static_cast<Field>(f))) && fields[f].state == FieldState::kFailed)
            out.push_back(static_cast<Field>(f));
    }
    return out;
}

DeviceStatus DeviceView::Status() const {
    if (!answered)
        return IsRefusal(failure) ? DeviceStatus::kRefused : DeviceStatus::kSilent;
    return FailedFields().empty() ? DeviceStatus::kComplete : DeviceStatus::kPartial;
}

namespace {

// Thrown by the step callback to leave Ask at whatever question it has reached; Collect catches
// it.
struct StopAsking {};

// A table: its count export, then its rows with room for that count.
template <typename Entry>
std::vector<Entry> AskTable(Questions& ask, const std::function<void(const char*)>& step,
                            const std::string& title, Field field,
                            unsigned short (*count_query)(const char*),
                            int (*rows_query)(const char*, unsigned short, void*, unsigned short*),
                            const std::string& address, int& count) {
    step((title + ": counting rows").c_str());
    count = ask(field, [&] { return count_query(address.c_str()); });
    if (count == 0)
        return {}; // absent (no row), or failed: the field says which
    step((title + ": reading " + std::to_string(count) + " rows").c_str());
    QueryFailure failure;
    std::vector<Entry> rows = ReadRows<Entry>(rows_query, address, count, failure);
    // A row's field that the device lacks leaves that field empty; the
    // table is there.
    if (IsAbsent(failure) && !rows.empty())
        failure = QueryFailure{};
    ask.Note(field, failure);
    count = static_cast<int>(rows.size());
    return rows;
}

void Ask(DeviceView& v, const std::function<void(const char*)>& step, bool known_there) {
    const std::string& address = v.address;
    const unsigned parts = v.parts;
    const char* a = address.c_str();
    Questions ask(v);

    // First find out whether the device is there at all: the description
    // when it is asked for, else its size alone.
    short length = -1;
    QueryFailure first;
    if (parts & kSysDescr) {
        step("system description");
        v.sysdescr = ask(kFieldSysDescr, [&] { return ReadText(&GetSysDescr, address, length); });
        first = v.fields[kFieldSysDescr].failure;
    } else {
        step("whether the device answers");
        GetSysDescr(a, 0, nullptr, &length);
        first = LastQueryFailure();
        if (length >= 0 || DeviceSpoke(first))
            ask.Spoke();
    }
    if (length < 0 && !DeviceSpoke(first) && !(known_there && !IsRefusal(first))) {
        v.failure = first;
        return;
    }

    if (parts & kMemory) {
        step("memory size");
        v.memory_kib = ask(kFieldMemory, [&] { return GetMemSize(a); });
    }
    if (parts & kDisk) {
        step("hard disk");
        v.hdd = ask(kFieldHardDisk, [&] { return GetHddUnit(a); });
    }
    if (parts & kDuplex) {
        step("duplex unit");
        v.duplex = ask(kFieldDuplex, [&] { return GetDupUnit(a); });
    }
    if (parts & kSpooler) {
        step("spooler type");
        v.spooler = ask(kFieldSpooler, [&] { return GetSpoolerType(a); });
    }
    if (parts & kUserInfo) {
        step("user information");
        v.user_info_update = ask(kFieldUserInfoUpdate, [&] { return GetUserInfoUpdate(a); });
        // Presence is these two exports' answer: an absent object is a 0.
        v.user_descr = ask.Whole(kFieldUserDescr, [&] { return GetUserDescrStatus(a); });
        v.user_info_status = ask.Whole(kFieldUserInfoStatus, [&] { return GetUserInfoStatus(a); });
    }
    if (parts & kFinisher) {
        step("finisher");
        short ignored = -1;
        v.finisher =
            ask(kFieldFinisher, [&] { return ReadText(&GetFinisherUnit, address, ignored); });
    }
    if (parts & kPunch) {
        step("punch unit");
        v.punch_capability = ask(kFieldPunch, [&] { return GetPunchCap(a); });
    }
    if (parts & kInputTrays) {
        v.input_trays =
            Trays(AskTable<TrayInfoEntry>(ask, step, "input trays", kFieldInputTrays, &GetMaxTray,
                                          &GetTrayInfo, address, v.input_count));
    }
    if (parts & kOutputTrays) {
        v.output_trays = Trays(AskTable<TrayInfoEntry>(ask, step, "output trays", kFieldOutputTrays,
                                                       &GetMaxOutputTray, &GetOutputTrayInfo,
                                                       address, v.output_count));
    }
    if (parts & kInterpreters) {
        const std::vector<PDLInfoEntry> rows =
            AskTable<PDLInfoEntry>(ask, step, "interpreters", kFieldInterpreters, &GetPDLMaxIndex,
                                   &GetPDLInfo, address, v.interpreter_count);
        for (std::size_t i = 0; i < rows.size(); ++i)
            v.interpreters.push_back({static_cast<int>(i + 1), rows[i].valid == 1,
                                      rows[i].lang_family, RecordText(rows[i].description),
                                      RecordText(rows[i].lang_level)});
    }
    if (parts & kOptions) {
        step("device options");
        // The record's fields that the device lacks are its zeros.
        v.options_result = ask.Whole(kFieldOptions, [&] { return Get_Dev_Opt(a, &v.options); });
    }
    v.answered = ask.spoke();
    v.failure = ask.spoke() ? QueryFailure{} : ask.first_failure();
}

} // namespace

DeviceView Collect(const std::string& address, unsigned parts, const ProgressFn& progress,
                   const StopFn& stop, bool known_there) {
    DeviceView v;
    v.address = address;
    v.parts = parts;
    try {
        Ask(
            v,
            [&](const char* what) {
                if (stop && stop())
                    throw StopAsking{};
                if (progress)
                    progress(what);
            },
            known_there);
    } catch (const StopAsking&) {
        v.complete = false;
    }
    return v;
}

} // namespace zephran_tool
