// Walking a column of a Printer MIB table and reading one row of it.
#ifndef ZEPHRAN_TABLE_QUERIES_H
#define ZEPHRAN_TABLE_QUERIES_H

#include "queries/query_frame.h"
#include "zephran/zephran.h"

#include <cstddef>
#include <cstdint>

namespace zephran {

// A column of one of device 1's tables, by its identifier; row r of the
// column is the identifier followed by the arcs 1 and r.
struct TableColumn {
    const std::uint8_t* octets;
    std::int16_t length;
};

extern const TableColumn kInputMaxCapacityColumn;

// A walk ends with failure after this many rows: far beyond any real
// printer's table, and it keeps an agent that never leaves the column from
// holding the caller for good.
inline constexpr std::uint16_t kMaxColumnRows = 1024;
// Every text field of the records: at most 255 octets of the device's text
// and a terminating zero.
inline constexpr std::size_t kRowTextCapacity = ZEPHRAN_TEXT_FIELD_SIZE;
// A table export's result must fit the 16-bit `length`.
inline constexpr std::size_t kMaxTableResultBytes = 0xFFFF;

// The input-tray rows (GetMaxTray without its own failure reason).
std::uint16_t CountInputRows(const char* address);

// Counts the rows of the column that `start` (row 1.1) belongs to, comparing
// the first `prefix_length` octets. 0 on any failure.
std::uint16_t CountColumnRows(const char* address, const std::uint8_t* start,
                              std::int16_t start_length, std::int16_t prefix_length);

// Row `position + 1` of `column` read as a number; 0 on failure.
std::int32_t GetRowInteger(const char* address, const TableColumn& column, std::size_t position);

// Row `position + 1` of `column` read as text into `text` (kRowTextCapacity
// bytes); 1 with `text_length` set, or 0 with neither written.
int GetRowString(const char* address, const TableColumn& column, std::size_t position,
                 std::uint8_t* text, std::int16_t* text_length);

// Order of object identifiers, arc by arc (not octet by octet: a long arc's
// first octet says nothing about its size). <0, 0 or >0.
int CompareObjectIds(const std::uint8_t* a, std::size_t a_length, const std::uint8_t* b,
                     std::size_t b_length);

} // namespace zephran

#endif
