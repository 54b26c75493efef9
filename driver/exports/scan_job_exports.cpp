// The scan-job exports: a process holds the system-wide lock from the start of its scan job
// (or of a single scan) to its end, and the job flag turns every other locked call away.
#include "driver/exports/exports.h"
#include "driver/exports/frame.h"

using namespace lumascan;

namespace {

bool ThisProcessHasJob() {
    return ScanJobActive() != 0 && gJobOwner != 0;
}

}  // namespace

// The lock stays held, also when the operation fails, until StopScanJob.
LUMASCAN_EXPORT std::uint8_t StartScanJob() {
    const char* name = __func__;
    return Guarded<std::uint8_t>(0, [name]() -> std::uint8_t {
        ForgetJobClearedElsewhere();
        if (gpScanner == nullptr || AcquireSYSControl(name) == 0) {
            return 0;
        }
        gJobOwner = 1;
        SetScanJobActive(1);
        gPerCallLock = 0;
        return gpScanner->StartScanJob();
    });
}

// Outside a job, a single scan holds the lock until StopScan.
LUMASCAN_EXPORT std::uint8_t StartScan() {
    const char* name = __func__;
    return Guarded<std::uint8_t>(0, [name]() -> std::uint8_t {
        ForgetJobClearedElsewhere();
        if (gpScanner == nullptr) {
            return 0;
        }
        if (gPerCallLock == 0) {
            return gpScanner->StartScan();
        }
        if (AcquireSYSControl(name) == 0) {
            return 0;
        }
        if (gpScanner->StartScanJob() == 0) {
            return 0;  // the lock stays held; StopScan releases it
        }
        gJobOwner = 1;
        SetScanJobActive(1);
        return gpScanner->StartScan() != 0 ? 1 : 0;
    });
}

LUMASCAN_EXPORT std::uint8_t StopScan() {
    const char* name = __func__;
    return Guarded<std::uint8_t>(0, [name]() -> std::uint8_t {
        ForgetJobClearedElsewhere();
        if (gpScanner == nullptr) {
            return 0;
        }
        if (ThisProcessHasJob()) {
            if (gPerCallLock == 0) {
                return gpScanner->StopScan();  // one page of a job: the job goes on
            }
            const bool stopped = gpScanner->StopScan() != 0;
            const bool jobStopped = stopped && gpScanner->StopScanJob() != 0;
            SetScanJobActive(0);
            gJobOwner = 0;
            ReleaseSYSControl(name);
            return stopped && jobStopped ? 1 : 0;
        }
        if (gPerCallLock != 0) {
            ReleaseSYSControl(name);
        }
        return 1;
    });
}

LUMASCAN_EXPORT std::uint8_t StopScanJob() {
    const char* name = __func__;
    return Guarded<std::uint8_t>(0, [name]() -> std::uint8_t {
        ForgetJobClearedElsewhere();
        if (gpScanner == nullptr) {
            return 0;
        }
        std::uint8_t result = 1;
        if (ThisProcessHasJob()) {
            result = gpScanner->StopScanJob();
            SetScanJobActive(0);
            gJobOwner = 0;
            gPerCallLock = 1;
        }
        ReleaseSYSControl(name);
        return result;
    });
}

// Ends this process's running scan; outside its own job it does nothing. No lock.
LUMASCAN_EXPORT void DoCancel() {
    Guarded<int>(0, []() -> int {
        ForgetJobClearedElsewhere();
        if (gpScanner != nullptr && ThisProcessHasJob()) {
            gpScanner->DoCancel();
        }
        return 0;
    });
}
