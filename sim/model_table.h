// The device models the simulator can be: USB ids, family and the identity texts from which
// the INQUIRY image is built. Data, not code: a test checks the table's invariants.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "sim/device_state.h"

namespace mfp::sim {

enum class ModelFamily { A, B };

struct ModelEntry {
    std::uint16_t productId;
    std::uint16_t vendorId;
    ModelFamily family;
    std::string_view vendorText;   // INQUIRY bytes 8-15
    std::string_view productText;  // INQUIRY bytes 16-31, the model
    std::string_view revision;     // INQUIRY bytes 32-35: digit, point, two digits
    bool hasFax;
    // Version texts 2 to 4 of READ type 0x52; the first is the revision.
    std::string_view versionTexts[3];
};

// The INQUIRY bytes of a family beyond the identity texts: what the driver derives the
// ability records from.
struct InquiryProfile {
    std::uint8_t dataWidth;           // byte 36
    std::uint8_t resolutionHundreds;  // byte 38
    std::uint8_t resolutionFlags;     // byte 39
    std::uint16_t resolutions[4];     // words at 40, 42, 44, 46
    std::uint8_t capabilities[3];     // bytes 50-52
    std::uint8_t deviceBytes[11];     // bytes 54-64
    std::string_view tag;             // bytes 65-72
    std::uint16_t whiteLevel;         // word at 75
    std::uint16_t areas[7];           // words at 77, 79, 81, 83, 85, 87, 89
    std::uint8_t byte92;
    std::uint8_t moreCapabilities[3];  // bytes 93-95
};

std::span<const ModelEntry> modelTable();
const InquiryProfile& inquiryProfile(ModelFamily family);
const ModelEntry* findModel(std::uint16_t productId);

// The INQUIRY image of a model: identity texts, resolutions and sizes of the family.
std::array<std::uint8_t, kInquiryLength> inquiryImage(const ModelEntry& model);

// Writes `text` into `bytes` at `offset`, padded with spaces to `width`.
void putPaddedText(std::span<std::uint8_t> bytes, std::size_t offset, std::size_t width,
                   std::string_view text);

}  // namespace mfp::sim
