// The simulated device's sensor calibration: the shading format (READ 0x60), the dark and white
// calibration lines (READ 0x66, 0x61, 0x62), the background raster (READ 0x9B), and the tables
// and blocks the host sends (SEND 0x81 gamma, 0x82 gains and offsets, 0x88 head move,
// 0x89 filter, 0x93 raw-scan setup), recorded as received. The raw data format and the raw data
// (READ 0x70, 0x71) are the calibration region of the flash (commands_flash.cpp).
#include <algorithm>

#include "sim/command_sets.h"
#include "sim/device_model.h"

namespace mfp::sim {

namespace {

constexpr std::uint8_t kTypeShadingFormat = 0x60;
constexpr std::uint8_t kTypeGrayWhite = 0x61;
constexpr std::uint8_t kTypeColourWhite = 0x62;
constexpr std::uint8_t kTypeDark = 0x66;
constexpr std::uint8_t kTypeBackground = 0x9B;
constexpr std::uint8_t kReceivedTypes[] = {0x81, 0x82, 0x88, 0x89, 0x93};

constexpr std::size_t kShadingFormatLength = 32;

enum class Lines { Dark, White };

// Lines the device makes itself: per element a level that varies a little along the sensor,
// the same on every line. Dark around 6/256 of full scale, white around 200/256.
std::vector<std::uint8_t> makeLines(const CalibrationState& calibration, Lines kind,
                                    std::size_t length) {
    std::vector<std::uint8_t> bytes(length, 0);
    const bool sixteenBit = calibration.sampleSize != 1;
    const std::size_t sampleBytes = sixteenBit ? 2 : 1;
    for (std::size_t at = 0, index = 0; at + sampleBytes <= length; at += sampleBytes, ++index) {
        const unsigned variation = static_cast<unsigned>(index % 5);
        const unsigned level = kind == Lines::Dark ? 6 + variation : 200 - 3 * variation;
        if (sixteenBit) {
            const unsigned word = level << 8 | (variation * 17);
            bytes[at] = static_cast<std::uint8_t>(word);
            bytes[at + 1] = static_cast<std::uint8_t>(word >> 8);
        } else {
            bytes[at] = static_cast<std::uint8_t>(level);
        }
    }
    return bytes;
}

Reply serveLines(const CalibrationState& calibration, const std::vector<std::uint8_t>& given,
                 Lines kind, std::size_t length) {
    if (given.empty()) {
        return Reply::good(makeLines(calibration, kind, length));
    }
    std::vector<std::uint8_t> bytes(
        given.begin(), given.begin() + static_cast<std::ptrdiff_t>(std::min(length, given.size())));
    bytes.resize(length, 0);
    return Reply::good(std::move(bytes));
}

}  // namespace

void installCalibrationCommands(DeviceModel& device) {
    device.onRead(kTypeShadingFormat, [&device](const CommandBlock&) {
        const CalibrationState& calibration = device.state().calibration;
        std::vector<std::uint8_t> format(kShadingFormatLength, 0);
        format[0] = static_cast<std::uint8_t>(calibration.pixels >> 8);
        format[1] = static_cast<std::uint8_t>(calibration.pixels);
        format[2] = calibration.sampleSize;
        format[3] = calibration.lines;
        format[4] = calibration.needed ? 0 : 3;
        format[5] = calibration.flags;
        for (std::size_t channel = 0; channel < 3; ++channel) {
            format[9 + 2 * channel] =
                static_cast<std::uint8_t>(calibration.whiteLimit[channel] >> 8);
            format[10 + 2 * channel] = static_cast<std::uint8_t>(calibration.whiteLimit[channel]);
            format[15 + 2 * channel] =
                static_cast<std::uint8_t>(calibration.darkLimit[channel] >> 8);
            format[16 + 2 * channel] = static_cast<std::uint8_t>(calibration.darkLimit[channel]);
        }
        return Reply::good(std::move(format));
    });

    device.onRead(kTypeDark, [&device](const CommandBlock& block) {
        const CalibrationState& calibration = device.state().calibration;
        return serveLines(calibration, calibration.darkLines, Lines::Dark, block.length24());
    });
    device.onRead(kTypeGrayWhite, [&device](const CommandBlock& block) {
        const CalibrationState& calibration = device.state().calibration;
        return serveLines(calibration, calibration.grayWhiteLines, Lines::White, block.length24());
    });
    device.onRead(kTypeColourWhite, [&device](const CommandBlock& block) {
        const CalibrationState& calibration = device.state().calibration;
        return serveLines(calibration, calibration.colourWhiteLines, Lines::White,
                          block.length24());
    });

    // The background raster: a pattern that differs from line to line.
    device.onRead(kTypeBackground, [](const CommandBlock& block) {
        std::vector<std::uint8_t> raster(block.length24());
        for (std::size_t i = 0; i < raster.size(); ++i) {
            raster[i] = static_cast<std::uint8_t>(0xF0 - (i % 16));
        }
        return Reply::good(std::move(raster));
    });

    for (const std::uint8_t code : kReceivedTypes) {
        device.onSend(
            code, [&device, code](const CommandBlock& block, std::span<const std::uint8_t> data) {
                auto& received = device.state().calibration.received;
                if (received.size() >= kMaxReceivedTables) {
                    received.erase(received.begin());
                }
                received.push_back({code, block.word45(), {data.begin(), data.end()}});
                return Reply::good();
            });
    }
}

}  // namespace mfp::sim
