// The driver's result codes, as a scanning program wants to hear them: the SANE status and the
// text of the driver's result-code table (driver/result_codes.h).
#pragma once

#include <cstdint>

#include <sane/sane.h>

#include "driver/result_codes.h"

namespace lumascan::sane {

struct StatusReport {
    SANE_Status status;
    const char* message;  // a readable reason, for the diagnostic line
};

// The result code that GetScannerStatus reports after a failed call.
StatusReport ReportForDriverCode(std::uint8_t code);

}  // namespace lumascan::sane
