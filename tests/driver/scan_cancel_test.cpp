// The cancel of a running scan through the export: it acts only inside this process's own scan
// job, stops the scan thread and then releases the unit with qualifier 1. It is made for another
// thread of the application (a cancel button) while ReadScan waits: both end at once, also on a
// device that is slow to answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "sim/scanner_state.h"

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

// The device stalls in the first image read for a minute; the application's reading thread
// waits in ReadScan. DoCancel from another thread ends the thread's read (the device's answer
// is abandoned with the device file, before the release), ReadScan returns 0, and the next page
// of the job is whole.
TEST_F(ScanCancelTest, FromAnotherThreadEndsAReadScanWaitingForAStalledDevice) {
    device->withState([](mfp::sim::DeviceState& state) {
        ASSERT_EQ(mfp::sim::applyScannerSetting(state.scanner, "stall", "0:60000"), "");
    });
    ASSERT_EQ(StartScanJob(), 1);
    SCAN_PARAMETER record = scanRecord(2, 8, 150, 0, 0, 320, 300);
    ASSERT_EQ(SetScanParameter(&record), 1);
    ASSERT_EQ(StartScan(), 1);
    device->clearLog();

    std::atomic<int> readResult{-1};
    std::vector<std::uint8_t> image(std::size_t{record.PixelsPerLine} * record.LinesPerImage);
    std::thread reader(
        [&] { readResult = ReadScan(0, image.data(), static_cast<std::uint32_t>(image.size())); });
    // The thread's read is under way (its answer is due in a minute).
    for (int i = 0; i < 2000 && !device->answerDueAt(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(device->answerDueAt());
    DoCancel();
    reader.join();
    EXPECT_EQ(readResult.load(), 0);

    const auto exchanges = device->exchanges();
    ASSERT_EQ(exchanges.size(), 2u);
    EXPECT_EQ(exchanges[0].block.opcode(), 0x28);
    EXPECT_EQ(exchanges[0].notes,
              std::vector<std::string>{"abandoned: the host closed the device file"});
    EXPECT_EQ(exchanges[1].block.bytes, kReleaseForCancel);
    EXPECT_TRUE(exchanges[1].notes.empty()) << "no other transfer met the release";
    EXPECT_EQ(exchanges[1].status, std::optional<std::uint8_t>(0));

    EXPECT_EQ(StopScan(), 1);
    device->withState([](mfp::sim::DeviceState& state) {
        ASSERT_EQ(mfp::sim::applyScannerSetting(state.scanner, "faults", "none"), "");
    });
    ASSERT_EQ(SetScanParameter(&record), 1);
    ASSERT_EQ(StartScan(), 1);
    EXPECT_EQ(ReadScan(0, image.data(), static_cast<std::uint32_t>(image.size())), 1);
    EXPECT_EQ(StopScan(), 1);
    EXPECT_EQ(StopScanJob(), 1);
}

// A cancel button's DoCancel that comes while the scanning thread calls StopScan: one of them
// ends the scan thread, and each release goes out on its own, whole and answered, never two
// commands on the device object's channel at once (before, both joined the one thread and sent
// their releases together). Under ThreadSanitizer (scripts/check-threads.sh) the overlap of
// the two was reported as a race.
TEST_F(ScanCancelTest, ACancelOverlappingStopScanWaitsForIt) {
    ASSERT_EQ(StartScanJob(), 1);
    SCAN_PARAMETER record = scanRecord(2, 8, 300, 0, 0, 2550, 3300);
    ASSERT_EQ(SetScanParameter(&record), 1);
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_EQ(StartScan(), 1);
        device->clearLog();
        std::atomic<bool> go{false};
        std::thread cancelButton([&] {
            while (!go.load()) {
                std::this_thread::yield();
            }
            DoCancel();
        });
        go.store(true);
        const std::uint8_t stopped = StopScan();
        cancelButton.join();
        EXPECT_EQ(stopped, 1);
        EXPECT_FALSE(extension().hScanThread.joinable());
        std::size_t releasesSeen = 0;
        for (const auto& exchange : device->exchanges()) {
            if (exchange.block.opcode() != 0x17) {
                continue;
            }
            ++releasesSeen;
            EXPECT_TRUE(exchange.notes.empty()) << "another transfer met the release";
            EXPECT_EQ(exchange.status, std::optional<std::uint8_t>(0));
        }
        EXPECT_EQ(releasesSeen, 2u) << "the scan's release and the cancel's";
        if (::testing::Test::HasFailure()) {
            break;
        }
    }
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
