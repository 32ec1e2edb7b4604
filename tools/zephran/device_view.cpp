#include "device_view.h"

#include "json.h"
#include "lang_family.h"

#include <cstdio>
#include <cstring>

namespace zephran_tool {

namespace {

constexpr std::size_t kTextCapacity = 256;
// The device may change between the size query and the read; one more try.
constexpr int kTableTries = 2;

std::optional<std::string> ReadText(int (*query)(const char*, unsigned short, void*, short*),
                                    const std::string& address) {
    char text[kTextCapacity];
    short length = -1;
    if (query(address.c_str(), kTextCapacity, text, &length) != 1 || length < 0)
        return std::nullopt;
    return std::string(text, static_cast<std::size_t>(length));
}

// A zero-padded field of a record as text.
std::string Field(const char* field) {
    return std::string(field, strnlen(field, kTextCapacity));
}

template <typename Entry>
std::vector<Entry> ReadRows(int (*query)(const char*, unsigned short, void*, unsigned short*),
                            const std::string& address, int count) {
    for (int attempt = 0; attempt < kTableTries && count > 0; ++attempt) {
        std::vector<Entry> rows(static_cast<std::size_t>(count));
        unsigned short length = 0;
        const std::size_t bytes = rows.size() * sizeof(Entry);
        if (bytes > 0xFFFF)
            return {};
        if (query(address.c_str(), static_cast<unsigned short>(bytes), rows.data(), &length) == 1)
            return rows;
        if (length == 0 || length == bytes)
            return {};
        count = length / static_cast<int>(sizeof(Entry));
    }
    return {};
}

std::vector<Tray> Trays(const std::vector<TrayInfoEntry>& rows) {
    std::vector<Tray> out;
    for (std::size_t i = 0; i < rows.size(); ++i)
        out.push_back({static_cast<int>(i + 1), rows[i].valid == 1, rows[i].max_capacity,
                       Field(rows[i].name)});
    return out;
}

const char* YesNo(int flag) {
    return flag ? "yes" : "no";
}

std::string Line(const char* label, const std::string& value) {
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
    std::string out = std::string(title) + " (" + std::to_string(count) + ")\n";
    if (trays.empty())
        return out + "  none reported\n";
    out += "  " + Pad("Row", 5) + Pad("Capacity", 14) + "Name\n";
    for (const Tray& t : trays) {
        out += "  " + Pad(std::to_string(t.row), 5) + Pad(CapacityText(t.capacity), 14) +
               (t.valid ? t.name : "(not read)") + "\n";
    }
    return out;
}

std::string FamilyText(int family) {
    const std::string name = LangFamilyName(family);
    return (name.empty() ? "?" : name) + " (" + std::to_string(family) + ")";
}

const char* FinisherModel(int code) {
    static const char* const kModels[] = {"none recognised", "TQ-LM265", "TQ-LM232", "TQ-LM480",
                                          "TQ-LM481"};
    return code >= 0 && code <= 4 ? kModels[code] : "?";
}

Json TraysJson(const std::vector<Tray>& trays) {
    Json a = Json::Array();
    for (const Tray& t : trays) {
        Json o = Json::Object();
        o.Set("row", Json::Number(t.row));
        o.Set("valid", Json::Bool(t.valid));
        o.Set("max_capacity", Json::Number(t.capacity));
        o.Set("name", Json::String(t.name));
        a.Push(std::move(o));
    }
    return a;
}

} // namespace

bool DeviceView::AnyAnswer() const {
    return sysdescr || finisher || hdd || duplex || memory_kib || punch_capability || spooler ||
           user_info_update || user_descr || input_count || output_count || interpreter_count ||
           options_result;
}

DeviceView Collect(const std::string& address, unsigned parts, const ProgressFn& progress) {
    DeviceView v;
    v.address = address;
    v.parts = parts;
    auto step = [&](const char* what) {
        if (progress)
            progress(what);
    };
    if (parts & kSysDescr) {
        step("system description");
        v.sysdescr = ReadText(&GetSysDescr, address);
    }
    if (parts & kMemory) {
        step("memory size");
        v.memory_kib = GetMemSize(address.c_str());
    }
    if (parts & kDisk) {
        step("hard disk");
        v.hdd = GetHddUnit(address.c_str());
    }
    if (parts & kDuplex) {
        step("duplex unit");
        v.duplex = GetDupUnit(address.c_str());
    }
    if (parts & kSpooler) {
        step("spooler type");
        v.spooler = GetSpoolerType(address.c_str());
    }
    if (parts & kUserInfo) {
        step("user information");
        v.user_info_update = GetUserInfoUpdate(address.c_str());
        v.user_descr = GetUserDescrStatus(address.c_str());
        v.user_info_status = GetUserInfoStatus(address.c_str());
    }
    if (parts & kFinisher) {
        step("finisher");
        v.finisher = ReadText(&GetFinisherUnit, address);
    }
    if (parts & kPunch) {
        step("punch unit");
        v.punch_capability = GetPunchCap(address.c_str());
    }
    if (parts & kInputTrays) {
        step("input trays: counting rows");
        v.input_count = GetMaxTray(address.c_str());
        step(("input trays: reading " + std::to_string(v.input_count) + " rows").c_str());
        v.input_trays = Trays(ReadRows<TrayInfoEntry>(&GetTrayInfo, address, v.input_count));
    }
    if (parts & kOutputTrays) {
        step("output trays: counting rows");
        v.output_count = GetMaxOutputTray(address.c_str());
        step(("output trays: reading " + std::to_string(v.output_count) + " rows").c_str());
        v.output_trays =
            Trays(ReadRows<TrayInfoEntry>(&GetOutputTrayInfo, address, v.output_count));
    }
    if (parts & kInterpreters) {
        step("interpreters: counting rows");
        v.interpreter_count = GetPDLMaxIndex(address.c_str());
        step(("interpreters: reading " + std::to_string(v.interpreter_count) + " rows").c_str());
        const std::vector<PDLInfoEntry> rows =
            ReadRows<PDLInfoEntry>(&GetPDLInfo, address, v.interpreter_count);
        for (std::size_t i = 0; i < rows.size(); ++i)
            v.interpreters.push_back({static_cast<int>(i + 1), rows[i].valid == 1,
                                      rows[i].lang_family, Field(rows[i].description),
                                      Field(rows[i].lang_level)});
    }
    if (parts & kOptions) {
        step("device options");
        v.options_result = Get_Dev_Opt(address.c_str(), &v.options);
    }
    return v;
}

std::string RenderText(const DeviceView& v) {
    std::string out = "Device " + v.address + "\n";
    const unsigned p = v.parts;
    if (p & kSysDescr)
        out += Line("System description", v.sysdescr ? *v.sysdescr : "(no answer)");
    if (p & kMemory) {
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
        std::string f = v.finisher ? "\"" + *v.finisher + "\"" : "(no answer)";
        if ((p & kOptions) && v.options_result)
            f += std::string(" -> code ") + std::to_string(v.options.finisher) + " (" +
                 FinisherModel(v.options.finisher) + ")";
        out += Line("Finisher", f);
    }
    if (p & kPunch) {
        std::string punch = "capability " + MaybeZero(v.punch_capability);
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
            for (const Interpreter& i : v.interpreters) {
                out += "  " + Pad(std::to_string(i.row), 5) + Pad(FamilyText(i.family), 24) +
                       Pad(i.valid ? i.description : "(not read)", 28) + i.level + "\n";
            }
        }
    }
    if (p & kOptions) {
        const DevOptRecord& o = v.options;
        out += "\nDevice options (Get_Dev_Opt result " + std::to_string(v.options_result) + ")\n";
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

std::string RenderJson(const DeviceView& v) {
    Json j = Json::Object();
    j.Set("address", Json::String(v.address));
    const unsigned p = v.parts;
    auto text_or_null = [](const std::optional<std::string>& t) {
        return t ? Json::String(*t) : Json::Null();
    };
    if (p & kSysDescr)
        j.Set("sysdescr", text_or_null(v.sysdescr));
    if (p & kMemory)
        j.Set("memory_kib", Json::Number(v.memory_kib));
    if (p & kDisk)
        j.Set("hard_disk", Json::Bool(v.hdd));
    if (p & kDuplex)
        j.Set("duplex", Json::Bool(v.duplex));
    if (p & kSpooler)
        j.Set("spooler_type_4", Json::Bool(v.spooler));
    if (p & kUserInfo) {
        Json u = Json::Object();
        u.Set("update_number", Json::Number(v.user_info_update));
        u.Set("description_present", Json::Bool(v.user_descr));
        u.Set("status", Json::Number(v.user_info_status));
        j.Set("user_info", std::move(u));
    }
    if (p & kFinisher)
        j.Set("finisher_model", text_or_null(v.finisher));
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
            const std::string name = LangFamilyName(i.family);
            o.Set("lang_family_name", name.empty() ? Json::Null() : Json::String(name));
            o.Set("description", Json::String(i.description));
            o.Set("lang_level", Json::String(i.level));
            a.Push(std::move(o));
        }
        j.Set("interpreters", std::move(a));
    }
    if (p & kOptions) {
        const DevOptRecord& o = v.options;
        Json r = Json::Object();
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
    return j.Dump() + "\n";
}

} // namespace zephran_tool
