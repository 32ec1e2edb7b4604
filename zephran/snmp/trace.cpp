// Formatting and writing the request trace. Nothing here runs unless a trace
// destination is configured.
#include "snmp/trace.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace zephran {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

const char* FieldName(std::int32_t field) {
    switch (field) {
    case ZEPHRAN_FIELD_MESSAGE:
        return "message";
    case ZEPHRAN_FIELD_VERSION:
        return "version";
    case ZEPHRAN_FIELD_COMMUNITY:
        return "community";
    case ZEPHRAN_FIELD_PDU:
        return "pdu";
    case ZEPHRAN_FIELD_REQUEST_ID:
        return "request-id";
    case ZEPHRAN_FIELD_ERROR_STATUS:
        return "error-status";
    case ZEPHRAN_FIELD_ERROR_INDEX:
        return "error-index";
    case ZEPHRAN_FIELD_VARBIND_LIST:
        return "varbind-list";
    case ZEPHRAN_FIELD_VARBIND:
        return "varbind";
    case ZEPHRAN_FIELD_NAME:
        return "name";
    case ZEPHRAN_FIELD_VALUE:
        return "value";
    default:
        return "unknown";
    }
}

const char* CodeName(ZephranQueryError code) {
    switch (code) {
    case ZEPHRAN_QUERY_OK:
        return "ok";
    case ZEPHRAN_QUERY_TIMEOUT:
        return "timeout";
    case ZEPHRAN_QUERY_RESOLVE:
        return "resolve";
    case ZEPHRAN_QUERY_SEND:
        return "send";
    case ZEPHRAN_QUERY_ANSWER_TOO_LONG:
        return "answer-too-long";
    case ZEPHRAN_QUERY_MALFORMED:
        return "malformed";
    case ZEPHRAN_QUERY_VERSION:
        return "version";
    case ZEPHRAN_QUERY_COMMUNITY:
        return "community";
    case ZEPHRAN_QUERY_REQUEST_ID:
        return "request-id";
    case ZEPHRAN_QUERY_PDU:
        return "pdu";
    case ZEPHRAN_QUERY_ERROR_STATUS:
        return "error-status";
    case ZEPHRAN_QUERY_VALUE_TYPE:
        return "value-type";
    case ZEPHRAN_QUERY_COMMUNITY_SETTING:
        return "community-setting";
    case ZEPHRAN_QUERY_RECEIVE:
        return "receive";
    case ZEPHRAN_QUERY_WALK:
        return "walk";
    case ZEPHRAN_QUERY_ARGUMENT:
        return "argument";
    case ZEPHRAN_QUERY_BUFFER_TOO_SMALL:
        return "buffer-too-small";
    case ZEPHRAN_QUERY_NO_MEMORY:
        return "no-memory";
    case ZEPHRAN_QUERY_ADDRESS_FORM:
        return "address-form";
    case ZEPHRAN_QUERY_V3_SETTING:
        return "v3-setting";
    case ZEPHRAN_QUERY_V3_UNKNOWN_USER:
        return "v3-unknown-user";
    case ZEPHRAN_QUERY_V3_WRONG_DIGEST:
        return "v3-wrong-digest";
    case ZEPHRAN_QUERY_V3_DECRYPTION:
        return "v3-decryption";
    case ZEPHRAN_QUERY_V3_TIME_WINDOW:
        return "v3-time-window";
    case ZEPHRAN_QUERY_V3_SECURITY_LEVEL:
        return "v3-security-level";
    case ZEPHRAN_QUERY_V3_UNKNOWN_ENGINE:
        return "v3-unknown-engine";
    case ZEPHRAN_QUERY_V3_CRYPTO:
        return "v3-crypto";
    }
    return "unknown";
}

// Dotted form of OID content octets; "-" for none.
void AppendDotted(std::string& out, const std::uint8_t* oid, std::size_t length) {
    if (oid == nullptr || length == 0) {
        out += '-';
        return;
    }
    bool first = true;
    std::uint64_t arc = 0;
    for (std::size_t i = 0; i < length; ++i) {
        arc = (arc << 7) | (oid[i] & 0x7F);
        if ((oid[i] & 0x80) != 0 && i + 1 < length)
            continue;
        if (first) {
            const std::uint64_t top = arc < 80 ? arc / 40 : 2;
            out += std::to_string(top) + '.' + std::to_string(arc - top * 40);
            first = false;
        } else {
            out += '.' + std::to_string(arc);
        }
        arc = 0;
    }
}

// Octets in hex, with every byte of `masked` shown as "**".
void AppendHex(std::string& out, const std::uint8_t* octets, std::size_t length,
               const bool* masked) {
    if (octets == nullptr || length == 0) {
        out += '-';
        return;
    }
    for (std::size_t i = 0; i < length; ++i) {
        if (i > 0)
            out += ' ';
        if (masked[i]) {
            out += "**";
        } else {
            out += kHexDigits[octets[i] >> 4];
            out += kHexDigits[octets[i] & 0x0F];
        }
    }
}

// Marks the community wherever its six octets occur, and the community
// field of a message of the usual shape whatever it holds: an answer with
// another community must not show that one either.
void MarkCommunity(const std::uint8_t* octets, std::size_t length, const SnmpCommunity* community,
                   bool* masked) {
    if (octets == nullptr)
        return;
    if (community != nullptr) {
        for (std::size_t i = 0; i + kCommunityLength <= length; ++i) {
            if (std::memcmp(octets + i, community->octets, kCommunityLength) == 0)
                std::fill(masked + i, masked + i + kCommunityLength, true);
        }
    }
    // 30 L [L...] 02 01 vv 04 n <n octets>
    std::size_t at = 1;
    if (length < 2 || octets[0] != 0x30)
        return;
    if (octets[at] == 0x81)
        at += 1;
    else if (octets[at] == 0x82)
        at += 2;
    at += 1;
    if (at + 5 > length || octets[at] != 0x02 || octets[at + 1] != 0x01 || octets[at + 3] != 0x04)
        return;
    const std::size_t n = octets[at + 4];
    const std::size_t from = at + 5;
    for (std::size_t i = from; i < from + n && i < length; ++i)
        masked[i] = true;
}

void AppendMessage(std::string& out, const char* label, const std::uint8_t* octets,
                   std::size_t length, const SnmpCommunity* community) {
    bool masked[kMaxResponseLength] = {};
    if (length > kMaxResponseLength)
        length = kMaxResponseLength;
    MarkCommunity(octets, length, community, masked);
    out += label;
    AppendHex(out, octets, length, masked);
}

} // namespace

std::string TraceReasonText(const QueryReason& reason) {
    std::string text = CodeName(reason.code);
    switch (reason.code) {
    case ZEPHRAN_QUERY_MALFORMED:
        text += ':';
        text += FieldName(reason.detail);
        break;
    case ZEPHRAN_QUERY_ERROR_STATUS:
    case ZEPHRAN_QUERY_VERSION:
        text += ':' + std::to_string(reason.detail);
        break;
    case ZEPHRAN_QUERY_VALUE_TYPE: {
        const unsigned tag = static_cast<unsigned>(reason.detail) & 0xFF;
        text += ":0x";
        text += kHexDigits[tag >> 4];
        text += kHexDigits[tag & 0x0F];
        break;
    }
    default:
        break;
    }
    return text;
}

std::string FormatTraceLine(const TraceRecord& record, std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const auto ms = floor<milliseconds>(when.time_since_epoch()).count();
    const auto day = floor<days>(when);
    const year_month_day date{day};
    const auto in_day = duration_cast<milliseconds>(when - day).count();
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "%04d-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<long long>(in_day / 3600000),
                  static_cast<long long>(in_day / 60000 % 60),
                  static_cast<long long>(in_day / 1000 % 60), static_cast<long long>(ms % 1000));

    std::string line = stamp;
    line += ' ';
    // The address is the caller's text: kept to one field of printable ASCII.
    const char* address = record.address != nullptr ? record.address : "-";
    if (*address == '\0')
        line += "\"\"";
    for (const char* c = address; *c != '\0'; ++c) {
        const unsigned char u = static_cast<unsigned char>(*c);
        if (u > 0x20 && u < 0x7F) {
            line += *c;
        } else {
            line += "\\x";
            line += kHexDigits[u >> 4];
            line += kHexDigits[u & 0x0F];
        }
    }
    line += record.pdu_tag == kGetNextRequestTag ? " getnext " : " get ";
    AppendDotted(line, record.oid, record.oid_length);
    AppendMessage(line, " request=", record.request, record.request_length, record.community);
    AppendMessage(line, " answer=", record.answer, record.answer_length, record.community);
    line += " reason=";
    line += TraceReasonText(record.reason);
    return line;
}

void WriteTraceLine(const char* path, const TraceRecord& record) {
    try {
        const std::string line = FormatTraceLine(record, std::chrono::system_clock::now()) + '\n';
        if (std::strcmp(path, "-") == 0) {
            std::fwrite(line.data(), 1, line.size(), stderr);
            return;
        }
        // Opened per line: the setting is read per request, and a line
        // written in one call lands whole even with several threads tracing.
        if (FILE* f = std::fopen(path, "ab")) {
            std::setvbuf(f, nullptr, _IOFBF, line.size());
            std::fwrite(line.data(), 1, line.size(), f);
            std::fclose(f);
        }
    } catch (...) {
        // A trace that cannot be written must not change the query's result.
    }
}

} // namespace zephran
