// The record of the second family's printable area.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumascan {

#pragma pack(push, 1)

struct PRINTABLE_AREA {
    std::uint16_t awArea[4];      // host order
    std::uint8_t abAreaExtra[4];  // sent unchanged, not read back
};

#pragma pack(pop)

static_assert(sizeof(PRINTABLE_AREA) == 12);
static_assert(offsetof(PRINTABLE_AREA, abAreaExtra) == 8);

}  // namespace lumascan
