// The second family's identity text: its form, described in words where a text misses it.
#include "driver/nvram_identity.h"

#include <algorithm>
#include <array>

#include "driver/nvram_tables.h"

namespace lumascan {

namespace {

// Maps only 'A' to 'Z'; every other byte, including those above 0x7F, passes unchanged, so the
// checks do not depend on the locale.
char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
// Used by MachineTypeCode so that a code typed in lower case, such as "b2d0100", matches the
// upper-case codes of the model table.
char asciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The characters with a fixed value (after lower-casing), and what each may be.
struct FixedCharacter {
    std::size_t position;
    std::string_view allowed;
};
// Positions count from 0 while the messages count from 1. Position 4 must be 'd' or 'D' and is
// reported as character 5, and position 11 accepts '8' or '4'.
constexpr FixedCharacter kFixedCharacters[] = {{0, "0"}, {1, "6"},  {4, "d"},
                                               {9, "a"}, {10, "6"}, {11, "84"}};

// The last five characters of the serial: lower-case letters or digits except these.
constexpr std::size_t kSerialFreeFrom = 12;
// Checked on the lower-cased copy, so 'A' and 'Q' are refused as well.
constexpr std::string_view kRefusedLetters = "aeioujqs";

std::string quoted(char c) {
    if (c >= 0x20 && c < 0x7F) {
        return std::string("'") + c + "'";
    }
    constexpr char kDigits[] = "0123456789abcdef";
    // Cast first so that a byte above 0x7F indexes the digit table with 0 to 15, not a negative
    // value. For example, 0xC3 gives "the byte 0xc3".
    const auto byte = static_cast<unsigned char>(c);
    return std::string("the byte 0x") + kDigits[byte >> 4] + kDigits[byte & 0xF];
}

std::string alternatives(std::string_view allowed) {
    std::string text;
    for (std::size_t i = 0; i < allowed.size(); ++i) {
        // An allowed set of "84" gives "'8' or '4'".
        text += (i == 0 ? "" : " or ") + std::string("'") + allowed[i] + "'";
    }
    return text;
}

}  // namespace

// Reports the length first, then the fixed characters in table order, then positions 12 to 16, and
// stops at the first failure. The messages quote the text as given, not the lower-cased copy.
std::optional<std::string> IdentityTextProblem(std::string_view text) {
    if (text.size() != kIdentityTextLength) {
        return "it has " + std::to_string(text.size()) + " characters, " +
               std::to_string(kIdentityTextLength) + " are expected";
    }
    std::array<char, kIdentityTextLength> lower{};
    std::transform(text.begin(), text.end(), lower.begin(), asciiLower);
    for (const FixedCharacter& fixed : kFixedCharacters) {
        if (fixed.allowed.find(lower[fixed.position]) == std::string_view::npos) {
            return "character " + std::to_string(fixed.position + 1) + " is " +
                   quoted(text[fixed.position]) + ", " + alternatives(fixed.allowed) +
                   " is expected";
        }
    }
    for (std::size_t position = kSerialFreeFrom; position < kIdentityTextLength; ++position) {
        const char c = lower[position];
        const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!letterOrDigit || kRefusedLetters.find(c) != std::string_view::npos) {
            return "character " + std::to_string(position + 1) + " is " + quoted(text[position]) +
                   ", a digit or a letter other than a, e, i, o, u, j, q and s is expected";
        }
    }
    return std::nullopt;
}

std::string MachineTypeCode(std::string_view text) {
    if (text.size() < kMachineTypeCodeAt + kMachineTypeCodeLength) {
        return {};
    }
    std::string code(text.substr(kMachineTypeCodeAt, kMachineTypeCodeLength));
    std::transform(code.begin(), code.end(), code.begin(), asciiUpper);
    return code;
}

// A 13-character text gives three characters, and a text of 10 or fewer gives an empty view.
std::string_view SerialText(std::string_view text) {
    return text.size() > kSerialAt ? text.substr(kSerialAt, kSerialLength) : std::string_view{};
}

}  // namespace lumascan
