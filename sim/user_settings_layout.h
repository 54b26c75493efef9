// Where each user setting stands in the controller's 277-byte user settings record, so that
// the simulator can show and change the record by setting name.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace mfp::sim {

inline constexpr std::size_t kUserSettingsLength = 277;

enum class FieldKind {
    Byte,  // one byte: a code or a number
    Word,  // 16 bits, low byte first
    Text,  // zero-terminated text of at most `length - 1` characters
};

struct UserSettingField {
    std::string_view name;
    std::size_t offset;
    std::size_t length;
    FieldKind kind;
};

std::span<const UserSettingField> userSettingFields();
const UserSettingField* findUserSettingField(std::string_view name);  // any case

// The field's value as text: a decimal number, or the text itself.
std::string readField(std::span<const std::uint8_t> record, const UserSettingField& field);
// Stores a decimal or 0x number (Byte, Word) or a text (cut to fit); false when the value does
// not fit the field.
bool writeField(std::span<std::uint8_t> record, const UserSettingField& field,
                std::string_view value);

}  // namespace mfp::sim
