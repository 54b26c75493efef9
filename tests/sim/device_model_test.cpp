// The simulated device's side of the conversation: phases, sense data, faults and the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "sim/device_factory.h"
#include "sim/device_model.h"
#include "sim/model_table.h"

namespace mfp::sim {
namespace {

// Pads a command to the 10-byte block the device takes: block({0x00}) is ten bytes, with the
// opcode 0x00 first.
std::vector<std::uint8_t> block(std::initializer_list<std::uint8_t> bytes) {
    std::vector<std::uint8_t> full(bytes);
    full.resize(10, 0);
    return full;
}

class DeviceModelTest : public ::testing::Test {
protected:
    // Returns how many bytes the device took, which can be fewer than given while a short-write
    // fault is armed.
    std::size_t write(const std::vector<std::uint8_t>& data) {
        const auto result = device->hostWrite(data);
        EXPECT_TRUE(result.ok);
        return result.count;
    }

    // The buffer is cut to what the device delivered, so read(96) after an INQUIRY that allocates
    // 36 returns 36 bytes.
    std::vector<std::uint8_t> read(std::size_t length) {
        std::vector<std::uint8_t> buffer(length);
        const auto result = device->hostRead(buffer);
        EXPECT_TRUE(result.ok);
        buffer.resize(result.count);
        return buffer;
    }

    // 0xEE stands for no byte delivered, so a missing status fails the caller's comparison instead
    // of reading past an empty vector.
    std::uint8_t status() {
        const auto bytes = read(1);
        return bytes.empty() ? 0xEE : bytes[0];
    }

    // REQUEST SENSE (0x03) with an allocation of 22 in byte 4. In fixed-format sense data the low
    // nibble of byte 2 is the sense key, and bytes 12 and 13 are the additional code and
    // qualifier. The request itself must end GOOD.
    Sense requestSense() {
        write(block({0x03, 0, 0, 0, 22, 0}));
        const auto bytes = read(22);
        EXPECT_EQ(bytes.size(), 22u);
        EXPECT_EQ(status(), 0);
        return {static_cast<std::uint8_t>(bytes[2] & 0x0F), bytes[12], bytes[13]};
    }

    // Each test gets a fresh device for product 0x0336, so faults, handlers and log never carry
    // over.
    std::shared_ptr<DeviceModel> device = makeDevice(0x0336);
};

TEST_F(DeviceModelTest, AnswersTestUnitReadyAndInquiry) {
    // Opcode 0x00 is TEST UNIT READY and 0x12 is INQUIRY, as the log names them; status 0 is GOOD.
    write(block({0x00}));
    EXPECT_EQ(status(), 0);
    write(block({0x12, 0, 0, 0, 96, 0}));
    const auto inquiry = read(96);
    ASSERT_EQ(inquiry.size(), 96u);
    EXPECT_EQ(std::string(inquiry.begin() + 16, inquiry.begin() + 23), "HX5500Z");
    EXPECT_EQ(status(), 0);
}

TEST_F(DeviceModelTest, InquiryHonoursTheAllocationLengthAndEndsShortWithAnEmptyRead) {
    write(block({0x12, 0, 0, 0, 36, 0}));
    EXPECT_EQ(read(96).size(), 36u);
    EXPECT_EQ(status(), 0);

    // A device that is not ready ends TEST UNIT READY with status 2, CHECK CONDITION, and reports
    // sense key 2 with 0x04/0x00.
    device->withState([](DeviceState& state) { state.ready = false; });
    write(block({0x00}));
    EXPECT_EQ(status(), 2);
    EXPECT_EQ(requestSense(), (Sense{2, 0x04, 0x00}));
}

TEST_F(DeviceModelTest, UnknownCommandsAndDataTypesAreIllegalRequests) {
    write(block({0x77}));
    EXPECT_EQ(status(), 2);
    EXPECT_EQ(requestSense(), Sense::invalidOpcode());
    // The second request finds the sense already taken and gets the default, empty Sense.
    EXPECT_EQ(requestSense(), Sense{}) << "sense data are reported once";

    // READ (0x28) with the unknown data type 0xEE in byte 2 and a transfer length of 8 in bytes 6
    // to 8.
    write(block({0x28, 0, 0xEE, 0, 0x0A, 0x0D, 0, 0, 8, 0}));
    EXPECT_EQ(read(8).size(), 0u) << "no data on CHECK CONDITION";
    EXPECT_EQ(status(), 2);
    EXPECT_EQ(requestSense(), Sense::invalidFieldInBlock());

    // The same unknown type on SEND (0x2A): the device still takes the two announced data bytes,
    // and only then answers CHECK CONDITION.
    write(block({0x2A, 0, 0xEE, 0, 0, 0, 0, 0, 2, 0}));
    write({1, 2});
    EXPECT_EQ(status(), 2);
}

TEST_F(DeviceModelTest, ASendCollectsItsDataAcrossWritesBeforeTheStatus) {
    std::vector<std::uint8_t> received;
    device->onSend(0x86, [&](const CommandBlock&, std::span<const std::uint8_t> data) {
        received.assign(data.begin(), data.end());
        return Reply::good();
    });
    // Bytes 6 to 8 give a length of 5, and the handler runs once, after the fifth byte, with all
    // five.
    write(block({0x2A, 0, 0x86, 0, 0, 2, 0, 0, 5, 0}));
    write({1, 2, 3});
    std::vector<std::uint8_t> nothing(1);
    EXPECT_FALSE(device->hostRead(nothing).ok) << "no status before all data arrived";
    write({4, 5});
    EXPECT_EQ(received, (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(status(), 0);
}

TEST_F(DeviceModelTest, FaultsActOnTheNthMatchingCommandOnly) {
    Fault fault;
    fault.kind = FaultKind::CheckCondition;
    // nth counts only commands with the fault's opcode, so the INQUIRY below does not advance it.
    fault.nth = 2;
    fault.opcode = 0x00;
    fault.sense = {5, 0x26, 0x01};
    device->armFault(fault);
    write(block({0x12, 0, 0, 0, 96, 0}));  // does not match
    read(96);
    EXPECT_EQ(status(), 0);
    write(block({0x00}));  // first match
    EXPECT_EQ(status(), 0);
    write(block({0x00}));  // second match: the fault
    EXPECT_EQ(status(), 2);
    EXPECT_EQ(requestSense(), (Sense{5, 0x26, 0x01}));
    write(block({0x00}));  // used up
    EXPECT_EQ(status(), 0);
    // A fault that does not repeat is removed once it has acted.
    EXPECT_TRUE(device->faults().empty());
}

// A short write of the command block takes the bytes the fault allows; one that allows the
// whole block cuts nothing, and the command runs with its data. (Before, such a write dropped
// the command while the host saw every byte taken, and the data that followed became a
// command of their own, answered GOOD: a scan window that was never set.)
TEST_F(DeviceModelTest, AShortCommandWriteThatAllowsTheWholeBlockCutsNothing) {
    struct Case {
        std::size_t length;
        std::size_t taken;
        bool runs;
    };
    // Lengths below the 10-byte block cut the block and leave nothing to answer. Case 63 shows
    // that the count taken is capped at the block size.
    for (const Case& test : {Case{0, 0, false}, Case{6, 6, false}, Case{9, 9, false},
                             Case{10, 10, true}, Case{63, 10, true}}) {
        SCOPED_TRACE("fault length " + std::to_string(test.length));
        std::vector<std::uint8_t> received;
        // Registered again each round so the handler fills this round's vector and not the
        // previous round's, which no longer exists.
        device->onSend(0x86, [&](const CommandBlock&, std::span<const std::uint8_t> data) {
            received.assign(data.begin(), data.end());
            return Reply::good();
        });
        Fault fault;
        fault.kind = FaultKind::ShortWrite;
        fault.phase = FaultPhase::Command;
        fault.length = test.length;
        device->armFault(fault);
        // The SEND announces three data bytes of type 0x86.
        EXPECT_EQ(write(block({0x2A, 0, 0x86, 0, 0, 2, 0, 0, 3, 0})), test.taken);
        if (test.runs) {
            write({7, 8, 9});
            EXPECT_EQ(received, (std::vector<std::uint8_t>{7, 8, 9}));
            EXPECT_EQ(status(), 0);
        } else {
            std::vector<std::uint8_t> nothing(1);
            EXPECT_FALSE(device->hostRead(nothing).ok) << "a cut command has no status";
            EXPECT_TRUE(received.empty());
        }
    }
}

TEST_F(DeviceModelTest, ARepeatingFaultStaysArmed) {
    Fault fault;
    fault.kind = FaultKind::StatusByte;
    fault.phase = FaultPhase::Status;
    // While the fault stays armed, the status byte is replaced by 7 every time.
    fault.value = 7;
    fault.repeat = true;
    device->armFault(fault);
    for (int i = 0; i < 3; ++i) {
        write(block({0x00}));
        EXPECT_EQ(status(), 7);
    }
    device->clearFaults();
    write(block({0x00}));
    EXPECT_EQ(status(), 0);
}

TEST_F(DeviceModelTest, AVanishedDeviceRefusesEverythingAndTellsItsListener) {
    int told = 0;
    // Marking the device absent calls the listener once, and after that both writes and reads
    // fail.
    device->setDisappearListener([&] { ++told; });
    device->setPresent(false);
    EXPECT_EQ(told, 1);
    EXPECT_FALSE(device->hostWrite(block({0x00})).ok);
    std::vector<std::uint8_t> buffer(1);
    EXPECT_FALSE(device->hostRead(buffer).ok);
}

TEST_F(DeviceModelTest, LogsEveryExchangeReadably) {
    write(block({0x12, 0, 0, 0, 96, 0}));
    read(96);
    status();
    write(block({0x00}));  // abandoned: the host never reads its status
    write(block({0x00}));
    status();

    const auto exchanges = device->exchanges();
    // Three exchanges: the INQUIRY, the TEST UNIT READY whose status was never read, and the last
    // TEST UNIT READY.
    ASSERT_EQ(exchanges.size(), 3u);
    EXPECT_EQ(exchanges[0].number, 1u);
    EXPECT_EQ(exchanges[0].dataIn.size(), 96u);
    EXPECT_EQ(exchanges[0].status, 0);
    // An exchange with no status read has an empty status, which is not the same as 0.
    EXPECT_FALSE(exchanges[1].status);
    EXPECT_EQ(exchanges[1].notes, (std::vector<std::string>{"abandoned by the host"}));

    const std::string text = device->logText();
    // The block is printed in hex, so the allocation of 96 shows as 60. The data line gives the
    // first bytes and then the full length in parentheses.
    EXPECT_NE(text.find("#1 INQUIRY: 12 00 00 00 60 00 00 00 00 00\n"), std::string::npos) << text;
    EXPECT_NE(text.find("   in 96: 06 00 02 02"), std::string::npos) << text;
    EXPECT_NE(text.find("(96 bytes)"), std::string::npos) << text;
    EXPECT_NE(text.find("#2 TEST UNIT READY"), std::string::npos) << text;
    EXPECT_NE(text.find("   no status read\n"), std::string::npos) << text;
}

TEST_F(DeviceModelTest, ReportsItsFourVersionTextsIn64ByteFields) {
    device->withState([](DeviceState& state) {
        state.versionTexts = {"1.63", "FAX 1.02", std::string(70, 'x'), ""};
    });
    // Bytes 6 to 8 are 00 01 00, a length of 256: four 64-byte fields, one for each version text.
    write(block({0x28, 0, 0x52, 0, 0x0A, 0x0D, 0, 1, 0, 0}));
    const auto reply = read(256);
    ASSERT_EQ(reply.size(), 256u);
    // Each field is read as text up to its first zero byte.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply.data())), "1.63");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply.data() + 64)), "FAX 1.02");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply.data() + 128)), std::string(63, 'x'))
        << "a text is cut so that its field keeps a terminator";
    // An empty text leaves a zero at the start of its field.
    EXPECT_EQ(reply[192], 0);
    EXPECT_EQ(status(), 0);
}

TEST(ExchangeLogTest, KeepsOnlyTheNewestExchangesWithinItsCapacity) {
    // Capacity two: of five exchanges begun, numbered from 1, only the fourth and fifth stay. A
    // begin alone records an exchange, even without a finish.
    ExchangeLog log(2);
    for (std::uint8_t code = 0; code < 5; ++code) {
        log.begin(CommandBlock::from(std::vector<std::uint8_t>{code}));
    }
    ASSERT_EQ(log.exchanges().size(), 2u);
    EXPECT_EQ(log.exchanges()[0].number, 4u);
    EXPECT_EQ(log.exchanges()[1].block.opcode(), 4);
}

TEST_F(DeviceModelTest, ClearingTheLogInEveryPhaseLeavesTheExchangeGoingOn) {
    // Each clearLog below falls in a different phase of one SEND. The exchange under way survives
    // all of them and keeps the data taken before each clear.
    device->onSend(
        0x86, [](const CommandBlock&, std::span<const std::uint8_t>) { return Reply::good(); });
    write(block({0x2A, 0, 0x86, 0, 0, 2, 0, 0, 4, 0}));
    device->clearLog();  // waiting for data
    write({1, 2});
    device->clearLog();  // half the data in
    write({3, 4});
    device->clearLog();  // the status due
    EXPECT_EQ(status(), 0);
    auto exchanges = device->exchanges();
    ASSERT_EQ(exchanges.size(), 1u) << "the exchange went on being recorded";
    EXPECT_EQ(exchanges[0].dataOut, (std::vector<std::uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(exchanges[0].status, 0);

    write(block({0x12, 0, 0, 0, 96, 0}));
    read(40);
    // Cleared after 40 of 96 bytes were read, yet the record still holds all 96.
    device->clearLog();  // half the data out
    read(56);
    EXPECT_EQ(status(), 0);
    exchanges = device->exchanges();
    ASSERT_EQ(exchanges.size(), 1u);
    EXPECT_EQ(exchanges[0].dataInLength, 96u);
    EXPECT_EQ(exchanges[0].dataIn.size(), 96u);
    EXPECT_EQ(exchanges[0].status, 0);
}

TEST_F(DeviceModelTest, ClosingTheConnectionEndsTheExchangeItLeftUnfinished) {
    device->onSend(
        0x86, [](const CommandBlock&, std::span<const std::uint8_t>) { return Reply::good(); });
    // Two connections to one device. The SEND and its first three of eight data bytes belong to
    // the first connection.
    const auto first = device->openConnection();
    const auto second = device->openConnection();
    EXPECT_TRUE(device->hostWrite(block({0x2A, 0, 0x86, 0, 0, 2, 0, 0, 8, 0}), first).ok);
    EXPECT_TRUE(device->hostWrite(std::vector<std::uint8_t>{1, 2, 3}, first).ok);
    device->closeConnection(second);  // not the one in the middle of the exchange
    // Closing the other connection leaves the SEND waiting for data, so nothing is due for
    // reading.
    EXPECT_EQ(device->pendingInLength(), 0u);
    device->closeConnection(first);

    // With the first connection closed, these ten bytes start a new command instead of counting as
    // the SEND's missing five.
    EXPECT_EQ(device->hostWrite(block({0x00}), second).count, 10u);
    EXPECT_EQ(status(), 0) << "taken as a command, not as the rest of the data";
    const auto exchanges = device->exchanges();
    ASSERT_EQ(exchanges.size(), 2u);
    EXPECT_EQ(exchanges[0].notes,
              (std::vector<std::string>{"abandoned: the host closed the device file"}));
    EXPECT_EQ(exchanges[1].status, 0);
}

TEST_F(DeviceModelTest, TellsHowMuchTheNextReadWouldDeliver) {
    EXPECT_EQ(device->pendingInLength(), 0u);
    write(block({0x12, 0, 0, 0, 96, 0}));
    // After the INQUIRY the whole 96-byte reply is pending. Partial reads lower that count, and
    // after the data only the status byte remains.
    EXPECT_EQ(device->pendingInLength(), 96u);
    read(30);
    EXPECT_EQ(device->pendingInLength(), 66u);
    read(66);
    EXPECT_EQ(device->pendingInLength(), 1u) << "the status byte";
    status();
    EXPECT_EQ(device->pendingInLength(), 0u);
}

TEST_F(DeviceModelTest, AThousandLargeSendsKeepTheLogWithinItsBound) {
    device->onSend(
        0x86, [](const CommandBlock&, std::span<const std::uint8_t>) { return Reply::good(); });
    // 64 KiB of bytes that vary with position; bytes 6 to 8 of each block, 01 00 00, announce
    // exactly that length.
    std::vector<std::uint8_t> data(0x10000);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(i * 7 + (i >> 9));
    }
    for (int i = 0; i < 1200; ++i) {
        // The first byte changes each round, so every exchange carries different data.
        data[0] = static_cast<std::uint8_t>(i);
        write(block({0x2A, 0, 0x86, 0, 0, 2, 0x01, 0, 0, 0}));
        write(data);
        EXPECT_EQ(status(), 0);
    }
    // However many bytes were sent, the logged data stay within a bound set by the capacity and
    // the per-phase data limit.
    const std::size_t bound = ExchangeLog::kDefaultCapacity * 2 * ExchangeLog::kDefaultDataLimit;
    EXPECT_LE(device->loggedDataBytes(), bound);
    EXPECT_EQ(device->droppedExchanges(), 1200u - ExchangeLog::kDefaultCapacity);
    const auto exchanges = device->exchanges();
    ASSERT_EQ(exchanges.size(), ExchangeLog::kDefaultCapacity);
    EXPECT_EQ(exchanges.back().number, 1200u);
    // The log keeps only the head of the data, yet out().matches still recognises all 64 KiB by
    // their length and checksum.
    EXPECT_TRUE(exchanges.back().out().matches(data));
    EXPECT_EQ(exchanges.back().dataOut.size(), ExchangeLog::kDefaultDataLimit);
}

TEST(ExchangeLogTest, KeepsTheHeadLengthAndChecksumOfEachDataPhase) {
    // Capacity 4 and a data limit of 8 bytes per phase.
    ExchangeLog log(4, 8);
    log.begin(CommandBlock::from(std::vector<std::uint8_t>{0x2A}));
    const std::vector<std::uint8_t> data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // Twelve bytes in pieces of 5 and 7: the head keeps the first 8, while the length and checksum
    // cover all 12.
    log.addDataOut(std::span(data).first(5));
    log.addDataOut(std::span(data).subspan(5));
    log.finish();
    const Exchange exchange = log.exchanges().at(0);
    EXPECT_EQ(exchange.dataOut, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(exchange.dataOutLength, 12u);
    EXPECT_EQ(exchange.dataOutChecksum, dataChecksum(data));
    EXPECT_TRUE(exchange.out().matches(data));
    auto changed = data;
    changed[11] = 0;
    EXPECT_FALSE(exchange.out().matches(changed)) << "a byte beyond the head differs";
    // Eleven bytes with a matching head still fail on the length.
    EXPECT_FALSE(exchange.out().matches(std::span(data).first(11)));
    EXPECT_TRUE(exchange.dataIn.empty());
}

TEST(ExchangeLogTest, ChecksumIsTheCommonCrc32) {
    const std::string text = "123456789";
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    // 0xCBF43926 is the standard CRC-32 check value for the ASCII digits 1 to 9.
    EXPECT_EQ(dataChecksum(bytes), 0xCBF43926u);
    // The second argument carries a checksum forward: the result for the first four bytes, passed
    // in with the rest, gives the value for the whole.
    EXPECT_EQ(dataChecksum(std::span(bytes).subspan(4), dataChecksum(std::span(bytes).first(4))),
              0xCBF43926u)
        << "a checksum continues across pieces";
}

// CRC-32 one bit at a time, straight from its definition (reflected polynomial 0xEDB88320,
// register and result inverted): the witness for the fast checksum of the log.
std::uint32_t crc32BitByBit(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0) {
    // Inverting the incoming value undoes the final inversion of an earlier result, so passing
    // that result in continues it. The default 0 turns into the usual start of all ones.
    crc = ~crc;
    for (const std::uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            // Reflected form: the lowest bit is shifted out first, and when it is 1 the polynomial
            // is folded in.
            crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        }
    }
    return ~crc;
}

TEST(ExchangeLogTest, ChecksumHasTheKnownCrc32Values) {
    struct Case {
        std::string text;
        std::uint32_t crc;
    };
    // The empty text gives 0, because the starting all ones is inverted back untouched.
    const Case cases[] = {
        {"", 0x00000000u},
        {"a", 0xE8B7BE43u},
        {"abc", 0x352441C2u},
        {"message digest", 0x20159D7Fu},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
        {std::string(32, '\0'), 0x190A55ADu},
        {std::string(32, '\xFF'), 0xFF6CAB0Bu},
    };
    for (const Case& known : cases) {
        const std::vector<std::uint8_t> bytes(known.text.begin(), known.text.end());
        EXPECT_EQ(dataChecksum(bytes), known.crc) << '"' << known.text << '"';
        EXPECT_EQ(crc32BitByBit(bytes), known.crc) << "witness, \"" << known.text << '"';
    }
}

TEST(ExchangeLogTest, ChecksumIsTheBitByBitCrc32AtEveryLengthAlignmentAndSplit) {
    // A fixed seed, so a failing offset or length is the same on every run.
    std::mt19937 random(20261215);
    std::vector<std::uint8_t> data(70000);
    for (auto& byte : data) {
        byte = static_cast<std::uint8_t>(random());
    }
    const std::span<const std::uint8_t> all(data);
    // Every length up to a few words at every alignment of a word, where a fast CRC changes
    // between its byte-wise and its word-wise steps, then long runs.
    for (std::size_t offset = 0; offset < 16; ++offset) {
        for (std::size_t length = 0; length <= 300; ++length) {
            const auto piece = all.subspan(offset, length);
            ASSERT_EQ(dataChecksum(piece), crc32BitByBit(piece))
                << "offset " << offset << ", length " << length;
        }
    }
    // Tails of the buffer; the 69983-byte tail of 70000 starts at byte 17.
    for (const std::size_t length : {4095u, 4096u, 65536u, 69983u}) {
        const auto piece = all.subspan(all.size() - length);
        EXPECT_EQ(dataChecksum(piece), crc32BitByBit(piece)) << "length " << length;
    }
    // A piece of no bytes changes nothing, wherever it comes.
    EXPECT_EQ(dataChecksum({}, 0x12345678u), 0x12345678u);
    EXPECT_EQ(dataChecksum(std::span<const std::uint8_t>(), dataChecksum(all)), crc32BitByBit(all));
    // A phase arrives in pieces of any size: the checksum continues across them.
    const std::uint32_t whole = crc32BitByBit(all);
    // Rounds 0 to 24 cut pieces of 0 to 16 bytes and later rounds pieces of up to 8999. A length
    // of 0 only makes the loop draw again.
    for (int round = 0; round < 50; ++round) {
        std::uint32_t crc = 0;
        std::size_t at = 0;
        while (at < all.size()) {
            const std::size_t length =
                std::min<std::size_t>(all.size() - at, random() % (round < 25 ? 17 : 9000));
            crc = dataChecksum(all.subspan(at, length), crc);
            at += length;
        }
        ASSERT_EQ(crc, whole) << "round " << round;
    }
}

TEST(ExchangeLogTest, TextShowsTheLengthAndChecksumOfALongPhase) {
    ExchangeLog log;
    log.begin(CommandBlock::from(std::vector<std::uint8_t>{0x2A, 0, 0x90}));
    // 0x80004 is 524292 bytes, far more than the head the log keeps.
    const std::vector<std::uint8_t> data(0x80004, 0x5A);
    log.addDataOut(data);
    char expected[64];
    // The checksum is printed after the length as eight lowercase hex digits.
    std::snprintf(expected, sizeof expected, " ... (524292 bytes) crc32 %08x\n",
                  dataChecksum(data));
    EXPECT_NE(log.text().find("   out 524292: 5a 5a"), std::string::npos) << log.text();
    EXPECT_NE(log.text().find(expected), std::string::npos) << log.text();
}

TEST(ExchangeLogTest, CountsTheExchangesItDropped) {
    ExchangeLog log(3);
    for (std::uint8_t code = 0; code < 10; ++code) {
        log.begin(CommandBlock::from(std::vector<std::uint8_t>{code}));
        log.finish();
    }
    // Ten exchanges in a log of three: seven are dropped, and the text opens with that count,
    // checked as a prefix by rfind from position 0.
    EXPECT_EQ(log.dropped(), 7u);
    EXPECT_EQ(log.exchanges().size(), 3u);
    EXPECT_EQ(log.text().rfind("(7 older exchanges dropped)\n", 0), 0u);
    log.clear();
    EXPECT_TRUE(log.exchanges().empty());
}

// Every command and data type of a built-in model has one owner among the command sets.
TEST(CommandOwnershipTest, NoCommandSetReplacesAnotherOnesHandler) {
    // Builds each model in the table and expects no handler to have been registered over another.
    for (const ModelEntry& model : modelTable()) {
        SCOPED_TRACE(model.productId);
        const auto device = makeDevice(model.productId);
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->registeredTwice(), std::vector<std::string>{});
    }
}

TEST(CommandOwnershipTest, ASecondRegistrationIsListedUnlessItPassesTheFirstOn) {
    DeviceModel device{DeviceState{}};
    const DeviceModel::CommandHandler answer = [](const CommandBlock&) { return Reply::good(); };
    const DeviceModel::SendHandler take = [](const CommandBlock&, std::span<const std::uint8_t>) {
        return Reply::good();
    };
    // A first registration of each kind: read, send, command and command with data.
    device.onRead(0x9B, answer);
    device.onSend(0x81, take);
    device.onCommand(0x08, answer);
    device.onCommandWithData(0x24, take);
    EXPECT_EQ(device.registeredTwice(), std::vector<std::string>{});

    // Passing the earlier forms on is no second owner.
    const auto earlierRead = device.readHandler(0x9B);
    // A new handler that calls the earlier one, or the earlier one registered again, is not
    // listed.
    device.onRead(0x9B, [earlierRead](const CommandBlock& block) { return earlierRead(block); });
    const auto earlierSend = device.sendHandler(0x81);
    device.onSend(0x81, earlierSend);
    EXPECT_EQ(device.registeredTwice(), std::vector<std::string>{});

    // Plain replacements are listed in registration order by kind and hex code. 0x60 is a first
    // READ registration and stays out of the list.
    device.onRead(0x9B, answer);
    device.onSend(0x81, take);
    device.onCommand(0x08, answer);
    device.onCommandWithData(0x24, take);
    device.onRead(0x60, answer);
    EXPECT_EQ(device.registeredTwice(),
              (std::vector<std::string>{"READ 0x9B", "SEND 0x81", "command 0x08",
                                        "command with data 0x24"}));
}

}  // namespace
}  // namespace mfp::sim
