// Pages of a PDF document drawn in memory, addressed in device units of a fixed resolution so
// that page coordinates are whole numbers, as a printer's are.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/device_independent_bitmap.h"
#include "platform/printing.h"

namespace mfp::platform {

inline constexpr int kDeviceUnitsPerInch = 600;

class PdfPages {
public:
    // A sheet of the given size in hundredths of millimetres.
    PdfPages(int widthHundredthsMm, int lengthHundredthsMm);
    ~PdfPages();
    PdfPages(const PdfPages&) = delete;
    PdfPages& operator=(const PdfPages&) = delete;

    // The whole sheet in device units.
    PageSize physicalSize() const { return physicalSize_; }

    bool startPage();
    bool drawImage(const RgbImage& image, const PageRectangle& destination);
    bool endPage();
    int finishedPages() const { return finishedPages_; }

    // Closes the document; its bytes, or nothing when drawing failed somewhere.
    std::vector<std::uint8_t> finish();

private:
    // False once the document is finished or a drawing error has spoilt it.
    bool usable() const;

    // Declared first, so that it outlives the surface, which writes into it until destroyed.
    std::vector<std::uint8_t> bytes_;
    struct Cairo;
    std::unique_ptr<Cairo> cairo_;
    PageSize physicalSize_;
    double pointsPerUnitX_;
    double pointsPerUnitY_;
    bool pageOpen_ = false;
    int finishedPages_ = 0;
};

}  // namespace mfp::platform
