// Printing through CUPS. A printer is a destination of the scheduler that libcups reaches
// (CUPS_SERVER, else the system's), found by its queue name or by its description; a document is
// one job whose single PDF file is drawn with cairo and sent when the document ends.
#include <cups/cups.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/cups_print_options.h"
#include "platform/pdf_pages.h"
#include "platform/printing.h"

namespace mfp::platform {
namespace {

constexpr std::uint32_t kJobPollMs = 100;
constexpr std::uint32_t kDefaultJobWaitSeconds = 120;

// How long a document's end waits for the printer to finish its job.
std::uint32_t jobWaitMs() {
    if (const char* text = std::getenv("MFP_PRINT_WAIT_SECONDS"); text != nullptr && *text != 0) {
        char* end = nullptr;
        const unsigned long seconds = std::strtoul(text, &end, 10);
        if (*end == 0 && seconds <= 86400) {
            return static_cast<std::uint32_t>(seconds * 1000);
        }
    }
    return kDefaultJobWaitSeconds * 1000;
}

bool succeeded(ipp_status_t status) {
    return status <= IPP_STATUS_OK_CONFLICTING;
}

// One destination with its capabilities; shared by the printer and its documents.
class Destination {
public:
    Destination(cups_dest_t* dest, cups_dinfo_t* info) : dest_(dest), info_(info) {}
    ~Destination() {
        cupsFreeDestInfo(info_);
        cupsFreeDests(1, dest_);
    }
    Destination(const Destination&) = delete;
    Destination& operator=(const Destination&) = delete;

    cups_dest_t* dest() const { return dest_; }
    cups_dinfo_t* info() const { return info_; }

    // The user's own setting of an option, else the printer's default for it.
    std::optional<std::string> defaultText(const char* option) const {
        if (const char* value = cupsGetOption(option, dest_->num_options, dest_->options)) {
            return value;
        }
        ipp_attribute_t* attribute = cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest_, info_, option);
        if (attribute != nullptr && ippGetValueTag(attribute) == IPP_TAG_INTEGER) {
            return std::to_string(ippGetInteger(attribute, 0));
        }
        if (const char* value =
                attribute != nullptr ? ippGetString(attribute, 0, nullptr) : nullptr) {
            return value;
        }
        return std::nullopt;
    }

    std::string printerUri() const {
        if (const char* uri =
                cupsGetOption("printer-uri-supported", dest_->num_options, dest_->options)) {
            return uri;
        }
        char uri[HTTP_MAX_URI];
        httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost",
                         ippPort(), "/printers/%s", dest_->name);
        return uri;
    }

private:
    cups_dest_t* dest_;
    cups_dinfo_t* info_;
};

const cups_dest_t* findDest(cups_dest_t* dests, int count, const std::string& name) {
    // Queue names cannot hold spaces, so a printer is also found by its description.
    for (const char* option : {static_cast<const char*>(nullptr), "printer-info"}) {
        for (int i = 0; i < count; ++i) {
            const cups_dest_t& dest = dests[i];
            if (dest.instance != nullptr) {
                continue;
            }
            const char* value = option == nullptr
                                    ? dest.name
                                    : cupsGetOption(option, dest.num_options, dest.options);
            if (value != nullptr && name == value) {
                return &dest;
            }
        }
    }
    return nullptr;
}

std::shared_ptr<Destination> openDestination(const std::string& name) {
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    cups_dest_t* copy = nullptr;
    if (const cups_dest_t* found = findDest(dests, count, name)) {
        cupsCopyDest(const_cast<cups_dest_t*>(found), 0, &copy);
    }
    cupsFreeDests(count, dests);
    if (copy == nullptr) {
        return nullptr;
    }
    cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, copy);
    if (info == nullptr) {
        cupsFreeDests(1, copy);
        return nullptr;
    }
    return std::make_shared<Destination>(copy, info);
}

struct SheetSize {
    int widthHundredthsMm = 0;
    int lengthHundredthsMm = 0;
};

// What the scheduler says about a job.
struct JobStatus {
    ipp_jstate_t state = IPP_JSTATE_PENDING;
    bool printerStopped = false;
};

class CupsDocument final : public PrintDocument {
public:
    CupsDocument(std::shared_ptr<Destination> destination, int jobId, std::string name,
                 const SheetSize& sheet)
        : destination_(std::move(destination)),
          jobId_(jobId),
          name_(std::move(name)),
          pages_(sheet.widthHundredthsMm, sheet.lengthHundredthsMm) {}

    ~CupsDocument() override {
        if (state_ == State::open) {
            abort();
        }
    }

    bool startPage() override { return state_ == State::open && pages_.startPage(); }
    PageSize physicalPageSize() override { return pages_.physicalSize(); }

    bool stretchBitmap(const BitmapView& bitmap, const PageRectangle& destination) override {
        if (state_ != State::open) {
            return false;
        }
        const auto image = decodeBitmap(bitmap);
        return image && pages_.drawImage(*image, destination);
    }

    bool endPage() override { return state_ == State::open && pages_.endPage(); }

    void abort() override {
        if (state_ == State::open) {
            cancelJob();
        }
        state_ = State::aborted;
    }

    bool end() override {
        if (state_ != State::open) {
            return false;
        }
        state_ = State::ended;
        const bool hasPages = pages_.finishedPages() > 0;
        const std::vector<std::uint8_t> file = pages_.finish();
        if (!hasPages || file.empty() || !send(file)) {
            cancelJob();
            return false;
        }
        return waitForJob();
    }

private:
    enum class State { open, aborted, ended };

    bool send(const std::vector<std::uint8_t>& file) {
        cups_dest_t* dest = destination_->dest();
        cups_dinfo_t* info = destination_->info();
        if (cupsStartDestDocument(CUPS_HTTP_DEFAULT, dest, info, jobId_, name_.c_str(),
                                  CUPS_FORMAT_PDF, 0, nullptr, 1) != HTTP_STATUS_CONTINUE) {
            return false;
        }
        const bool written =
            cupsWriteRequestData(CUPS_HTTP_DEFAULT, reinterpret_cast<const char*>(file.data()),
                                 file.size()) == HTTP_STATUS_CONTINUE;
        // The request is finished either way, so that the connection stays usable.
        const bool finished = succeeded(cupsFinishDestDocument(CUPS_HTTP_DEFAULT, dest, info));
        return written && finished;
    }

    // The job is done when the printer has completed it; a job that the printer stopped,
    // aborted or that was cancelled failed. A job still waiting when the time runs out stays
    // queued and counts as handed over.
    bool waitForJob() {
        const std::uint32_t limit = jobWaitMs();
        const std::uint32_t start = tickMs();
        for (;;) {
            const auto status = jobStatus();
            if (!status) {
                return true;
            }
            switch (status->state) {
                case IPP_JSTATE_COMPLETED:
                    return true;
                case IPP_JSTATE_CANCELED:
                case IPP_JSTATE_ABORTED:
                    return false;
                case IPP_JSTATE_STOPPED:
                    cancelJob();
                    return false;
                default:
                    break;
            }
            if (status->printerStopped) {
                // A stopped queue keeps the job until someone restarts it; a failure reported
                // here must not print later.
                cancelJob();
                return false;
            }
            if (tickMs() - start >= limit) {
                return true;
            }
            sleepMs(kJobPollMs);
        }
    }

    std::optional<JobStatus> jobStatus() const {
        ipp_t* request = newRequest(IPP_OP_GET_JOB_ATTRIBUTES);
        ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId_);
        ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
        std::optional<JobStatus> status;
        ipp_attribute_t* state =
            response != nullptr ? ippFindAttribute(response, "job-state", IPP_TAG_ENUM) : nullptr;
        if (state != nullptr && succeeded(cupsLastError())) {
            status =
                JobStatus{static_cast<ipp_jstate_t>(ippGetInteger(state, 0)), printerStopped()};
        }
        ippDelete(response);
        return status;
    }

    // A stopped queue is how CUPS answers a printer that failed (and how an administrator
    // holds its jobs back): the job waits in it until someone starts the queue again.
    bool printerStopped() const {
        ipp_t* request = newRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                     "printer-state");
        ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
        ipp_attribute_t* state = response != nullptr
                                     ? ippFindAttribute(response, "printer-state", IPP_TAG_ENUM)
                                     : nullptr;
        const bool stopped = state != nullptr && ippGetInteger(state, 0) == IPP_PSTATE_STOPPED;
        ippDelete(response);
        return stopped;
    }

    ipp_t* newRequest(ipp_op_t operation) const {
        ipp_t* request = ippNewRequest(operation);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                     destination_->printerUri().c_str());
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                     cupsUser());
        return request;
    }

    void cancelJob() { cupsCancelDestJob(CUPS_HTTP_DEFAULT, destination_->dest(), jobId_); }

    std::shared_ptr<Destination> destination_;
    int jobId_;
    std::string name_;
    PdfPages pages_;
    State state_ = State::open;
};

class CupsPrinter final : public Printer {
public:
    explicit CupsPrinter(std::shared_ptr<Destination> destination)
        : destination_(std::move(destination)) {
        defaults_.copies = 1;
        if (const auto copies = destination_->defaultText("copies")) {
            defaults_.copies = static_cast<std::int16_t>(
                std::clamp(std::atoi(copies->c_str()), 1, int{INT16_MAX}));
        }
        cups_size_t size{};
        if (cupsGetDestMediaDefault(CUPS_HTTP_DEFAULT, destination_->dest(), destination_->info(),
                                    CUPS_MEDIA_FLAGS_DEFAULT, &size) &&
            size.width > 0 && size.length > 0) {
            printerSheet_ = {size.width, size.length};
            if (const PaperDescription* paper = paperByMedia(size.media)) {
                defaults_.paperSize = paper->paperSize;
            }
        }
        if (const auto mediaType = destination_->defaultText("media-type")) {
            defaults_.mediaType = mediaTypeFromKeyword(*mediaType);
        }
    }

    bool readDefaults(PrintDefaults& defaults) override {
        defaults = defaults_;
        return true;
    }

    // The defaults stay with this printer: the queue's own defaults are the administrator's,
    // and the user's option file is not ours to change.
    bool writeDefaults(const PrintDefaults& defaults) override {
        defaults_ = defaults;
        return true;
    }

    std::unique_ptr<PrintDocument> startDocument(const std::string& name) override {
        cups_option_t* options = nullptr;
        int count = 0;
        if (defaults_.copies > 0) {
            count =
                cupsAddOption("copies", std::to_string(defaults_.copies).c_str(), count, &options);
        }
        // A paper left to the printer is drawn on the printer's own default sheet.
        SheetSize sheet = printerSheet_;
        if (const PaperDescription* paper = paperBySize(defaults_.paperSize)) {
            count = cupsAddOption("media", paper->media, count, &options);
            sheet = {paper->widthHundredthsMm, paper->lengthHundredthsMm};
        }
        if (const std::string mediaType = mediaTypeKeyword(defaults_.mediaType);
            !mediaType.empty()) {
            count = cupsAddOption("media-type", mediaType.c_str(), count, &options);
        }
        int jobId = 0;
        const ipp_status_t status =
            cupsCreateDestJob(CUPS_HTTP_DEFAULT, destination_->dest(), destination_->info(), &jobId,
                              name.c_str(), count, options);
        cupsFreeOptions(count, options);
        if (!succeeded(status) || jobId <= 0) {
            return nullptr;
        }
        return std::make_unique<CupsDocument>(destination_, jobId, name, sheet);
    }

private:
    std::shared_ptr<Destination> destination_;
    PrintDefaults defaults_;
    SheetSize printerSheet_{defaultPaper().widthHundredthsMm, defaultPaper().lengthHundredthsMm};
};

class CupsPrintSpooler final : public PrintSpooler {
public:
    std::unique_ptr<Printer> openPrinter(const std::string& name) override {
        auto destination = openDestination(name);
        if (!destination) {
            return nullptr;
        }
        return std::make_unique<CupsPrinter>(std::move(destination));
    }
};

}  // namespace

std::shared_ptr<PrintSpooler> makeCupsPrintSpooler() {
    return std::make_shared<CupsPrintSpooler>();
}

}  // namespace mfp::platform
