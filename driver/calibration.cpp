// Calibration, shading and gamma: the shading calibration from the device's dark and white
// calibration lines, the raw-scan setup and head move, the raw-data measurement with its file
// "Prnu.dat", the gamma tables, the sharpening filter and the background raster.
#include "driver/calibration.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "common/byte_order.h"
#include "driver/device/mfp_scanner.h"
#include "driver/records/calibration_records.h"
#include "driver/records/identification_records.h"
#include "driver/records/inquiry.h"
#include "driver/result_codes.h"
#include "driver/scratch_block.h"
#include "driver/transport/debug_trace.h"
#include "platform/folders.h"
#include "platform/new_file.h"
#include "platform/profile_settings.h"

namespace lumascan {

namespace {

// Carries the device's calibration and image-correction data through CMfpScanner's ReadData and
// SendData, each transfer keyed by one of the one-byte data type codes below. DoCalibration reads
// the shading format and then the dark and white calibration lines. It reduces each column to one
// average and sends dark offsets and gains back as shading tables. ShadingCalibration turns the
// block kept by SendRawDataControl into a raw-scan setup and a head move relative to the last
// position. GetRawDataInfo runs a fixed raw scan, saves the bytes with a header to Prnu.dat and
// reports per-channel column extremes; the gamma, convolution and background-raster methods are
// single transfers.
constexpr std::uint8_t kShadingFormatType = 0x60;
constexpr std::uint8_t kGrayWhiteLinesType = 0x61;
constexpr std::uint8_t kColourWhiteLinesType = 0x62;
constexpr std::uint8_t kDarkLinesType = 0x66;
constexpr std::uint8_t kRawFormatType = 0x70;
constexpr std::uint8_t kRawDataType = 0x71;
constexpr std::uint8_t kGammaType = 0x81;
constexpr std::uint8_t kShadingTableType = 0x82;
constexpr std::uint8_t kHeadMoveType = 0x88;
constexpr std::uint8_t kConvolutionType = 0x89;
constexpr std::uint8_t kFirstPixelType = 0x90;
constexpr std::uint8_t kRawScanSetupType = 0x93;
constexpr std::uint8_t kBackgroundRasterType = 0x9B;

constexpr std::uint32_t kShadingFormatLength = 32;
constexpr std::uint32_t kRawFormatLength = 32;
constexpr std::uint32_t kFirstPixelLength = 8;
constexpr std::uint32_t kRawScanSetupLength = 16;
constexpr std::uint32_t kHeadMoveLength = 10;
constexpr std::uint32_t kGamma16BitLength = 512;

// Shading format: byte 4 = 3 means no calibration is needed; flag bits of byte 5.
constexpr std::uint8_t kNoCalibrationNeeded = 3;
constexpr std::uint8_t kFlagChannelPlanes = 0x01;
constexpr std::uint8_t kFlagDarkOffsets = 0x04;
constexpr std::uint8_t kFlagThreeChannels = 0x08;
constexpr std::uint8_t kFlagGainMode = 0x10;
// The white limits are three big-endian words at bytes 9, 11 and 13 of the shading format, one per
// channel; the dark limits are at 15, 17 and 19.
constexpr std::size_t kWhiteLimitAt = 9;
constexpr std::size_t kDarkLimitAt = 15;

// Qualifiers of the table download (SEND 0x82).
constexpr std::uint16_t kGainPlaneQualifier = 0;  // 0, 1, 2 per channel; 2 for one plane
constexpr std::uint16_t kSinglePlaneGains = 2;
constexpr std::uint16_t kDarkPlaneQualifier = 3;  // 3, 4, 5 per channel; 5 for one plane
constexpr std::uint16_t kSinglePlaneDark = 5;
constexpr std::uint16_t kGainModeGray = 17;
constexpr std::uint16_t kGainModeColour = 18;

constexpr std::uint16_t kColourImageMode = 4;
constexpr std::uint32_t kUnityGain = 0x4000;
constexpr std::uint16_t kDefaultWhiteLevel = 4095;

constexpr std::size_t kRasterScratchLength = 100;

// The raw-data measurement's setup block: a 600 dpi colour raw scan.
constexpr std::uint8_t kRawDataSetup[kRawScanSetupLength] = {0x02, 0x58, 0x01, 0x01, 0x01, 0x00,
                                                             0x00, 0x00, 0x04, 0x00, 0x01};
// GetRawDataInfo stores state 1 before its first read, so a failure leaves the caller's record at
// 1; it stores 3 only after the search.
constexpr std::uint32_t kRawInfoRunning = 1;
constexpr std::uint32_t kRawInfoFinished = 3;
// Column averages are at most 1020 (255 * 4), so the first evaluated column always replaces this
// start value.
constexpr std::uint16_t kLowestBeforeSearch = 1023;
// Only the first 24 bytes are filled; bytes 24 to 43 stay zero.
constexpr std::size_t kRawFileHeaderLength = 44;
constexpr std::string_view kRawFileName = "Prnu.dat";

// A block of 16-bit table entries as the device takes them: host order.
const std::uint8_t* tableBytes(const std::uint16_t* entries) {
    // The entries go out as they lie in memory, with no swap.
    return reinterpret_cast<const std::uint8_t*>(entries);
}

// Sign and magnitude: 0-127 stay, 128-255 (negative values) become 256 - value with bit 7 set.
std::uint8_t signAndMagnitude(std::uint8_t value) {
    // Example: 0xFE (-2) becomes 2 | 0x80 = 0x82, and 0x80 stays 0x80.
    return value < 128 ? value : static_cast<std::uint8_t>((256 - value) | 0x80);
}

// The calibration lines as columns: element u of H elements per line, L lines.
struct CalibrationLines {
    const std::uint8_t* bytes;
    std::uint32_t elements;  // H
    std::uint32_t lines;     // L
    bool sixteenBit;

    // The samples of column u, 8-bit samples scaled by 256, 16-bit ones little-endian.
    void column(std::uint32_t u, std::uint16_t* samples) const {
        for (std::uint32_t k = 0; k < lines; ++k) {
            // Lines are stored one after another, so sample k of column u is at k * H + u. An
            // 8-bit sample is shifted into the high byte so that both widths share one 16-bit
            // scale: 0xC8 becomes 0xC800.
            const std::size_t index = static_cast<std::size_t>(k) * elements + u;
            samples[k] = sixteenBit ? mfp::readLittleEndian16(bytes + 2 * index)
                                    : static_cast<std::uint16_t>(bytes[index] << 8);
        }
    }
};

}  // namespace

// Reorders the caller's samples in place: the first loop moves the k = count / 3 smallest to the
// front in ascending order, and the next k positions, as they then stand, are averaged. Fewer than
// 3 samples give 0. Example: {5,1,4,2,6,3} becomes {1,2,5,4,6,3}, and (5 + 4) / 2 = 4.
std::uint16_t PartialSortAverage(std::uint16_t* samples, std::size_t count) {
    const std::size_t k = count / 3;
    if (k == 0) {
        return 0;
    }
    for (std::size_t i = 0; i < k; ++i) {
        for (std::size_t j = i + 1; j < count; ++j) {
            if (samples[i] > samples[j]) {
                std::swap(samples[i], samples[j]);
            }
        }
    }
    std::uint32_t sum = 0;
    for (std::size_t i = k; i < 2 * k; ++i) {
        sum += samples[i];
    }
    return static_cast<std::uint16_t>(sum / k);
}

// Returns 1 at once when byte 4 of the format says no calibration is needed; the three arguments
// are not used.
std::uint8_t CMfpScanner::DoCalibration(std::uint8_t /*first*/, std::uint8_t /*second*/,
                                        std::uint8_t /*third*/) {
    // Records every transfer code through KeepTransferResult and tells whether it was non-zero.
    auto failed = [this](std::uint8_t code) { return KeepTransferResult(code) != 0; };
    ResultTrace trace(*this, __func__);
    auto noMemory = [&] {
        byErrorCode = result::kNoScratchBlock;
        return 0;
    };

    std::uint8_t format[kShadingFormatLength] = {};
    const std::uint32_t formatLength = kShadingFormatLength;
    if (failed(ReadData(kShadingFormatType, &formatLength, 0, format))) {
        return 0;
    }
    if (format[4] == kNoCalibrationNeeded) {
        return 1;
    }
    // Bytes 0-1 hold P, byte 2 the sample width (1 means 8 bits, any other value 16), and byte 3
    // the line count.
    const std::uint32_t pixels = mfp::readBigEndian16(format);  // P
    const bool sixteenBit = format[2] != 1;
    const std::uint8_t flags = format[5];
    const bool colour =
        gDeviceExtension.wImageMode == kColourImageMode || (flags & kFlagThreeChannels) != 0;
    // Example: colour, P = 2550, byte 3 = 30 and 16-bit samples give H = 7650, L = 10 and a block
    // of 153000 bytes.
    const std::uint32_t elements = colour ? 3 * pixels : pixels;      // H
    const std::uint32_t lines = colour ? format[3] / 3u : format[3];  // L
    const std::uint32_t blockLength = (sixteenBit ? 2 : 1) * elements * lines;
    std::uint16_t whiteLimit[3];
    std::uint16_t darkLimit[3];
    for (std::size_t channel = 0; channel < 3; ++channel) {
        whiteLimit[channel] = mfp::readBigEndian16(format + kWhiteLimitAt + 2 * channel);
        darkLimit[channel] = mfp::readBigEndian16(format + kDarkLimitAt + 2 * channel);
    }

    // The one block holds the dark lines first and is then overwritten by the white lines; samples
    // holds one column of L values.
    const ScratchBlock<> block(blockLength);
    const ScratchBlock<std::uint16_t> samples(lines);
    const ScratchBlock<std::uint32_t> white(elements);
    const ScratchBlock<std::uint16_t> dark(elements);
    const ScratchBlock<std::uint16_t> table(elements);  // S, the send table
    if (!block || !samples || !white || !dark || !table) {
        return noMemory();
    }
    const CalibrationLines calibrationLines{block.get(), elements, lines, sixteenBit};

    const bool darkOffsets = (flags & kFlagDarkOffsets) != 0;
    if (darkOffsets) {
        if (failed(ReadData(kDarkLinesType, &blockLength, 0, block.get()))) {
            return 0;
        }
        for (std::uint32_t u = 0; u < elements; ++u) {
            calibrationLines.column(u, samples.get());
            const std::uint32_t average = PartialSortAverage(samples.get(), lines);
            // The limit is scaled to the 16-bit sample scale, and only the low byte of the excess
            // is kept: an average of 0x1234 over a limit of 0x1000 gives 0x34.
            const std::uint32_t limit = darkLimit[u % 3] * 256u;
            dark[u] = average > limit ? static_cast<std::uint16_t>((average - limit) % 256) : 0;
        }
    }

    const std::uint8_t whiteType = colour ? kColourWhiteLinesType : kGrayWhiteLinesType;
    if (failed(ReadData(whiteType, &blockLength, 0, block.get()))) {
        return 0;
    }
    for (std::uint32_t u = 0; u < elements; ++u) {
        calibrationLines.column(u, samples.get());
        const std::uint32_t average = PartialSortAverage(samples.get(), lines);
        // A zero average becomes 1 so that the gain divisions below never divide by zero.
        white[u] = average == 0 ? 1 : average;
    }

    const bool planes = gDeviceExtension.wImageMode == kColourImageMode;
    // Maps interleaved element u (pixel u / 3, channel u % 3) to its channel plane: with P = 100,
    // u = 7 goes to 2 + 100 = 102.
    auto planeIndex = [pixels](std::uint32_t u) { return u / 3 + pixels * (u % 3); };
    if (darkOffsets) {
        for (std::uint32_t u = 0; u < elements; ++u) {
            // The subtraction wraps within 16 bits when the dark offset exceeds the white average,
            // and a zero result is raised to 1 as above.
            white[u] = (white[u] - dark[u]) % 65536;
            if (white[u] == 0) {
                white[u] = 1;
            }
            // Only image mode 4 reorders into planes; colour from the three-channel flag alone
            // keeps the interleaved order.
            table[planes ? planeIndex(u) : u] = dark[u];
        }
        // With the plane flag in colour, each plane goes in its own send under qualifiers 3, 4 and
        // 5. Otherwise one send under 5 carries 2 * P bytes, that is the first P entries of the
        // table.
        if ((flags & kFlagChannelPlanes) != 0 && colour) {
            const std::uint32_t plane = elements / 3;
            for (std::uint16_t channel = 0; channel < 3; ++channel) {
                if (failed(SendData(kShadingTableType, kDarkPlaneQualifier + channel, 2 * plane,
                                    tableBytes(table.get() + channel * plane)))) {
                    return 0;
                }
            }
        } else if (failed(SendData(kShadingTableType, kSinglePlaneDark, 2 * pixels,
                                   tableBytes(table.get())))) {
            return 0;
        }
    }

    // In gain mode every element gets the rounded limit * 0x4000 / w, or 0 when w is below unity
    // or above the limit, and calibration ends after one send. Example: limit 0xF000, w 0x8000
    // gives 0x7800.
    if ((flags & kFlagGainMode) != 0) {
        for (std::uint32_t u = 0; u < elements; ++u) {
            const std::uint32_t limit = whiteLimit[u % 3] * 256u;
            const std::uint32_t w = white[u];
            table[u] = w < kUnityGain || w > limit
                           ? 0
                           : static_cast<std::uint16_t>(static_cast<std::uint32_t>(
                                 std::trunc(double(limit) * kUnityGain / w + 0.5)));
        }
        if (failed(SendData(kShadingTableType, colour ? kGainModeColour : kGainModeGray,
                            2 * elements, tableBytes(table.get())))) {
            return 0;
        }
        return 1;
    }

    // 0x4000 is unity gain; a gain is kept between unity and 0xFFFF.
    auto gain = [](std::uint32_t limit, std::uint32_t level) {
        // The integer division truncates. Example: limit 4095 and level 2000 give 67092480 / 2000
        // = 33546; a level above the limit would give less than unity, so it is raised to 0x4000.
        const std::uint32_t g = limit * kUnityGain / level;
        return static_cast<std::uint16_t>(std::clamp<std::uint32_t>(g, kUnityGain, 0xFFFF));
    };
    if (colour) {
        // This level stands in only when the first white limit is zero, and it is used unscaled,
        // unlike the limits, which are multiplied by 256.
        std::uint16_t whiteLevel = AbilityExCopy.InqWord75;
        if (whiteLevel == 0) {
            whiteLevel = kDefaultWhiteLevel;
        }
        for (std::uint32_t u = 0; u < elements; ++u) {
            const std::uint32_t limit = whiteLimit[0] == 0 ? whiteLevel : whiteLimit[u % 3] * 256u;
            table[planeIndex(u)] = gain(limit, white[u]);
        }
    } else {
        for (std::uint32_t u = 0; u < elements; ++u) {
            // Gray uses channel 0's limit for every element.
            table[u] = gain(whiteLimit[0] * 256u, white[u]);
        }
    }
    // The gains are split like the dark table, under qualifiers 0, 1 and 2, or 2 alone for a
    // single send of P entries.
    if ((flags & kFlagChannelPlanes) != 0 && colour) {
        const std::uint32_t plane = elements / 3;
        for (std::uint16_t channel = 0; channel < 3; ++channel) {
            if (failed(SendData(kShadingTableType, kGainPlaneQualifier + channel, 2 * plane,
                                tableBytes(table.get() + channel * plane)))) {
                return 0;
            }
        }
    } else if (failed(SendData(kShadingTableType, kSinglePlaneGains, 2 * pixels,
                               tableBytes(table.get())))) {
        return 0;
    }
    return 1;
}

std::uint8_t CMfpScanner::SetGammaTable(const std::uint8_t* table, std::uint8_t channel,
                                        std::uint16_t length) {
    ResultTrace trace(*this, __func__);
    // The trace lists at most the table the caller gave, never bytes beyond it.
    DebugTrace(this, "channel = %d start\n", channel);
    // The caller's length is sent unchanged; only the trace stops at 256 entries.
    for (std::uint16_t i = 0; i < std::min<std::uint16_t>(length, 256); ++i) {
        DebugTrace(this, "%3d ", table[i]);
    }
    DebugTrace(this, "\nchannel = %d end\n", channel);
    // The channel becomes qualifier channel - 1.
    const auto qualifier = static_cast<std::uint16_t>(channel - 1);  // channel 0: 0xFFFF
    const bool sent = KeepTransferResult(SendData(kGammaType, qualifier, length, table)) == 0;
    return sent ? 1 : 0;
}

std::uint8_t CMfpScanner::SetGamma16BitTable(const std::uint8_t* table, std::uint8_t channel,
                                             std::uint16_t /*unused*/) {
    ResultTrace trace(*this, __func__);
    // Channels 1 to 3 become qualifiers 0 to 2, and any other channel uses 1. The length is always
    // 512 bytes, whatever the third argument.
    const std::uint16_t qualifier = channel >= 1 && channel <= 3 ? channel - 1 : 1;
    const bool sent =
        KeepTransferResult(SendData(kGammaType, qualifier, kGamma16BitLength, table)) == 0;
    return sent ? 1 : 0;
}

std::uint8_t CMfpScanner::SetConvolution(std::uint8_t first, std::uint8_t second,
                                         std::uint8_t third, std::uint8_t fourth,
                                         std::uint8_t fifth, std::uint8_t sixth) {
    ResultTrace trace(*this, __func__);
    // The first five coefficients go out in reverse order, each in sign-and-magnitude form, with
    // the sixth last and unchanged. Example: first = 0xFF lands as 0x81 in byte 4.
    const std::uint8_t block[6] = {signAndMagnitude(fifth), signAndMagnitude(fourth),
                                   signAndMagnitude(third), signAndMagnitude(second),
                                   signAndMagnitude(first), sixth};
    const bool sent = KeepTransferResult(SendData(kConvolutionType, 0, sizeof block, block)) == 0;
    return sent ? 1 : 0;
}

// The caller's buffer must hold 32 bytes.
std::uint8_t CMfpScanner::ReadCaliFormat(std::uint8_t* format) {
    ResultTrace trace(*this, __func__);
    const std::uint32_t length = kRawFormatLength;
    const bool read = KeepTransferResult(ReadData(kRawFormatType, &length, 0, format)) == 0;
    return read ? 1 : 0;
}

// The caller's length pointer is passed straight to the read.
std::uint8_t CMfpScanner::ReadPRNURaw(std::uint8_t* buffer, std::uint32_t* length) {
    ResultTrace trace(*this, __func__);
    const bool read = KeepTransferResult(ReadData(kRawDataType, length, 0, buffer)) == 0;
    return read ? 1 : 0;
}

std::uint8_t CMfpScanner::SendRawDataControl(const RAW_DATA_CONTROL* control) {
    // Nothing is sent here; ShadingCalibration builds its transfers from this copy, so this call
    // must come first.
    std::memcpy(RawDataControlCopy, control, kRawDataControlLength);
    return 1;
}

std::uint8_t CMfpScanner::ShadingCalibration(std::uint8_t mode) {
    ResultTrace trace(*this, __func__);
    RAW_DATA_CONTROL control;
    std::memcpy(&control, RawDataControlCopy, sizeof control);
    // The setup is laid out as bytes 0-1 for the value most significant first, the setup bytes
    // from 2, byte 8 for the image mode, byte 9 for the mode and zeros after.
    std::uint8_t setup[kRawScanSetupLength] = {};
    const std::uint16_t value = control.wValue;
    mfp::writeBigEndian16(setup, value);
    std::copy(std::begin(control.abSetup), std::end(control.abSetup), setup + 2);
    setup[8] = control.byImageMode;
    setup[9] = mode;
    if (KeepTransferResult(SendData(kRawScanSetupType, 0, sizeof setup, setup)) != 0) {
        return 0;
    }

    // The head moves by the difference to the position sent last, backwards when it is smaller.
    const std::uint32_t position = control.dwPosition;
    const std::uint32_t last = gDeviceExtension.dwLastHeadPosition;
    const bool backwards = position < last;
    // Example: last 5000 and position 3000 give backwards, distance 2000, so byte 4 = 0x80 and
    // bytes 5-6 = 0x07D0. Bits 16-22 of the distance go in the low 7 bits of byte 4.
    const std::uint32_t distance = backwards ? last - position : position - last;
    std::uint8_t move[kHeadMoveLength] = {};
    move[4] = static_cast<std::uint8_t>((backwards ? 0x80 : 0x00) | ((distance >> 16) & 0x7F));
    mfp::writeBigEndian16(move + 5, static_cast<std::uint16_t>(distance));
    // The position is recorded before the move is sent, so the next move is reckoned from it even
    // when this send fails.
    gDeviceExtension.dwLastHeadPosition = position;
    const bool sent = KeepTransferResult(SendData(kHeadMoveType, 0, sizeof move, move)) == 0;
    return sent ? 1 : 0;
}

std::uint8_t CMfpScanner::GetRawDataInfo(RAW_DATA_INFO* info) {
    auto failed = [this](std::uint8_t code) { return KeepTransferResult(code) != 0; };
    ResultTrace trace(*this, __func__);
    // The fixed 600 dpi colour setup; the caller's control block plays no part here.
    if (failed(SendData(kRawScanSetupType, 0, sizeof kRawDataSetup, kRawDataSetup))) {
        return 0;
    }
    RAW_DATA_INFO result{};
    result.dwState = kRawInfoRunning;
    std::uint16_t highest[3] = {0, 0, 0};
    std::uint16_t lowest[3] = {kLowestBeforeSearch, kLowestBeforeSearch, kLowestBeforeSearch};
    std::uint16_t highestPixel[3] = {};
    std::uint16_t lowestPixel[3] = {};
    auto store = [&] {
        std::copy(std::begin(highest), std::end(highest), result.wHighest);
        std::copy(std::begin(lowest), std::end(lowest), result.wLowest);
        std::copy(std::begin(highestPixel), std::end(highestPixel), result.wHighestPixel);
        std::copy(std::begin(lowestPixel), std::end(lowestPixel), result.wLowestPixel);
        std::memcpy(info, &result, sizeof result);
    };
    // Stores state 1 and the start extremes first, so the record is defined even if a read below
    // fails.
    store();

    std::uint8_t format[kRawFormatLength] = {};
    const std::uint32_t formatLength = kRawFormatLength;
    if (failed(ReadData(kRawFormatType, &formatLength, 0, format))) {
        return 0;
    }
    std::uint8_t firstPixel[kFirstPixelLength] = {};
    const std::uint32_t firstPixelLength = kFirstPixelLength;
    if (failed(ReadData(kFirstPixelType, &firstPixelLength, 0, firstPixel))) {
        return 0;
    }
    const std::uint32_t pixels = mfp::readBigEndian16(format);
    const std::uint32_t sampleSize = format[2];
    const std::uint32_t lines = format[3];
    // Bytes 1-2 of the first-pixel block give the first pixel searched; pixels before it are
    // ignored.
    const std::uint32_t firstEvaluated = mfp::readBigEndian16(firstPixel + 1);
    // Example: 2550 pixels, 1-byte samples and 30 lines give 76500 bytes.
    const std::uint32_t rawLength = pixels * sampleSize * lines;

    // The raw data are the flash's calibration region: a format that names more than any flash
    // area holds is a block not to be had, like one the memory cannot give.
    if (rawLength > kLargestFlashArea) {
        // Returns 0 without setting an error code.
        return 0;
    }
    const ScratchBlock<> raw(rawLength);
    // Column sums need more than 16 bits once there are more than 257 line sets.
    const ScratchBlock<std::uint32_t> columns(3 * pixels);
    if (!raw || !columns) {
        return 0;
    }
    if (failed(ReadData(kRawDataType, &rawLength, 0, raw.get()))) {
        return 0;
    }

    // The calibration save path when one is set, otherwise the Windows folder.
    const std::string folder =
        mfp::platform::calibrationSavePath().value_or(mfp::platform::windowsFolder());
    std::uint8_t header[kRawFileHeaderLength] = {'I', 'L', 'A', 'C'};
    // These fields are written least significant first: 3, the bit depth (12 or 8), line sets,
    // pixels, bytes per line set (pixels * sample size * 3), pixels again, the raw length and 1.
    // Each 2-byte field keeps only the low 16 bits of its value.
    mfp::writeLittleEndian(header + 4, 3, 2);
    mfp::writeLittleEndian(header + 6, sampleSize == 2 ? 12 : 8, 2);
    mfp::writeLittleEndian(header + 8, lines / 3, 2);
    mfp::writeLittleEndian(header + 10, pixels, 2);
    mfp::writeLittleEndian(header + 12, pixels * sampleSize * 3, 2);
    mfp::writeLittleEndian(header + 14, pixels, 2);
    mfp::writeLittleEndian32(header + 16, rawLength);
    mfp::writeLittleEndian32(header + 20, 1);
    // Created anew for every measurement: an earlier file is replaced (written beside it, then
    // renamed over it); a link, folder or pipe planted at the name is left alone and the saving
    // skipped, as a file that cannot be created is.
    mfp::platform::writeNewFile(mfp::platform::joinPath(folder, kRawFileName),
                                {header, {raw.get(), rawLength}},
                                mfp::platform::NewFileMode::Replace);

    // Column averages on a 10-bit scale. A device that reports fewer than 3 lines has no line
    // set to average: the columns stay 0.
    const std::uint32_t lineSets = lines / 3;
    const std::size_t positions = 3 * static_cast<std::size_t>(pixels);
    if (lineSets > 0) {
        // Only whole line sets are summed, and never more than the bytes read. Each byte adds to
        // column at % 3P, whatever the sample size.
        const std::size_t bytes = std::min<std::size_t>(lineSets * positions, rawLength);
        for (std::size_t at = 0; at < bytes; ++at) {
            columns[at % positions] += raw[at];
        }
        for (std::size_t position = 0; position < positions; ++position) {
            // The average is scaled by 4: 10 line sets with a column sum of 2000 give 200 * 4 =
            // 800.
            columns[position] = columns[position] / lineSets * 4;
        }
    }
    // Only 8-bit samples are searched; otherwise the extremes stay at 0 and 1023 with pixel 0. The
    // strict comparisons keep the first pixel on ties.
    if (sampleSize == 1) {
        for (std::uint32_t x = firstEvaluated; x < pixels; ++x) {
            for (std::size_t channel = 0; channel < 3; ++channel) {
                const std::uint32_t value = columns[3 * static_cast<std::size_t>(x) + channel];
                if (value > highest[channel]) {
                    highest[channel] = static_cast<std::uint16_t>(value);
                    highestPixel[channel] = static_cast<std::uint16_t>(x);
                }
                if (value < lowest[channel]) {
                    lowest[channel] = static_cast<std::uint16_t>(value);
                    lowestPixel[channel] = static_cast<std::uint16_t>(x);
                }
            }
        }
    }
    result.dwState = kRawInfoFinished;
    store();
    return 1;
}

std::uint8_t CMfpScanner::GetBackgroundRaster(std::uint8_t* buffer, std::uint32_t size) {
    ResultTrace trace(*this, __func__);
    if (!pInquiry) {
        return 0;  // the device was never linked: no width to work from
    }
    SCAN_PARAMETER& parameters = gDeviceExtension.CurrentParameters;
    const InquiryData inquiry(pInquiry.get());
    const std::uint16_t xResolution = parameters.XRes;
    // Example: a word of 2550 at 150 dpi gives a width of 1275; image types 3 and 4 triple it to
    // three bytes per pixel.
    const std::uint32_t width = inquiry.word(85) * static_cast<std::uint32_t>(xResolution) / 300;
    const std::uint32_t lineBytes =
        parameters.ImageType == 3 || parameters.ImageType == 4 ? 3 * width : width;
    if (parameters.WindowByte61 == 0) {
        // A zero line count is raised to 1 in the current parameters themselves, so it stays 1 for
        // later calls.
        parameters.WindowByte61 = 1;
    }
    // The width is the device's word: the sizes are reckoned in 64 bits, so that a product
    // beyond 32 bits is measured against the caller's buffer instead of wrapping to a small one.
    const std::uint64_t lineSetBytes = std::uint64_t{lineBytes} * parameters.WindowByte61;
    // Scan method 4 reads two line sets, the second placed right after the first in the caller's
    // buffer.
    const bool twoReads = parameters.ScanMethod == 4;
    const std::uint64_t needed = twoReads ? 2 * lineSetBytes : lineSetBytes;
    if (size < needed) {
        byErrorCode = result::kRequestRefused;  // the caller's buffer is too small
        return 0;
    }
    // The cast keeps the value, because needed, and so lineSetBytes, is no larger than the 32-bit
    // size.
    const auto total = static_cast<std::uint32_t>(lineSetBytes);
    // Only the allocation of this block is checked; the reads go straight into the caller's
    // buffer.
    const ScratchBlock<> scratch(kRasterScratchLength);
    if (!scratch) {
        byErrorCode = result::kNoMemory;
        dwErrorCode = result::kExtendedNoMemory;
        return 0;
    }
    if (KeepTransferResult(ReadData(kBackgroundRasterType, &total, 0, buffer)) != 0) {
        return 0;
    }
    if (twoReads &&
        KeepTransferResult(ReadData(kBackgroundRasterType, &total, 0, buffer + total)) != 0) {
        return 0;
    }
    return 1;
}

}  // namespace lumascan
