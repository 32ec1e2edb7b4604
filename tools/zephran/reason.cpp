/*
 * Turns the failure a query export left behind into words. LastQueryFailure collects code and
 * detail, DescribeFailure starts from the library's phrase for the code and adds what the detail
 * tells, and FailureLine puts that into one line for stderr. Two predicates sort the codes by how
 * far the request got. The failure belongs to the calling thread's last query, so it has to be
 * fetched before that thread queries again.
 */
#include "reason.h"

#include "settings_command.h"

#include "settings/community_source.h"
#include "snmp/reason_names.h"
#include "zephran/zephran.h"

namespace zephran_tool {

namespace {

// The error-status values of RFC 1157 and, for SNMPv3, of RFC 3416.
const char* ErrorStatusName(int status) {
    // The status is the index, so the order is part of the protocol: 2 gives "noSuchName", 18, the
    // last entry, "inconsistentName". Outside 0 to 18 the result is null, and the caller then
    // prints the number alone.
    static const char* const kNames[] = {"noError",
                                         "tooBig",
                                         "noSuchName",
                                         "badValue",
                                         "readOnly",
                                         "genErr",
                                         "noAccess",
                                         "wrongType",
                                         "wrongLength",
                                         "wrongEncoding",
                                         "wrongValue",
                                         "noCreation",
                                         "inconsistentValue",
                                         "resourceUnavailable",
                                         "commitFailed",
                                         "undoFailed",
                                         "authorizationError",
                                         "notWritable",
                                         "inconsistentName"};
    return status >= 0 && status < static_cast<int>(sizeof kNames / sizeof kNames[0])
               ? kNames[status]
               : nullptr;
}

// Two hex digits of the low octet: 65 gives "0x41". Higher bits are dropped, which suits a
// one-octet tag.
std::string Hex2(int value) {
    static const char kDigits[] = "0123456789abcdef";
    return std::string("0x") + kDigits[(value >> 4) & 0xF] + kDigits[value & 0xF];
}

} // namespace

const char* SettingFaultWords(int fault) {
    // The library's table is asked by setting and fault together. The user setting stands in here,
    // since the setting's name is discarded and just the fault's words are kept.
    const char* words =
        zephran::NameOfV3SettingDetail(ZEPHRAN_V3_SETTING_DETAIL(ZEPHRAN_V3_SETTING_USER, fault))
            .fault;
    return words != nullptr ? words : "cannot be used";
}

QueryFailure LastQueryFailure() {
    QueryFailure f;
    // timeout_ms stays 0 here. A caller that chose the wait itself has to fill it in, or
    // DescribeFailure keeps the phrase's own wording for a time-out.
    f.code = GetLastQueryError(&f.detail);
    return f;
}

std::string DescribeFailure(const QueryFailure& f, const std::string& community_source) {
    const zephran::ReasonName name = zephran::NameOfQueryReason(f.code);
    // A code the library has no phrase for still yields a text, so callers never get an empty
    // reason for it.
    if (name.phrase == nullptr)
        return "failure code " + std::to_string(f.code);
    std::string text = name.phrase;
    // The placeholder is 8 characters long, hence the 8. Its first occurrence is replaced; a
    // phrase without it stays as it is.
    if (const std::size_t at = text.find("{source}"); at != std::string::npos)
        text.replace(at, 8, community_source);
    // The phrase in words; the detail where a person can use it.
    switch (f.code) {
    case ZEPHRAN_QUERY_TIMEOUT:
        // A sweep's wait is the user's; the exports' is the phrase's.
        if (f.timeout_ms > 0)
            text = "no answer within " + std::to_string(f.timeout_ms) + " ms";
        break;
    case ZEPHRAN_QUERY_MALFORMED:
        if (const char* field = zephran::NameOfMessageField(f.detail).phrase)
            text += std::string(" (at ") + field + ")";
        break;
    case ZEPHRAN_QUERY_ERROR_STATUS:
        text += " " + std::to_string(f.detail);
        if (const char* status = ErrorStatusName(f.detail))
            text += std::string(" (") + status + ")";
        break;
    case ZEPHRAN_QUERY_VALUE_TYPE:
        text += " (tag " + Hex2(f.detail) + ")";
        break;
    case ZEPHRAN_QUERY_V3_SETTING:
        // The detail packs two numbers: the setting in the hundreds, the fault in the last two
        // digits. When the library cannot name the setting, its general phrase stands alone.
        if (const zephran::V3SettingDetailName d = zephran::NameOfV3SettingDetail(f.detail);
            d.setting != nullptr) {
            // A registry value that is no sealed text of ours needs writing
            // again, not the rules of the texts.
            const int fault = f.detail % 100;
            // These faults lie in how the value is stored, so the general phrase is dropped for
            // the command that writes it anew. Other faults keep the phrase after the colon.
            if (fault == ZEPHRAN_V3_FAULT_PLAIN_TEXT || fault == ZEPHRAN_V3_FAULT_NOT_SEALED ||
                fault == ZEPHRAN_V3_FAULT_UNREADABLE)
                text = std::string(d.setting) + " " + d.fault + ": write it with " +
                       kSettingsV3WriteCommand;
            else
                text = std::string(d.setting) + " " + d.fault + ": " + text;
        }
        break;
    case ZEPHRAN_QUERY_COMMUNITY_SETTING:
        // The sealed value's own fault, which its length does not tell.
        if (community_source.find(zephran::kCommunitySealedRegistryValue) != std::string::npos) {
            // With no fault found the library's phrase stays in place; the write command is
            // appended either way.
            if (const int fault = SealedCommunityFault())
                text =
                    "the community setting (" + community_source + ") " + SettingFaultWords(fault);
            text += std::string(": write it with ") + kSettingsCommunityWriteCommand;
        } else if (community_source.find(zephran::kCommunityRegistryValue) != std::string::npos) {
            text += std::string(": ") + kSettingsCommunityWriteCommand + " writes one sealed";
        }
        break;
    default:
        break;
    }
    return text;
}

bool DeviceSpoke(const QueryFailure& f) {
    // A walk that went wrong or an answer too large for the buffer also counts, since both need a
    // device that replies. A time-out or a malformed answer does not.
    return f.code == ZEPHRAN_QUERY_ERROR_STATUS || f.code == ZEPHRAN_QUERY_VALUE_TYPE ||
           f.code == ZEPHRAN_QUERY_BUFFER_TOO_SMALL || f.code == ZEPHRAN_QUERY_WALK;
}

bool NothingSent(const QueryFailure& f) {
    return f.code == ZEPHRAN_QUERY_RESOLVE || f.code == ZEPHRAN_QUERY_COMMUNITY_SETTING ||
           f.code == ZEPHRAN_QUERY_ARGUMENT || f.code == ZEPHRAN_QUERY_ADDRESS_FORM ||
           f.code == ZEPHRAN_QUERY_V3_SETTING || f.code == ZEPHRAN_QUERY_V3_CRYPTO;
}

std::string FailureLine(const std::string& shown_address, const QueryFailure& f,
                        const std::string& community_source, const std::string& settings) {
    // The reason is needed in two of the three forms below. Failures before sending leave out the
    // community and the settings, as no device has seen them.
    const std::string reason = DescribeFailure(f, community_source);
    if (NothingSent(f))
        return "zephran: nothing was sent to " + shown_address + ": " + reason;
    const std::string community =
        settings.empty() ? " (community: " + community_source + ")" : " (" + settings + ")";
    // Code 0 means the library named no reason, so the line speaks of the time-out instead of
    // printing a phrase for success.
    if (f.code == ZEPHRAN_QUERY_OK)
        return "zephran: no usable answer from " + shown_address + " within the time-out" +
               community;
    return "zephran: no usable answer from " + shown_address + ": " + reason + community;
}

} // namespace zephran_tool
