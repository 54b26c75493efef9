// The simulated NVRAM as the channel sees it: the address, write and read commands, the
// write-enable byte of products 0x0335 and 0x0336, stuck bits, and the memory kept in a file
// between runs.
#include <gtest/gtest.h>

#include <fstream>

#include "driver/transport/scan_command.h"
#include "sim/device_config.h"
#include "sim/nvram_memory.h"
#include "tests/support/simulated_device_test.h"
#include "tests/support/temporary_folder.h"

namespace mfp::sim {
namespace {

// The helpers drive the NVRAM with three channel opcodes: 0xD0 sets the address, 0x85 writes from
// it, and 0x69 reads from it.
class NvramCommandsTest : public mfp::testing::SimulatedDeviceTest {
protected:
    std::uint8_t setAddress(std::uint16_t address) {
        // The address goes high byte first; 0x123 is sent as {0x01, 0x23}.
        const std::uint8_t bytes[2] = {std::uint8_t(address >> 8), std::uint8_t(address)};
        return channel.SendData(0xD0, 0, 2, bytes);
    }
    std::uint8_t write(std::uint16_t address, std::vector<std::uint8_t> bytes) {
        // A nonzero code from setting the address is returned at once, and the write is never
        // sent.
        if (const auto code = setAddress(address)) {
            return code;
        }
        return channel.SendData(0x85, 2, static_cast<std::uint32_t>(bytes.size()), bytes.data());
    }
    std::vector<std::uint8_t> read(std::uint16_t address, std::uint32_t length) {
        // The buffer is prefilled with 0xAA, so any byte the device does not deliver stays
        // recognisable.
        std::vector<std::uint8_t> bytes(length, 0xAA);
        EXPECT_EQ(setAddress(address), 0);
        EXPECT_EQ(channel.ReadData(0x69, &length, 0, bytes.data()), 0);
        return bytes;
    }
    std::uint8_t memoryAt(std::uint16_t address) {
        // Reads the memory through the device state rather than the channel, so these checks do
        // not move the address pointer.
        return device->withState([&](DeviceState& state) { return state.nvram.bytes[address]; });
    }

    std::shared_ptr<DeviceModel> device;
    lumascan::CScanCommand channel;
};

TEST_F(NvramCommandsTest, WritesAreReadBackFromTheAddressSetLast) {
    device = attach(0x2034);
    ASSERT_EQ(write(0x123, {1, 2, 3}), 0);
    // Reading 5 bytes from 0x122 takes in one untouched byte on each side of the 3 written bytes.
    EXPECT_EQ(read(0x122, 5), (std::vector<std::uint8_t>{0, 1, 2, 3, 0}));
    // A read without a new address starts where the last address pointed.
    std::vector<std::uint8_t> again(2);
    const std::uint32_t length = 2;
    // Getting {0, 1} shows that the earlier 5-byte read did not advance the pointer from 0x122.
    ASSERT_EQ(channel.ReadData(0x69, &length, 0, again.data()), 0);
    EXPECT_EQ(again, (std::vector<std::uint8_t>{0, 1}));
}

TEST_F(NvramCommandsTest, FactoryContentsDifferByFamily) {
    device = attach(0x2034);
    // The last four bytes of the 2048-byte memory, 0x7FC to 0x7FF, hold this family's factory
    // pattern.
    EXPECT_EQ(read(0x7FC, 4), (std::vector<std::uint8_t>{0xDE, 0xAD, 0xBE, 0xEF}));
    device = attach(0x00D4);
    // Product 0x00D4 keeps its own id, high byte first, at 0x136, and 0x200 reads as 0xFF.
    EXPECT_EQ(read(0x136, 2), (std::vector<std::uint8_t>{0x00, 0xD4}));
    EXPECT_EQ(read(0x200, 1), (std::vector<std::uint8_t>{0xFF}));
}

TEST_F(NvramCommandsTest, AddressesAndWritesBeyondTheMemoryAreRefused) {
    device = attach(0x2034);
    // 0x800 is one past the last byte, 0x7FF.
    EXPECT_EQ(setAddress(0x800), 116);
    EXPECT_EQ(write(0x7FE, {1, 2, 3}), 116) << "would run past 0x7FF";
    // 0x7FE still holds the factory byte (DE AD BE EF from 0x7FC), so not even the part of the
    // write inside the memory was stored.
    EXPECT_EQ(memoryAt(0x7FE), 0xBE) << "nothing of a refused write is stored";
    // A read that runs past the end delivers what there is, with status GOOD (the driver's
    // channel takes that short answer for a failure, 157).
    std::vector<std::uint8_t> tail(8, 0xAA);
    const std::uint32_t length = 8;
    ASSERT_EQ(setAddress(0x7FC), 0);
    ASSERT_EQ(channel.ReadData(0x69, &length, 0, tail.data()), 157);
    // Only 0x7FC to 0x7FF can be read, 4 bytes, so the last 4 bytes of the buffer keep their 0xAA.
    EXPECT_EQ(channel.dwLastReadLength, 4u);
    // The device's own record of the exchange shows status 0, while the channel still reports 157.
    EXPECT_EQ(device->exchanges().back().status, 0);
    EXPECT_EQ(tail, (std::vector<std::uint8_t>{0xDE, 0xAD, 0xBE, 0xEF, 0xAA, 0xAA, 0xAA, 0xAA}));
}

TEST_F(NvramCommandsTest, Product822TakesWritesOnlyWhileTheWriteEnableByteIsSet) {
    device = attach(0x0336);
    // For this product 0x2EF is the write-enable byte, and it starts at 0.
    ASSERT_EQ(memoryAt(0x2EF), 0);
    EXPECT_NE(write(0x010, {0x55, 0x66}), 0) << "refused while the byte is 0";
    EXPECT_EQ(channel.byErrorCode, 123) << "DATA PROTECT";
    EXPECT_EQ(memoryAt(0x010), 0x00);
    ASSERT_EQ(write(0x2EF, {1}), 0) << "the byte itself can always be set";
    ASSERT_EQ(write(0x010, {0x55, 0x66}), 0);
    ASSERT_EQ(write(0x2EF, {0}), 0);
    EXPECT_NE(write(0x010, {0x77}), 0);
    EXPECT_EQ(read(0x010, 2), (std::vector<std::uint8_t>{0x55, 0x66}));
    // The two refusals counted are the writes at 0x010 made while the byte was 0: the first one
    // and the one after it was cleared again.
    EXPECT_EQ(device->withState([](DeviceState& state) { return state.nvram.refusedWrites; }), 2u);
}

TEST_F(NvramCommandsTest, StuckBitsKeepTheirValueWhateverIsWritten) {
    device = attach(0x2034);
    device->withState([](DeviceState& state) {
        state.nvram.bytes[0x01C] = 0x0F;
        // Mask 0x04 holds bit 2 at its current value, 1 in 0x0F. Writing 0x10 therefore stores
        // 0x10 | 0x04 = 0x14, while 0x01D has no mask and takes 0x20 as written.
        state.nvram.stuckBits[0x01C] = 0x04;
    });
    ASSERT_EQ(write(0x01C, {0x10, 0x20}), 0);
    EXPECT_EQ(read(0x01C, 2), (std::vector<std::uint8_t>{0x14, 0x20}));
}

TEST_F(NvramCommandsTest, TheMemoryFileIsLoadedAtStartAndKeptAfterEveryWrite) {
    mfp::testing::TemporaryFolder folder;
    // The file is exactly 2048 bytes, the memory size; a file of another size is refused, as the
    // next test shows.
    std::string kept(2048, '\0');
    kept[0x300] = 0x42;
    folder.write("nvram.bin", kept);
    // The file name is relative to the configuration's folder, and stuck.0x10 = 0xff sets the mask
    // of byte 0x10.
    const std::string config = folder.write("device.conf",
                                            "[device]\nproduct = 0x2034\n"
                                            "[nvram]\nfile = nvram.bin\nstuck.0x10 = 0xff\n");
    std::string error;
    auto state = loadDeviceConfig(config, error);
    ASSERT_TRUE(state) << error;
    EXPECT_EQ(state->nvram.bytes[0x300], 0x42);
    EXPECT_EQ(state->nvram.stuckBits.at(0x10), 0xFF);
    device = makeDevice(std::move(*state));
    files->attach(0, device);
    // The file is read right after a single write, so that write alone must save the whole memory,
    // keeping 0x42 from the loaded file and adding 0x43.
    ASSERT_EQ(write(0x301, {0x43}), 0);
    const auto saved = folder.read("nvram.bin");
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->size(), 2048u);
    EXPECT_EQ((*saved)[0x300], 0x42);
    EXPECT_EQ((*saved)[0x301], 0x43);
}

TEST_F(NvramCommandsTest, AMemoryFileOfTheWrongSizeIsAConfigurationError) {
    mfp::testing::TemporaryFolder folder;
    folder.write("nvram.bin", std::string(100, '\0'));
    std::string error;
    // folder.path() gives the folder that resolves the file name; the error has to state the
    // expected size of 2048.
    EXPECT_FALSE(parseDeviceConfig("[device]\nproduct = 0x2034\n[nvram]\nfile = nvram.bin\n", error,
                                   folder.path()));
    EXPECT_NE(error.find("2048"), std::string::npos) << error;
    // A byte setting at 0x800, past the memory, is refused as well.
    EXPECT_FALSE(parseDeviceConfig("[device]\nproduct = 0x2034\n[nvram]\nbyte.0x800 = 1\n", error));
}

}  // namespace
}  // namespace mfp::sim
