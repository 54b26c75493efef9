// The READ(10) and SEND(10) command blocks.
#include "driver/transport/scan_command.h"

namespace lumascan {

namespace {

constexpr std::uint8_t kRead10 = 0x28;
constexpr std::uint8_t kSend10 = 0x2A;
constexpr std::uint8_t kImageDataType = 0x00;

void putLength24(std::uint8_t* block, std::uint32_t length) {
    block[6] = static_cast<std::uint8_t>(length >> 16);
    block[7] = static_cast<std::uint8_t>(length >> 8);
    block[8] = static_cast<std::uint8_t>(length);
}

}  // namespace

std::uint8_t CScanCommand::ReadData(std::uint8_t dataType, const std::uint32_t* length,
                                    std::uint8_t qualifier, std::uint8_t* buffer,
                                    const mfp::platform::CancelFlag* cancel) {
    std::uint8_t block[kCommandBlockLength] = {kRead10, 0, dataType, qualifier, 0x0A, 0x0D};
    if (dataType == kImageDataType) {
        block[6] = static_cast<std::uint8_t>(*length >> 24);
        block[7] = static_cast<std::uint8_t>(*length >> 16);
        block[8] = static_cast<std::uint8_t>(*length >> 8);
        block[9] = static_cast<std::uint8_t>(*length);
    } else {
        putLength24(block, *length);
    }
    return InWithIntermediateDataChunked(block, sizeof block, buffer, *length, cancel);
}

std::uint8_t CScanCommand::ReadDataEx(std::uint8_t dataType, const std::uint32_t* length,
                                      std::uint8_t* buffer, std::uint16_t qualifier) {
    std::uint8_t block[kCommandBlockLength] = {
        kRead10, 0, dataType, 0, static_cast<std::uint8_t>(qualifier),
        static_cast<std::uint8_t>(qualifier >> 8)};
    putLength24(block, *length);
    return InWithIntermediateDataChunked(block, sizeof block, buffer, *length);
}

std::uint8_t CScanCommand::SendData(std::uint8_t dataType, std::uint16_t qualifier,
                                    std::uint32_t length, const std::uint8_t* data) {
    std::uint8_t block[kCommandBlockLength] = {
        kSend10, 0, dataType, 0, static_cast<std::uint8_t>(qualifier >> 8),
        static_cast<std::uint8_t>(qualifier)};
    putLength24(block, length);
    return OutWithIntermediateData(block, sizeof block, data, length);
}

std::uint8_t CScanCommand::SendDataEx(std::uint8_t dataType, std::uint8_t qualifier,
                                      std::uint16_t secondQualifier, std::uint32_t length,
                                      const std::uint8_t* data) {
    std::uint8_t block[kCommandBlockLength] = {
        kSend10, 0, dataType, qualifier, static_cast<std::uint8_t>(secondQualifier >> 8),
        static_cast<std::uint8_t>(secondQualifier)};
    putLength24(block, length);
    return OutWithIntermediateData(block, sizeof block, data, length);
}

}  // namespace lumascan
