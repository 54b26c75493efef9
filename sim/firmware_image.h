// Firmware images as the device family's flash holds them: somewhere in the image stands the
// model text, and 16 bytes after its start the version text (digit, point, two digits).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mfp::sim {

inline constexpr std::size_t kVersionOffsetFromModel = 16;

// A synthetic image of `size` bytes for `model` carrying `version`: a header, the model text
// with the version 16 bytes after it, and filler bytes that depend on the version (so that two
// versions differ throughout and their checksums differ). An image made to keep the user
// settings tells the device so in its header; any other image brings them back to their
// factory values when it is installed, as a full update does.
std::vector<std::uint8_t> makeFirmwareImage(std::string_view model, std::string_view version,
                                            std::size_t size, bool keepsUserSettings = false);

// Whether an image's header asks the device to keep the user settings.
bool imageKeepsUserSettings(std::span<const std::uint8_t> image);

// The version text of `image`: 4 bytes at 16 past the first place where the model text
// (without its last character, letters compared without regard to case) stands. Nullopt when
// the model text is absent or the 4 bytes are not of the form digit, point, digit, digit.
std::optional<std::string> findFirmwareVersion(std::span<const std::uint8_t> image,
                                               std::string_view model);

// The 32-bit sum of all bytes, wrapping.
std::uint32_t byteSum(std::span<const std::uint8_t> bytes);

// The model text of an INQUIRY image: bytes 16-31 without trailing spaces and NULs.
std::string inquiryModelText(std::span<const std::uint8_t> inquiry);

}  // namespace mfp::sim
