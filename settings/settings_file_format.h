// The settings file: which key of which section holds which byte of the 277-byte user settings
// record, and how its codes are spelled in the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace mfp::platform::ini {
class Document;
}

namespace orvella {

inline constexpr std::size_t kUserSettingsLength = 277;

enum class KeyKind {
    List,      // a code: the text at that position of the key's value list
    Language,  // a list code; 128 is "SimplifiedChinese"
    Country,   // a list code; "Japan" imports as 0
    Number,    // a code: the number at that position of the key's number table
    Zoom,      // 16 bits: below 25 a name of the zoom list, else a percentage
    Date,      // year (16 bits), month, day
    Time,      // hours, minutes, seconds
    Text,      // zero-terminated text of at most `textLength` characters
};

struct SettingsKey {
    std::string_view section;
    std::string_view key;
    KeyKind kind;
    std::size_t offset;
    std::span<const std::string_view> values;  // List, Language, Country, Zoom
    std::span<const std::int32_t> numbers;     // Number
    std::string_view importDefault;            // Number keys: the default read as a number
    std::size_t textLength = 0;                // Text
};

// Common and Copy, for every model.
std::span<const SettingsKey> commonKeys();
// Fax, FaxMaintenamce, PhoneBook and FaxService, for the model with fax only.
std::span<const SettingsKey> faxKeys();

// Whether `document` holds at least one key of the sections an import reads (Common and Copy,
// and with `withFax` the four fax sections). A file that holds none is no settings file (a
// stray text, another program's INI file): importing it would send every setting at its
// default. A file that holds some is imported, the missing keys taking their defaults.
bool HoldsSettings(const mfp::platform::ini::Document& document, bool withFax);

inline constexpr std::uint8_t kSimplifiedChineseCode = 128;
inline constexpr std::string_view kSimplifiedChinese = "SimplifiedChinese";

}  // namespace orvella
