// The conversion of one scan's image: the driver buffer and the three steps, in ReadScan's
// order.
#include "driver/scan_pipeline.h"

#include <algorithm>
#include <cstring>

namespace lumascan {

namespace {

constexpr std::uint8_t kBilevelThreshold = 127;
constexpr std::uint8_t kFirstHalftoneDiffusion = 2;  // halftone patterns from 2 on diffuse
constexpr std::uint32_t kSpareLines = 3;

// Sized for lines in both forms, since device lines arrive and scaled lines are written back in
// place. For example, 64 lines per block, a 1200-byte device line, a 1000-byte scaled line and a
// ratio of 1.5 give (64 + 3) × 1200 = 80400, then 120600 bytes.
std::size_t driverBufferBytes(const ScanImageFormat& format) {
    std::size_t bytes = std::size_t{format.linesPerBlock + kSpareLines} *
                        std::max(format.scaledLineBytes, format.deviceLineBytes);
    if (format.verticalRatio > 1.0) {
        bytes = static_cast<std::size_t>(static_cast<double>(bytes) * format.verticalRatio);
    }
    return bytes;
}

}  // namespace

bool ScanImageFormat::describesOneGeometry() const {
    const bool wholeSamples = imageType < 2
                                  ? deviceBitsPerPixel == 8
                                  : deviceBitsPerPixel != 0 && deviceBitsPerPixel % 8 == 0;
    // The products are taken in 64 bits so that a large pixel count times the depth cannot wrap
    // and match a line size by accident.
    return wholeSamples && fillPixels <= devicePixels &&
           deviceLineBytes == std::uint64_t{devicePixels} * deviceBitsPerPixel / 8 &&
           scaledLineBytes == std::uint64_t{pixelsPerLine} * deviceBitsPerPixel / 8 &&
           userLineBytes <= scaledLineBytes;
}

ScanPipeline::ScanPipeline(conversion::DiffusionOptions diffusion) : diffusion_(diffusion) {}

bool ScanPipeline::makeDriverBuffer(const ScanImageFormat& format) {
    // An existing buffer is kept whatever its size; only fitDriverBuffer compares it with the
    // format.
    if (driverBuffer_ != nullptr) {
        return true;
    }
    const std::size_t bytes = driverBufferBytes(format);
    driverBuffer_ = allocator_.zeroed<std::uint8_t>(bytes);
    if (driverBuffer_ == nullptr) {
        return false;
    }
    driverBufferSize_ = bytes;
    readCursor_ = driverBuffer_.get();
    return true;
}

bool ScanPipeline::fitDriverBuffer(const ScanImageFormat& format) {
    if (driverBuffer_ != nullptr && driverBufferSize_ >= driverBufferBytes(format)) {
        return true;
    }
    // The old buffer's contents are lost here, and the read cursor goes back to the start of the
    // new buffer.
    releaseDriverBuffer();
    return makeDriverBuffer(format);
}

void ScanPipeline::releaseDriverBuffer() {
    driverBuffer_.reset();
    driverBufferSize_ = 0;
    readCursor_ = nullptr;
}

std::uint32_t ScanPipeline::convert(std::uint32_t lines, const ScanImageFormat& format,
                                    std::uint32_t firstLine) {
    if (format.fillPixels != 0) {
        conversion::StripFill(driverBuffer_.get(), format.deviceBitsPerPixel, format.devicePixels,
                              lines, format.fillPixels, format.fillAtRight);
    }
    // Only the pixel counts decide this step. When they match, the lines keep their number
    // whatever the vertical ratio is.
    if (format.pixelsPerLine != format.devicePixels - format.fillPixels) {
        lines = resample(lines, format);
    }
    // Packing is skipped when resampling left no lines.
    if (lines > 0 && format.imageType < 2) {
        pack(lines, format, firstLine);
    }
    // takeConverted reads from the start of the buffer again, where every step left its output.
    readCursor_ = driverBuffer_.get();
    return lines;
}

void ScanPipeline::takeConverted(std::uint8_t* destination, std::size_t bytes) {
    if (bytes == 0) {
        return;  // a block the resampler turned into no lines: nothing to copy, maybe nowhere
    }
    std::memcpy(destination, readCursor_, bytes);
    // Successive calls read successive converted bytes, so callers take the lines in order.
    readCursor_ += bytes;
}

// The lines go to a zero-filled block of (lines + 3) scaled lines, times the vertical ratio when
// that is above 1, made for this block alone, and come back. Without that block the lines stay
// as they are.
std::uint32_t ScanPipeline::resample(std::uint32_t lines, const ScanImageFormat& format) {
    // For example, 10 lines of 500 scaled bytes give a 6500-byte block before the ratio is
    // applied.
    std::size_t bytes = std::size_t{lines + kSpareLines} * format.scaledLineBytes;
    if (format.verticalRatio > 1.0) {
        bytes = static_cast<std::size_t>(static_cast<double>(bytes) * format.verticalRatio);
    }
    const conversion::WorkBlock<std::uint8_t> resampled = allocator_.zeroed<std::uint8_t>(bytes);
    if (resampled == nullptr) {
        return lines;
    }
    // The fill stripped earlier is not part of the source width. For example, 1700 source pixels
    // resampled to 850 give an xRatio of 0.5.
    const std::uint32_t sourcePixels = format.devicePixels - format.fillPixels;
    const double xRatio = static_cast<double>(format.pixelsPerLine) / sourcePixels;
    lines = resampler_.resample(driverBuffer_.get(), sourcePixels, lines, resampled.get(),
                                format.pixelsPerLine, xRatio, format.verticalRatio,
                                format.deviceBitsPerPixel);
    // Only the resampled lines are copied back. The driver buffer holds them because its size
    // already allows for the spare lines and the vertical ratio.
    std::memcpy(driverBuffer_.get(), resampled.get(), std::size_t{lines} * format.scaledLineBytes);
    return lines;
}

void ScanPipeline::pack(std::uint32_t lines, const ScanImageFormat& format,
                        std::uint32_t firstLine) {
    std::uint8_t* block = driverBuffer_.get();
    // Image type 0 packs against the fixed threshold. Other bilevel types use diffusion or ordered
    // dither, and both get firstLine to place the block on the page.
    if (format.imageType == 0) {
        threshold_.pack(block, format.userLineBytes, kBilevelThreshold, format.pixelsPerLine,
                        lines);
    } else if (format.halftonePattern >= kFirstHalftoneDiffusion) {
        diffusion_.pack(block, format.userLineBytes, firstLine, format.pixelsPerLine, lines);
    } else {
        dither_.pack(block, format.userLineBytes, firstLine, format.pixelsPerLine, lines);
    }
}

}  // namespace lumascan
