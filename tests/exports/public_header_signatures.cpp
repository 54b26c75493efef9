// The exports' signatures as the installed C header declares them, and its records' layout as
// a C compiler sees it.
#include "driver/lumascan.h"
#include "tests/exports/export_signature.h"
#include "tests/exports/public_header_layout.h"

namespace mfp::test {

Signatures publicHeaderSignatures() {
    Signatures signatures;
#define LUMASCAN_EXPORT_NAME(name) signatures[#name] = Signature<decltype(::name)>::text();
#include "lumascan_export_names.inc"
#undef LUMASCAN_EXPORT_NAME
    return signatures;
}

Layouts publicHeaderLayouts() {
    std::size_t count = 0;
    const mfp_field_layout* fields = mfp_public_header_layouts(&count);
    Layouts layouts;
    for (std::size_t i = 0; i < count; ++i) {
        layouts[fields[i].name] = {fields[i].offset, fields[i].size};
    }
    return layouts;
}

}  // namespace mfp::test
