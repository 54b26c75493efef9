// Sense data as the simulated device keeps and reports it.
#pragma once

#include <array>
#include <cstdint>

namespace mfp::sim {

namespace sense_key {
inline constexpr std::uint8_t kNoSense = 0x0;
inline constexpr std::uint8_t kNotReady = 0x2;
inline constexpr std::uint8_t kMediumError = 0x3;
inline constexpr std::uint8_t kHardwareError = 0x4;
inline constexpr std::uint8_t kIllegalRequest = 0x5;
inline constexpr std::uint8_t kUnitAttention = 0x6;
inline constexpr std::uint8_t kAbortedCommand = 0xB;
}  // namespace sense_key

struct Sense {
    std::uint8_t key = 0;
    std::uint8_t asc = 0;
    std::uint8_t ascq = 0;

    friend bool operator==(const Sense&, const Sense&) = default;

    static constexpr Sense invalidOpcode() { return {sense_key::kIllegalRequest, 0x20, 0x00}; }
    static constexpr Sense invalidFieldInBlock() {
        return {sense_key::kIllegalRequest, 0x24, 0x00};
    }
    static constexpr Sense parameterListLengthError() {
        return {sense_key::kIllegalRequest, 0x1A, 0x00};
    }
};

inline constexpr std::size_t kSenseDataLength = 22;

// Fixed-format sense data of REQUEST SENSE: response code 0x70, sense key in byte 2,
// additional length 14, ASC and ASCQ in bytes 12 and 13.
inline std::array<std::uint8_t, kSenseDataLength> senseBytes(const Sense& sense) {
    std::array<std::uint8_t, kSenseDataLength> bytes{};
    bytes[0] = 0x70;
    bytes[2] = sense.key & 0x0F;
    bytes[7] = 14;
    bytes[12] = sense.asc;
    bytes[13] = sense.ascq;
    return bytes;
}

}  // namespace mfp::sim
