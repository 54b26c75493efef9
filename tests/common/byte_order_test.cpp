// The byte-order helpers: numbers of 1 to 4 bytes in both orders, against bytes written out by
// hand, and the channel's swaps.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "common/byte_order.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// One number, the width it is written in, and the bytes expected in each order.
struct Case {
    std::uint32_t value;
    std::size_t width;
    Bytes bigEndian;
    Bytes littleEndian;
};

// The cases cover widths 1 to 4. 0x00FF checks that a zero high byte is still written, and
// 0xFFFFFFFF checks that every bit survives at the widest width.
const Case kCases[] = {
    {0xA5, 1, {0xA5}, {0xA5}},
    {0x1234, 2, {0x12, 0x34}, {0x34, 0x12}},
    {0x00FF, 2, {0x00, 0xFF}, {0xFF, 0x00}},
    {0x01E000, 3, {0x01, 0xE0, 0x00}, {0x00, 0xE0, 0x01}},
    {0x12345678, 4, {0x12, 0x34, 0x56, 0x78}, {0x78, 0x56, 0x34, 0x12}},
    {0xFFFFFFFF, 4, {0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF}},
};

TEST(ByteOrderTest, WritesAndReadsEachWidthInBothOrders) {
    for (const Case& c : kCases) {
        // Each buffer has one extra byte set to 0xEE. If that byte changes after the write, the
        // write went past its width.
        Bytes big(c.width + 1, 0xEE);
        Bytes little(c.width + 1, 0xEE);
        mfp::writeBigEndian(big.data(), c.value, c.width);
        mfp::writeLittleEndian(little.data(), c.value, c.width);
        EXPECT_EQ(Bytes(big.begin(), big.end() - 1), c.bigEndian) << c.value;
        EXPECT_EQ(Bytes(little.begin(), little.end() - 1), c.littleEndian) << c.value;
        EXPECT_EQ(big.back(), 0xEE) << "a byte beyond the width was written";
        EXPECT_EQ(little.back(), 0xEE) << "a byte beyond the width was written";
        // Reads use the hand-written bytes, not the written buffers, so a read fault and a
        // matching write fault cannot cancel out.
        EXPECT_EQ(mfp::readBigEndian(c.bigEndian.data(), c.width), c.value);
        EXPECT_EQ(mfp::readLittleEndian(c.littleEndian.data(), c.width), c.value);
    }
}

TEST(ByteOrderTest, AValueWiderThanItsFieldKeepsItsLowBytes) {
    std::uint8_t bytes[3] = {};
    // Of 0x12345678, the top byte 0x12 is dropped, leaving 34 56 78.
    mfp::writeBigEndian24(bytes, 0x12345678);  // a transfer length beyond 24 bits
    EXPECT_EQ(bytes[0], 0x34);
    EXPECT_EQ(bytes[2], 0x78);
    // Two little-endian bytes of 0xABCD1234 are 34 12, which read back as 0x1234.
    mfp::writeLittleEndian(bytes, 0xABCD1234, 2);
    EXPECT_EQ(mfp::readLittleEndian16(bytes), 0x1234);
}

TEST(ByteOrderTest, TheFixedWidthsAgreeWithTheGeneralForm) {
    // 0x80 and 0xFE have the top bit set, so a read that sign-extended a byte would give a
    // different number.
    const std::uint8_t bytes[4] = {0x80, 0x01, 0xFE, 0x7F};
    EXPECT_EQ(mfp::readBigEndian16(bytes), 0x8001);
    EXPECT_EQ(mfp::readBigEndian24(bytes), 0x8001FEu);
    EXPECT_EQ(mfp::readBigEndian32(bytes), 0x8001FE7Fu);
    // Read little-endian, 0x80 is the low byte and 0x01 the high byte, giving 0x0180.
    EXPECT_EQ(mfp::readLittleEndian16(bytes), 0x0180);
    EXPECT_EQ(mfp::readLittleEndian32(bytes), 0x7FFE0180u);
    std::array<std::uint8_t, 4> out{};
    mfp::writeBigEndian32(out.data(), 0x8001FE7F);
    EXPECT_EQ(out, (std::array<std::uint8_t, 4>{0x80, 0x01, 0xFE, 0x7F}));
    mfp::writeLittleEndian32(out.data(), 0x8001FE7F);
    EXPECT_EQ(out, (std::array<std::uint8_t, 4>{0x7F, 0xFE, 0x01, 0x80}));
}

TEST(ByteOrderTest, SwapsReverseTheBytes) {
    EXPECT_EQ(mfp::Swap16(0x1234), 0x3412);
    EXPECT_EQ(mfp::Swap16(0x00FF), 0xFF00);
    EXPECT_EQ(mfp::Swap32(0x12345678u), 0x78563412u);
    EXPECT_EQ(mfp::Swap32(0x000000FFu), 0xFF000000u);
    // Swapping twice must give back the original value.
    EXPECT_EQ(mfp::Swap32(mfp::Swap32(0xCAFEBABEu)), 0xCAFEBABEu);
}

// The helpers are constexpr: tables of device numbers may be built at compile time.
static_assert(mfp::readBigEndian16(std::array<std::uint8_t, 2>{0x02, 0x58}.data()) == 600);

}  // namespace
