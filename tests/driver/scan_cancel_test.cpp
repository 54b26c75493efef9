// The cancel of a running scan through the export: it acts only inside this process's own scan
// job, stops the scan thread and then releases the unit with qualifier 1.
#include <gtest/gtest.h>

#include <vector>

#include "driver/device/mfp_scanner.h"
#include "driver/exports/exports.h"
#include "tests/driver/driver_test_support.h"
#include "tests/driver/scan_test_support.h"

namespace lumascan::testing {
namespace {

using Block = std::array<std::uint8_t, 10>;

constexpr Block kReleaseForCancel = {0x17, 0, 0, 0, 0, 1, 0, 0, 0, 0};

class ScanCancelTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        mfp::platform::setClock(std::make_shared<ScanClock>());
        device = attach(0x0336);
        ASSERT_EQ(InitializeDriver(), 1);
        ASSERT_EQ(InitializeScanner(), 1);
    }

    std::vector<Block> releases() const {
        std::vector<Block> result;
        for (const auto& exchange : device->exchanges()) {
            if (exchange.block.opcode() == 0x17) {
                result.push_back(exchange.block.bytes);
            }
        }
        return result;
    }

    DEVICE_EXTENSION& extension() { return static_cast<CMfpScanner*>(gpScanner)->gDeviceExtension; }

    std::shared_ptr<mfp::sim::DeviceModel> device;
};

TEST_F(ScanCancelTest, OutsideAScanJobNothingHappens) {
    device->clearLog();
    files->resetCounters();
    DoCancel();
    EXPECT_TRUE(files->transfers().empty());
    EXPECT_EQ(extension().blExitThread.load(), 0u);
}

TEST_F(ScanCancelTest, InsideTheJobTheThreadStopsBeforeTheUnitIsReleased) {
    ASSERT_EQ(StartScanJob(), 1);
    // A page of several megabytes: the thread is normally still reading when the cancel comes.
    SCAN_PARAMETER record = scanRecord(2, 8, 300, 0, 0, 2550, 3300);
    ASSERT_EQ(SetScanParameter(&record), 1);
    ASSERT_EQ(StartScan(), 1);
    device->clearLog();

    DoCancel();
    EXPECT_EQ(extension().blExitThread.load(), 1u);
    EXPECT_EQ(extension().blThreadDone.load(), 1u) << "the thread finished before the release";
    EXPECT_FALSE(extension().hScanThread.joinable());
    EXPECT_EQ(releases(), (std::vector<Block>{kReleaseForCancel}));
    EXPECT_EQ(ScanJobActive(), 1) << "the job flags stay as they are";

    EXPECT_EQ(StopScan(), 1);
    EXPECT_EQ(StopScanJob(), 1);
}

TEST_F(ScanCancelTest, CancelWithoutAScanThreadReleasesAtOnce) {
    ASSERT_EQ(StartScanJob(), 1);
    device->clearLog();
    DoCancel();
    EXPECT_EQ(releases(), (std::vector<Block>{kReleaseForCancel}));
    EXPECT_EQ(StopScanJob(), 1);
}

}  // namespace
}  // namespace lumascan::testing
