// The calibration operations against the simulated device: the partial-sort average, the dark
// offsets, white levels and gains DoCalibration sends, the raw-scan setup and head move, the
// raw-data measurement and its file, gamma, the sharpening filter and the background raster.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/calibration.h"
#include "driver/device/mfp_scanner.h"
#include "driver/records/calibration_records.h"
#include "sim/fault_plan.h"
#include "tests/support/simulated_device_test.h"
#include "tests/support/temporary_folder.h"

namespace lumascan {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Received = mfp::sim::CalibrationState::Received;

// ---- The partial-sort average

struct AverageCase {
    std::vector<std::uint16_t> samples;
    std::uint16_t average;
};

TEST(PartialSortAverageTest, AveragesTheSamplesThatFollowTheKSmallest) {
    // The expected averages fit k as a third of the count, rounded down, and the result as the
    // mean of the k samples after the k smallest, rounded down. Six samples give k = 2 and
    // positions 2 and 3; three give k = 1 and position 1 alone; two give k = 0 and the answer 0,
    // as does the empty array. The all-0xFFFF row checks that the sum does not wrap at 16 bits.
    const AverageCase cases[] = {
        {{9, 1, 8, 2, 7, 3}, 8},  // after the passes: 1, 2, 9, 8, 7, 3
        {{1, 2, 3, 4, 5, 6}, 3},  // (3 + 4) / 2
        {{6, 5, 4, 3, 2, 1}, 5},  // after the passes: 1, 2, 6, 5, 4, 3; (6 + 5) / 2
        {{4, 4, 4}, 4},
        {{7, 9}, 0},  // k = 0
        {{}, 0},
        {{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, 0xFFFF},
    };
    for (const auto& c : cases) {
        // Each case works on a copy, since the function reorders the samples in place and the case
        // table is const.
        std::vector<std::uint16_t> samples = c.samples;
        EXPECT_EQ(PartialSortAverage(samples.data(), samples.size()), c.average)
            << ::testing::PrintToString(c.samples);
    }
    // The expected order shows what each pass does: the smallest remaining sample moves to the
    // front of the unsorted part, and the samples it passes shift up by one, keeping their order.
    // So 9, 1, 8, 2, 7, 3 becomes 1, 9, 8, 2, 7, 3 and then 1, 2, 9, 8, 7, 3, with the 7 and 3
    // untouched.
    std::vector<std::uint16_t> example{9, 1, 8, 2, 7, 3};
    PartialSortAverage(example.data(), example.size());
    EXPECT_EQ(example, (std::vector<std::uint16_t>{1, 2, 9, 8, 7, 3}));
}

// ---- Against the device

// Lines of 16-bit samples, little-endian: sample(line, element).
template <typename Sample>
Bytes lines16(std::size_t lines, std::size_t elements, Sample sample) {
    Bytes bytes;
    for (std::size_t line = 0; line < lines; ++line) {
        for (std::size_t element = 0; element < elements; ++element) {
            const std::uint16_t value = sample(line, element);
            bytes.push_back(static_cast<std::uint8_t>(value));
            bytes.push_back(static_cast<std::uint8_t>(value >> 8));
        }
    }
    return bytes;
}

// The same little-endian encoding for a fixed list, used for the expected tables; words({52, 0})
// is 52, 0, 0, 0.
Bytes words(std::initializer_list<std::uint16_t> values) {
    Bytes bytes;
    for (std::uint16_t value : values) {
        bytes.push_back(static_cast<std::uint8_t>(value));
        bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    return bytes;
}

class CalibrationTest : public mfp::testing::SimulatedDeviceTest {
protected:
    void SetUp() override {
        SimulatedDeviceTest::SetUp();
        // Both variables point into the temporary folder, so the machine settings the driver reads
        // and the fallback folder for the raw-data file belong to this test alone. The windows
        // folder is made up front so the file can be written there.
        environment.set("MFP_MACHINE_SETTINGS", folder.file("machine.ini"));
        environment.set("MFP_WINDOWS_DIR", (folder.path() / "windows").string());
        std::filesystem::create_directories(folder.path() / "windows");
        device = attach(0x2034);
        // The scanner must link before any test body runs. Clearing the log afterwards makes each
        // test's exchange indices start at its own first call, which the log[0] and log[1] checks
        // rely on.
        ASSERT_EQ(scanner.InitializeScanner(), 1);
        device->clearLog();
    }

    void calibration(const std::function<void(mfp::sim::CalibrationState&)>& change) {
        // Every change to the simulated calibration state goes through withState, as received()
        // and rawData also do.
        device->withState([&](mfp::sim::DeviceState& state) { change(state.calibration); });
    }
    std::vector<Received> received() {
        // Returns the received tables by value, so a test holds a snapshot that later calls do not
        // change.
        return device->withState(
            [](mfp::sim::DeviceState& state) { return state.calibration.received; });
    }
    // The tables of data-type 0x82 received: (qualifier, bytes).
    std::vector<std::pair<std::uint16_t, Bytes>> shadingTables() {
        std::vector<std::pair<std::uint16_t, Bytes>> tables;
        // Keeps the order in which the device received the tables, so tests can check that dark
        // offsets come before gains.
        for (const auto& table : received()) {
            if (table.code == 0x82) {
                tables.emplace_back(table.qualifier, table.data);
            }
        }
        return tables;
    }
    void arm(const char* text) {
        std::string error;
        // The fault text names the data type to hit and the sense data to answer with.
        device->armFault(*mfp::sim::Fault::parse(text, error));
    }

    mfp::testing::TemporaryFolder folder;
    mfp::testing::ScopedEnvironment environment;
    std::shared_ptr<mfp::sim::DeviceModel> device;
    CMfpScanner scanner;
};

TEST_F(CalibrationTest, NoCalibrationNeededAnswersOneAfterASingleRead) {
    // With no calibration needed, DoCalibration still answers 1. It makes exactly one exchange,
    // the 10-byte read block checked below, and sends no table.
    calibration([](auto& c) { c.needed = false; });
    EXPECT_EQ(scanner.DoCalibration(0, 0, 0), 1);
    const auto log = device->exchanges();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].block.bytes,
              (std::array<std::uint8_t, 10>{0x28, 0, 0x60, 0, 0x0A, 0x0D, 0, 0, 32, 0}));
}

TEST_F(CalibrationTest, GrayGainsFromThePartialSortAverageOfEightBitColumns) {
    // One element, six lines 9, 1, 8, 2, 7, 3, scaled by 256: the samples at positions 2 and 3
    // after the passes are 9 x 256 and 8 x 256, the white level (2304 + 2048) / 2 = 2176, and
    // the gain 0x1000 x 0x4000 / 2176 = 30840 (rounded down).
    calibration([](auto& c) {
        c.pixels = 1;
        c.sampleSize = 1;
        c.lines = 6;
        c.flags = 0;
        c.whiteLimit = {0x0010, 0x0010, 0x0010};
        c.grayWhiteLines = {9, 1, 8, 2, 7, 3};
    });
    ASSERT_EQ(scanner.DoCalibration(0, 0, 0), 1);
    // Flags 0 send no dark-offset table, so the single table is the gain plane with qualifier 2.
    EXPECT_EQ(shadingTables(), (std::vector<std::pair<std::uint16_t, Bytes>>{{2, words({30840})}}));
    const auto log = device->exchanges();
    // The white-line read (data type 0x61) asks for one pixel x one byte x six lines = 6 bytes.
    ASSERT_EQ(log.size(), 3u) << "format, white lines, gains";
    EXPECT_EQ(log[1].block.dataType(), 0x61);
    EXPECT_EQ(log[1].block.length24(), 6u);
}

TEST_F(CalibrationTest, GrayGainsBelowUnityAreRaisedToUnity) {
    calibration([](auto& c) {
        // Element 0 gives 0x1000 x 0x4000 / 0x2000 = 0x2000, which is below unity (0x4000) and so
        // raised to it. Element 1 gives 0x1000 x 0x4000 / 0x0800 = 0x8000, which is kept.
        c.pixels = 2;
        c.sampleSize = 2;
        c.lines = 3;
        c.flags = 0;
        c.whiteLimit = {0x0010, 0x0010, 0x0010};
        c.grayWhiteLines =
            lines16(3, 2, [](auto, auto element) { return element == 0 ? 0x2000 : 0x0800; });
    });
    ASSERT_EQ(scanner.DoCalibration(0, 0, 0), 1);
    EXPECT_EQ(shadingTables(),
              (std::vector<std::pair<std::uint16_t, Bytes>>{{2, words({0x4000, 0x8000})}}));
}

TEST_F(CalibrationTest, DarkOffsetIsZeroWhenTheColumnExceedsTheLimitBy512) {
    // 8-bit samples 10 (2560) against a dark limit of 8 (2048): 512 mod 256 = 0.
    calibration([](auto& c) {
        c.pixels = 2;
        c.sampleSize = 1;
        c.lines = 3;
        // Flag 0x04 adds a dark-offset table with qualifier 5, sent before the gains.
        c.flags = 0x04;
        c.darkLimit = {8, 8, 8};
        c.darkLines = Bytes(6, 10);
    });
    ASSERT_EQ(scanner.DoCalibration(0, 0, 0), 1);
    const auto tables = shadingTables();
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_EQ(tables[0], (std::pair<std::uint16_t, Bytes>{5, words({0, 0})}));
    EXPECT_EQ(tables[1].first, 2);
}

TEST_F(CalibrationTest, DarkOffsetsAreTheExcessModulo256AndReduceTheWhiteLevel) {
    // Element 0: 2100 - 2048 = 52; element 1: 1792 is below the limit, 0.
    calibration([](auto& c) {
        c.pixels = 2;
        c.sampleSize = 2;
        c.lines = 3;
        c.flags = 0x04;
        c.darkLimit = {8, 8, 8};
        c.whiteLimit = {0x0010, 0x0010, 0x0010};
        c.darkLines = lines16(3, 2, [](auto, auto element) { return element == 0 ? 2100 : 1792; });
        // White 0x0834 - 52 = 0x0800 gives 0x8000.
        c.grayWhiteLines =
            lines16(3, 2, [](auto, auto element) { return element == 0 ? 0x0834 : 0x2000; });
    });
    // Element 1's gain is 0x1000 x 0x4000 / 0x2000 = 0x2000, raised to 0x4000; the dark table
    // (qualifier 5) again precedes the gains (qualifier 2).
    ASSERT_EQ(scanner.DoCalibration(0, 0, 0), 1);
    EXPECT_EQ(shadingTables(), (std::vector<std::pair<std::uint16_t, Bytes>>{
                                   {5, words({52, 0})}, {2, words({0x8000, 0x4000})}}));
}

TEST_F(CalibrationTest, ColourTablesGoOutInChannelPlanes) {
    // Image mode 4 with flags 0x05 makes DoCalibration read colour white lines and send one table
    // for each channel.
    scanner.gDeviceExtension.wImageMode = 4;
    calibration([](auto& c) {
        c.pixels = 2;
        c.sampleSize = 2;
        c.lines = 9;  // three colour line sets
        c.flags = 0x05;
        c.darkLimit = {0, 0, 0};
        c.whiteLimit = {0x0010, 0x0008, 0x0020};
        // Element u: dark 10 + u; white 0x0800 above its dark offset.
        c.darkLines = lines16(3, 6, [](auto, auto u) { return 10 + u; });
        c.colourWhiteLines = lines16(3, 6, [](auto, auto u) { return 0x0800 + 10 + u; });
    });
    ASSERT_EQ(scanner.DoCalibration(0, 0, 0), 1);
    // With a dark limit of 0 the offsets are the dark samples themselves, split into planes:
    // channel 0 gets elements 0 and 3 (10, 13), channel 1 gets 11 and 14, and channel 2 gets 12
    // and 15, under qualifiers 3, 4 and 5. Each white column is 0x0800 above its offset, so the
    // gains are 0x1000, 0x0800 and 0x2000 times 0x4000 / 0x0800: 0x8000, 0x4000 and 0x10000, the
    // last held at 0xFFFF.
    EXPECT_EQ(shadingTables(),
              (std::vector<std::pair<std::uint16_t, Bytes>>{{3, words({10, 13})},
                                                            {4, words({11, 14})},
                                                            {5, words({12, 15})},
                                                            {0, words({0x8000, 0x8000})},
                                                            {1, words({0x4000, 0x4000})},
                                                            {2, words({0xFFFF, 0xFFFF})}}));
    // The exchanges run format, dark lines, then white lines, so index 2 is the white read.
    EXPECT_EQ(device->exchanges()[2].block.dataType(), 0x62) << "colour white lines";
}

TEST_F(CalibrationTest, WithoutAWhiteLimitColourGainsUseTheDevicesWhiteLevel) {
    // Three channels for a gray scan (flag bit 3), one plane sent: the channel-0 plane.
    calibration([](auto& c) {
        c.pixels = 1;
        c.sampleSize = 2;
        c.lines = 9;
        c.flags = 0x08;
        c.whiteLimit = {0, 0x0010, 0x0010};
        c.colourWhiteLines = lines16(3, 3, [](auto, auto) { return 0x0400; });
    });
    // Channel 0's white limit is 0, so its gain uses the device's InqWord75 unscaled in place of
    // the limit, and a value of 0 there counts as 4095.
    scanner.AbilityExCopy.InqWord75 = 0;  // 4095 then
    ASSERT_EQ(scanner.DoCalibration(0, 0, 0), 1);
    scanner.AbilityExCopy.InqWord75 = 1023;
    ASSERT_EQ(scanner.DoCalibration(0, 0, 0), 1);
    // Each run adds one table. The first gives 4095 x 0x4000 / 0x400 = 65520; the second gives
    // 1023 x 0x4000 / 0x400 = 16368, which is raised to 0x4000.
    EXPECT_EQ(shadingTables(), (std::vector<std::pair<std::uint16_t, Bytes>>{
                                   {2, words({4095 * 0x4000 / 0x0400})}, {2, words({0x4000})}}))
        << "1023 x 0x4000 / 0x400 is below unity";
}

TEST_F(CalibrationTest, GainModeSendsRoundedValuesAndZeroOutsideTheRange) {
    calibration([](auto& c) {
        c.pixels = 3;
        c.sampleSize = 2;
        c.lines = 3;
        // Flag 0x10 sends the gains as one table with qualifier 17 instead of 2.
        c.flags = 0x10;
        c.whiteLimit = {0x03FF, 0x03FF, 0x03FF};  // limit 0x3FF00
        c.grayWhiteLines = lines16(3, 3, [](auto, auto u) {
            return u == 0 ? 0x8000 : u == 1 ? 0x3FFF : 0x6800;
        });
    });
    ASSERT_EQ(scanner.DoCalibration(0, 0, 0), 1);
    // 0x3FF00 x 0x4000 / 0x8000 = 0x1FF80, low 16 bits 0xFF80; 0x3FFF is below 0x4000;
    // 0x3FF00 x 0x4000 / 0x6800 = 161161.85, rounded 161162 = 0x2758A, low 16 bits 0x758A.
    EXPECT_EQ(shadingTables(),
              (std::vector<std::pair<std::uint16_t, Bytes>>{{17, words({0xFF80, 0, 0x758A})}}));
}

TEST_F(CalibrationTest, AFailedReadStopsWithItsCodeAndSendsNothing) {
    // The fault answers the white-line read (type 0x61) with a check condition. DoCalibration then
    // returns 0, puts the same code in both error fields and sends no table.
    arm("check,type=0x61,key=4,asc=0x60,ascq=0");
    calibration([](auto& c) { c.flags = 0; });
    EXPECT_EQ(scanner.DoCalibration(0, 0, 0), 0);
    EXPECT_EQ(scanner.byErrorCode, 178);
    EXPECT_EQ(scanner.dwErrorCode, 178u);
    EXPECT_TRUE(received().empty());
}

TEST_F(CalibrationTest, ConvolutionCoefficientsGoInReverseOrderAsSignAndMagnitude) {
    // The first five coefficients go out last to first, each signed byte turned into sign and
    // magnitude: 255 (-1) becomes 0x81, 127 stays 0x7F, 128 becomes 0x80, and 0 and 1 stay as they
    // are. The last argument, 0x55, stays at the end.
    ASSERT_EQ(scanner.SetConvolution(255, 127, 128, 0, 1, 0x55), 1);
    const auto tables = received();
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].code, 0x89);
    EXPECT_EQ(tables[0].data, (Bytes{0x01, 0x00, 0x80, 0x7F, 0x81, 0x55}));
}

TEST_F(CalibrationTest, GammaTablesCarryTheChannelInTheQualifier) {
    // The table counts up from 0, so each sent prefix shows it was taken from the start of the
    // buffer.
    Bytes table(512);
    for (std::size_t i = 0; i < table.size(); ++i) {
        table[i] = static_cast<std::uint8_t>(i);
    }
    // An 8-bit table for channel 0 goes out with qualifier 0xFFFF and one for channel 3 with
    // qualifier 2, each as long as the count given.
    ASSERT_EQ(scanner.SetGammaTable(table.data(), 0, 256), 1);
    ASSERT_EQ(scanner.SetGammaTable(table.data(), 3, 10), 1);
    for (const std::uint8_t channel : {0, 1, 3, 4}) {
        // Each 16-bit table is 512 bytes even though the count passed is 0. The expected
        // qualifiers map channels 0, 1, 3 and 4 to 1, 0, 2 and 1.
        ASSERT_EQ(scanner.SetGamma16BitTable(table.data(), channel, 0), 1);
    }
    const auto tables = received();
    ASSERT_EQ(tables.size(), 6u);
    const std::pair<std::uint16_t, std::size_t> expected[] = {{0xFFFF, 256}, {2, 10},  {1, 512},
                                                              {0, 512},      {2, 512}, {1, 512}};
    for (std::size_t i = 0; i < tables.size(); ++i) {
        EXPECT_EQ(tables[i].code, 0x81);
        EXPECT_EQ(tables[i].qualifier, expected[i].first) << i;
        EXPECT_EQ(tables[i].data, Bytes(table.begin(), table.begin() + long(expected[i].second)));
    }
}

TEST_F(CalibrationTest, ShadingCalibrationSendsTheSetupAndMovesTheHeadFromTheLastPosition) {
    RAW_DATA_CONTROL control{};
    control.wValue = 0x0258;
    const std::uint8_t setup[6] = {1, 2, 3, 4, 5, 6};
    std::memcpy(control.abSetup, setup, 6);
    control.dwPosition = 0x012345;
    control.byImageMode = 4;
    // SendRawDataControl only stores the record; ShadingCalibration then sends it as a 0x93 table
    // followed by a 0x88 head move.
    ASSERT_EQ(scanner.SendRawDataControl(&control), 1);
    EXPECT_TRUE(device->exchanges().empty()) << "the record is only stored";
    ASSERT_EQ(scanner.ShadingCalibration(7), 1);
    control.dwPosition = 0x000100;
    ASSERT_EQ(scanner.SendRawDataControl(&control), 1);
    ASSERT_EQ(scanner.ShadingCalibration(8), 1);
    // Each ShadingCalibration records the position it moved to, and the next move is measured from
    // there.
    EXPECT_EQ(scanner.gDeviceExtension.dwLastHeadPosition, 0x100u);

    const auto tables = received();
    ASSERT_EQ(tables.size(), 4u);
    EXPECT_EQ(tables[0].code, 0x93);
    // The 16-byte record holds wValue high byte first, the six setup bytes, the image mode, the
    // argument to ShadingCalibration, then zeros.
    EXPECT_EQ(tables[0].data, (Bytes{0x02, 0x58, 1, 2, 3, 4, 5, 6, 4, 7, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(tables[1].code, 0x88);
    // The move carries the distance in bytes 4 to 6, high byte first. In the backward move below,
    // byte 4 also has its top bit set: 0x81 is 0x80 with 0x01.
    EXPECT_EQ(tables[1].data, (Bytes{0, 0, 0, 0, 0x01, 0x23, 0x45, 0, 0, 0}));
    EXPECT_EQ(tables[2].data[9], 8);
    // Back by 0x12345 - 0x100 = 0x12245.
    EXPECT_EQ(tables[3].data, (Bytes{0, 0, 0, 0, 0x81, 0x22, 0x45, 0, 0, 0}));
}

class RawDataTest : public CalibrationTest {
protected:
    // The raw format (pixels, sample size, lines) and the raw data of the calibration region.
    void rawData(std::uint16_t pixels, std::uint8_t sampleSize, std::uint8_t lines, Bytes raw) {
        // Writes the calibration format and flash region 2, and reports the region's size, all of
        // which the raw measurement reads back.
        device->withState([&](mfp::sim::DeviceState& state) {
            state.flash.calibrationCount = pixels;
            state.flash.calibrationMultiplier = sampleSize;
            state.flash.calibrationLines = lines;
            state.flash.regions[2] = raw;
            state.flash.reportedSizes[2] = static_cast<std::uint32_t>(raw.size());
        });
    }
};

TEST_F(RawDataTest, EightBitRawDataIsSavedAndSearchedColumnByColumn) {
    // The SAVEPATH key in this section decides the folder for Prnu.dat.
    folder.write("machine.ini",
                 "[Software\\Fennwick\\TWAIN]\nSAVEPATH=" + folder.file("cal") + "\n");
    std::filesystem::create_directories(folder.path() / "cal");
    // Four pixels of three channels, three lines (one line set).
    const Bytes raw{10, 20, 30, 50, 5, 30, 50, 60, 1, 0, 60, 30};
    rawData(4, 1, 3, raw);
    RAW_DATA_INFO info;
    // Filling the record with 0xEE first shows which fields GetRawDataInfo writes; Reserved16 must
    // come back 0.
    std::memset(&info, 0xEE, sizeof info);
    ASSERT_EQ(scanner.GetRawDataInfo(&info), 1);
    EXPECT_EQ(info.dwState, 3u);
    // Columns are byte x 4. Channel 0: 40, 200, 200, 0; channel 1: 80, 20, 240, 240;
    // channel 2: 120, 120, 4, 120. Ties keep the first position.
    EXPECT_EQ(info.wHighest[0], 200);
    EXPECT_EQ(info.wHighestPixel[0], 1);
    EXPECT_EQ(info.wLowest[0], 0);
    EXPECT_EQ(info.wLowestPixel[0], 3);
    EXPECT_EQ(info.wHighest[1], 240);
    EXPECT_EQ(info.wHighestPixel[1], 2);
    EXPECT_EQ(info.wLowest[1], 20);
    EXPECT_EQ(info.wLowestPixel[1], 1);
    EXPECT_EQ(info.wHighest[2], 120);
    EXPECT_EQ(info.wHighestPixel[2], 0);
    EXPECT_EQ(info.wLowest[2], 4);
    EXPECT_EQ(info.wLowestPixel[2], 2);
    EXPECT_EQ(info.Reserved16[0], 0) << "the record is zero-filled";

    const auto file = folder.read("cal/Prnu.dat");
    ASSERT_TRUE(file);
    // The file is a 44-byte header starting with ILAC, followed by the raw bytes unchanged. Bytes
    // 6-7 hold the bits per sample (8 here, 12 for 16-bit data) and bytes 12-13 the data size (12
    // here, 24 there).
    const Bytes header{'I', 'L', 'A', 'C', 3, 0, 8, 0, 1, 0, 4, 0, 12, 0, 4, 0, 12, 0, 0, 0, 1, 0,
                       0,   0,   0,   0,   0, 0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0, 0};
    Bytes expected = header;
    expected.insert(expected.end(), raw.begin(), raw.end());
    EXPECT_EQ(Bytes(file->begin(), file->end()), expected);

    const auto log = device->exchanges();
    ASSERT_GE(log.size(), 4u);
    // The measurement first sends a 16-byte setup shaped like ShadingCalibration's, then reads
    // types 0x70 and 0x90, then makes the 0x71 raw read of exactly the 12 bytes the flash reports.
    EXPECT_EQ(log[0].dataOut, (Bytes{0x02, 0x58, 1, 1, 1, 0, 0, 0, 4, 0, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(log[1].block.dataType(), 0x70);
    EXPECT_EQ(log[2].block.dataType(), 0x90);
    EXPECT_EQ(log[3].block.dataType(), 0x71);
    EXPECT_EQ(log[3].block.length24(), 12u);
}

TEST_F(RawDataTest, TheSearchStartsAtTheFirstPixelTheDeviceNames) {
    // Pixel 0 holds the extremes of every channel, but the device names pixel 1 as the first.
    rawData(3, 1, 3, Bytes{250, 250, 250, 100, 90, 80, 110, 120, 130});
    // A first pixel of 1 skips pixel 0, so channel 0 compares 100 x 4 and 110 x 4, and channel 2
    // compares 80 x 4 and 130 x 4.
    device->withState([](mfp::sim::DeviceState& state) { state.flash.rawFirstPixel = 1; });
    RAW_DATA_INFO info{};
    ASSERT_EQ(scanner.GetRawDataInfo(&info), 1);
    EXPECT_EQ(info.wHighest[0], 440);
    EXPECT_EQ(info.wHighestPixel[0], 2);
    EXPECT_EQ(info.wLowest[0], 400);
    EXPECT_EQ(info.wLowestPixel[0], 1);
    EXPECT_EQ(info.wHighest[2], 520);
    EXPECT_EQ(info.wLowest[2], 320);
}

TEST_F(RawDataTest, SixteenBitRawDataIsSavedButNotSearched) {
    Bytes raw(4 * 2 * 3);
    for (std::size_t i = 0; i < raw.size(); ++i) {
        raw[i] = static_cast<std::uint8_t>(i * 11);
    }
    rawData(4, 2, 3, raw);
    RAW_DATA_INFO info{};
    ASSERT_EQ(scanner.GetRawDataInfo(&info), 1);
    EXPECT_EQ(info.dwState, 3u);
    for (std::size_t channel = 0; channel < 3; ++channel) {
        // Sixteen-bit data are not searched, so every channel keeps the starting values: highest
        // 0, lowest 1023.
        EXPECT_EQ(info.wHighest[channel], 0);
        EXPECT_EQ(info.wLowest[channel], 1023);
    }
    // Without SAVEPATH the file goes to the Windows folder.
    const auto file = folder.read("windows/Prnu.dat");
    ASSERT_TRUE(file);
    ASSERT_EQ(file->size(), 44u + 24u);
    EXPECT_EQ(Bytes(file->begin() + 6, file->begin() + 8), (Bytes{12, 0})) << "12 bits per sample";
    EXPECT_EQ(Bytes(file->begin() + 12, file->begin() + 14), (Bytes{24, 0}));
}

TEST_F(RawDataTest, APlantedLinkIsNeverFollowedAndTheMeasurementStillFinishes) {
    const std::string target = folder.write("victim.txt", "keep me");
    // A symbolic link sits where the file will go. GetRawDataInfo must still return 1 with state
    // 3, and the file the link names must keep its text.
    std::filesystem::create_symlink(target, folder.path() / "windows" / "Prnu.dat");
    rawData(4, 1, 3, Bytes(12, 7));
    RAW_DATA_INFO info{};
    EXPECT_EQ(scanner.GetRawDataInfo(&info), 1);
    EXPECT_EQ(info.dwState, 3u);
    EXPECT_EQ(folder.read("victim.txt"), "keep me");
}

// Every measurement creates the file anew: a file left by an earlier one (or by anybody) is
// replaced, written beside it and renamed, and nothing is left beside it.
TEST_F(RawDataTest, EveryMeasurementReplacesTheFile) {
    folder.write("windows/Prnu.dat", "an earlier file");
    for (const std::uint8_t value : {7, 9}) {
        SCOPED_TRACE(int(value));
        rawData(4, 1, 3, Bytes(12, value));
        RAW_DATA_INFO info{};
        ASSERT_EQ(scanner.GetRawDataInfo(&info), 1);
        const auto file = folder.read("windows/Prnu.dat");
        ASSERT_TRUE(file);
        ASSERT_EQ(file->size(), 44u + 12u);
        EXPECT_EQ(static_cast<std::uint8_t>(file->back()), value);
    }
    std::size_t entries = 0;
    // Counting the folder's entries shows that no temporary file remains after the rename.
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(folder.path() / "windows")) {
        ++entries;
    }
    EXPECT_EQ(entries, 1u) << "a file was left beside Prnu.dat";
}

// The raw data's size is the device's word (pixels x sample size x lines, up to 4 GB): a format
// that names more than any flash area holds is a block not to be had, and no data are asked for.
TEST_F(RawDataTest, ARawFormatBeyondAnyFlashAreaAsksForNoData) {
    // Only 12 bytes are planted, but the format names 16 908 030. The call returns 0, leaves state
    // 1 and writes no file.
    rawData(65535, 2, 129, Bytes(12, 7));  // 16 908 030 bytes
    RAW_DATA_INFO info{};
    EXPECT_EQ(scanner.GetRawDataInfo(&info), 0);
    EXPECT_EQ(info.dwState, 1u) << "the measurement did not finish";
    for (const auto& exchange : device->exchanges()) {
        EXPECT_NE(exchange.block.dataType(), 0x71) << "raw data were asked for";
    }
    EXPECT_FALSE(folder.read("windows/Prnu.dat"));
}

TEST_F(RawDataTest, FewerThanThreeLinesLeaveTheColumnsAtZero) {
    // With two lines, fewer than the three a line set takes, the highest and lowest values both
    // stay 0.
    rawData(2, 1, 2, Bytes{9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9});
    RAW_DATA_INFO info{};
    ASSERT_EQ(scanner.GetRawDataInfo(&info), 1);
    EXPECT_EQ(info.wLowest[0], 0);
    EXPECT_EQ(info.wHighest[0], 0);
}

TEST_F(CalibrationTest, BackgroundRasterReadsOneLineWhenNoLinesAreSet) {
    SCAN_PARAMETER& parameters = scanner.gDeviceExtension.CurrentParameters;
    parameters.XRes = 300;
    parameters.ImageType = 2;
    // WindowByte61 of 0 is treated as one line and written back as 1. The width is 2550 pixels at
    // 300 dpi, one byte each for gray, so a line is 2550 bytes and a 2549-byte buffer fails with
    // 151 before any exchange.
    parameters.WindowByte61 = 0;
    Bytes buffer(2550);
    EXPECT_EQ(scanner.GetBackgroundRaster(buffer.data(), 2549), 0);
    EXPECT_EQ(scanner.byErrorCode, 151);
    EXPECT_TRUE(device->exchanges().empty());
    ASSERT_EQ(scanner.GetBackgroundRaster(buffer.data(), 2550), 1);
    EXPECT_EQ(parameters.WindowByte61, 1);
    const auto log = device->exchanges();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].block.dataType(), 0x9B);
    EXPECT_EQ(log[0].block.length24(), 2550u);
    // The buffer starts zeroed, so a nonzero byte shows that the device's raster reached it.
    EXPECT_EQ(buffer[1], 0xEF);
}

TEST_F(CalibrationTest, BackgroundRasterOfTheDuplexMethodReadsTwice) {
    SCAN_PARAMETER& parameters = scanner.gDeviceExtension.CurrentParameters;
    parameters.XRes = 150;
    parameters.ImageType = 4;
    parameters.WindowByte61 = 2;
    // ScanMethod 4 reads the raster twice, each read covering WindowByte61 lines.
    parameters.ScanMethod = 4;
    // 2550 x 150 / 300 = 1275 pixels, 3825 bytes a line, 7650 per read.
    Bytes buffer(15300);
    EXPECT_EQ(scanner.GetBackgroundRaster(buffer.data(), 15299), 0);
    EXPECT_EQ(scanner.byErrorCode, 151);
    ASSERT_EQ(scanner.GetBackgroundRaster(buffer.data(), 15300), 1);
    const auto log = device->exchanges();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].block.length24(), 7650u);
    EXPECT_EQ(log[1].block.length24(), 7650u);
}

// The width comes from the device's INQUIRY data: sizes whose product passes 32 bits are
// measured against the caller's buffer as they are, not wrapped round to a small number.
TEST_F(CalibrationTest, BackgroundRasterBeyondThirtyTwoBitsIsMeasuredWhole) {
    device->withState([](mfp::sim::DeviceState& state) {
        state.inquiry[85] = 0xB5;  // 46527 pixels at 300 dpi
        state.inquiry[86] = 0xBF;
    });
    // A fresh scanner links after the inquiry change, so it takes the altered width; the fixture's
    // scanner had already linked.
    CMfpScanner linked;
    ASSERT_EQ(linked.InitializeScanner(), 1);
    SCAN_PARAMETER& parameters = linked.gDeviceExtension.CurrentParameters;
    parameters.XRes = 65469;  // 10 153 587 pixels, 3 bytes each
    parameters.ImageType = 4;
    parameters.WindowByte61 = 141;
    // 46527 x 65469 / 300 = 10 153 587 pixels, times 3 bytes and 141 lines.
    const std::uint64_t whole = 3ull * 10153587 * 141;
    ASSERT_EQ(whole, (std::uint64_t{1} << 32) + 5) << "wraps round to 5 bytes in 32 bits";
    device->clearLog();
    Bytes buffer(64);
    // The 64-byte buffer would pass a size wrapped to 5, so the call must return 0 with 151 and
    // make no exchange.
    EXPECT_EQ(linked.GetBackgroundRaster(buffer.data(), static_cast<std::uint32_t>(buffer.size())),
              0);
    EXPECT_EQ(linked.byErrorCode, 151);
    EXPECT_TRUE(device->exchanges().empty()) << "the raster was asked for";
}

TEST_F(CalibrationTest, CalibrationFormatAndRawDataAreReadAsTheyCome) {
    std::uint8_t format[32] = {};
    ASSERT_EQ(scanner.ReadCaliFormat(format), 1);
    // The first two bytes of the format are a big-endian count, read as received.
    EXPECT_EQ(format[0] << 8 | format[1], 2592);
    EXPECT_EQ(format[3], 3);
    std::vector<std::uint8_t> raw(100);
    std::uint32_t length = 100;
    // ReadPRNURaw asks for exactly the length the caller passes, as a single 0x71 read.
    ASSERT_EQ(scanner.ReadPRNURaw(raw.data(), &length), 1);
    const auto log = device->exchanges();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].block.dataType(), 0x71);
    EXPECT_EQ(log[1].block.length24(), 100u);
}

}  // namespace
}  // namespace lumascan
