// What a device sends back, as the driver library and the settings library take it: INQUIRY
// images, sense data, flash information, firmware status, version texts, serial numbers,
// counters and the other records, each of any length (refused, short or whole) and any content;
// and what a scan, the NVRAM, the panel and the calibration read back: the scan window's
// geometry from any INQUIRY alignment units and any scan parameter record (zero resolutions
// included), image data of any length into ReadScan's ring, NVRAM records, LCD and panel
// information, LCD text, panel parameters, the shading format, calibration lines and raw data.
// The device is a device file in this process that accepts every command and answers every
// read from the fuzz input.
//
// Input: one byte choosing the device's USB ids, then operations (one byte each) interleaved
// with the answers to the reads they make: per read one byte (refused, short or whole), for a
// short read the length, then the bytes. An input that runs out is a device that went away.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include <stdlib.h>
#include <unistd.h>

#include "driver/exports/exports.h"
#include "driver/exports/frame.h"
#include "driver/records/flash_records.h"
#include "driver/records/identification_records.h"
#include "driver/records/calibration_records.h"
#include "driver/records/nvram_records.h"
#include "driver/records/panel_records.h"
#include "driver/records/scan_records.h"
#include "fuzz/fuzz_input.h"
#include "mfp/build_config.h"
#include "platform/clock.h"
#include "platform/device_file.h"
#include "platform/system_lock.h"
#include "settings/orvella.h"

namespace {

using mfp::fuzz::FuzzInput;
namespace platform = mfp::platform;

struct DeviceIds {
    std::uint16_t vendorId;
    std::uint16_t productId;
};

constexpr DeviceIds kDevices[] = {
    {mfp::build::kVendorIdV1, 0x2034}, {mfp::build::kVendorIdV2, 0x0B02},
    {mfp::build::kVendorIdV3, 0x9010}, {mfp::build::kVendorIdV4, 0x00D3},
    {mfp::build::kVendorIdV5, 0x0335}, {mfp::build::kVendorIdV5, 0x0336},
};

// The device's answers for the current input.
struct Answers {
    FuzzInput* input = nullptr;
    DeviceIds ids{};
};
Answers answers;

class AnsweringDeviceFile final : public platform::DeviceFile {
public:
    bool descriptor(platform::UsbDeviceDescriptor& out) override {
        out = {answers.ids.vendorId, answers.ids.productId, 0x0100, 0x0409};
        return true;
    }

    platform::TransferResult write(std::span<const std::uint8_t> data) override {
        return platform::TransferResult::done(data.size());
    }

    platform::TransferResult read(std::span<std::uint8_t> buffer) override {
        FuzzInput& input = *answers.input;
        if (input.empty()) {
            return platform::TransferResult::refused(19);  // ENODEV: the device went away
        }
        const std::uint8_t kind = input.byte();
        std::size_t count = buffer.size();
        if (kind < 16) {
            return platform::TransferResult::refused(5);  // EIO
        }
        if (kind < 112) {
            const std::uint32_t wanted = static_cast<std::uint32_t>(input.byte()) << 8 | input.byte();
            count = buffer.empty() ? 0 : wanted % (buffer.size() + 1);
        }
        const std::string bytes = input.bytes(count);
        std::copy(bytes.begin(), bytes.end(), buffer.begin());
        std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(bytes.size()),
                  buffer.begin() + static_cast<std::ptrdiff_t>(count), 0);
        return platform::TransferResult::done(count);
    }
};

class AnsweringDevice final : public platform::DeviceFileProvider {
public:
    std::unique_ptr<platform::DeviceFile> open(int index) override {
        return index == 0 ? std::make_unique<AnsweringDeviceFile>() : nullptr;
    }
    std::string name(int index) const override { return "fuzz" + std::to_string(index); }
};

// Every wait the driver makes passes at once. The scan thread and the application's thread
// use it together: a wait lets the other thread run for a moment, so that a ReadScan waiting
// for the ring gives the scan thread the time to read the device.
class InstantClock final : public platform::Clock {
public:
    std::uint32_t tickMs() override { return now_.load(); }
    void sleepMs(std::uint32_t milliseconds) override {
        now_ += milliseconds;
        std::this_thread::sleep_for(std::chrono::microseconds(5));
    }

private:
    std::atomic<std::uint32_t> now_{1000};
};

std::string lockName;

bool terminatedWithin(const char* text, std::size_t size) { return ::strnlen(text, size) < size; }

std::uint16_t number16(FuzzInput& input) {
    return static_cast<std::uint16_t>(input.byte() << 8 | input.byte());
}

// A scan parameter record of any content, with the caller's pixels and lines kept to sizes a
// quick run allocates, and resolutions from 0 to 1200 (odd ones included).
lumascan::SCAN_PARAMETER scanRecord(FuzzInput& input) {
    lumascan::SCAN_PARAMETER record{};
    const std::string bytes = input.bytes(sizeof record);
    std::memcpy(&record, bytes.data(), bytes.size());
    record.PixelsPerLine %= 2049;
    record.LinesPerImage %= 2049;
    record.Width %= 2049;
    record.XRes %= 1201;
    record.YRes %= 1201;
    return record;
}

// One page: the window set from the record, the scan started, the image read in calls of any
// size into buffers of exactly that size, and the scan stopped.
void scanPage(FuzzInput& input) {
    lumascan::SCAN_PARAMETER record = scanRecord(input);
    if (input.flag()) {
        StartScanJob();
    }
    if (SetScanParameter(&record) != 0 && StartScan() != 0) {
        const int reads = input.byte() % 8;
        for (int i = 0; i < reads; ++i) {
            std::vector<std::uint8_t> buffer(number16(input) % 65536);
            if (ReadScan(0, buffer.data(), static_cast<std::uint32_t>(buffer.size())) == 0) {
                break;
            }
        }
    }
    StopScan();
    StopScanJob();
}

void runOperation(std::uint8_t operation, FuzzInput& input) {
    switch (operation % 36) {
        case 20:
            scanPage(input);
            break;
        case 21: {
            lumascan::NVM_DATA nvm{};
            ReadNVMData(&nvm);
            break;
        }
        case 22: {
            std::vector<std::uint8_t> buffer(input.byte() * 2u);
            ReadNVRAM(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
            break;
        }
        case 23: {
            const std::uint16_t address = number16(input);
            std::vector<std::uint8_t> buffer(input.byte() * 2u);
            ReadNVRAMData(address, static_cast<std::uint16_t>(buffer.size()), buffer.data());
            break;
        }
        case 24: {
            lumascan::NVM_INIT_RECORD record{};
            record.dwInitCode = input.flag() ? 40 : 41;
            CheckNVMData(&record);
            break;
        }
        case 25: {
            lumascan::LCD_INFO info{};
            ReadLcdInformation(&info);
            break;
        }
        case 26: {
            // The text is as long as the device's panel information says (up to 65535 bytes).
            std::vector<char> text(65536);
            GetLCDText(text.data());
            break;
        }
        case 27: {
            std::vector<char> text(input.byte() + 4u);
            std::uint8_t length = static_cast<std::uint8_t>(text.size() - 4);
            GetLCD_String(text.data(), &length);
            break;
        }
        case 28: {
            std::uint8_t value = 0;
            GetControlPanelParm(input.byte() % 4, &value);
            break;
        }
        case 29: {
            std::uint8_t accessories[2] = {};
            DetectOtherAccessories(accessories, sizeof accessories);
            lumascan::BUTTON_INFO button{};
            InitialButton(&button);
            break;
        }
        case 30:
            DoCalibration(input.byte(), input.byte(), input.byte());
            break;
        case 31:
            ShadingCalibration(input.byte());
            break;
        case 32: {
            lumascan::RAW_DATA_INFO info{};
            GetRawDataInfo(&info);
            break;
        }
        case 33: {
            std::vector<std::uint8_t> buffer(number16(input) % 16384);
            std::uint32_t length = static_cast<std::uint32_t>(buffer.size());
            ReadPRNURaw(buffer.data(), &length);
            break;
        }
        case 34: {
            std::vector<std::uint8_t> buffer(number16(input) % 16384);
            GetBackgroundRaster(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
            break;
        }
        case 0:
            // A second InitializeDriver without TerminateDriver keeps the first object while
            // its scan thread runs (the leak checker would report it); a caller ends one
            // before the next.
            TerminateDriver();
            InitializeDriver();
            break;
        case 1:
            InitializeScanner();
            break;
        case 2: {
            lumascan::SCANNER_ABILITY ability{};
            GetScannerAbility(&ability);
            break;
        }
        case 3: {
            lumascan::SCANNER_ABILITY_EX ability{};
            GetScannerAbilityEx(&ability);
            break;
        }
        case 4: {
            lumascan::FIRMWARE_VERSION version{};
            GetFirmwareVersion(&version);
            break;
        }
        case 5: {
            lumascan::FLASH_INFO info{};
            ReadFlashRAMInfo(&info);
            break;
        }
        case 6: {
            lumascan::FIRMWARE_STATUS status{};
            DetectFirmwareStatus(&status);
            break;
        }
        case 7: {
            std::uint8_t format[32] = {};  // the calibration format record
            ReadCaliFormat(format);
            break;
        }
        case 8: {
            std::uint8_t s1 = 0, s2 = 0, s3 = 0;
            std::uint32_t status = 0;
            GetScannerStatusEx(&s1, &s2, &s3, &status);
            break;
        }
        case 9: {
            std::uint8_t buffer[512];
            ReadFlashRAMData(buffer, input.byte() * 2u, input.byte() % 4);
            break;
        }
        case 10: {
            std::uint8_t data[64] = {};
            WriteFlashRAMData(data, input.byte() % sizeof data, 2);
            break;
        }
        case 11:
            TerminateDriver();
            break;
        case 12: {
            char texts[4][64];
            std::memset(texts, 'x', sizeof texts);
            for (auto& text : texts) {
                text[63] = 0;
            }
            FUZZ_CHECK(Talmor_GetControllerVersion(texts[0], texts[1], texts[2], texts[3]) == 1);
            for (const auto& text : texts) {
                FUZZ_CHECK(terminatedWithin(text, sizeof text));
            }
            break;
        }
        case 13: {
            char serial[11];
            Talmor_GetSerialNumber(serial);
            FUZZ_CHECK(serial[10] == 0);
            break;
        }
        case 14: {
            char version[17];
            Talmor_GetEngineVersion(version);
            FUZZ_CHECK(version[16] == 0);
            break;
        }
        case 15: {
            std::uint32_t counter = 0;
            Talmor_GetTotalPageCounter(&counter);
            break;
        }
        case 16: {
            std::int32_t mode = -1;
            const std::int32_t result = Talmor_GetTonerInstallMode(&mode);
            FUZZ_CHECK(mode >= 0 && mode <= 255);
            (void)result;
            break;
        }
        case 17: {
            std::uint8_t nvram[89];
            Talmor_GetNVRAM(nvram);
            break;
        }
        case 18: {
            std::uint8_t parameters[96];
            Talmor_GetEngineParameter(parameters);
            break;
        }
        default: {
            std::uint8_t s1 = 0, s2 = 0, s3 = 0, status = 0;
            GetScannerStatus(&s1, &s2, &s3, &status);
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    // A lock of this process's own, so that a fuzz run shares nothing with other programs.
    lockName = "mfp_fuzz_device_answers_" + std::to_string(::getpid());
    ::setenv(lumascan::kLockNameVariable, lockName.c_str(), 1);
    // The raw calibration data are saved as a file: into a folder of this run's own.
    static char windowsFolder[] = "/tmp/mfp_fuzz_windows_XXXXXX";
    if (::mkdtemp(windowsFolder) != nullptr) {
        ::setenv("MFP_WINDOWS_DIR", windowsFolder, 1);
    }
    platform::setDeviceFileProvider(std::make_shared<AnsweringDevice>());
    platform::setClock(std::make_shared<InstantClock>());
    lumascan::AttachProcess();
    std::atexit([] {
        lumascan::DetachProcess();
        platform::SystemLock::remove(lockName);
        std::filesystem::remove_all(windowsFolder);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    answers.input = &input;
    answers.ids = kDevices[input.byte() % std::size(kDevices)];
    for (int operations = 0; operations < 24 && !input.empty(); ++operations) {
        runOperation(input.byte(), input);
    }
    // The next input starts with no device object, as a fresh process does.
    TerminateDriver();
    answers.input = nullptr;
    return 0;
}
