// Printing through CUPS: a printer is a CUPS destination, a document is one job whose single PDF
// file is drawn with cairo and sent when the document ends.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "platform/cups_destination.h"
#include "platform/cups_job.h"
#include "platform/cups_print_options.h"
#include "platform/pdf_pages.h"
#include "platform/printing.h"

namespace mfp::platform {
namespace {

// Sheet dimensions in hundredths of a millimetre, so 21000 means 210 mm; they become the page size
// of the document's PDF.
struct SheetSize {
    int widthHundredthsMm = 0;
    int lengthHundredthsMm = 0;
};

// Pages are drawn into an in-memory PDF and nothing reaches the job before end(). The state leaves
// open only once, to aborted or ended, and every drawing call fails after that.
class CupsDocument final : public PrintDocument {
public:
    CupsDocument(std::unique_ptr<CupsJob> job, std::string name, const SheetSize& sheet)
        : job_(std::move(job)),
          name_(std::move(name)),
          pages_(sheet.widthHundredthsMm, sheet.lengthHundredthsMm) {}

    // Dropping a document that is still open cancels its job; after end() or abort() the
    // destructor does nothing.
    ~CupsDocument() override {
        if (state_ == State::open) {
            abort();
        }
    }

    bool startPage() override { return state_ == State::open && pages_.startPage(); }
    // Answers from the PDF pages whatever the state, so it still works after end() or abort().
    PageSize physicalPageSize() override { return pages_.physicalSize(); }

    bool stretchBitmap(const BitmapView& bitmap, const PageRectangle& destination) override {
        if (state_ != State::open) {
            return false;
        }
        // The bitmap is converted before drawing; if conversion fails the call returns false and
        // nothing is drawn.
        const auto image = decodeBitmap(bitmap);
        return image && pages_.drawImage(*image, destination);
    }

    bool endPage() override { return state_ == State::open && pages_.endPage(); }

    // Only an open document cancels its job. Repeating abort(), or calling it after end(), cancels
    // nothing but leaves the state aborted.
    void abort() override {
        if (state_ == State::open) {
            job_->cancel();
        }
        state_ = State::aborted;
    }

    bool end() override {
        if (state_ != State::open) {
            return false;
        }
        // The state becomes ended before any step that can fail, so a failed end() cannot be
        // retried and the destructor will not cancel a second time.
        state_ = State::ended;
        // Pages are counted before finish(), so a document with no finished page is cancelled, not
        // sent, even if finish() returns bytes.
        const bool hasPages = pages_.finishedPages() > 0;
        const std::vector<std::uint8_t> file = pages_.finish();
        // Any failure here cancels the job and returns false: the job gets either the whole file
        // or nothing.
        if (!hasPages || file.empty() || !job_->sendPdf(name_, file)) {
            job_->cancel();
            return false;
        }
        // end() blocks until the job reports that it is done, and its answer is the result.
        return job_->waitUntilDone();
    }

private:
    enum class State { open, aborted, ended };

    std::unique_ptr<CupsJob> job_;
    std::string name_;
    PdfPages pages_;
    State state_ = State::open;
};

// Defaults are read from the queue once, at construction. Writes change only this object, and each
// startDocument turns the current defaults into job options and a sheet size.
class CupsPrinter final : public Printer {
public:
    explicit CupsPrinter(std::shared_ptr<CupsDestination> destination)
        : destination_(std::move(destination)) {
        // Copies start at 1. A queue "copies" text goes through atoi and is clamped to
        // 1..INT16_MAX, so "0" or "abc" give 1 and "100000" gives 32767.
        defaults_.copies = 1;
        if (const auto copies = destination_->defaultText("copies")) {
            defaults_.copies = static_cast<std::int16_t>(
                std::clamp(std::atoi(copies->c_str()), 1, int{INT16_MAX}));
        }
        // The queue's sheet is taken even when its media is not in the paper table; paperSize then
        // stays 0, meaning it is left to the printer.
        if (const auto media = destination_->defaultMedia()) {
            printerSheet_ = {media->width, media->length};
            if (const PaperDescription* paper = paperByMedia(media->media)) {
                defaults_.paperSize = paper->paperSize;
            }
        }
        if (const auto mediaType = destination_->defaultText("media-type")) {
            defaults_.mediaType = mediaTypeFromKeyword(*mediaType);
        }
    }

    // Never fails.
    bool readDefaults(PrintDefaults& defaults) override {
        defaults = defaults_;
        return true;
    }

    // The defaults stay with this printer: the queue's own defaults are the administrator's,
    // and the user's option file is not ours to change.
    bool writeDefaults(const PrintDefaults& defaults) override {
        // Stored unchecked. A copies value of 0 or below later means no "copies" option is sent.
        defaults_ = defaults;
        return true;
    }

    std::unique_ptr<PrintDocument> startDocument(const std::string& name) override {
        JobOptions options;
        if (defaults_.copies > 0) {
            options.emplace_back("copies", std::to_string(defaults_.copies));
        }
        // A paper left to the printer is drawn on the printer's own default sheet.
        SheetSize sheet = printerSheet_;
        // Only a size found in the paper table adds a "media" option and replaces the sheet. A
        // size of 0, or an unknown one, keeps the printer's sheet.
        if (const PaperDescription* paper = paperBySize(defaults_.paperSize)) {
            options.emplace_back("media", paper->media);
            sheet = {paper->widthHundredthsMm, paper->lengthHundredthsMm};
        }
        // An empty keyword means no "media-type" option.
        if (std::string mediaType = mediaTypeKeyword(defaults_.mediaType); !mediaType.empty()) {
            options.emplace_back("media-type", std::move(mediaType));
        }
        // If the job cannot be created the caller gets null, as the interface requires.
        auto job = CupsJob::create(destination_, name, options);
        if (!job) {
            return nullptr;
        }
        // The document keeps the name so that sendPdf can label the file.
        return std::make_unique<CupsDocument>(std::move(job), name, sheet);
    }

private:
    std::shared_ptr<CupsDestination> destination_;
    PrintDefaults defaults_;
    // Initialised before the constructor body runs, so a default media from the queue can still
    // replace this fallback sheet.
    SheetSize printerSheet_{defaultPaper().widthHundredthsMm, defaultPaper().lengthHundredthsMm};
};

class CupsPrintSpooler final : public PrintSpooler {
public:
    // Holds no state: each call opens the destination afresh, and an unknown name gives null.
    std::unique_ptr<Printer> openPrinter(const std::string& name) override {
        auto destination = CupsDestination::open(name);
        if (!destination) {
            return nullptr;
        }
        return std::make_unique<CupsPrinter>(std::move(destination));
    }
};

}  // namespace

// Each call makes a new spooler.
std::shared_ptr<PrintSpooler> makeCupsPrintSpooler() {
    return std::make_shared<CupsPrintSpooler>();
}

}  // namespace mfp::platform
