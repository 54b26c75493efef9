// CUsbScanChannel: finds the device among the device files, opens it for one exchange, writes
// the 10-byte command block, moves the data phase, reads the status byte and, on CHECK
// CONDITION, fetches and translates the sense data.
#pragma once

#include <cstdint>
#include <functional>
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

    // Runs `transfer`, one command whose effect is state the device must hold for the commands
    // that follow (the scan window, the NVRAM address). A CHECK CONDITION whose sense data the
    // channel takes for success (a unit attention after the device restarted, no sense) means
    // that the device did not carry the command out, and what follows would run on the state
    // before it: the command is sent once more. When the device again does not carry it out,
    // the result is 123 (2999). Any other outcome is the transfer's own. Such a command can
    // be sent twice without harm; commands whose effect adds up (a piece of a streamed flash
    // write) are never repeated.
    std::uint8_t CarryOutStateCommand(const std::function<std::uint8_t()>& transfer);

    std::uint16_t m_UsbProductId = 0;
    char pUSBIOName[kDevicePathLength] = {};
    DeviceHandle hVxD;  // open only inside a transfer
    // The data bytes the last InWithIntermediateDataChunked received (a device may send fewer
    // than were asked for and end the data phase).
    std::uint32_t dwLastReadLength = 0;
    // Whether the last transfer's status was CHECK CONDITION with sense data that the
    // translation took for success (its result code 0): the device did not carry it out.
    bool blCheckConditionTakenForSuccess = false;

private:
    // Opens the device and writes the 10-byte block; 0 when the block went out whole.
    std::uint8_t OpenAndWriteBlock(const std::uint8_t* block, std::uint32_t blockLength,
                                   const mfp::platform::CancelFlag* cancel = nullptr);
    std::uint8_t EndTransfer(const char* name, std::uint8_t code, std::uint32_t extendedCode);
    int HandleNumber() const;

    int openedIndex_ = -1;
};

}  // namespace lumascan
