// PDF pages drawn with cairo into memory.
#include "platform/pdf_pages.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <cmath>
#include <cstring>
#include <new>

namespace mfp::platform {
namespace {

// 2540 hundredths of a millimetre make an inch, and PDF sizes are given in points of 1/72 inch.
constexpr double kPointsPerInch = 72.0;
constexpr double kHundredthsMmPerInch = 2540.0;

// The PDF surface's write callback, with bytes_ as the closure. bad_alloc becomes a write error,
// so no exception crosses cairo's C code. The surface's status then turns to an error, and
// finish() returns nothing.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    try {
        auto* bytes = static_cast<std::vector<std::uint8_t>*>(closure);
        bytes->insert(bytes->end(), data, data + length);
        return CAIRO_STATUS_SUCCESS;
    } catch (const std::bad_alloc&) {
        return CAIRO_STATUS_WRITE_ERROR;
    }
}

// A cairo-owned copy of the pixels, so that the page keeps nothing of the caller's.
cairo_surface_t* imageSurface(const RgbImage& image) {
    // RGB24 keeps each pixel in 32 bits, so a row is width × 4 bytes. Rows are copied one by one
    // because the surface's stride may be larger.
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, image.width, image.height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    // Flushing before writing the data directly, and marking it dirty afterwards, makes cairo use
    // the new pixels.
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < image.height; ++y) {
        std::memcpy(data + static_cast<std::ptrdiff_t>(y) * stride,
                    image.pixels.data() + static_cast<std::size_t>(y) * image.width,
                    static_cast<std::size_t>(image.width) * sizeof(std::uint32_t));
    }
    cairo_surface_mark_dirty(surface);
    return surface;
}

}  // namespace

struct PdfPages::Cairo {
    cairo_surface_t* surface = nullptr;
    cairo_t* context = nullptr;

    // The context is destroyed first, because it refers to the surface.
    ~Cairo() {
        if (context != nullptr) {
            cairo_destroy(context);
        }
        if (surface != nullptr) {
            cairo_surface_destroy(surface);
        }
    }
};

PdfPages::PdfPages(int widthHundredthsMm, int lengthHundredthsMm) : cairo_(new Cairo) {
    const double widthInches = widthHundredthsMm / kHundredthsMmPerInch;
    const double lengthInches = lengthHundredthsMm / kHundredthsMmPerInch;
    physicalSize_ = {static_cast<int>(std::lround(widthInches * kDeviceUnitsPerInch)),
                     static_cast<int>(std::lround(lengthInches * kDeviceUnitsPerInch))};
    // A4's 21000 hundredths of a millimetre give 8.2677 inches, which is 4960.6 units and rounds
    // to 4961. That gives 595.28 / 4961 ≈ 0.119991 points per unit, so the whole width still maps
    // to the sheet's exact width.
    pointsPerUnitX_ = widthInches * kPointsPerInch / physicalSize_.width;
    pointsPerUnitY_ = lengthInches * kPointsPerInch / physicalSize_.height;
    cairo_->surface = cairo_pdf_surface_create_for_stream(
        appendBytes, &bytes_, widthInches * kPointsPerInch, lengthInches * kPointsPerInch);
    // cairo_create reports failure through its status, which usable() checks.
    cairo_->context = cairo_create(cairo_->surface);
}

PdfPages::~PdfPages() = default;

bool PdfPages::usable() const {
    return cairo_->context != nullptr && cairo_status(cairo_->context) == CAIRO_STATUS_SUCCESS;
}

bool PdfPages::startPage() {
    if (pageOpen_ || !usable()) {
        return false;
    }
    // Only marks the page open: cairo starts a page when drawing begins. A second start without
    // endPage is refused.
    pageOpen_ = true;
    return true;
}

bool PdfPages::drawImage(const RgbImage& image, const PageRectangle& destination) {
    if (!pageOpen_ || !usable() || image.width <= 0 || image.height <= 0 ||
        destination.width == 0 || destination.height == 0) {
        return false;
    }
    cairo_surface_t* source = imageSurface(image);
    if (source == nullptr) {
        return false;
    }
    cairo_t* context = cairo_->context;
    cairo_save(context);
    // The first scale makes device units the coordinates, so the translation is in device units.
    // The second scale stretches pixels: a 100-pixel row into 600 units makes each pixel 6 units
    // wide.
    cairo_scale(context, pointsPerUnitX_, pointsPerUnitY_);
    cairo_translate(context, destination.x, destination.y);
    cairo_scale(context, static_cast<double>(destination.width) / image.width,
                static_cast<double>(destination.height) / image.height);
    cairo_set_source_surface(context, source, 0, 0);
    // Each bitmap pixel becomes a sharp block, as a printer's own stretch gives it.
    cairo_pattern_set_filter(cairo_get_source(context), CAIRO_FILTER_NEAREST);
    cairo_rectangle(context, 0, 0, image.width, image.height);
    cairo_fill(context);
    cairo_restore(context);
    cairo_surface_destroy(source);
    return cairo_status(context) == CAIRO_STATUS_SUCCESS;
}

bool PdfPages::endPage() {
    if (!pageOpen_ || !usable()) {
        return false;
    }
    // The flag is cleared even when show_page fails, and finishedPages_ counts only pages that
    // succeeded.
    pageOpen_ = false;
    cairo_show_page(cairo_->context);
    if (cairo_status(cairo_->context) != CAIRO_STATUS_SUCCESS) {
        return false;
    }
    ++finishedPages_;
    return true;
}

std::vector<std::uint8_t> PdfPages::finish() {
    if (cairo_->context == nullptr) {
        return {};
    }
    // The status is taken before the context is destroyed, since usable() turns false afterwards.
    // cairo_surface_finish writes the remaining bytes through appendBytes. A second call finds no
    // context and returns nothing.
    const bool drawn = usable();
    cairo_destroy(cairo_->context);
    cairo_->context = nullptr;
    cairo_surface_finish(cairo_->surface);
    if (!drawn || cairo_surface_status(cairo_->surface) != CAIRO_STATUS_SUCCESS) {
        return {};
    }
    return std::move(bytes_);
}

}  // namespace mfp::platform
