// The cursor with which every received message is read: each read is
// checked against the end, so nothing past the octets received is touched.
#ifndef ZEPHRAN_SNMP_BER_READER_H
#define ZEPHRAN_SNMP_BER_READER_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zephran {

// A cursor over received octets. Its position never passes its end: a reader
// made with a position past the end starts at the end, so it reads nothing,
// and a nested reader ends where its parent does at the latest. Every bound
// check below relies on that one invariant.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t count, std::size_t pos = 0) noexcept
        : data_(data), count_(count), pos_(pos < count ? pos : count) {}

    // The same octets from here up to `end`, and never past this reader's own
    // end: lengths that claim more than their parent holds are cut to it.
    Reader Until(std::size_t end) const noexcept {
        return Reader(data_, end < count_ ? end : count_, pos_);
    }

    std::size_t pos() const noexcept { return pos_; }
    std::size_t end() const noexcept { return count_; }
    bool Has(std::size_t n) const noexcept { return n <= count_ - pos_; }
    // The octets at the position; callers check Has() first.
    const std::uint8_t* Here() const noexcept { return data_ + pos_; }
    std::uint8_t Peek() const noexcept { return Has(1) ? data_[pos_] : 0; }

    bool Skip(std::size_t n) noexcept {
        if (!Has(n))
            return false;
        pos_ += n;
        return true;
    }

    bool Take(std::uint8_t& octet) noexcept {
        if (!Has(1))
            return false;
        octet = data_[pos_++];
        return true;
    }

    bool Expect(std::uint8_t octet) noexcept {
        if (!Has(1) || data_[pos_] != octet)
            return false;
        ++pos_;
        return true;
    }

    bool ExpectBytes(const std::uint8_t* octets, std::size_t n) noexcept {
        if (!Has(n) || std::memcmp(data_ + pos_, octets, n) != 0)
            return false;
        pos_ += n;
        return true;
    }

    // Definite length in short form, 81 xx or 82 xx xx.
    bool ReadLength(std::size_t& length) noexcept {
        std::uint8_t first = 0, high = 0, low = 0;
        if (!Take(first))
            return false;
        if (first < 0x80) {
            length = first;
            return true;
        }
        if (first == 0x81)
            return Take(low) && ((length = low), true);
        if (first == 0x82) {
            if (!Take(high) || !Take(low))
                return false;
            length = (std::size_t{high} << 8) | low;
            return true;
        }
        return false;
    }

    // A small INTEGER (request-id, error-status, error-index) in any BER
    // encoding of one to four content octets: agents differ in how many they
    // use. false when it is not one; `value` is then not set.
    bool ReadSmallInteger(std::uint32_t& value) noexcept {
        std::size_t n = 0;
        if (!Expect(0x02) || !ReadLength(n))
            return false;
        if (n < 1 || n > 4 || !Has(n))
            return false;
        value = 0;
        for (std::size_t i = 0; i < n; ++i)
            value = (value << 8) | data_[pos_ + i];
        pos_ += n;
        return true;
    }

private:
    const std::uint8_t* data_;
    std::size_t count_;
    std::size_t pos_;
};

} // namespace zephran

#endif
