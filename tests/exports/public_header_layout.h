/* The field layouts of the public header's records, computed by a C translation unit. */
#ifndef MFP_TESTS_PUBLIC_HEADER_LAYOUT_H
#define MFP_TESTS_PUBLIC_HEADER_LAYOUT_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

struct mfp_field_layout {
    const char* name; /* "RECORD.field" */
    size_t offset;
    size_t size;
};

const struct mfp_field_layout* mfp_public_header_layouts(size_t* count);

#ifdef __cplusplus
}
#endif

#endif
