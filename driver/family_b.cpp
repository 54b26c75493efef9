// The second family's extensions: the printable area, sent with a command of its own and read
// back from NVRAM, and three image corrections kept in NVRAM as the caller's values lie in
// memory, least significant byte first. The first family answers these with the fixed results
// of the base class.
#include <cstring>

#include "driver/device/mfp_scanner2.h"
#include "driver/nvram_commands.h"
#include "driver/records/family_b_records.h"
#include "driver/transport/debug_trace.h"

namespace lumascan {

namespace {

constexpr std::uint8_t kPrintableAreaType = 0x42;
constexpr std::uint32_t kPrintableAreaLength = 12;

constexpr std::uint16_t kPrintableAreaAddress = 0x260;
constexpr std::uint32_t kPrintableAreaStored = 8;
constexpr std::uint16_t kVerticalMagAddress = 0x26E;
constexpr std::uint16_t kSkewDegreeAddress = 0x272;
constexpr std::uint16_t kAdjEdgeAddress = 0x27A;

void putLittleEndian(std::uint8_t* at, std::uint32_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

std::uint32_t littleEndian(const std::uint8_t* at, std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        value |= static_cast<std::uint32_t>(at[i]) << (8 * i);
    }
    return value;
}

std::uint16_t bigEndian16(const std::uint8_t* at) {
    return static_cast<std::uint16_t>(at[0] << 8 | at[1]);
}

}  // namespace

std::uint8_t CMfpScanner2::SendPrintableArea(PRINTABLE_AREA* area) {
    std::uint8_t data[kPrintableAreaLength];
    for (std::size_t i = 0; i < 4; ++i) {
        const std::uint16_t value = area->awArea[i];
        data[2 * i] = static_cast<std::uint8_t>(value >> 8);
        data[2 * i + 1] = static_cast<std::uint8_t>(value);
    }
    std::memcpy(data + 8, area->abAreaExtra, sizeof area->abAreaExtra);
    const std::uint8_t code =
        KeepTransferResult(SendData(kPrintableAreaType, 0, sizeof data, data));
    TraceResult("SendPrintableArea");
    return code == 0 ? 1 : 0;
}

std::uint8_t CMfpScanner2::ReadPrintableArea(PRINTABLE_AREA* area) {
    std::uint8_t stored[kPrintableAreaStored] = {};
    if (KeepTransferResult(NvramReadAt(*this, kPrintableAreaAddress, stored, sizeof stored)) != 0) {
        TraceResult("ReadPrintableArea");
        return 0;
    }
    // The device keeps the second and third values exchanged.
    area->awArea[0] = bigEndian16(stored);
    area->awArea[2] = bigEndian16(stored + 2);
    area->awArea[1] = bigEndian16(stored + 4);
    area->awArea[3] = bigEndian16(stored + 6);
    TraceResult("ReadPrintableArea");
    return 1;
}

std::uint8_t CMfpScanner2::SetImageVerticalMag(std::uint32_t value) {
    std::uint8_t data[4];
    putLittleEndian(data, value, 4);
    const std::uint8_t code =
        KeepTransferResult(NvramWriteAt(*this, kVerticalMagAddress, data, sizeof data));
    TraceResult("SetImageVerticalMag");
    return code == 0 ? 1 : 0;
}

std::uint8_t CMfpScanner2::GetImageVerticalMag(std::uint32_t* value) {
    std::uint8_t data[4] = {};
    const std::uint8_t code =
        KeepTransferResult(NvramReadAt(*this, kVerticalMagAddress, data, sizeof data));
    if (code == 0) {
        *value = littleEndian(data, 4);
    }
    TraceResult("GetImageVerticalMag");
    return code == 0 ? 1 : 0;
}

std::uint8_t CMfpScanner2::SetImgSkewDegree(std::uint32_t first, std::uint32_t second) {
    std::uint8_t data[8];
    putLittleEndian(data, first, 4);
    putLittleEndian(data + 4, second, 4);
    const std::uint8_t code =
        KeepTransferResult(NvramWriteAt(*this, kSkewDegreeAddress, data, sizeof data));
    TraceResult("SetImgSkewDegree");
    return code == 0 ? 1 : 0;
}

std::uint8_t CMfpScanner2::GetImgSkewDegree(std::uint32_t* first, std::uint32_t* second) {
    std::uint8_t data[8] = {};
    const std::uint8_t code =
        KeepTransferResult(NvramReadAt(*this, kSkewDegreeAddress, data, sizeof data));
    if (code == 0) {
        *first = littleEndian(data, 4);
        *second = littleEndian(data + 4, 4);
    }
    TraceResult("GetImgSkewDegree");
    return code == 0 ? 1 : 0;
}

std::uint8_t CMfpScanner2::SetAdjEdgeData(std::uint16_t first, std::uint16_t second) {
    std::uint8_t data[4];
    putLittleEndian(data, first, 2);
    putLittleEndian(data + 2, second, 2);
    const std::uint8_t code =
        KeepTransferResult(NvramWriteAt(*this, kAdjEdgeAddress, data, sizeof data));
    TraceResult("SetAdjEdgeData");
    return code == 0 ? 1 : 0;
}

std::uint8_t CMfpScanner2::GetAdjEdgeData(std::uint16_t* first, std::uint16_t* second) {
    std::uint8_t data[4] = {};
    const std::uint8_t code =
        KeepTransferResult(NvramReadAt(*this, kAdjEdgeAddress, data, sizeof data));
    if (code == 0) {
        *first = static_cast<std::uint16_t>(littleEndian(data, 2));
        *second = static_cast<std::uint16_t>(littleEndian(data + 2, 2));
    }
    TraceResult("GetAdjEdgeData");
    return code == 0 ? 1 : 0;
}

}  // namespace lumascan
