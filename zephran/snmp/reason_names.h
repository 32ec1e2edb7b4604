// The names of the failure reasons: a short token for the trace and a phrase
// for a person. One list, compiled into the library and into the zephran
// tool, so that the trace and the tool never name a reason differently.
#ifndef ZEPHRAN_SNMP_REASON_NAMES_H
#define ZEPHRAN_SNMP_REASON_NAMES_H

#include "zephran/zephran.h"

namespace zephran {

// What a reason's detail holds, and so how it is shown.
enum class ReasonDetail {
    kNone,
    kNumber,      // a number as the device sent it (error-status, version)
    kTag,         // a BER tag (value type, PDU)
    kMessageField // a ZephranMessageField
};

struct ReasonName {
    const char* token;  // "timeout", for the trace
    const char* phrase; // "no answer within 3000 ms"; "{source}" stands for
                        // where the community setting came from
    ReasonDetail detail;
};

// The last code of ZephranQueryError: a code added after it needs its name
// below (the compiler says so) and this constant moved on.
inline constexpr int kLastQueryError = ZEPHRAN_QUERY_V3_CRYPTO;

// Every ZephranQueryError has its entry; any other number (a newer
// library's code, say) gets {"unknown", nullptr, kNone}.
ReasonName NameOfQueryReason(int code) noexcept;

struct MessageFieldName {
    const char* token;  // "request-id"
    const char* phrase; // "the request-id"
};

// nullptr members for a value that is no ZephranMessageField.
MessageFieldName NameOfMessageField(int field) noexcept;

struct V3SettingDetailName {
    const char* setting; // "the authentication (ZEPHRAN_SNMP_AUTH, SnmpAuth)"
    const char* fault;   // "is plain text where a sealed value is expected"
};

// Reason 19's detail in words; nullptr members for any other number.
V3SettingDetailName NameOfV3SettingDetail(int detail) noexcept;

} // namespace zephran

#endif
