/* The layout of the public header's records as a C11 compiler sees it: the offset and size of
 * every field listed in record_fields.inc. */
#include <stddef.h>

#include "driver/lumascan.h"
#include "tests/exports/public_header_layout.h"

#define LUMASCAN_RECORD_FIELD(record, field) \
    {#record "." #field, offsetof(record, field), sizeof(((record*)0)->field)},
static const struct mfp_field_layout layouts[] = {
#include "tests/exports/record_fields.inc"
};
#undef LUMASCAN_RECORD_FIELD

const struct mfp_field_layout* mfp_public_header_layouts(size_t* count) {
    *count = sizeof layouts / sizeof layouts[0];
    return layouts;
}
