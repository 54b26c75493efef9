// The conversions of the image data path with any line geometry, ratio and image data, run in
// the order and on the buffers ReadScan uses: each block of device lines goes into a driver
// buffer sized as ReadScan sizes it for the scan, has its alignment fill stripped, is resampled
// into a block sized as ReadScan sizes it, copied back, and packed to one bit per pixel; then the
// caller's lines are taken from the driver buffer. Every buffer is a heap block of exactly its
// size, so that a write or read past one is a sanitizer finding.
//
// Input: the geometry (device pixels before the alignment, the alignment unit, the caller's
// pixels and lines, the device's lines, bits per pixel, image type, halftone, scan method and
// lines per ring slot), then per block its line count and image data.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "driver/conversion.h"
#include "fuzz/fuzz_input.h"

namespace {

using mfp::fuzz::FuzzInput;
namespace conversion = lumascan::conversion;

constexpr std::uint8_t kBilevelThreshold = 127;

std::uint16_t number16(FuzzInput& input) {
    return static_cast<std::uint16_t>(input.byte() << 8 | input.byte());
}

void releaseAll() {
    conversion::Threshold(nullptr, 0, 0, 0, 0);
    conversion::ErrorDiffusion(nullptr, 0, 0, 0, 0);
    conversion::OrderedDither(nullptr, 0, 0, 0, 0);
    conversion::Resample(nullptr, 0, 0, nullptr, 0, 0.0, 0.0, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);

    // The geometry as SetScanParameter computes it (kept small enough for quick runs).
    const std::uint32_t unalignedPixels = number16(input) % 2049;
    const std::uint32_t unit = input.byte();
    const std::uint16_t pixelsPerLine = number16(input) % 2049;
    const std::uint16_t linesPerImage = number16(input) % 4097;
    const std::uint16_t deviceLines = number16(input) % 4097;
    const std::uint8_t bitsPerPixel = input.byte();
    const std::uint8_t imageType = input.byte() % 6;
    const std::uint8_t halftone = input.byte() % 4;
    const bool fillAtRight = input.flag();
    const std::uint32_t linesPerBlock = 1 + input.byte() % 64;
    if (unit == 0 || (imageType < 2 && bitsPerPixel > 8) ||
        (imageType >= 2 && (bitsPerPixel == 0 || bitsPerPixel % 8 != 0))) {
        return 0;  // refused by SetScanParameter
    }
    const std::uint32_t deviceBits = imageType < 2 ? 8 : bitsPerPixel;
    std::uint32_t pixels = unalignedPixels;
    std::uint32_t padPixels = 0;
    if (pixels % unit != 0) {
        const std::uint32_t aligned = (pixels / unit + 1) * unit;
        padPixels = aligned - pixels;
        pixels = aligned;
    }
    const std::uint16_t devicePixels = static_cast<std::uint16_t>(pixels);
    const std::uint32_t scaledLineBytes = std::uint32_t{pixelsPerLine} * deviceBits / 8;
    const std::uint32_t userLineBytes = std::uint32_t{pixelsPerLine} * bitsPerPixel / 8;
    const std::uint32_t deviceLineBytes = std::uint32_t{devicePixels} * deviceBits / 8;
    if (deviceLineBytes == 0 || userLineBytes == 0) {
        return 0;  // refused by SetScanParameter; ReadScan delivers nothing
    }

    // ReadScan's driver buffer, allocated at the first read of the scan.
    const double yRatio = deviceLines != 0 ? double(linesPerImage) / deviceLines : 1.0;
    std::size_t bufferBytes =
        std::size_t{linesPerBlock + 3} * std::max(scaledLineBytes, deviceLineBytes);
    if (yRatio > 1.0) {
        bufferBytes = static_cast<std::size_t>(double(bufferBytes) * yRatio);
    }
    std::vector<std::uint8_t> driverBuffer(bufferBytes);
    const std::uint32_t sourcePixels = devicePixels - padPixels;

    std::uint32_t linesDelivered = 0;
    for (int blocks = 0; blocks < 8 && !input.empty(); ++blocks) {
        // One slot of the ring: up to its lines, of the device's line bytes.
        std::uint32_t lines = 1 + input.byte() % linesPerBlock;
        const std::string image = input.bytes(std::size_t{lines} * deviceLineBytes);
        std::memcpy(driverBuffer.data(), image.data(), image.size());

        if (padPixels != 0) {
            conversion::StripFill(driverBuffer.data(), deviceBits, devicePixels, lines, padPixels,
                                  fillAtRight);
        }
        if (pixelsPerLine != sourcePixels) {
            std::size_t scaledBytes = std::size_t{lines + 3} * scaledLineBytes;
            if (yRatio > 1.0) {
                scaledBytes = static_cast<std::size_t>(double(scaledBytes) * yRatio);
            }
            std::vector<std::uint8_t> scaled(scaledBytes);
            const double xRatio = double(pixelsPerLine) / sourcePixels;
            lines = conversion::Resample(driverBuffer.data(), sourcePixels, lines, scaled.data(),
                                         pixelsPerLine, xRatio, yRatio, deviceBits);
            const std::size_t resampledBytes = std::size_t{lines} * scaledLineBytes;
            FUZZ_CHECK(resampledBytes <= scaled.size());
            FUZZ_CHECK(resampledBytes <= driverBuffer.size());
            std::memcpy(driverBuffer.data(), scaled.data(), resampledBytes);
        }
        if (lines > 0 && imageType < 2) {
            if (imageType == 0) {
                conversion::Threshold(driverBuffer.data(), userLineBytes, kBilevelThreshold,
                                      pixelsPerLine, lines);
            } else if (halftone >= 2) {
                conversion::ErrorDiffusion(driverBuffer.data(), userLineBytes, linesDelivered,
                                           pixelsPerLine, lines);
            } else {
                conversion::OrderedDither(driverBuffer.data(), userLineBytes, linesDelivered,
                                          pixelsPerLine, lines);
            }
        }
        linesDelivered += lines;
        // The caller's lines are copied out of the driver buffer.
        FUZZ_CHECK(std::size_t{lines} * userLineBytes <= driverBuffer.size());
    }
    releaseAll();
    return 0;
}
