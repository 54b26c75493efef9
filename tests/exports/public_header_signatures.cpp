// The exports' signatures as the installed C header declares them.
#include "driver/lumascan.h"
#include "tests/exports/export_signature.h"

namespace mfp::test {

Signatures publicHeaderSignatures() {
    Signatures signatures;
#define LUMASCAN_EXPORT_NAME(name) signatures[#name] = Signature<decltype(::name)>::text();
#include "lumascan_export_names.inc"
#undef LUMASCAN_EXPORT_NAME
    return signatures;
}

}  // namespace mfp::test
