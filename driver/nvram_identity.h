// The second family's identity text (the `szDeviceId` of NVM_INIT_RECORD): its form, its parts
// (machine-type code and serial) and, for a text that does not have the form, what is wrong with
// it in words. The NVRAM build refuses what this refuses; the service command says why before it
// touches a device.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumascan {

// 17 characters: the machine-type code at 2 to 8, the serial at 10 to 16.
inline constexpr std::size_t kIdentityTextLength = 17;
inline constexpr std::size_t kMachineTypeCodeAt = 2;
inline constexpr std::size_t kSerialAt = 10;
inline constexpr std::size_t kSerialLength = 7;

// The first thing that keeps `text` from the form, with what is expected instead; nothing when
// the text has the form. The test runs on a lower-cased copy, as the build's does.
std::optional<std::string> IdentityTextProblem(std::string_view text);
inline bool IsValidIdentityText(std::string_view text) {
    return !IdentityTextProblem(text).has_value();
}

// The machine-type code (characters 2-8), upper-cased; empty when the text is too short.
std::string MachineTypeCode(std::string_view text);
// The serial (characters 10-16) as written; shorter when the text is.
std::string_view SerialText(std::string_view text);

}  // namespace lumascan
