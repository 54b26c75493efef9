// The flash operations against the simulated device: region sizes, reading and writing regions
// in pieces, the firmware status, and the download of a firmware file from the system folder.
#include <gtest/gtest.h>

#include <fstream>

#include "driver/device/mfp_scanner.h"
#include "driver/records/flash_records.h"
#include "sim/fault_plan.h"
#include "sim/firmware_image.h"
#include "sim/model_table.h"
#include "tests/support/simulated_device_test.h"
#include "tests/support/temporary_folder.h"

namespace lumascan {
namespace {

using Block = std::array<std::uint8_t, 10>;

// Fixture for the flash operations: attaches product 0x0336, points the system folder and the user
// profile into a temporary folder, and drives a CMfpScanner directly against the simulated device.
class FlashTest : public mfp::testing::SimulatedDeviceTest {
protected:
    void SetUp() override {
        SimulatedDeviceTest::SetUp();
        device = attach(0x0336);
        // The environment is set before any operation runs, so the firmware search and the profile
        // read use the temporary paths; the system folder is created so that firmware files can be
        // written into it.
        environment.set("MFP_SYSTEM_DIR", (folder.path() / "system").string());
        environment.set("MFP_USER_PROFILE", (folder.path() / "profile.ini").string());
        std::filesystem::create_directories(folder.path() / "system");
    }

    // The blocks and data lengths of the exchanges since `from`.
    std::vector<Block> blocks(std::size_t from = 0) const {
        // Tests pass the count of earlier exchanges as `from` to check only what a later call
        // sent; for example, blocks(16) skips the 16 pieces of an earlier write.
        std::vector<Block> result;
        const auto exchanges = device->exchanges();
        for (std::size_t i = from; i < exchanges.size(); ++i) {
            result.push_back(exchanges[i].block.bytes);
        }
        return result;
    }

    void arm(const char* text) {
        // The text is a fault plan that the device triggers on the matching exchange, for example
        // a check condition on the exchange with data type 0x70.
        std::string error;
        device->armFault(*mfp::sim::Fault::parse(text, error));
    }

    void writeFirmwareFile(const std::vector<std::uint8_t>& bytes, const char* name = "HX5500Z.bin") {
        // The default name matches the model text the images carry, and DownLoadFirmware looks for
        // the file in the system folder.
        std::ofstream(folder.path() / "system" / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    void setDeviceRevision(const char* revision) {
        device->withState([revision](mfp::sim::DeviceState& state) {
            // INQUIRY bytes 32 to 35 hold the four-character revision that DownLoadFirmware
            // compares with the file's version.
            std::copy(revision, revision + 4, state.inquiry.begin() + 32);
        });
    }

    std::string deviceRevision() {
        return device->withState([](mfp::sim::DeviceState& state) {
            return std::string(state.inquiry.begin() + 32, state.inquiry.begin() + 36);
        });
    }

    mfp::testing::TemporaryFolder folder;
    mfp::testing::ScopedEnvironment environment;
    std::shared_ptr<mfp::sim::DeviceModel> device;
    CMfpScanner scanner;
};

TEST_F(FlashTest, FlashInfoComesInHostOrderWithTheCalibrationRegionCorrected) {
    device->withState([](mfp::sim::DeviceState& state) {
        // The device reports 1000 for the calibration region. The info instead carries 2592 x 2 x
        // 3 = 15552, while the scanner keeps 1000 in dwCaliFlashSize. Ability1 0x01 comes back as
        // 0x05.
        state.flash.reportedSizes[2] = 1000;
        state.flash.ability1 = 0x01;
    });
    FLASH_INFO info{};
    ASSERT_EQ(scanner.ReadFlashRAMInfo(&info), 1);
    EXPECT_EQ(+info.FlashRamSize[0], 0x8000u);
    EXPECT_EQ(+info.FlashRamSize[1], 0x80000u);
    EXPECT_EQ(+info.FlashRamSize[2], 15552u) << "2592 x 2 x 3";
    EXPECT_EQ(scanner.dwCaliFlashSize, 1000u) << "as the device reported it";
    EXPECT_EQ(info.Ability1, 0x05);
    // Two READ(10) blocks: byte 2 is the data type (0x6A, then 0x70) and bytes 6 to 8 are the
    // length (40, then 32).
    EXPECT_EQ(blocks(), (std::vector<Block>{{0x28, 0, 0x6A, 0, 0x0A, 0x0D, 0, 0, 40, 0},
                                            {0x28, 0, 0x70, 0, 0x0A, 0x0D, 0, 0, 32, 0}}));
}

TEST_F(FlashTest, AFailedFormatReadLeavesTheInfoFilledAndReportsFailure) {
    // Only the second read (type 0x70) fails. The sizes from the first read stay in the info, but
    // the call still returns 0.
    arm("check,type=0x70,key=5,asc=0x24");
    FLASH_INFO info{};
    EXPECT_EQ(scanner.ReadFlashRAMInfo(&info), 0);
    EXPECT_EQ(+info.FlashRamSize[1], 0x80000u);
    EXPECT_EQ(scanner.dwErrorCode, 117u) << "the transfer's result code";
}

TEST_F(FlashTest, WritesGoInPiecesOf0x8000ToTheRegionsStart) {
    auto image = mfp::sim::makeFirmwareImage("HX5500Z", "1.77", 0x80000);
    // 0x80000 bytes in pieces of 0x8000 makes 16 WRITE(10) blocks. Each names region 2 in byte 5
    // and 0x008000 in bytes 6 to 8.
    ASSERT_EQ(scanner.WriteFlashRAMData(image.data(), 0x80000, 2), 1);
    const auto written = blocks();
    ASSERT_EQ(written.size(), 16u);
    for (const Block& block : written) {
        EXPECT_EQ(block, (Block{0x2A, 0, 0x86, 0, 0, 2, 0x00, 0x80, 0x00, 0}));
    }
    const std::uint32_t sum = mfp::sim::byteSum(image);
    // The checksum is the byte sum of the image, sent most significant byte first as a separate
    // 4-byte write to the same region.
    const std::uint8_t checksum[4] = {std::uint8_t(sum >> 24), std::uint8_t(sum >> 16),
                                      std::uint8_t(sum >> 8), std::uint8_t(sum)};
    ASSERT_EQ(scanner.WriteFlashRAMData(checksum, 4, 2), 1);
    EXPECT_EQ(blocks(16), (std::vector<Block>{{0x2A, 0, 0x86, 0, 0, 2, 0, 0, 4, 0}}));
    EXPECT_EQ(deviceRevision(), "1.77") << "the device took the image";
}

TEST_F(FlashTest, AFailedPieceEndsTheWrite) {
    // 0x18000 bytes would need three pieces; the refusal of the second piece stops the call after
    // two exchanges, with 250 as the error code.
    std::vector<std::uint8_t> data(0x18000, 1);
    arm("refuse-write,phase=data,op=0x2a,nth=2");
    EXPECT_EQ(scanner.WriteFlashRAMData(data.data(), std::uint32_t(data.size()), 2), 0);
    EXPECT_EQ(blocks().size(), 2u);
    EXPECT_EQ(scanner.dwErrorCode, 250u);
}

TEST_F(FlashTest, ReadsGoInPiecesAndRegionOneInOnePieceAtMost) {
    std::vector<std::uint8_t> buffer(0x10001);
    ASSERT_EQ(scanner.ReadFlashRAMData(buffer.data(), 0x10001, 2), 1);
    // 0x10001 bytes from region 2 is read as 0x8000, 0x8000 and 1. Byte 3 of each block names the
    // region.
    EXPECT_EQ(blocks(), (std::vector<Block>{{0x28, 0, 0x6B, 2, 0x0A, 0x0D, 0, 0x80, 0, 0},
                                            {0x28, 0, 0x6B, 2, 0x0A, 0x0D, 0, 0x80, 0, 0},
                                            {0x28, 0, 0x6B, 2, 0x0A, 0x0D, 0, 0, 1, 0}}));
    const auto inEffect = device->withState([](auto& s) { return s.flash.activeFirmware; });
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), inEffect.begin()));

    ASSERT_EQ(scanner.ReadFlashRAMData(buffer.data(), 0x10001, 1), 1);
    // Region 1 gets one 0x8000 piece although 0x10001 was asked for.
    EXPECT_EQ(blocks(3), (std::vector<Block>{{0x28, 0, 0x6B, 1, 0x0A, 0x0D, 0, 0x80, 0, 0}}));

    ASSERT_EQ(scanner.ReadFlashRAMData(buffer.data(), 0, 2), 1);
    EXPECT_EQ(blocks().size(), 4u) << "nothing to read, no exchange";
}

TEST_F(FlashTest, CalibrationDataAreSpreadOverThreeColoursUnlessTheRawScanWasInColour) {
    std::vector<std::uint8_t> buffer(15552, 0xEE);
    // Before ReadFlashRAMInfo the calibration size is unknown. The call succeeds without reading,
    // so the buffer keeps its 0xEE fill.
    ASSERT_EQ(scanner.ReadFlashRAMData(buffer.data(), 99, 3), 1) << "nothing known yet";
    EXPECT_EQ(buffer[0], 0xEE);

    FLASH_INFO info{};
    ASSERT_EQ(scanner.ReadFlashRAMInfo(&info), 1);
    const auto region3 = device->withState([](auto& s) { return s.flash.regions[2]; });
    ASSERT_EQ(scanner.ReadFlashRAMData(buffer.data(), static_cast<std::uint32_t>(buffer.size()), 3),
              1);
    // The request is 0x3CC0 = 15552 bytes of data type 0x71.
    EXPECT_EQ(blocks().back(), (Block{0x28, 0, 0x71, 0, 0x0A, 0x0D, 0x00, 0x3C, 0xC0, 0}));
    for (std::size_t k : {std::size_t{0}, std::size_t{1}, std::size_t{5183}}) {
        // Each region byte k appears three times, at 3k, 3k+1 and 3k+2; k = 5183 is the last of
        // 15552 / 3 = 5184.
        EXPECT_EQ(buffer[3 * k], region3[k]);
        EXPECT_EQ(buffer[3 * k + 1], region3[k]);
        EXPECT_EQ(buffer[3 * k + 2], region3[k]);
    }

    // A value of 4 here marks the raw scan as colour. The region then comes back byte for byte,
    // with no spreading.
    scanner.RawDataControlCopy[16] = 4;
    const std::uint8_t testUnitReady[6] = {};  // a new operation reads from the start again
    ASSERT_EQ(scanner.OutWithoutIntermediateData(testUnitReady, 6), 0);
    ASSERT_EQ(scanner.ReadFlashRAMData(buffer.data(), static_cast<std::uint32_t>(buffer.size()), 3),
              1);
    EXPECT_TRUE(std::equal(region3.begin(), region3.end(), buffer.begin()));
}

// A device that reports a calibration region larger than the caller's buffer (the record gives
// the caller the size from the calibration format) gets no more than the buffer holds. Found
// by reading the fuzz target device_answers' paths: the region's size came from the device and
// the caller's size was ignored.
TEST_F(FlashTest, ACalibrationRegionLargerThanTheBufferStaysWithinIt) {
    // 0x10000 is far above the 512 bytes the caller offers.
    device->withState([](auto& s) { s.flash.reportedSizes[2] = 0x10000; });
    FLASH_INFO info{};
    ASSERT_EQ(scanner.ReadFlashRAMInfo(&info), 1);
    std::vector<std::uint8_t> buffer(600, 0xEE);
    ASSERT_EQ(scanner.ReadFlashRAMData(buffer.data(), 512, 3), 1);
    EXPECT_EQ(blocks().back()[6], 0x00);
    // Bytes 6 to 8 of the last block give 0x000200 = 512: the request is cut to the caller's size.
    EXPECT_EQ(blocks().back()[7] << 8 | blocks().back()[8], 512) << "asked for what fits";
    EXPECT_TRUE(std::all_of(buffer.begin() + 512, buffer.end(), [](auto b) { return b == 0xEE; }))
        << "written past the caller's 512 bytes";
}

TEST_F(FlashTest, FirmwareStatusComesWithItsValueLeastSignificantByteFirst) {
    device->onRead(0x90, [](const auto&) {
        // The reply 1 to 8 lands as 3,2,1,4,5,6,7,8: the first three bytes are reversed, and the
        // rest keep their places.
        return mfp::sim::Reply::good({1, 2, 3, 4, 5, 6, 7, 8});
    });
    FIRMWARE_STATUS status{};
    ASSERT_EQ(scanner.DetectFirmwareStatus(&status), 1);
    EXPECT_EQ(std::vector<std::uint8_t>(reinterpret_cast<std::uint8_t*>(&status),
                                        reinterpret_cast<std::uint8_t*>(&status) + 8),
              (std::vector<std::uint8_t>{3, 2, 1, 4, 5, 6, 7, 8}));
}

class DownLoadFirmwareTest : public FlashTest {
protected:
    // Only WRITE(10) blocks with data type 0x90 count as firmware downloads; the other exchanges
    // of DownLoadFirmware are left out.
    std::vector<mfp::sim::Exchange> downloads() const {
        std::vector<mfp::sim::Exchange> result;
        for (const auto& exchange : device->exchanges()) {
            if (exchange.block.opcode() == 0x2A && exchange.block.dataType() == 0x90) {
                result.push_back(exchange);
            }
        }
        return result;
    }

    void checkVersions(int value) {
        // Rewrites the profile at MFP_USER_PROFILE. A value of 0 turns off the version comparison.
        std::ofstream(folder.path() / "profile.ini") << "[CALI_INFO]\nCheckFirmVersion=" << value << "\n";
    }
};

TEST_F(DownLoadFirmwareTest, ANewerFileGoesInOneSendWithItsChecksum) {
    setDeviceRevision("1.05");
    const auto file = mfp::sim::makeFirmwareImage("HX5500Z", "1.06", 0x40000);
    writeFirmwareFile(file);
    ASSERT_EQ(scanner.DownLoadFirmware(0), 1);
    const auto sent = downloads();
    ASSERT_EQ(sent.size(), 1u);
    // 0x40000 image bytes plus 4 checksum bytes make 0x40004, all in one send.
    EXPECT_EQ(sent[0].dataOutLength, 0x40004u);
    const std::uint32_t sum = mfp::sim::byteSum(file);
    auto expected = file;
    expected.insert(expected.end(), {std::uint8_t(sum >> 24), std::uint8_t(sum >> 16),
                                     std::uint8_t(sum >> 8), std::uint8_t(sum)});
    EXPECT_TRUE(sent[0].out().matches(expected)) << "the image, then its sum";
    EXPECT_EQ(device->exchanges().back().block.opcode(), 0x00) << "a TEST UNIT READY ends it";
    EXPECT_EQ(deviceRevision(), "1.06");
}

TEST_F(DownLoadFirmwareTest, AFileThatIsNotNewerIsNotSent) {
    setDeviceRevision("1.05");
    writeFirmwareFile(mfp::sim::makeFirmwareImage("HX5500Z", "1.05", 0x1000));
    // With an equal revision the call still returns 1, but no download is sent.
    EXPECT_EQ(scanner.DownLoadFirmware(0), 1);
    EXPECT_TRUE(downloads().empty());

    checkVersions(0);  // any version goes when the check is off
    EXPECT_EQ(scanner.DownLoadFirmware(0), 1);
    EXPECT_EQ(downloads().size(), 1u);
}

TEST_F(DownLoadFirmwareTest, TheModelTextIsFoundWithoutRegardToCase) {
    setDeviceRevision("1.05");
    // The model text inside the image is lower case, while the INQUIRY and the file name use upper
    // case; the file is still taken.
    auto file = mfp::sim::makeFirmwareImage("hx5500z", "1.20", 0x1000);
    writeFirmwareFile(file);
    EXPECT_EQ(scanner.DownLoadFirmware(0), 1);
    EXPECT_EQ(downloads().size(), 1u);
}

TEST_F(DownLoadFirmwareTest, TheChecksumOfFFFFIs01FE) {
    checkVersions(0);
    // The device accepts any download here, so only the bytes sent are checked.
    device->onSend(0x90, [](const auto&, auto) { return mfp::sim::Reply::good(); });
    writeFirmwareFile({0xFF, 0xFF});
    ASSERT_EQ(scanner.DownLoadFirmware(0), 1);
    // 0xFF + 0xFF = 0x1FE, appended as 00 00 01 FE.
    EXPECT_EQ(downloads().at(0).dataOut, (std::vector<std::uint8_t>{0xFF, 0xFF, 0, 0, 1, 0xFE}));
}

TEST_F(DownLoadFirmwareTest, NoFileMeansNothingToDoAfterATestUnitReady) {
    EXPECT_EQ(scanner.DownLoadFirmware(0), 1);
    EXPECT_TRUE(downloads().empty());
    EXPECT_EQ(device->exchanges().back().block.opcode(), 0x00);
    EXPECT_EQ(scanner.byErrorCode, 0) << "the TEST UNIT READY's code replaces 166";
}

TEST_F(DownLoadFirmwareTest, AFileTooLargeIsRefused) {
    // One byte over 0x80000. The file is refused with codes 166 and 2006 before anything is sent.
    writeFirmwareFile(std::vector<std::uint8_t>(0x80001, 0));
    EXPECT_EQ(scanner.DownLoadFirmware(0), 0);
    EXPECT_EQ(scanner.byErrorCode, 166);
    EXPECT_EQ(scanner.dwErrorCode, 2006u);
    EXPECT_TRUE(downloads().empty());
}

TEST_F(DownLoadFirmwareTest, ADeviceThatTakesNoDownloadIsLeftAlone) {
    device->withState([](auto& s) { s.flash.acceptsDownload = false; });
    // The call returns 1 but sets 167, and stops after the status read.
    EXPECT_EQ(scanner.DownLoadFirmware(0), 1);
    EXPECT_EQ(scanner.byErrorCode, 167);
    EXPECT_EQ(device->exchanges().size(), 1u) << "only the status was read";
}

TEST_F(DownLoadFirmwareTest, AModelTextThatIsNoPlainNameFindsNoFile) {
    device->withState([](mfp::sim::DeviceState& state) {
        // INQUIRY bytes 16 to 31 carry the model text. A path as model text would point outside
        // the system folder, where the matching file is written.
        mfp::sim::putPaddedText(state.inquiry, 16, 16, "../escape");
    });
    writeFirmwareFile(mfp::sim::makeFirmwareImage("x", "9.99", 64), "../escape.bin");
    EXPECT_EQ(scanner.DownLoadFirmware(0), 1);
    EXPECT_TRUE(downloads().empty()) << "a file outside the system folder was used";
}

TEST_F(DownLoadFirmwareTest, AFailedSendOrFinalTestUnitReadyFails) {
    checkVersions(0);
    writeFirmwareFile(mfp::sim::makeFirmwareImage("HX5500Z", "1.99", 0x1000));
    // The first call fails on the download itself.
    arm("check,op=0x2a,type=0x90,key=4");
    EXPECT_EQ(scanner.DownLoadFirmware(0), 0);
    // The second call's download goes through, but its closing TEST UNIT READY fails, and that
    // alone makes the call return 0.
    arm("check,op=0x00,nth=1,key=2");
    EXPECT_EQ(scanner.DownLoadFirmware(0), 0);
}

}  // namespace
}  // namespace lumascan
