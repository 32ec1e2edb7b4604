// What the library reports about one device, gathered through the exports
// only: data first, rendered afterwards (render.h).
#ifndef ZEPHRAN_TOOL_DEVICE_VIEW_H
#define ZEPHRAN_TOOL_DEVICE_VIEW_H

#include "reason.h"

#include "zephran/zephran.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zephran_tool {

// The parts of a device a command asks for.
enum Part : unsigned {
    kSysDescr = 1u << 0,
    kFinisher = 1u << 1,
    kDisk = 1u << 2,
    kDuplex = 1u << 3,
    kMemory = 1u << 4,
    kPunch = 1u << 5,
    kSpooler = 1u << 6,
    kUserInfo = 1u << 7,
    kInputTrays = 1u << 8,
    kOutputTrays = 1u << 9,
    kInterpreters = 1u << 10,
    kOptions = 1u << 11,
    kEverything = (1u << 12) - 1,
};

struct Tray {
    int row;
    bool valid;
    int capacity;
    std::string name;
};

struct Interpreter {
    int row;
    bool valid;
    int family;
    std::string description;
    std::string level;
};

// The values of a report that each come from one export, as named in its
// JSON object and in its "failed" object.
enum Field : unsigned {
    kFieldSysDescr,
    kFieldMemory,
    kFieldHardDisk,
    kFieldDuplex,
    kFieldSpooler,
    kFieldUserInfoUpdate,
    kFieldUserDescr,
    kFieldUserInfoStatus,
    kFieldFinisher,
    kFieldPunch,
    kFieldInputTrays,
    kFieldOutputTrays,
    kFieldInterpreters,
    kFieldOptions,
    kFieldCount,
};

// The field's name in JSON ("user_info.status" for a member of an object).
const char* FieldName(Field field);

// What became of one field: its value was read, the device has no such
// object (or table row), or the request failed and the value is unknown.
enum class FieldState : unsigned char { kRead, kAbsent, kFailed };

struct FieldResult {
    FieldState state = FieldState::kRead;
    QueryFailure failure; // why, when failed
};

// A report's state as its summary counts it.
enum class DeviceStatus { kComplete, kPartial, kRefused, kSilent };
const char* DeviceStatusName(DeviceStatus status);

// True for the reasons that tell the device does not hold the object:
// noSuchName over SNMPv1, noSuchObject or noSuchInstance over SNMPv3.
bool IsAbsent(const QueryFailure& failure);

// True for the reasons of a device that answered but refused us: another
// community, an unknown user, a refused authentication, a level not served
// (reported by the user-based security, or by the access control's
// authorizationError).
bool IsRefusal(const QueryFailure& failure);

struct DeviceView {
    std::string address;
    unsigned parts = 0;
    // At least one usable answer to the command's questions: a value, or
    // the device saying that it has no such object.
    bool answered = false;
    // Why nothing usable came, when nothing did.
    QueryFailure failure;
    // Per field, whether it was read; only the fields of `parts` count.
    FieldResult fields[kFieldCount];
    // False when the asking was stopped before the last question.
    bool complete = true;
    std::optional<std::string> sysdescr;
    std::optional<std::string> finisher;
    int hdd = 0, duplex = 0, memory_kib = 0, punch_capability = 0, spooler = 0;
    int user_info_update = 0, user_descr = 0, user_info_status = 0;
    int input_count = 0, output_count = 0, interpreter_count = 0;
    std::vector<Tray> input_trays, output_trays;
    std::vector<Interpreter> interpreters;
    int options_result = 0;
    DevOptRecord options{};

    const FieldResult& Of(Field f) const { return fields[f]; }
    bool Read(Field f) const { return fields[f].state == FieldState::kRead; }
    // The fields of `parts` whose request failed, in field order.
    std::vector<Field> FailedFields() const;
    DeviceStatus Status() const;
};

// Called before each step with what is being asked, for progress display.
using ProgressFn = std::function<void(const std::string&)>;
// Asked before each step; true stops the asking (the view is then incomplete).
using StopFn = std::function<bool()>;

// Asks the device the questions of `parts`. A device that does not answer
// the first one is asked nothing more, so that it costs one time-out,
// unless it is known to be there (it answered a sweep): then the first
// question's silence is that field's failure alone.
DeviceView Collect(const std::string& address, unsigned parts, const ProgressFn& progress,
                   const StopFn& stop = nullptr, bool known_there = false);

} // namespace zephran_tool

#endif
