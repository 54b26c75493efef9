// Whether the controller firmware is older than the versions that know the newer language list,
// and the language names those older versions need instead.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fwlaunch {

// The decimal number at the start of a version text; 0 when it does not start with one.
double ControllerVersionNumber(std::string_view text);

// Older: up to 1.98 on a device with country settings, up to 1.63 on one without.
bool IsOlderFirmware(double version, bool hasCountrySettings);

// The name older firmware knows for `language` (compared exactly, case included), or nothing.
std::optional<std::string> CorrectedLanguage(std::string_view language);

// Whether the report needs the note that the device's reboot message may be wrong.
bool NeedsReportAppendix(bool olderFirmware, std::string_view correctedLanguage);

inline constexpr std::string_view kReportAppendix = "\n(The message for reboot on LCD may be wrong.)";

}  // namespace fwlaunch
