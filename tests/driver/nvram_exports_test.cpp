// The NVRAM exports of a process that loaded the library: CheckNVMData answers before the lock
// on family A and compares on family B, and the writing exports run under the lock.
#include <gtest/gtest.h>

#include <cstring>

#include "driver/records/nvram_records.h"
#include "tests/driver/driver_test_support.h"

namespace lumascan::testing {
namespace {

class NvramExportsTest : public FrameTest {
protected:
    NVM_INIT_RECORD record(const char* identity) {
        NVM_INIT_RECORD result{};
        result.dwInitCode = 41;
        std::memcpy(result.szDeviceId, identity, std::strlen(identity));
        return result;
    }
};

TEST_F(NvramExportsTest, FamilyBInitialisesAndChecksThroughTheExports) {
    auto device = attach(0x00D3);
    ASSERT_EQ(InitializeDriver(), 1);
    ASSERT_EQ(InitializeScanner(), 1);
    auto good = record("06B2D0100A68bcdfg");
    ASSERT_EQ(InitializeNVM(&good), 1);
    EXPECT_EQ(CheckNVMData(&good), 1);
    auto other = record("06B2D0100A68bcdfh");
    EXPECT_EQ(CheckNVMData(&other), 0);
    std::uint8_t memory[2048] = {};
    ASSERT_EQ(ReadNVRAM(memory, sizeof memory), 1);
    EXPECT_EQ(memory[0x136] << 8 | memory[0x137], 0x00D3);
    std::uint8_t serial[7] = {};
    ASSERT_EQ(ReadNVRAMData(0x02E, 7, serial), 1);
    EXPECT_EQ(std::string(serial, serial + 7), "68bcdfg");
    auto refused = record("06B2D0100A65bcdfg");
    EXPECT_EQ(SetRepairValueToNVRam(&refused), 0);
    EXPECT_EQ(statusEx(), 2005u);
}

TEST_F(NvramExportsTest, OnFamilyACheckNvmDataAnswersOneWithoutTheDevice) {
    auto device = attach(0x0336);
    ASSERT_EQ(InitializeDriver(), 1);
    ASSERT_EQ(InitializeScanner(), 1);
    device->clearLog();
    auto any = record("anything");
    EXPECT_EQ(CheckNVMData(&any), 1);
    EXPECT_EQ(SetRepairValueToNVRam(&any), 0);
    EXPECT_TRUE(device->exchanges().empty());
    EXPECT_EQ(TestNVM(), 1);
    EXPECT_FALSE(device->exchanges().empty());
}

// The answer depends only on the product id that InitializeDriver recorded: none yet (0) is not
// a second-family product, so the answer is 1 at once, without a device object or the lock.
TEST_F(NvramExportsTest, BeforeInitializeDriverCheckNvmDataAnswersOneAtOnce) {
    auto device = attach(0x00D3);
    ASSERT_EQ(gpScanner, nullptr);
    ASSERT_EQ(gUsbProductId, 0);
    auto any = record("06B2D0100A68bcdfh");
    EXPECT_EQ(CheckNVMData(&any), 1);
    EXPECT_TRUE(device->exchanges().empty());
    EXPECT_EQ(gpScanner, nullptr);
}

TEST_F(NvramExportsTest, WhileAnotherProcessScansTheWritingExportsAreRefused) {
    auto device = attach(0x00D3);
    ASSERT_EQ(InitializeDriver(), 1);
    ASSERT_EQ(InitializeScanner(), 1);
    device->clearLog();
    SetScanJobActive(1);
    auto good = record("06B2D0100A68bcdfg");
    EXPECT_EQ(InitializeNVM(&good), 0);
    EXPECT_EQ(TestNVM(), 0);
    EXPECT_EQ(CheckNVMData(&good), 0);
    EXPECT_TRUE(device->exchanges().empty());
    SetScanJobActive(0);
}

}  // namespace
}  // namespace lumascan::testing
