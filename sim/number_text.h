// Numbers as people write them in the simulator's configuration files and fault settings.
#pragma once

#include <charconv>
#include <optional>
#include <string_view>

namespace mfp::sim {

// A decimal number, or a hexadecimal one after "0x"; nothing when the text is anything else.
inline std::optional<unsigned long> parseNumber(std::string_view text) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    unsigned long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace mfp::sim
