// Construction and destruction of the family-A device object, its terminate operation, and the
// convention by which every family operation keeps the result of its transfers.
#include "driver/device/mfp_scanner.h"

#include "driver/transport/debug_trace.h"

namespace lumascan {

CMfpScanner::CMfpScanner()
    : abColorMatrixMode2(GreyColorMatrix()), abColorMatrixMode4(IdentityColorMatrix()) {
    gDeviceExtension.wScanMethod = kDefaultScanMethod;
}

// The INQUIRY record is released with the object; the channel part closes a device file that
// is still open. A scan thread that still runs (the application ended without StopScan) is
// stopped first: it works on this object.
CMfpScanner::~CMfpScanner() {
    JoinScanThreads();
}

std::uint8_t CMfpScanner::TerminateDriver() {
    return 1;
}

std::uint8_t CMfpScanner::KeepTransferResult(std::uint8_t code) {
    dwErrorCode = code;
    return code;
}

void CMfpScanner::TraceResult(const char* operation) const {
    DebugTrace(this, "%s :: byErrorCode = %d, dwErrorCode = %d\n", operation, byErrorCode,
               static_cast<int>(dwErrorCode));
}

}  // namespace lumascan
