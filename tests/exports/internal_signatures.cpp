// The exports' signatures and record layouts from the library's own declarations and record
// definitions.
#include <cstddef>

#include "driver/exports/exports.h"
#include "driver/records/calibration_records.h"
#include "driver/records/family_b_records.h"
#include "driver/records/flash_records.h"
#include "driver/records/identification_records.h"
#include "driver/records/nvram_records.h"
#include "driver/records/panel_records.h"
#include "driver/records/scan_records.h"
#include "driver/records/service_records.h"
#include "tests/exports/export_signature.h"

namespace mfp::test {

Signatures internalSignatures() {
    Signatures signatures;
// Each name in lumascan_export_names.inc becomes one entry keyed by the bare name, valued with the
// type text of the global declaration from exports.h; a name listed twice only overwrites its key.
#define LUMASCAN_EXPORT_NAME(name) signatures[#name] = Signature<decltype(::name)>::text();
#include "lumascan_export_names.inc"
#undef LUMASCAN_EXPORT_NAME
    return signatures;
}

Layouts internalLayouts() {
    Layouts layouts;
// Keys are spelled "RECORD.field" exactly as public_header_layout.c spells them, so the two maps
// line up key by key; here the record is taken from namespace lumascan.
#define LUMASCAN_RECORD_FIELD(record, field)                          \
    layouts[#record "." #field] = {offsetof(lumascan::record, field), \
                                   sizeof(lumascan::record::field)};
#include "tests/exports/record_fields.inc"
#undef LUMASCAN_RECORD_FIELD
    return layouts;
}

}  // namespace mfp::test
