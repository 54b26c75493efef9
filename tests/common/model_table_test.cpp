// The invariants of the family's model table, and its agreement with the tables that name
// models beside it: the NVRAM model table of the second family, and the simulated device's own
// table (kept apart so that it stays a witness).
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "common/model_table.h"
#include "driver/nvram_tables.h"
#include "mfp/build_config.h"
#include "sim/model_table.h"

namespace {

using mfp::models::Family;
using mfp::models::Model;
using mfp::models::SettingsChannel;

std::string describe(const Model& model) {
    char text[32];
    std::snprintf(text, sizeof text, "product 0x%04x", model.productId);
    return text;
}

TEST(ModelTableTest, IdsAreUniqueAndEachVendorIsOneOfTheFive) {
    const std::set<std::uint16_t> vendors = {mfp::build::kVendorIdV1, mfp::build::kVendorIdV2,
                                             mfp::build::kVendorIdV3, mfp::build::kVendorIdV4,
                                             mfp::build::kVendorIdV5};
    ASSERT_EQ(vendors.size(), 5u) << "the five vendor ids of the build are not distinct";
    std::set<std::uint16_t> products;
    std::set<std::uint16_t> vendorsUsed;
    for (const Model& model : mfp::models::modelTable()) {
        SCOPED_TRACE(describe(model));
        EXPECT_NE(model.productId, 0) << "0 is what a search that found nothing reports";
        // Unique product ids: the driver records only the product id of what it found.
        EXPECT_TRUE(products.insert(model.productId).second) << "product id twice";
        EXPECT_TRUE(vendors.contains(model.vendorId)) << "not a vendor id of the build";
        vendorsUsed.insert(model.vendorId);
        EXPECT_EQ(mfp::models::findModel(model.productId), &model);
    }
    EXPECT_EQ(vendorsUsed, vendors) << "a vendor id without a model";
    EXPECT_EQ(mfp::models::findModel(0), nullptr);
}

TEST(ModelTableTest, EveryModelIsUsedByADeliverableAndAnExceptionSaysWhy) {
    for (const Model& model : mfp::models::modelTable()) {
        SCOPED_TRACE(describe(model));
        EXPECT_TRUE(model.foundByDriver || model.settings != SettingsChannel::None)
            << "neither the driver nor the settings library talks to it";
        if (!model.foundByDriver) {
            EXPECT_FALSE(model.note.empty()) << "a model the driver does not look for says why";
        }
    }
}

TEST(ModelTableTest, ProductRulesBelongToTheFamilyThatAppliesThem) {
    int initialisationProducts = 0;
    for (const Model& model : mfp::models::modelTable()) {
        SCOPED_TRACE(describe(model));
        const bool familyB = model.family == Family::B;
        // Family B builds its NVRAM image from its own tables; the product writes of family A's
        // fixed image and the write-enable bracket are family A's.
        if (familyB) {
            EXPECT_FALSE(model.nvramWriteEnable);
            EXPECT_FALSE(model.nvramProfileSelector);
            EXPECT_FALSE(model.nvramFfBlock);
            // The NVRAM build writes a family-B model's name; the scan job of a family-B model
            // keeps its reservation.
            EXPECT_FALSE(model.name.empty());
            EXPECT_TRUE(model.reservesScanJob);
        } else {
            EXPECT_TRUE(model.name.empty()) << "no part of the software writes its name";
            EXPECT_FALSE(model.nvramInitialisationProduct);
        }
        initialisationProducts += model.nvramInitialisationProduct ? 1 : 0;
    }
    EXPECT_EQ(initialisationProducts, 1) << "a family-B initialisation writes one product id";
}

// The settings library accepts the models of the settings channel under one vendor id, the one
// the driver pairs with the model with fax; one of them is that model.
TEST(ModelTableTest, TheSettingsChannelModelsShareTheVendorOfTheModelWithFax) {
    std::set<std::uint16_t> vendors;
    int withFax = 0;
    int withoutFax = 0;
    const Model* modelWithFax = nullptr;
    for (const Model& model : mfp::models::modelTable()) {
        if (model.settings == SettingsChannel::None) {
            continue;
        }
        vendors.insert(model.vendorId);
        if (model.settings == SettingsChannel::WithFax) {
            ++withFax;
            modelWithFax = &model;
        } else {
            ++withoutFax;
        }
    }
    EXPECT_EQ(withFax, 1);
    EXPECT_LE(withoutFax, 1);
    ASSERT_NE(modelWithFax, nullptr);
    EXPECT_TRUE(modelWithFax->foundByDriver);
    EXPECT_EQ(vendors, std::set<std::uint16_t>{modelWithFax->vendorId});
}

TEST(ModelTableTest, TraitsAreAskedByProductIdAndAnUnknownIdHasNone) {
    for (const Model& model : mfp::models::modelTable()) {
        SCOPED_TRACE(describe(model));
        EXPECT_EQ(mfp::models::hasTrait(model.productId, &Model::reservesScanJob),
                  model.reservesScanJob);
        EXPECT_EQ(mfp::models::hasTrait(model.productId, &Model::nvramWriteEnable),
                  model.nvramWriteEnable);
    }
    EXPECT_FALSE(mfp::models::hasTrait(0x1234, &Model::foundByDriver));
    EXPECT_FALSE(mfp::models::hasTrait(0, &Model::foundByDriver));
}

// Every row of the second family's NVRAM model table names a family-B model of this table, by
// its product id and its name.
TEST(ModelTableTest, TheNvramModelRowsNameFamilyBModels) {
    std::set<std::uint16_t> named;
    for (const lumascan::NvramModel& row : lumascan::nvramModelTable()) {
        SCOPED_TRACE(std::string(row.machineTypeCode));
        const Model* model = mfp::models::findModel(row.productId);
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->family, Family::B);
        EXPECT_EQ(row.modelName, model->name);
        named.insert(row.productId);
    }
    for (const Model& model : mfp::models::modelTable()) {
        EXPECT_EQ(named.contains(model.productId), model.family == Family::B) << describe(model);
    }
}

// The simulated device keeps its own table. Both describe the same family: the same models
// under the same vendor ids in the same families, so that every model of the software can be
// simulated and the simulator invents none.
TEST(ModelTableTest, AgreesWithTheSimulatedDevicesOwnTable) {
    std::map<std::uint16_t, std::pair<std::uint16_t, bool>> simulated;  // vendor, family B
    for (const mfp::sim::ModelEntry& entry : mfp::sim::modelTable()) {
        simulated[entry.productId] = {entry.vendorId, entry.family == mfp::sim::ModelFamily::B};
    }
    std::map<std::uint16_t, std::pair<std::uint16_t, bool>> ours;
    for (const Model& model : mfp::models::modelTable()) {
        ours[model.productId] = {model.vendorId, model.family == Family::B};
    }
    EXPECT_EQ(ours, simulated);
    for (const mfp::sim::ModelEntry& entry : mfp::sim::modelTable()) {
        const Model* model = mfp::models::findModel(entry.productId);
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(entry.hasFax, model->settings == SettingsChannel::WithFax) << describe(*model);
    }
}

}  // namespace
