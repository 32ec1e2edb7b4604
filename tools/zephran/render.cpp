/*
 * Renders a DeviceView as a text page, a JSON object or a CSV row. The view's parts, or for CSV a
 * column mask, choose the fields; each field's state (read, absent or failed) then decides whether
 * its value, a placeholder or a reason comes out. Reasons come from DescribeFailure, which needs
 * the community's source for some of them. CsvHeader and CsvRow walk the same column table, which
 * keeps cells under their headings.
 */
#include "render.h"

#include "lang_family.h"
#include "text.h"

#include <cstdio>
#include <functional>

namespace zephran_tool {

namespace {

const char* YesNo(int flag) {
    return flag ? "yes" : "no";
}

// The prefix is two spaces, the label padded to 22 and one space, so values start at column 26.
// The value is joined outside the buffer and may have any length; a label beyond the buffer would
// be cut.
std::string Line(const char* label, const std::string& value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "  %-22s ", label);
    return buffer + value + "\n";
}

// A failure's reason as it follows "no answer: " (its phrase may say so
// already).
std::string NoAnswer(const QueryFailure& failure, const std::string& community_source) {
    // Looks for the words at the very start of the reason. "no answer within 3000 ms" becomes "(no
    // answer within 3000 ms)", while "failure code 99" becomes "(no answer: failure code 99)".
    const std::string reason = DescribeFailure(failure, community_source);
    return reason.rfind("no answer", 0) == 0 ? "(" + reason + ")" : "(no answer: " + reason + ")";
}

// A field's value in words, "not reported" when the device has no such
// object, or why it could not be read.
std::string FieldText(const DeviceView& v, Field field, const std::string& community_source,
                      const std::function<std::string()>& value) {
    // The value function runs last, after the absent and failed states have returned. Callers rely
    // on this when their lambdas dereference an optional that is filled for a read field.
    const FieldResult& r = v.Of(field);
    if (r.state == FieldState::kAbsent)
        return "not reported";
    if (r.state == FieldState::kFailed)
        return NoAnswer(r.failure, community_source);
    return value();
}

// At least one space follows the text, so columns never run together. At width 5, "12" gets three
// spaces, and "12345" gets one and pushes the rest of its row to the right.
std::string Pad(const std::string& s, std::size_t width) {
    return s.size() >= width ? s + " " : s + std::string(width - s.size(), ' ');
}

// In the Printer MIB these negative values are markers, not sizes. The number stays beside the
// word so that the page can be compared with the raw value.
std::string CapacityText(int capacity) {
    if (capacity == -2)
        return "-2 (unknown)";
    if (capacity == -1)
        return "-1 (other)";
    return std::to_string(capacity);
}

// A table's heading and, when it was not read, why; true when its rows follow.
bool TableHead(std::string& out, const DeviceView& v, Field field, const char* title,
               std::size_t rows, const std::string& community_source) {
    // Appends to out in every case, even when it returns false; the caller then adds nothing more.
    // The three outcomes without rows are kept apart: failed, absent, and read but empty.
    const FieldResult& r = v.Of(field);
    if (r.state == FieldState::kFailed) {
        // No count in this heading: after a failure the number of rows is not known, and a 0 would
        // read as an empty table.
        out += "\n" + std::string(title) + "\n  " + NoAnswer(r.failure, community_source) + "\n";
        return false;
    }
    out += "\n" + std::string(title) + " (" + std::to_string(rows) + ")\n";
    // An absent object still prints "(0)" or whatever count it was given, and the line below tells
    // it from a table that was read and has no rows.
    if (r.state == FieldState::kAbsent || rows == 0) {
        out += r.state == FieldState::kAbsent ? "  not reported\n" : "  none reported\n";
        return false;
    }
    return true;
}

std::string TrayTable(const DeviceView& v, Field field, const char* title,
                      const std::vector<Tray>& trays, const std::string& community_source) {
    std::string out;
    if (!TableHead(out, v, field, title, trays.size(), community_source))
        return out;
    // The widths 5 and 14 have to match those of the rows below, or the headings drift from their
    // columns.
    out += "  " + Pad("Row", 5) + Pad("Capacity", 14) + "Name\n";
    for (const Tray& t : trays) {
        // A row that is not valid keeps its number and its capacity; "(not read)" takes the place
        // of the name alone.
        out += "  " + Pad(std::to_string(t.row), 5) + Pad(CapacityText(t.capacity), 14) +
               (t.valid ? TerminalText(t.name) : "(not read)") + "\n";
    }
    return out;
}

std::string FamilyText(int family) {
    // A family without a name shows as "?" with its number, so the number is there to look up.
    const std::string name = LangFamilyName(family);
    return (name.empty() ? "?" : name) + " (" + std::to_string(family) + ")";
}

const char* FinisherModel(int code) {
    static const char* const kModels[] = {"none recognised", "TQ-LM265", "TQ-LM232", "TQ-LM480",
                                          "TQ-LM481"};
    // The bounds are written out, so a model added to the array needs the 4 raised as well; until
    // then its code would show as "?".
    return code >= 0 && code <= 4 ? kModels[code] : "?";
}

// A device text and, beside it, its exact octets.
void SetText(Json& object, const std::string& key, const std::optional<std::string>& text) {
    // Both keys are set even without a text, each to null, so a consumer finds the pair in every
    // object. An empty text is a string, not null, which keeps "empty" apart from "not read".
    object.Set(key, text ? Json::String(*text) : Json::Null());
    object.Set(key + "_hex", text ? Json::String(HexOctets(*text)) : Json::Null());
}

Json TraysJson(const std::vector<Tray>& trays) {
    Json a = Json::Array();
    // Rows that are not valid stay in the array with "valid" false. Consumers have to look at it
    // before they use the other members, and the row numbers show which entry it was.
    for (const Tray& t : trays) {
        Json o = Json::Object();
        o.Set("row", Json::Number(t.row));
        o.Set("valid", Json::Bool(t.valid));
        o.Set("max_capacity", Json::Number(t.capacity));
        SetText(o, "name", t.name);
        a.Push(std::move(o));
    }
    return a;
}

Json InterpretersJson(const std::vector<Interpreter>& interpreters) {
    Json a = Json::Array();
    for (const Interpreter& i : interpreters) {
        Json o = Json::Object();
        o.Set("row", Json::Number(i.row));
        o.Set("valid", Json::Bool(i.valid));
        o.Set("lang_family", Json::Number(i.family));
        // The number goes out whether or not it has a name. An unnamed family gives null here,
        // where the text page prints "?".
        const std::string name = LangFamilyName(i.family);
        o.Set("lang_family_name", name.empty() ? Json::Null() : Json::String(name));
        SetText(o, "description", i.description);
        SetText(o, "lang_level", i.level);
        a.Push(std::move(o));
    }
    return a;
}

Json OptionsJson(const DeviceView& v) {
    const DevOptRecord& o = v.options;
    Json r = Json::Object();
    // The result goes first because it tells how to take the rest: with a result of 0 the fields
    // are all 0 and describe no equipment.
    r.Set("result", Json::Number(v.options_result));
    r.Set("last_tray_position", Json::Number(o.last_tray_position));
    r.Set("reserved1", Json::Number(o.reserved1));
    r.Set("large_capacity", Json::Number(o.large_capacity));
    r.Set("finisher", Json::Number(o.finisher));
    r.Set("hdd", Json::Number(o.hdd));
    r.Set("reserved2", Json::Number(o.reserved2));
    r.Set("punch", Json::Number(o.punch));
    return r;
}

// The fields for which "absent" can be counted as 0 rows in CSV. BuildJson treats the same three
// as empty arrays through its table lambda, so a new table has to be added in both places.
bool IsTable(Field f) {
    return f == kFieldInputTrays || f == kFieldOutputTrays || f == kFieldInterpreters;
}

// Why a device that answered is partial: its first failed field's reason.
QueryFailure FirstFieldFailure(const DeviceView& v) {
    // The first in FailedFields' order stands for the whole device; the others show in the
    // "failed" list. With none failed, the result is a default failure with code 0.
    const std::vector<Field> failed = v.FailedFields();
    return failed.empty() ? QueryFailure{} : v.Of(failed.front()).failure;
}

} // namespace

std::string RenderText(const DeviceView& v, const std::string& community_source) {
    std::string out = "Device " + TerminalText(v.address) + "\n";
    const unsigned p = v.parts;
    // Every single-line field goes through this, so absent and failed fields get their wording in
    // one place and the lambdas below handle just a value that was read.
    const auto field = [&](const char* label, Field f, const std::function<std::string()>& value) {
        out += Line(label, FieldText(v, f, community_source, value));
    };
    // True when the option codes mean something: they were asked for, read, and the result was not
    // 0. Without this check, the finisher and punch lines would show a code 0 that nobody
    // determined.
    const bool options = (p & kOptions) && v.Read(kFieldOptions) && v.options_result;
    if (p & kSysDescr)
        field("System description", kFieldSysDescr, [&] { return TerminalText(*v.sysdescr); });
    if (p & kMemory) {
        // Whole MiB, with the remainder dropped: 65536 KiB shows as 64 MiB, 130000 KiB as 126 MiB.
        // The exact figure stands before it.
        field("Memory", kFieldMemory, [&] {
            return std::to_string(v.memory_kib) + " KiB (" + std::to_string(v.memory_kib / 1024) +
                   " MiB)";
        });
    }
    if (p & kDisk)
        field("Hard disk", kFieldHardDisk, [&] { return std::string(YesNo(v.hdd)); });
    if (p & kDuplex)
        field("Duplex unit", kFieldDuplex, [&] { return std::string(YesNo(v.duplex)); });
    if (p & kSpooler)
        field("Spooler type 4", kFieldSpooler, [&] { return std::string(YesNo(v.spooler)); });
    if (p & kUserInfo) {
        field("User info update no.", kFieldUserInfoUpdate,
              [&] { return std::to_string(v.user_info_update); });
        field("User description", kFieldUserDescr,
              [&] { return std::string(v.user_descr ? "present" : "absent"); });
        field("User info status", kFieldUserInfoStatus,
              [&] { return std::to_string(v.user_info_status); });
    }
    if (p & kFinisher) {
        // Shows the device's own text first and then the code derived for it, so a model that was
        // not recognised can be seen beside the text that caused it. The dereference rests on
        // FieldText calling this for a read field alone.
        field("Finisher", kFieldFinisher, [&] {
            std::string f = "\"" + TerminalText(*v.finisher) + "\"";
            if (options)
                f += std::string(" -> code ") + std::to_string(v.options.finisher) + " (" +
                     FinisherModel(v.options.finisher) + ")";
            return f;
        });
    }
    if (p & kPunch) {
        field("Punch", kFieldPunch, [&] {
            std::string punch = "capability " + std::to_string(v.punch_capability);
            if (options)
                punch += " -> code " + std::to_string(v.options.punch);
            return punch;
        });
    }
    if (p & kInputTrays)
        out += TrayTable(v, kFieldInputTrays, "Input trays", v.input_trays, community_source);
    if (p & kOutputTrays)
        out += TrayTable(v, kFieldOutputTrays, "Output trays", v.output_trays, community_source);
    // TableHead writes the heading as a side effect, so the test for the requested part has to
    // come first; the other way round, a table that nobody asked for would still get its heading.
    if ((p & kInterpreters) && TableHead(out, v, kFieldInterpreters, "Interpreters",
                                         v.interpreters.size(), community_source)) {
        out +=
            "  " + Pad("Row", 5) + Pad("Language family", 24) + Pad("Description", 28) + "Level\n";
        for (const Interpreter& i : v.interpreters) {
            // A row that is not valid replaces the description by "(not read)"; family and level
            // print what the row holds. The widths 5, 24 and 28 repeat those of the heading.
            out += "  " + Pad(std::to_string(i.row), 5) + Pad(FamilyText(i.family), 24) +
                   Pad(i.valid ? TerminalText(i.description) : "(not read)", 28) +
                   TerminalText(i.level) + "\n";
        }
    }
    if (p & kOptions) {
        const DevOptRecord& o = v.options;
        // FieldText supplies the words for absent or failed. The lambda with the empty string
        // merely fills the parameter, since there is no value to show.
        if (!v.Read(kFieldOptions)) {
            out += "\nDevice options\n  " +
                   FieldText(v, kFieldOptions, community_source, [] { return std::string(); }) +
                   "\n";
            // Leaving here is right as long as the options are the last part of the page. A part
            // added after them would be skipped whenever the options were not read.
            return out;
        }
        out += "\nDevice options (Get_Dev_Opt result " + std::to_string(v.options_result) + ")\n";
        if (!v.options_result)
            out += "  (fewer than three input trays: every field is 0)\n";
        out += Line("last_tray_position", std::to_string(o.last_tray_position));
        out += Line("reserved1", std::to_string(o.reserved1));
        out += Line("large_capacity", std::to_string(o.large_capacity));
        out +=
            Line("finisher", std::to_string(o.finisher) + " (" + FinisherModel(o.finisher) + ")");
        out += Line("hdd", std::to_string(o.hdd));
        out += Line("reserved2", std::to_string(o.reserved2));
        out += Line("punch", std::to_string(o.punch));
    }
    return out;
}

std::string RenderUnansweredText(const DeviceView& v, const std::string& community_source) {
    const std::string reason = DescribeFailure(v.failure, community_source);
    // The order of the tests matters: a failure before sending is named first, then a refusal,
    // then any other failure. With code 0 there is no class to name and the plain reason stands.
    std::string what = reason;
    if (NothingSent(v.failure))
        what = "nothing was sent: " + reason;
    else if (IsRefusal(v.failure))
        what = "refused: " + reason;
    else if (v.failure.code != ZEPHRAN_QUERY_OK)
        what = "no usable answer: " + reason;
    return "Device " + TerminalText(v.address) + "\n  " + what + "\n";
}

Json BuildJson(const DeviceView& v, const std::string& community_source) {
    Json j = Json::Object();
    j.Set("address", Json::String(v.address));
    j.Set("answered", Json::Bool(v.answered));
    const DeviceStatus status = v.Status();
    j.Set("status", Json::String(DeviceStatusName(status)));
    // For a device that answered, the reason comes from its first failed field; for one that did
    // not, from the device's own failure. CsvRow makes the same choice, so both formats give the
    // same reason.
    const QueryFailure why = v.answered ? FirstFieldFailure(v) : v.failure;
    const bool has_reason = status != DeviceStatus::kComplete;
    j.Set("reason",
          has_reason ? Json::String(DescribeFailure(why, community_source)) : Json::Null());
    j.Set("reason_code", has_reason ? Json::Number(why.code) : Json::Null());
    // A value only where it was read; a table the device lacks is empty.
    const auto value = [&](Field f, const std::function<Json()>& make) {
        return v.answered && v.Read(f) ? make() : Json::Null();
    };
    // Differs from value in one case: a device that answered but lacks the table gives an empty
    // array, where a failed read gives null.
    const auto table = [&](Field f, const std::function<Json()>& make) {
        if (v.answered && v.Of(f).state == FieldState::kAbsent)
            return Json::Array();
        return value(f, make);
    };
    const unsigned p = v.parts;
    if (p & kSysDescr)
        SetText(j, "sysdescr",
                v.answered && v.Read(kFieldSysDescr) ? v.sysdescr : std::optional<std::string>());
    if (p & kMemory)
        j.Set("memory_kib", value(kFieldMemory, [&] { return Json::Number(v.memory_kib); }));
    if (p & kDisk)
        j.Set("hard_disk", value(kFieldHardDisk, [&] { return Json::Bool(v.hdd); }));
    if (p & kDuplex)
        j.Set("duplex", value(kFieldDuplex, [&] { return Json::Bool(v.duplex); }));
    if (p & kSpooler)
        j.Set("spooler_type_4", value(kFieldSpooler, [&] { return Json::Bool(v.spooler); }));
    if (p & kUserInfo) {
        // The object is there whenever the part was asked for. Its three members are separate
        // requests, so one can be null while the others hold values.
        Json u = Json::Object();
        u.Set("update_number",
              value(kFieldUserInfoUpdate, [&] { return Json::Number(v.user_info_update); }));
        u.Set("description_present",
              value(kFieldUserDescr, [&] { return Json::Bool(v.user_descr); }));
        u.Set("status",
              value(kFieldUserInfoStatus, [&] { return Json::Number(v.user_info_status); }));
        j.Set("user_info", std::move(u));
    }
    if (p & kFinisher)
        SetText(j, "finisher_model",
                v.answered && v.Read(kFieldFinisher) ? v.finisher : std::optional<std::string>());
    if (p & kPunch)
        j.Set("punch_capability",
              value(kFieldPunch, [&] { return Json::Number(v.punch_capability); }));
    if (p & kInputTrays)
        j.Set("input_trays", table(kFieldInputTrays, [&] { return TraysJson(v.input_trays); }));
    if (p & kOutputTrays)
        j.Set("output_trays", table(kFieldOutputTrays, [&] { return TraysJson(v.output_trays); }));
    if (p & kInterpreters)
        j.Set("interpreters",
              table(kFieldInterpreters, [&] { return InterpretersJson(v.interpreters); }));
    if (p & kOptions)
        j.Set("options", value(kFieldOptions, [&] { return OptionsJson(v); }));
    // Empty for a device that did not answer: its failure is already in "reason", and listing each
    // field would repeat it.
    Json failed = Json::Object();
    for (const Field f : v.answered ? v.FailedFields() : std::vector<Field>{})
        failed.Set(FieldName(f), Json::String(DescribeFailure(v.Of(f).failure, community_source)));
    j.Set("failed", std::move(failed));
    return j;
}

namespace {

// One CSV column: the mask bit that selects it, its heading, the field whose state governs it and
// the function that reads the value. Several columns may share a bit or a field.
struct Column {
    unsigned bit;
    const char* header;
    Field field; // the cell is empty unless it was read
    std::function<std::string(const DeviceView&)> cell;
    // Set for texts that come from the device, which get CsvCell's apostrophe guard. Numbers stay
    // without it, so a count or a negative value is not altered.
    bool device_text = false;
};

std::string Number(long long n) {
    return std::to_string(n);
}

// The order here is the order in the file, and it is not the order of the bits: kColumnLastTray
// has the highest bit but stands before the large capacity. Moving an entry moves the column for
// every reader of the output. Four columns depend on kFieldOptions, so one failed options request
// empties all four.
const Column kColumns[] = {
    {kColumnSysDescr, "sysdescr", kFieldSysDescr,
     [](const DeviceView& v) { return v.sysdescr.value_or(""); }, true},
    {kColumnMemory, "memory_kib", kFieldMemory,
     [](const DeviceView& v) { return Number(v.memory_kib); }},
    {kColumnHardDisk, "hard_disk", kFieldHardDisk,
     [](const DeviceView& v) { return YesNo(v.hdd); }},
    {kColumnDuplex, "duplex", kFieldDuplex, [](const DeviceView& v) { return YesNo(v.duplex); }},
    {kColumnInputTrays, "input_trays", kFieldInputTrays,
     [](const DeviceView& v) { return Number(v.input_count); }},
    {kColumnLastTray, "last_tray_position", kFieldOptions,
     [](const DeviceView& v) { return Number(v.options.last_tray_position); }},
    {kColumnLargeCapacity, "large_capacity", kFieldOptions,
     [](const DeviceView& v) { return YesNo(v.options.large_capacity); }},
    {kColumnFinisherCode, "finisher_code", kFieldOptions,
     [](const DeviceView& v) { return Number(v.options.finisher); }},
    {kColumnPunchCode, "punch_code", kFieldOptions,
     [](const DeviceView& v) { return Number(v.options.punch); }},
    {kColumnOutputTrays, "output_trays", kFieldOutputTrays,
     [](const DeviceView& v) { return Number(v.output_count); }},
    {kColumnInterpreters, "interpreters", kFieldInterpreters,
     [](const DeviceView& v) { return Number(v.interpreter_count); }},
    {kColumnSpooler, "spooler_type_4", kFieldSpooler,
     [](const DeviceView& v) { return YesNo(v.spooler); }},
    {kColumnUserInfo, "user_info_update", kFieldUserInfoUpdate,
     [](const DeviceView& v) { return Number(v.user_info_update); }},
    {kColumnUserInfo, "user_description", kFieldUserDescr,
     [](const DeviceView& v) { return YesNo(v.user_descr); }},
    {kColumnUserInfo, "user_info_status", kFieldUserInfoStatus,
     [](const DeviceView& v) { return Number(v.user_info_status); }},
    {kColumnFinisherModel, "finisher_model", kFieldFinisher,
     [](const DeviceView& v) { return v.finisher.value_or(""); }, true},
    {kColumnPunchCapability, "punch_capability", kFieldPunch,
     [](const DeviceView& v) { return Number(v.punch_capability); }},
};

// RFC 4180 quoting. A device text that a spreadsheet would take for a formula
// gets a leading apostrophe: it comes from the network, not from the user.
std::string CsvCell(const std::string& octets, bool device_text) {
    // Escaping comes first, so the tests below see the text as it will be written. A device text
    // "=1+1" becomes "'=1+1"; a text holding a comma, such as "a,b", is put in quotes, and a quote
    // inside is doubled.
    std::string text = TerminalText(octets);
    if (device_text && !text.empty() && std::string("=+-@").find(text[0]) != std::string::npos)
        text.insert(0, "'");
    if (text.find_first_of(",\"") == std::string::npos)
        return text;
    std::string out = "\"";
    for (char c : text)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

} // namespace

std::string CsvHeader(unsigned columns) {
    std::string out = "address,answered";
    // One bit can give several headings: kColumnUserInfo alone yields user_info_update,
    // user_description and user_info_status.
    for (const Column& c : kColumns) {
        if (columns & c.bit)
            out += std::string(",") + c.header;
    }
    return out + ",status,reason,failed\n";
}

std::string CsvRow(const DeviceView& v, unsigned columns, const std::string& community_source) {
    std::string out = CsvCell(v.address, false) + "," + YesNo(v.answered);
    for (const Column& c : kColumns) {
        if (!(columns & c.bit))
            continue;
        // A table the device lacks has no rows: its count is 0.
        const FieldState state = v.Of(c.field).state;
        // Absent counts as shown for tables alone. An absent single value stays empty, because a 0
        // or "no" there would claim something the device never said.
        const bool shown = v.answered && (state == FieldState::kRead ||
                                          (state == FieldState::kAbsent && IsTable(c.field)));
        // The comma is written even for an empty cell. Without it the cells after it would slide
        // under the wrong headings.
        out += "," + (shown ? CsvCell(c.cell(v), c.device_text) : std::string());
    }
    const DeviceStatus status = v.Status();
    std::string failed;
    // Semicolons let the names share one cell without quoting: two failed fields A and B give
    // "A;B".
    for (const Field f : v.answered ? v.FailedFields() : std::vector<Field>{})
        failed += (failed.empty() ? "" : ";") + std::string(FieldName(f));
    const std::string reason =
        status == DeviceStatus::kComplete
            ? std::string()
            : DescribeFailure(v.answered ? FirstFieldFailure(v) : v.failure, community_source);
    // The reason passes through CsvCell because its words may hold commas or quotes. It is not
    // marked as device text, so it gets no apostrophe.
    return out + "," + DeviceStatusName(status) + "," + CsvCell(reason, false) + "," + failed +
           "\n";
}

} // namespace zephran_tool
