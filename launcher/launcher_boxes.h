// The launcher's message boxes: one caption for all of them.
#pragma once

#include <string_view>

namespace fwlaunch {

inline constexpr std::string_view kCaption = "Talmor Firmware Update2";

// A box with the warning icon and an OK button.
void ShowWarning(std::string_view text);
// The final report: an OK button and no icon.
void ShowReport(std::string_view text);

}  // namespace fwlaunch
