// Invariants of the simulator's model table.
#include <gtest/gtest.h>

#include <cctype>
#include <set>

#include "sim/model_table.h"

namespace mfp::sim {
namespace {

TEST(ModelTableTest, EveryModelIsWellFormed) {
    std::set<std::uint16_t> seen;
    for (const ModelEntry& model : modelTable()) {
        SCOPED_TRACE(model.productId);
        EXPECT_TRUE(seen.insert(model.productId).second) << "product id listed twice";
        EXPECT_LE(model.vendorText.size(), 8u);
        EXPECT_LE(model.productText.size(), 16u);
        ASSERT_EQ(model.revision.size(), 4u);
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(model.revision[0])));
        EXPECT_EQ(model.revision[1], '.');
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(model.revision[2])));
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(model.revision[3])));
        EXPECT_EQ(model.family == ModelFamily::B, model.productId == 0x00D3 || model.productId == 0x00D4);
        EXPECT_EQ(model.hasFax, model.productId == 0x0336);

        const auto image = inquiryImage(model);
        EXPECT_EQ(std::string(image.begin() + 16, image.begin() + 16 + model.productText.size()),
                  model.productText);
        EXPECT_EQ(std::string(image.begin() + 32, image.begin() + 36), model.revision);
    }
    EXPECT_EQ(seen.size(), 13u);
}

}  // namespace
}  // namespace mfp::sim
