#include "reason.h"

#include "zephran/zephran.h"

#include <string>

namespace zephran_tool {

namespace {

const char* FieldName(int field) {
    switch (field) {
    case ZEPHRAN_FIELD_MESSAGE:
        return "the message header";
    case ZEPHRAN_FIELD_VERSION:
        return "the version";
    case ZEPHRAN_FIELD_COMMUNITY:
        return "the community";
    case ZEPHRAN_FIELD_PDU:
        return "the PDU header";
    case ZEPHRAN_FIELD_REQUEST_ID:
        return "the request-id";
    case ZEPHRAN_FIELD_ERROR_STATUS:
        return "the error-status";
    case ZEPHRAN_FIELD_ERROR_INDEX:
        return "the error-index";
    case ZEPHRAN_FIELD_VARBIND_LIST:
        return "the variable-binding list";
    case ZEPHRAN_FIELD_VARBIND:
        return "the variable binding";
    case ZEPHRAN_FIELD_NAME:
        return "the object name";
    case ZEPHRAN_FIELD_VALUE:
        return "the value";
    }
    return nullptr;
}

// RFC 1157's error-status values.
const char* ErrorStatusName(int status) {
    static const char* const kNames[] = {"noError",  "tooBig",   "noSuchName",
                                         "badValue", "readOnly", "genErr"};
    return status >= 0 && status <= 5 ? kNames[status] : nullptr;
}

std::string Hex2(int value) {
    static const char kDigits[] = "0123456789abcdef";
    return std::string("0x") + kDigits[(value >> 4) & 0xF] + kDigits[value & 0xF];
}

} // namespace

QueryFailure LastQueryFailure() {
    QueryFailure f;
    f.code = GetLastQueryError(&f.detail);
    return f;
}

std::string DescribeFailure(const QueryFailure& f, const std::string& community_source) {
    switch (f.code) {
    case ZEPHRAN_QUERY_TIMEOUT:
        return "no answer within " + std::to_string(f.timeout_ms > 0 ? f.timeout_ms : 3000) + " ms";
    case ZEPHRAN_QUERY_RESOLVE:
        return "the name cannot be resolved";
    case ZEPHRAN_QUERY_SEND:
        return "the request could not be sent";
    case ZEPHRAN_QUERY_ANSWER_TOO_LONG:
        return "the answer is longer than 1,472 octets";
    case ZEPHRAN_QUERY_MALFORMED: {
        const char* field = FieldName(f.detail);
        return field ? std::string("a malformed answer (at ") + field + ")" : "a malformed answer";
    }
    case ZEPHRAN_QUERY_VERSION:
        return "the answer is not SNMPv1";
    case ZEPHRAN_QUERY_COMMUNITY:
        return "the answer carries another community";
    case ZEPHRAN_QUERY_REQUEST_ID:
        return "the answer is for another request";
    case ZEPHRAN_QUERY_PDU:
        return "the answer is not a GetResponse";
    case ZEPHRAN_QUERY_ERROR_STATUS: {
        const char* name = ErrorStatusName(f.detail);
        return "the device answered with error-status " + std::to_string(f.detail) +
               (name ? std::string(" (") + name + ")" : "");
    }
    case ZEPHRAN_QUERY_VALUE_TYPE:
        return "the answer's value has a type the library does not take (tag " + Hex2(f.detail) +
               ")";
    case ZEPHRAN_QUERY_COMMUNITY_SETTING:
        return "the community setting (" + community_source + ") is not exactly six octets";
    case ZEPHRAN_QUERY_RECEIVE:
        return "the answer could not be received";
    case ZEPHRAN_QUERY_WALK:
        return "a table walk did not move on, or ran too long";
    case ZEPHRAN_QUERY_ARGUMENT:
        return "an argument the library cannot use";
    case ZEPHRAN_QUERY_BUFFER_TOO_SMALL:
        return "the result did not fit";
    case ZEPHRAN_QUERY_NO_MEMORY:
        return "the library ran out of memory";
    case ZEPHRAN_QUERY_ADDRESS_FORM:
        return "the address is none of the forms the library takes (see zephran --help)";
    case ZEPHRAN_QUERY_OK:
        // A library that names no reason: the one thing the tool can tell.
        return "no usable answer within the time-out";
    }
    return "failure code " + std::to_string(f.code);
}

bool DeviceSpoke(const QueryFailure& f) {
    return f.code == ZEPHRAN_QUERY_ERROR_STATUS || f.code == ZEPHRAN_QUERY_VALUE_TYPE ||
           f.code == ZEPHRAN_QUERY_BUFFER_TOO_SMALL || f.code == ZEPHRAN_QUERY_WALK;
}

bool NothingSent(const QueryFailure& f) {
    return f.code == ZEPHRAN_QUERY_RESOLVE || f.code == ZEPHRAN_QUERY_COMMUNITY_SETTING ||
           f.code == ZEPHRAN_QUERY_ARGUMENT || f.code == ZEPHRAN_QUERY_ADDRESS_FORM;
}

std::string FailureLine(const std::string& shown_address, const QueryFailure& f,
                        const std::string& community_source) {
    const std::string reason = DescribeFailure(f, community_source);
    if (NothingSent(f))
        return "zephran: nothing was sent to " + shown_address + ": " + reason;
    const std::string community = " (community: " + community_source + ")";
    if (f.code == ZEPHRAN_QUERY_OK)
        return "zephran: no usable answer from " + shown_address + " within the time-out" +
               community;
    return "zephran: no usable answer from " + shown_address + ": " + reason + community;
}

} // namespace zephran_tool
