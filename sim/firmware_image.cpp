// Making and reading firmware images.
#include "sim/firmware_image.h"

#include <algorithm>
#include <cctype>
#include <numeric>

namespace mfp::sim {

namespace {

// ASCII case folding, whatever the locale.
unsigned char asciiLower(unsigned char c) {
    // Only A to Z are shifted, so bytes above 0x7F pass through unchanged and the result never
    // depends on the C locale, unlike std::tolower.
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

constexpr std::string_view kHeader = "MFP FIRMWARE IMAGE";
constexpr std::string_view kKeepsSettingsMark = "KEEP USER SETTINGS";
constexpr std::size_t kOptionsOffset = 0x20;
constexpr std::size_t kModelOffset = 0x100;

bool isVersionText(std::span<const std::uint8_t> text) {
    // Exactly four bytes: digit, point, digit, digit, so "1.63" passes and "1.6" or "01.6" do not.
    return text.size() == 4 && std::isdigit(text[0]) && text[1] == '.' && std::isdigit(text[2]) &&
           std::isdigit(text[3]);
}

}  // namespace

std::vector<std::uint8_t> makeFirmwareImage(std::string_view model, std::string_view version,
                                            std::size_t size, bool keepsUserSettings) {
    std::vector<std::uint8_t> image(size, 0);
    // Filler: a simple generator seeded by the version text.
    std::uint32_t state = 0x9E3779B9u;
    for (char c : version) {
        state = state * 31 + static_cast<unsigned char>(c);
    }
    // Three shift-and-xor steps advance the 32-bit state once per byte, and the low eight bits of
    // the state become that byte.
    for (std::uint8_t& byte : image) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<std::uint8_t>(state);
    }
    // Stops at the image end, so a text that runs past a small image is cut rather than written
    // out of bounds.
    auto put = [&](std::size_t offset, std::string_view text) {
        for (std::size_t i = 0; i < text.size() && offset + i < image.size(); ++i) {
            image[offset + i] = static_cast<std::uint8_t>(text[i]);
        }
    };
    put(0, kHeader);
    // The alternative is padded with spaces to the mark's 18 characters, so either choice
    // overwrites the same bytes of filler.
    put(kOptionsOffset, keepsUserSettings ? kKeepsSettingsMark : std::string_view("FULL UPDATE       "));
    // The 16 NULs after the model leave no filler between a model shorter than 16 characters and
    // its version; the next put writes the version over those NULs, 16 bytes past the model's
    // start.
    put(kModelOffset, std::string(model) + std::string(kVersionOffsetFromModel, '\0'));
    put(kModelOffset + kVersionOffsetFromModel, version);
    return image;
}

std::optional<std::string> findFirmwareVersion(std::span<const std::uint8_t> image,
                                               std::string_view model) {
    if (model.empty()) {
        return std::nullopt;
    }
    // One character fewer than the model is compared: for "MF2034 Scanner" (14 characters) the 13
    // bytes "MF2034 Scanne" must match, and a one-character model matches at offset 0 of any
    // image.
    const std::size_t compared = model.size() - 1;
    for (std::size_t p = 0; p + compared <= image.size(); ++p) {
        bool equal = true;
        for (std::size_t i = 0; i < compared && equal; ++i) {
            equal = asciiLower(image[p + i]) == asciiLower(static_cast<unsigned char>(model[i]));
        }
        if (!equal) {
            continue;
        }
        // The first match decides: if the four bytes 16 past it are not version text, nullopt is
        // returned and no later match is tried. In an image from makeFirmwareImage the model sits
        // at 0x100 and the version is read at 0x110, unless the model text also turns up earlier.
        const std::size_t at = p + kVersionOffsetFromModel;
        if (at + 4 <= image.size() && isVersionText(image.subspan(at, 4))) {
            return std::string(image.begin() + static_cast<std::ptrdiff_t>(at),
                               image.begin() + static_cast<std::ptrdiff_t>(at + 4));
        }
        return std::nullopt;
    }
    return std::nullopt;
}

bool imageKeepsUserSettings(std::span<const std::uint8_t> image) {
    auto holds = [&](std::size_t offset, std::string_view text) {
        // An image too short to hold the text at that offset counts as not holding it, and the
        // comparison is exact, case included.
        return image.size() >= offset + text.size() &&
               std::equal(text.begin(), text.end(), image.begin() + static_cast<std::ptrdiff_t>(offset));
    };
    return holds(0, kHeader) && holds(kOptionsOffset, kKeepsSettingsMark);
}

std::uint32_t byteSum(std::span<const std::uint8_t> bytes) {
    // The sum is kept in uint32_t, so it wraps modulo 2^32.
    return std::accumulate(bytes.begin(), bytes.end(), std::uint32_t{0},
                           [](std::uint32_t sum, std::uint8_t byte) { return sum + byte; });
}

std::string inquiryModelText(std::span<const std::uint8_t> inquiry) {
    // The inquiry must hold at least 32 bytes; bytes 16 to 31 are the product field that
    // inquiryImage fills and pads with spaces.
    std::string text(inquiry.begin() + 16, inquiry.begin() + 32);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) {
        text.pop_back();
    }
    return text;
}

}  // namespace mfp::sim
