// The service operations against the simulated device: the colour matrix and its coefficient
// words, the controller-chip registers, the application list, the firmware debug log saved to a
// file, and the status exchange over the network hooks.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "driver/device/mfp_scanner.h"
#include "driver/records/identification_records.h"
#include "driver/records/service_records.h"
#include "mfp/build_config.h"
#include "tests/driver/exchange_fixture.h"
#include "tests/support/temporary_folder.h"

namespace lumascan::testing {
namespace {

// Data type 0x83 with a transfer length of 18, which is nine two-byte coefficient words.
constexpr Block kColorMatrixSend = {0x2A, 0, 0x83, 0, 0, 0, 0, 0, 18, 0};
// The read differs from the send only by the opcode and bytes 4 and 5, the same 0x0A, 0x0D that
// the other reads in this file carry.
constexpr Block kColorMatrixRead = {0x28, 0, 0x83, 0, 0x0A, 0x0D, 0, 0, 18, 0};

// Coefficients fill alCoefficient in order and the rest stay zero; nothing checks the list against
// the array's length.
COLOR_MATRIX matrixOf(std::initializer_list<std::int32_t> coefficients, std::uint16_t count = 3) {
    COLOR_MATRIX matrix{};
    matrix.wCount = count;
    std::size_t i = 0;
    for (const std::int32_t coefficient : coefficients) {
        matrix.alCoefficient[i++] = coefficient;
    }
    return matrix;
}

// Each word becomes two bytes, most significant first, as the device's coefficient words are sent.
Bytes wordsOf(std::initializer_list<std::uint16_t> words) {
    Bytes bytes;
    for (const std::uint16_t word : words) {
        bytes.push_back(static_cast<std::uint8_t>(word >> 8));
        bytes.push_back(static_cast<std::uint8_t>(word));
    }
    return bytes;
}

class ServiceTest : public ExchangeFixture {
protected:
    void SetUp() override {
        ExchangeFixture::SetUp();
        attachDevice(0x0336);
    }

    // Sets the nine words that GetColorMatrix will read back from the simulated device.
    void setDeviceMatrix(std::array<std::uint16_t, 9> words) {
        withState([&](mfp::sim::DeviceState& state) { state.service.colorMatrix = words; });
    }

    CMfpScanner scanner;
};

TEST_F(ServiceTest, IdentityMatrixIsSentAsWholeUnits) {
    // 10000 ten-thousandths is one whole unit, word 0x0400, so each diagonal entry is sent as
    // bytes 0x04, 0x00.
    COLOR_MATRIX matrix = matrixOf({10000, 0, 0, 0, 10000, 0, 0, 0, 10000});
    ASSERT_EQ(scanner.SetColorMatrix(&matrix), 1);
    EXPECT_EQ(blocks(), (std::vector<Block>{kColorMatrixSend}));
    EXPECT_EQ(sent()[0], (Bytes{0x04, 0, 0, 0, 0, 0, 0, 0, 0x04, 0, 0, 0, 0, 0, 0, 0, 0x04, 0}));
    EXPECT_EQ(scanner.gDeviceExtension.blColorMatrixSet, 1);
}

// Encoding traced from the words: whole units at bit 10 and up, the fraction times 64/625 in bits
// 0-9, sign at 0x1000; 12345 gives 0x0400 plus 2345 x 64 / 625 = 240 (0xF0), and -1 gives 0x1000,
// its sign kept on a zero magnitude.
TEST_F(ServiceTest, CoefficientsAreEncodedInTenBitFractionsWithASignBit) {
    COLOR_MATRIX matrix = matrixOf({12345, -5000, 39999, -1, 0, 2500, -20000, 1, 9999});
    const COLOR_MATRIX before = matrix;
    ASSERT_EQ(scanner.SetColorMatrix(&matrix), 1);
    // 39999: 3 whole units and 9999 x 64 / 625 = 1023; 9999 alone also 1023 (0x3FF).
    EXPECT_EQ(sent()[0],
              wordsOf({0x04F0, 0x1200, 0x0FFF, 0x1000, 0x0000, 0x0100, 0x1800, 0x0000, 0x03FF}));
    EXPECT_EQ(std::memcmp(&matrix, &before, sizeof matrix), 0) << "the caller's record is kept";
}

TEST_F(ServiceTest, CoefficientWordsAreDecodedIntoTenThousandths) {
    // Decoding runs the other way: 0x04F0 gives 10000 + 240 x 625 / 64 = 12343; 0x1000 gives 0;
    // 0xE400 gives 10000, since the bits above the sign are ignored.
    setDeviceMatrix({0x04F0, 0x1200, 0x0FFF, 0x1000, 0x0000, 0x0100, 0x1800, 0xE400, 0x03FF});
    COLOR_MATRIX matrix;
    std::memset(&matrix, 0xCC, sizeof matrix);
    ASSERT_EQ(scanner.GetColorMatrix(&matrix), 1);
    EXPECT_EQ(blocks(), (std::vector<Block>{kColorMatrixRead}));
    // Unary + copies the field into an int, so EXPECT_EQ binds no reference to the field itself.
    EXPECT_EQ(+matrix.wCount, 3);
    const std::int32_t expected[9] = {12343, -5000, 39990, 0, 0, 2500, -20000, 10000, 9990};
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(+matrix.alCoefficient[i], expected[i]) << i;
    }
    // The reserved bytes come back 0 even though the record was filled with 0xCC.
    for (const std::uint8_t byte : matrix.abReserved) {
        EXPECT_EQ(byte, 0);
    }
}

TEST_F(ServiceTest, MatrixRoundTripLosesOnlyTheFractionsBeyondTenBits) {
    COLOR_MATRIX matrix = matrixOf({12345, -5000, 0, 0, 10000, 0, 0, 0, -10000});
    ASSERT_EQ(scanner.SetColorMatrix(&matrix), 1);
    COLOR_MATRIX back{};
    ASSERT_EQ(scanner.GetColorMatrix(&back), 1);
    // 12345 went out as 0x04F0 and comes back as 12343; the two lost ten-thousandths are beyond
    // the ten-bit fraction.
    EXPECT_EQ(+back.alCoefficient[0], 12343);
    EXPECT_EQ(+back.alCoefficient[1], -5000);
    EXPECT_EQ(+back.alCoefficient[4], 10000);
    EXPECT_EQ(+back.alCoefficient[8], -10000);
}

TEST_F(ServiceTest, MatrixWithACountOtherThanThreeIsRefusedWithoutTheFlag) {
    COLOR_MATRIX matrix = matrixOf({10000}, 2);
    // A count other than 3 returns 0 with byErrorCode 151 before the flag is set or any command is
    // sent.
    EXPECT_EQ(scanner.SetColorMatrix(&matrix), 0);
    EXPECT_EQ(scanner.byErrorCode, 151);
    EXPECT_EQ(scanner.gDeviceExtension.blColorMatrixSet, 0);
    EXPECT_TRUE(blocks().empty());
}

TEST_F(ServiceTest, MatrixFlagIsSetEvenWhenTheCommandFails) {
    arm("check,type=0x83,key=2,asc=0,ascq=0");
    COLOR_MATRIX matrix = matrixOf({10000, 0, 0, 0, 10000, 0, 0, 0, 10000});
    EXPECT_EQ(scanner.SetColorMatrix(&matrix), 0);
    // The flag is set even though the send failed.
    EXPECT_EQ(scanner.gDeviceExtension.blColorMatrixSet, 1);
    EXPECT_EQ(scanner.dwErrorCode, 162u);
}

TEST_F(ServiceTest, CoefficientOfFourUnitsOrMoreIsRefusedRatherThanSentAsItsSign) {
    // Four units would need bit 12, the sign bit, so these return 0 with byErrorCode 151;
    // INT32_MIN also has no positive magnitude in int32.
    for (const std::int32_t coefficient : {40000, -40000, INT32_MIN}) {
        SCOPED_TRACE(coefficient);
        mark();
        COLOR_MATRIX matrix = matrixOf({10000, coefficient});
        EXPECT_EQ(scanner.SetColorMatrix(&matrix), 0);
        EXPECT_EQ(scanner.byErrorCode, 151);
        EXPECT_TRUE(blocks().empty());
    }
}

TEST_F(ServiceTest, FailedMatrixReadLeavesTheRecordAlone) {
    arm("check,type=0x83,key=2,asc=0,ascq=0");
    COLOR_MATRIX matrix;
    std::memset(&matrix, 0xCC, sizeof matrix);
    EXPECT_EQ(scanner.GetColorMatrix(&matrix), 0);
    // A failed read leaves every byte of the record at its 0xCC fill.
    EXPECT_EQ(matrix.abReserved[0], 0xCC);
    EXPECT_EQ(+matrix.wCount, 0xCCCC);
}

TEST_F(ServiceTest, RegisterWriteNeedsTheRegisterAccessAbility) {
    // With no ability record read, the write returns 0 with byErrorCode 163 and no exchange.
    EXPECT_EQ(scanner.SendAsicRegister(0x1234, 0x56), 0) << "no ability record yet";
    EXPECT_EQ(scanner.byErrorCode, 163);
    EXPECT_TRUE(blocks().empty());

    ASSERT_EQ(scanner.InitializeScanner(), 1);
    SCANNER_ABILITY_EX ability{};
    ASSERT_EQ(scanner.GetScannerAbilityEx(&ability), 1);
    ASSERT_NE(scanner.AbilityExCopy.AbilityFlags4 & 0x40, 0u) << "INQUIRY byte 93 bit 3";
    mark();
    EXPECT_EQ(scanner.SendAsicRegister(0x1234, 0x56), 1);
    EXPECT_EQ(blocks(), (std::vector<Block>{{0x2A, 0, 0xB0, 0, 0, 0, 0, 0, 3, 0}}));
    // Three bytes: the address most significant first, then the value.
    EXPECT_EQ(sent()[0], (Bytes{0x12, 0x34, 0x56}));
}

TEST_F(ServiceTest, RegistersAreWrittenAndReadBackByAddress) {
    // WriteAsicRegister goes through without reading the ability record first, unlike
    // SendAsicRegister above.
    ASSERT_EQ(scanner.WriteAsicRegister(0x1234, 0x56), 1);
    ASSERT_EQ(scanner.WriteAsicRegister(0x3412, 0x78), 1);
    mark();
    std::uint8_t value = 0;
    ASSERT_EQ(scanner.ReadAsicRegister(0x1234, &value), 1);
    EXPECT_EQ(value, 0x56);
    // The read puts the register address in bytes 4 and 5 and asks for one byte.
    EXPECT_EQ(blocks(), (std::vector<Block>{{0x28, 0, 0xB0, 0, 0x12, 0x34, 0, 0, 1, 0}}));
    ASSERT_EQ(scanner.ReadAsicRegister(0x3412, &value), 1);
    EXPECT_EQ(value, 0x78);
}

TEST_F(ServiceTest, ApplicationListCommandsCarryTheirQualifiers) {
    const std::uint8_t list[300] = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(scanner.SendApplistKey(), 1);
    ASSERT_EQ(scanner.SendAppList(0x12345), 1);
    ASSERT_EQ(scanner.SendApplistAndCheckSum(0x105, list), 1);
    std::uint32_t count = 0xFFFFFFFF;
    ASSERT_EQ(scanner.ReadAppList(&count), 1);
    EXPECT_EQ(count, 1u) << "one data block taken";
    // The qualifier in byte 5 picks the command: 2 for the key, 0 for the list value, 1 for the
    // list with checksum; the read takes the count.
    EXPECT_EQ(blocks(), (std::vector<Block>{{0x2A, 0, 0xC1, 0, 0, 2, 0, 0, 4, 0},
                                            {0x2A, 0, 0xC1, 0, 0, 0, 0, 0, 4, 0},
                                            {0x2A, 0, 0xC1, 0, 0, 1, 0, 0, 5, 0},
                                            {0x28, 0, 0xC1, 0, 0x0A, 0x0D, 0, 0, 4, 0}}));
    const Bytes key(mfp::build::kAppListKey, mfp::build::kAppListKey + 4);
    // 0x12345 goes out as its low 16 bits, most significant first, and then two zeros; 0x105
    // yields a five-byte transfer made of the first five bytes of the list.
    EXPECT_EQ(sent(), (std::vector<Bytes>{key, {0x23, 0x45, 0, 0}, {1, 2, 3, 4, 5}}));
}

TEST_F(ServiceTest, ApplicationListCountIsZeroExtended) {
    withState([](mfp::sim::DeviceState& state) { state.service.appListCount = 0xFEDC; });
    std::uint32_t count = 0xFFFFFFFF;
    ASSERT_EQ(scanner.ReadAppList(&count), 1);
    // The device's 16-bit count 0xFEDC widens without its top bit spreading into the upper half.
    EXPECT_EQ(count, 0xFEDCu);
}

TEST_F(ServiceTest, RegisterInfoStatusHasNoNetworkConnectionOnUsb) {
    std::uint8_t record[17] = {1};
    // Records starting with 1 and with 2 both return 0 on a USB link, with no exchange.
    EXPECT_EQ(scanner.SendRegisterInfoStatus(record), 0);
    record[0] = 2;
    EXPECT_EQ(scanner.SendRegisterInfoStatus(record), 0);
    EXPECT_TRUE(blocks().empty());
}

// ---- The firmware debug log

class DebugLogTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        // TMPDIR points at the temporary folder, so the log's folder "ombra" is created there.
        environment.set("TMPDIR", folder.path().string());
    }

    void setLog(const std::string& text) {
        withState([&](mfp::sim::DeviceState& state) {
            state.service.debugLog.assign(text.begin(), text.end());
        });
    }

    std::filesystem::path logFolder() const { return folder.path() / "ombra"; }

    mfp::testing::TemporaryFolder folder;
    mfp::testing::ScopedEnvironment environment;
};

TEST_F(DebugLogTest, NoLogCreatesNothing) {
    EXPECT_EQ(scanner.SaveFirmDebug(), 1);
    EXPECT_FALSE(std::filesystem::exists(logFolder()));
    // With an empty log, only the 40-byte request of data type 0x6A goes out and no folder is
    // made.
    EXPECT_EQ(blocks(), (std::vector<Block>{{0x28, 0, 0x6A, 0, 0x0A, 0x0D, 0, 0, 40, 0}}));
}

TEST_F(DebugLogTest, LogFromRegionEightIsSavedIntoAPrivateFolder) {
    setLog("boot\nscan 1\n");
    ASSERT_EQ(scanner.SaveFirmDebug(), 1);
    EXPECT_EQ(folder.read("ombra/firmDebug.txt"), "boot\nscan 1\n");
    // The read of data type 0x6B asks region 8 for 12 bytes, the exact length of "boot\nscan 1\n".
    EXPECT_EQ(blocks()[1], (Block{0x28, 0, 0x6B, 8, 0x0A, 0x0D, 0, 0, 12, 0}));
    struct stat status {};
    ASSERT_EQ(::stat(logFolder().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    // Each save replaces the file.
    setLog("new");
    ASSERT_EQ(scanner.SaveFirmDebug(), 1);
    EXPECT_EQ(folder.read("ombra/firmDebug.txt"), "new");
}

TEST_F(DebugLogTest, PlantedLinksAreNotFollowed) {
    mfp::testing::TemporaryFolder elsewhere;
    elsewhere.write("victim.txt", "keep");
    setLog("log");
    struct Case {
        const char* name;
        std::function<void()> plant;
    };
    const Case cases[] = {
        {"folder link",
         [&] { std::filesystem::create_directory_symlink(elsewhere.path(), logFolder()); }},
        {"file link",
         [&] {
             std::filesystem::create_directory(logFolder());
             std::filesystem::create_symlink(elsewhere.path() / "victim.txt",
                                             logFolder() / "firmDebug.txt");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without the folder, so each link is planted fresh.
        std::filesystem::remove_all(logFolder());
        c.plant();
        mark();
        EXPECT_EQ(scanner.SaveFirmDebug(), 0);
        // Both reads still happen; only the file write is refused, so the call returns 0 and the
        // link's target stays unchanged.
        EXPECT_EQ(blocks().size(), 2u) << "the log is still read";
        EXPECT_EQ(elsewhere.read("victim.txt"), "keep");
        EXPECT_FALSE(std::filesystem::exists(elsewhere.path() / "firmDebug.txt"));
    }
}

TEST_F(DebugLogTest, FolderOthersMayWriteIntoIsRefused) {
    std::filesystem::create_directory(logFolder());
    // A folder open to all users is refused, and no file is written into it.
    std::filesystem::permissions(logFolder(), std::filesystem::perms::all);
    setLog("log");
    EXPECT_EQ(scanner.SaveFirmDebug(), 0);
    EXPECT_FALSE(std::filesystem::exists(logFolder() / "firmDebug.txt"));
}

// The log's size is the device's word: one larger than any flash area is not taken on trust
// (no block of that size, no read, no file), and one larger than what the device then sends is
// a short answer, not a log padded with zeros.
TEST_F(DebugLogTest, ALogSizeTheDeviceCannotBackIsNotTakenOnTrust) {
    setLog("log");
    withState([](mfp::sim::DeviceState& state) {
        // A reported length of 16 MiB plus one returns 0 after the first request, with byErrorCode
        // 127 and dwErrorCode 2006.
        state.service.debugLogReportedLength = 16u * 1024 * 1024 + 1;
    });
    EXPECT_EQ(scanner.SaveFirmDebug(), 0);
    EXPECT_EQ(scanner.byErrorCode, 127);
    EXPECT_EQ(scanner.dwErrorCode, 2006u);
    EXPECT_EQ(blocks().size(), 1u) << "the log was asked for";
    EXPECT_FALSE(std::filesystem::exists(logFolder() / "firmDebug.txt"));

    // A reported length of 4 with only three bytes of log: the read is made but comes back short,
    // giving dwErrorCode 157 and no file.
    withState([](mfp::sim::DeviceState& state) { state.service.debugLogReportedLength = 4; });
    mark();
    EXPECT_EQ(scanner.SaveFirmDebug(), 0);
    EXPECT_EQ(scanner.dwErrorCode, 157u);
    EXPECT_EQ(blocks().size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(logFolder() / "firmDebug.txt"));
}

TEST_F(DebugLogTest, FailedLogReadKeepsTheCodesAndReturnsZero) {
    setLog("log");
    // Failing the 0x6B read gives 0 and dwErrorCode 162, the same code as the other failed reads.
    arm("check,type=0x6b,key=2,asc=0,ascq=0");
    EXPECT_EQ(scanner.SaveFirmDebug(), 0);
    EXPECT_EQ(scanner.dwErrorCode, 162u);
}

}  // namespace
}  // namespace lumascan::testing
