/*
 * Turns a DeviceView that has already been filled in into a text report, a JSON object or CSV
 * lines. The bits in its parts field choose the sections of the text and JSON forms, while CSV
 * takes a separate column mask that must be the same for CsvHeader() and CsvRow(). Text and CSV
 * pass device strings through TerminalText(); JSON hands them over unchanged, mostly with a hex
 * copy beside them. RenderText() does not look at the answered flag, so the caller has to choose
 * RenderSilentText() for a device that gave nothing, whereas BuildJson() and CsvRow() handle both
 * cases themselves.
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

std::string Line(const char* label, const std::string& value) {
    // Labels of up to 22 characters put the value at the same column, after 25 characters. A
    // longer label pushes it right, and snprintf cuts the prefix at 63 characters. The value is
    // appended outside the buffer, so its length has no such limit.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "  %-22s ", label);
    return buffer + value + "\n";
}

// A number that the export also gives for a failed query.
std::string MaybeZero(int n, const std::string& unit = "") {
    if (n == 0)
        return "0 (no answer, or the device reports 0)";
    return std::to_string(n) + unit;
}

std::string Pad(const std::string& s, std::size_t width) {
    // Text that fills the width still gets one space, so neighbouring cells stay apart. Pad("7",
    // 5) adds four spaces, while Pad("12345", 5) adds one and moves the rest of that row right by
    // one. The width counts bytes.
    return s.size() >= width ? s + " " : s + std::string(width - s.size(), ' ');
}

std::string CapacityText(int capacity) {
    if (capacity == -2)
        return "-2 (unknown)";
    if (capacity == -1)
        return "-1 (other)";
    return std::to_string(capacity);
}

std::string TrayTable(const char* title, const std::vector<Tray>& trays, int count) {
    // The heading shows the count passed in, not the number of rows held, so the two may differ.
    std::string out = std::string(title) + " (" + std::to_string(count) + ")\n";
    if (trays.empty())
        return out + "  none reported\n";
    out += "  " + Pad("Row", 5) + Pad("Capacity", 14) + "Name\n";
    for (const Tray& t : trays) {
        // The capacity is printed even when the row is not valid; only the name gives way to "(not
        // read)".
        out += "  " + Pad(std::to_string(t.row), 5) + Pad(CapacityText(t.capacity), 14) +
               (t.valid ? TerminalText(t.name) : "(not read)") + "\n";
    }
    return out;
}

std::string FamilyText(int family) {
    const std::string name = LangFamilyName(family);
    // The number stays visible beside the name, so a family without a known name still prints as,
    // say, "? (99)".
    return (name.empty() ? "?" : name) + " (" + std::to_string(family) + ")";
}

const char* FinisherModel(int code) {
    static const char* const kModels[] = {"none recognised", "TQ-LM265", "TQ-LM232", "TQ-LM480",
                                          "TQ-LM481"};
    // The upper bound must follow the length of kModels when a model is added.
    return code >= 0 && code <= 4 ? kModels[code] : "?";
}

// A device text and, beside it, its exact octets.
void SetText(Json& object, const std::string& key, const std::optional<std::string>& text) {
    // Null in both keys means that there was no text, which keeps it apart from an empty text,
    // written as a string.
    object.Set(key, text ? Json::String(*text) : Json::Null());
    object.Set(key + "_hex", text ? Json::String(HexOctets(*text)) : Json::Null());
}

Json TraysJson(const std::vector<Tray>& trays) {
    Json a = Json::Array();
    for (const Tray& t : trays) {
        Json o = Json::Object();
        o.Set("row", Json::Number(t.row));
        // The name below is written whether or not the row was read, so a consumer has to check
        // this flag before using it.
        o.Set("valid", Json::Bool(t.valid));
        o.Set("max_capacity", Json::Number(t.capacity));
        SetText(o, "name", t.name);
        a.Push(std::move(o));
    }
    return a;
}

} // namespace

std::string RenderText(const DeviceView& v) {
    std::string out = "Device " + TerminalText(v.address) + "\n";
    // The sections come out in the order of the tests below, whatever bits are set.
    const unsigned p = v.parts;
    if (p & kSysDescr)
        out += Line("System description", v.sysdescr ? TerminalText(*v.sysdescr) : "(no answer)");
    if (p & kMemory) {
        // The MiB figure is an integer division: 65536 KiB shows 64 MiB, and 1536 KiB shows 1 MiB.
        // Zero and negative values go to MaybeZero(), where 0 gets its explanation and a negative
        // number just gets the unit.
        out += Line("Memory", v.memory_kib > 0 ? std::to_string(v.memory_kib) + " KiB (" +
                                                     std::to_string(v.memory_kib / 1024) + " MiB)"
                                               : MaybeZero(v.memory_kib, " KiB"));
    }
    if (p & kDisk)
        out += Line("Hard disk", YesNo(v.hdd));
    if (p & kDuplex)
        out += Line("Duplex unit", YesNo(v.duplex));
    if (p & kSpooler)
        out += Line("Spooler type 4", YesNo(v.spooler));
    if (p & kUserInfo) {
        out += Line("User info update no.", MaybeZero(v.user_info_update));
        out += Line("User description", v.user_descr ? "present" : "absent");
        out += Line("User info status", std::to_string(v.user_info_status));
    }
    if (p & kFinisher) {
        std::string f = v.finisher ? "\"" + TerminalText(*v.finisher) + "\"" : "(no answer)";
        // The code comes from the options record, so it is added only when that part was requested
        // and its result is not 0. Otherwise the record's zero would print as "none recognised",
        // as if it had been derived from the finisher text.
        if ((p & kOptions) && v.options_result)
            f += std::string(" -> code ") + std::to_string(v.options.finisher) + " (" +
                 FinisherModel(v.options.finisher) + ")";
        out += Line("Finisher", f);
    }
    if (p & kPunch) {
        std::string punch = "capability " + MaybeZero(v.punch_capability);
        // The same condition as for the finisher: a punch code of 0 from a failed options call
        // would look like a real one.
        if ((p & kOptions) && v.options_result)
            punch += " -> code " + std::to_string(v.options.punch);
        out += Line("Punch", punch);
    }
    if (p & kInputTrays)
        out += "\n" + TrayTable("Input trays", v.input_trays, v.input_count);
    if (p & kOutputTrays)
        out += "\n" + TrayTable("Output trays", v.output_trays, v.output_count);
    if (p & kInterpreters) {
        out += "\nInterpreters (" + std::to_string(v.interpreter_count) + ")\n";
        if (v.interpreters.empty()) {
            out += "  none reported\n";
        } else {
            out += "  " + Pad("Row", 5) + Pad("Language family", 24) + Pad("Description", 28) +
                   "Level\n";
            // The level is the last cell and needs no padding. It is printed even for a row whose
            // description shows "(not read)".
            for (const Interpreter& i : v.interpreters) {
                out += "  " + Pad(std::to_string(i.row), 5) + Pad(FamilyText(i.family), 24) +
                       Pad(i.valid ? TerminalText(i.description) : "(not read)", 28) +
                       TerminalText(i.level) + "\n";
            }
        }
    }
    if (p & kOptions) {
        const DevOptRecord& o = v.options;
        out += "\nDevice options (Get_Dev_Opt result " + std::to_string(v.options_result) + ")\n";
        // The fields are still listed after this note, so the section has the same lines in both
        // cases.
        if (!v.options_result)
            out += "  (fewer than three input trays, or no answer: every field is 0)\n";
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

std::string RenderSilentText(const DeviceView& v, const std::string& community_source) {
    const std::string reason = DescribeFailure(v.failure, community_source);
    std::string what = reason;
    // This test has to come first: the codes it covers also differ from ZEPHRAN_QUERY_OK and would
    // otherwise be reported as an unusable answer. With ZEPHRAN_QUERY_OK itself the phrase stands
    // without a prefix.
    if (NothingSent(v.failure))
        what = "nothing was sent: " + reason;
    else if (v.failure.code != ZEPHRAN_QUERY_OK)
        what = "no usable answer: " + reason;
    return "Device " + TerminalText(v.address) + "\n  " + what + "\n";
}

Json BuildJson(const DeviceView& v, const std::string& community_source) {
    Json j = Json::Object();
    j.Set("address", Json::String(v.address));
    // The same shape for one device as for many.
    j.Set("answered", Json::Bool(v.answered));
    // A silent device gets just the address, the flag and the reason, so its unfilled fields
    // cannot be read as values such as 0 KiB of memory.
    if (!v.answered) {
        j.Set("reason", Json::String(DescribeFailure(v.failure, community_source)));
        j.Set("reason_code", Json::Number(v.failure.code));
        return j;
    }
    const unsigned p = v.parts;
    // The key is present whenever the part was requested; a device that answered other queries but
    // not this one gives null here.
    if (p & kSysDescr)
        SetText(j, "sysdescr", v.sysdescr);
    if (p & kMemory)
        j.Set("memory_kib", Json::Number(v.memory_kib));
    if (p & kDisk)
        j.Set("hard_disk", Json::Bool(v.hdd));
    if (p & kDuplex)
        j.Set("duplex", Json::Bool(v.duplex));
    if (p & kSpooler)
        j.Set("spooler_type_4", Json::Bool(v.spooler));
    if (p & kUserInfo) {
        // Nested objects and arrays are filled completely before they are moved into their parent;
        // after the move the local must not be used.
        Json u = Json::Object();
        u.Set("update_number", Json::Number(v.user_info_update));
        u.Set("description_present", Json::Bool(v.user_descr));
        u.Set("status", Json::Number(v.user_info_status));
        j.Set("user_info", std::move(u));
    }
    if (p & kFinisher)
        SetText(j, "finisher_model", v.finisher);
    if (p & kPunch)
        j.Set("punch_capability", Json::Number(v.punch_capability));
    if (p & kInputTrays)
        j.Set("input_trays", TraysJson(v.input_trays));
    if (p & kOutputTrays)
        j.Set("output_trays", TraysJson(v.output_trays));
    if (p & kInterpreters) {
        Json a = Json::Array();
        for (const Interpreter& i : v.interpreters) {
            Json o = Json::Object();
            o.Set("row", Json::Number(i.row));
            o.Set("valid", Json::Bool(i.valid));
            o.Set("lang_family", Json::Number(i.family));
            // The numeric family is written in any case; an unknown one gets null as its name
            // instead of the "?" of the text report.
            const std::string name = LangFamilyName(i.family);
            o.Set("lang_family_name", name.empty() ? Json::Null() : Json::String(name));
            SetText(o, "description", i.description);
            SetText(o, "lang_level", i.level);
            a.Push(std::move(o));
        }
        j.Set("interpreters", std::move(a));
    }
    if (p & kOptions) {
        const DevOptRecord& o = v.options;
        Json r = Json::Object();
        // A result of 0 tells the consumer that the zeros in the fields below are not readings
        // from the device.
        r.Set("result", Json::Number(v.options_result));
        r.Set("last_tray_position", Json::Number(o.last_tray_position));
        r.Set("reserved1", Json::Number(o.reserved1));
        r.Set("large_capacity", Json::Number(o.large_capacity));
        r.Set("finisher", Json::Number(o.finisher));
        r.Set("hdd", Json::Number(o.hdd));
        r.Set("reserved2", Json::Number(o.reserved2));
        r.Set("punch", Json::Number(o.punch));
        j.Set("options", std::move(r));
    }
    return j;
}

namespace {

// One CSV column. The cell function returns raw text, and CsvRow() does the escaping. device_text
// marks free text supplied by the device, which needs the formula guard in CsvCell(); numbers and
// yes/no cells leave it false.
struct Column {
    unsigned bit;
    const char* header;
    std::function<std::string(const DeviceView&)> cell;
    bool device_text = false;
};

std::string Number(long long n) {
    return std::to_string(n);
}

// Header and rows both walk this table, so its order is the column order of the output, and a new
// entry appears in both. Entries may share a bit: kColumnUserInfo selects three columns at once. A
// missing device text becomes an empty cell, the same as an empty text.
const Column kColumns[] = {
    {kColumnSysDescr, "sysdescr", [](const DeviceView& v) { return v.sysdescr.value_or(""); },
     true},
    {kColumnMemory, "memory_kib", [](const DeviceView& v) { return Number(v.memory_kib); }},
    {kColumnHardDisk, "hard_disk", [](const DeviceView& v) { return YesNo(v.hdd); }},
    {kColumnDuplex, "duplex", [](const DeviceView& v) { return YesNo(v.duplex); }},
    {kColumnInputTrays, "input_trays", [](const DeviceView& v) { return Number(v.input_count); }},
    {kColumnLastTray, "last_tray_position",
     [](const DeviceView& v) { return Number(v.options.last_tray_position); }},
    {kColumnLargeCapacity, "large_capacity",
     [](const DeviceView& v) { return YesNo(v.options.large_capacity); }},
    {kColumnFinisherCode, "finisher_code",
     [](const DeviceView& v) { return Number(v.options.finisher); }},
    {kColumnPunchCode, "punch_code", [](const DeviceView& v) { return Number(v.options.punch); }},
    {kColumnOutputTrays, "output_trays",
     [](const DeviceView& v) { return Number(v.output_count); }},
    {kColumnInterpreters, "interpreters",
     [](const DeviceView& v) { return Number(v.interpreter_count); }},
    {kColumnSpooler, "spooler_type_4", [](const DeviceView& v) { return YesNo(v.spooler); }},
    {kColumnUserInfo, "user_info_update",
     [](const DeviceView& v) { return Number(v.user_info_update); }},
    {kColumnUserInfo, "user_description", [](const DeviceView& v) { return YesNo(v.user_descr); }},
    {kColumnUserInfo, "user_info_status",
     [](const DeviceView& v) { return Number(v.user_info_status); }},
    {kColumnFinisherModel, "finisher_model",
     [](const DeviceView& v) { return v.finisher.value_or(""); }, true},
    {kColumnPunchCapability, "punch_capability",
     [](const DeviceView& v) { return Number(v.punch_capability); }},
};

// RFC 4180 quoting. A device text that a spreadsheet would take for a formula
// gets a leading apostrophe: it comes from the network, not from the user.
std::string CsvCell(const std::string& octets, bool device_text) {
    std::string text = TerminalText(octets);
    // The guard is limited to device text so that a negative number such as -2 stays a number. It
    // runs before the quoting, so the apostrophe ends up inside the quotes: =A1,"x" becomes
    // '=A1,"x" and then "'=A1,""x""".
    if (device_text && !text.empty() && std::string("=+-@").find(text[0]) != std::string::npos)
        text.insert(0, "'");
    // A cell without a comma or a quote goes out bare, so 42 stays 42.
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
    // The first two columns are fixed and do not depend on the mask: with only kColumnDuplex set,
    // the header is "address,answered,duplex".
    for (const Column& c : kColumns) {
        if (columns & c.bit)
            out += std::string(",") + c.header;
    }
    return out + "\n";
}

std::string CsvRow(const DeviceView& v, unsigned columns) {
    std::string out = CsvCell(v.address, false) + "," + YesNo(v.answered);
    for (const Column& c : kColumns) {
        // A silent device still gets its separators, which keeps the row as wide as the header:
        // with two columns selected, the row ends in "no,,". The cell function is not called then,
        // so default values do not appear as readings.
        if (columns & c.bit)
            out += "," + (v.answered ? CsvCell(c.cell(v), c.device_text) : std::string());
    }
    return out + "\n";
}

} // namespace zephran_tool
