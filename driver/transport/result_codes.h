// Result codes (byErrorCode) and extended codes (dwErrorCode) that the channel produces itself.
#pragma once

#include <cstdint>

namespace lumascan::result {

inline constexpr std::uint8_t kSuccess = 0;
inline constexpr std::uint8_t kUnexpectedStatus = 123;  // status neither GOOD nor CHECK CONDITION
inline constexpr std::uint8_t kNoDevice = 129;
inline constexpr std::uint8_t kShortRead = 157;
inline constexpr std::uint8_t kShortWrite = 163;
inline constexpr std::uint8_t kTransferRefused = 250;

inline constexpr std::uint32_t kExtendedUnexpectedStatus = 2999;

}  // namespace lumascan::result
