// The update INI file and the launcher's reading of the controller version: the file names and
// the report of any "hx5500z.ini", the language correction of any settings file, and any first
// version text the device may send (a 64-byte field, terminated or not).
//
// Input: the update INI text up to the first zero byte, the settings file's text up to the
// next, then the first version text (at most 63 bytes are used, as in the device's field).
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_input.h"
#include "launcher/firmware_version.h"
#include "platform/ini_file.h"

namespace {

namespace ini = mfp::platform::ini;

constexpr std::size_t kIniValueCapacity = 260;
constexpr std::size_t kVersionField = 64;

bool startsWithDigitOrPoint(const std::string& text) {
    const auto start = text.find_first_not_of(" \t\n\v\f\r+-");
    return start != std::string::npos &&
           ((text[start] >= '0' && text[start] <= '9') || text[start] == '.');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    mfp::fuzz::FuzzInput input(data, size);
    const ini::Document updateIni(input.until(0));
    ini::Document settingsFile(input.until(0));
    char field[kVersionField] = {};
    const std::string sent = input.bytes(kVersionField - 1);
    std::memcpy(field, sent.data(), sent.size());

    for (const char* key : {"1", "2", "3"}) {
        const std::string file = updateIni.readString("file", key, "", kIniValueCapacity);
        FUZZ_CHECK(file.size() < kIniValueCapacity);
    }

    const std::string country =
        settingsFile.readString("FaxService", "CountrySelect", "", kIniValueCapacity);
    const std::string language =
        settingsFile.readString("Common", "Language", "", kIniValueCapacity);

    const double version = fwlaunch::ControllerVersionNumber(field);
    // A version is a decimal number or, for a text that does not start with one, 0.
    FUZZ_CHECK(std::isfinite(version));
    if (!startsWithDigitOrPoint(field)) {
        FUZZ_CHECK(version == 0.0);
    }
    const bool older = fwlaunch::IsOlderFirmware(version, !country.empty());

    std::string correctedLanguage;
    if (older) {
        if (const auto corrected = fwlaunch::CorrectedLanguage(language)) {
            correctedLanguage = *corrected;
            if (settingsFile.setValue("Common", "Language", correctedLanguage)) {
                FUZZ_CHECK(settingsFile.readString("Common", "Language", "", kIniValueCapacity) ==
                           correctedLanguage);
            }
        }
    }

    std::string report = updateIni.readString("report", "3", "", kIniValueCapacity);
    if (fwlaunch::NeedsReportAppendix(older, correctedLanguage)) {
        report += fwlaunch::kReportAppendix;
    }
    FUZZ_CHECK(report.size() < kIniValueCapacity + fwlaunch::kReportAppendix.size());
    return 0;
}
