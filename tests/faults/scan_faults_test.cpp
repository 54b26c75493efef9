// The scan path under the faults a device can produce, through the exports as an application
// uses them, in one process against the simulated device: CHECK CONDITION with every row of sense
// data on SET WINDOW, SCAN and the image reads; every fault on SET WINDOW while the device holds
// another window; the device vanishing in the middle of a page; a device that stops answering in
// the middle of a page; a status byte of 1; short image reads.
// What must hold whatever the device does: the failing call reports failure and
// GetScannerStatusEx gives a code for it, nothing waits without bound, StopScan ends the page,
// and the next page is delivered whole and right.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "driver/exports/exports.h"
#include "driver/records/scan_records.h"
#include "sim/fault_plan.h"
#include "tests/driver/driver_test_support.h"
#include "tests/driver/scan_test_support.h"
#include "tests/faults/sense_rows.h"

namespace {

using lumascan::SCAN_PARAMETER;
using lumascan::testing::ScanClock;
using lumascan::testing::scanRecord;
using mfp::testing::checkFault;
using mfp::testing::DriverTakesForSuccess;
using mfp::testing::describe;
using mfp::testing::SenseRow;
using mfp::testing::senseRows;

// The image reads (READ of data type 0) and the second of them, in the middle of the page.
constexpr const char* kSecondImageRead = "op=0x28,type=0x00,nth=2";

// What one page gave the application.
struct PageResult {
    bool parameters = false;  // SetScanParameter
    bool started = false;     // StartScan
    bool read = false;        // ReadScan of the whole page
    std::uint32_t code = 0;   // GetScannerStatusEx after the first call that failed
    bool stopped = false;     // StopScan
    std::vector<std::uint8_t> image;
};

class ScanFaultsTest : public lumascan::testing::FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        scanClock = std::make_shared<ScanClock>();
        mfp::platform::setClock(scanClock);
        device = attach(0x2034);
        ASSERT_EQ(InitializeDriver(), 1);
        ASSERT_EQ(InitializeScanner(), 1);
        const PageResult clean = page();
        ASSERT_TRUE(clean.read && clean.stopped);
        reference = clean.image;
    }

    void TearDown() override {
        TerminateDriver();
        FrameTest::TearDown();
    }

    void arm(const std::string& text) {
        std::string error;
        const auto fault = mfp::sim::Fault::parse(text, error);
        ASSERT_TRUE(fault) << text << ": " << error;
        device->armFault(*fault);
    }

    static SCAN_PARAMETER grayRecord() { return scanRecord(2, 8, 150, 0, 0, 320, 300); }

    // A gray page of 160 x 150 pixels (three image reads of 50 lines), read whole in one call.
    // The lamp's and the window's waits of SetScanParameter take no time; the waits of the
    // image path run on the scaled clock, unless `instantReads` makes them pass at once.
    PageResult page(bool instantReads = false) { return page(grayRecord(), instantReads); }
    PageResult page(SCAN_PARAMETER record, bool instantReads = false) {
        PageResult result;
        scanClock->setInstant(true);
        result.parameters = SetScanParameter(&record) != 0;
        scanClock->setInstant(instantReads);
        result.started = result.parameters && StartScan() != 0;
        if (result.started) {
            result.image.assign(std::size_t{record.PixelsPerLine} * record.LinesPerImage, 0xEE);
            result.read = ReadScan(0, result.image.data(),
                                   static_cast<std::uint32_t>(result.image.size())) != 0;
        }
        if (!result.read) {
            result.code = statusEx();
        }
        scanClock->setInstant(false);
        result.stopped = StopScan() != 0;
        device->clearLog();
        return result;
    }

    // The next page after a fault is delivered whole and equal to the page before the faults.
    void expectNextPageWorks() {
        const PageResult next = page();
        EXPECT_TRUE(next.parameters && next.started && next.read && next.stopped)
            << "next page: parameters " << next.parameters << ", started " << next.started
            << ", read " << next.read << ", stopped " << next.stopped << ", code " << next.code;
        EXPECT_EQ(next.image, reference) << "the next page differs from the page before the fault";
    }

    std::shared_ptr<ScanClock> scanClock;
    std::shared_ptr<mfp::sim::DeviceModel> device;
    std::vector<std::uint8_t> reference;
};

// A CHECK CONDITION with any row of sense data fails the call that met it, with a code, and
// leaves nothing behind: StopScan releases the unit and the next page is whole.
TEST_F(ScanFaultsTest, CheckConditionWithEverySenseRowOnSetWindowScanAndTheImageReads) {
    struct Trigger {
        const char* name;
        const char* fault;
    };
    const Trigger triggers[] = {{"SET WINDOW", "op=0x24"},
                                {"SCAN", "op=0x1b"},
                                {"the first image read", "op=0x28,type=0x00"},
                                {"an image read in the middle of the page", kSecondImageRead}};
    for (const Trigger& trigger : triggers) {
        for (const SenseRow& row : senseRows()) {
            SCOPED_TRACE(describe(row) + " on " + trigger.name);
            arm(checkFault(row, trigger.fault));
            const PageResult faulty = page();
            device->clearFaults();
            if (!DriverTakesForSuccess(row)) {
                EXPECT_FALSE(faulty.read) << "a page with a CHECK CONDITION passed for whole";
                EXPECT_NE(faulty.code, 0u) << "the failure has no code";
            }
            EXPECT_TRUE(faulty.stopped) << "StopScan failed after the fault";
            expectNextPageWorks();
            if (::testing::Test::HasFailure()) {
                return;  // one row's report is enough
            }
        }
    }
}

// Every fault on SET WINDOW while the device holds another window (a colour page was scanned
// before, whose lines are three times as long): the page either fails, or it is the page of
// its own window; never the other window's data delivered as whole. Before, a unit attention
// (which the channel takes for success) left the device with the other window and the page
// passed for whole; so did a short write of the command block that cut nothing, on which
// the simulated device dropped the command.
TEST_F(ScanFaultsTest, FaultsOnSetWindowNeverDeliverThePageOfTheWindowBefore) {
    enum class Outcome { Fails, Whole };
    struct Case {
        std::string fault;
        Outcome outcome;
        std::uint32_t code = 0;  // for Fails: GetScannerStatusEx, when a code is fixed
    };
    std::vector<Case> cases = {
        {"short-write,phase=command,length=0", Outcome::Fails, 163},
        {"short-write,phase=command,length=9", Outcome::Fails, 163},
        {"short-write,phase=command,length=10", Outcome::Whole},
        {"short-write,phase=command,length=63", Outcome::Whole},
        {"short-write,phase=data,length=0", Outcome::Fails, 163},
        {"short-write,phase=data,length=69", Outcome::Fails, 163},
        {"short-write,phase=data,length=70", Outcome::Whole},
        {"refuse-write,phase=command", Outcome::Fails, 250},
        {"refuse-write,phase=data", Outcome::Fails, 250},
        {"refuse-read,phase=status", Outcome::Fails, 250},
        {"status,value=1", Outcome::Fails, 123},
        {"status,value=2", Outcome::Fails, 123},  // CHECK CONDITION without sense data
        {"delay,ms=200", Outcome::Whole},
        // The window is sent once more after a unit attention; a device that answers that
        // one with a unit attention too never took it.
        {"check,key=6,asc=0x29,ascq=0,repeat", Outcome::Fails, 123},
    };
    for (const SenseRow& row : senseRows()) {
        cases.push_back({checkFault(row, "nth=1"),
                         DriverTakesForSuccess(row) ? Outcome::Whole : Outcome::Fails});
    }
    const SCAN_PARAMETER colour = scanRecord(4, 24, 150, 0, 0, 320, 300);
    for (const Case& test : cases) {
        const std::string fault = test.fault + ",op=0x24";
        SCOPED_TRACE(fault);
        const PageResult before = page(colour);
        ASSERT_TRUE(before.read && before.stopped) << "the colour page before the fault";
        arm(fault);
        const PageResult faulty = page();
        device->clearFaults();
        if (faulty.read) {
            EXPECT_EQ(faulty.image, reference) << "a page of the window before passed for whole";
        }
        if (test.outcome == Outcome::Whole) {
            EXPECT_TRUE(faulty.parameters && faulty.read) << "code " << faulty.code;
        } else {
            EXPECT_FALSE(faulty.parameters) << "SetScanParameter succeeded";
            EXPECT_NE(faulty.code, 0u) << "the failure has no code";
            if (test.code != 0) {
                EXPECT_EQ(faulty.code, test.code);
            }
        }
        EXPECT_TRUE(faulty.stopped);
        if (::testing::Test::HasFailure()) {
            return;  // one case's report is enough
        }
    }
}

// Faults of the transfer itself in the middle of the page: a status byte of 1 and a short image
// read fail the page with a code; the next page is whole.
TEST_F(ScanFaultsTest, StatusByteOneAndShortImageReadsInTheMiddleOfThePage) {
    struct Case {
        std::string fault;
        std::uint32_t code;  // GetScannerStatusEx after the failed ReadScan
    };
    const Case cases[] = {
        {"status,value=1,", 123},           {"short-read,length=0,", 157},
        {"short-read,length=1,", 157},      {"short-read,length=4000,", 157},
        {"short-read,length=7999,", 157},   {"refuse-read,phase=data,", 250},
        {"refuse-read,phase=status,", 250},
    };
    for (const Case& test : cases) {
        const std::string fault = test.fault + kSecondImageRead;
        SCOPED_TRACE(fault);
        arm(fault);
        const PageResult faulty = page();
        device->clearFaults();
        EXPECT_FALSE(faulty.read) << "a page with a failed image read passed for whole";
        EXPECT_EQ(faulty.code, test.code);
        EXPECT_TRUE(faulty.stopped);
        expectNextPageWorks();
    }
}

// The device unplugged in the middle of the page: ReadScan fails with a code, StopScan ends
// without waiting for it, and once the device is back a new link scans the next page.
TEST_F(ScanFaultsTest, DeviceVanishingInTheMiddleOfThePage) {
    for (const char* phase : {"command", "data", "status"}) {
        SCOPED_TRACE(phase);
        arm(std::string("disappear,phase=") + phase + "," + kSecondImageRead);
        const PageResult faulty = page();
        EXPECT_TRUE(faulty.started);
        EXPECT_FALSE(faulty.read);
        EXPECT_NE(faulty.code, 0u);
        EXPECT_FALSE(faulty.stopped) << "the unit cannot be released on a device that is gone";
        device->clearFaults();
        device->setPresent(true);
        TerminateDriver();
        ASSERT_EQ(InitializeDriver(), 1);
        ASSERT_EQ(InitializeScanner(), 1);
        expectNextPageWorks();
    }
}

// A device that stops answering in the middle of the page: ReadScan gives up after its time-out
// on the replaced clock, long before the device would answer; StopScan waits for the read the
// scan thread has under way (ended here as the device file's own time-out ends it), releases the
// unit, and the next page is whole.
TEST_F(ScanFaultsTest, DeviceThatStopsAnsweringInTheMiddleOfThePage) {
    arm(std::string("delay,ms=600000,") + kSecondImageRead);
    const auto before = std::chrono::steady_clock::now();
    SCAN_PARAMETER record = scanRecord(2, 8, 150, 0, 0, 320, 300);
    scanClock->setInstant(true);
    ASSERT_EQ(SetScanParameter(&record), 1);
    scanClock->setInstant(false);
    ASSERT_EQ(StartScan(), 1);
    std::vector<std::uint8_t> image(std::size_t{record.PixelsPerLine} * record.LinesPerImage);
    // The first 50 lines arrive; then the device stalls and the time-out passes at once.
    ASSERT_EQ(ReadScan(0, image.data(), record.PixelsPerLine * 50u), 1);
    scanClock->setInstant(true);
    EXPECT_EQ(ReadScan(0, image.data(), record.PixelsPerLine * 50u), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(60))
        << "ReadScan waited for the device instead of its time-out";
    scanClock->setInstant(false);
    device->cutDelays(true);
    EXPECT_EQ(StopScan(), 1);
    device->cutDelays(false);
    device->clearFaults();
    device->clearLog();
    expectNextPageWorks();
}

}  // namespace
