// The records of the calibration operations: the raw-scan control record the caller stores with
// SendRawDataControl, and the result of the raw-data measurement. Fixed byte positions.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumascan {

#pragma pack(push, 1)

struct RAW_DATA_CONTROL {
    std::uint16_t wValue;      // host order; sent most significant first
    std::uint8_t abSetup[6];   // passed through to the raw-scan setup block
    std::uint32_t dwPosition;  // absolute head position, host order
    std::uint8_t Reserved12[4];
    std::uint8_t byImageMode;  // image mode of the raw scan (4 = colour)
    std::uint8_t Reserved17[16];
};

struct RAW_DATA_INFO {
    std::uint32_t dwState;      // 1 while the measurement runs, 3 when it has finished
    std::uint16_t wHighest[3];  // highest column average per channel
    std::uint16_t wLowest[3];   // lowest column average per channel (1023 before the search)
    std::uint8_t Reserved16[6];
    std::uint16_t wHighestPixel[3];  // pixel position of the highest value per channel
    std::uint16_t wLowestPixel[3];   // pixel position of the lowest value per channel
    std::uint8_t Reserved34[6];
};

#pragma pack(pop)

static_assert(sizeof(RAW_DATA_CONTROL) == 33);
static_assert(offsetof(RAW_DATA_CONTROL, abSetup) == 2);
static_assert(offsetof(RAW_DATA_CONTROL, dwPosition) == 8);
static_assert(offsetof(RAW_DATA_CONTROL, byImageMode) == 16);

static_assert(sizeof(RAW_DATA_INFO) == 40);
static_assert(offsetof(RAW_DATA_INFO, wHighest) == 4);
static_assert(offsetof(RAW_DATA_INFO, wLowest) == 10);
static_assert(offsetof(RAW_DATA_INFO, wHighestPixel) == 22);
static_assert(offsetof(RAW_DATA_INFO, wLowestPixel) == 28);
static_assert(offsetof(RAW_DATA_INFO, Reserved34) == 34);

}  // namespace lumascan
