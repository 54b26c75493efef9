// The settings channel: which device it uses, the blocks it sends and the codes it returns.
#include <gtest/gtest.h>

#include <vector>

#include "mfp/build_config.h"
#include "settings/settings_channel.h"
#include "sim/fault_plan.h"
#include "tests/support/simulated_device_test.h"

namespace orvella {
namespace {

using Block = std::array<std::uint8_t, 10>;

// Runs each test against a simulated device with product 0x0336 on device file 2. The tests add,
// detach or fault other devices around it.
class SettingsChannelTest : public mfp::testing::SimulatedDeviceTest {
protected:
    void SetUp() override {
        SimulatedDeviceTest::SetUp();
        device = attach(0x0336, 2);
    }

    // Parses a fault description and arms it on the device. A parse error fails the test with the
    // parser's message.
    void arm(const char* text) {
        std::string error;
        const auto fault = mfp::sim::Fault::parse(text, error);
        ASSERT_TRUE(fault) << error;
        device->armFault(*fault);
    }

    // The 10-byte block of the most recent exchange.
    Block lastBlock() const { return device->exchanges().back().block.bytes; }

    std::shared_ptr<mfp::sim::DeviceModel> device;
};

TEST_F(SettingsChannelTest, WithoutAnAcceptedDeviceEveryExchangeReturnsMinusOne) {
    files->detach(2);
    files->attachForeign(0, {mfp::build::kVendorIdV4, 0x00D4, 0, 0});  // the driver's, not ours
    std::uint8_t buffer[16] = {};
    const std::int32_t length = 16;
    // A read and a write both fail the same way, and each search repeats in full.
    EXPECT_EQ(ReadPort(0x51, &length, 0, buffer), kNoDevice);
    EXPECT_EQ(WritePort(0x54, 0, 0, nullptr), kNoDevice);
    EXPECT_EQ(files->openOrder().size(), 2u * 127u) << "all 127 device files tried each time";
}

TEST_F(SettingsChannelTest, TakesTheLowerOfTwoAcceptedDevicesAndRemembersItsProduct) {
    // A second accepted device on the lower file 1 wins the search: only it sees the exchange, and
    // its product becomes the found one.
    auto withoutFax = attach(0x0335, 1);
    ASSERT_EQ(WritePort(0x52, 0, 0, nullptr), kSuccess);
    EXPECT_EQ(FoundProductId(), 0x0335);
    EXPECT_EQ(withoutFax->exchanges().size(), 1u);
    EXPECT_TRUE(device->exchanges().empty());

    // With both devices detached the search fails, yet the product from the last success stays.
    files->detach(1);
    files->detach(2);
    EXPECT_EQ(WritePort(0x52, 0, 0, nullptr), kNoDevice);
    EXPECT_EQ(FoundProductId(), 0x0335) << "kept when a search finds nothing";
}

TEST_F(SettingsChannelTest, BuildsTheSendAndReadBlocks) {
    const std::uint8_t data[3] = {7, 8, 9};
    ASSERT_EQ(WritePort(0x51, 0x1234, 3, data), kSuccess);
    // Byte 2 holds the port argument and bytes 4 and 5 hold 0x1234 high byte first. Bytes 6 to 8
    // hold the length 3, and the data goes out as a phase of its own.
    EXPECT_EQ(lastBlock(), (Block{0x2A, 0, 0x51, 0, 0x12, 0x34, 0, 0, 3, 0}));
    EXPECT_EQ(device->exchanges().back().dataOut, (std::vector<std::uint8_t>{7, 8, 9}));

    std::uint8_t record[277] = {};
    const std::int32_t length = 277;
    ASSERT_EQ(ReadPort(0x57, &length, 0, record), kSuccess);
    // The read block has 0x57 in byte 2 and the length 277 = 0x0115 in bytes 7 and 8.
    EXPECT_EQ(lastBlock(), (Block{0x28, 0, 0x57, 0, 0x0A, 0x0D, 0, 0x01, 0x15, 0}));
    EXPECT_EQ(length, 277);
}

TEST_F(SettingsChannelTest, LengthsKeepOnlyTwentyFourBits) {
    // Of 0x01000005 only the low 24 bits, which are 5, reach length bytes 6 to 8.
    std::vector<std::uint8_t> data(0x01000005, 0);
    // The block says 5; the device takes 5 bytes of the one write.
    EXPECT_EQ(WritePort(0x51, 0, 0x01000005, data.data()), kSuccess);
    EXPECT_EQ(lastBlock(), (Block{0x2A, 0, 0x51, 0, 0, 0, 0, 0, 5, 0}));
}

TEST_F(SettingsChannelTest, ASendWithoutDataStillReadsTheStatus) {
    // The status fault applies only to exchanges whose block starts with 0x2A, as a send's does.
    arm("status,value=4,op=0x2a");
    // With no data there is no data phase, but the status is still read, and status 4 fails the
    // send.
    EXPECT_EQ(WritePort(0x59, 0, 0, nullptr), kSendFailed);
    ASSERT_EQ(device->exchanges().size(), 1u);
    EXPECT_TRUE(device->exchanges()[0].dataOut.empty());
    EXPECT_EQ(device->exchanges()[0].status, 4);
}

TEST_F(SettingsChannelTest, ANonZeroStatusFailsAReadWhoseDataArrived) {
    arm("status,value=2");
    std::uint8_t buffer[10] = {};
    const std::int32_t length = 10;
    EXPECT_EQ(ReadPort(0x50, &length, 0, buffer), kReadFailed);
    // The data the device sent stays in the buffer, although the status fails the read.
    EXPECT_EQ(std::string(buffer, buffer + 10), "HX55000001");
}

// One fault scenario: its name, the fault text, whether a send or a read runs, and the code
// expected.
struct FaultCase {
    const char* name;
    const char* fault;
    bool send;
    std::int32_t expected;

    friend void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }
};

class SettingsChannelFaultTest : public SettingsChannelTest,
                                 public ::testing::WithParamInterface<FaultCase> {};

TEST_P(SettingsChannelFaultTest, ReportsTheFailedExchange) {
    arm(GetParam().fault);
    std::uint8_t buffer[4] = {1, 0, 0, 0};
    const std::int32_t length = 4;
    const std::int32_t result = GetParam().send ? WritePort(0x54, 0, 4, buffer)
                                                : ReadPort(0x53, &length, 0, buffer);
    EXPECT_EQ(result, GetParam().expected);
    // Every open of device file 2 is matched by a close, whatever the fault.
    EXPECT_EQ(files->counters(2).opens, files->counters(2).closes) << "the port is closed";
}

// Every send fault gives kSendFailed and every read fault gives kReadFailed, a lost status
// included. Only a short read with a good status succeeds.
INSTANTIATE_TEST_SUITE_P(
    Faults, SettingsChannelFaultTest,
    ::testing::Values(FaultCase{"SendBlockRefused", "refuse-write,phase=command", true, kSendFailed},
                      FaultCase{"SendBlockShort", "short-write,phase=command,length=9", true, kSendFailed},
                      FaultCase{"SendDataRefused", "refuse-write,phase=data", true, kSendFailed},
                      FaultCase{"SendDataShort", "short-write,phase=data,length=3", true, kSendFailed},
                      FaultCase{"SendCheckCondition", "check,key=5,asc=0x24", true, kSendFailed},
                      // An unconfirmed exchange is no success.
                      FaultCase{"SendStatusLost", "refuse-read,phase=status", true, kSendFailed},
                      FaultCase{"ReadBlockRefused", "refuse-write,phase=command", false, kReadFailed},
                      FaultCase{"ReadDataRefused", "refuse-read,phase=data", false, kReadFailed},
                      FaultCase{"ReadStatusLost", "refuse-read,phase=status", false, kReadFailed},
                      // A short read is a success when the status is good.
                      FaultCase{"ReadShortIsSuccess", "short-read,length=2", false, kSuccess}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvella
