// The user settings record as a settings file: the record's codes written as words and numbers
// under their sections and keys, and read back.
#pragma once

#include <array>
#include <cstdint>

#include "platform/ini_file.h"
#include "settings/settings_file_format.h"

namespace orvella {

using UserSettingsRecord = std::array<std::uint8_t, kUserSettingsLength>;

// Writes every key of Common and Copy (and of the fax sections when `withFax`) into `document`,
// keeping its other content.
void ExportSettings(const UserSettingsRecord& record, bool withFax,
                    mfp::platform::ini::Document& document);

// The record the keys of `document` describe; missing keys take their import defaults, bytes no
// key fills stay 0.
UserSettingsRecord ImportSettings(const mfp::platform::ini::Document& document, bool withFax);

}  // namespace orvella
