// The search over the device files: which files are opened, asked and closed, and what the
// channel remembers of the device it found.
#include <gtest/gtest.h>

#include <numeric>

#include "driver/transport/scan_command.h"
#include "mfp/build_config.h"
#include "tests/support/simulated_device_test.h"

namespace lumascan {
namespace {

using mfp::build::kVendorIdV5;

class FindDeviceTest : public mfp::testing::SimulatedDeviceTest {};

TEST_F(FindDeviceTest, StopsAtTheFirstSupportedDeviceAfterAskingEachEarlierOne) {
    for (int index = 0; index < 5; ++index) {
        // Names 0–4 hold devices of vendor 0x1234 that the search must reject; a supported device
        // follows at 5 and another at 6.
        files->attachForeign(index, {0x1234, static_cast<std::uint16_t>(0x100 + index), 0, 0});
    }
    attach(0x0336, 5);
    attach(0x0B02, 6);

    CUsbScanChannel channel;
    // The "stale" path and the 0xFFFF product show that the search overwrites both outputs.
    char path[kDevicePathLength] = "stale";
    std::uint16_t productId = 0xFFFF;
    const DeviceHandle handle = channel.FindDevice(path, &productId);

    ASSERT_TRUE(handle);
    EXPECT_EQ(productId, 0x0336);
    EXPECT_EQ(std::string(path), files->name(5));
    // The search stops at name 5, so name 6 is never opened.
    EXPECT_EQ(files->openOrder(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    // Each rejected device was opened once, asked once for its descriptor, closed once, and sent
    // no transfer.
    for (int index = 0; index < 5; ++index) {
        const auto counters = files->counters(index);
        EXPECT_EQ(counters.opens, 1) << index;
        EXPECT_EQ(counters.descriptorRequests, 1) << index;
        EXPECT_EQ(counters.closes, 1) << index;
        EXPECT_EQ(counters.transfers, 0) << "a foreign device was disturbed: " << index;
    }
    EXPECT_EQ(files->counters(5).closes, 0) << "the found device stays open for the caller";
    EXPECT_EQ(files->counters(6).opens, 0);
}

TEST_F(FindDeviceTest, TriesEveryNameFromZeroTo126AndNoMore) {
    CUsbScanChannel channel;
    char path[kDevicePathLength] = "stale";
    std::uint16_t productId = 0x0336;
    // With nothing attached, names 0 to 126 are tried in order. On failure both outputs are
    // cleared, product to 0 and path to empty, even though they held 0x0336 and "stale".
    EXPECT_FALSE(channel.FindDevice(path, &productId));
    std::vector<int> expected(127);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(files->openOrder(), expected);
    EXPECT_EQ(productId, 0);
    EXPECT_STREQ(path, "");
}

TEST_F(FindDeviceTest, AcceptsOnlyTheSupportedPairs) {
    struct Case {
        std::uint16_t vendorId;
        std::uint16_t productId;
        bool found;
    };
    // Acceptance depends on vendor and product together: a product accepted under one vendor is
    // refused under another.
    const Case cases[] = {
        {kVendorIdV5, 0x0336, true},
        {kVendorIdV5, 0x0335, false},  // the model without fax is the settings library's only
        {mfp::build::kVendorIdV4, 0x00D4, true},
        {kVendorIdV5, 0x00D4, false},  // right product, wrong vendor
        {mfp::build::kVendorIdV1, 0x2035, true},
        {mfp::build::kVendorIdV2, 0x2035, false},
        {mfp::build::kVendorIdV3, 0x9012, true},
        {mfp::build::kVendorIdV2, 0x0A69, true},
    };
    for (const Case& c : cases) {
        files->attachForeign(3, {c.vendorId, c.productId, 0x100, 0});
        CUsbScanChannel channel;
        std::uint16_t productId = 0xFFFF;
        // Each row uses a fresh channel and passes no path buffer, which the search allows.
        EXPECT_EQ(static_cast<bool>(channel.FindDevice(nullptr, &productId)), c.found)
            << std::hex << c.vendorId << ":" << c.productId;
        // A refused device leaves the product output at 0, not at the 0xFFFF it held.
        EXPECT_EQ(productId, c.found ? c.productId : 0);
    }
}

TEST_F(FindDeviceTest, SkipsADeviceWhoseDescriptorCannotBeRead) {
    // Name 0 opens but gives no descriptor, so it is closed and passed over, and the device at
    // name 1 is found.
    files->attachSilent(0);
    attach(0x0336, 1);
    CUsbScanChannel channel;
    std::uint16_t productId = 0;
    ASSERT_TRUE(channel.FindDevice(nullptr, &productId));
    EXPECT_EQ(productId, 0x0336);
    EXPECT_EQ(files->counters(0).closes, 1);
}

TEST_F(FindDeviceTest, OutArgumentsMayBeAbsent) {
    attach(0x0336, 2);
    CUsbScanChannel channel;
    EXPECT_TRUE(channel.FindDevice(nullptr, nullptr));
}

TEST_F(FindDeviceTest, OpenDeviceRemembersTheDeviceAndTransfersCloseIt) {
    attach(0x0B02, 4);
    CScanCommand channel;
    const std::uint8_t testUnitReady[6] = {};
    // A fresh CScanCommand finds the device itself on its first transfer. Afterwards it keeps the
    // product and file name but holds no handle, and opens equal closes.
    ASSERT_EQ(channel.OutWithoutIntermediateData(testUnitReady, 6), 0);
    EXPECT_EQ(channel.m_UsbProductId, 0x0B02);
    EXPECT_EQ(std::string(channel.pUSBIOName), files->name(4));
    EXPECT_FALSE(channel.hVxD);
    EXPECT_EQ(files->counters(4).opens, files->counters(4).closes);
}

TEST_F(FindDeviceTest, OpenDeviceDropsAHandleLeftOpen) {
    attach(0x0336, 0);
    CScanCommand channel;
    ASSERT_TRUE(channel.OpenDevice());
    // A second OpenDevice while a handle is still held fails and closes the first handle, so none
    // is left.
    EXPECT_FALSE(channel.OpenDevice());
    EXPECT_FALSE(channel.hVxD);
    EXPECT_EQ(files->counters(0).closes, 1);
}

TEST_F(FindDeviceTest, WithoutADeviceEveryTransferGives129AndForgetsTheLastDevice) {
    auto device = attach(0x0336, 0);
    CScanCommand channel;
    const std::uint8_t testUnitReady[6] = {};
    ASSERT_EQ(channel.OutWithoutIntermediateData(testUnitReady, 6), 0);
    // After one good transfer the device is removed. Every later kind of transfer then fails with
    // 129: byErrorCode is 129, dwErrorCode is 0, and the product and name are cleared.
    files->detach(0);

    std::uint8_t buffer[96];
    const std::uint32_t length = sizeof buffer;
    const std::uint8_t data[4] = {};
    EXPECT_EQ(channel.OutWithoutIntermediateData(testUnitReady, 6), 129);
    EXPECT_EQ(channel.ReadData(0x6A, &length, 0, buffer), 129);
    EXPECT_EQ(channel.SendData(0x86, 2, 4, data), 129);
    EXPECT_EQ(channel.byErrorCode, 129);
    EXPECT_EQ(channel.dwErrorCode, 0u);
    EXPECT_FALSE(channel.hVxD);
    EXPECT_EQ(channel.m_UsbProductId, 0);
    EXPECT_STREQ(channel.pUSBIOName, "");
}

}  // namespace
}  // namespace lumascan
