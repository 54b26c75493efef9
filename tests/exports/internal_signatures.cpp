// The exports' signatures from the library's own declarations and record definitions.
#include "driver/exports/exports.h"
#include "driver/records/flash_records.h"
#include "driver/records/identification_records.h"
#include "driver/records/scan_records.h"
#include "tests/exports/export_signature.h"

namespace mfp::test {

Signatures internalSignatures() {
    Signatures signatures;
#define LUMASCAN_EXPORT_NAME(name) signatures[#name] = Signature<decltype(::name)>::text();
#include "lumascan_export_names.inc"
#undef LUMASCAN_EXPORT_NAME
    return signatures;
}

}  // namespace mfp::test
