// The 10-byte command block as the simulated device receives it, with the fields the
// command sets read from it.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace mfp::sim {

namespace opcode {
inline constexpr std::uint8_t kTestUnitReady = 0x00;
inline constexpr std::uint8_t kRequestSense = 0x03;
inline constexpr std::uint8_t kFeederStatus = 0x08;
inline constexpr std::uint8_t kInquiry = 0x12;
inline constexpr std::uint8_t kReserveUnit = 0x16;
inline constexpr std::uint8_t kReleaseUnit = 0x17;
inline constexpr std::uint8_t kScan = 0x1B;
inline constexpr std::uint8_t kRead10 = 0x28;
inline constexpr std::uint8_t kSend10 = 0x2A;
inline constexpr std::uint8_t kPaperFeed = 0x31;
}  // namespace opcode

struct CommandBlock {
    std::array<std::uint8_t, 10> bytes{};

    static CommandBlock from(std::span<const std::uint8_t> data) {
        CommandBlock block;
        for (std::size_t i = 0; i < block.bytes.size() && i < data.size(); ++i) {
            block.bytes[i] = data[i];
        }
        return block;
    }

    std::uint8_t opcode() const { return bytes[0]; }
    std::uint8_t dataType() const { return bytes[2]; }
    // Bytes 4-5, most significant first (the SEND qualifier).
    std::uint16_t word45() const { return static_cast<std::uint16_t>(bytes[4] << 8 | bytes[5]); }
    // Bytes 6-8, most significant first: the READ(10)/SEND(10) transfer length.
    std::uint32_t length24() const {
        return static_cast<std::uint32_t>(bytes[6]) << 16 |
               static_cast<std::uint32_t>(bytes[7]) << 8 | bytes[8];
    }
    // Bytes 6-9, most significant first: the length of an image-data READ.
    std::uint32_t length32() const {
        return static_cast<std::uint32_t>(bytes[6]) << 24 |
               static_cast<std::uint32_t>(bytes[7]) << 16 |
               static_cast<std::uint32_t>(bytes[8]) << 8 | bytes[9];
    }
    bool isRead() const { return opcode() == opcode::kRead10; }
    bool isSend() const { return opcode() == opcode::kSend10; }
};

}  // namespace mfp::sim
