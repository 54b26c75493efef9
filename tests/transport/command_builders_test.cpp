// The READ(10) and SEND(10) blocks as they reach the device.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "driver/transport/scan_command.h"
#include "tests/support/simulated_device_test.h"

namespace lumascan {
namespace {

using Block = std::array<std::uint8_t, 10>;

class CommandBuildersTest : public mfp::testing::SimulatedDeviceTest {
protected:
    void SetUp() override {
        SimulatedDeviceTest::SetUp();
        // The attached device has product 0x0336, one of the pairs the device search accepts.
        device = attach(0x0336);
        // Any READ type answers as much as was asked; any SEND type takes the data.
        for (std::uint8_t type : {0x00, 0x6A, 0x6B, 0x52}) {
            device->onRead(type, [](const mfp::sim::CommandBlock& block) {
                // Type 0 blocks carry their length in 32 bits and the other types in 24 bits, so
                // the reply is sized from whichever field the block uses; every reply byte is
                // 0x5A.
                const std::uint32_t length = block.dataType() == 0 ? block.length32() : block.length24();
                return mfp::sim::Reply::good(std::vector<std::uint8_t>(length, 0x5A));
            });
        }
        device->onSend(0x86, [](const auto&, auto) { return mfp::sim::Reply::good(); });
    }

    // Only the block of the latest exchange, so each test checks the command of its own last call.
    Block lastBlock() const { return device->exchanges().back().block.bytes; }

    std::shared_ptr<mfp::sim::DeviceModel> device;
    CScanCommand channel;
};

TEST_F(CommandBuildersTest, ImageReadCarriesTheWholeLengthInBytesSixToNine) {
    std::vector<std::uint8_t> buffer(0x1E000);
    const std::uint32_t length = 0x1E000;
    ASSERT_EQ(channel.ReadData(0x00, &length, 0x07, buffer.data()), 0);
    // 0x28 is the READ(10) opcode. Byte 2 holds the type, byte 3 the qualifier 0x07, and bytes 4–5
    // the fixed pair 0x0A 0x0D. Bytes 6–9 hold 0x0001E000 big-endian.
    EXPECT_EQ(lastBlock(), (Block{0x28, 0, 0x00, 0x07, 0x0A, 0x0D, 0x00, 0x01, 0xE0, 0x00}));
    EXPECT_EQ(length, 0x1E000u);
}

TEST_F(CommandBuildersTest, OtherReadsCarryTwentyFourBitsAndAZeroLastByte) {
    std::vector<std::uint8_t> buffer(0x1E000);
    const std::uint32_t length = 0x1E000;
    ASSERT_EQ(channel.ReadData(0x6A, &length, 0, buffer.data()), 0);
    // For other types 0x01E000 sits in bytes 6–8, big-endian, with byte 9 zero. The qualifier 0
    // goes in byte 3 and 0x0A 0x0D stays in bytes 4–5.
    EXPECT_EQ(lastBlock(), (Block{0x28, 0, 0x6A, 0x00, 0x0A, 0x0D, 0x01, 0xE0, 0x00, 0x00}));
}

TEST_F(CommandBuildersTest, ReadExPutsItsQualifierLowByteFirst) {
    std::vector<std::uint8_t> buffer(256);
    const std::uint32_t length = 256;
    ASSERT_EQ(channel.ReadDataEx(0x52, &length, buffer.data(), 0x1234), 0);
    // The qualifier 0x1234 replaces 0x0A 0x0D in bytes 4–5 as 0x34 0x12. The length 256 appears in
    // bytes 6–8 as 00 01 00.
    EXPECT_EQ(lastBlock(), (Block{0x28, 0, 0x52, 0x00, 0x34, 0x12, 0x00, 0x01, 0x00, 0x00}));
}

TEST_F(CommandBuildersTest, SendPutsItsQualifierHighByteFirst) {
    std::vector<std::uint8_t> data(0x8000, 0x11);
    ASSERT_EQ(channel.SendData(0x86, 2, 0x8000, data.data()), 0);
    // 0x2A is the SEND(10) opcode. The qualifier 2 fills bytes 4–5 as 00 02, and the length 0x8000
    // fills bytes 6–8 as 00 80 00.
    EXPECT_EQ(lastBlock(), (Block{0x2A, 0, 0x86, 0x00, 0x00, 0x02, 0x00, 0x80, 0x00, 0x00}));
    // The payload that reaches the device equals the caller's buffer byte for byte.
    EXPECT_TRUE(device->exchanges().back().out().matches(data));
}

TEST_F(CommandBuildersTest, SendExPutsBothQualifiers) {
    const std::uint8_t data[4] = {1, 2, 3, 4};
    ASSERT_EQ(channel.SendDataEx(0x86, 0x07, 0x1234, 4, data), 0);
    // The first qualifier 0x07 goes in byte 3, the second, 0x1234, big-endian in bytes 4–5, and
    // the length 4 in bytes 6–8.
    EXPECT_EQ(lastBlock(), (Block{0x2A, 0, 0x86, 0x07, 0x12, 0x34, 0x00, 0x00, 0x04, 0x00}));
}

TEST_F(CommandBuildersTest, SixByteCommandsTravelAsTenBytesWithZeros) {
    std::uint8_t buffer[96];
    // Stale bytes beyond the caller's six must not leak into the block.
    const std::uint8_t withTail[10] = {0x12, 0, 0, 0, 0x60, 0, 0xAA, 0xBB, 0xCC, 0xDD};
    // Only six bytes are taken from the caller, and bytes 6–9 of the ten-byte block are zero.
    ASSERT_EQ(channel.InWithIntermediateDataChunked(withTail, 6, buffer, 96), 0);
    EXPECT_EQ(lastBlock(), (Block{0x12, 0, 0, 0, 0x60, 0, 0, 0, 0, 0}));
}

TEST(ScanCommandTest, IsAlwaysUsbAndItsNetworkHooksAreInert) {
    CScanCommand channel;
    // Whatever the arguments, each network call returns 0.
    EXPECT_EQ(channel.ConnectionType(), 1u);
    char buffer[4] = {};
    EXPECT_EQ(channel.NetOpen(9100), 0u);
    EXPECT_EQ(channel.NetSend(1, buffer, 4), 0u);
    EXPECT_EQ(channel.NetReceive(1, buffer, 4), 0u);
    EXPECT_EQ(channel.NetClose(1), 0u);
}

TEST(ChannelStatusTest, StartsWithNoStatusRecorded) {
    CScanCommand channel;
    // 0xFF and 0xFFFF mark that no status has been recorded yet; no product, device name or handle
    // is held either.
    EXPECT_EQ(channel.byErrorCode, 0xFF);
    EXPECT_EQ(channel.dwErrorCode, 0xFFFFu);
    EXPECT_EQ(channel.m_UsbProductId, 0);
    EXPECT_STREQ(channel.pUSBIOName, "");
    EXPECT_FALSE(channel.hVxD);
}

}  // namespace
}  // namespace lumascan
