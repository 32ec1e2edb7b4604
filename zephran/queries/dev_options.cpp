// Get_Dev_Opt: the input-row walk, the last row's capacity and three scalar
// answers folded into one small record.
#include "zephran/zephran.h"

#include "queries/scalar_queries.h"
#include "queries/table_queries.h"

#include <cstring>
#include <iterator>

using namespace zephran;

namespace {

// Fewer input rows than this and the device is not one the record describes.
constexpr unsigned kMinInputRows = 3;
constexpr std::int32_t kLargeCapacity = 3000;

// Compared in this order; the first match gives its code.
constexpr char kFinisherModels[][9] = {"TQ-LM265", "TQ-LM232", "TQ-LM480", "TQ-LM481"};
constexpr std::uint16_t kFinisherCodes[] = {1, 2, 3, 4};
static_assert(std::size(kFinisherModels) == std::size(kFinisherCodes));

// The answer's L octets against the first L octets of each name and its
// terminating zero: a shorter answer matches the first name it begins, and
// one extra octet matches only when it is that zero.
std::uint16_t FinisherCode(const unsigned char* answer, std::size_t length) {
    for (std::size_t m = 0; m < std::size(kFinisherModels); ++m) {
        if (length <= sizeof kFinisherModels[m] &&
            std::memcmp(answer, kFinisherModels[m], length) == 0)
            return kFinisherCodes[m];
    }
    return 0;
}

std::uint16_t PunchCode(int capability) {
    switch (capability) {
    case 4:
        return 2;
    case 8:
        return 3;
    case 16:
        return 4;
    case 32:
        return 3;
    default:
        return 0;
    }
}

} // namespace

extern "C" int ZEPHRAN_CALL Get_Dev_Opt(const char* address, DevOptRecord* record) {
    QueryScope scope;
    if (record == nullptr) {
        NoteQueryFailure(ZEPHRAN_QUERY_ARGUMENT);
        return 0;
    }
    DevOptRecord working{};
    int result = 0;
    const unsigned n = CountInputRows(address);
    if (n >= kMinInputRows) {
        result = 1;
        working.last_tray_position = static_cast<std::uint16_t>(n - 1);
        // The row identifier is composed from its number, so the last row
        // of any table that the walk can count is read.
        if (GetRowInteger(address, kInputMaxCapacityColumn, n - 1) >= kLargeCapacity)
            working.large_capacity = 1;

        SnmpResponse finisher;
        if (ReadFinisherAnswer(address, finisher) && finisher.value_length >= 0)
            working.finisher =
                FinisherCode(finisher.value, static_cast<std::size_t>(finisher.value_length));

        working.hdd = static_cast<std::uint16_t>(ReadHddUnit(address));
        working.punch = PunchCode(ReadPunchCap(address));
    }
    *record = working;
    return result;
}
