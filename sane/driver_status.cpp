// Which SANE status each driver result code stands for. Codes not listed are device or
// transfer failures (I/O error); docs/sane.md has the table.
#include "sane/driver_status.h"

namespace lumascan::sane {

StatusReport ReportForDriverCode(std::uint8_t code) {
    switch (code) {
        case kCodeDriverBusy:
            return {SANE_STATUS_DEVICE_BUSY, "the scanner is in use by another program"};
        case 162:
            return {SANE_STATUS_DEVICE_BUSY, "the scanner is not ready"};
        case kCodeLampWarmingUp:
            return {SANE_STATUS_DEVICE_BUSY, "the lamp is still warming up"};
        case kCodeNoPaper:
            return {SANE_STATUS_NO_DOCS, "the document feeder is empty"};
        case 103:
            return {SANE_STATUS_JAMMED, "a document is jammed in the feeder"};
        case 105:
            return {SANE_STATUS_COVER_OPEN, "the scanner cover is open"};
        case 129:
            return {SANE_STATUS_IO_ERROR, "no supported scanner is attached"};
        case 231:
            return {SANE_STATUS_ACCESS_DENIED,
                    "the scanner's shared lock cannot be opened (permissions)"};
        case 250:
            return {SANE_STATUS_IO_ERROR, "the system refused a transfer to the scanner"};
        case 157:
        case 163:
            return {SANE_STATUS_IO_ERROR, "a transfer to the scanner was cut short"};
        case 0:
        case 255:
            return {SANE_STATUS_IO_ERROR, "the scanner did not deliver the image in time"};
        default:
            return {SANE_STATUS_IO_ERROR, "the scanner reported an error"};
    }
}

}  // namespace lumascan::sane
