// The service command's entry points beside the exports, in the same frame.
#include "driver/exports/service_entry.h"

#include "driver/device/mfp_scanner.h"
#include "driver/exports/frame.h"

namespace lumascan {

std::uint8_t RestoreNVRAM(const std::uint8_t* image) {
    return LockOrZero(__func__, [&](CScannerBase& scanner) -> std::uint8_t {
        // The null device has no memory to write.
        auto* device = dynamic_cast<CMfpScanner*>(&scanner);
        return device != nullptr && image != nullptr ? device->WriteNVRAMImage(image) : 0;
    });
}

}  // namespace lumascan
