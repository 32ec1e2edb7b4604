// For tests of the v3 codec and its callers: an engine's parameters, and
// what the codec made of a datagram by name in a failure's message.
#ifndef ZEPHRAN_TESTS_USM_V3_CODEC_TEST_SUPPORT_H
#define ZEPHRAN_TESTS_USM_V3_CODEC_TEST_SUPPORT_H

#include "snmp/snmp_v3_codec.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>

namespace zephran {

// The engine of ID `id` at `boots` and `time`.
inline EngineParameters EngineOf(const std::uint8_t* id, std::size_t length, std::uint32_t boots,
                                 std::uint32_t time) {
    EngineParameters e;
    std::memcpy(e.id, id, length);
    e.id_length = length;
    e.boots = boots;
    e.time = time;
    return e;
}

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
