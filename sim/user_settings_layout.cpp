// The layout of the user settings record.
#include "sim/user_settings_layout.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace mfp::sim {

namespace {

// Date and Time span several bytes; they are shown as their parts.
constexpr UserSettingField kFields[] = {
    {"Language", 0, 1, FieldKind::Byte},
    {"PaperSize", 1, 1, FieldKind::Byte},
    {"Sleep", 2, 1, FieldKind::Byte},
    {"CopyMode", 3, 1, FieldKind::Byte},
    {"Density", 4, 1, FieldKind::Byte},
    {"Zoom", 5, 2, FieldKind::Word},
    {"Collate", 7, 1, FieldKind::Byte},
    {"TonerSave", 8, 1, FieldKind::Byte},
    {"BgRemoveText", 9, 1, FieldKind::Byte},
    {"BgRemoveMixed", 10, 1, FieldKind::Byte},
    {"MediaType", 11, 1, FieldKind::Byte},
    {"DrumControl", 12, 1, FieldKind::Byte},
    {"Year", 14, 2, FieldKind::Word},
    {"Month", 16, 1, FieldKind::Byte},
    {"Day", 17, 1, FieldKind::Byte},
    {"Hours", 18, 1, FieldKind::Byte},
    {"Minutes", 19, 1, FieldKind::Byte},
    {"Seconds", 20, 1, FieldKind::Byte},
    {"HeaderName", 21, 21, FieldKind::Text},
    {"HeaderNumber", 42, 41, FieldKind::Text},
    {"TonePulse", 83, 1, FieldKind::Byte},
    {"NoOfRing", 84, 1, FieldKind::Byte},
    {"RxMode", 85, 1, FieldKind::Byte},
    {"Header", 86, 1, FieldKind::Byte},
    {"DefRes", 87, 1, FieldKind::Byte},
    {"DefBright", 88, 1, FieldKind::Byte},
    {"SPKRVolume", 89, 1, FieldKind::Byte},
    {"TxReport", 90, 1, FieldKind::Byte},
    {"RedialCount", 91, 1, FieldKind::Byte},
    {"RedialInterval", 92, 1, FieldKind::Byte},
    {"Footer", 93, 1, FieldKind::Byte},
    {"ForwardTx", 94, 1, FieldKind::Byte},
    {"ForwardTxNo", 95, 41, FieldKind::Text},
    {"ForwardTxLocalPrint", 136, 1, FieldKind::Byte},
    {"PSTN_PBX", 137, 1, FieldKind::Byte},
    {"ECM", 169, 1, FieldKind::Byte},
    {"TxSpeed", 170, 1, FieldKind::Byte},
    {"RxSpeed", 171, 1, FieldKind::Byte},
    {"SpeedDisplay", 172, 1, FieldKind::Byte},
    {"CodecDisable", 173, 1, FieldKind::Byte},
    {"ProtocolReport", 174, 1, FieldKind::Byte},
    {"DRDPattern", 175, 1, FieldKind::Byte},
    {"BlockBlank", 208, 1, FieldKind::Byte},
    {"CountrySelect", 209, 1, FieldKind::Byte},
    {"TxLevel", 210, 1, FieldKind::Byte},
    {"DialToneDetect", 211, 1, FieldKind::Byte},
    {"ConnectTime", 212, 1, FieldKind::Byte},
    {"EQLMode", 213, 1, FieldKind::Byte},
    {"Pulsetype", 214, 1, FieldKind::Byte},
};

// Sizes are compared first, so std::equal, given only the start of b, never reads past its end.
// Letters are folded only from A to Z; any other byte, including non-ASCII ones, must match
// exactly.
bool equalWithoutCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // ASCII case folding, whatever the locale.
               const auto lower = [](char c) {
                   return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
               };
               return lower(x) == lower(y);
           });
}

}  // namespace

// The span views the constant table, which lives for the whole program, so callers may keep it.
// Entries are in order of their offset in the record.
std::span<const UserSettingField> userSettingFields() { return kFields; }

// A linear search over the table that returns the first entry whose name matches in any case. For
// example, "zoom" finds the Zoom entry at offset 5. An unknown name gives nullptr.
const UserSettingField* findUserSettingField(std::string_view name) {
    for (const UserSettingField& field : kFields) {
        if (equalWithoutCase(field.name, name)) {
            return &field;
        }
    }
    return nullptr;
}

// The record must hold at least offset plus length bytes of the field, since it is indexed without
// a bounds check.
std::string readField(std::span<const std::uint8_t> record, const UserSettingField& field) {
    switch (field.kind) {
        case FieldKind::Byte: return std::to_string(record[field.offset]);
        case FieldKind::Word:
            // Low byte first: bytes 0x2C 0x01 give 0x012C, shown as "300".
            return std::to_string(record[field.offset] | record[field.offset + 1] << 8);
        case FieldKind::Text: {
            const auto begin = record.begin() + static_cast<std::ptrdiff_t>(field.offset);
            const auto end = begin + static_cast<std::ptrdiff_t>(field.length);
            // The text ends at the first zero byte, or at the end of the field when it has none,
            // so a full field without a terminator still reads within bounds.
            return std::string(begin, std::find(begin, end, 0));
        }
    }
    // Reached only when kind holds a value outside the three enumerators.
    return {};
}

bool writeField(std::span<std::uint8_t> record, const UserSettingField& field,
                std::string_view value) {
    // On every path that returns false, the record is left unchanged.
    if (field.kind == FieldKind::Text) {
        // One byte of the field is kept for the terminating zero. HeaderName, with length 21,
        // takes at most 20 characters, and a longer value is refused.
        if (value.size() >= field.length) {
            return false;
        }
        // The whole field is zeroed first, so no bytes of an earlier, longer text remain after the
        // new terminator.
        std::fill_n(record.begin() + static_cast<std::ptrdiff_t>(field.offset), field.length, 0);
        std::copy(value.begin(), value.end(),
                  record.begin() + static_cast<std::ptrdiff_t>(field.offset));
        return true;
    }
    int base = 10;
    // "0x" alone is too short for the prefix, so it is parsed as decimal. There "x" stops the
    // parse early, and the value is refused.
    if (value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) {
        value.remove_prefix(2);
        base = 16;
    }
    unsigned number = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number, base);
    const unsigned maximum = field.kind == FieldKind::Byte ? 0xFF : 0xFFFF;
    // A value is refused if it is empty, negative, beyond unsigned, has trailing characters, or is
    // above the field's range. For example, "0x1F4" gives 500, which fits a Word but not a Byte.
    if (value.empty() || error != std::errc() || end != value.data() + value.size() ||
        number > maximum) {
        return false;
    }
    // A Word is stored low byte first: 500 becomes 0xF4 then 0x01.
    record[field.offset] = static_cast<std::uint8_t>(number);
    if (field.kind == FieldKind::Word) {
        record[field.offset + 1] = static_cast<std::uint8_t>(number >> 8);
    }
    return true;
}

}  // namespace mfp::sim
