// Talmor_Print: a bitmap file printed on one A4 page of the device's printer, stretched over the
// whole sheet.
#include <array>
#include <cstdint>
#include <memory>

#include "platform/printing.h"
#include "settings/bitmap_file.h"
#include "settings/orvella.h"
#include "settings/settings_channel.h"

namespace orvella {
namespace {

namespace platform = mfp::platform;

// The device's printer is known under either name, tried in this order.
constexpr std::array<const char*, 2> kPrinterNames = {"Sorrel SX-2200MFP", "Sorrel SX-2300MFP"};
constexpr const char* kDocumentName = "Demo";
constexpr std::int32_t kPrintFailed = kSendFailed;

std::unique_ptr<platform::Printer> openDevicePrinter() {
    for (const char* name : kPrinterNames) {
        if (auto printer = platform::openPrinter(name)) {
            return printer;
        }
    }
    return nullptr;
}

void setPrintDefaults(platform::Printer& printer, std::int32_t mediaIndex) {
    platform::PrintDefaults defaults;
    if (!printer.readDefaults(defaults)) {
        return;
    }
    defaults.copies = 1;
    // Media types from 256 on are the user-defined ones; the sum wraps as the 32-bit field does.
    defaults.mediaType = platform::kFirstUserMediaType + static_cast<std::uint32_t>(mediaIndex);
    defaults.paperSize = platform::kPaperA4;
    printer.writeDefaults(defaults);
}

std::int32_t print(const char* path, std::int32_t mediaIndex) {
    if (path == nullptr) {
        return kPrintFailed;
    }
    const auto bitmap = readBitmapFile(path);
    if (!bitmap) {
        return kPrintFailed;
    }
    const auto printer = openDevicePrinter();
    if (!printer) {
        return kPrintFailed;
    }
    setPrintDefaults(*printer, mediaIndex);

    const auto document = printer->startDocument(kDocumentName);
    if (!document) {
        return kPrintFailed;
    }
    std::int32_t result = kPrintFailed;
    if (document->startPage()) {
        const platform::PageSize sheet = document->physicalPageSize();
        if (document->stretchBitmap({bitmap->info, bitmap->pixels},
                                    {0, 0, sheet.width, sheet.height})) {
            result = kSuccess;
        } else {
            document->abort();
        }
        document->endPage();
    }
    // A page that never reaches the printer is no success.
    if (!document->end()) {
        result = kPrintFailed;
    }
    return result;
}

}  // namespace
}  // namespace orvella

extern "C" int32_t Talmor_Print(const char* bitmapPath, int32_t mediaIndex) {
    try {
        return orvella::print(bitmapPath, mediaIndex);
    } catch (...) {
        return orvella::kPrintFailed;
    }
}
