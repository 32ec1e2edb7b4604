// The cursor with which every received message is read: each read is
// checked against the end, so nothing past the octets received is touched.
#ifndef ZEPHRAN_SNMP_BER_READER_H
#define ZEPHRAN_SNMP_BER_READER_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zephran {

// A cursor over the received octets; every read is checked against the end.
struct Reader {
    const std::uint8_t* data;
    std::size_t count;
    std::size_t pos;

    bool Has(std::size_t n) const { return n <= count - pos; }

    bool Expect(std::uint8_t octet) {
        if (!Has(1) || data[pos] != octet)
            return false;
        ++pos;
        return true;
    }

    bool ExpectBytes(const std::uint8_t* octets, std::size_t n) {
        if (!Has(n) || std::memcmp(data + pos, octets, n) != 0)
            return false;
        pos += n;
        return true;
    }

    // Definite length in short form, 81 xx or 82 xx xx.
    bool ReadLength(std::size_t& length) {
        if (!Has(1))
            return false;
        const std::uint8_t first = data[pos++];
        if (first < 0x80) {
            length = first;
            return true;
        }
        if (first == 0x81) {
            if (!Has(1))
                return false;
            length = data[pos++];
            return true;
        }
        if (first == 0x82) {
            if (!Has(2))
                return false;
            length = (std::size_t{data[pos]} << 8) | data[pos + 1];
            pos += 2;
            return true;
        }
        return false;
    }

    // A small INTEGER (request-id, error-status, error-index) in any BER
    // encoding of one to four content octets: agents differ in how many they
    // use. false when it is not one; `value` is then not set.
    bool ReadSmallInteger(std::uint32_t& value) {
        std::size_t n = 0;
        if (!Expect(0x02) || !ReadLength(n))
            return false;
        if (n < 1 || n > 4 || !Has(n))
            return false;
        value = 0;
        for (std::size_t i = 0; i < n; ++i)
            value = (value << 8) | data[pos + i];
        pos += n;
        return true;
    }
};

} // namespace zephran

#endif
