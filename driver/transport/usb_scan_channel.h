// CUsbScanChannel: finds the device among the device files, opens it for one exchange, writes
// the 10-byte command block, moves the data phase, reads the status byte and, on CHECK
// CONDITION, fetches and translates the sense data.
#pragma once

#include <cstdint>
#include <memory>

#include "driver/transport/channel_status.h"
#include "driver/transport/sense_data.h"
#include "platform/device_file.h"

namespace lumascan {

using DeviceHandle = std::unique_ptr<mfp::platform::DeviceFile>;

inline constexpr std::size_t kCommandBlockLength = 10;
inline constexpr std::size_t kDevicePathLength = 256;
// Image data are read in pieces of at most this many bytes.
inline constexpr std::uint32_t kImageReadPiece = 0xF000;

class CUsbScanChannel : public CChannelStatus {
public:
    CUsbScanChannel() = default;
    ~CUsbScanChannel() override;
    CUsbScanChannel(const CUsbScanChannel&) = delete;
    CUsbScanChannel& operator=(const CUsbScanChannel&) = delete;

    // Searches device files 0 to 126 for a supported device and returns it open, or null.
    // Either out-argument may be null.
    DeviceHandle FindDevice(char* path, std::uint16_t* productId);
    bool OpenDevice();

    std::uint8_t OutWithoutIntermediateData(const std::uint8_t* block, std::uint32_t blockLength);
    std::uint8_t OutWithIntermediateData(const std::uint8_t* block, std::uint32_t blockLength,
                                         const std::uint8_t* data, std::uint32_t dataLength);
    // Command, data in, status. A data phase that brings fewer bytes than `dataLength` fails
    // with 157 (a short read) even when the status byte is GOOD; dwLastReadLength tells how many
    // came. `cancel`, when given, ends the transfer early (result 250) once it is set: the scan
    // thread's image reads end so when the scan is stopped (see DeviceFile::watchCancel).
    std::uint8_t InWithIntermediateDataChunked(const std::uint8_t* block, std::uint32_t blockLength,
                                               std::uint8_t* buffer, std::uint32_t dataLength,
                                               const mfp::platform::CancelFlag* cancel = nullptr);

    bool TakeFeedBack(std::uint8_t* code, std::uint32_t* extendedCode);
    bool RequestSense(std::uint8_t* code, std::uint32_t* extendedCode);

    std::uint16_t m_UsbProductId = 0;
    char pUSBIOName[kDevicePathLength] = {};
    DeviceHandle hVxD;  // open only inside a transfer
    // The data bytes the last InWithIntermediateDataChunked received (a device may send fewer
    // than were asked for and end the data phase).
    std::uint32_t dwLastReadLength = 0;

private:
    // Opens the device and writes the 10-byte block; 0 when the block went out whole.
    std::uint8_t OpenAndWriteBlock(const std::uint8_t* block, std::uint32_t blockLength,
                                   const mfp::platform::CancelFlag* cancel = nullptr);
    std::uint8_t EndTransfer(const char* name, std::uint8_t code, std::uint32_t extendedCode);
    int HandleNumber() const;

    int openedIndex_ = -1;
};

}  // namespace lumascan
