// Which SANE status each driver result code stands for, from the driver's result-code table;
// docs/sane.md has the table.
#include "sane/driver_status.h"

namespace lumascan::sane {

namespace {

using result::SaneStatus;

// The table keeps SANE's values so that it needs no SANE header; these agree with this one.
static_assert(static_cast<int>(SaneStatus::Good) == SANE_STATUS_GOOD);
static_assert(static_cast<int>(SaneStatus::DeviceBusy) == SANE_STATUS_DEVICE_BUSY);
static_assert(static_cast<int>(SaneStatus::Jammed) == SANE_STATUS_JAMMED);
static_assert(static_cast<int>(SaneStatus::NoDocuments) == SANE_STATUS_NO_DOCS);
static_assert(static_cast<int>(SaneStatus::CoverOpen) == SANE_STATUS_COVER_OPEN);
static_assert(static_cast<int>(SaneStatus::IoError) == SANE_STATUS_IO_ERROR);
static_assert(static_cast<int>(SaneStatus::AccessDenied) == SANE_STATUS_ACCESS_DENIED);

}  // namespace

StatusReport ReportForDriverCode(std::uint8_t code) {
    // A call that failed while the driver recorded success or nothing: the scan thread's wait
    // for the device ran out.
    if (code == result::kSuccess || code == result::kNoStatus) {
        return {SANE_STATUS_IO_ERROR, "the scanner did not deliver the image in time"};
    }
    if (const result::ResultCodeInfo* info = result::findResultCode(code); info != nullptr) {
        // The table's texts are string literals: each ends with a NUL.
        return {static_cast<SANE_Status>(info->saneStatus), info->text.data()};
    }
    return {SANE_STATUS_IO_ERROR, "the scanner reported an error"};
}

}  // namespace lumascan::sane
