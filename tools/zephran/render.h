// The renderings of a DeviceView: a readable page, a JSON object (indented,
// or one line for JSON Lines) and a CSV row. All texts from the device go
// out escaped for their medium.
#ifndef ZEPHRAN_TOOL_RENDER_H
#define ZEPHRAN_TOOL_RENDER_H

#include "device_view.h"
#include "json.h"

#include <string>

namespace zephran_tool {

// A device that answered, as a page of text: each field's value, "not
// reported" where the device has no such object, or why it was not read.
// `community_source` goes into reasons that name it.
std::string RenderText(const DeviceView& view, const std::string& community_source);

// A device that did not answer or refused, as a short block in a fleet's
// text output.
std::string RenderUnansweredText(const DeviceView& view, const std::string& community_source);

// The same keys for every device of a command: "answered", "status"
// (complete, partial, refused, silent), "reason" and "reason_code" (null when
// complete), every field (null where not read; a table the device lacks is
// []), and "failed", the fields whose request failed with why ({} when none).
Json BuildJson(const DeviceView& view, const std::string& community_source);

// The columns a CSV table may hold, beyond the address and "answered".
enum CsvColumn : unsigned {
    kColumnSysDescr = 1u << 0,
    kColumnMemory = 1u << 1,
    kColumnHardDisk = 1u << 2,
    kColumnDuplex = 1u << 3,
    kColumnInputTrays = 1u << 4,
    kColumnLargeCapacity = 1u << 5,
    kColumnFinisherCode = 1u << 6,
    kColumnPunchCode = 1u << 7,
    kColumnOutputTrays = 1u << 8,
    kColumnInterpreters = 1u << 9,
    kColumnSpooler = 1u << 10,
    kColumnUserInfo = 1u << 11,
    kColumnFinisherModel = 1u << 12,
    kColumnPunchCapability = 1u << 13,
    kColumnLastTray = 1u << 14,
};

// The address, "answered", the columns, then "status", "reason" (empty when
// complete) and "failed" (the failed fields, ';'-joined). A cell not read is
// empty.
std::string CsvHeader(unsigned columns);
std::string CsvRow(const DeviceView& view, unsigned columns, const std::string& community_source);

} // namespace zephran_tool

#endif
