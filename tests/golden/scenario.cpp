// The fixed scenario of the golden traces, in the order of an update with a scan session in
// the middle: the settings library exports the user settings and reads the toner mode and the
// controller version; the driver links, identifies the device, reads its abilities, scans one
// small page in each image type, calibrates, reads the NVRAM and the panel, and writes one
// firmware image with its byte sum; the settings library imports the settings again.
//
// Every model runs the same calls; what a family does not have shows as calls without
// exchanges, and a product the driver does not take shows as a failed link.
#include "tests/golden/scenario.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "driver/exports/exports.h"
#include "driver/exports/frame.h"
#include "driver/records/calibration_records.h"
#include "driver/records/flash_records.h"
#include "driver/records/identification_records.h"
#include "driver/records/nvram_records.h"
#include "driver/records/panel_records.h"
#include "driver/records/scan_records.h"
#include "platform/clock.h"
#include "platform/device_file.h"
#include "settings/orvella.h"
#include "sim/device_factory.h"
#include "sim/firmware_image.h"
#include "sim/in_process_device_files.h"
#include "sim/model_table.h"
#include "tests/golden/still_clock.h"
#include "tests/golden/trace_text.h"

namespace mfp::golden {

namespace {

using lumascan::BUTTON_INFO;
using lumascan::FIRMWARE_STATUS;
using lumascan::FIRMWARE_VERSION;
using lumascan::FLASH_INFO;
using lumascan::LCD_INFO;
using lumascan::NVM_DATA;
using lumascan::RAW_DATA_CONTROL;
using lumascan::RAW_DATA_INFO;
using lumascan::SCAN_PARAMETER;
using lumascan::SCANNER_ABILITY;
using lumascan::SCANNER_ABILITY_EX;

constexpr std::uint8_t kFirmwareRegion = 2;
constexpr std::uint32_t kLargestFirmwareRegion = 16 * 1024 * 1024;
constexpr std::size_t kFirmwareImageLength = 0x30000;  // the rest of the region is padding
constexpr const char* kNewFirmwareVersion = "2.00";
constexpr std::size_t kNvramLength = 2048;
constexpr std::size_t kShownText = 64;
constexpr std::uint8_t kImageDataType = 0;

// One small page of each image type (the bilevel type once per halftone kind, gray and colour
// once per depth): a strip of the test chart's ramps, 4 inches wide and 0.2 inch long, where the
// gray ramp meets the colour ramp (mid-tones, on which the halftones differ), at 100 dpi,
// scanned at 150 dpi and resampled. The device sends (60 + 6) x 150 / 300 = 33 lines, less than
// the 50 lines of one image read, so the scan thread makes exactly one read per page, and it
// makes it before ReadScan can return the page: the exchanges of a page never depend on how the
// two threads are scheduled.
struct PageKind {
    const char* name;
    std::uint8_t imageType;
    std::uint8_t bitsPerPixel;
    std::uint8_t halftonePattern;
};

constexpr PageKind kPages[] = {
    {"threshold, 1 bit", 0, 1, 0},       {"ordered dither, 1 bit", 1, 1, 0},
    {"error diffusion, 1 bit", 1, 1, 2}, {"gray, 8 bits", 2, 8, 0},
    {"gray, 16 bits", 2, 16, 0},         {"colour, 24 bits", 4, 24, 0},
    {"colour, 48 bits", 4, 48, 0},
};
constexpr std::uint16_t kPageResolution = 100;
constexpr std::uint16_t kPageLeft = 600;  // in 1/300 inch
constexpr std::uint16_t kPageTop = 120;
constexpr std::uint16_t kPageWidth = 1200;
constexpr std::uint16_t kPageLength = 60;

template <typename Record>
std::span<const std::uint8_t> bytesOf(const Record& record) {
    return {reinterpret_cast<const std::uint8_t*>(&record), sizeof record};
}

// The text in a caller's buffer up to its terminator (at most `capacity` bytes), quoted, with
// bytes outside printable ASCII escaped.
std::string quoted(const char* text, std::size_t capacity) {
    std::string result = "\"";
    for (std::size_t i = 0; i < capacity && text[i] != '\0'; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (i == kShownText) {
            result += "...";
            break;
        }
        if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
            result += static_cast<char>(byte);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            result += escaped;
        }
    }
    return result + "\"";
}

std::string numbered(const char* what, long long value) {
    return std::string(what) + " " + std::to_string(value);
}

class Scenario {
public:
    Scenario(std::shared_ptr<sim::DeviceModel> device, const sim::ModelEntry& model,
             std::filesystem::path workFolder)
        : device_(std::move(device)), model_(model), workFolder_(std::move(workFolder)) {}

    std::string run() {
        char product[8];
        std::snprintf(product, sizeof product, "0x%04x", model_.productId);
        trace_.comment("Golden trace of the simulated " + std::string(model_.productText) +
                       " (product " + product + ", family " +
                       (model_.family == sim::ModelFamily::A ? "A" : "B") + ").");
        trace_.comment(
            "Calls of tests/golden/scenario.cpp, each followed by the exchanges it caused:");
        trace_.comment(
            "command block, data out and in (whole up to 16 bytes, else length and CRC-32),");
        trace_.comment(
            "status. Regenerate with scripts/update-golden-traces.sh and say in the commit");
        trace_.comment("why the exchanges changed (docs/golden-traces.md).");
        exchanges();  // none yet: a device that talks on its own would show here

        settingsExport();
        if (link()) {
            identification();
            abilities();
            pages();
            calibration();
            nonVolatileMemory();
            panel();
            firmwareWrite();
        }
        call("TerminateDriver", TerminateDriver());
        settingsImport();
        return trace_.text();
    }

private:
    // Writes the exchanges since the last call of this, and forgets them.
    // Writes the exchanges since the last call of this, and forgets them; returns how many
    // image reads were among them.
    std::size_t exchanges() {
        const auto recorded = device_->exchanges();
        device_->clearLog();
        trace_.exchanges(recorded);
        if (device_->droppedExchanges() != 0) {
            trace_.remark("the device's log dropped " +
                          std::to_string(device_->droppedExchanges()) +
                          " exchanges: this trace is incomplete");
        }
        return static_cast<std::size_t>(
            std::count_if(recorded.begin(), recorded.end(), [](const sim::Exchange& exchange) {
                return exchange.block.isRead() && exchange.block.dataType() == kImageDataType;
            }));
    }

    void call(std::string_view name, long long result, std::string_view details = {}) {
        trace_.call(name, result, details);
        exchanges();
    }

    std::string settingsFile() const { return (workFolder_ / "TalmorConfig.txt").string(); }

    std::string settingsFileDigest() const {
        std::ifstream file(settingsFile(), std::ios::binary);
        if (!file) {
            return "no file";
        }
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), {});
        return "file " + digest(bytes);
    }

    void controllerVersion() {
        char texts[4][64] = {};
        const auto result = Talmor_GetControllerVersion(texts[0], texts[1], texts[2], texts[3]);
        std::string details;
        for (const auto& text : texts) {
            details += (details.empty() ? "" : " ") + quoted(text, sizeof text);
        }
        call("Talmor_GetControllerVersion", result, details);
    }

    void settingsExport() {
        trace_.section("Settings export (the update launcher, before the update)");
        const auto result = Talmor_GetConfigFile(settingsFile().c_str());
        call("Talmor_GetConfigFile", result, settingsFileDigest());
        tonerMode_ = -1;
        const auto modeResult = Talmor_GetTonerInstallMode(&tonerMode_);
        call("Talmor_GetTonerInstallMode", modeResult, numbered("mode", tonerMode_));
        controllerVersion();
    }

    void settingsImport() {
        trace_.section("Settings import (the update launcher, after the update)");
        call("Talmor_SetConfigFile", Talmor_SetConfigFile(settingsFile().c_str()));
        const auto mode = static_cast<std::uint32_t>(std::max(tonerMode_, 0));
        call("Talmor_SetTNRE", Talmor_SetTNRE(mode), numbered("mode", mode));
        controllerVersion();
    }

    bool link() {
        trace_.section("Link");
        const auto linked = InitializeDriver();
        call("InitializeDriver", linked);
        if (linked == 0) {
            trace_.remark("the driver takes no device here: no driver calls but TerminateDriver");
            return false;
        }
        call("InitializeScanner", InitializeScanner());
        return true;
    }

    void firmwareVersion() {
        FIRMWARE_VERSION version{};
        const auto result = GetFirmwareVersion(&version);
        std::string details;
        for (const std::size_t at : {32, 64, 96, 128}) {
            details += (details.empty() ? "" : " ") +
                       quoted(reinterpret_cast<const char*>(version.bytes + at), 32);
        }
        call("GetFirmwareVersion", result, details + ", record " + digest(bytesOf(version)));
    }

    void firmwareStatus() {
        FIRMWARE_STATUS status{};
        const auto result = DetectFirmwareStatus(&status);
        call("DetectFirmwareStatus", result, digest(bytesOf(status)));
    }

    void identification() {
        trace_.section("Identification");
        firmwareVersion();
        firmwareStatus();
    }

    void abilities() {
        trace_.section("Abilities");
        SCANNER_ABILITY ability{};
        const auto result = GetScannerAbility(&ability);
        call("GetScannerAbility", result, digest(bytesOf(ability)));
        SCANNER_ABILITY_EX abilityEx{};
        const auto resultEx = GetScannerAbilityEx(&abilityEx);
        call("GetScannerAbilityEx", resultEx, digest(bytesOf(abilityEx)));
    }

    void pages() {
        trace_.section("Scan job");
        trace_.remark("one small page in each image type; a page's exchanges follow its calls");
        call("StartScanJob", StartScanJob());
        for (const PageKind& kind : kPages) {
            page(kind);
        }
        trace_.section("End of the scan job");
        call("StopScanJob", StopScanJob());
    }

    // The page's calls, then its exchanges: the scan thread's read falls between StartScan and
    // the end of ReadScan, and belongs to the page rather than to one call.
    void page(const PageKind& kind) {
        trace_.section(std::string("Page: ") + kind.name);
        SCAN_PARAMETER record{};
        record.Left = kPageLeft;
        record.Top = kPageTop;
        record.Width = kPageWidth;
        record.Length = kPageLength;
        record.PixelsPerLine = kPageWidth * kPageResolution / 300;
        record.LinesPerImage = kPageLength * kPageResolution / 300;
        record.ImageType = kind.imageType;
        record.BitsPerPixel = kind.bitsPerPixel;
        record.HalftonePattern = kind.halftonePattern;
        record.XRes = kPageResolution;
        record.YRes = kPageResolution;
        const std::uint32_t lineBytes = std::uint32_t{record.PixelsPerLine} * kind.bitsPerPixel / 8;
        const std::uint32_t lines = record.LinesPerImage;

        const auto parameters = SetScanParameter(&record);
        trace_.call("SetScanParameter", parameters);
        if (parameters != 0) {
            const auto started = StartScan();
            trace_.call("StartScan", started);
            if (started != 0) {
                std::vector<std::uint8_t> image(std::size_t{lines} * lineBytes);
                const auto read =
                    ReadScan(0, image.data(), static_cast<std::uint32_t>(image.size()));
                trace_.call("ReadScan", read,
                            std::to_string(lines) + " lines of " + std::to_string(lineBytes) +
                                " bytes, " + digest(image));
            }
            trace_.call("StopScan", StopScan());
        }
        const std::size_t imageReads = exchanges();
        if (imageReads > 1) {
            // More reads than one would make the trace depend on the threads' timing.
            trace_.remark("the page took " + std::to_string(imageReads) +
                          " image reads: make the scenario's pages smaller than one read");
        }
    }

    void calibration() {
        trace_.section("Calibration");
        std::uint8_t format[32] = {};
        const auto formatResult = ReadCaliFormat(format);
        call("ReadCaliFormat", formatResult, digest(format));
        call("DoCalibration", DoCalibration(0, 0, 0));

        std::uint8_t gamma[256];
        for (std::size_t i = 0; i < std::size(gamma); ++i) {
            gamma[i] = static_cast<std::uint8_t>(i);
        }
        call("SetGammaTable", SetGammaTable(gamma, 0, sizeof gamma), "identity, 256 entries");

        RAW_DATA_CONTROL control{};
        control.wValue = 600;
        control.dwPosition = 1200;
        control.byImageMode = 4;
        call("SendRawDataControl", SendRawDataControl(&control));
        call("ShadingCalibration", ShadingCalibration(1));

        RAW_DATA_INFO info{};
        const auto infoResult = GetRawDataInfo(&info);
        call("GetRawDataInfo", infoResult, digest(bytesOf(info)));
    }

    void nonVolatileMemory() {
        trace_.section("Non-volatile memory");
        std::vector<std::uint8_t> memory(kNvramLength);
        const auto result = ReadNVRAM(memory.data(), static_cast<std::uint32_t>(memory.size()));
        call("ReadNVRAM", result, digest(memory));
        NVM_DATA data{};
        const auto dataResult = ReadNVMData(&data);
        call("ReadNVMData", dataResult, digest(bytesOf(data)));
        std::uint8_t part[16] = {};
        const auto partResult = ReadNVRAMData(0x0100, sizeof part, part);
        call("ReadNVRAMData", partResult, "0x0100, " + digest(part));
    }

    void panel() {
        trace_.section("Panel");
        std::uint8_t lamp = 0;
        const auto lampResult = GetLightStatus(&lamp);
        call("GetLightStatus", lampResult, numbered("lamp", lamp));
        std::uint8_t accessories[2] = {};
        const auto accessoriesResult = DetectOtherAccessories(accessories, sizeof accessories);
        call("DetectOtherAccessories", accessoriesResult, digest(accessories));
        std::uint8_t feeder = 0;
        const auto feederResult = GetADFStatus(&feeder);
        call("GetADFStatus", feederResult, numbered("feeder", feeder));
        std::uint16_t button = 0;
        const auto buttonResult = CheckPushButton(&button);
        call("CheckPushButton", buttonResult, numbered("button", button));
        BUTTON_INFO buttons{};
        const auto buttonsResult = InitialButton(&buttons);
        call("InitialButton", buttonsResult, digest(bytesOf(buttons)));
        std::uint8_t parameter = 0;
        const auto parameterResult = GetControlPanelParm(0, &parameter);
        call("GetControlPanelParm", parameterResult, numbered("parameter 0", parameter));

        char text[256] = {};
        std::uint8_t length = 255;
        const auto textResult = GetLCD_String(text, &length);
        call("GetLCD_String", textResult, numbered("length", length) + ", " + quoted(text, 255));
        LCD_INFO information{};
        const auto informationResult = ReadLcdInformation(&information);
        call("ReadLcdInformation", informationResult, digest(bytesOf(information)));
        // The text is as long as the device's panel table says, at most 65535 bytes.
        std::vector<char> lcdText(65536, '\0');
        const auto lcdTextResult = GetLCDText(lcdText.data());
        call("GetLCDText", lcdTextResult, quoted(lcdText.data(), lcdText.size()));
    }

    void firmwareWrite() {
        trace_.section("Firmware write (the update tool)");
        FLASH_INFO info{};
        const auto infoResult = ReadFlashRAMInfo(&info);
        call("ReadFlashRAMInfo", infoResult, digest(bytesOf(info)));
        std::uint32_t regionSize = 0;
        std::memcpy(&regionSize,
                    reinterpret_cast<const std::uint8_t*>(&info) +
                        offsetof(FLASH_INFO, FlashRamSize) + 4 * (kFirmwareRegion - 1),
                    sizeof regionSize);
        if (infoResult == 0 || regionSize == 0 || regionSize > kLargestFirmwareRegion) {
            trace_.remark("no firmware write: no usable size of the firmware region");
            return;
        }
        // As the update tool writes it: the image padded with zeros to the region's size, then
        // the 32-bit byte sum of the padded image, most significant byte first.
        std::vector<std::uint8_t> image =
            sim::makeFirmwareImage(model_.productText, kNewFirmwareVersion,
                                   std::min<std::size_t>(kFirmwareImageLength, regionSize));
        image.resize(regionSize, 0);
        const std::uint32_t sum = sim::byteSum(image);
        const std::uint8_t sumBytes[4] = {
            static_cast<std::uint8_t>(sum >> 24), static_cast<std::uint8_t>(sum >> 16),
            static_cast<std::uint8_t>(sum >> 8), static_cast<std::uint8_t>(sum)};
        call("WriteFlashRAMData", WriteFlashRAMData(image.data(), regionSize, kFirmwareRegion),
             "image " + digest(image));
        call("WriteFlashRAMData", WriteFlashRAMData(sumBytes, sizeof sumBytes, kFirmwareRegion),
             "byte sum " + digest(sumBytes));
        firmwareStatus();
        firmwareVersion();
    }

    std::shared_ptr<sim::DeviceModel> device_;
    const sim::ModelEntry& model_;
    std::filesystem::path workFolder_;
    TraceText trace_;
    std::int32_t tonerMode_ = -1;
};

}  // namespace

std::optional<std::string> scenarioTrace(std::uint16_t productId,
                                         const std::filesystem::path& workFolder) {
    const sim::ModelEntry* model = sim::findModel(productId);
    if (model == nullptr) {
        return std::nullopt;
    }
    auto files = std::make_shared<sim::InProcessDeviceFiles>();
    auto device = sim::makeDevice(productId, 0);
    files->attach(0, device);
    const auto previousFiles = platform::setDeviceFileProvider(files);
    const auto previousClock = platform::setClock(std::make_shared<StillClock>());
    lumascan::AttachProcess();

    std::string text = Scenario(device, *model, workFolder).run();

    lumascan::DetachProcess();
    platform::setClock(previousClock);
    platform::setDeviceFileProvider(previousFiles);
    return text;
}

}  // namespace mfp::golden
