// The input, output and interpreter tables: a GetNext walk down one column
// to count the rows, then one GetRequest per field of every row.
#include "zephran/zephran.h"

#include "queries/table_queries.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace zephran {

namespace {

// Start objects of the walks, row 1.1 of one column each; the first ten
// octets name the column.
constexpr std::uint8_t kInputTypeStart[] = {0x2B, 0x06, 0x01, 0x02, 0x01, 0x2B,
                                            0x08, 0x02, 0x01, 0x02, 0x01, 0x01};
constexpr std::uint8_t kOutputMaxCapacityStart[] = {0x2B, 0x06, 0x01, 0x02, 0x01, 0x2B,
                                                    0x09, 0x02, 0x01, 0x04, 0x01, 0x01};
constexpr std::uint8_t kInterpreterLangFamilyStart[] = {0x2B, 0x06, 0x01, 0x02, 0x01, 0x2B,
                                                        0x0F, 0x01, 0x01, 0x02, 0x01, 0x01};
constexpr std::int16_t kWalkStartLength = 12;
constexpr std::int16_t kWalkPrefixLength = 10;

// Columns whose rows the table exports read.
constexpr std::uint8_t kInputMaxCapacity[] = {0x2B, 0x06, 0x01, 0x02, 0x01,
                                              0x2B, 0x08, 0x02, 0x01, 0x09};
constexpr std::uint8_t kInputName[] = {0x2B, 0x06, 0x01, 0x02, 0x01, 0x2B, 0x08, 0x02, 0x01, 0x0D};
constexpr std::uint8_t kOutputMaxCapacity[] = {0x2B, 0x06, 0x01, 0x02, 0x01,
                                               0x2B, 0x09, 0x02, 0x01, 0x04};
constexpr std::uint8_t kOutputName[] = {0x2B, 0x06, 0x01, 0x02, 0x01, 0x2B, 0x09, 0x02, 0x01, 0x07};
constexpr std::uint8_t kInterpreterLangFamily[] = {0x2B, 0x06, 0x01, 0x02, 0x01,
                                                   0x2B, 0x0F, 0x01, 0x01, 0x02};
constexpr std::uint8_t kInterpreterDescription[] = {0x2B, 0x06, 0x01, 0x02, 0x01,
                                                    0x2B, 0x0F, 0x01, 0x01, 0x05};
constexpr std::uint8_t kInterpreterLangLevel[] = {0x2B, 0x06, 0x01, 0x02, 0x01,
                                                  0x2B, 0x0F, 0x01, 0x01, 0x03};

// Column identifier, the device arc 1, and the row number in base 128.
inline constexpr std::size_t kMaxRowArcOctets = 5;
inline constexpr std::size_t kRowIdCapacity = 32 + 1 + kMaxRowArcOctets;

std::int16_t ComposeRowId(const TableColumn& column, std::size_t position,
                          std::uint8_t (&id)[kRowIdCapacity]) {
    const std::size_t base = static_cast<std::size_t>(column.length);
    if (base + 1 + kMaxRowArcOctets > kRowIdCapacity)
        return 0;
    std::memcpy(id, column.octets, base);
    id[base] = 0x01;
    const std::size_t n =
        PutObjectIdArc(static_cast<std::uint64_t>(position) + 1, id + base + 1, kMaxRowArcOctets);
    return n == 0 ? 0 : static_cast<std::int16_t>(base + 1 + n);
}

bool RowQuery(const char* address, const TableColumn& column, std::size_t position,
              SnmpResponse& response) {
    std::uint8_t id[kRowIdCapacity];
    const std::int16_t length = ComposeRowId(column, position, id);
    return length > 0 && QueryObject(address, ObjectId{id, length}, response) == 1;
}

// What the three table exports share: count, size protocol, rows last to
// first.
template <typename Entry, typename FillRow>
int ReadTable(const char* address, const std::uint8_t* start, unsigned short buffer_size,
              void* buffer, unsigned short* length, FillRow fill_row) {
    if (length == nullptr || (buffer == nullptr && buffer_size > 0)) {
        NoteQueryFailure(ZEPHRAN_QUERY_ARGUMENT);
        return 0;
    }
    const std::size_t n = CountColumnRows(address, start, kWalkStartLength, kWalkPrefixLength);
    if (n == 0)
        return 0;
    const std::size_t bytes = n * sizeof(Entry);
    if (bytes > kMaxTableResultBytes) {
        NoteQueryFailure(ZEPHRAN_QUERY_BUFFER_TOO_SMALL); // the size cannot even be reported
        return 0;
    }
    *length = static_cast<unsigned short>(bytes);
    if (buffer_size < bytes) {
        NoteQueryFailure(ZEPHRAN_QUERY_BUFFER_TOO_SMALL);
        return 0;
    }

    // Up to eight rows on the stack, which covers the usual printer; a larger
    // table goes on the heap, so every table whose size fits the 16-bit
    // `length` is read whole.
    constexpr std::size_t kStackRows = 8;
    Entry on_stack[kStackRows];
    std::unique_ptr<Entry[]> on_heap;
    Entry* entries = on_stack;
    if (n > kStackRows) {
        on_heap.reset(new (std::nothrow) Entry[n]);
        if (!on_heap) {
            NoteQueryFailure(ZEPHRAN_QUERY_NO_MEMORY);
            return 0;
        }
        entries = on_heap.get();
    }
    std::memset(static_cast<void*>(entries), 0, bytes);
    for (std::size_t i = n; i-- > 0;)
        fill_row(entries[i], i);
    std::memcpy(buffer, entries, bytes);
    return 1;
}

// Reads a text row into `field` (kRowTextCapacity bytes, already zero).
int ReadRowText(const char* address, const TableColumn& column, std::size_t position, char* field) {
    std::uint8_t text[kRowTextCapacity] = {};
    std::int16_t text_length = 0;
    if (GetRowString(address, column, position, text, &text_length) != 1)
        return 0;
    std::memcpy(field, text, static_cast<std::size_t>(text_length));
    return 1;
}

// An input or output tray table: where its walk starts, and the two columns
// each entry is read from.
struct TrayTable {
    const std::uint8_t* start;
    TableColumn capacity;
    TableColumn name;
};

int ReadTrayTable(const char* address, const TrayTable& table, unsigned short buffer_size,
                  void* buffer, unsigned short* length) {
    return ReadTable<TrayInfoEntry>(address, table.start, buffer_size, buffer, length,
                                    [&](TrayInfoEntry& entry, std::size_t i) {
                                        entry.max_capacity =
                                            GetRowInteger(address, table.capacity, i);
                                        entry.valid =
                                            ReadRowText(address, table.name, i, entry.name);
                                    });
}

} // namespace

const TableColumn kInputMaxCapacityColumn = Object(kInputMaxCapacity);

std::uint16_t CountInputRows(const char* address) {
    return CountColumnRows(address, kInputTypeStart, kWalkStartLength, kWalkPrefixLength);
}

// One GetRequest for the start object, then GetNext on each answer's name as
// long as it stays in the column. An answer that does not move forward, or
// a column longer than any printer has, ends the walk as a failure.
std::uint16_t CountColumnRows(const char* address, const std::uint8_t* start,
                              std::int16_t start_length, std::int16_t prefix_length) {
    if (start == nullptr || prefix_length < 0 || prefix_length > start_length)
        return 0;
    SnmpResponse response;
    if (QueryObject(address, ObjectId{start, start_length}, response) != 1)
        return 0;
    std::uint16_t count = 0;
    const std::size_t prefix = static_cast<std::size_t>(prefix_length);
    while (static_cast<std::size_t>(response.oid_length) >= prefix &&
           std::memcmp(response.oid, start, prefix) == 0) {
        if (count == kMaxColumnRows) {
            NoteQueryFailure(ZEPHRAN_QUERY_WALK);
            return 0;
        }
        ++count;
        std::uint8_t sent[kResponseOidCapacity];
        const std::int16_t sent_length = response.oid_length;
        std::memcpy(sent, response.oid, static_cast<std::size_t>(sent_length));
        if (QueryNextObject(address, ObjectId{sent, sent_length}, response) != 1)
            return 0;
        if (CompareObjectIds(response.oid, static_cast<std::size_t>(response.oid_length), sent,
                             static_cast<std::size_t>(sent_length)) <= 0) {
            NoteQueryFailure(ZEPHRAN_QUERY_WALK);
            return 0;
        }
    }
    return count;
}

std::int32_t GetRowInteger(const char* address, const TableColumn& column, std::size_t position) {
    SnmpResponse response;
    if (!RowQuery(address, column, position, response))
        return 0;
    return ReadIntegerValue(response.value, response.value_length);
}

int GetRowString(const char* address, const TableColumn& column, std::size_t position,
                 std::uint8_t* text, std::int16_t* text_length) {
    if (text == nullptr || text_length == nullptr)
        return 0;
    SnmpResponse response;
    if (!RowQuery(address, column, position, response))
        return 0;
    // A field keeps the first octets of a longer text, and its terminator.
    const std::size_t n =
        std::min(static_cast<std::size_t>(response.value_length), kRowTextCapacity - 1);
    std::memcpy(text, response.value, n);
    *text_length = static_cast<std::int16_t>(n);
    return 1;
}

} // namespace zephran

using namespace zephran;

extern "C" {

unsigned short ZEPHRAN_CALL GetMaxTray(const char* address) {
    QueryScope scope;
    return CountInputRows(address);
}

unsigned short ZEPHRAN_CALL GetMaxOutputTray(const char* address) {
    QueryScope scope;
    return CountColumnRows(address, kOutputMaxCapacityStart, kWalkStartLength, kWalkPrefixLength);
}

unsigned short ZEPHRAN_CALL GetPDLMaxIndex(const char* address) {
    QueryScope scope;
    return CountColumnRows(address, kInterpreterLangFamilyStart, kWalkStartLength,
                           kWalkPrefixLength);
}

int ZEPHRAN_CALL GetTrayInfo(const char* address, unsigned short buffer_size, void* buffer,
                             unsigned short* length) {
    QueryScope scope;
    return ReadTrayTable(address, {kInputTypeStart, Object(kInputMaxCapacity), Object(kInputName)},
                         buffer_size, buffer, length);
}

int ZEPHRAN_CALL GetOutputTrayInfo(const char* address, unsigned short buffer_size, void* buffer,
                                   unsigned short* length) {
    QueryScope scope;
    return ReadTrayTable(address,
                         {kOutputMaxCapacityStart, Object(kOutputMaxCapacity), Object(kOutputName)},
                         buffer_size, buffer, length);
}

int ZEPHRAN_CALL GetPDLInfo(const char* address, unsigned short buffer_size, void* buffer,
                            unsigned short* length) {
    QueryScope scope;
    return ReadTable<PDLInfoEntry>(
        address, kInterpreterLangFamilyStart, buffer_size, buffer, length,
        [address](PDLInfoEntry& entry, std::size_t i) {
            entry.lang_family = GetRowInteger(address, Object(kInterpreterLangFamily), i);
            entry.valid =
                ReadRowText(address, Object(kInterpreterDescription), i, entry.description);
            ReadRowText(address, Object(kInterpreterLangLevel), i, entry.lang_level);
        });
}

} // extern "C"
