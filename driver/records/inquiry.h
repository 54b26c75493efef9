// Reading the device's 96 bytes of INQUIRY data: bytes, flag bits, numbers stored most
// significant byte first, and the unterminated identity texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/byte_order.h"

namespace lumascan {

inline constexpr std::size_t kInquiryRecordLength = 96;
inline constexpr std::size_t kInquiryVendorText = 8;     // 8 bytes
inline constexpr std::size_t kInquiryProductText = 16;   // 16 bytes, the model
inline constexpr std::size_t kInquiryRevisionText = 32;  // 4 bytes: digit, point, two digits

class InquiryData {
public:
    explicit InquiryData(std::uint8_t* bytes) : bytes_(bytes) {}

    std::uint8_t byte(std::size_t offset) const { return bytes_[offset]; }
    bool bit(std::size_t offset, unsigned bit) const { return ((bytes_[offset] >> bit) & 1) != 0; }
    // The word at `offset`: bytes offset and offset + 1, most significant first.
    std::uint16_t word(std::size_t offset) const { return mfp::readBigEndian16(bytes_ + offset); }

    // A text runs from its first byte to the first NUL, which may lie beyond its field; it is
    // never measured beyond the record.
    std::size_t textLength(std::size_t offset) const {
        const auto* text = reinterpret_cast<const char*>(bytes_ + offset);
        return strnlen(text, kInquiryRecordLength - offset);
    }
    const std::uint8_t* at(std::size_t offset) const { return bytes_ + offset; }
    // Ends the texts that run on at `offset` (the stored record changes).
    void terminateAt(std::size_t offset) { bytes_[offset] = 0; }

private:
    std::uint8_t* bytes_;
};

}  // namespace lumascan
