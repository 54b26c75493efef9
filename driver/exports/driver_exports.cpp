// The exports with a frame of their own: creating and destroying the device object, the status
// queries, and the exports that answer before taking the lock.
#include <memory>

#include "driver/device/device_selection.h"
#include "driver/exports/exports.h"
#include "driver/exports/frame.h"
#include "driver/result_codes.h"
#include "driver/transport/usb_scan_channel.h"

using namespace lumascan;

namespace {

bool IsSecondFamilyProduct(std::uint16_t productId) {
    return FamilyOfProduct(productId) == DeviceFamily::B;
}

}  // namespace

// Takes no lock and touches no shared data.
LUMASCAN_EXPORT std::uint8_t InitializeDriver() {
    return Guarded<std::uint8_t>(0, []() -> std::uint8_t {
        // A channel of its own, only to learn which device is attached; destroyed on return,
        // which closes the device file it opened.
        CUsbScanChannel channel;
        channel.OpenDevice();
        const std::uint16_t productId = channel.m_UsbProductId;

        if (auto scanner = CreateScannerForProduct(productId)) {
            // An object left by an earlier call without TerminateDriver (for instance one whose
            // TerminateDriver was refused during another process's scan job) is destroyed,
            // unless its scan thread may still run: then it is left as it is.
            if (gpScanner != nullptr && !gpScanner->HasScanThread()) {
                delete gpScanner;
            }
            gpScanner = scanner.release();
            gUsbProductId = productId;
            return 1;
        }
        if (gpScanner != nullptr && !IsNullDevice(*gpScanner)) {
            // No device now, but the object of an earlier call stays. The product id is the
            // one the search returned (0): CheckNVMData then answers at once instead of
            // checking a memory that is not there.
            gUsbProductId = productId;
            return 1;
        }
        if (gpScanner == nullptr) {
            gpScanner = CreateNullDevice().release();
        }
        return 0;
    });
}

LUMASCAN_EXPORT std::uint8_t TerminateDriver() {
    const char* name = __func__;
    return Guarded<std::uint8_t>(0, [name]() -> std::uint8_t {
        if (AcquireSYSControl(name) == 0) {
            return 0;
        }
        if (gpScanner != nullptr) {
            gpScanner->TerminateDriver();
            delete gpScanner;
            gpScanner = nullptr;
        }
        ReleaseSYSControl(name);
        return 1;
    });
}

// No lock. A refusal of the frame is reported first, on every call, for the object's life.
LUMASCAN_EXPORT std::uint8_t GetScannerStatus(std::uint8_t* s1, std::uint8_t* s2, std::uint8_t* s3,
                                              std::uint8_t* status) {
    return Guarded<std::uint8_t>(0, [&]() -> std::uint8_t {
        if (gpScanner == nullptr) {
            return 0;
        }
        if (const std::uint32_t code = gpScanner->dwFrameErrorCode; code != 0) {
            if (status != nullptr) {
                // Driver busy has a result code of its own; the others report their low byte
                // (129 stays 129, the lock's 2023 becomes kLockUnavailable).
                *status = code == result::kExtendedDriverBusy
                              ? static_cast<std::uint8_t>(result::kDriverBusy)
                              : static_cast<std::uint8_t>(code & 0xFF);
            }
            return 1;
        }
        return gpScanner->GetScannerStatus(s1, s2, s3, status);
    });
}

LUMASCAN_EXPORT std::uint8_t GetScannerStatusEx(std::uint8_t* s1, std::uint8_t* s2,
                                                std::uint8_t* s3, std::uint32_t* status) {
    return Guarded<std::uint8_t>(0, [&]() -> std::uint8_t {
        if (gpScanner == nullptr) {
            return 0;
        }
        if (const std::uint32_t code = gpScanner->dwFrameErrorCode; code != 0) {
            if (status != nullptr) {
                *status = code;
            }
            return 1;
        }
        return gpScanner->GetScannerStatusEx(s1, s2, s3, status);
    });
}

LUMASCAN_EXPORT std::uint8_t GetScannerAbility(SCANNER_ABILITY* ability) {
    return LockReleases(__func__,
                        [&](CScannerBase& scanner) { return scanner.GetScannerAbility(ability); });
}

LUMASCAN_EXPORT std::uint8_t GetScannerAbilityEx(SCANNER_ABILITY_EX* ability) {
    return LockReleases(
        __func__, [&](CScannerBase& scanner) { return scanner.GetScannerAbilityEx(ability); });
}

// While a scan job is open anywhere the buttons are not asked: success, record untouched.
LUMASCAN_EXPORT std::uint8_t ReadPushButton(std::uint32_t unused) {
    if (gpScanner != nullptr && ScanJobActive() != 0) {
        return 1;
    }
    return LockReleases(__func__,
                        [&](CScannerBase& scanner) { return scanner.ReadPushButton(unused); });
}

// Only the second family checks its non-volatile memory; every other product id passes at once,
// without the lock and without a device object (0 before any InitializeDriver).
LUMASCAN_EXPORT std::uint8_t CheckNVMData(NVM_INIT_RECORD* record) {
    if (!IsSecondFamilyProduct(gUsbProductId)) {
        return 1;
    }
    return LockOrZero(__func__,
                      [&](CScannerBase& scanner) { return scanner.CheckNVMData(record); });
}
