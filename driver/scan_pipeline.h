// ScanPipeline: the conversion of one scan's image. It owns the driver buffer, into which
// ReadScan takes each block of device lines from the image ring, and the steps that convert the
// block in place before its lines go to the caller: strip the alignment fill, resample to the
// caller's pixels and lines (into a block made for the call, copied back), pack bilevel images
// to one bit per pixel. Each step owns its work areas, made by its first block; everything is
// released with the pipeline, which the device object holds from the first ReadScan of a scan to
// its StopScan (docs/image-conversions.md).
//
// Pipelines share nothing, so two device objects, or two threads with a pipeline each, convert
// at once. One pipeline is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/conversion.h"
#include "driver/conversion_memory.h"

namespace lumascan {

// What the conversion of a block needs to know of the scan in force (the geometry that
// SetScanParameter worked out), read afresh for each ReadScan.
struct ScanImageFormat {
    std::uint32_t linesPerBlock = 0;       // lines of one ring slot
    std::uint32_t deviceBitsPerPixel = 0;  // byDeviceBitsPerPixel
    std::uint32_t devicePixels = 0;        // wDevicePixels, the alignment fill included
    std::uint32_t fillPixels = 0;          // dwPadPixels
    bool fillAtRight = false;              // scan method 0 has the fill at the right end
    std::uint32_t deviceLineBytes = 0;     // dwDeviceLineBytes
    std::uint32_t scaledLineBytes = 0;     // dwScaledLineBytes
    std::uint32_t userLineBytes = 0;       // dwUserLineBytes
    std::uint32_t pixelsPerLine = 0;       // the caller's pixels per line
    double verticalRatio = 1.0;            // the caller's lines over the device lines
    std::uint8_t imageType = 0;
    std::uint8_t halftonePattern = 0;

    // Whether the fields describe one geometry, as SetScanParameter works it out from one
    // record: the line sizes follow from the pixels and the depth, bilevel images come from
    // 8-bit samples and the others in whole bytes, the caller's line is no longer than the line
    // it is made from. Only then do the steps stay within the buffers sized from these fields.
    // No parameters yet, or a SetScanParameter refused half way (it leaves the refused record
    // beside the geometry of an earlier call), describe none.
    bool describesOneGeometry() const;
};

class ScanPipeline {
public:
    explicit ScanPipeline(conversion::DiffusionOptions diffusion = {});
    ScanPipeline(const ScanPipeline&) = delete;
    ScanPipeline& operator=(const ScanPipeline&) = delete;

    // The driver buffer, made for `format` when there is none: (lines per block + 3) times the
    // larger of the scaled and the device line, times the vertical ratio when that is above 1.
    // False when it cannot be had.
    bool makeDriverBuffer(const ScanImageFormat& format);
    // Before a block is taken into the driver buffer: one made for smaller lines (parameters set
    // since, or a read before any) is replaced by one that fits; false when none can be had.
    bool fitDriverBuffer(const ScanImageFormat& format);
    // Releases the driver buffer (ReadScan with a null buffer); the steps keep their state.
    void releaseDriverBuffer();
    std::uint8_t* driverBuffer() const { return driverBuffer_.get(); }
    std::size_t driverBufferSize() const { return driverBufferSize_; }

    // Converts the `lines` device lines at the start of the driver buffer in place and returns
    // the number of lines the caller gets, `userLineBytes` each from the start of the buffer;
    // `firstLine` numbers the first of them on the page. Their reading starts again there.
    std::uint32_t convert(std::uint32_t lines, const ScanImageFormat& format,
                          std::uint32_t firstLine);
    // Copies the next `bytes` converted bytes to `destination`; 0 bytes need no destination.
    void takeConverted(std::uint8_t* destination, std::size_t bytes);

private:
    std::uint32_t resample(std::uint32_t lines, const ScanImageFormat& format);
    void pack(std::uint32_t lines, const ScanImageFormat& format, std::uint32_t firstLine);

    conversion::Allocator allocator_;
    conversion::WorkBlock<std::uint8_t> driverBuffer_;
    std::size_t driverBufferSize_ = 0;
    const std::uint8_t* readCursor_ = nullptr;
    conversion::Resampler resampler_;
    // Packing: the way the scan's image type and halftone choose.
    conversion::Threshold threshold_;
    conversion::OrderedDither dither_;
    conversion::ErrorDiffusion diffusion_;
};

}  // namespace lumascan
