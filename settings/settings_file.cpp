// Export and import of the user settings record through the settings file.
#include "settings/settings_file.h"

#include <algorithm>
#include <array>
#include <optional>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "platform/regular_file.h"
#include "settings/orvella.h"
#include "settings/settings_channel.h"

namespace orvella {

namespace {

namespace ini = mfp::platform::ini;

constexpr std::uint8_t kReadUserSettings = 0x57;
constexpr std::uint8_t kSendUserSettings = 0x5A;
// A settings file holds a few kilobytes; a much larger file is no settings file.
constexpr std::uint64_t kMaxSettingsFileSize = 1 << 20;
// Values are read as into a 200-character buffer.
constexpr std::size_t kValueCapacity = 200;
constexpr std::int32_t kZoomMinimum = 25;
constexpr std::int32_t kZoomMaximum = 400;

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Names of the file compare without regard to ASCII case only, whatever the process's locale:
// under a Turkish locale the C library's case mapping takes "I" for no "i".
bool equalWithoutCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lowerAscii(x) == lowerAscii(y);
           });
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The integer at the start of a text, as the C library's conversion reads it: leading blanks,
// an optional sign, then digits; 0 when there are none.
std::int32_t leadingInteger(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && isBlank(text[at])) {
        ++at;
    }
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    std::uint32_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + static_cast<std::uint32_t>(text[at] - '0');
    }
    return static_cast<std::int32_t>(negative ? 0u - value : value);
}

std::vector<std::string_view> splitSkippingEmpty(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find(separator), text.size());
        if (end > 0) {
            pieces.push_back(text.substr(0, end));
        }
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return pieces;
}

// The three numbers of a date or time text, which counts only when it has exactly `length`
// characters. The text is split at `separator`, empty pieces skipped; without all three pieces
// every number is 0.
std::optional<std::array<std::int32_t, 3>> threeNumbers(std::string_view text, std::size_t length,
                                                        char separator) {
    if (text.size() != length) {
        return std::nullopt;
    }
    const auto pieces = splitSkippingEmpty(text, separator);
    std::array<std::int32_t, 3> numbers{};
    if (pieces.size() >= 3) {
        for (std::size_t i = 0; i < 3; ++i) {
            numbers[i] = leadingInteger(pieces[i]);
        }
    }
    return numbers;
}

std::string exportValue(const UserSettingsRecord& record, const SettingsKey& key) {
    const std::uint8_t code = record[key.offset];
    char text[32];
    switch (key.kind) {
        case KeyKind::Language:
            if (code == kSimplifiedChineseCode) {
                return std::string(kSimplifiedChinese);
            }
            [[fallthrough]];
        case KeyKind::List:
        case KeyKind::Country:
            // A code the lists do not know is written as its number.
            return code < key.values.size() ? std::string(key.values[code]) : std::to_string(code);
        case KeyKind::Number:
            return code < key.numbers.size() ? std::to_string(key.numbers[code])
                                             : std::to_string(code);
        case KeyKind::Zoom: {
            const int zoom = mfp::readLittleEndian16(record.data() + key.offset);
            if (zoom < kZoomMinimum && static_cast<std::size_t>(zoom) < key.values.size()) {
                return std::string(key.values[static_cast<std::size_t>(zoom)]);
            }
            return std::to_string(zoom);
        }
        case KeyKind::Date:
            std::snprintf(text, sizeof text, "%4d/%2d/%2d",
                          mfp::readLittleEndian16(record.data() + key.offset),
                          record[key.offset + 2], record[key.offset + 3]);
            return text;
        case KeyKind::Time:
            std::snprintf(text, sizeof text, "%2d:%2d:%2d", record[key.offset],
                          record[key.offset + 1], record[key.offset + 2]);
            return text;
        case KeyKind::Text: {
            // Up to the terminator, and never beyond the text's own bytes. A line break cannot
            // stand in the file, so the text ends there too: its first line is kept rather
            // than the whole key lost (the import would then send the default).
            const char* start = reinterpret_cast<const char*>(record.data() + key.offset);
            const std::string_view whole(start, strnlen(start, key.textLength));
            return std::string(whole.substr(0, whole.find_first_of("\r\n")));
        }
    }
    return {};
}

std::uint8_t listCode(const SettingsKey& key, std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    if (key.kind == KeyKind::Language && equalWithoutCase(text, kSimplifiedChinese)) {
        return kSimplifiedChineseCode;
    }
    for (std::size_t code = 0; code < key.values.size(); ++code) {
        if (equalWithoutCase(text, key.values[code])) {
            // The import gives "Japan" the code of the first country.
            return key.kind == KeyKind::Country && key.values[code] == "Japan"
                       ? 0
                       : static_cast<std::uint8_t>(code);
        }
    }
    return 0;
}

void importValue(const ini::Document& document, const SettingsKey& key, UserSettingsRecord& record) {
    auto readText = [&](std::size_t capacity) {
        return document.readString(key.section, key.key, key.importDefault, capacity);
    };
    switch (key.kind) {
        case KeyKind::List:
        case KeyKind::Language:
        case KeyKind::Country:
            record[key.offset] = listCode(key, readText(kValueCapacity));
            return;
        case KeyKind::Number: {
            const std::int32_t number = document.readInt(key.section, key.key, 0);
            const auto found = std::find(key.numbers.begin(), key.numbers.end(), number);
            record[key.offset] = number != 0 && found != key.numbers.end()
                                     ? static_cast<std::uint8_t>(found - key.numbers.begin())
                                     : 0;
            return;
        }
        case KeyKind::Zoom: {
            const std::string text = readText(kValueCapacity);
            std::int32_t zoom = 0;
            if (!text.empty()) {
                zoom = listCode(key, text);
                const bool named = std::any_of(key.values.begin(), key.values.end(),
                                               [&](std::string_view name) {
                                                   return equalWithoutCase(name, text);
                                               });
                if (!named) {
                    const auto percentage = static_cast<std::uint16_t>(
                        document.readInt(key.section, key.key, kZoomMinimum));
                    zoom = std::clamp<std::int32_t>(percentage, kZoomMinimum, kZoomMaximum);
                }
            }
            mfp::writeLittleEndian16(record.data() + key.offset, static_cast<std::uint16_t>(zoom));
            return;
        }
        case KeyKind::Date: {
            const auto parts = threeNumbers(readText(kValueCapacity), 10, '/');
            if (!parts) {
                return;
            }
            const auto year = static_cast<std::uint16_t>((*parts)[0]);
            mfp::writeLittleEndian16(record.data() + key.offset, year);
            record[key.offset + 2] = static_cast<std::uint8_t>((*parts)[1]);
            record[key.offset + 3] = static_cast<std::uint8_t>((*parts)[2]);
            return;
        }
        case KeyKind::Time: {
            const auto parts = threeNumbers(readText(kValueCapacity), 8, ':');
            if (!parts) {
                return;
            }
            for (std::size_t i = 0; i < 3; ++i) {
                record[key.offset + i] = static_cast<std::uint8_t>((*parts)[i]);
            }
            return;
        }
        case KeyKind::Text: {
            const std::string text = readText(key.textLength + 1);
            std::copy(text.begin(), text.end(), record.begin() + key.offset);
            return;
        }
    }
}

// The reader trims blanks around a value and removes one pair of enclosing quotes. A value
// that starts or ends with a blank or a quote ("%2d:%2d:%2d" of a morning time, a padded header
// name) is therefore written in double quotes, so that it reads back exactly as it was.
std::string protectedValue(std::string value) {
    auto needsQuotes = [](char c) { return c == ' ' || c == '\t' || c == '"' || c == '\''; };
    if (!value.empty() && (needsQuotes(value.front()) || needsQuotes(value.back()))) {
        return '"' + value + '"';
    }
    return value;
}

}  // namespace

void ExportSettings(const UserSettingsRecord& record, bool withFax, ini::Document& document) {
    auto write = [&](std::span<const SettingsKey> keys) {
        for (const SettingsKey& key : keys) {
            document.setValue(key.section, key.key, protectedValue(exportValue(record, key)));
        }
    };
    write(commonKeys());
    if (withFax) {
        write(faxKeys());
    }
}

UserSettingsRecord ImportSettings(const ini::Document& document, bool withFax) {
    UserSettingsRecord record{};
    for (const SettingsKey& key : commonKeys()) {
        importValue(document, key, record);
    }
    if (withFax) {
        for (const SettingsKey& key : faxKeys()) {
            importValue(document, key, record);
        }
    }
    return record;
}

}  // namespace orvella

using namespace orvella;

extern "C" {

int32_t Talmor_GetConfigFile(const char* path) {
    UserSettingsRecord record{};
    // A record that arrives short is no record: the settings it lacks would be lost on import.
    const int32_t result = ReadRecord(kReadUserSettings, kUserSettingsLength, record.data());

    // The file keeps what it held besides our keys; one that exists but cannot be read, or
    // cannot be written, would lose the settings, so that is reported instead of success.
    // A link planted at the path is replaced, never read through or written through.
    auto document =
        mfp::platform::ini::loadDocument(path, nullptr, mfp::platform::ini::Links::Replace);
    if (!document) {
        return kSettingsFileFailed;
    }
    ExportSettings(record, FoundModelHasFax(), *document);
    if (!mfp::platform::ini::saveDocument(path, *document)) {
        return kSettingsFileFailed;
    }
    return result;
}

int32_t Talmor_SetConfigFile(const char* path) {
    // Without its file the import would send every setting at its default and wipe the user's
    // settings on the device; nothing is sent then.
    // Only a regular file with something in it, of a sane size, is read (checked on the open
    // file): a pipe would block the import for ever, a link to /dev/zero be read without end.
    const auto text = mfp::platform::readRegularFile(path, kMaxSettingsFileSize);
    if (!text) {
        return kSettingsFileFailed;
    }
    const mfp::platform::ini::Document document(*text);
    // The fax keys count when an earlier exchange of this process found the fax model.
    const bool withFax = FoundModelHasFax();
    // Nor is a file sent that holds none of the settings read here (one line "x", random bytes,
    // another program's INI file): it would reset every setting just as well.
    if (!HoldsSettings(document, withFax)) {
        return kSettingsFileWithoutSettings;
    }
    const UserSettingsRecord record = ImportSettings(document, withFax);
    return WritePort(kSendUserSettings, 0, kUserSettingsLength, record.data());
}

}  // extern "C"
