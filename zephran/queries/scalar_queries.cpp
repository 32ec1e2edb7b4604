// The ten exports that answer with a single value.
#include "zephran/zephran.h"

#include "queries/query_frame.h"
#include "queries/scalar_queries.h"

#include <cstdint>

using namespace zephran;

namespace {

// 1.3.6.1.4.1.3917.405.1.6.10.1.1.9.1.1 finisher model (private)
constexpr std::uint8_t kFinisherUnit[] = {0x2B, 0x06, 0x01, 0x04, 0x01, 0x9E, 0x4D, 0x83, 0x15,
                                          0x01, 0x06, 0x0A, 0x01, 0x01, 0x09, 0x01, 0x01};
// 1.3.6.1.2.1.25.3.6.1.2.2 hrDiskStorageMedia.2
constexpr std::uint8_t kHddUnit[] = {0x2B, 0x06, 0x01, 0x02, 0x01, 0x19,
                                     0x03, 0x06, 0x01, 0x02, 0x02};
// 1.3.6.1.2.1.43.13.4.1.9.1.2 prtMediaPathType.1.2
constexpr std::uint8_t kDupUnit[] = {0x2B, 0x06, 0x01, 0x02, 0x01, 0x2B,
                                     0x0D, 0x04, 0x01, 0x09, 0x01, 0x02};
// 1.3.6.1.2.1.25.2.2.0 hrMemorySize.0
constexpr std::uint8_t kMemSize[] = {0x2B, 0x06, 0x01, 0x02, 0x01, 0x19, 0x02, 0x02, 0x00};
// 1.3.6.1.4.1.3917.405.1.6.4.2.1.12.1.1 punch capability (private)
constexpr std::uint8_t kPunchCap[] = {0x2B, 0x06, 0x01, 0x04, 0x01, 0x9E, 0x4D, 0x83, 0x15,
                                      0x01, 0x06, 0x04, 0x02, 0x01, 0x0C, 0x01, 0x01};
// 1.3.6.1.4.1.3917.402.1.1.2.1.3.2 spooler type (private)
constexpr std::uint8_t kSpoolerType[] = {0x2B, 0x06, 0x01, 0x04, 0x01, 0x9E, 0x4D, 0x83,
                                         0x12, 0x01, 0x01, 0x02, 0x01, 0x03, 0x02};
// 1.3.6.1.4.1.3917.402.2.1.7.0 user-information update number (private)
constexpr std::uint8_t kUserInfoUpdate[] = {0x2B, 0x06, 0x01, 0x04, 0x01, 0x9E, 0x4D,
                                            0x83, 0x12, 0x02, 0x01, 0x07, 0x00};
// 1.3.6.1.4.1.3917.402.2.3.1.2.1 user-description object (private)
constexpr std::uint8_t kUserDescr[] = {0x2B, 0x06, 0x01, 0x04, 0x01, 0x9E, 0x4D,
                                       0x83, 0x12, 0x02, 0x03, 0x01, 0x02, 0x01};

// hrDiskStorageMedia hardDisk(3); prtMediaPathType longEdgeBindingDuplex(3)
// and shortEdgeBindingDuplex(4).
constexpr std::int32_t kHardDisk = 3;
constexpr std::int32_t kLongEdgeDuplex = 3;
constexpr std::int32_t kShortEdgeDuplex = 4;
constexpr std::int32_t kSpoolerTypeWanted = 4;

// The number itself, or 0 when nothing usable came back.
int NumberOr0(const char* address, const ObjectId& object) {
    std::int32_t n = 0;
    // A device that reports 0 and one that does not answer look the same to the caller.
    return QueryInteger(address, object, n) ? n : 0;
}

// Like the other Read helpers it opens no QueryScope; the export that calls it has already opened
// one for the whole call.
int ReadUserInfoUpdate(const char* address) {
    return NumberOr0(address, Object(kUserInfoUpdate));
}

// Presence is what counts: any value of any type.
int ReadUserDescrStatus(const char* address) {
    SnmpResponse response;
    // The response is needed only to make the request; its value is not looked at.
    return QueryObject(address, Object(kUserDescr), response) == 1 ? 1 : 0;
}

} // namespace

namespace zephran {

// Shared by GetHddUnit and Get_Dev_Opt. No answer and a medium other than a hard disk both give 0.
int ReadHddUnit(const char* address) {
    std::int32_t n = 0;
    return QueryInteger(address, Object(kHddUnit), n) && n == kHardDisk ? 1 : 0;
}

// Gives the device's number unchanged. Get_Dev_Opt maps it through PunchCode, where 8 becomes 3,
// while GetPunchCap hands out the 8 itself.
int ReadPunchCap(const char* address) {
    return NumberOr0(address, Object(kPunchCap));
}

// Hands over the whole response because the model is a byte string: Get_Dev_Opt needs both the
// octets and their length to compare names. On false the response holds nothing to use.
bool ReadFinisherAnswer(const char* address, SnmpResponse& response) {
    return QueryObject(address, Object(kFinisherUnit), response) == 1;
}

} // namespace zephran

extern "C" {

// Can be called twice to size the buffer: with size 0 and a null buffer, a 60-octet description
// returns 0 but sets *length to 60, and a second call with 60 bytes gets the text. A null `length`
// fails before any request is sent.
int ZEPHRAN_CALL GetSysDescr(const char* address, unsigned short buffer_size, void* buffer,
                             short* length) {
    // Declared first, so that it spans the whole call, including an argument failure noted by
    // QueryByteString.
    QueryScope scope;
    return QueryByteString(address, Object(kSysDescr), buffer_size, buffer, length);
}

// Gives the model's octets as the device sent them, by the same size protocol as GetSysDescr; the
// match against known models is made only in Get_Dev_Opt.
int ZEPHRAN_CALL GetFinisherUnit(const char* address, unsigned short buffer_size, void* buffer,
                                 short* length) {
    QueryScope scope;
    return QueryByteString(address, Object(kFinisherUnit), buffer_size, buffer, length);
}

int ZEPHRAN_CALL GetHddUnit(const char* address) {
    QueryScope scope;
    return ReadHddUnit(address);
}

int ZEPHRAN_CALL GetDupUnit(const char* address) {
    QueryScope scope;
    std::int32_t n = 0;
    // Either binding edge counts as a duplex unit; a path that reports 5 gives 0, as does no
    // answer.
    return QueryInteger(address, Object(kDupUnit), n) &&
                   (n == kLongEdgeDuplex || n == kShortEdgeDuplex)
               ? 1
               : 0;
}

// hrMemorySize counts in units of 1024 bytes, so 524288 means 512 MiB.
int ZEPHRAN_CALL GetMemSize(const char* address) {
    QueryScope scope;
    return NumberOr0(address, Object(kMemSize));
}

int ZEPHRAN_CALL GetPunchCap(const char* address) {
    QueryScope scope;
    return ReadPunchCap(address);
}

// Answers yes or no, not with the type itself: 1 for the wanted value, 0 for another value or no
// answer.
int ZEPHRAN_CALL GetSpoolerType(const char* address) {
    QueryScope scope;
    std::int32_t n = 0;
    return QueryInteger(address, Object(kSpoolerType), n) && n == kSpoolerTypeWanted ? 1 : 0;
}

// Returns the update number itself, which may be other than 0 or 1; GetUserInfoStatus acts only on
// 1.
int ZEPHRAN_CALL GetUserInfoUpdate(const char* address) {
    QueryScope scope;
    return ReadUserInfoUpdate(address);
}

int ZEPHRAN_CALL GetUserDescrStatus(const char* address) {
    QueryScope scope;
    return ReadUserDescrStatus(address);
}

// The description object is only asked for when the update number is 1.
int ZEPHRAN_CALL GetUserInfoStatus(const char* address) {
    QueryScope scope;
    // The order saves a request: an update number of 2 gives 0 after one query, while 1 leads to a
    // second query whose success decides the result.
    return ReadUserInfoUpdate(address) == 1 && ReadUserDescrStatus(address) == 1 ? 1 : 0;
}

} // extern "C"
