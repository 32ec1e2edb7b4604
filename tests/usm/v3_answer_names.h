// What the v3 codec made of a datagram, by name in a failure's message.
#ifndef ZEPHRAN_TESTS_USM_V3_ANSWER_NAMES_H
#define ZEPHRAN_TESTS_USM_V3_ANSWER_NAMES_H

#include "snmp/snmp_v3_codec.h"

#include <ostream>

namespace zephran {

// Found by the test framework's printer next to the type.
inline void PrintTo(V3AnswerKind kind, std::ostream* out) {
    switch (kind) {
    case V3AnswerKind::kIgnored:
        *out << "ignored";
        return;
    case V3AnswerKind::kReport:
        *out << "a Report";
        return;
    case V3AnswerKind::kResponse:
        *out << "a GetResponse taken";
        return;
    }
    *out << "kind " << static_cast<int>(kind);
}

} // namespace zephran

#endif
