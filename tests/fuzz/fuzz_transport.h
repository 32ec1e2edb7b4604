// In place of the network: every answer a call receives comes from the fuzz
// input, one chunk per request.
//
// A chunk is a kind octet and its payload:
//   even kind: two length octets (big-endian) and that many octets, taken
//              as the datagram itself;
//   odd kind:  a name length octet, the name's octets, a value tag octet, a
//              value length octet and the value's octets, sent as a
//              well-formed GetResponse around them.
// When the input runs out the device falls silent.
#ifndef ZEPHRAN_TESTS_FUZZ_TRANSPORT_H
#define ZEPHRAN_TESTS_FUZZ_TRANSPORT_H

#include <cstddef>
#include <cstdint>

namespace zephran_fuzz {

// The device's answers from now on; the octets must outlive the calls.
void FeedAnswers(const std::uint8_t* data, std::size_t size);

// Requests sent since the last FeedAnswers.
std::size_t RequestsSent();

} // namespace zephran_fuzz

#endif
