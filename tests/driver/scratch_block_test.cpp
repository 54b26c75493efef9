// The scratch block owned by a scope: zero-filled elements of its type, refused when its byte
// count does not fit, and handed on by a move without a second release.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <utility>

#include "driver/scratch_block.h"

namespace lumascan {
namespace {

TEST(ScratchBlockTest, HoldsZeroFilledElementsOfItsType) {
    const ScratchBlock<std::uint32_t> block(1000);
    ASSERT_TRUE(block);
    EXPECT_EQ(block.size(), 1000u);
    for (std::size_t i = 0; i < block.size(); ++i) {
        ASSERT_EQ(block[i], 0u) << i;
    }
    block[999] = 0xFFFFFFFF;  // the last element is the block's own
    EXPECT_EQ(block.get()[999], 0xFFFFFFFFu);
}

TEST(ScratchBlockTest, ABlockOfNoElementsIsStillABlock) {
    const ScratchBlock<> block(0);
    EXPECT_TRUE(block);
    EXPECT_EQ(block.size(), 0u);
}

TEST(ScratchBlockTest, AByteCountBeyondTheAddressSpaceIsNoBlock) {
    // Four bytes each: the byte count is 2^64, which a multiplication in size_t would wrap to 0.
    const ScratchBlock<std::uint32_t> block(std::numeric_limits<std::size_t>::max() / 4 + 1);
    EXPECT_FALSE(block);
    EXPECT_EQ(block.get(), nullptr);
    EXPECT_EQ(block.size(), 0u);
}

TEST(ScratchBlockTest, AMoveHandsTheBlockOnAndLeavesTheSourceEmpty) {
    ScratchBlock<> first(16);
    ASSERT_TRUE(first);
    first[3] = 42;
    const std::uint8_t* memory = first.get();

    ScratchBlock<> second(std::move(first));
    EXPECT_FALSE(first);  // NOLINT(bugprone-use-after-move): the moved-from state is the test
    EXPECT_EQ(second.get(), memory);
    EXPECT_EQ(second[3], 42);

    ScratchBlock<> third(8);
    third = std::move(second);  // third's own block is released, second's taken over
    EXPECT_EQ(third.get(), memory);
    EXPECT_EQ(third.size(), 16u);
    EXPECT_FALSE(second);  // NOLINT(bugprone-use-after-move)
}

TEST(ScratchBlockTest, ResetReleasesAtOnce) {
    ScratchBlock<> block(32);
    ASSERT_TRUE(block);
    block.reset();
    EXPECT_FALSE(block);
    EXPECT_EQ(block.size(), 0u);
    block.reset();  // releasing nothing is harmless, as the release routine's null is
}

}  // namespace
}  // namespace lumascan
