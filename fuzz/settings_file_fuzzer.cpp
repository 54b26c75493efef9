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

std::string exported(const orvella::UserSettingsRecord& record, bool withFax) {
    ini::Document document;
    orvella::ExportSettings(record, withFax, document);
    return document.text();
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
        FUZZ_CHECK(exported(orvella::ImportSettings(file, withFax), withFax) ==
                   exported(record, withFax));
    }

    const std::string first = exported(record, withFax);
    const auto again = orvella::ImportSettings(ini::Document(first), withFax);
    const std::string second = exported(again, withFax);
    const auto third = orvella::ImportSettings(ini::Document(second), withFax);
    FUZZ_CHECK(exported(third, withFax) == second);
    return 0;
}
