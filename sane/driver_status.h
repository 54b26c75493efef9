// The driver's result codes, as a scanning program wants to hear them.
#pragma once

#include <cstdint>

#include <sane/sane.h>

namespace lumascan::sane {

struct StatusReport {
    SANE_Status status;
    const char* message;  // a readable reason, for the diagnostic line
};

// The result code that GetScannerStatus reports after a failed call.
StatusReport ReportForDriverCode(std::uint8_t code);

// Codes the backend acts on itself.
inline constexpr std::uint8_t kCodeDriverBusy = 150;
inline constexpr std::uint8_t kCodeNoPaper = 151;
inline constexpr std::uint8_t kCodeLampWarmingUp = 164;

}  // namespace lumascan::sane
