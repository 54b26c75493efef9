// Invariants of the simulator's model table.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <utility>
#include <vector>

#include "sim/model_table.h"

namespace mfp::sim {
namespace {

// Each entry must have a product id that no other entry has, vendor text of at most 8 characters,
// product text of at most 16, and a revision in the form digit, dot, two digits. Family B must be
// exactly products 0x00D3 and 0x00D4, and hasFax must hold for product 0x0336 alone.
TEST(ModelTableTest, EveryModelIsWellFormed) {
    std::set<std::uint16_t> seen;
    for (const ModelEntry& model : modelTable()) {
        SCOPED_TRACE(model.productId);
        EXPECT_TRUE(seen.insert(model.productId).second) << "product id listed twice";
        EXPECT_LE(model.vendorText.size(), 8u);
        EXPECT_LE(model.productText.size(), 16u);
        // ASSERT rather than EXPECT, because the next lines index revision[0] to revision[3]; a
        // shorter string would be read out of range.
        ASSERT_EQ(model.revision.size(), 4u);
        // The cast to unsigned char keeps std::isdigit defined for chars with the high bit set.
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(model.revision[0])));
        EXPECT_EQ(model.revision[1], '.');
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(model.revision[2])));
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(model.revision[3])));
        EXPECT_EQ(model.family == ModelFamily::B,
                  model.productId == 0x00D3 || model.productId == 0x00D4);
        EXPECT_EQ(model.hasFax, model.productId == 0x0336);

        const auto image = inquiryImage(model);
        // Only productText.size() bytes from offset 16 are compared, so whatever pads the field
        // after the text is not checked here.
        EXPECT_EQ(std::string(image.begin() + 16, image.begin() + 16 + model.productText.size()),
                  model.productText);
        EXPECT_EQ(std::string(image.begin() + 32, image.begin() + 36), model.revision);
    }
    // The set counts distinct ids, so a duplicate both fails the check above and lowers this
    // count.
    EXPECT_EQ(seen.size(), 13u);
}

// The driver derives its ability records from these INQUIRY bits; between them the two family
// images show each of them set and clear, so that the simulated devices exercise every one.
TEST(ModelTableTest, FamilyImagesSetAndClearEveryCapabilityBit) {
    // findModel is dereferenced unchecked, so both products must be in the table.
    const auto familyA = inquiryImage(*findModel(0x0336));
    const auto familyB = inquiryImage(*findModel(0x00D3));
    // Each pair is a byte offset in the image and the bit numbers used in that byte; for example
    // {95, {2, 5}} checks bits 2 and 5 of byte 95.
    const std::pair<int, std::vector<int>> usedBits[] = {{39, {5, 6, 7}},
                                                         {50, {0, 1, 2, 3, 4, 6, 7}},
                                                         {51, {0, 2, 3, 4, 5, 6, 7}},
                                                         {52, {0, 1, 2, 3, 4, 5, 6, 7}},
                                                         {93, {0, 3, 4, 5, 6, 7}},
                                                         {94, {0, 4, 5, 6}},
                                                         {95, {2, 5}}};
    for (const auto& [offset, bits] : usedBits) {
        for (int bit : bits) {
            const bool inA = (familyA[offset] >> bit) & 1;
            const bool inB = (familyB[offset] >> bit) & 1;
            // Comparing the two bools with NE requires the bit to be set in one family's image and
            // clear in the other's.
            EXPECT_NE(inA, inB) << "byte " << offset << " bit " << bit;
        }
    }
}

// Both families pass the driver's flatbed size check (width above 1900, length above 2550).
TEST(ModelTableTest, FlatbedOfEveryModelIsLargeEnough) {
    for (const ModelEntry& model : modelTable()) {
        const auto image = inquiryImage(model);
        // The width is big-endian in bytes 81 and 82; << binds tighter than |, so 0x07 and 0x80
        // give 0x0780 = 1920, which passes. The length is read the same way from bytes 83 and 84.
        EXPECT_GT(image[81] << 8 | image[82], 1900) << model.productId;
        EXPECT_GT(image[83] << 8 | image[84], 2550) << model.productId;
    }
}

}  // namespace
}  // namespace mfp::sim
