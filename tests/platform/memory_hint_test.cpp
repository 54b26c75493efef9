// The memory hint is only a hint: whatever the block holds, and wherever it starts and ends
// within its pages, its bytes (and those around it) stay as they were.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/memory_hint.h"

namespace mfp::platform {
namespace {

TEST(MemoryHintTest, LeavesEveryByteAsItWas) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4095},
                                   std::size_t{3 << 20}}) {
        for (const std::size_t offset : {std::size_t{0}, std::size_t{1}, std::size_t{100}}) {
            std::vector<std::uint8_t> memory(size + 2 * offset + 1);
            for (std::size_t i = 0; i < memory.size(); ++i) {
                memory[i] = static_cast<std::uint8_t>(i * 13 + 7);
            }
            const std::vector<std::uint8_t> before = memory;
            prepareForWriting(memory.data() + offset, size);
            EXPECT_EQ(memory, before) << size << " bytes at " << offset;
        }
    }
    prepareForWriting(nullptr, 4096);  // nothing to prepare
}

TEST(MemoryHintTest, AFreshBlockStaysZero) {
    std::vector<std::uint8_t> block(5 << 20);
    prepareForWriting(block.data(), block.size());
    EXPECT_EQ(block, std::vector<std::uint8_t>(5 << 20, 0));
}

}  // namespace
}  // namespace mfp::platform
