// Fuzz target: the walk, the table exports and the option record, with every
// answer of a call taken from the input. Each table export is asked for its
// size first and then called again, on the same answers, with a buffer of
// exactly that size, so that a write past the caller's buffer is seen.
#include "fuzz/fuzz_transport.h"
#include "queries/table_queries.h"
#include "zephran/zephran.h"

#include <cstdlib>
#include <cstring>
#include <memory>

using namespace zephran_fuzz;

namespace {

constexpr char kDevice[] = "192.0.2.5";
constexpr std::uint8_t kFill = 0x5A;

void Check(bool condition) {
    if (!condition)
        std::abort();
}

bool AllZero(const char* field, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (field[i] != 0)
            return false;
    }
    return true;
}

// A text field holds the device's octets and at least one zero after them.
bool Terminated(const char* field) {
    return std::memchr(field, 0, ZEPHRAN_TEXT_FIELD_SIZE) != nullptr;
}

void CheckEntry(const TrayInfoEntry& e) {
    Check(e.valid == 0 || e.valid == 1);
    Check(Terminated(e.name));
    if (e.valid == 0)
        Check(AllZero(e.name, sizeof e.name));
}

void CheckEntry(const PDLInfoEntry& e) {
    Check(e.valid == 0 || e.valid == 1);
    Check(Terminated(e.description) && Terminated(e.lang_level));
    if (e.valid == 0)
        Check(AllZero(e.description, sizeof e.description));
}

using CountExport = unsigned short (*)(const char*);
using TableExport = int (*)(const char*, unsigned short, void*, unsigned short*);

void FuzzCount(CountExport count, const std::uint8_t* data, std::size_t size) {
    FeedAnswers(data, size);
    const unsigned n = count(kDevice);
    Check(n <= zephran::kMaxColumnRows);
    // A count is the GetRequest and one GetNext per row; a failure may
    // stop anywhere.
    if (n > 0)
        Check(RequestsSent() == n + 1);
    Check(RequestsSent() <= zephran::kMaxColumnRows + 1u);
}

template <typename Entry>
void FuzzTable(TableExport table, const std::uint8_t* data, std::size_t size) {
    FeedAnswers(data, size);
    unsigned short length = 0xBEEF;
    Check(table(kDevice, 0, nullptr, &length) == 0);
    if (length == 0xBEEF)
        return; // no rows: nothing more to ask
    Check(length > 0 && length % sizeof(Entry) == 0);
    const std::size_t rows = length / sizeof(Entry);

    // One byte short: refused, the buffer untouched, no row asked for.
    FeedAnswers(data, size);
    std::unique_ptr<std::uint8_t[]> small(new std::uint8_t[length - 1]);
    std::memset(small.get(), kFill, length - 1u);
    unsigned short again = 0;
    Check(table(kDevice, static_cast<unsigned short>(length - 1), small.get(), &again) == 0);
    Check(again == length && RequestsSent() == rows + 1);
    for (std::size_t i = 0; i + 1 < length; ++i)
        Check(small[i] == kFill);

    FeedAnswers(data, size);
    std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[length]);
    std::memset(exact.get(), kFill, length);
    again = 0;
    Check(table(kDevice, length, exact.get(), &again) == 1);
    Check(again == length);
    for (std::size_t i = 0; i < rows; ++i) {
        Entry e;
        std::memcpy(&e, exact.get() + i * sizeof(Entry), sizeof e);
        CheckEntry(e);
    }
}

void FuzzDevOpt(const std::uint8_t* data, std::size_t size) {
    FeedAnswers(data, size);
    std::unique_ptr<DevOptRecord> record(new DevOptRecord);
    std::memset(record.get(), kFill, sizeof *record);
    const int result = Get_Dev_Opt(kDevice, record.get());
    const DevOptRecord& r = *record;
    Check(r.reserved1 == 0 && r.reserved2 == 0);
    if (result == 0) {
        Check(r.last_tray_position == 0 && r.large_capacity == 0 && r.finisher == 0 && r.hdd == 0 &&
              r.punch == 0);
        return;
    }
    Check(result == 1);
    Check(r.last_tray_position >= 2 && r.last_tray_position < zephran::kMaxColumnRows);
    Check(r.large_capacity <= 1 && r.finisher <= 4 && r.hdd <= 1);
    Check(r.punch == 0 || (r.punch >= 2 && r.punch <= 4));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    // Whatever happened, the reason is one the header names.
    struct ReasonCheck {
        ~ReasonCheck() {
            int detail = 0;
            const int code = GetLastQueryError(&detail);
            Check(code >= ZEPHRAN_QUERY_OK && code <= ZEPHRAN_QUERY_NO_MEMORY);
        }
    } reason_check;
    const std::uint8_t* answers = data + 1;
    const std::size_t count = size - 1;
    switch (data[0] % 7) {
    case 0:
        FuzzCount(GetMaxTray, answers, count);
        break;
    case 1:
        FuzzCount(GetMaxOutputTray, answers, count);
        break;
    case 2:
        FuzzCount(GetPDLMaxIndex, answers, count);
        break;
    case 3:
        FuzzTable<TrayInfoEntry>(GetTrayInfo, answers, count);
        break;
    case 4:
        FuzzTable<TrayInfoEntry>(GetOutputTrayInfo, answers, count);
        break;
    case 5:
        FuzzTable<PDLInfoEntry>(GetPDLInfo, answers, count);
        break;
    default:
        FuzzDevOpt(answers, count);
        break;
    }
    return 0;
}
