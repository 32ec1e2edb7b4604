// Formatting the request trace, and keeping the community out of it.
// Nothing here runs unless a trace destination is configured.
#include "snmp/trace.h"
#include "snmp/reason_names.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace zephran {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

using Octets = std::vector<std::uint8_t>;
// Octets of the widest arc written here (64 bits, seven to an octet).
constexpr std::size_t kMaxArcOctets = 10;

// The community in every octet form it can take in a datagram: as itself,
// and as the arcs of an object name (an octet of 128 or more is two octets
// there), also with its first two octets as the first two arcs, which BER
// joins into one.
struct CommunityForms {
    const std::uint8_t* octets = nullptr;
    std::size_t length = 0;
    bool everywhere = false; // else in the community fields only
    std::vector<Octets> encodings;
};

void AppendArc(Octets& out, std::uint64_t arc) {
    std::uint8_t written[kMaxArcOctets];
    const std::size_t n = PutObjectIdArc(arc, written, sizeof written);
    out.insert(out.end(), written, written + n);
}

CommunityForms FormsOf(const std::uint8_t* octets, std::size_t length) {
    CommunityForms forms;
    if (octets == nullptr || length == 0)
        return forms;
    forms.octets = octets;
    forms.length = length;
    forms.everywhere = length >= kCommunityMaskedEverywhere;
    if (!forms.everywhere)
        return forms;
    forms.encodings.emplace_back(octets, octets + length);
    Octets arcs;
    for (std::size_t i = 0; i < length; ++i)
        AppendArc(arcs, octets[i]);
    if (arcs != forms.encodings.front())
        forms.encodings.push_back(arcs);
    // X.Y as the first subidentifier 40X + Y: X is 0, 1 or 2, Y below 40
    // unless X is 2.
    if (length >= 2 && octets[0] <= 2 && (octets[0] == 2 || octets[1] < 40)) {
        Octets joined;
        AppendArc(joined, 40u * octets[0] + octets[1]);
        for (std::size_t i = 2; i < length; ++i)
            AppendArc(joined, octets[i]);
        forms.encodings.push_back(joined);
    }
    return forms;
}

// The community field of a message, whatever its shape; to the end of the
// octets when the lengths before it cannot be trusted.
void MarkCommunityField(const std::uint8_t* octets, std::size_t length, bool* masked) {
    std::size_t offset = 0;
    std::size_t field = 0;
    if (LocateCommunityField(octets, length, offset, field))
        std::fill(masked + offset, masked + offset + field, true);
}

// Marks every run of the community's forms; at a cut, also a start of one
// that the cut left unfinished.
void MarkCommunityRuns(const std::uint8_t* octets, std::size_t length, const CommunityForms& forms,
                       bool cut, bool* masked) {
    for (const Octets& form : forms.encodings) {
        const std::size_t n = form.size();
        for (std::size_t i = 0; i + n <= length; ++i) {
            if (std::memcmp(octets + i, form.data(), n) == 0)
                std::fill(masked + i, masked + i + n, true);
        }
        if (!cut)
            continue;
        for (std::size_t k = std::min(n - 1, length); k > 0; --k) {
            if (std::memcmp(octets + length - k, form.data(), k) == 0) {
                std::fill(masked + length - k, masked + length, true);
                break;
            }
        }
    }
}

// Dotted decimal runs of the community's octets in a text ("116.97.118"):
// each number of a run becomes "*".
std::string MaskDottedRuns(const std::string& text, const CommunityForms& forms) {
    if (!forms.everywhere)
        return text;
    struct Number {
        std::size_t from;
        std::size_t to;
        unsigned value; // 256 for anything larger than an octet
        bool joined;    // ".": follows the number before it
    };
    std::vector<Number> numbers;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] < '0' || text[i] > '9') {
            ++i;
            continue;
        }
        Number n{i, i, 0, false};
        n.joined = !numbers.empty() && numbers.back().to + 1 == i && text[i - 1] == '.';
        for (; n.to < text.size() && text[n.to] >= '0' && text[n.to] <= '9'; ++n.to)
            n.value = std::min(256u, n.value * 10 + static_cast<unsigned>(text[n.to] - '0'));
        numbers.push_back(n);
        i = n.to;
    }
    std::vector<bool> hidden(numbers.size(), false);
    for (std::size_t i = 0; i + forms.length <= numbers.size(); ++i) {
        bool run = true;
        for (std::size_t k = 0; k < forms.length && run; ++k)
            run = numbers[i + k].value == forms.octets[k] && (k == 0 || numbers[i + k].joined);
        if (run)
            std::fill(hidden.begin() + static_cast<std::ptrdiff_t>(i),
                      hidden.begin() + static_cast<std::ptrdiff_t>(i + forms.length), true);
    }
    std::string out;
    std::size_t copied = 0;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (!hidden[i])
            continue;
        out.append(text, copied, numbers[i].from - copied);
        out += '*';
        copied = numbers[i].to;
    }
    out.append(text, copied, std::string::npos);
    return out;
}

// Dotted form of OID content octets; "-" for none.
std::string Dotted(const std::uint8_t* oid, std::size_t length) {
    if (oid == nullptr || length == 0)
        return "-";
    std::string out;
    ObjectIdArcs arcs(oid, length);
    std::uint64_t arc = 0;
    // The first arc holds the first two: 40 x first + second.
    if (arcs.Next(arc)) {
        const std::uint64_t top = arc < 80 ? arc / 40 : 2;
        out += std::to_string(top) + '.' + std::to_string(arc - top * 40);
    }
    while (arcs.Next(arc))
        out += '.' + std::to_string(arc);
    return out;
}

// The caller's address text as one field of printable ASCII, with the
// community's octets as "*".
std::string AddressField(const char* address, const CommunityForms& forms) {
    if (address == nullptr)
        return "-";
    if (*address == '\0')
        return "\"\"";
    const std::size_t length = std::strlen(address);
    const auto* octets = reinterpret_cast<const std::uint8_t*>(address);
    std::vector<bool> masked(length, false);
    for (std::size_t i = 0; forms.everywhere && i + forms.length <= length; ++i) {
        if (std::memcmp(octets + i, forms.octets, forms.length) == 0)
            std::fill(masked.begin() + static_cast<std::ptrdiff_t>(i),
                      masked.begin() + static_cast<std::ptrdiff_t>(i + forms.length), true);
    }
    std::string out;
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t u = octets[i];
        if (masked[i]) {
            out += '*';
        } else if (u > 0x20 && u < 0x7F) {
            out += static_cast<char>(u);
        } else {
            out += "\\x";
            out += kHexDigits[u >> 4];
            out += kHexDigits[u & 0x0F];
        }
    }
    return MaskDottedRuns(out, forms);
}

// The octets in hex; over SNMPv1 with the message's community field masked.
void AppendMessage(std::string& out, const char* label, const std::uint8_t* octets,
                   std::size_t length, const CommunityForms& forms, bool cut, bool snmpv3) {
    out += label;
    if (octets == nullptr || length == 0) {
        out += '-';
        return;
    }
    bool masked[kMaxResponseLength] = {};
    length = std::min(length, kMaxResponseLength);
    // A v3 message's second field is its msgGlobalData (ID, flags), no community.
    if (!snmpv3)
        MarkCommunityField(octets, length, masked);
    MarkCommunityRuns(octets, length, forms, cut, masked);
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

std::string Stamp(std::chrono::system_clock::time_point when) {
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
    return stamp;
}

} // namespace

std::string TraceReasonText(const QueryReason& reason) {
    const ReasonName name = NameOfQueryReason(reason.code);
    std::string text = name.token;
    switch (name.detail) {
    case ReasonDetail::kNone:
        break;
    case ReasonDetail::kNumber:
        text += ':' + std::to_string(reason.detail);
        break;
    case ReasonDetail::kTag: {
        const unsigned tag = static_cast<unsigned>(reason.detail) & 0xFF;
        text += ":0x";
        text += kHexDigits[tag >> 4];
        text += kHexDigits[tag & 0x0F];
        break;
    }
    case ReasonDetail::kMessageField: {
        const char* field = NameOfMessageField(reason.detail).token;
        text += ':';
        text += field != nullptr ? field : "unknown";
        break;
    }
    }
    return text;
}

std::string FormatTraceLine(const TraceRecord& record, const std::uint8_t* community,
                            std::size_t community_length,
                            std::chrono::system_clock::time_point when) {
    const CommunityForms forms = FormsOf(community, community_length);
    // An answer as long as the library takes may be the start of a longer
    // one: a community may begin in its last octets.
    const bool cut = record.reason.code == ZEPHRAN_QUERY_ANSWER_TOO_LONG ||
                     record.answer_length >= kMaxResponseLength;
    std::string line = Stamp(when);
    line += ' ';
    line += AddressField(record.address, forms);
    line += record.pdu_tag == kGetNextRequestTag ? " getnext " : " get ";
    line += MaskDottedRuns(Dotted(record.oid, record.oid_length), forms);
    AppendMessage(line, " request=", record.request, record.request_length, forms, false,
                  record.snmpv3);
    AppendMessage(line, " answer=", record.answer, record.answer_length, forms, cut, record.snmpv3);
    line += " reason=";
    line += TraceReasonText(record.reason);
    return line;
}

std::string FormatTraceLine(const TraceRecord& record, std::chrono::system_clock::time_point when) {
    if (record.community == nullptr)
        return FormatTraceLine(record, nullptr, 0, when);
    return FormatTraceLine(record, record.community->octets, record.community->length, when);
}

} // namespace zephran
