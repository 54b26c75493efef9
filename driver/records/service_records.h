// The records of the service operations: the scanner edge offsets and the colour matrix.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumascan {

#pragma pack(push, 1)

// Six edge values in host order; a source code chooses two of them (service.cpp).
struct EDGE_DATA {
    std::uint16_t awEdge[6];
};

// Nine coefficients in row order, in units of 1/10000 (10000 = 1.0).
struct COLOR_MATRIX {
    std::uint16_t wCount;           // must be 3
    std::int32_t alCoefficient[9];  // not aligned
    std::uint8_t abReserved[10];    // zeroed by GetColorMatrix, not read by SetColorMatrix
};

#pragma pack(pop)

static_assert(sizeof(EDGE_DATA) == 12);
static_assert(sizeof(COLOR_MATRIX) == 48);
static_assert(offsetof(COLOR_MATRIX, alCoefficient) == 2);
static_assert(offsetof(COLOR_MATRIX, abReserved) == 38);

}  // namespace lumascan
