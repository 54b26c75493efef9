// The scan job and image data path against the simulated device: the ring and its slot counts,
// the reads of 50 lines, ReadScan's whole lines, a page in every image type, several pages,
// StopScan in and outside a page, and the thread's behaviour when the device fails or stalls.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "driver/device/mfp_scanner.h"
#include "driver/exports/exports.h"
#include "tests/driver/driver_test_support.h"
#include "tests/driver/scan_test_support.h"

namespace lumascan {
namespace {

using testing::blocksOf;
using testing::imageReadLengths;
using testing::scanRecord;
using testing::ScanClock;
using Block = std::array<std::uint8_t, 10>;

// The gray value the device sends for a point of the test chart (its luminance).
std::uint8_t chartGray(std::uint32_t x, std::uint32_t y) {
    const auto colour = mfp::sim::testChartColour(x, y);
    return static_cast<std::uint8_t>((77u * colour[0] + 150u * colour[1] + 29u * colour[2]) >> 8);
}

// Line `line` of a gray scan at `resolution` from the page's top left corner, as the device
// sends it (pixel centres of the chart).
std::vector<std::uint8_t> chartGrayLine(std::uint32_t line, std::uint32_t pixels,
                                        std::uint32_t resolution) {
    std::vector<std::uint8_t> bytes(pixels);
    const std::uint32_t y = (line * 1200 + 600) / resolution;
    for (std::uint32_t i = 0; i < pixels; ++i) {
        bytes[i] = chartGray((i * 1200 + 600) / resolution, y);
    }
    return bytes;
}

class ScanJobTest : public mfp::testing::SimulatedDeviceTest {
protected:
    void SetUp() override {
        SimulatedDeviceTest::SetUp();
        scanClock = std::make_shared<ScanClock>();
        mfp::platform::setClock(scanClock);
    }

    void link(std::uint16_t productId, std::uint8_t alignmentUnit = 8) {
        device = attach(productId);
        device->withState([&](mfp::sim::DeviceState& state) {
            state.inquiry[54] = alignmentUnit;
            state.inquiry[55] = alignmentUnit;
        });
        ASSERT_EQ(scanner.InitializeScanner(), 1);
    }

    // SetScanParameter with its waits taking no time.
    void setParameters(SCAN_PARAMETER record) {
        scanClock->setInstant(true);
        ASSERT_EQ(scanner.SetScanParameter(&record), 1);
        scanClock->setInstant(false);
        device->clearLog();
    }

    void setScanner(const char* key, const char* value) {
        device->withState([&](mfp::sim::DeviceState& state) {
            ASSERT_EQ(mfp::sim::applyScannerSetting(state.scanner, key, value), "");
        });
    }

    std::uint32_t lineBytes() const { return scanner.gDeviceExtension.dwUserLineBytes; }

    // Reads `lines` lines in calls of at most `perCall` lines; each call must succeed.
    std::vector<std::uint8_t> readLines(std::uint32_t lines, std::uint32_t perCall = 50) {
        std::vector<std::uint8_t> image(std::size_t{lines} * lineBytes());
        for (std::uint32_t done = 0; done < lines;) {
            const std::uint32_t count = std::min(perCall, lines - done);
            EXPECT_EQ(scanner.ReadScan(0, image.data() + std::size_t{done} * lineBytes(),
                                       count * lineBytes()),
                      1)
                << "at line " << done;
            done += count;
        }
        return image;
    }

    // Waits (really) until `done` holds, at most a few seconds.
    template <typename Condition>
    static bool eventually(Condition done) {
        for (int i = 0; i < 2000 && !done(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }

    std::shared_ptr<ScanClock> scanClock;
    std::shared_ptr<mfp::sim::DeviceModel> device;
    CMfpScanner scanner;
};

struct SlotCase {
    const char* name;
    std::uint8_t imageType;
    std::uint8_t bits;
    std::uint16_t resolution;
    std::uint32_t deviceLineBytes;
    std::uint32_t slots;
};

class SlotCountTest : public ScanJobTest, public ::testing::WithParamInterface<SlotCase> {};

TEST_P(SlotCountTest, RingHoldsAtMost250SlotsWithin20MiB) {
    link(0x2034, 1);
    setParameters(scanRecord(GetParam().imageType, GetParam().bits, GetParam().resolution, 0, 0,
                             2550, 30));
    ASSERT_EQ(scanner.gDeviceExtension.dwDeviceLineBytes, GetParam().deviceLineBytes);
    ASSERT_EQ(scanner.StartScan(), 1);
    EXPECT_TRUE(eventually([&] { return scanner.gDeviceExtension.dwSlotCount.load() != 0; }));
    EXPECT_EQ(scanner.gDeviceExtension.dwSlotCount.load(), GetParam().slots);
    EXPECT_EQ(scanner.StopScan(), 1);
}

INSTANTIATE_TEST_SUITE_P(Table, SlotCountTest,
                         ::testing::Values(SlotCase{"Gray150", 2, 8, 150, 1275, 250},
                                           SlotCase{"Colour48At600", 4, 48, 600, 30600, 13}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScanJobTest, PageIsReadInBlocksOfFiftyLinesAndDeliveredAsTheDeviceSentIt) {
    link(0x2034);
    setParameters(scanRecord(2, 8, 300, 0, 0, 304, 1100));
    ASSERT_EQ(scanner.StartScan(), 1);
    const std::uint32_t pixels = 304;
    const auto image = readLines(1106, 37);
    EXPECT_EQ(scanner.StopScan(), 1);

    std::vector<std::uint32_t> expected(22, 50 * pixels);
    expected.push_back(6 * pixels);
    EXPECT_EQ(imageReadLengths(*device), expected);
    for (std::uint32_t line = 0; line < 1106; line += 13) {
        const auto row = chartGrayLine(line, pixels, 300);
        ASSERT_TRUE(std::equal(row.begin(), row.end(), image.begin() + line * pixels))
            << "line " << line;
    }
    EXPECT_EQ(scanner.gDeviceExtension.dwLinesDelivered, 1106u);
}

TEST_F(ScanJobTest, BufferOfTwoAndAHalfLinesGetsTwoLines) {
    link(0x2034);
    setParameters(scanRecord(2, 8, 300, 0, 0, 304, 300));
    ASSERT_EQ(scanner.StartScan(), 1);
    std::vector<std::uint8_t> buffer(304 * 5 / 2, 0xEE);
    EXPECT_EQ(scanner.ReadScan(0, buffer.data(), static_cast<std::uint32_t>(buffer.size())), 1);
    for (std::uint32_t line = 0; line < 2; ++line) {
        const auto row = chartGrayLine(line, 304, 300);
        EXPECT_TRUE(std::equal(row.begin(), row.end(), buffer.begin() + line * 304));
    }
    EXPECT_TRUE(std::all_of(buffer.begin() + 2 * 304, buffer.end(),
                            [](std::uint8_t b) { return b == 0xEE; }));
    EXPECT_EQ(scanner.gDeviceExtension.dwLinesLeftInDriverBuffer, 48u);

    EXPECT_EQ(scanner.ReadScan(0, buffer.data(), 303), 0) << "not one line fits";
    EXPECT_EQ(scanner.gDeviceExtension.dwLinesLeftInDriverBuffer, 48u);
    EXPECT_EQ(scanner.StopScan(), 1);
}

TEST_F(ScanJobTest, NoResamplingWhenThePixelCountsMatchAlsoAtAnotherYResolution) {
    link(0x2034);
    SCAN_PARAMETER record = scanRecord(2, 8, 300, 0, 1200, 304, 300);
    record.YRes = 150;
    record.LinesPerImage = 150;
    setParameters(record);
    ASSERT_EQ(scanner.gDeviceExtension.wDeviceLines, 300);
    ASSERT_EQ(scanner.StartScan(), 1);
    const auto image = readLines(150);
    EXPECT_EQ(scanner.StopScan(), 1);
    for (std::uint32_t line = 0; line < 150; ++line) {
        // Lines of the device at 300 dpi from the area's top, one after the other.
        const auto row = chartGrayLine(line + 1200, 304, 300);
        ASSERT_TRUE(std::equal(row.begin(), row.end(), image.begin() + line * 304))
            << "line " << line;
    }
}

struct ImageTypeCase {
    const char* name;
    std::uint8_t imageType;
    std::uint8_t bits;
    std::uint8_t halftone;
};

class ImageTypeTest : public ScanJobTest, public ::testing::WithParamInterface<ImageTypeCase> {};

// A strip of the chart's patch band, white on the left and black on the right, asked at
// 100 dpi (scanned at 150 and resampled).
TEST_P(ImageTypeTest, PageDeliversItsLinesAndNoMore) {
    link(0x2034);
    SCAN_PARAMETER record = scanRecord(GetParam().imageType, GetParam().bits, 100, 0, 300, 600, 280);
    record.HalftonePattern = GetParam().halftone;
    setParameters(record);
    const std::uint32_t lines = record.LinesPerImage;
    const std::uint32_t bytes = lineBytes();
    ASSERT_EQ(bytes, record.PixelsPerLine * std::max(1u, std::uint32_t{record.BitsPerPixel}) / 8);
    ASSERT_EQ(scanner.StartScan(), 1);
    const auto image = readLines(lines, 7);
    const std::uint32_t pixelBytes = std::max(1u, record.BitsPerPixel / 8u);
    for (std::uint32_t line = 0; line < lines; ++line) {
        const auto first = image.begin() + std::size_t{line} * bytes;
        const auto last = first + bytes;
        // Bilevel lines carry 1 for black; the other types 255 (or 65535) for white.
        const std::uint8_t white = record.BitsPerPixel == 1 ? 0x00 : 0xFF;
        const std::uint8_t black = record.BitsPerPixel == 1 ? 0xFF : 0x00;
        ASSERT_TRUE(std::all_of(first, first + pixelBytes, [&](auto b) { return b == white; }))
            << "line " << line << ": white on the left";
        ASSERT_TRUE(std::all_of(last - pixelBytes, last, [&](auto b) { return b == black; }))
            << "line " << line << ": black on the right";
    }

    // Beyond the page: the remaining lines, then a refill that waits the ring's time-out (40 s
    // at 150 dpi) and fails.
    scanClock->setInstant(true);
    const std::uint32_t before = scanClock->tickMs();
    std::vector<std::uint8_t> more(20 * bytes);
    EXPECT_EQ(scanner.ReadScan(0, more.data(), static_cast<std::uint32_t>(more.size())), 0);
    EXPECT_GE(scanClock->tickMs() - before, 40000u);
    scanClock->setInstant(false);
    EXPECT_EQ(scanner.StopScan(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Types, ImageTypeTest,
    ::testing::Values(ImageTypeCase{"Threshold", 0, 1, 0}, ImageTypeCase{"Dither", 1, 1, 0},
                      ImageTypeCase{"Diffusion", 1, 1, 2}, ImageTypeCase{"Gray", 2, 8, 0},
                      ImageTypeCase{"Colour", 4, 24, 0}, ImageTypeCase{"Gray16", 2, 16, 0},
                      ImageTypeCase{"Colour48", 4, 48, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ReadScan with a null buffer releases the driver buffer and nothing else: the conversion of
// the page (here the error diffusion's errors, carried from block to block) goes on.
TEST_F(ScanJobTest, ReadScanWithANullBufferInTheMiddleOfAPageLeavesThePageAsItWas) {
    link(0x2034);
    const SCAN_PARAMETER record = scanRecord(1, 1, 150, 0, 0, 608, 300);
    auto readPage = [&](bool releaseBetweenBlocks) {
        SCAN_PARAMETER diffusion = record;
        diffusion.HalftonePattern = 2;
        setParameters(diffusion);
        EXPECT_EQ(scanner.StartScan(), 1);
        auto image = readLines(50);
        if (releaseBetweenBlocks) {
            EXPECT_EQ(scanner.gDeviceExtension.dwLinesLeftInDriverBuffer, 0u);
            EXPECT_EQ(scanner.ReadScan(0, nullptr, 0), 0);
        }
        const auto rest = readLines(100);
        image.insert(image.end(), rest.begin(), rest.end());
        EXPECT_EQ(scanner.StopScan(), 1);
        return image;
    };
    const auto whole = readPage(false);
    ASSERT_EQ(whole.size(), 150u * 38);
    EXPECT_TRUE(readPage(true) == whole);
}

// A read before any parameters finds not even one line to give; the page scanned after it gets
// a driver buffer of its own size (it used to get the empty lines' one-byte buffer).
TEST_F(ScanJobTest, AReadBeforeAnyParametersLeavesNoBufferTooSmallForThePage) {
    link(0x2034);
    std::vector<std::uint8_t> buffer(4096, 0xEE);
    EXPECT_EQ(scanner.ReadScan(0, buffer.data(), static_cast<std::uint32_t>(buffer.size())), 0);
    setParameters(scanRecord(2, 8, 300, 0, 0, 304, 300));
    ASSERT_EQ(scanner.StartScan(), 1);
    const auto image = readLines(306, 50);
    EXPECT_EQ(scanner.StopScan(), 1);
    for (std::uint32_t line = 0; line < 306; line += 7) {
        const auto row = chartGrayLine(line, 304, 300);
        ASSERT_TRUE(std::equal(row.begin(), row.end(), image.begin() + line * 304))
            << "line " << line;
    }
}

// A SetScanParameter refused half way keeps the refused record and what it computed before the
// refusal beside the geometry of the last accepted one, and StartScan scans with them. Lines of
// that mixture would not fit the buffers sized for them (the resampling wrote past its block):
// ReadScan reads nothing and fails, and the next accepted parameters scan as ever.
TEST_F(ScanJobTest, AfterARefusedRecordOfOtherLinesReadScanReadsNothing) {
    struct Refusal {
        const char* name;
        SCAN_PARAMETER record;
        const char* lamp;
    };
    const Refusal refusals[] = {
        {"a gray depth of no whole bytes", scanRecord(2, 1, 300, 0, 0, 2400, 300), "ready"},
        {"the lamp warming up", scanRecord(4, 24, 600, 0, 0, 2400, 300), "warming"},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        link(0x2034);
        setParameters(scanRecord(2, 8, 300, 0, 0, 304, 300));
        setScanner("lamp", refusal.lamp);
        SCAN_PARAMETER refused = refusal.record;
        scanClock->setInstant(true);
        EXPECT_EQ(scanner.SetScanParameter(&refused), 0);
        scanClock->setInstant(false);
        setScanner("lamp", "ready");
        ASSERT_EQ(scanner.StartScan(), 1);
        std::vector<std::uint8_t> buffer(2400 * 3 * 60, 0xEE);
        EXPECT_EQ(scanner.ReadScan(0, buffer.data(), static_cast<std::uint32_t>(buffer.size())), 0);
        EXPECT_EQ(buffer, std::vector<std::uint8_t>(buffer.size(), 0xEE));
        EXPECT_EQ(scanner.StopScan(), 1);

        setParameters(scanRecord(2, 8, 300, 0, 0, 304, 300));
        ASSERT_EQ(scanner.StartScan(), 1);
        const auto image = readLines(306, 50);
        EXPECT_EQ(scanner.StopScan(), 1);
        for (std::uint32_t line = 0; line < 306; line += 7) {
            const auto row = chartGrayLine(line, 304, 300);
            ASSERT_TRUE(std::equal(row.begin(), row.end(), image.begin() + line * 304))
                << "line " << line;
        }
    }
}

TEST_F(ScanJobTest, StopScanInTheMiddleOfAPageEndsTheCurrentReadAndTheNextPageStartsClean) {
    link(0x2034);
    // The device stalls in the read of lines 200-249 far longer than StopScan's 30 s (1.5 s
    // here): StopScan ends that read at once, the device's answer is abandoned, and the unit is
    // released only after the read has ended.
    setScanner("stall", "200:60000");
    setParameters(scanRecord(2, 8, 300, 0, 0, 304, 1100));
    ASSERT_EQ(scanner.StartScan(), 1);
    readLines(60);
    ASSERT_TRUE(eventually([&] { return imageReadLengths(*device).size() == 5; }))
        << "the read of lines 200-249 is under way";
    EXPECT_EQ(scanner.StopScan(), 1);
    EXPECT_FALSE(scanner.gDeviceExtension.hScanThread.joinable());
    EXPECT_EQ(imageReadLengths(*device).size(), 5u) << "the rest of the page is not drained";
    EXPECT_EQ(blocksOf(*device, 0x17), (std::vector<Block>{{0x17, 0, 0, 0, 0, 0, 0, 0, 0, 0}}));
    const auto exchanges = device->exchanges();
    const auto release = std::find_if(exchanges.begin(), exchanges.end(),
                                      [](const auto& e) { return e.block.opcode() == 0x17; });
    ASSERT_NE(release, exchanges.end());
    ASSERT_NE(release, exchanges.begin());
    EXPECT_EQ(std::prev(release)->notes,
              std::vector<std::string>{"abandoned: the host closed the device file"})
        << "the stalled read ended with its device file, before the release";
    EXPECT_TRUE(release->notes.empty());
    EXPECT_EQ(release->status, std::optional<std::uint8_t>(0));

    setScanner("faults", "none");
    setParameters(scanRecord(2, 8, 300, 0, 0, 304, 300));
    ASSERT_EQ(scanner.StartScan(), 1);
    const auto image = readLines(306, 50);
    EXPECT_EQ(scanner.StopScan(), 1);
    for (std::uint32_t line = 0; line < 306; line += 7) {
        const auto row = chartGrayLine(line, 304, 300);
        ASSERT_TRUE(std::equal(row.begin(), row.end(), image.begin() + line * 304))
            << "line " << line;
    }
}

// Once the thread's read failed, the consumer still takes the lines the device sent before the
// failure and reports the failure at the first line it did not send, without waiting.
TEST_F(ScanJobTest, DeviceFailureStopsTheThreadAndTheRefillAfterTheLastLineSentFailsAtOnce) {
    link(0x2034);
    setScanner("fail_at", "120");
    setParameters(scanRecord(2, 8, 300, 0, 0, 304, 1100));
    ASSERT_EQ(scanner.StartScan(), 1);
    ASSERT_TRUE(eventually(
        [&] { return scanner.gDeviceExtension.dwThreadTransferResult.load() != 0; }));
    const auto image = readLines(100);  // the two reads of 50 lines before the failing one
    for (std::uint32_t line = 0; line < 100; line += 9) {
        const auto row = chartGrayLine(line, 304, 300);
        ASSERT_TRUE(std::equal(row.begin(), row.end(), image.begin() + line * 304))
            << "line " << line;
    }
    const std::uint32_t before = scanClock->tickMs();
    std::vector<std::uint8_t> buffer(50 * 304);
    EXPECT_EQ(scanner.ReadScan(0, buffer.data(), static_cast<std::uint32_t>(buffer.size())), 0);
    EXPECT_LT(scanClock->tickMs() - before, 50000u) << "no wait for the time-out";
    EXPECT_EQ(scanner.byErrorCode, 109) << "hardware error, internal target failure";
    EXPECT_EQ(scanner.dwErrorCode, 109u);
    EXPECT_EQ(imageReadLengths(*device).size(), 3u) << "no read after the failed one";
    EXPECT_EQ(scanner.gDeviceExtension.blThreadDone.load(), 0u) << "waits to be asked to end";
    EXPECT_TRUE(scanner.HasScanThread()) << "a second InitializeDriver must leave the object";
    EXPECT_EQ(scanner.StopScan(), 1);
    EXPECT_EQ(scanner.gDeviceExtension.blThreadDone.load(), 1u);
    EXPECT_FALSE(scanner.HasScanThread());
}

// A page the device ends early: every whole line it sent reaches the caller, also the lines of
// the short block, and the page fails with 157 at the first line that did not come, at once.
TEST_F(ScanJobTest, ShortPageDeliversEveryLineSentThenFailsWith157) {
    link(0x2034);
    setScanner("stop_short", "120");
    setParameters(scanRecord(2, 8, 300, 0, 0, 304, 1100));
    ASSERT_EQ(scanner.StartScan(), 1);
    const auto image = readLines(120, 7);
    for (std::uint32_t line = 0; line < 120; line += 11) {
        const auto row = chartGrayLine(line, 304, 300);
        ASSERT_TRUE(std::equal(row.begin(), row.end(), image.begin() + line * 304))
            << "line " << line;
    }
    const auto lastRow = chartGrayLine(119, 304, 300);
    EXPECT_TRUE(std::equal(lastRow.begin(), lastRow.end(), image.begin() + 119 * 304));
    const std::uint32_t before = scanClock->tickMs();
    std::vector<std::uint8_t> buffer(304, 0xEE);
    EXPECT_EQ(scanner.ReadScan(0, buffer.data(), 304), 0) << "no line 120 was sent";
    EXPECT_LT(scanClock->tickMs() - before, 50000u) << "no wait for the time-out";
    EXPECT_EQ(scanner.dwErrorCode, 157u);
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(304, 0xEE)) << "no invented line";
    EXPECT_EQ(scanner.StopScan(), 1);
}

TEST_F(ScanJobTest, NoSlotWithinTheTimeOutFailsWithTheCodeUnchanged) {
    link(0x2034);
    setScanner("stall", "0:1000");
    setParameters(scanRecord(2, 8, 300, 0, 0, 304, 300));
    ASSERT_EQ(scanner.StartScan(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the first read begins
    scanClock->setInstant(true);
    std::vector<std::uint8_t> buffer(304);
    EXPECT_EQ(scanner.ReadScan(0, buffer.data(), 304), 0);
    // The channel status still belongs to the thread's stalled read: only its published
    // result may be looked at, and it tells of no failure.
    EXPECT_EQ(scanner.gDeviceExtension.dwThreadTransferResult.load(), 0u);
    scanClock->setInstant(false);
    EXPECT_EQ(scanner.StopScan(), 1);
}

TEST_F(ScanJobTest, ThreadStopsReadingWhenTheConsumerIsTooSlow) {
    link(0x2034);
    // 13012 lines of 8 bytes: more than the 250 slots of 50 lines hold.
    setParameters(scanRecord(2, 8, 600, 0, 0, 4, 6500));
    ASSERT_EQ(scanner.gDeviceExtension.dwDeviceLineBytes, 8u);
    ASSERT_EQ(scanner.StartScan(), 1);
    ASSERT_TRUE(eventually([&] { return imageReadLengths(*device).size() == 250; }));
    scanClock->setInstant(true);  // the thread's wait for a free slot (70 s) passes at once
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the thread gives up
    const auto image = readLines(250 * 50, 500);
    EXPECT_EQ(imageReadLengths(*device).size(), 250u) << "no read after the wait";
    std::vector<std::uint8_t> buffer(8);
    EXPECT_EQ(scanner.ReadScan(0, buffer.data(), 8), 0);
    scanClock->setInstant(false);
    EXPECT_EQ(scanner.StopScan(), 1);
}

TEST_F(ScanJobTest, StartScanFailsWhenTheDeviceRefusesTheScan) {
    link(0x2034);
    setParameters(scanRecord(2, 8, 300, 0, 0, 304, 300));
    std::string error;
    device->armFault(*mfp::sim::Fault::parse("check,key=5,asc=0x2c,op=0x1b", error));
    EXPECT_EQ(scanner.StartScan(), 0);
    EXPECT_EQ(scanner.byErrorCode, 120);
    EXPECT_FALSE(scanner.gDeviceExtension.hScanThread.joinable());
    EXPECT_EQ(blocksOf(*device, 0x16), (std::vector<Block>{{0x16, 0, 0, 0, 0, 0, 0, 0, 0, 0}}));
    EXPECT_EQ(scanner.StopScan(), 1);
}

TEST_F(ScanJobTest, HighSpeedFlagGoesIntoTheScanCommand) {
    link(0x2034);
    setParameters(scanRecord(2, 8, 300, 0, 0, 304, 30));
    ASSERT_EQ(scanner.SetSpeedMode(1), 1);
    ASSERT_EQ(scanner.StartScan(), 1);
    EXPECT_EQ(scanner.StopScan(), 1);
    EXPECT_EQ(blocksOf(*device, 0x1B), (std::vector<Block>{{0x1B, 0, 0, 0, 1, 0x80, 0, 0, 0, 0}}));
}

TEST_F(ScanJobTest, JobBracketReservesTheUnitOnlyOnTheFamilyBProducts) {
    link(0x2034);
    device->clearLog();
    scanner.gDeviceExtension.wScanMethod = 0;
    EXPECT_EQ(scanner.StartScanJob(), 1);
    EXPECT_EQ(scanner.StopScanJob(), 1);
    EXPECT_TRUE(device->exchanges().empty());
    EXPECT_EQ(scanner.gDeviceExtension.wScanMethod, 2);

    EXPECT_EQ(scanner.GetEOPStatus(), 1);
    EXPECT_EQ(scanner.GetEOPStatusEx(7), 0);
    EXPECT_EQ(scanner.ReadScanEx(7), 0);
    EXPECT_EQ(scanner.TruncateScanLength(7), 0);
    EXPECT_EQ(scanner.TuneScanLength(1, 2, 3), 0);
}

// The application's thread with its recording clock: StopScan without a scan does not wait.
class StopWithoutScanTest : public mfp::testing::SimulatedDeviceTest {};

TEST_F(StopWithoutScanTest, StopScanWithoutStartScanReleasesTheUnitWithoutWaiting) {
    auto device = attach(0x2034);
    CMfpScanner scanner;
    ASSERT_EQ(scanner.InitializeScanner(), 1);
    device->clearLog();
    clock->sleeps.clear();
    EXPECT_EQ(scanner.StopScan(), 1);
    EXPECT_EQ(clock->sleeps, (std::vector<std::uint32_t>{1})) << "only the command's own 1 ms";
    EXPECT_EQ(blocksOf(*device, 0x17), (std::vector<Block>{{0x17, 0, 0, 0, 0, 0, 0, 0, 0, 0}}));
    EXPECT_EQ(device->exchanges().size(), 1u);
}

// Through the exports, as an application: a job of three pages on a family-B product.
class ScanExportsTest : public testing::FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        mfp::platform::setClock(std::make_shared<ScanClock>());
    }
};

TEST_F(ScanExportsTest, SeveralPagesInOneJob) {
    auto device = attach(0x00D3);
    ASSERT_EQ(InitializeDriver(), 1);
    ASSERT_EQ(InitializeScanner(), 1);
    device->clearLog();
    ASSERT_EQ(StartScanJob(), 1);
    for (std::uint16_t page = 0; page < 3; ++page) {
        SCAN_PARAMETER record = scanRecord(page == 1 ? 4 : 2, page == 1 ? 24 : 8, 150,
                                           0, static_cast<std::uint16_t>(page * 600), 320, 300);
        ASSERT_EQ(SetScanParameter(&record), 1) << "page " << page;
        ASSERT_EQ(StartScan(), 1) << "page " << page;
        const std::uint32_t bytes = record.PixelsPerLine * record.BitsPerPixel / 8;
        std::vector<std::uint8_t> image(std::size_t{bytes} * record.LinesPerImage);
        EXPECT_EQ(ReadScan(0, image.data(), static_cast<std::uint32_t>(image.size())), 1);
        if (record.ImageType == 2) {
            const auto row = chartGrayLine(page * 600 / 2, record.PixelsPerLine, 150);
            EXPECT_TRUE(std::equal(row.begin(), row.end(), image.begin())) << "page " << page;
        }
        EXPECT_EQ(StopScan(), 1) << "page " << page;
    }
    ASSERT_EQ(StopScanJob(), 1);

    std::vector<Block> units;
    for (const auto& exchange : device->exchanges()) {
        const std::uint8_t opcode = exchange.block.opcode();
        if (opcode == 0x16 || opcode == 0x17 || opcode == 0x1B) {
            units.push_back(exchange.block.bytes);
        }
    }
    const Block reserveJob = {0x16, 0, 0, 0, 0, 2, 0, 0, 0, 0};
    const Block releaseJob = {0x17, 0, 0, 0, 0, 2, 0, 0, 0, 0};
    const Block reserve = {0x16, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const Block release = {0x17, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const Block scan = {0x1B, 0, 0, 0, 1, 0, 0, 0, 0, 0};
    EXPECT_EQ(units, (std::vector<Block>{reserveJob, reserve, scan, release, reserve, scan,
                                         release, reserve, scan, release, releaseJob}));
    EXPECT_EQ(TerminateDriver(), 1);
}

}  // namespace
}  // namespace lumascan
