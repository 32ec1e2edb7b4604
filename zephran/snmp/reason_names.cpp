#include "snmp/reason_names.h"

// The time-out's phrase is built from the macro; the answer limit's is
// written with its thousands separated, as a person reads it.
#define ZEPHRAN_TEXT_OF(x) #x
// The extra step lets the argument expand before # quotes it: with a time-out defined as 3000 this
// gives "3000", while ZEPHRAN_TEXT_OF alone would give the macro's name.
#define ZEPHRAN_NUMBER_TEXT(x) ZEPHRAN_TEXT_OF(x)
static_assert(ZEPHRAN_MAX_ANSWER_SIZE == 1472, "the answer-too-long phrase names the limit");

namespace zephran {

// No default: a code added to the enum without a name here is a warning,
// and with -Werror a build that stops.
ReasonName NameOfQueryReason(int code) noexcept {
    using D = ReasonDetail;
    // Only a code of the enum may be made one.
    if (code < ZEPHRAN_QUERY_OK || code > kLastQueryError)
        return {"unknown", nullptr, D::kNone};
    switch (static_cast<ZephranQueryError>(code)) {
    case ZEPHRAN_QUERY_OK:
        // A library that names no reason: the one thing the tool can tell.
        return {"ok", "no usable answer within the time-out", D::kNone};
    case ZEPHRAN_QUERY_TIMEOUT:
        return {"timeout", "no answer within " ZEPHRAN_NUMBER_TEXT(ZEPHRAN_TIMEOUT_MS) " ms",
                D::kNone};
    case ZEPHRAN_QUERY_RESOLVE:
        return {"resolve", "the name cannot be resolved", D::kNone};
    case ZEPHRAN_QUERY_SEND:
        return {"send", "the request could not be sent", D::kNone};
    case ZEPHRAN_QUERY_ANSWER_TOO_LONG:
        return {"answer-too-long", "the answer is longer than 1,472 octets", D::kNone};
    case ZEPHRAN_QUERY_MALFORMED:
        return {"malformed", "a malformed answer", D::kMessageField};
    case ZEPHRAN_QUERY_VERSION:
        return {"version", "the answer is not SNMPv1", D::kNumber};
    case ZEPHRAN_QUERY_COMMUNITY:
        return {"community", "the answer carries another community", D::kNone};
    case ZEPHRAN_QUERY_REQUEST_ID:
        return {"request-id", "the answer is for another request", D::kNone};
    case ZEPHRAN_QUERY_PDU:
        return {"pdu", "the answer is not a GetResponse", D::kTag};
    case ZEPHRAN_QUERY_ERROR_STATUS:
        return {"error-status", "the device answered with error-status", D::kNumber};
    case ZEPHRAN_QUERY_VALUE_TYPE:
        return {"value-type", "the answer's value has a type the library does not take", D::kTag};
    case ZEPHRAN_QUERY_COMMUNITY_SETTING:
        return {"community-setting", "the community setting ({source}) is not 1 to 255 octets",
                D::kNone};
    case ZEPHRAN_QUERY_RECEIVE:
        return {"receive", "the answer could not be received", D::kNone};
    case ZEPHRAN_QUERY_WALK:
        return {"walk", "a table walk did not move on, or ran too long", D::kNone};
    case ZEPHRAN_QUERY_ARGUMENT:
        return {"argument", "an argument the library cannot use", D::kNone};
    case ZEPHRAN_QUERY_BUFFER_TOO_SMALL:
        return {"buffer-too-small", "the result did not fit", D::kNone};
    case ZEPHRAN_QUERY_NO_MEMORY:
        return {"no-memory", "the library ran out of memory", D::kNone};
    case ZEPHRAN_QUERY_ADDRESS_FORM:
        return {"address-form",
                "the address is none of the forms the library takes (see zephran --help)",
                D::kNone};
    case ZEPHRAN_QUERY_V3_SETTING:
        return {"v3-setting",
                "an SNMPv3 setting cannot be used (a user of up to 32 octets; "
                "PROTOCOL:PASSPHRASE with a known protocol and 8 to 128 octets; privacy only "
                "with authentication; on Windows write them with zephran settings)",
                D::kNumber};
    case ZEPHRAN_QUERY_V3_UNKNOWN_USER:
        return {"v3-unknown-user", "the device does not know the SNMPv3 user", D::kNone};
    case ZEPHRAN_QUERY_V3_WRONG_DIGEST:
        return {"v3-wrong-digest",
                "the device refused the authentication (wrong passphrase or protocol)", D::kNone};
    case ZEPHRAN_QUERY_V3_DECRYPTION:
        return {"v3-decryption",
                "the device reported that it could not decrypt the request (privacy "
                "passphrase); at authPriv a wrong privacy passphrase or an unknown context "
                "usually shows as no answer (snmpd stays silent)",
                D::kNone};
    case ZEPHRAN_QUERY_V3_TIME_WINDOW:
        return {"v3-time-window",
                "the device's SNMPv3 clock could not be synchronised (an authentic answer or "
                "Report out of the time window after one resynchronisation)",
                D::kNone};
    case ZEPHRAN_QUERY_V3_SECURITY_LEVEL:
        return {"v3-security-level",
                "the device does not serve the SNMPv3 user at this security level", D::kNone};
    case ZEPHRAN_QUERY_V3_UNKNOWN_ENGINE:
        return {"v3-unknown-engine", "the device's SNMPv3 engine could not be discovered",
                D::kNone};
    case ZEPHRAN_QUERY_V3_CRYPTO:
        return {"v3-crypto", "the system's cryptography could not be loaded", D::kNone};
    }
    return {"unknown", nullptr, D::kNone};
}

V3SettingDetailName NameOfV3SettingDetail(int detail) noexcept {
    V3SettingDetailName name{nullptr, nullptr};
    switch (detail / 100) {
    case ZEPHRAN_V3_SETTING_USER:
        name.setting = "the user (ZEPHRAN_SNMP_USER, SnmpUser)";
        break;
    case ZEPHRAN_V3_SETTING_AUTH:
        name.setting = "the authentication (ZEPHRAN_SNMP_AUTH, SnmpAuth)";
        break;
    case ZEPHRAN_V3_SETTING_PRIV:
        name.setting = "the privacy (ZEPHRAN_SNMP_PRIV, SnmpPriv)";
        break;
    case ZEPHRAN_V3_SETTING_CONTEXT:
        name.setting = "the context (ZEPHRAN_SNMP_CONTEXT, SnmpContext)";
        break;
    default:
        return {nullptr, nullptr};
    }
    switch (detail % 100) {
    case ZEPHRAN_V3_FAULT_PLAIN_TEXT:
        name.fault = "is plain text where a sealed value is expected";
        break;
    case ZEPHRAN_V3_FAULT_NOT_SEALED:
        name.fault = "is no DPAPI blob that this machine can open";
        break;
    case ZEPHRAN_V3_FAULT_UNREADABLE:
        name.fault = "cannot be read";
        break;
    case ZEPHRAN_V3_FAULT_RANGE:
        name.fault = "is out of range (its length)";
        break;
    case ZEPHRAN_V3_FAULT_FORM:
        name.fault = "is not PROTOCOL:PASSPHRASE with a known protocol";
        break;
    case ZEPHRAN_V3_FAULT_NO_AUTH:
        name.fault = "is set without authentication";
        break;
    default:
        return {nullptr, nullptr};
    }
    return name;
}

MessageFieldName NameOfMessageField(int field) noexcept {
    if (field < ZEPHRAN_FIELD_MESSAGE || field > ZEPHRAN_FIELD_VALUE)
        return {nullptr, nullptr};
    switch (static_cast<ZephranMessageField>(field)) {
    case ZEPHRAN_FIELD_MESSAGE:
        return {"message", "the message header"};
    case ZEPHRAN_FIELD_VERSION:
        return {"version", "the version"};
    case ZEPHRAN_FIELD_COMMUNITY:
        return {"community", "the community"};
    // Covers a missing or badly measured PDU header; a wrong PDU tag is reported as
    // ZEPHRAN_QUERY_PDU instead.
    case ZEPHRAN_FIELD_PDU:
        return {"pdu", "the PDU header"};
    case ZEPHRAN_FIELD_REQUEST_ID:
        return {"request-id", "the request-id"};
    case ZEPHRAN_FIELD_ERROR_STATUS:
        return {"error-status", "the error-status"};
    // Also named when the index is well formed but not 0 although the error-status is 0.
    case ZEPHRAN_FIELD_ERROR_INDEX:
        return {"error-index", "the error-index"};
    case ZEPHRAN_FIELD_VARBIND_LIST:
        return {"varbind-list", "the variable-binding list"};
    case ZEPHRAN_FIELD_VARBIND:
        return {"varbind", "the variable binding"};
    case ZEPHRAN_FIELD_NAME:
        return {"name", "the object name"};
    case ZEPHRAN_FIELD_VALUE:
        return {"value", "the value"};
    }
    return {nullptr, nullptr};
}

} // namespace zephran
