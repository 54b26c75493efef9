// CScanCommand: the READ(10) and SEND(10) builders on top of the channel, and the network
// hooks, which this USB channel leaves inert.
#pragma once

#include <cstdint>

#include "driver/transport/usb_scan_channel.h"

namespace lumascan {

// Connection kinds the callers know; this channel is always USB.
enum ConnectionKind : std::uint32_t {
    kConnectionUsb = 1,
    kConnection1394 = 2,
    kConnectionAspi = 3,
    kConnectionScsi = 4,
    kConnectionNetwork = 5,
};

class CScanCommand : public CUsbScanChannel {
public:
    // READ(10): qualifier byte in byte 3, 0x0A 0x0D in bytes 4-5, length in bytes 6-8
    // (image data, type 0: the whole 32-bit length in bytes 6-9). `cancel`: see
    // InWithIntermediateDataChunked.
    std::uint8_t ReadData(std::uint8_t dataType, const std::uint32_t* length,
                          std::uint8_t qualifier, std::uint8_t* buffer,
                          const mfp::platform::CancelFlag* cancel = nullptr);
    // READ(10) with a 16-bit qualifier in bytes 4-5, low byte first.
    std::uint8_t ReadDataEx(std::uint8_t dataType, const std::uint32_t* length,
                            std::uint8_t* buffer, std::uint16_t qualifier);
    // SEND(10): 16-bit qualifier in bytes 4-5, high byte first.
    std::uint8_t SendData(std::uint8_t dataType, std::uint16_t qualifier, std::uint32_t length,
                          const std::uint8_t* data);
    // SEND(10) with a qualifier byte in byte 3 and a 16-bit qualifier in bytes 4-5.
    std::uint8_t SendDataEx(std::uint8_t dataType, std::uint8_t qualifier,
                            std::uint16_t secondQualifier, std::uint32_t length,
                            const std::uint8_t* data);

    std::uint32_t ConnectionType() const { return kConnectionUsb; }

    void NetConnect() {}
    std::uint32_t NetOpen(std::uint16_t /*port*/) { return 0; }
    std::uint32_t NetSend(std::uint32_t /*connection*/, const void* /*data*/,
                          std::uint32_t /*length*/) {
        return 0;
    }
    std::uint32_t NetReceive(std::uint32_t /*connection*/, void* /*buffer*/,
                             std::uint32_t /*length*/) {
        return 0;
    }
    std::uint32_t NetClose(std::uint32_t /*connection*/) { return 0; }
};

}  // namespace lumascan
