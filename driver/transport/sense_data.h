// KT_SenseData: the 22 bytes of fixed-format sense data that REQUEST SENSE returns.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumascan {

#pragma pack(push, 1)
struct KT_SenseData {
    std::uint8_t ErrorCode;
    std::uint8_t SegNum;
    std::uint8_t ILI;  // low 4 bits: the sense key
    std::uint8_t Info[4];
    std::uint8_t AddLength;
    std::uint8_t CommandInfo[4];
    std::uint8_t ASC;
    std::uint8_t ASCQ;
    std::uint8_t FRUC;
    std::uint8_t SKey[3];
    std::uint8_t byReturnDataHi;
    std::uint16_t wReturnDataLo;
    std::uint8_t ASByte;
};
#pragma pack(pop)

static_assert(sizeof(KT_SenseData) == 22);
static_assert(offsetof(KT_SenseData, ILI) == 2);
static_assert(offsetof(KT_SenseData, AddLength) == 7);
static_assert(offsetof(KT_SenseData, ASC) == 12);
static_assert(offsetof(KT_SenseData, ASCQ) == 13);
static_assert(offsetof(KT_SenseData, SKey) == 15);
static_assert(offsetof(KT_SenseData, wReturnDataLo) == 19);
static_assert(offsetof(KT_SenseData, ASByte) == 21);

// Translates sense data into the library's two codes (two steps: by sense key, then by the
// additional sense code and qualifier where the key allows).
void TranslateSense(KT_SenseData sense, std::uint8_t* code, std::uint32_t* extendedCode);

}  // namespace lumascan
