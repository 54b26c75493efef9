// The transfers: their exchanges with the device, the chunking of reads, and the result codes
// of every way an exchange can fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "driver/transport/scan_command.h"
#include "sim/fault_plan.h"
#include "tests/support/simulated_device_test.h"

namespace lumascan {
namespace {

using mfp::sim::Fault;
using mfp::sim::FaultKind;
using mfp::sim::FaultPhase;

// Parses one fault description. A parse failure is reported as a non-fatal test failure that
// carries the parser's message. A default-constructed Fault is then returned, so the caller can go
// on arming the rest.
Fault parseFault(const std::string& text) {
    std::string error;
    auto fault = Fault::parse(text, error);
    EXPECT_TRUE(fault) << error;
    return fault.value_or(Fault{});
}

// Fixture that gives every test a simulated device with read handlers for data types 0x00, 0x6B
// and 0x6A and a send handler for 0x86. It also has helpers that issue each kind of exchange
// through one CScanCommand.
class TransferTest : public mfp::testing::SimulatedDeviceTest {
protected:
    void SetUp() override {
        SimulatedDeviceTest::SetUp();
        device = attach(0x0336, 0);
        // Test data types: 0x00 and 0x6B answer as many counting bytes as asked, 0x6A only 50,
        // and 0x86 takes what is sent.
        auto counting = [](const mfp::sim::CommandBlock& block) {
            // Data type 0 takes its length from the 32-bit field and every other type from the
            // 24-bit one. Byte i holds i*7 truncated to eight bits, so the last byte of a long
            // read shows whether every piece landed in place.
            const std::uint32_t length =
                block.dataType() == 0 ? block.length32() : block.length24();
            std::vector<std::uint8_t> data(length);
            for (std::uint32_t i = 0; i < length; ++i) {
                data[i] = static_cast<std::uint8_t>(i * 7);
            }
            return mfp::sim::Reply::good(std::move(data));
        };
        device->onRead(0x00, counting);
        device->onRead(0x6B, counting);
        // Answers 50 bytes whatever length was asked for. The data phase of any longer read
        // therefore ends short.
        device->onRead(0x6A, [](const auto&) {
            return mfp::sim::Reply::good(std::vector<std::uint8_t>(50, 0x33));
        });
        device->onSend(0x86, [](const auto&, auto) { return mfp::sim::Reply::good(); });
    }

    // One or more faults, separated by ';'.
    void arm(const std::string& faults) {
        // The loop runs while start is at most the size, so the piece after the last ';' is armed
        // too. For "a;b" (size 3): end=1 arms "a" and start becomes 2. Then find gives npos,
        // clamped to 3, which arms "b". Start becomes 4 and the loop stops.
        std::size_t start = 0;
        while (start <= faults.size()) {
            const std::size_t end = std::min(faults.find(';', start), faults.size());
            device->armFault(parseFault(faults.substr(start, end - start)));
            start = end + 1;
        }
    }

    // Requested lengths of the read transfers, in the order they were made. Writes are left out,
    // so the status read shows up as a trailing 1.
    std::vector<std::size_t> readSizes() const {
        std::vector<std::size_t> sizes;
        for (const auto& transfer : files->transfers()) {
            if (!transfer.isWrite) {
                sizes.push_back(transfer.requested);
            }
        }
        return sizes;
    }

    // A six-byte block of zeros is the TEST UNIT READY command, which has no data phase.
    std::uint8_t testUnitReady() {
        const std::uint8_t block[6] = {};
        return channel.OutWithoutIntermediateData(block, 6);
    }

    std::uint8_t inquiry(std::uint8_t* buffer) {
        // INQUIRY with an allocation length of 96 in byte 4, which matches the buffer size passed
        // to the chunked read.
        const std::uint8_t block[6] = {0x12, 0, 0, 0, 96, 0};
        return channel.InWithIntermediateDataChunked(block, 6, buffer, 96);
    }

    // Sends length bytes of 0x44 as data type 0x86. The fixture's handler for 0x86 answers GOOD.
    std::uint8_t send(std::uint32_t length = 64) {
        std::vector<std::uint8_t> data(length, 0x44);
        return channel.SendData(0x86, 2, length, data.data());
    }

    std::shared_ptr<mfp::sim::DeviceModel> device;
    CScanCommand channel;
};

// The six-byte block goes out as one 10-byte write. There is a single sleep of 1, then a 1-byte
// status read. With no data phase there are exactly two transfers.
TEST_F(TransferTest, TestUnitReadyWritesTheBlockWaitsAndReadsTheStatus) {
    EXPECT_EQ(testUnitReady(), 0);
    EXPECT_EQ(channel.byErrorCode, 0);
    EXPECT_EQ(channel.dwErrorCode, 0u);
    const auto exchanges = device->exchanges();
    ASSERT_EQ(exchanges.size(), 1u);
    EXPECT_EQ(exchanges[0].status, 0);
    EXPECT_EQ(clock->sleeps, (std::vector<std::uint32_t>{1}));
    const auto transfers = files->transfers();
    ASSERT_EQ(transfers.size(), 2u);
    EXPECT_TRUE(transfers[0].isWrite);
    EXPECT_EQ(transfers[0].requested, 10u);
    EXPECT_EQ(transfers[1].requested, 1u);
}

TEST_F(TransferTest, InquiryReadsTheDevicesNinetySixBytes) {
    std::uint8_t buffer[96] = {};
    ASSERT_EQ(inquiry(buffer), 0);
    const auto expected = device->withState([](auto& state) { return state.inquiry; });
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer));
}

// 0x1E000 is exactly twice 0xF000, so the data come as two full pieces. The trailing 1 is the
// status read.
TEST_F(TransferTest, ImageDataAreReadInPiecesOfAtMost0xF000) {
    std::vector<std::uint8_t> buffer(0x1E000);
    const std::uint32_t length = 0x1E000;
    ASSERT_EQ(channel.ReadData(0x00, &length, 0, buffer.data()), 0);
    EXPECT_EQ(readSizes(), (std::vector<std::size_t>{0xF000, 0xF000, 1}));
    EXPECT_EQ(buffer[0x1DFFF], static_cast<std::uint8_t>(0x1DFFF * 7));
}

// Data type 0x6B is not split: the whole 0x1E000 bytes are asked for in one read, followed by the
// status.
TEST_F(TransferTest, OtherDataAreAskedForInOneRead) {
    std::vector<std::uint8_t> buffer(0x1E000);
    const std::uint32_t length = 0x1E000;
    ASSERT_EQ(channel.ReadData(0x6B, &length, 2, buffer.data()), 0);
    EXPECT_EQ(readSizes(), (std::vector<std::size_t>{0x1E000, 1}));
    EXPECT_EQ(buffer[0x1DFFF], static_cast<std::uint8_t>(0x1DFFF * 7));
}

// A data phase that ends short is no answer even with a GOOD status: the bytes that did not
// come would pass for the device's. The status is still read, so the exchange ends in step.
TEST_F(TransferTest, AShortDataPhaseEndsOnAnEmptyReadAndFailsWithAGoodStatus) {
    std::uint8_t buffer[96] = {};
    const std::uint32_t length = sizeof buffer;
    EXPECT_EQ(channel.ReadData(0x6A, &length, 0, buffer), 157);
    EXPECT_EQ(channel.byErrorCode, 157);
    EXPECT_EQ(channel.dwLastReadLength, 50u);
    // 96 asked, 50 came, then the rest asked again and nothing came, then the status.
    EXPECT_EQ(readSizes(), (std::vector<std::size_t>{96, 46, 1}));
    EXPECT_EQ(device->exchanges().back().status, 0);
    EXPECT_EQ(testUnitReady(), 0) << "the next exchange is out of step";
}

// Each armed fault hits only the exchange that matches its opcode and data type, and it is spent
// there. So the last ReadData of type 0x6B gets its whole 64 bytes.
TEST_F(TransferTest, EveryShortAnswerFailsWhateverTheCommand) {
    std::uint8_t buffer[96] = {};
    arm("short-read,op=0x12,length=95");
    EXPECT_EQ(inquiry(buffer), 157);
    arm("short-read,op=0x28,type=0x6b,length=0");
    const std::uint32_t length = 64;
    EXPECT_EQ(channel.ReadData(0x6B, &length, 2, buffer), 157);
    arm("short-read,op=0x28,type=0x00,length=63");
    EXPECT_EQ(channel.ReadData(0x00, &length, 0, buffer), 157);
    EXPECT_EQ(channel.ReadData(0x6B, &length, 2, buffer), 0) << "a whole answer";
}

// Transfer 0 is the block and transfer 2 is the status read. The 0x8000 data bytes sit between
// them as one write.
TEST_F(TransferTest, ASendWritesTheBlockThenTheDataInOneWrite) {
    EXPECT_EQ(send(0x8000), 0);
    const auto transfers = files->transfers();
    ASSERT_EQ(transfers.size(), 3u);
    EXPECT_EQ(transfers[1].requested, 0x8000u);
    EXPECT_EQ(device->exchanges().back().dataOutLength, 0x8000u);
}

// One failure scenario. The fault string is armed as is; code is the expected result and
// byErrorCode; extendedCode is the expected dwErrorCode.
struct FailureCase {
    const char* name;
    const char* fault;
    int transfer;  // 0 TEST UNIT READY, 1 READ, 2 SEND
    std::uint8_t code;
    std::uint32_t extendedCode;

    // Lets gtest print the case by its name rather than by the raw bytes of the struct.
    friend void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }
};

class TransferFailureTest : public TransferTest,
                            public ::testing::WithParamInterface<FailureCase> {};

// Both error fields start non-zero, so each case proves that a failure overwrites them, including
// setting them back to 0. The last two checks require that the device handle is released and every
// open is matched by a close on every failure path.
TEST_P(TransferFailureTest, GivesItsCodesAndStillClosesTheDeviceFile) {
    const FailureCase& c = GetParam();
    arm(c.fault);
    channel.byErrorCode = 77;  // left from an earlier transfer
    channel.dwErrorCode = 7777;
    std::uint8_t buffer[256] = {};
    const std::uint32_t length = 64;
    std::uint8_t code = 0;
    switch (c.transfer) {
        case 0: code = testUnitReady(); break;
        case 1: code = channel.ReadData(0x6B, &length, 0, buffer); break;
        default: code = send(); break;
    }
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(channel.byErrorCode, c.code);
    EXPECT_EQ(channel.dwErrorCode, c.extendedCode);
    EXPECT_FALSE(channel.hVxD);
    EXPECT_EQ(files->counters(0).opens, files->counters(0).closes);
}

// A fault string with ';' arms several faults. The cases that target op=0x03 first provoke a CHECK
// CONDITION and then break the REQUEST SENSE exchange that follows it.
INSTANTIATE_TEST_SUITE_P(
    Faults, TransferFailureTest,
    ::testing::Values(
        FailureCase{"BlockRefused", "refuse-write,phase=command", 0, 250, 0},
        FailureCase{"BlockShort", "short-write,phase=command,length=6", 0, 163, 0},
        FailureCase{"SendBlockShort", "short-write,phase=command,length=9", 2, 163, 0},
        FailureCase{"DataWriteRefused", "refuse-write,phase=data", 2, 250, 0},
        FailureCase{"DataWriteShort", "short-write,phase=data,length=63", 2, 163, 0},
        FailureCase{"DataReadRefused", "refuse-read,phase=data", 1, 250, 0},
        FailureCase{"StatusReadRefused", "refuse-read,phase=status", 0, 250, 0},
        FailureCase{"StatusReadRefusedAfterData", "refuse-read,phase=status", 1, 250, 0},
        FailureCase{"StatusOne", "status,value=1", 0, 123, 2999},
        FailureCase{"StatusFour", "status,value=4", 1, 123, 2999},
        // A unit attention after a reset counts as success: the first command after a device
        // restarts (as it does after a firmware install) must not fail for it.
        FailureCase{"UnitAttentionReset", "check,key=6,asc=0x29,ascq=0", 0, 0, 0},
        FailureCase{"NotReadySkipsStepTwo", "check,key=2,asc=0x80,ascq=1", 0, 162, 2001},
        FailureCase{"IllegalRequest", "check,key=5,asc=0x44,ascq=3", 2, 116, 3004},
        FailureCase{"CheckOnRead", "check,key=4,asc=0x62,ascq=0", 1, 115, 2021},
        FailureCase{"ShortSense", "check;short-read,op=0x03,length=20", 0, 157, 0},
        FailureCase{"SenseRefused", "check;refuse-read,phase=data,op=0x03", 1, 250, 0},
        FailureCase{"SenseBlockRefused", "check;refuse-write,phase=command,op=0x03", 2, 250, 0},
        FailureCase{"SenseStatusLostKeepsTheSense", "check,key=5,asc=0x20;refuse-read,phase=status,op=0x03", 0, 116, 2005},
        FailureCase{"DeviceGoneAtData", "disappear,phase=data", 1, 250, 0},
        FailureCase{"DeviceGoneAtStatus", "disappear,phase=status", 0, 250, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The reads are the 1-byte status of the command and the 22 sense bytes asked for. A short sense
// read stops the exchange before any sense status is read, and it leaves dwErrorCode at 0.
TEST_F(TransferTest, AShortSenseReadGives157WithoutReadingTheSenseStatus) {
    arm("check,key=5,asc=0x24,ascq=0,op=0x00");
    arm("short-read,phase=data,op=0x03,length=20");
    EXPECT_EQ(testUnitReady(), 157);
    EXPECT_EQ(channel.dwErrorCode, 0u);
    EXPECT_EQ(readSizes(), (std::vector<std::size_t>{1, 22}));
}

// A CHECK CONDITION status (2) makes the channel issue REQUEST SENSE (0x03) with an allocation
// length of 22. Its three reads are the command status, the sense data and the sense status. The
// same key with asc 0x24 gives 117, not the 116 of asc 0x20.
TEST_F(TransferTest, ASenseExchangeTranslatesTheDevicesSenseData) {
    arm("check,key=5,asc=0x24,ascq=0");
    EXPECT_EQ(testUnitReady(), 117);
    EXPECT_EQ(channel.dwErrorCode, 2005u);
    const auto exchanges = device->exchanges();
    ASSERT_EQ(exchanges.size(), 2u);
    EXPECT_EQ(exchanges[0].status, 2);
    EXPECT_EQ(exchanges[1].block.opcode(), 0x03);
    EXPECT_EQ(exchanges[1].block.bytes[4], 22);
    EXPECT_EQ(exchanges[1].dataIn.size(), 22u);
    EXPECT_EQ(readSizes(), (std::vector<std::size_t>{1, 22, 1}));
}

// A data write that ends short ends the exchange at once, so no status read follows it.
TEST_F(TransferTest, AShortDataWriteDoesNotReadTheStatus) {
    arm("short-write,phase=data,length=10");
    EXPECT_EQ(send(), 163);
    for (const auto& transfer : files->transfers()) {
        EXPECT_TRUE(transfer.isWrite) << "a read followed the short write";
    }
}

// The device answers opcode 0x55 with an illegal request, which the channel reports as 116 with
// extended code 2005.
TEST_F(TransferTest, AnUnknownCommandIsRefusedAsAnIllegalRequest) {
    const std::uint8_t block[6] = {0x55, 0, 0, 0, 0, 0};
    EXPECT_EQ(channel.OutWithoutIntermediateData(block, 6), 116);
    EXPECT_EQ(channel.dwErrorCode, 2005u);
}

// Once the device vanishes, later exchanges fail with 129 without finding it again. Only after
// setPresent(true) does the next TEST UNIT READY succeed.
TEST_F(TransferTest, AVanishedDeviceIsNotFoundAgain) {
    arm("disappear,phase=data");
    std::uint8_t buffer[96];
    EXPECT_EQ(inquiry(buffer), 250);
    EXPECT_EQ(testUnitReady(), 129);
    device->setPresent(true);
    EXPECT_EQ(testUnitReady(), 0);
}

}  // namespace
}  // namespace lumascan
