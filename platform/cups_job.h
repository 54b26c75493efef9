// One CUPS job: created with its settings, given one PDF file, followed until the printer is
// done with it, and cancelled when it must not print.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/cups_destination.h"

namespace mfp::platform {

using JobOptions = std::vector<std::pair<std::string, std::string>>;

class CupsJob {
public:
    // Null when the queue takes no job.
    static std::unique_ptr<CupsJob> create(std::shared_ptr<CupsDestination> destination,
                                           const std::string& title, const JobOptions& options);

    CupsJob(std::shared_ptr<CupsDestination> destination, int id)
        : destination_(std::move(destination)), id_(id) {}

    // Sends the job's one and only document.
    bool sendPdf(const std::string& documentName, std::span<const std::uint8_t> file);

    // True once the printer has completed the job, or when it is still queued after the wait
    // (MFP_PRINT_WAIT_SECONDS, 120 by default). False when the job was stopped, aborted or
    // cancelled, or when it waits in a stopped queue; such a job is cancelled so that it does
    // not print later.
    bool waitUntilDone();

    void cancel();

private:
    // Nothing when the scheduler does not say.
    std::optional<ipp_jstate_t> state() const;
    bool printerStopped() const;

    std::shared_ptr<CupsDestination> destination_;
    int id_;
};

}  // namespace mfp::platform
