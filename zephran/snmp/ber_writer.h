// A small BER writer for the SNMPv3 message. It writes backwards from the end
// of a caller's buffer, so that every length is known when it is written:
// contents first, then their length and tag. A write that does not fit marks
// the writer failed and writes nothing.
#ifndef ZEPHRAN_SNMP_BER_WRITER_H
#define ZEPHRAN_SNMP_BER_WRITER_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zephran {

class BerWriter {
public:
    BerWriter(std::uint8_t* buffer, std::size_t capacity) : buffer_(buffer), capacity_(capacity) {}

    // Octets written so far, counted from the end: pass to Wrap().
    std::size_t Mark() const { return used_; }
    bool ok() const { return ok_; }
    const std::uint8_t* data() const { return buffer_ + capacity_ - used_; }
    std::size_t size() const { return used_; }

    // Raw octets in front of what is written.
    void Octets(const std::uint8_t* octets, std::size_t count) {
        if (!Room(count))
            return;
        used_ += count;
        if (count > 0)
            std::memcpy(buffer_ + capacity_ - used_, octets, count);
    }

    void Octet(std::uint8_t octet) { Octets(&octet, 1); }

    // Tag and definite length in front of everything written since `mark`.
    void Wrap(std::uint8_t tag, std::size_t mark) {
        if (!ok_)
            return;
        const std::size_t length = used_ - mark;
        if (length < 0x80) {
            Octet(static_cast<std::uint8_t>(length));
        } else if (length <= 0xFF) {
            Octet(static_cast<std::uint8_t>(length));
            Octet(0x81);
        } else if (length <= 0xFFFF) {
            Octet(static_cast<std::uint8_t>(length & 0xFF));
            Octet(static_cast<std::uint8_t>(length >> 8));
            Octet(0x82);
        } else {
            ok_ = false;
            return;
        }
        Octet(tag);
    }

    // A non-negative INTEGER in its shortest form.
    void Integer(std::uint32_t value) {
        const std::size_t mark = used_;
        do {
            Octet(static_cast<std::uint8_t>(value & 0xFF));
            value >>= 8;
        } while (value != 0);
        if (ok_ && (data()[0] & 0x80) != 0)
            Octet(0x00);
        Wrap(0x02, mark);
    }

    void OctetString(const std::uint8_t* octets, std::size_t count) {
        const std::size_t mark = used_;
        Octets(octets, count);
        Wrap(0x04, mark);
    }

private:
    bool Room(std::size_t count) {
        if (ok_ && count > capacity_ - used_)
            ok_ = false;
        return ok_;
    }

    std::uint8_t* buffer_;
    std::size_t capacity_;
    std::size_t used_ = 0;
    bool ok_ = true;
};

} // namespace zephran

#endif
