// The simulated device's flash: region sizes and calibration format, streamed reads and writes
// of the regions, the firmware status, the single-command download, and the firmware install
// that follows a whole image and its checksum.
#include <algorithm>

#include "sim/command_sets.h"
#include "sim/device_model.h"
#include "sim/firmware_image.h"

namespace mfp::sim {

namespace {

// Data-type codes the handlers below are registered under; 0x90 serves both the status read and
// the single-command download.
constexpr std::uint8_t kTypeFlashInfo = 0x6A;
constexpr std::uint8_t kTypeRegionData = 0x6B;
constexpr std::uint8_t kTypeCalibrationFormat = 0x70;
constexpr std::uint8_t kTypeCalibrationData = 0x71;
constexpr std::uint8_t kTypeFlashWrite = 0x86;
constexpr std::uint8_t kTypeFirmware = 0x90;

// Region numbers are 1-based, so the firmware region's reported size and contents sit at index 1.
constexpr int kFirmwareRegion = 2;
constexpr int kCalibrationRegion = 3;
constexpr std::size_t kChecksumLength = 4;
constexpr std::size_t kFlashInfoLength = 40;
constexpr std::size_t kFirmwareStatusLength = 8;

// A firmware image whose checksum does not match is refused as a medium error.
constexpr Sense kChecksumMismatch{sense_key::kMediumError, 0x80, 0x02};
// Used both for data that runs past a region's end (other than the firmware checksum) and for a
// refused single-command download.
constexpr Sense kBeyondRegion{sense_key::kIllegalRequest, 0x1A, 0x00};

// The number must already be in 1..kFlashRegionCount (see isFlashRegion); it is mapped to index
// number-1.
std::vector<std::uint8_t>& region(FlashState& flash, int number) {
    return flash.regions[static_cast<std::size_t>(number - 1)];
}

bool isFlashRegion(int number) { return number >= 1 && number <= int(kFlashRegionCount); }

// Reads the first four bytes, most significant first: bytes 00 00 01 2C give 300.
std::uint32_t checksumFrom(std::span<const std::uint8_t> bytes) {
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

// The new firmware takes effect: its version becomes the device's revision and controller
// version, and the command sets hear of it (user settings go back to factory defaults).
void install(DeviceModel& device, std::vector<std::uint8_t> image) {
    DeviceState& state = device.state();
    FlashState& flash = state.flash;
    // Pads with zeros, or cuts, to the firmware region's reported size, so the region and
    // activeFirmware always match that length. A 1000-byte image with a reported size of 4096
    // gains 3096 zero bytes.
    image.resize(flash.reportedSizes[kFirmwareRegion - 1], 0);
    region(flash, kFirmwareRegion) = image;
    flash.activeFirmware = std::move(image);
    // A whole image has landed, so any earlier cut-off write no longer counts.
    flash.needsRecovery = false;
    ++flash.installs;
    // If no version is found in the new image, the inquiry data and version text keep their old
    // values.
    if (const auto version =
            findFirmwareVersion(flash.activeFirmware, inquiryModelText(state.inquiry))) {
        // Offset 32 of the inquiry data is the revision field that fillRegions reads from.
        std::copy(version->begin(), version->end(), state.inquiry.begin() + 32);
        state.versionTexts[0] = *version;
    }
    device.firmwareInstalled({imageKeepsUserSettings(flash.activeFirmware)});
}

// Checks a whole image against its checksum; installs it or refuses it.
Reply finishImage(DeviceModel& device, std::vector<std::uint8_t> image, std::uint32_t checksum) {
    FlashState& flash = device.state().flash;
    // The rejectNextFirmware flag is one-shot: it is cleared whether or not this image is refused.
    const bool rejected = flash.rejectNextFirmware || byteSum(image) != checksum;
    flash.rejectNextFirmware = false;
    if (rejected) {
        // The device keeps the firmware in effect. Only a region left broken by an earlier
        // cut-off write stays broken.
        if (!flash.needsRecovery) {
            // Streamed writes land in the region in place, so a refusal copies the active firmware
            // back over them.
            region(flash, kFirmwareRegion) = flash.activeFirmware;
        }
        return Reply::check(kChecksumMismatch);
    }
    install(device, std::move(image));
    return Reply::good();
}

void endStream(FlashState& flash) {
    // A firmware write counts as cut off once any region or checksum byte has arrived. A completed
    // write already set the stream to None in streamWrite, so it never reaches here as a Write.
    const bool firmwareWriteCutOff = flash.stream == FlashState::Stream::Write &&
                                     flash.streamRegion == kFirmwareRegion &&
                                     (flash.streamPosition > 0 || !flash.checksumBytes.empty());
    if (firmwareWriteCutOff) {
        flash.needsRecovery = true;
    }
    // Resetting the position here is what lets the next read or write stream start at byte 0.
    flash.stream = FlashState::Stream::None;
    flash.streamRegion = 0;
    flash.streamPosition = 0;
    flash.checksumBytes.clear();
}

// Region-data reads of region 3 and calibration-data reads continue the same stream and share its
// position. A write continues only with a flash write to the same region; any other command ends
// the stream.
bool continuesStream(const FlashState& flash, const CommandBlock& block) {
    if (flash.stream == FlashState::Stream::Read && block.isRead()) {
        return (block.dataType() == kTypeRegionData && block.bytes[3] == flash.streamRegion) ||
               (block.dataType() == kTypeCalibrationData && flash.streamRegion == kCalibrationRegion);
    }
    if (flash.stream == FlashState::Stream::Write && block.isSend()) {
        return block.dataType() == kTypeFlashWrite && block.word45() == flash.streamRegion;
    }
    return false;
}

// The position is not reset here; endStream resets it when a different stream ends. With region
// size 100, position 80 and length 64, the reply is bytes 80..99 and the position becomes 100.
// Later reads then return no data.
Reply streamRead(FlashState& flash, int number, std::uint32_t length) {
    if (!isFlashRegion(number)) {
        return Reply::check(Sense::invalidFieldInBlock());
    }
    flash.stream = FlashState::Stream::Read;
    flash.streamRegion = number;
    const auto& contents = region(flash, number);
    const std::size_t from = std::min(flash.streamPosition, contents.size());
    const std::size_t count = std::min<std::size_t>(length, contents.size() - from);
    flash.streamPosition = from + count;
    return Reply::good({contents.begin() + static_cast<std::ptrdiff_t>(from),
                        contents.begin() + static_cast<std::ptrdiff_t>(from + count)});
}

Reply streamWrite(DeviceModel& device, int number, std::span<const std::uint8_t> data) {
    FlashState& flash = device.state().flash;
    if (!isFlashRegion(number)) {
        return Reply::check(Sense::invalidFieldInBlock());
    }
    flash.stream = FlashState::Stream::Write;
    flash.streamRegion = number;
    auto& contents = region(flash, number);
    // Room left from the current position; it is zero once the region is full.
    const std::size_t room = contents.size() - std::min(flash.streamPosition, contents.size());
    const std::size_t intoRegion = std::min(room, data.size());
    std::copy_n(data.begin(), intoRegion,
                contents.begin() + static_cast<std::ptrdiff_t>(flash.streamPosition));
    flash.streamPosition += intoRegion;
    // Whatever did not fit in the region.
    const auto rest = data.subspan(intoRegion);
    if (rest.empty()) {
        return Reply::good();
    }
    // Past the end of the firmware region come the four bytes of its checksum.
    if (number != kFirmwareRegion || flash.checksumBytes.size() + rest.size() > kChecksumLength) {
        return Reply::check(kBeyondRegion);
    }
    flash.checksumBytes.insert(flash.checksumBytes.end(), rest.begin(), rest.end());
    // The checksum may arrive split across commands, for example three bytes and then one.
    if (flash.checksumBytes.size() < kChecksumLength) {
        return Reply::good();
    }
    const std::uint32_t checksum = checksumFrom(flash.checksumBytes);
    // The region already holds the new bytes; the whole region is taken as the image.
    std::vector<std::uint8_t> image = contents;
    // The stream is reset directly, not through endStream, so a completed image is not marked as
    // needing recovery.
    flash.stream = FlashState::Stream::None;
    flash.streamPosition = 0;
    flash.checksumBytes.clear();
    return finishImage(device, std::move(image), checksum);
}

// Fills the regions the configuration left empty: a firmware image carrying the device's
// revision, calibration data and a parameter block.
void fillRegions(DeviceState& state) {
    FlashState& flash = state.flash;
    for (int number = 1; number <= int(kFlashRegionCount); ++number) {
        auto& contents = region(flash, number);
        const std::uint32_t size = flash.reportedSizes[static_cast<std::size_t>(number - 1)];
        // Contents supplied by the configuration are padded or cut to the reported size; a
        // zero-size region ends up empty.
        if (!contents.empty() || size == 0) {
            contents.resize(size, 0);
            continue;
        }
        if (number == kFirmwareRegion) {
            const std::string revision(state.inquiry.begin() + 32, state.inquiry.begin() + 36);
            // The generated image takes three quarters of the region, then zero padding: a size of
            // 4096 gives 3072 image bytes and 1024 zeros. The revision comes from inquiry bytes
            // 32-35.
            contents = makeFirmwareImage(inquiryModelText(state.inquiry), revision, size * 3 / 4);
            contents.resize(size, 0);
        } else {
            contents.resize(size);
            for (std::size_t i = 0; i < contents.size(); ++i) {
                // This is a repeating pattern kept to 8 bits. In region 1, byte 2 is 2*5+1 = 11;
                // in region 3, byte 2 is 2*13+3 = 29.
                contents[i] = static_cast<std::uint8_t>((i * (number == kCalibrationRegion ? 13 : 5)) + number);
            }
        }
    }
    // Configured firmware in effect is kept; otherwise the region's contents count as installed.
    if (flash.activeFirmware.empty()) {
        flash.activeFirmware = region(flash, kFirmwareRegion);
    }
}

}  // namespace

void installFlashCommands(DeviceModel& device) {
    // The regions are sized and filled before any handler can stream from them.
    fillRegions(device.state());

    device.onEveryCommand([&device](const CommandBlock& block) {
        FlashState& flash = device.state().flash;
        // Any command that does not continue the open stream closes it, which may set
        // needsRecovery.
        if (flash.stream != FlashState::Stream::None && !continuesStream(flash, block)) {
            endStream(flash);
        }
    });

    device.onRead(kTypeFlashInfo, [&device](const CommandBlock&) {
        const FlashState& flash = device.state().flash;
        std::vector<std::uint8_t> info(kFlashInfoLength, 0);
        // Byte 0 holds the unit size and byte 1 the ability, followed by each region's reported
        // size in four bytes, most significant first. Region 2's size is in bytes 6-9.
        info[0] = flash.bytesPerUnit;
        info[1] = flash.ability1;
        for (std::size_t i = 0; i < kFlashRegionCount; ++i) {
            const std::uint32_t size = flash.reportedSizes[i];
            for (std::size_t b = 0; b < 4; ++b) {
                info[2 + i * 4 + b] = static_cast<std::uint8_t>(size >> (24 - 8 * b));
            }
        }
        return Reply::good(std::move(info));
    });

    device.onRead(kTypeCalibrationFormat, [&device](const CommandBlock&) {
        const FlashState& flash = device.state().flash;
        std::vector<std::uint8_t> format(32, 0);
        // The calibration count is two bytes, most significant first.
        format[0] = static_cast<std::uint8_t>(flash.calibrationCount >> 8);
        format[1] = static_cast<std::uint8_t>(flash.calibrationCount);
        format[2] = flash.calibrationMultiplier;
        format[3] = flash.calibrationLines;
        return Reply::good(std::move(format));
    });

    device.onRead(kTypeRegionData, [&device](const CommandBlock& block) {
        // The region number comes from byte 3 of the command block and the length from its 24-bit
        // length field.
        return streamRead(device.state().flash, block.bytes[3], block.length24());
    });

    device.onRead(kTypeCalibrationData, [&device](const CommandBlock& block) {
        // Always region 3, continuing any open read stream on it.
        return streamRead(device.state().flash, kCalibrationRegion, block.length24());
    });

    device.onSend(kTypeFlashWrite,
                  [&device](const CommandBlock& block, std::span<const std::uint8_t> data) {
                      // The region number comes from bytes 4-5 of the command block.
                      return streamWrite(device, block.word45(), data);
                  });

    // Firmware status: bytes 0-2 a 24-bit value, most significant first, whose first byte is 0
    // when the device takes no download; byte 3 is 1 while an image write was cut off; bytes
    // 4-7 count the installs, most significant first.
    device.onRead(kTypeFirmware, [&device](const CommandBlock&) {
        const FlashState& flash = device.state().flash;
        std::vector<std::uint8_t> status(kFirmwareStatusLength, 0);
        status[0] = flash.acceptsDownload ? 0x01 : 0x00;
        status[1] = static_cast<std::uint8_t>(flash.rawFirstPixel >> 8);
        status[2] = static_cast<std::uint8_t>(flash.rawFirstPixel);
        status[3] = flash.needsRecovery ? 1 : 0;
        for (std::size_t b = 0; b < 4; ++b) {
            // The install counter, most significant byte first.
            status[4 + b] = static_cast<std::uint8_t>(flash.installs >> (24 - 8 * b));
        }
        return Reply::good(std::move(status));
    });

    // The single-command download: the image followed by its checksum, most significant first.
    device.onSend(kTypeFirmware, [&device](const CommandBlock&, std::span<const std::uint8_t> data) {
        FlashState& flash = device.state().flash;
        // The checksum must be present and the image must fit the region. With a size of 4096, a
        // 4100-byte transfer is accepted, 4101 bytes are refused, and so are fewer than four
        // bytes.
        if (!flash.acceptsDownload || data.size() < kChecksumLength ||
            data.size() - kChecksumLength > flash.reportedSizes[kFirmwareRegion - 1]) {
            return Reply::check(kBeyondRegion);
        }
        const auto image = data.first(data.size() - kChecksumLength);
        // The stream state is left alone; a shorter image is zero-padded by install.
        return finishImage(device, {image.begin(), image.end()},
                           checksumFrom(data.last(kChecksumLength)));
    });
}

}  // namespace mfp::sim
