// Printing: a printer opened by name, the defaults its jobs are printed with, and documents whose
// pages a device-independent bitmap is stretched onto. The spooler behind it is CUPS
// (printing_cups.cpp); tests install their own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/device_independent_bitmap.h"

namespace mfp::platform {

// Paper sizes and media types by the numbers that print settings use for them.
inline constexpr std::int16_t kPaperLetter = 1;
inline constexpr std::int16_t kPaperLegal = 5;
inline constexpr std::int16_t kPaperA3 = 8;
inline constexpr std::int16_t kPaperA4 = 9;
inline constexpr std::int16_t kPaperA5 = 11;
inline constexpr std::uint32_t kMediaStandard = 1;
inline constexpr std::uint32_t kMediaTransparency = 2;
inline constexpr std::uint32_t kMediaGlossy = 3;
inline constexpr std::uint32_t kFirstUserMediaType = 256;

// What the printer's jobs are printed with; 0 leaves a value to the printer.
struct PrintDefaults {
    std::int16_t copies = 0;
    std::int16_t paperSize = 0;
    std::uint32_t mediaType = 0;

    friend bool operator==(const PrintDefaults&, const PrintDefaults&) = default;
};

// A page in device units, and a rectangle on it.
struct PageSize {
    int width = 0;
    int height = 0;
};

struct PageRectangle {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// One document on its way to the printer. A document that is destroyed before `end` is aborted.
class PrintDocument {
public:
    virtual ~PrintDocument() = default;
    virtual bool startPage() = 0;
    // The whole sheet of the current page, margins included.
    virtual PageSize physicalPageSize() = 0;
    // Draws the whole bitmap stretched onto `destination`; false when the bitmap cannot be drawn.
    virtual bool stretchBitmap(const BitmapView& bitmap, const PageRectangle& destination) = 0;
    virtual bool endPage() = 0;
    // Drops the document: nothing of it is printed. Later calls fail.
    virtual void abort() = 0;
    // Hands the document to the printer; true once the printer has taken it.
    virtual bool end() = 0;
};

class Printer {
public:
    virtual ~Printer() = default;
    virtual bool readDefaults(PrintDefaults& defaults) = 0;
    // The defaults that the documents started afterwards through this printer are printed with.
    virtual bool writeDefaults(const PrintDefaults& defaults) = 0;
    // Null when the printer takes no document.
    virtual std::unique_ptr<PrintDocument> startDocument(const std::string& name) = 0;
};

class PrintSpooler {
public:
    virtual ~PrintSpooler() = default;
    // Null when no printer of that name is known.
    virtual std::unique_ptr<Printer> openPrinter(const std::string& name) = 0;
};

std::unique_ptr<Printer> openPrinter(const std::string& name);

// Replaces the spooler for the whole process; null restores CUPS. Returns the one in place.
// CUPS is the module liborvella_cups.so beside the library (or program) holding this code, or
// in the folder "orvella" beside it, loaded at the first print; without it every printer is
// unknown.
std::shared_ptr<PrintSpooler> setPrintSpooler(std::shared_ptr<PrintSpooler> spooler);

// The CUPS spooler itself (in liborvella_cups.so and in programs linking mfp_printing_cups).
std::shared_ptr<PrintSpooler> makeCupsPrintSpooler();

}  // namespace mfp::platform
