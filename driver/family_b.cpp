// The second family's extensions: the printable area, sent with a command of its own and read
// back from NVRAM, and three image corrections kept in NVRAM as the caller's values lie in
// memory, least significant byte first. The first family answers these with the fixed results
// of the base class.
#include <cstring>

#include "common/byte_order.h"
#include "driver/device/mfp_scanner2.h"
#include "driver/nvram_commands.h"
#include "driver/records/family_b_records.h"
#include "driver/transport/debug_trace.h"

namespace lumascan {

namespace {

// The printable-area record sent to the device is twelve bytes: the four area values as big-endian
// 16-bit words in bytes 0-7, followed by abAreaExtra from byte 8.
constexpr std::uint8_t kPrintableAreaType = 0x42;
constexpr std::uint32_t kPrintableAreaLength = 12;

// NVRAM keeps only the eight bytes of area values, not the extra bytes. The corrections lie back
// to back: skew takes 8 bytes from 0x272 and so ends at 0x27A, where the edge data begin.
constexpr std::uint16_t kPrintableAreaAddress = 0x260;
constexpr std::uint32_t kPrintableAreaStored = 8;
constexpr std::uint16_t kVerticalMagAddress = 0x26E;
constexpr std::uint16_t kSkewDegreeAddress = 0x272;
constexpr std::uint16_t kAdjEdgeAddress = 0x27A;

}  // namespace

// Returns 1 only when the transfer code, passed through KeepTransferResult, is 0.
std::uint8_t CMfpScanner2::SendPrintableArea(PRINTABLE_AREA* area) {
    ResultTrace trace(*this, __func__);
    std::uint8_t data[kPrintableAreaLength];
    // Each value goes most significant byte first: awArea[1] = 0x0123 puts 0x01 in data[2] and
    // 0x23 in data[3].
    for (std::size_t i = 0; i < 4; ++i) {
        mfp::writeBigEndian16(data + 2 * i, area->awArea[i]);
    }
    std::memcpy(data + 8, area->abAreaExtra, sizeof area->abAreaExtra);
    const std::uint8_t code =
        KeepTransferResult(SendData(kPrintableAreaType, 0, sizeof data, data));
    return code == 0 ? 1 : 0;
}

// Only the four area values are read; abAreaExtra keeps whatever the caller had. On a failed read,
// area is left unchanged.
std::uint8_t CMfpScanner2::ReadPrintableArea(PRINTABLE_AREA* area) {
    ResultTrace trace(*this, __func__);
    std::uint8_t stored[kPrintableAreaStored] = {};
    if (KeepTransferResult(NvramReadAt(*this, kPrintableAreaAddress, stored, sizeof stored)) != 0) {
        return 0;
    }
    // The device keeps the second and third values exchanged.
    area->awArea[0] = mfp::readBigEndian16(stored);
    // Stored bytes 2-3 fill awArea[2] and bytes 4-5 fill awArea[1], undoing the exchange.
    area->awArea[2] = mfp::readBigEndian16(stored + 2);
    area->awArea[1] = mfp::readBigEndian16(stored + 4);
    area->awArea[3] = mfp::readBigEndian16(stored + 6);
    return 1;
}

// Stored least significant byte first: 0x00010002 becomes 02 00 01 00 at 0x26E.
std::uint8_t CMfpScanner2::SetImageVerticalMag(std::uint32_t value) {
    ResultTrace trace(*this, __func__);
    std::uint8_t data[4];
    mfp::writeLittleEndian32(data, value);
    const std::uint8_t code =
        KeepTransferResult(NvramWriteAt(*this, kVerticalMagAddress, data, sizeof data));
    return code == 0 ? 1 : 0;
}

// *value is written only when the read succeeds, so on failure the caller's value stays as it was.
std::uint8_t CMfpScanner2::GetImageVerticalMag(std::uint32_t* value) {
    ResultTrace trace(*this, __func__);
    std::uint8_t data[4] = {};
    const std::uint8_t code =
        KeepTransferResult(NvramReadAt(*this, kVerticalMagAddress, data, sizeof data));
    if (code == 0) {
        *value = mfp::readLittleEndian32(data);
    }
    return code == 0 ? 1 : 0;
}

// first lies at 0x272 and second at 0x276, each four bytes long.
std::uint8_t CMfpScanner2::SetImgSkewDegree(std::uint32_t first, std::uint32_t second) {
    ResultTrace trace(*this, __func__);
    std::uint8_t data[8];
    mfp::writeLittleEndian32(data, first);
    mfp::writeLittleEndian32(data + 4, second);
    const std::uint8_t code =
        KeepTransferResult(NvramWriteAt(*this, kSkewDegreeAddress, data, sizeof data));
    return code == 0 ? 1 : 0;
}

std::uint8_t CMfpScanner2::GetImgSkewDegree(std::uint32_t* first, std::uint32_t* second) {
    ResultTrace trace(*this, __func__);
    std::uint8_t data[8] = {};
    const std::uint8_t code =
        KeepTransferResult(NvramReadAt(*this, kSkewDegreeAddress, data, sizeof data));
    if (code == 0) {
        *first = mfp::readLittleEndian32(data);
        *second = mfp::readLittleEndian32(data + 4);
    }
    return code == 0 ? 1 : 0;
}

// first lies at 0x27A and second at 0x27C, each two bytes long.
std::uint8_t CMfpScanner2::SetAdjEdgeData(std::uint16_t first, std::uint16_t second) {
    ResultTrace trace(*this, __func__);
    std::uint8_t data[4];
    mfp::writeLittleEndian16(data, first);
    mfp::writeLittleEndian16(data + 2, second);
    const std::uint8_t code =
        KeepTransferResult(NvramWriteAt(*this, kAdjEdgeAddress, data, sizeof data));
    return code == 0 ? 1 : 0;
}

// As with the other getters, both outputs are set only on a successful read.
std::uint8_t CMfpScanner2::GetAdjEdgeData(std::uint16_t* first, std::uint16_t* second) {
    ResultTrace trace(*this, __func__);
    std::uint8_t data[4] = {};
    const std::uint8_t code =
        KeepTransferResult(NvramReadAt(*this, kAdjEdgeAddress, data, sizeof data));
    if (code == 0) {
        *first = mfp::readLittleEndian16(data);
        *second = mfp::readLittleEndian16(data + 2);
    }
    return code == 0 ? 1 : 0;
}

}  // namespace lumascan
