// A CUPS job from creation to the printer's last word on it.
#include "platform/cups_job.h"

#include <cstdlib>

#include "platform/clock.h"

namespace mfp::platform {
namespace {

// This is the pause between polls. Each poll costs up to two scheduler requests: first the job's
// state, then the printer's.
constexpr std::uint32_t kPollMs = 100;
constexpr unsigned long kDefaultWaitSeconds = 120;
// This caps MFP_PRINT_WAIT_SECONDS at one day. 86400 * 1000 = 86400000 ms still fits in the 32-bit
// result.
constexpr unsigned long kLongestWaitSeconds = 86400;

std::uint32_t waitLimitMs() {
    unsigned long seconds = kDefaultWaitSeconds;
    // An unset or empty variable keeps the default, and so does text with anything after the
    // digits or a value above one day: "30" gives 30000 ms, while "30s" stops strtoul at 's' and
    // falls back to 120000 ms.
    if (const char* text = std::getenv("MFP_PRINT_WAIT_SECONDS"); text != nullptr && *text != 0) {
        char* end = nullptr;
        const unsigned long value = std::strtoul(text, &end, 10);
        if (*end == 0 && value <= kLongestWaitSeconds) {
            seconds = value;
        }
    }
    return static_cast<std::uint32_t>(seconds * 1000);
}

// Only the codes from successful-ok up to successful-ok-conflicting-attributes count as success.
// IPP numbers its error codes higher, so they fail.
bool succeeded(ipp_status_t status) {
    return status <= IPP_STATUS_OK_CONFLICTING;
}

// ippNewRequest supplies the charset and language attributes. The printer URI and the user name
// follow them in the operation group.
ipp_t* newRequest(ipp_op_t operation, const CupsDestination& destination) {
    ipp_t* request = ippNewRequest(operation);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 destination.printerUri().c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    return request;
}

// The enum value of one attribute of the answer to `request`, or -1.
int askEnum(ipp_t* request, const char* attributeName) {
    // cupsDoRequest frees `request` whatever the outcome, so callers hand it over and must not
    // delete it. Only the response is deleted here.
    ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
    int value = -1;
    // An error status, or a reply without the attribute as an enum, leaves -1. IPP job and printer
    // states start at 3, so -1 cannot be taken for a real state.
    if (response != nullptr && succeeded(cupsLastError())) {
        if (ipp_attribute_t* attribute = ippFindAttribute(response, attributeName, IPP_TAG_ENUM)) {
            value = ippGetInteger(attribute, 0);
        }
    }
    ippDelete(response);
    return value;
}

}  // namespace

std::unique_ptr<CupsJob> CupsJob::create(std::shared_ptr<CupsDestination> destination,
                                         const std::string& title, const JobOptions& options) {
    cups_option_t* cupsOptions = nullptr;
    int count = 0;
    // cupsAddOption returns the new count and may move the array, so both pass through each step.
    // A name given twice keeps its last value.
    for (const auto& [name, value] : options) {
        count = cupsAddOption(name.c_str(), value.c_str(), count, &cupsOptions);
    }
    int id = 0;
    const ipp_status_t result =
        cupsCreateDestJob(CUPS_HTTP_DEFAULT, destination->dest(), destination->info(), &id,
                          title.c_str(), count, cupsOptions);
    cupsFreeOptions(count, cupsOptions);
    // A success status without a positive job id still counts as refusal, because every later
    // request names the job by id_.
    if (!succeeded(result) || id <= 0) {
        return nullptr;
    }
    return std::make_unique<CupsJob>(std::move(destination), id);
}

bool CupsJob::sendPdf(const std::string& documentName, std::span<const std::uint8_t> file) {
    cups_dest_t* dest = destination_->dest();
    cups_dinfo_t* info = destination_->info();
    // The final argument marks this as the job's last document. Any answer other than HTTP 100
    // Continue means the scheduler would not take the document's data.
    if (cupsStartDestDocument(CUPS_HTTP_DEFAULT, dest, info, id_, documentName.c_str(),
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

bool CupsJob::waitUntilDone() {
    const std::uint32_t limit = waitLimitMs();
    const std::uint32_t start = tickMs();
    for (;;) {
        const auto current = state();
        if (!current) {
            // The scheduler took the job and says nothing against it.
            return true;
        }
        switch (*current) {
            case IPP_JSTATE_COMPLETED:
                return true;
            case IPP_JSTATE_CANCELED:
            case IPP_JSTATE_ABORTED:
                return false;
            case IPP_JSTATE_STOPPED:
                cancel();
                return false;
            default:
                break;
        }
        // A stopped queue is how CUPS answers a printer that failed (and how an administrator
        // holds jobs back): the job would wait until someone starts the queue again.
        if (printerStopped()) {
            cancel();
            return false;
        }
        // With the default limit of 120000 ms and 100 ms between polls, a job that stays pending
        // or processing is reported as done after about 1200 polls.
        if (tickMs() - start >= limit) {
            return true;
        }
        sleepMs(kPollMs);
    }
}

void CupsJob::cancel() {
    cupsCancelDestJob(CUPS_HTTP_DEFAULT, destination_->dest(), id_);
}

std::optional<ipp_jstate_t> CupsJob::state() const {
    ipp_t* request = newRequest(IPP_OP_GET_JOB_ATTRIBUTES, *destination_);
    // The job id together with the printer URI names the job. Asking only for job-state keeps the
    // answer to one attribute.
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", id_);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                 "job-state");
    const int value = askEnum(request, "job-state");
    if (value < 0) {
        return std::nullopt;
    }
    return static_cast<ipp_jstate_t>(value);
}

bool CupsJob::printerStopped() const {
    ipp_t* request = newRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, *destination_);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                 "printer-state");
    // An unanswered request yields -1, which is not the stopped state. A silent scheduler
    // therefore leaves waitUntilDone polling until its limit.
    return askEnum(request, "printer-state") == IPP_PSTATE_STOPPED;
}

}  // namespace mfp::platform
