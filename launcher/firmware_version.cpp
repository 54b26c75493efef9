// Version thresholds and language corrections for older controller firmware.
#include "launcher/firmware_version.h"

#include <cmath>
#include <cstdlib>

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
    const std::string terminated(text);
    const double value = std::strtod(terminated.c_str(), nullptr);
    // "inf", "nan" and numbers beyond a double are no decimal version: the device's text then
    // counts as not starting with a number (0, older firmware), not as newer than any.
    return std::isfinite(value) ? value : 0;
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
