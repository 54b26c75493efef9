// The settings file: any file imports into a record, any record exports into a file, and after
// one round the file form is stable (export, import and export again give the same text), so a
// firmware update that carries the settings across twice loses nothing the first one kept.
//
// Input: one byte of options (bit 0: the model with fax, bit 1: the rest is a record instead of
// a file), then the file's text or the 277 bytes of a record.
#include <algorithm>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_input.h"
#include "settings/settings_file.h"

namespace {

namespace ini = mfp::platform::ini;

// The date (bytes 14-17) and time (18-20) of the fax model are written in a fixed width
// ("%4d/%2d/%2d", "%2d:%2d:%2d") and read back only in that width: a date or time no clock
// shows (a minute of 162 from a hand-edited file) does not survive the round, by design.
bool hasValidDateAndTime(const orvella::UserSettingsRecord& record) {
    const int year = record[14] | record[15] << 8;
    return year <= 9999 && record[16] <= 12 && record[17] <= 31 && record[18] <= 23 &&
           record[19] <= 59 && record[20] <= 59;
}

std::string exported(const orvella::UserSettingsRecord& record, bool withFax,
                     bool withDateAndTime = true) {
    ini::Document document;
    orvella::ExportSettings(record, withFax, document);
    if (!withDateAndTime) {
        document.removeKey("Fax", "Date");
        document.removeKey("Fax", "Time");
    }
    return document.text();
}

// Whether two records give the same settings file, the date and time compared only where both
// hold ones a clock shows.
bool sameFile(const orvella::UserSettingsRecord& left, const orvella::UserSettingsRecord& right,
              bool withFax) {
    const bool dates = hasValidDateAndTime(left) && hasValidDateAndTime(right);
    return exported(left, withFax, dates) == exported(right, withFax, dates);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    mfp::fuzz::FuzzInput input(data, size);
    const std::uint8_t options = input.byte();
    const bool withFax = (options & 1) != 0;

    orvella::UserSettingsRecord record{};
    if ((options & 2) != 0) {
        const std::string bytes = input.bytes(record.size());
        std::copy(bytes.begin(), bytes.end(), record.begin());
    } else {
        // The user's file keeps its other content when the settings are exported into it.
        ini::Document file(input.rest());
        record = orvella::ImportSettings(file, withFax);
        orvella::ExportSettings(record, withFax, file);
        FUZZ_CHECK(sameFile(orvella::ImportSettings(file, withFax), record, withFax));
    }

    const std::string first = exported(record, withFax);
    const auto again = orvella::ImportSettings(ini::Document(first), withFax);
    const std::string second = exported(again, withFax);
    const auto third = orvella::ImportSettings(ini::Document(second), withFax);
    FUZZ_CHECK(sameFile(third, again, withFax));
    return 0;
}
