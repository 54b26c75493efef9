// Parsing of the simulated device's configuration file.
#include "sim/device_config.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "platform/ini_file.h"

#include "sim/controller_defaults.h"
#include "sim/firmware_image.h"
#include "sim/model_table.h"
#include "sim/number_text.h"
#include "sim/nvram_memory.h"
#include "sim/user_settings_layout.h"

namespace mfp::sim {

namespace {

// One key = value line as read: its line number, the lowercased section and key, and the value
// with any trailing comment removed. All lines are gathered first so that duplicates can be found
// and the product id can be read before any setting is applied.
struct Setting {
    int line;
    std::string section;
    std::string key;
    std::string value;
};

// Returns the text between the first and last non-blank characters. An empty or all-blank text
// gives an empty string, for example "  ab \r" gives "ab".
std::string trim(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r\v\f";
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    // The last non-blank position cannot be npos here, because a first non-blank position exists.
    return std::string(text.substr(first, text.find_last_not_of(kBlanks) - first + 1));
}

// ASCII case folding: names compare the same whatever the locale.
std::string lower(std::string text) {
    // Only the letters A to Z change, so bytes of UTF-8 text pass through untouched.
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// A "#" or ";" after a blank (or at the start of the value), outside double quotes, starts a
// comment that runs to the end of the line.
std::string withoutComment(std::string_view value) {
    // Each double quote flips the quoted state, with no escape, so `"a #b" # note` keeps `"a #b"`.
    // `a#b` stays whole, because its '#' follows no blank.
    bool quoted = false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && (c == '#' || c == ';') &&
                   (i == 0 || value[i - 1] == ' ' || value[i - 1] == '\t')) {
            // Trimming also drops the blanks that stood before the comment sign.
            return trim(value.substr(0, i));
        }
    }
    // With no comment the value is returned as it came, and it was already trimmed by the INI
    // reader's line split.
    return std::string(value);
}

// Returns -1 for any character that is not a hexadecimal digit, which parseHex takes as either a
// separator or an error.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A quoted value keeps its spaces; quotes are removed.
std::string unquote(const std::string& value) {
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

// Pairs hex digits into bytes and skips spaces, tabs, colons and dashes. `pending` survives a
// separator, so "1 2" gives 0x12 and "12:34" gives {0x12, 0x34}. Any other character, or an odd
// digit count, gives nullopt. An empty text gives an empty vector.
std::optional<std::vector<std::uint8_t>> parseHex(std::string_view text) {
    std::vector<std::uint8_t> bytes;
    int pending = -1;
    for (char c : text) {
        const int digit = hexDigit(c);
        if (digit >= 0) {
            if (pending < 0) {
                pending = digit;
            } else {
                bytes.push_back(static_cast<std::uint8_t>(pending * 16 + digit));
                pending = -1;
            }
        } else if (c != ' ' && c != '\t' && c != ':' && c != '-') {
            return std::nullopt;
        }
    }
    if (pending >= 0) {
        return std::nullopt;
    }
    return bytes;
}

// Case-insensitive, so "YES" and "Off" are accepted. Any other word is nullopt and the caller
// reports it.
std::optional<bool> parseFlag(const std::string& value) {
    const std::string word = lower(value);
    if (word == "yes" || word == "true" || word == "1" || word == "on") return true;
    if (word == "no" || word == "false" || word == "0" || word == "off") return false;
    return std::nullopt;
}

std::string fail(const Setting& setting, const std::string& why) {
    return "line " + std::to_string(setting.line) + ": [" + setting.section + "] " + setting.key +
           ": " + why;
}

// Applies one setting; an empty string on success, else the reason.
std::string apply(const Setting& setting, DeviceState& state) {
    // Section and key arrive lowercased from parseDeviceConfig, so the comparisons below match
    // whatever case the file used.
    const std::string& section = setting.section;
    const std::string& key = setting.key;
    // Quotes come off only here, after comment removal has already respected them, so `"a # b"`
    // keeps its '#'.
    const std::string value = unquote(setting.value);

    // The maximum is inclusive: number(126) accepts 126 and rejects 127. A text that does not
    // parse and a value that is too large both give nullopt, so one message covers both at each
    // call.
    auto number = [&](unsigned long maximum) -> std::optional<unsigned long> {
        const auto parsed = parseNumber(value);
        if (!parsed || *parsed > maximum) {
            return std::nullopt;
        }
        return parsed;
    };

    // Each section block returns its own result. A section that matches none of them ends at
    // "unknown section".
    if (section == "device") {
        if (key == "index") {
            // Upper bound 126 inclusive, so the device file number ranges from 0 to 126.
            const auto index = number(126);
            if (!index) return fail(setting, "expected a device file number 0 to 126");
            state.index = static_cast<int>(*index);
        } else if (key == "product") {
            // Chosen before the other settings (see parseDeviceConfig).
        } else if (key == "vendor" || key == "release" || key == "language") {
            const auto word = number(0xFFFF);
            if (!word) return fail(setting, "expected a 16-bit number");
            // A reference to one of three descriptor fields, so a single parse and store serve the
            // vendor, release and language keys.
            auto& field = key == "vendor"    ? state.descriptor.vendorId
                          : key == "release" ? state.descriptor.release
                                             : state.descriptor.languageId;
            field = static_cast<std::uint16_t>(*word);
        } else if (key == "ready") {
            const auto flag = parseFlag(value);
            if (!flag) return fail(setting, "expected yes or no");
            state.ready = *flag;
        } else {
            return fail(setting, "unknown key");
        }
        return {};
    }

    if (section == "inquiry") {
        if (key == "vendor") {
            // Each text is cut to its field width before it is written: offset 8 width 8, offset
            // 16 width 16, offset 32 width 4.
            putPaddedText(state.inquiry, 8, 8, value.substr(0, 8));
        } else if (key == "product") {
            putPaddedText(state.inquiry, 16, 16, value.substr(0, 16));
        } else if (key == "revision") {
            putPaddedText(state.inquiry, 32, 4, value.substr(0, 4));
        } else if (key == "image") {
            const auto bytes = parseHex(value);
            // The image must be exactly kInquiryLength bytes, neither shorter nor longer.
            if (!bytes || bytes->size() != kInquiryLength) {
                return fail(setting, "expected 96 bytes in hexadecimal");
            }
            // Settings apply in file order, so an `image` line replaces any byte.N or word.N
            // written above it. A byte.N line below it patches the image.
            std::copy(bytes->begin(), bytes->end(), state.inquiry.begin());
        } else if (key.starts_with("byte.") || key.starts_with("word.")) {
            // "byte." and "word." are both five characters, so the offset text starts at index 5
            // for either key.
            const auto offset = parseNumber(key.substr(5));
            const bool isWord = key[0] == 'w';
            // A word needs its second byte inside too. If kInquiryLength were 96, word.95 would
            // give 95 + 2 = 97 and be refused, while byte.95 would pass.
            if (!offset || *offset + (isWord ? 2 : 1) > kInquiryLength) {
                return fail(setting, "offset outside the 96-byte INQUIRY image");
            }
            const auto parsed = number(isWord ? 0xFFFF : 0xFF);
            if (!parsed) return fail(setting, isWord ? "expected a 16-bit number" : "expected a byte");
            if (isWord) {
                // Words are stored high byte first: word.10 = 0x1234 puts 0x12 at offset 10 and
                // 0x34 at offset 11.
                state.inquiry[*offset] = static_cast<std::uint8_t>(*parsed >> 8);
                state.inquiry[*offset + 1] = static_cast<std::uint8_t>(*parsed);
            } else {
                state.inquiry[*offset] = static_cast<std::uint8_t>(*parsed);
            }
        } else {
            return fail(setting, "unknown key");
        }
        return {};
    }

    if (section == "flash") {
        // Only region1 to region8 match. The digit maps to index digit - 1, so region2 sets
        // reportedSizes[1], the size that loadInitialFirmware checks the image against.
        if (key.size() == 7 && key.starts_with("region") && key[6] >= '1' && key[6] <= '8') {
            const auto size = number(0xFFFFFF);
            if (!size) return fail(setting, "expected a region size in bytes (at most 16 MiB)");
            state.flash.reportedSizes[static_cast<std::size_t>(key[6] - '1')] =
                static_cast<std::uint32_t>(*size);
        } else if (key == "calibration_count") {
            const auto count = number(0xFFFF);
            if (!count) return fail(setting, "expected a 16-bit number");
            state.flash.calibrationCount = static_cast<std::uint16_t>(*count);
        } else if (key == "calibration_multiplier" || key == "calibration_lines") {
            // One range check covers both byte-sized keys, and the ternary picks which field
            // receives the value.
            const auto byte = number(0xFF);
            if (!byte) return fail(setting, "expected a byte");
            (key == "calibration_lines" ? state.flash.calibrationLines
                                        : state.flash.calibrationMultiplier) =
                static_cast<std::uint8_t>(*byte);
        } else if (key == "raw_first_pixel") {
            const auto pixel = number(0xFFFF);
            if (!pixel) return fail(setting, "expected a 16-bit number");
            state.flash.rawFirstPixel = static_cast<std::uint16_t>(*pixel);
        } else if (key == "downloads" || key == "needs_recovery") {
            const auto flag = parseFlag(value);
            if (!flag) return fail(setting, "expected yes or no");
            (key == "downloads" ? state.flash.acceptsDownload : state.flash.needsRecovery) = *flag;
        } else if (key == "firmware") {
            // Read after all other settings (see parseDeviceConfig).
        } else {
            return fail(setting, "unknown key");
        }
        return {};
    }

    // Both sections use the same field table. The section chooses whether the live record or the
    // factory record is written.
    if (section == "settings" || section == "factory_settings") {
        // `present` was set by factoryController for the chosen product before any setting is
        // applied, so this check already reflects the model.
        if (!state.controller.present) {
            return fail(setting, "this model has no settings channel");
        }
        const UserSettingField* field = findUserSettingField(key);
        if (field == nullptr) {
            return fail(setting, "no such user setting");
        }
        auto& record = section == "settings" ? state.controller.userSettings
                                             : state.controller.factorySettings;
        // writeField decides whether the value fits the field. A false result becomes the error,
        // with the line named.
        if (!writeField(record, *field, value)) {
            return fail(setting, "value does not fit the setting");
        }
        return {};
    }

    if (section == "controller") {
        if (!state.controller.present) {
            return fail(setting, "this model has no settings channel");
        }
        ControllerState& controller = state.controller;
        if (key == "serial_number" || key == "engine_version") {
            // The limits count bytes of the value after unquoting: at most 10 for the serial
            // number and 16 for the engine version.
            const std::size_t limit = key == "serial_number" ? 10 : 16;
            if (value.size() > limit) {
                return fail(setting, "at most " + std::to_string(limit) + " characters");
            }
            (key == "serial_number" ? controller.serialNumber : controller.engineVersion) = value;
        } else if (key == "page_counter") {
            // The maximum 0xFFFFFFFF lets the whole 32-bit range through before narrowing.
            const auto counter = number(0xFFFFFFFF);
            if (!counter) return fail(setting, "expected a 32-bit number");
            controller.pageCounter = static_cast<std::uint32_t>(*counter);
        } else if (key == "toner_install_mode" || key == "factory_toner_install_mode") {
            const auto mode = number(0xFF);
            if (!mode) return fail(setting, "expected a byte");
            (key == "toner_install_mode" ? controller.tonerInstallMode
                                         : controller.factoryTonerInstallMode) =
                static_cast<std::uint8_t>(*mode);
        } else {
            return fail(setting, "unknown key");
        }
        return {};
    }

    if (section == "calibration") {
        CalibrationState& calibration = state.calibration;
        if (key == "pixels") {
            const auto pixels = number(0xFFFF);
            if (!pixels) return fail(setting, "expected a 16-bit number");
            calibration.pixels = static_cast<std::uint16_t>(*pixels);
        } else if (key == "sample_size" || key == "lines" || key == "flags") {
            const auto byte = number(0xFF);
            if (!byte) return fail(setting, "expected a byte");
            (key == "sample_size" ? calibration.sampleSize
             : key == "lines"     ? calibration.lines
                                  : calibration.flags) = static_cast<std::uint8_t>(*byte);
        } else if (key == "needed") {
            const auto flag = parseFlag(value);
            if (!flag) return fail(setting, "expected yes or no");
            calibration.needed = *flag;
        } else if (key == "white_limit" || key == "dark_limit") {
            const auto limit = number(0xFFFF);
            if (!limit) return fail(setting, "expected a 16-bit number");
            auto& limits = key == "white_limit" ? calibration.whiteLimit : calibration.darkLimit;
            // One value is written to every entry of the limit array, so the file cannot set the
            // entries one by one.
            limits.fill(static_cast<std::uint16_t>(*limit));
        } else {
            return fail(setting, "unknown key");
        }
        return {};
    }

    if (section == "nvram") {
        // The file key is accepted here and read in the second pass, after all byte.N settings, so
        // the contents of the file win over them.
        if (key == "file") {
            // Read after all other settings (see parseDeviceConfig).
        } else if (key == "write_enable") {
            const auto flag = parseFlag(value);
            if (!flag) return fail(setting, "expected yes or no");
            state.nvram.honoursWriteEnable = *flag;
        } else if (key.starts_with("byte.") || key.starts_with("stuck.")) {
            // The address text follows the first dot, which comes after either prefix.
            const std::size_t dot = key.find('.');
            const auto address = parseNumber(key.substr(dot + 1));
            // The address must be below kNvramSize.
            if (!address || *address >= kNvramSize) {
                return fail(setting, "address outside the 2048 bytes of NVRAM");
            }
            const auto byte = number(0xFF);
            if (!byte) return fail(setting, "expected a byte");
            // The first letter tells the two prefixes apart: 'b' writes the memory byte itself,
            // and otherwise the value is recorded in stuckBits for that address.
            if (key[0] == 'b') {
                state.nvram.bytes[*address] = static_cast<std::uint8_t>(*byte);
            } else {
                state.nvram.stuckBits[static_cast<std::uint16_t>(*address)] =
                    static_cast<std::uint8_t>(*byte);
            }
        } else {
            return fail(setting, "unknown key");
        }
        return {};
    }

    if (section == "scanner") {
        // The scanner settings follow the same convention: an empty string means success, and any
        // other text is wrapped with the line.
        const std::string why = applyScannerSetting(state.scanner, key, value);
        if (!why.empty()) return fail(setting, why);
        return {};
    }

    if (section == "versions") {
        // Only text1 to text4 match. The digit maps to index digit - 1 in versionTexts.
        if (key.size() == 5 && key.starts_with("text") && key[4] >= '1' && key[4] <= '4') {
            // A text of kVersionFieldLength characters or more is refused.
            if (value.size() >= kVersionFieldLength) {
                return fail(setting, "a version text holds at most 63 characters");
            }
            state.versionTexts[static_cast<std::size_t>(key[4] - '1')] = value;
            return {};
        }
        return fail(setting, "unknown key (text1 to text4)");
    }

    return fail(setting, "unknown section");
}

// The image of `firmware = path` is in effect from the start: region 2 holds it and its version
// is the device's revision and controller version.
bool loadInitialFirmware(const Setting& setting, const std::filesystem::path& baseFolder,
                         DeviceState& state, std::string& error) {
    // std::filesystem's operator/ returns the right side when it is absolute, so an absolute
    // firmware path ignores baseFolder.
    const std::filesystem::path path = baseFolder / unquote(setting.value);
    if (!std::filesystem::is_regular_file(path)) {
        error = fail(setting, "no such file: " + path.string());
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    // Reads the whole file into memory. An empty file gives an empty image, which is then checked
    // like any other.
    std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(file)),
                                    std::istreambuf_iterator<char>());
    // Only bad() counts as a read error, because reaching the end of the stream sets eof and fail
    // as a matter of course.
    if (file.bad()) {
        error = fail(setting, "cannot read " + path.string());
        return false;
    }
    // Index 1 is region 2. This runs after every `apply`, so a region2 setting anywhere in the
    // file is already in effect.
    const std::uint32_t regionSize = state.flash.reportedSizes[1];
    if (image.size() > regionSize) {
        error = fail(setting, "the image is larger than the firmware region");
        return false;
    }
    // The model text is taken from the INQUIRY image as the settings left it, so an inquiry
    // product override changes which text is searched for.
    const auto version = findFirmwareVersion(image, inquiryModelText(state.inquiry));
    if (!version) {
        error = fail(setting, "no version text 16 bytes after the model text in the image");
        return false;
    }
    // The found version is written from offset 32, the revision field, and replaces any `revision`
    // setting, because this pass runs later.
    std::copy(version->begin(), version->end(), state.inquiry.begin() + 32);
    state.versionTexts[0] = *version;
    // The image is padded with zeros up to the region size. A smaller image is accepted, and a
    // larger one was refused above.
    image.resize(regionSize, 0);
    state.flash.regions[1] = image;
    // The padded image is copied into regions[1] first and only then moved, so both members hold
    // the same bytes.
    state.flash.activeFirmware = std::move(image);
    return true;
}

}  // namespace

std::optional<DeviceState> defaultDeviceState(std::uint16_t productId, int index) {
    // An id missing from the model table gives nullopt, which parseDeviceConfig reports as "not a
    // product id of the device family".
    const ModelEntry* model = findModel(productId);
    if (model == nullptr) {
        return std::nullopt;
    }
    DeviceState state;
    state.index = index;
    state.descriptor = {model->vendorId, model->productId, 0x0100, 0x0409};
    state.inquiry = inquiryImage(*model);
    // Only the first three region sizes are given here, and region 2 starts at
    // kDefaultFirmwareRegionSize.
    state.flash.reportedSizes = {0x8000, kDefaultFirmwareRegionSize, 15552};
    // factoryController sets `controller.present`, which later gates the settings and controller
    // sections and the settings commands.
    state.controller = factoryController(productId);
    state.nvram = factoryNvram(productId, model->family == ModelFamily::B);
    // Entry 0 is the model's revision, the same slot that loadInitialFirmware overwrites with the
    // firmware version.
    state.versionTexts = {std::string(model->revision), std::string(model->versionTexts[0]),
                          std::string(model->versionTexts[1]), std::string(model->versionTexts[2])};
    return state;
}

std::optional<DeviceState> parseDeviceConfig(std::string_view text, std::string& error,
                                             const std::filesystem::path& baseFolder) {
    // A byte order mark before the first line is no part of it.
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    using Line = platform::ini::Document::LineView;
    // The lines are gathered first and applied later, because the product line may appear anywhere
    // in the file but must pick the defaults before anything else is applied.
    std::vector<Setting> settings;
    std::string section;
    // Each line of the INI reader is classified as a section header, a key = value line or
    // anything else.
    for (const Line& line : platform::ini::Document(text).describeLines()) {
        const std::string where = "line " + std::to_string(line.number) + ": ";
        if (line.kind == Line::Kind::Section) {
            // A key that comes before any section header keeps an empty section name and fails
            // later with "unknown section".
            section = lower(line.name);
            continue;
        }
        // Malformed lines stop the parse at once, and the message tells a header missing its ']'
        // apart from other lines.
        if (line.kind == Line::Kind::Other) {
            error = where + (line.value.starts_with('[') ? "section name without ']'"
                                                         : "expected key = value");
            return std::nullopt;
        }
        // Key and section are lowercased but the value keeps its case. The value's comment is
        // removed now, before any quotes are taken off.
        Setting setting{static_cast<int>(line.number), section, lower(line.name),
                        withoutComment(line.value)};
        // The INI reader would take the first of two equal keys; a configuration that says
        // one thing twice is more likely a mistake.
        for (const Setting& earlier : settings) {
            // The comparison runs after lowercasing, so "Index" and "index" in the same section
            // count as given twice.
            if (earlier.section == setting.section && earlier.key == setting.key) {
                error = fail(setting, "given twice (first on line " +
                                          std::to_string(earlier.line) + ")");
                return std::nullopt;
            }
        }
        settings.push_back(std::move(setting));
    }

    // The product line is found by search rather than by position, so it may come after the
    // settings it governs.
    const auto product = std::find_if(settings.begin(), settings.end(), [](const Setting& s) {
        return s.section == "device" && s.key == "product";
    });
    if (product == settings.end()) {
        error = "the [device] section must name the product id (product = 0x....)";
        return std::nullopt;
    }
    // The number is read from the value as written, without unquoting.
    const auto productId = parseNumber(product->value);
    std::optional<DeviceState> state;
    // Larger values are refused before narrowing, so 0x10335 cannot wrap to 0x0335 and pick a
    // model.
    if (productId && *productId <= 0xFFFF) {
        // The index defaults to 0 here, and an [device] index setting replaces it in the loop
        // below.
        state = defaultDeviceState(static_cast<std::uint16_t>(*productId));
    }
    if (!state) {
        error = fail(*product, "not a product id of the device family");
        return std::nullopt;
    }
    // Settings apply in file order, and the first failure ends the parse with that line's message.
    for (const Setting& setting : settings) {
        if (std::string why = apply(setting, *state); !why.empty()) {
            error = why;
            return std::nullopt;
        }
    }
    // This second pass needs the finished state: the firmware check uses the region 2 size and the
    // INQUIRY model text, and the NVRAM file must overwrite byte.N settings.
    for (const Setting& setting : settings) {
        if (setting.section == "flash" && setting.key == "firmware" &&
            !loadInitialFirmware(setting, baseFolder, *state, error)) {
            return std::nullopt;
        }
        // The memory kept from an earlier run replaces the factory contents; a file that does
        // not exist yet is created by the first write.
        if (setting.section == "nvram" && setting.key == "file") {
            const std::filesystem::path path = baseFolder / unquote(setting.value);
            state->nvram.file = path.string();
            std::error_code code;
            // exists() with an error code does not throw. An error counts as "not there", so the
            // file is left for the first write to create.
            if (std::filesystem::exists(path, code) &&
                !loadNvramFile(state->nvram, path.string(), error)) {
                // The reason from loadNvramFile is prefixed with the line of the file setting.
                error = fail(setting, error);
                return std::nullopt;
            }
        }
    }
    return state;
}

std::optional<DeviceState> loadDeviceConfig(const std::filesystem::path& path, std::string& error) {
    // A folder, a pipe or a device is no configuration (and a pipe would block the read).
    std::error_code status;
    // The error-code overloads keep a missing or unreadable path from throwing, and report it
    // through the message instead.
    if (!std::filesystem::is_regular_file(path, status)) {
        error = path.string() + ": " +
                (std::filesystem::exists(path, status) ? "not a regular file" : "no such file");
        return std::nullopt;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot read " + path.string();
        return std::nullopt;
    }
    // The whole file is read into one string, because parseDeviceConfig works on text.
    std::stringstream content;
    content << file.rdbuf();
    // The base folder is the configuration's own folder, so relative firmware and NVRAM names
    // resolve next to it.
    auto state = parseDeviceConfig(content.str(), error, path.parent_path());
    if (!state) {
        error = path.string() + ": " + error;
    }
    return state;
}

}  // namespace mfp::sim
