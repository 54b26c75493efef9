// The conversions of the image data path with any line geometry, ratio and image data, run as
// ReadScan runs them: a scan pipeline takes each block of device lines into its driver buffer
// (sized as ReadScan sizes it for the scan), strips the alignment fill, resamples into a block
// made for the call and copies back, packs to one bit per pixel; then the caller's lines are taken
// from the driver buffer. Every buffer is a heap block of exactly its size, so that a write or read
// past one is a sanitizer finding.
//
// Input: the geometry (device pixels before the alignment, the alignment unit, the caller's
// pixels and lines, the device's lines, bits per pixel, image type, halftone, scan method and
// lines per ring slot), then per block its line count and image data.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "driver/scan_pipeline.h"
#include "fuzz/fuzz_input.h"

namespace {

using mfp::fuzz::FuzzInput;

std::uint16_t number16(FuzzInput& input) {
    return static_cast<std::uint16_t>(input.byte() << 8 | input.byte());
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

    lumascan::ScanImageFormat format;
    format.linesPerBlock = linesPerBlock;
    format.deviceBitsPerPixel = deviceBits;
    format.devicePixels = devicePixels;
    format.fillPixels = padPixels;
    format.fillAtRight = fillAtRight;
    format.deviceLineBytes = deviceLineBytes;
    format.scaledLineBytes = scaledLineBytes;
    format.userLineBytes = userLineBytes;
    format.pixelsPerLine = pixelsPerLine;
    format.verticalRatio = deviceLines != 0 ? double(linesPerImage) / deviceLines : 1.0;
    format.imageType = imageType;
    format.halftonePattern = halftone;
    // A geometry SetScanParameter accepts is one the pipeline converts (ReadScan refuses only
    // the mixtures a refused record leaves).
    FUZZ_CHECK(format.describesOneGeometry());

    lumascan::ScanPipeline pipeline;
    std::uint32_t linesDelivered = 0;
    for (int blocks = 0; blocks < 8 && !input.empty(); ++blocks) {
        if (!pipeline.makeDriverBuffer(format) || !pipeline.fitDriverBuffer(format)) {
            return 0;
        }
        // One slot of the ring: up to its lines, of the device's line bytes.
        const std::uint32_t lines = 1 + input.byte() % linesPerBlock;
        const std::string image = input.bytes(std::size_t{lines} * deviceLineBytes);
        FUZZ_CHECK(image.size() <= pipeline.driverBufferSize());
        std::memcpy(pipeline.driverBuffer(), image.data(), image.size());
        const std::uint32_t converted = pipeline.convert(lines, format, linesDelivered);
        linesDelivered += converted;
        // The caller's lines are copied out of the driver buffer.
        const std::size_t bytes = std::size_t{converted} * userLineBytes;
        FUZZ_CHECK(bytes <= pipeline.driverBufferSize());
        std::vector<std::uint8_t> caller(bytes);
        pipeline.takeConverted(caller.data(), bytes);
    }
    return 0;
}
