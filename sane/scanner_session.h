// One open scanner: the driver linked to the device, the options, and the scan in progress.
// Every device access goes through the driver library's exports, as any application's would.
//
// Threads: the frontend's calls (Start, Read, the destructor) hold callMutex_; a page's lines
// come from a PageReader thread; while a scan or a feeder job is open, a watchdog thread
// carries out a cancel. Cancel() itself only sets a flag, so that a frontend may call it from
// a signal handler (scanimage does) or from another thread. Driver calls that send commands
// hold channelMutex_, so that the watchdog's DoCancel never meets another command.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sane/sane.h>

#include "driver/records/identification_records.h"
#include "sane/options.h"
#include "sane/page_reader.h"

namespace lumascan::sane {

// Who the attached scanner is, as the driver reports it.
struct ScannerIdentity {
    std::string name;    // the model text with spaces made underscores: the SANE device name
    std::string vendor;
    std::string model;
    ScannerLimits limits;
};

// Links the driver to the attached scanner (InitializeDriver, InitializeScanner) and reads its
// identity; on failure the driver's code is in `code` and the driver is unlinked again.
// `present` tells whether a supported device was found at all (a busy one is).
bool LinkDriver(ScannerIdentity& identity, std::uint8_t& code, bool* present = nullptr);
void UnlinkDriver();
// The result code of the driver's last failure (GetScannerStatus).
std::uint8_t LastDriverCode();

class ScannerSession {
public:
    explicit ScannerSession(const ScannerIdentity& identity);
    ~ScannerSession();
    ScannerSession(const ScannerSession&) = delete;
    ScannerSession& operator=(const ScannerSession&) = delete;

    const ScannerIdentity& Identity() const { return identity_; }
    OptionSet& Options() { return options_; }
    bool Scanning() const { return scanning_.load(); }

    SANE_Status Parameters(SANE_Parameters& parameters) const;
    SANE_Status Start();
    SANE_Status Read(SANE_Byte* data, SANE_Int maximum, SANE_Int& length);
    // Non-blocking reads (saned uses them, so that it hears a cancel while the device is slow):
    // Read then answers at once, with no bytes when none are there, and the select file
    // descriptor becomes readable when lines, the page's end or a cancel are there.
    SANE_Status SetNonBlocking(bool nonBlocking);
    SANE_Status SelectFd(SANE_Int& fd) const;
    // SANE's cancel: asks, and returns at once; the scan ends within a few hundredths of a
    // second, and the next Read reports SANE_STATUS_CANCELLED.
    void Cancel();

private:
    SANE_Status Fail(std::uint8_t code, const char* during);
    SANE_Status StartLocked();
    SANE_Status SendParameters();
    SANE_Status SendGammaTables(const ScanRequest& request);
    SANE_Status ReadLocked(SANE_Byte* data, SANE_Int maximum, SANE_Int& length);
    // Ends the page (StopScan): the reader first, then the driver's scan.
    void EndPage();
    void EndJob();
    // A cancel: the driver's scan ends at once (DoCancel), then page and job.
    void EndAfterCancel();
    // DoCancel for the page in progress, once.
    void CancelPageInDriver();
    bool CancelAsked() const { return cancelRequested_.load(std::memory_order_acquire); }
    void StartWatchdog();
    void StopWatchdog();
    void Watch();

    ScannerIdentity identity_;
    OptionSet options_;
    bool relinkNeeded_ = false;  // the driver refused a call: its status stays until relinked
    // StartScan succeeded and StopScan is still due. Atomic: sane_control_option asks it
    // without taking part in the scan, while the watchdog may end the scan.
    std::atomic<bool> scanning_{false};
    bool jobOpen_ = false;       // a scan job (StartScanJob) is open
    bool jobForOnePage_ = false;  // it ends with its page (the flatbed's); a feeder's goes on
    bool cancelled_ = false;     // the last scan was cancelled: Read says so
    bool pageEnded_ = false;     // the last page was read to its end
    bool gammaSent_ = false;     // custom gamma tables went to the device in this session
    SCAN_PARAMETER parameter_{};
    std::unique_ptr<PageReader> reader_;
    std::vector<std::uint8_t> block_;
    std::size_t blockOffset_ = 0;

    std::mutex callMutex_;
    std::mutex channelMutex_;
    std::atomic<bool> cancelRequested_{false};
    bool nonBlocking_ = false;
    int readyFd_ = -1;  // an eventfd: something for Read to answer (see SetNonBlocking)
    bool pageActive_ = false;     // under channelMutex_: StartScan done, StopScan not yet
    bool pageCancelled_ = false;  // under channelMutex_: DoCancel done for this page
    std::thread watchdog_;
    std::mutex watchdogMutex_;
    std::condition_variable watchdogWake_;
    bool watchdogStop_ = false;  // under watchdogMutex_
};

}  // namespace lumascan::sane
