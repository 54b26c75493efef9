// One open scanner: the driver linked to the device, the options, and the scan in progress.
// Every device access goes through the driver library's exports, as any application's would.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <sane/sane.h>

#include "driver/records/identification_records.h"
#include "sane/options.h"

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
bool LinkDriver(ScannerIdentity& identity, std::uint8_t& code);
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
    bool Scanning() const { return scanning_; }

    SANE_Status Parameters(SANE_Parameters& parameters) const;
    SANE_Status Start();
    SANE_Status Read(SANE_Byte* data, SANE_Int maximum, SANE_Int& length);
    void Cancel();

private:
    SANE_Status Fail(std::uint8_t code, const char* during);
    SANE_Status SendParameters();
    // Reads as many whole lines as `room` bytes hold (at least one) into `target`.
    SANE_Status FetchLines(SANE_Byte* target, std::size_t room, SANE_Int& length);
    void EndPage();
    void EndJob();

    ScannerIdentity identity_;
    OptionSet options_;
    bool relinkNeeded_ = false;  // the driver refused a call: its status stays until relinked
    bool scanning_ = false;      // StartScan succeeded and StopScan is still due
    bool jobOpen_ = false;       // a feeder job (StartScanJob) is open
    bool cancelled_ = false;
    bool pageEnded_ = false;     // the last page was read to its end
    SCAN_PARAMETER parameter_{};
    std::uint32_t bytesPerLine_ = 0;
    std::uint32_t linesLeft_ = 0;
    int sampleBytes_ = 1;
    std::vector<std::uint8_t> lines_;
    std::size_t linesOffset_ = 0;
};

}  // namespace lumascan::sane
