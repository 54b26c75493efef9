// What a device sends back, as the driver library and the settings library take it: INQUIRY
// images, sense data, flash information, firmware status, version texts, serial numbers,
// counters and the other records, each of any length (refused, short or whole) and any content;
// and what a scan, the NVRAM, the panel and the calibration read back: the scan window's
// geometry from any INQUIRY alignment units and any scan parameter record (zero resolutions
// included), image data of any length into ReadScan's ring, NVRAM records, the NVRAM test,
// initialisation and repair, LCD and panel information, LCD text, panel parameters, the shading
// format, calibration lines and raw data, the service reads and the debug log.
// The device is a device file in this process that accepts every command and answers every
// read from the fuzz input. Besides the sanitizers, the oracles of fuzz/device_oracle.h watch
// every export call: no success after a read that did not arrive whole, no NVRAM byte written
// that the device did not send or the caller did not give, no caller buffer written beyond its
// record.
//
// Input: one byte choosing the device's USB ids, then operations (one byte each) interleaved
// with the answers to the reads they make: per read one byte (refused, short or whole), for a
// short read the length, then the bytes. An input that runs out is a device that went away.
#include <stdlib.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "driver/exports/exports.h"
#include "driver/exports/frame.h"
#include "driver/records/calibration_records.h"
#include "driver/records/family_b_records.h"
#include "driver/records/flash_records.h"
#include "driver/records/identification_records.h"
#include "driver/records/nvram_records.h"
#include "driver/records/panel_records.h"
#include "driver/records/scan_records.h"
#include "driver/records/service_records.h"
#include "fuzz/device_oracle.h"
#include "fuzz/fuzz_input.h"
#include "mfp/build_config.h"
#include "platform/clock.h"
#include "platform/device_file.h"
#include "platform/system_lock.h"
#include "settings/orvella.h"

namespace {

using mfp::fuzz::DeviceOracle;
using mfp::fuzz::FuzzInput;
using mfp::fuzz::GuardedBuffer;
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

DeviceOracle oracle;

// One open device file: one transfer of the driver's channel (block, data, status, and the
// REQUEST SENSE that may follow), told to the oracle as it goes.
class AnsweringDeviceFile final : public platform::DeviceFile {
public:
    ~AnsweringDeviceFile() override { endDataIn(); }

    bool descriptor(platform::UsbDeviceDescriptor& out) override {
        out = {answers.ids.vendorId, answers.ids.productId, 0x0100, 0x0409};
        return true;
    }

    platform::TransferResult write(std::span<const std::uint8_t> data) override {
        if (sendLength_ > 0) {
            // The data of a SEND.
            oracle.dataOut(block_[2], data);
            sendLength_ = 0;
        } else {
            endDataIn();
            startCommand(data);
        }
        return platform::TransferResult::done(data.size());
    }

    platform::TransferResult read(std::span<std::uint8_t> buffer) override {
        FuzzInput& input = *answers.input;
        if (input.empty()) {
            endDataIn();
            return platform::TransferResult::refused(19);  // ENODEV: the device went away
        }
        const std::uint8_t kind = input.byte();
        std::size_t count = buffer.size();
        if (kind < 16) {
            endDataIn();
            return platform::TransferResult::refused(5);  // EIO
        }
        if (kind < 112) {
            const std::uint32_t wanted =
                static_cast<std::uint32_t>(input.byte()) << 8 | input.byte();
            count = buffer.empty() ? 0 : wanted % (buffer.size() + 1);
        }
        const std::string bytes = input.bytes(count);
        std::copy(bytes.begin(), bytes.end(), buffer.begin());
        std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(bytes.size()),
                  buffer.begin() + static_cast<std::ptrdiff_t>(count), 0);
        if (dataInOpen_) {
            received_.insert(received_.end(), buffer.begin(),
                             buffer.begin() + static_cast<std::ptrdiff_t>(count));
            // The channel asks again for what is missing; an empty read or a whole phase ends it.
            if (count == 0 || received_.size() >= expectedIn_) {
                endDataIn();
            }
        }
        return platform::TransferResult::done(count);
    }

private:
    // The command block: what it sends out and what it expects back.
    void startCommand(std::span<const std::uint8_t> block) {
        std::fill(block_.begin(), block_.end(), 0);
        std::copy_n(block.begin(), std::min(block.size(), block_.size()), block_.begin());
        const std::uint8_t opcode = block_[0];
        const std::uint32_t length24 =
            static_cast<std::uint32_t>(block_[6]) << 16 | block_[7] << 8 | block_[8];
        expectedIn_ = 0;
        if (opcode == 0x28) {
            expectedIn_ = block_[2] == 0x00 ? length24 << 8 | block_[9] : length24;
        } else if (opcode == 0x12 || opcode == 0x03 || opcode == 0x08) {
            expectedIn_ = block_[4];
        } else if (opcode == 0x2A) {
            sendLength_ = length24;
        }
        received_.clear();
        dataInOpen_ = expectedIn_ > 0;
    }

    void endDataIn() {
        if (dataInOpen_) {
            dataInOpen_ = false;
            oracle.dataInEnded(block_[0], block_[2], expectedIn_, received_);
        }
    }

    std::array<std::uint8_t, 10> block_{};
    std::size_t expectedIn_ = 0;
    std::size_t sendLength_ = 0;
    bool dataInOpen_ = false;
    std::vector<std::uint8_t> received_;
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

bool terminatedWithin(const char* text, std::size_t size) {
    return ::strnlen(text, size) < size;
}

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

// One export call under the oracles: success only after whole reads, and every caller buffer
// given still inside its guard zones afterwards.
template <typename Call>
std::uint8_t call(const char* name, Call&& body,
                  std::initializer_list<const GuardedBuffer*> buffers = {}) {
    oracle.beginCall(name);
    const std::uint8_t result = body();
    oracle.endCall(result != 0);
    for (const GuardedBuffer* buffer : buffers) {
        buffer->check(name);
    }
    return result;
}

// A record of the export's type in a guarded buffer of exactly its size.
template <typename Record>
struct GuardedRecord {
    GuardedBuffer buffer{sizeof(Record)};
    Record* get() { return buffer.as<Record>(); }
};

// One page: the window set from the record, the scan started, the image read in calls of any
// size into buffers of exactly that size, and the scan stopped.
void scanPage(FuzzInput& input) {
    GuardedRecord<lumascan::SCAN_PARAMETER> record;
    *record.get() = scanRecord(input);
    if (input.flag()) {
        call("StartScanJob", [] { return StartScanJob(); });
    }
    if (call("SetScanParameter", [&] { return SetScanParameter(record.get()); },
             {&record.buffer}) != 0 &&
        call("StartScan", [] { return StartScan(); }) != 0) {
        const int reads = input.byte() % 8;
        for (int i = 0; i < reads; ++i) {
            GuardedBuffer buffer(number16(input) % 65536);
            const auto size = static_cast<std::uint32_t>(buffer.size());
            if (call("ReadScan", [&] { return ReadScan(0, buffer.data(), size); }, {&buffer}) ==
                0) {
                break;
            }
        }
    }
    call("StopScan", [] { return StopScan(); });
    call("StopScanJob", [] { return StopScanJob(); });
}

// Identity texts for the NVRAM build: rows of the model table (both products), or any bytes.
lumascan::NVM_INIT_RECORD identityRecord(FuzzInput& input) {
    static constexpr const char* kIdentities[] = {"06B2D0100A68bcdfg", "06b2d2210a64xyz12",
                                                  "06B2D0100A68bcdfh"};
    lumascan::NVM_INIT_RECORD record{};
    record.dwInitCode = input.flag() ? 40 : 41;
    const std::uint8_t choice = input.byte();
    if (choice < 3 * 64) {
        std::memcpy(record.szDeviceId, kIdentities[choice % 3], 17);
    } else {
        const std::string text = input.text(sizeof record.szDeviceId);
        std::memcpy(record.szDeviceId, text.data(), text.size());
    }
    record.bProfileSelector = input.byte();
    return record;
}

// The NVRAM and service operations the first table of operations has no room for.
void runExtendedOperation(std::uint8_t operation, FuzzInput& input) {
    switch (operation % 16) {
        case 0:
            call("TestNVM", [] { return TestNVM(); });
            break;
        case 1: {
            GuardedRecord<lumascan::NVM_INIT_RECORD> record;
            *record.get() = identityRecord(input);
            oracle.beginCall("SetRepairValueToNVRam", /*repair=*/true);
            const std::uint8_t result = SetRepairValueToNVRam(record.get());
            oracle.endCall(result != 0);
            record.buffer.check("SetRepairValueToNVRam");
            break;
        }
        case 2: {
            GuardedRecord<lumascan::NVM_INIT_RECORD> record;
            *record.get() = identityRecord(input);
            call("InitializeNVM", [&] { return InitializeNVM(record.get()); }, {&record.buffer});
            break;
        }
        case 3: {
            GuardedRecord<lumascan::EDGE_DATA> edges;
            const std::uint8_t source = input.byte() % 7;
            call("ReadEdgeData", [&] { return ReadEdgeData(edges.get(), source); },
                 {&edges.buffer});
            call("SendEdgeData", [&] { return SendEdgeData(edges.get(), source); },
                 {&edges.buffer});
            break;
        }
        case 4: {
            GuardedRecord<lumascan::COLOR_MATRIX> matrix;
            call("GetColorMatrix", [&] { return GetColorMatrix(matrix.get()); }, {&matrix.buffer});
            break;
        }
        case 5: {
            GuardedBuffer value(1);
            const std::uint16_t address = number16(input);
            call("ReadAsicRegister", [&] { return ReadAsicRegister(address, value.data()); },
                 {&value});
            break;
        }
        case 6: {
            GuardedRecord<std::uint32_t> count;
            call("ReadAppList", [&] { return ReadAppList(count.get()); }, {&count.buffer});
            break;
        }
        case 7: {
            GuardedBuffer state(1);
            call("GetLightStatus", [&] { return GetLightStatus(state.data()); }, {&state});
            GuardedBuffer feeder(1);
            call("GetADFStatus", [&] { return GetADFStatus(feeder.data()); }, {&feeder});
            break;
        }
        case 8: {
            GuardedRecord<lumascan::PRINTABLE_AREA> area;
            call("ReadPrintableArea", [&] { return ReadPrintableArea(area.get()); },
                 {&area.buffer});
            break;
        }
        case 9: {
            GuardedRecord<std::uint32_t> magnification;
            call("GetImageVerticalMag", [&] { return GetImageVerticalMag(magnification.get()); },
                 {&magnification.buffer});
            GuardedRecord<std::uint32_t> first;
            GuardedRecord<std::uint32_t> second;
            call("GetImgSkewDegree", [&] { return GetImgSkewDegree(first.get(), second.get()); },
                 {&first.buffer, &second.buffer});
            GuardedRecord<std::uint16_t> low;
            GuardedRecord<std::uint16_t> high;
            call("GetAdjEdgeData", [&] { return GetAdjEdgeData(low.get(), high.get()); },
                 {&low.buffer, &high.buffer});
            break;
        }
        case 10:
            call("SaveFirmDebug", [] { return SaveFirmDebug(); });
            break;
        case 11: {
            GuardedRecord<lumascan::NVM_INIT_RECORD> record;
            *record.get() = identityRecord(input);
            call("CheckNVMData", [&] { return CheckNVMData(record.get()); }, {&record.buffer});
            break;
        }
        case 12: {
            // A whole NVRAM read at any address, as a service program reads the memory.
            GuardedBuffer memory(input.flag() ? 2048 : input.byte());
            const auto length = static_cast<std::uint32_t>(memory.size());
            call("ReadNVRAM", [&] { return ReadNVRAM(memory.data(), length); }, {&memory});
            break;
        }
        default: {
            std::uint8_t s1 = 0, s2 = 0, s3 = 0, status = 0;
            GetScannerStatus(&s1, &s2, &s3, &status);
            break;
        }
    }
}

void runOperation(std::uint8_t operation, FuzzInput& input) {
    switch (operation % 36) {
        case 19:
            runExtendedOperation(input.byte(), input);
            break;
        case 20:
            scanPage(input);
            break;
        case 21: {
            GuardedRecord<lumascan::NVM_DATA> nvm;
            call("ReadNVMData", [&] { return ReadNVMData(nvm.get()); }, {&nvm.buffer});
            break;
        }
        case 22: {
            GuardedBuffer buffer(input.byte() * 2u);
            const auto length = static_cast<std::uint32_t>(buffer.size());
            call("ReadNVRAM", [&] { return ReadNVRAM(buffer.data(), length); }, {&buffer});
            break;
        }
        case 23: {
            const std::uint16_t address = number16(input);
            GuardedBuffer buffer(input.byte() * 2u);
            const auto length = static_cast<std::uint16_t>(buffer.size());
            call("ReadNVRAMData", [&] { return ReadNVRAMData(address, length, buffer.data()); },
                 {&buffer});
            break;
        }
        case 24: {
            GuardedRecord<lumascan::NVM_INIT_RECORD> record;
            record.get()->dwInitCode = input.flag() ? 40 : 41;
            call("CheckNVMData", [&] { return CheckNVMData(record.get()); }, {&record.buffer});
            break;
        }
        case 25: {
            GuardedRecord<lumascan::LCD_INFO> info;
            call("ReadLcdInformation", [&] { return ReadLcdInformation(info.get()); },
                 {&info.buffer});
            break;
        }
        case 26: {
            // The record of two display lines; the panel information names the text's length.
            GuardedBuffer text(lumascan::kLcdTextRecordLength);
            call("GetLCDText", [&] { return GetLCDText(reinterpret_cast<char*>(text.data())); },
                 {&text});
            break;
        }
        case 27: {
            // The capacity in the length byte; the first 4 bytes are cleared whatever it is.
            const std::uint8_t capacity = input.byte();
            GuardedBuffer text(std::max<std::size_t>(capacity, 4));
            GuardedRecord<std::uint8_t> length;
            *length.get() = capacity;
            call("GetLCD_String",
                 [&] { return GetLCD_String(reinterpret_cast<char*>(text.data()), length.get()); },
                 {&text, &length.buffer});
            break;
        }
        case 28: {
            GuardedBuffer value(1);
            const std::uint8_t index = input.byte() % 4;
            call("GetControlPanelParm", [&] { return GetControlPanelParm(index, value.data()); },
                 {&value});
            break;
        }
        case 29: {
            GuardedBuffer accessories(input.byte() % 9);
            const auto size = static_cast<std::uint16_t>(accessories.size());
            call("DetectOtherAccessories",
                 [&] { return DetectOtherAccessories(accessories.data(), size); }, {&accessories});
            GuardedRecord<lumascan::BUTTON_INFO> button;
            call("InitialButton", [&] { return InitialButton(button.get()); }, {&button.buffer});
            break;
        }
        case 30: {
            const std::uint8_t a = input.byte(), b = input.byte(), c = input.byte();
            call("DoCalibration", [&] { return DoCalibration(a, b, c); });
            break;
        }
        case 31: {
            const std::uint8_t mode = input.byte();
            call("ShadingCalibration", [&] { return ShadingCalibration(mode); });
            break;
        }
        case 32: {
            GuardedRecord<lumascan::RAW_DATA_INFO> info;
            call("GetRawDataInfo", [&] { return GetRawDataInfo(info.get()); }, {&info.buffer});
            break;
        }
        case 33: {
            GuardedBuffer buffer(number16(input) % 16384);
            GuardedRecord<std::uint32_t> length;
            *length.get() = static_cast<std::uint32_t>(buffer.size());
            call("ReadPRNURaw", [&] { return ReadPRNURaw(buffer.data(), length.get()); },
                 {&buffer, &length.buffer});
            break;
        }
        case 34: {
            GuardedBuffer buffer(number16(input) % 16384);
            const auto size = static_cast<std::uint32_t>(buffer.size());
            call("GetBackgroundRaster", [&] { return GetBackgroundRaster(buffer.data(), size); },
                 {&buffer});
            break;
        }
        case 0:
            // A second InitializeDriver without TerminateDriver keeps the first object while
            // its scan thread runs (the leak checker would report it); a caller ends one
            // before the next.
            call("TerminateDriver", [] { return TerminateDriver(); });
            call("InitializeDriver", [] { return InitializeDriver(); });
            break;
        case 1:
            call("InitializeScanner", [] { return InitializeScanner(); });
            break;
        case 2: {
            GuardedRecord<lumascan::SCANNER_ABILITY> ability;
            call("GetScannerAbility", [&] { return GetScannerAbility(ability.get()); },
                 {&ability.buffer});
            break;
        }
        case 3: {
            GuardedRecord<lumascan::SCANNER_ABILITY_EX> ability;
            call("GetScannerAbilityEx", [&] { return GetScannerAbilityEx(ability.get()); },
                 {&ability.buffer});
            break;
        }
        case 4: {
            GuardedRecord<lumascan::FIRMWARE_VERSION> version;
            call("GetFirmwareVersion", [&] { return GetFirmwareVersion(version.get()); },
                 {&version.buffer});
            break;
        }
        case 5: {
            GuardedRecord<lumascan::FLASH_INFO> info;
            call("ReadFlashRAMInfo", [&] { return ReadFlashRAMInfo(info.get()); }, {&info.buffer});
            break;
        }
        case 6: {
            GuardedRecord<lumascan::FIRMWARE_STATUS> status;
            call("DetectFirmwareStatus", [&] { return DetectFirmwareStatus(status.get()); },
                 {&status.buffer});
            break;
        }
        case 7: {
            GuardedBuffer format(32);  // the calibration format record
            call("ReadCaliFormat", [&] { return ReadCaliFormat(format.data()); }, {&format});
            break;
        }
        case 8: {
            std::uint8_t s1 = 0, s2 = 0, s3 = 0;
            std::uint32_t status = 0;
            GetScannerStatusEx(&s1, &s2, &s3, &status);
            break;
        }
        case 9: {
            GuardedBuffer buffer(input.byte() * 2u);
            const auto size = static_cast<std::uint32_t>(buffer.size());
            const std::uint8_t region = input.byte() % 4;
            call("ReadFlashRAMData", [&] { return ReadFlashRAMData(buffer.data(), size, region); },
                 {&buffer});
            break;
        }
        case 10: {
            std::uint8_t data[64] = {};
            const std::uint32_t size = input.byte() % sizeof data;
            call("WriteFlashRAMData", [&] { return WriteFlashRAMData(data, size, 2); });
            break;
        }
        case 11:
            call("TerminateDriver", [] { return TerminateDriver(); });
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
            // The toner mode is carried across an update: only a whole answer is one.
            std::int32_t mode = -1;
            oracle.beginCall("Talmor_GetTonerInstallMode");
            const std::int32_t result = Talmor_GetTonerInstallMode(&mode);
            oracle.endCall(result == 1);
            FUZZ_CHECK(mode >= 0 && mode <= 255);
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
    // The debug log is saved into the temporary folder, the NVRAM profile read from the root
    // folder: both in this run's own folder.
    ::setenv("TMPDIR", windowsFolder, 1);
    ::setenv("MFP_ROOT_DIR", windowsFolder, 1);
    ::setenv("MFP_MACHINE_SETTINGS", (std::string(windowsFolder) + "/machine.ini").c_str(), 1);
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
    oracle.reset();
    for (int operations = 0; operations < 24 && !input.empty(); ++operations) {
        runOperation(input.byte(), input);
    }
    // The next input starts with no device object, as a fresh process does.
    call("TerminateDriver", [] { return TerminateDriver(); });
    answers.input = nullptr;
    return 0;
}
