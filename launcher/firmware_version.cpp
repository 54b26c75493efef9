// Version thresholds and language corrections for older controller firmware.
#include "launcher/firmware_version.h"

#include <charconv>
#include <cmath>

namespace fwlaunch {

namespace {

constexpr double kThresholdWithCountry = 1.98;
constexpr double kThresholdWithoutCountry = 1.63;

struct Correction {
    std::string_view language;
    std::string_view olderName;
};

constexpr Correction kCorrections[] = {
    {"Lithuanian", "Portuguese"},
    {"Greek", "PortugueseBrazil"},
    {"Turkish", "SimplifiedChinese"},
};

}  // namespace

double ControllerVersionNumber(std::string_view text) {
    // Read with a decimal point whatever the process's locale: under a locale with a decimal
    // comma the C library's conversion stops at the point and takes "1.99" for 1, new firmware
    // for old.
    const auto start = text.find_first_not_of(" \t\n\r\v\f");
    if (start == std::string_view::npos) {
        return 0;
    }
    text.remove_prefix(start);
    if (text.starts_with('+') && !text.substr(1).starts_with('-')) {
        text.remove_prefix(1);
    }
    double value = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // "inf", "nan" and numbers beyond a double are no decimal version: the device's text then
    // counts as not starting with a number (0, older firmware), not as newer than any.
    return error == std::errc() && std::isfinite(value) ? value : 0;
}

bool IsOlderFirmware(double version, bool hasCountrySettings) {
    return version <= (hasCountrySettings ? kThresholdWithCountry : kThresholdWithoutCountry);
}

std::optional<std::string> CorrectedLanguage(std::string_view language) {
    for (const Correction& correction : kCorrections) {
        if (language == correction.language) {
            return std::string(correction.olderName);
        }
    }
    return std::nullopt;
}

bool NeedsReportAppendix(bool olderFirmware, std::string_view correctedLanguage) {
    return olderFirmware &&
           (correctedLanguage == "Portuguese" || correctedLanguage == "PortugueseBrazil");
}

}  // namespace fwlaunch
