// Configuration data of the family-B NVRAM build: the model table, keyed by the machine-type code
// of the identity text, and the keys of the NVRAM profile file with their addresses and
// defaults. Data, not code: tests/driver/nvram_tables_test.cpp checks their invariants.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace lumascan {

inline constexpr std::size_t kMachineTypeCodeLength = 7;

struct NvramModel {
    std::string_view machineTypeCode;  // 7 characters, upper case
    std::uint16_t productId;           // written at 0x136 by a repair: a family-B model's
    std::uint8_t modelFlag1;           // NVRAM 0x259
    std::uint8_t modelFlag2;           // NVRAM 0x11F
    std::uint8_t modelByte1;           // NVRAM 0x25D
    std::uint8_t modelByte2;           // NVRAM 0x25E
    std::string_view modelName;        // length-prefixed from 0x138
};

// The maker name written after every model name.
inline constexpr std::string_view kNvramMakerName = "Brannic International";

// How a profile key is stored: its width in NVRAM (most significant byte first).
enum class ProfileWidth : std::uint8_t { Byte = 1, Word = 2, DoubleWord = 4 };

struct NvramProfileKey {
    std::string_view section;
    std::string_view name;
    std::uint16_t address;
    ProfileWidth width;
    std::int32_t defaultValue;
};

inline constexpr std::string_view kProfileDefaultSection = "NerioNVRamDefault";
inline constexpr std::string_view kProfileDelaySection = "Nerio NVRam";

std::span<const NvramModel> nvramModelTable();
// The row of an upper-cased machine-type code; null when there is none.
const NvramModel* findNvramModel(std::string_view upperCaseCode);

// Every key of the profile file, in the order the build reads them.
std::span<const NvramProfileKey> nvramProfileKeys();

}  // namespace lumascan
