// The simulated flash as the driver's channel sees it: region sizes, streamed reads and writes,
// the firmware install after image and checksum, refusals, cut-off writes and recovery.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "driver/transport/scan_command.h"
#include "sim/device_config.h"
#include "sim/firmware_image.h"
#include "tests/support/simulated_device_test.h"

namespace mfp::sim {
namespace {

// 0x80000 = 524288 bytes, the region 2 size that dump-region reports; kPiece is 0x8000 = 32768, so
// a whole region takes 16 pieces.
constexpr std::uint32_t kRegionSize = 0x80000;
constexpr std::uint32_t kPiece = 0x8000;

class FlashCommandsTest : public mfp::testing::SimulatedDeviceTest {
protected:
    void SetUp() override {
        SimulatedDeviceTest::SetUp();
        device = attach(0x0336);
        device->onFirmwareInstalled([this](const FirmwareInstall&) { ++installsHeard; });
    }

    // Writes `bytes` to a region in pieces, as the driver does; the first failing code or 0.
    std::uint8_t writeRegion(std::span<const std::uint8_t> bytes, std::uint16_t region = 2) {
        // The last piece is shorter when the size is not a multiple of kPiece. The loop stops at
        // the first nonzero code, so later pieces are never sent.
        for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
            const auto piece = static_cast<std::uint32_t>(std::min<std::size_t>(kPiece, bytes.size() - at));
            if (const auto code = channel.SendData(0x86, region, piece, bytes.data() + at)) {
                return code;
            }
        }
        return 0;
    }

    // The sum goes out most significant byte first, so 0x01020304 is sent as 01 02 03 04, in a
    // four-byte send to region 2 that follows the image.
    std::uint8_t writeChecksum(std::uint32_t sum) {
        const std::uint8_t bytes[4] = {std::uint8_t(sum >> 24), std::uint8_t(sum >> 16),
                                       std::uint8_t(sum >> 8), std::uint8_t(sum)};
        return channel.SendData(0x86, 2, 4, bytes);
    }

    // EXPECT rather than ASSERT, so a failing piece is reported and the read goes on through the
    // remaining pieces.
    std::vector<std::uint8_t> readRegion(std::uint8_t region, std::uint32_t size) {
        std::vector<std::uint8_t> bytes(size);
        for (std::uint32_t at = 0; at < size; at += kPiece) {
            const std::uint32_t piece = std::min(kPiece, size - at);
            EXPECT_EQ(channel.ReadData(0x6B, &piece, region, bytes.data() + at), 0);
        }
        return bytes;
    }

    // Eight bytes read with 0x90. The tests use byte 3, which is 1 after a cut-off write and 0
    // otherwise, and byte 7, which counts installs.
    std::vector<std::uint8_t> firmwareStatus() {
        std::vector<std::uint8_t> status(8);
        const std::uint32_t length = 8;
        EXPECT_EQ(channel.ReadData(0x90, &length, 0, status.data()), 0);
        return status;
    }

    // The revision the device reports: four characters at bytes 32 to 35 of its INQUIRY data, such
    // as "1.50".
    std::string revision() {
        return device->withState([](DeviceState& state) {
            return std::string(state.inquiry.begin() + 32, state.inquiry.begin() + 36);
        });
    }

    // A 0x60000-byte image padded with zeros to 0x80000; byteSum is taken over the padded bytes,
    // as they are the ones sent.
    std::vector<std::uint8_t> image(const char* version, std::size_t size = 0x60000) {
        auto bytes = makeFirmwareImage("HX5500Z", version, size);
        bytes.resize(kRegionSize, 0);  // padded to the region, as the update tool sends it
        return bytes;
    }

    std::shared_ptr<DeviceModel> device;
    lumascan::CScanCommand channel;
    int installsHeard = 0;
};

TEST_F(FlashCommandsTest, ReportsRegionSizesMostSignificantByteFirstAndTheCalibrationFormat) {
    std::uint8_t info[40] = {};
    const std::uint32_t length = 40;
    // Byte 0 is 1. Bytes 2 to 13 hold three four-byte sizes, most significant first, so 0, 0x08,
    // 0, 0 reads as 0x80000, which is kRegionSize.
    ASSERT_EQ(channel.ReadData(0x6A, &length, 0, info), 0);
    EXPECT_EQ(info[0], 1);
    EXPECT_EQ((std::vector<std::uint8_t>(info + 2, info + 14)),
              (std::vector<std::uint8_t>{0, 0, 0x80, 0, 0, 0x08, 0, 0, 0, 0, 0x3C, 0xC0}));

    std::uint8_t format[32] = {};
    const std::uint32_t formatLength = 32;
    ASSERT_EQ(channel.ReadData(0x70, &formatLength, 0, format), 0);
    // The first two bytes, read most significant first, give 0x0A20 = 2592.
    EXPECT_EQ(format[0] << 8 | format[1], 2592);
    EXPECT_EQ(format[2], 2);
}

TEST_F(FlashCommandsTest, ReadsStreamFromTheStartOfARegionUntilAnotherCommandComes) {
    // Sixteen piece reads in a row return the whole region, because each read goes on from where
    // the last one stopped.
    const auto whole = readRegion(2, kRegionSize);
    const auto inEffect = device->withState([](DeviceState& s) { return s.flash.activeFirmware; });
    EXPECT_EQ(whole, inEffect);
    EXPECT_EQ(findFirmwareVersion(whole, "HX5500Z"), "1.50");

    const std::uint8_t testUnitReady[6] = {};
    // A TEST UNIT READY is another command, so it ends the streamed read, and the next piece read
    // starts again at offset 0.
    ASSERT_EQ(channel.OutWithoutIntermediateData(testUnitReady, 6), 0);
    const auto first = readRegion(2, kPiece);
    const auto second = readRegion(2, kPiece);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), whole.begin()));
    EXPECT_TRUE(std::equal(second.begin(), second.end(), whole.begin() + kPiece))
        << "the next command continues where the last stopped";
    ASSERT_EQ(channel.OutWithoutIntermediateData(testUnitReady, 6), 0);
    EXPECT_EQ(readRegion(2, kPiece), first) << "a new operation starts at the beginning again";
}

TEST_F(FlashCommandsTest, AWholeImageWithItsChecksumTakesEffect) {
    const auto update = image("1.63");
    ASSERT_EQ(writeRegion(update), 0);
    // The checksum send right after the whole image installs it: the revision, the version text,
    // the install callback and the region contents all change.
    ASSERT_EQ(writeChecksum(byteSum(update)), 0);

    EXPECT_EQ(revision(), "1.63");
    EXPECT_EQ(device->withState([](DeviceState& s) { return s.versionTexts[0]; }), "1.63");
    EXPECT_EQ(installsHeard, 1);
    EXPECT_EQ(readRegion(2, kRegionSize), update);
    EXPECT_EQ(firmwareStatus()[3], 0);
}

TEST_F(FlashCommandsTest, AWrongChecksumIsRefusedAndTheOldFirmwareStays) {
    const auto before = readRegion(2, kRegionSize);
    const auto update = image("1.63");
    ASSERT_EQ(writeRegion(update), 0);
    // One more than the true sum; dwErrorCode then holds the channel's own code for the refusal.
    EXPECT_EQ(writeChecksum(byteSum(update) + 1), 104);  // medium error, 0x80/0x02
    EXPECT_EQ(channel.dwErrorCode, 2014u);
    EXPECT_EQ(revision(), "1.50");
    EXPECT_EQ(installsHeard, 0);
    EXPECT_EQ(readRegion(2, kRegionSize), before);
    EXPECT_EQ(firmwareStatus()[3], 0) << "a refused image needs no recovery";
}

TEST_F(FlashCommandsTest, TheSimulatorCanRefuseTheNextImage) {
    // The flag refuses one image that has a correct checksum. It then clears, as the second
    // install below shows.
    device->withState([](DeviceState& s) { s.flash.rejectNextFirmware = true; });
    const auto update = image("1.63");
    ASSERT_EQ(writeRegion(update), 0);
    EXPECT_NE(writeChecksum(byteSum(update)), 0);
    EXPECT_EQ(revision(), "1.50");
    // Only the next one.
    ASSERT_EQ(writeRegion(update), 0);
    EXPECT_EQ(writeChecksum(byteSum(update)), 0);
    EXPECT_EQ(revision(), "1.63");
}

TEST_F(FlashCommandsTest, ACutOffWriteLeavesTheRegionPartlyWrittenUntilAGoodImageArrives) {
    const auto update = image("1.63");
    // 5 of the 16 pieces, 163840 bytes, with no checksum after them.
    ASSERT_EQ(writeRegion(std::span(update).first(5 * kPiece)), 0);
    EXPECT_EQ(firmwareStatus()[3], 1) << "the status read ends the cut-off write";
    const auto region = readRegion(2, kRegionSize);
    EXPECT_TRUE(std::equal(region.begin(), region.begin() + 5 * kPiece, update.begin()));
    EXPECT_EQ(revision(), "1.50");

    // A full image and its checksum afterwards install the firmware and set the recovery byte back
    // to 0.
    ASSERT_EQ(writeRegion(update), 0);
    ASSERT_EQ(writeChecksum(byteSum(update)), 0);
    EXPECT_EQ(firmwareStatus()[3], 0);
    EXPECT_EQ(revision(), "1.63");
}

TEST_F(FlashCommandsTest, WritingPastARegionIsRefused) {
    std::vector<std::uint8_t> data(kPiece + 1, 1);
    // Region 1 takes one full piece, and the one-byte send after it would land past its end.
    EXPECT_EQ(writeRegion(std::span(data).first(kPiece), 1), 0);
    EXPECT_EQ(channel.SendData(0x86, 1, 1, data.data()), 151);  // parameter list length error
}

TEST_F(FlashCommandsTest, TheSingleCommandDownloadChecksItsChecksum) {
    auto download = makeFirmwareImage("HX5500Z", "1.70", 0x40000);
    const std::uint32_t sum = byteSum(download);
    auto withChecksum = download;
    // Appends the byte sum most significant first, so the one 0x90 send carries both the image and
    // its checksum.
    for (int shift : {24, 16, 8, 0}) {
        withChecksum.push_back(static_cast<std::uint8_t>(sum >> shift));
    }
    // Flipping the lowest bit of the last checksum byte puts the sum off by one; flipping it again
    // restores it.
    withChecksum.back() ^= 1;
    EXPECT_EQ(channel.SendData(0x90, 0, std::uint32_t(withChecksum.size()), withChecksum.data()), 104);
    EXPECT_EQ(revision(), "1.50");
    withChecksum.back() ^= 1;
    EXPECT_EQ(channel.SendData(0x90, 0, std::uint32_t(withChecksum.size()), withChecksum.data()), 0);
    EXPECT_EQ(revision(), "1.70");
    EXPECT_EQ(firmwareStatus()[7], 1) << "one install counted";
}

TEST(FirmwareImageTest, TheVersionStandsSixteenBytesAfterTheModelText) {
    auto bytes = makeFirmwareImage("HX5500Z", "1.98", 4096);
    EXPECT_EQ(findFirmwareVersion(bytes, "HX5500Z"), "1.98");
    EXPECT_EQ(findFirmwareVersion(bytes, "hx5500z"), "1.98") << "letters compared without case";
    EXPECT_EQ(findFirmwareVersion(bytes, "OTHER"), std::nullopt);
    const auto other = makeFirmwareImage("HX5500Z", "1.99", 4096);
    EXPECT_NE(byteSum(bytes), byteSum(other));
    std::vector<std::uint8_t> malformed(bytes);
    // The version begins 16 bytes after the model text, which this image holds at 0x100, so 0x100
    // + 17 is the version's second character.
    malformed[0x100 + 17] = 'x';  // "1x98"
    EXPECT_EQ(findFirmwareVersion(malformed, "HX5500Z"), std::nullopt);
}

TEST(FirmwareImageTest, AConfigurationCanStartFromAFirmwareFile) {
    // A folder with a fixed name under the system temp directory, removed at the end.
    const auto folder = std::filesystem::temp_directory_path() / "mfp-flash-config-test";
    std::filesystem::create_directories(folder);
    const auto bytes = makeFirmwareImage("HX5500Z", "1.42", 0x1000);
    std::ofstream(folder / "old.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::string error;
    // The third argument is the folder in which firmware = old.bin is found. region2 = 0x40000
    // sets the active firmware's size: 0x40000, although the file holds only 0x1000 bytes.
    const auto state = parseDeviceConfig(
        "[device]\nproduct = 0x0336\n[flash]\nfirmware = old.bin\nregion2 = 0x40000\n", error,
        folder);
    ASSERT_TRUE(state) << error;
    EXPECT_EQ(state->versionTexts[0], "1.42");
    EXPECT_EQ(std::string(state->inquiry.begin() + 32, state->inquiry.begin() + 36), "1.42");
    EXPECT_EQ(state->flash.activeFirmware.size(), 0x40000u);
    // A missing firmware file fails the parse, and the error says the file does not exist.
    EXPECT_FALSE(parseDeviceConfig("[device]\nproduct = 0x0336\n[flash]\nfirmware = none.bin\n",
                                   error, folder));
    EXPECT_NE(error.find("no such file"), std::string::npos) << error;
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace mfp::sim
