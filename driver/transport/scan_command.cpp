// The READ(10) and SEND(10) command blocks.
#include "driver/transport/scan_command.h"

#include "common/byte_order.h"

namespace lumascan {

namespace {

constexpr std::uint8_t kRead10 = 0x28;
constexpr std::uint8_t kSend10 = 0x2A;
constexpr std::uint8_t kImageDataType = 0x00;
constexpr std::size_t kQualifierAt = 4;  // the 16-bit qualifier, bytes 4-5
// Image data has a 32-bit length in bytes 6-9. Every other type has a 24-bit length in bytes 6-8
// and leaves byte 9 zero.
constexpr std::size_t kLengthAt = 6;     // the transfer length, bytes 6-8 (6-9 for image data)

}  // namespace

// The command block carries the data type in byte 2 and the 8-bit qualifier in byte 3. The length
// is read through the pointer, and the same value sizes the transfer into the buffer. The
// aggregate initializer sets every byte it does not list to 0.
std::uint8_t CScanCommand::ReadData(std::uint8_t dataType, const std::uint32_t* length,
                                    std::uint8_t qualifier, std::uint8_t* buffer,
                                    const mfp::platform::CancelFlag* cancel) {
    std::uint8_t block[kCommandBlockLength] = {kRead10, 0, dataType, qualifier, 0x0A, 0x0D};
    if (dataType == kImageDataType) {
        mfp::writeBigEndian32(block + kLengthAt, *length);
    } else {
        // For example, a length of 40 becomes bytes 6-8 = 0x00 0x00 0x28.
        mfp::writeBigEndian24(block + kLengthAt, *length);
    }
    // The cancel flag is passed through, so a chunked read can stop when it is set.
    return InWithIntermediateDataChunked(block, sizeof block, buffer, *length, cancel);
}

// Byte 3 stays 0, and the 16-bit qualifier goes into bytes 4-5 low byte first. A caller that needs
// the high byte first exchanges the bytes before the call. This read takes no cancel flag.
std::uint8_t CScanCommand::ReadDataEx(std::uint8_t dataType, const std::uint32_t* length,
                                      std::uint8_t* buffer, std::uint16_t qualifier) {
    std::uint8_t block[kCommandBlockLength] = {kRead10, 0, dataType, 0};
    mfp::writeLittleEndian16(block + kQualifierAt, qualifier);
    mfp::writeBigEndian24(block + kLengthAt, *length);
    return InWithIntermediateDataChunked(block, sizeof block, buffer, *length);
}

std::uint8_t CScanCommand::SendData(std::uint8_t dataType, std::uint16_t qualifier,
                                    std::uint32_t length, const std::uint8_t* data) {
    std::uint8_t block[kCommandBlockLength] = {kSend10, 0, dataType, 0};
    // Unlike ReadDataEx, this qualifier is written most significant byte first.
    mfp::writeBigEndian16(block + kQualifierAt, qualifier);
    mfp::writeBigEndian24(block + kLengthAt, length);
    return OutWithIntermediateData(block, sizeof block, data, length);
}

// Works like SendData, but also carries an 8-bit qualifier in byte 3.
std::uint8_t CScanCommand::SendDataEx(std::uint8_t dataType, std::uint8_t qualifier,
                                      std::uint16_t secondQualifier, std::uint32_t length,
                                      const std::uint8_t* data) {
    std::uint8_t block[kCommandBlockLength] = {kSend10, 0, dataType, qualifier};
    mfp::writeBigEndian16(block + kQualifierAt, secondQualifier);
    mfp::writeBigEndian24(block + kLengthAt, length);
    return OutWithIntermediateData(block, sizeof block, data, length);
}

}  // namespace lumascan
