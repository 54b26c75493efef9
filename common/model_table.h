// The models of the device family and every trait by which the software treats them
// differently: USB ids, the driver's device class, names, and the product rules of the scan
// job, the feeder, the NVRAM and the settings channel. Data, not code: the driver and the
// settings library ask this table by trait, and tests/common/model_table_test.cpp checks its
// invariants. The simulated device keeps a table of its own (sim/model_table.h), so that it
// stays an independent witness of what this one says.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "mfp/build_config.h"

namespace mfp::models {

// The device classes of the driver: family A (CMfpScanner) and family B (CMfpScanner2).
enum class Family { A, B };

// What the settings library finds on a model: nothing, or the settings channel of the model
// without fax or with fax (whose fax settings, reports and tests it offers too).
enum class SettingsChannel { None, WithoutFax, WithFax };

struct Model {
    std::uint16_t productId;
    std::uint16_t vendorId;  // one of the build's five vendor ids
    Family family;
    // The model's name where the software writes one: the model name a family-B NVRAM build
    // writes (followed by the maker's name); empty for the others.
    std::string_view name = {};
    // The driver's channel looks for the model when it searches the device files.
    bool foundByDriver = true;
    // The device keeps a reservation (RESERVE UNIT, qualifier 2) for a whole scan job of
    // several pages, and inside a job the feeder status asks check type 2 for scan method 0.
    bool reservesScanJob = false;
    // A feeder scan of gray (image mode 2 or below) above 150 dpi runs at 300 dpi, not 150.
    bool feederGrayAt300 = false;
    // NVRAM byte 0x2EF enables writes: every NVRAM write operation sets it to 1 first and back
    // to 0 at its successful end.
    bool nvramWriteEnable = false;
    // A family-A NVRAM initialisation writes the caller's profile selector at 0x104.
    bool nvramProfileSelector = false;
    // A family-A NVRAM initialisation writes 24 bytes 0xFF at 0x4AD.
    bool nvramFfBlock = false;
    // A family-B NVRAM initialisation writes this model's product id, whatever the model
    // (only a repair writes the model's own).
    bool nvramInitialisationProduct = false;
    SettingsChannel settings = SettingsChannel::None;
    // Why a row is as it is, where the traits alone do not say.
    std::string_view note = {};
};

// Family B's two models, which the NVRAM model table names row by row.
inline constexpr Model kB220{
    .productId = 0x00D3,
    .vendorId = build::kVendorIdV4,
    .family = Family::B,
    .name = "Brannic B220",
    .reservesScanJob = true,
    .nvramInitialisationProduct = true,
};
inline constexpr Model kB222n{
    .productId = 0x00D4,
    .vendorId = build::kVendorIdV4,
    .family = Family::B,
    .name = "Brannic B222n",
    .reservesScanJob = true,
};

// Family A's models whose NVRAM initialisation keeps the caller's profile selector.
constexpr Model profileSelectorModel(std::uint16_t productId, std::uint16_t vendorId) {
    return {.productId = productId,
            .vendorId = vendorId,
            .family = Family::A,
            .nvramProfileSelector = true};
}
constexpr Model plainModel(std::uint16_t productId, std::uint16_t vendorId) {
    return {.productId = productId, .vendorId = vendorId, .family = Family::A};
}

inline constexpr Model kModels[] = {
    profileSelectorModel(0x2034, build::kVendorIdV1),
    profileSelectorModel(0x2035, build::kVendorIdV1),
    plainModel(0x0B02, build::kVendorIdV2),
    plainModel(0x0A41, build::kVendorIdV2),
    plainModel(0x0A64, build::kVendorIdV2),
    plainModel(0x0A69, build::kVendorIdV2),
    profileSelectorModel(0x9010, build::kVendorIdV3),
    profileSelectorModel(0x9011, build::kVendorIdV3),
    profileSelectorModel(0x9012, build::kVendorIdV3),
    kB220,
    kB222n,
    {.productId = 0x0335,
     .vendorId = build::kVendorIdV5,
     .family = Family::A,
     .foundByDriver = false,
     .feederGrayAt300 = true,
     .nvramWriteEnable = true,
     .settings = SettingsChannel::WithoutFax,
     .note = "The model without fax. The device family's class selection puts it in family A, "
             "and its write-enable byte and feeder rule are named beside the model with fax, "
             "but the driver's channel does not look for it (its supported list pairs the "
             "fifth vendor with 0x0336 only): InitializeDriver never finds it, so none of "
             "that comes into play. Only the settings library, which accepts both models of "
             "the fifth vendor, talks to it."},
    {.productId = 0x0336,
     .vendorId = build::kVendorIdV5,
     .family = Family::A,
     .feederGrayAt300 = true,
     .nvramWriteEnable = true,
     .nvramFfBlock = true,
     .settings = SettingsChannel::WithFax,
     .note = "The model with fax; the driver's channel finds it under the fifth vendor id."},
};

constexpr std::span<const Model> modelTable() {
    return kModels;
}

// The model of a USB product id (the ids are unique across the vendors); null for none.
constexpr const Model* findModel(std::uint16_t productId) {
    for (const Model& model : kModels) {
        if (model.productId == productId) {
            return &model;
        }
    }
    return nullptr;
}

// Whether the model of `productId` has a trait: `hasTrait(id, &Model::nvramWriteEnable)`.
// An id of no model has none.
constexpr bool hasTrait(std::uint16_t productId, bool Model::*trait) {
    const Model* model = findModel(productId);
    return model != nullptr && model->*trait;
}

}  // namespace mfp::models
