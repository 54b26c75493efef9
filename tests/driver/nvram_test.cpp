// The NVRAM operations against the simulated device: family A's image and its write-enable
// bracket, the read-write test, family B's initialise and repair builds with the model table,
// the identity-text check and the profile file, and the reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "driver/device/mfp_scanner.h"
#include "driver/device/mfp_scanner2.h"
#include "driver/records/nvram_records.h"
#include "sim/fault_plan.h"
#include "tests/support/simulated_device_test.h"
#include "tests/support/temporary_folder.h"

namespace lumascan {
namespace {

using Memory = std::array<std::uint8_t, 2048>;

// A valid family-B identity text: machine-type code "B2D0100" (a B220 row with the value set
// 0, 0, 0xF0, 4), serial "68bcdfg".
constexpr const char* kIdentity = "06B2D0100A68bcdfg";
// These are the seven characters from offset 10 of kIdentity. Family B copies them to 0x02E and
// 0x404, and CheckNVMData compares against them.
constexpr const char* kSerial = "68bcdfg";

// The record starts zeroed, and the identity is copied without its NUL, cut to the field size. A
// shorter text stays terminated by the zero fill. The defaults 41 and 7 are an accepted init code
// and a selector that code leaves untouched.
NVM_INIT_RECORD makeRecord(const char* identity, std::uint32_t initCode = 41,
                           std::uint8_t selector = 7) {
    NVM_INIT_RECORD record{};
    record.dwInitCode = initCode;
    std::memcpy(record.szDeviceId, identity,
                std::min(std::strlen(identity), sizeof record.szDeviceId));
    record.bProfileSelector = selector;
    return record;
}

class NvramTest : public mfp::testing::SimulatedDeviceTest {
protected:
    void SetUp() override {
        SimulatedDeviceTest::SetUp();
        // Both variables point into the temporary folder, so the profile file and the dump files
        // land there, and machine.ini can switch GETNVRAMDATA on per test.
        environment.set("MFP_ROOT_DIR", folder.path().string());
        environment.set("MFP_MACHINE_SETTINGS", folder.file("machine.ini"));
    }

    // Attaches a device and links a device object of its family to it (INQUIRY read, product
    // id known), with an empty exchange log.
    template <typename Scanner>
    void link(std::uint16_t productId, Scanner& scanner) {
        device = attach(productId);
        // InitializeScanner answers 1 on success. The log is cleared after it so the INQUIRY and
        // setup traffic never shifts the indices that the checks on writes() and exchanges() rely
        // on.
        ASSERT_EQ(scanner.InitializeScanner(), 1);
        device->clearLog();
    }

    // This returns a copy of the simulated 2048 bytes, so later device changes do not alter a
    // snapshot taken before a call.
    Memory memory() {
        return device->withState([](mfp::sim::DeviceState& state) { return state.nvram.bytes; });
    }
    void setMemory(std::uint16_t address, std::initializer_list<std::uint8_t> bytes) {
        // The bytes go straight into the simulated state rather than through commands, so setup
        // leaves nothing in the exchange log.
        device->withState([&](mfp::sim::DeviceState& state) {
            std::copy(bytes.begin(), bytes.end(), state.nvram.bytes.begin() + address);
        });
    }
    std::vector<std::uint8_t> at(const Memory& memory, std::size_t address, std::size_t count) {
        // The slice is half-open, [address, address + count), as a vector so it compares and
        // prints in gtest.
        return {memory.begin() + address, memory.begin() + address + count};
    }
    std::vector<mfp::sim::Exchange> exchanges() { return device->exchanges(); }
    // The NVRAM writes since the log was cleared: (address set before, data).
    std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>> writes() {
        // 0xFFFF stands for "no address sent yet" until the first 0xD0 send.
        std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>> result;
        std::uint16_t address = 0xFFFF;
        for (const auto& exchange : exchanges()) {
            // A send of data type 0xD0 carries the target address big-endian in its first two data
            // bytes, and a send of type 0x85 carries the data for the last address set. For
            // example, {0x07, 0xFC} followed by {0} yields (0x7FC, {0}).
            if (exchange.block.isSend() && exchange.block.dataType() == 0xD0) {
                address =
                    static_cast<std::uint16_t>(exchange.dataOut[0] << 8 | exchange.dataOut[1]);
            } else if (exchange.block.isSend() && exchange.block.dataType() == 0x85) {
                result.emplace_back(address, exchange.dataOut);
            }
        }
        return result;
    }
    void arm(const char* text) {
        std::string error;
        // Text such as "short-read,op=0x28,type=0x69,length=1000" is parsed and armed on the
        // device; the error text is not looked at.
        device->armFault(*mfp::sim::Fault::parse(text, error));
    }
    // The file goes into the folder MFP_ROOT_DIR names, where family-B initialisation reads it.
    void writeProfile(const std::string& text) { folder.write("NerioInitNVRam.ini", text); }

    mfp::testing::TemporaryFolder folder;
    mfp::testing::ScopedEnvironment environment;
    std::shared_ptr<mfp::sim::DeviceModel> device;
};

// ---- Family B: initialise

// The image a family-B initialisation leaves, built from the memory map without a profile
// file: fixed presets, the record's serial, the B220 row of "B2D0100" and the key defaults.
Memory expectedInitialImage(std::uint8_t oldByte7FE) {
    // The image starts all zero and only non-zero regions are laid down, so every byte not set
    // here must be zero after initialisation. The one exception is 0x7FE, which keeps whatever the
    // device held, passed in by the caller.
    Memory image{};
    auto put = [&](std::size_t address, std::initializer_list<std::uint8_t> bytes) {
        std::copy(bytes.begin(), bytes.end(), image.begin() + address);
    };
    auto putText = [&](std::size_t address, std::string_view text) {
        std::copy(text.begin(), text.end(), image.begin() + address);
    };
    auto put32 = [&](std::size_t address, std::uint32_t value) {
        put(address, {std::uint8_t(value >> 24), std::uint8_t(value >> 16),
                      std::uint8_t(value >> 8), std::uint8_t(value)});
    };
    std::fill(image.begin() + 0x200, image.begin() + 0x268, 0xFF);  // 0x200 presets, printable area
    // The fill stops at 0x7FC, where the marker bytes start; the build writes those as zero.
    std::fill(image.begin() + 0x700, image.begin() + 0x7FC, 0xFF);
    put(0x01C, {12, 0, 14, 0, 0xEA, 0x07});  // 14 December 2026, little-endian words
    putText(0x02E, kSerial);
    image[0x047] = 0x0F;
    image[0x105] = 1;
    image[0x11F] = 0;
    // The product id is stored big-endian, and it is 0x00D3 even when product 0x00D4 is attached
    // (see the first test below).
    put(0x136, {0x00, 0xD3});
    // The length byte 12 precedes the 12-character model name at 0x139. The maker's length byte
    // then falls at 0x139 + 12 = 0x145, and its 21 characters end at 0x15A, below 0x180.
    image[0x138] = 12;
    putText(0x139, "Brannic B220");
    image[0x145] = 21;
    putText(0x146, "Brannic International");
    // These seven characters do not come from the record; a repair instead puts the record's
    // serial at 0x180.
    putText(0x180, "9999999");
    image[0x259] = 0;
    // The default of NerioUse_0x25C comes first. The next two bytes are modelByte1 and modelByte2
    // of the "B2D0100" row, 0xF0 and 4. 0x259 and 0x11F hold 0 here and 1 after the repair of a
    // row whose two flags are 1.
    image[0x25C] = 0;
    image[0x25D] = 0xF0;
    image[0x25E] = 4;
    putText(0x404, kSerial);
    // These are the keys whose default is not 0, each stored big-endian. For example, -11 is
    // stored as FF FF FF F5, and 0x55555555 is the 1431655765 of the keys table.
    const std::pair<std::uint16_t, std::int32_t> nonZeroDefaults[] = {
        {0x500, -11},  {0x510, 59},         {0x514, -43},   {0x518, -7},    {0x51C, -4},
        {0x528, -1},   {0x52C, 15},         {0x530, 1000},  {0x534, 1500},  {0x538, 250},
        {0x53C, 400},  {0x540, 40},         {0x544, 60},    {0x54C, 850},   {0x550, 1},
        {0x554, 2},    {0x558, 65280},      {0x564, 512},   {0x570, 2242},  {0x574, 61052},
        {0x578, 2242}, {0x57C, 51060},      {0x580, 29950}, {0x584, 2242},  {0x588, 4484},
        {0x58C, 2242}, {0x590, 52559},      {0x594, 25749}, {0x598, 32560}, {0x59C, 207},
        {0x5A0, 2176}, {0x5A4, 1408},       {0x5A8, 2},     {0x5AC, 3},     {0x5B0, 45},
        {0x5B4, 55},   {0x5B8, 45},         {0x5BC, 55},    {0x5C0, 4},     {0x5C4, 19},
        {0x5C8, 31},   {0x5CC, 19},         {0x5D0, 31},    {0x5D4, 89},    {0x5D8, 5},
        {0x5E0, 1},    {0x5E8, 3},          {0x5F0, 1},     {0x5F4, 1},     {0x5F8, 1},
        {0x5FC, 1},    {0x604, 1},          {0x608, 1},     {0x60C, 1},     {0x610, 1},
        {0x614, -150}, {0x62C, 0x55555555},
    };
    for (const auto& [address, value] : nonZeroDefaults) {
        // The cast keeps the two's-complement bit pattern of negative defaults.
        put32(address, static_cast<std::uint32_t>(value));
    }
    // This makes 0x48 / 4 = 18 groups of 1, 0, 0, 0 covering 0x6B8..0x6FF.
    for (std::size_t address = 0x6B8; address < 0x700; address += 4) {
        put(address, {1, 0, 0, 0});
    }
    image[0x78F] = 0;
    image[0x7FE] = oldByte7FE;  // never written
    return image;
}

TEST_F(NvramTest, FamilyBInitialiseLeavesTheImageOfTheMapWithTheKeyDefaults) {
    CMfpScanner2 scanner;
    link(0x00D4, scanner);  // product 212: the initialisation still writes 0x00D3
    // 0x7FE is read before the build because no write reaches it. The body ends at 0x7FB and the
    // marker writes skip it, so the expected image has to carry the device's old byte.
    const std::uint8_t old7FE = memory()[0x7FE];
    auto record = makeRecord(kIdentity);
    ASSERT_EQ(scanner.InitializeNVM(&record), 1);

    const Memory image = memory();
    EXPECT_EQ(at(image, 0x500, 4), (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xF5}));
    EXPECT_EQ(at(image, 0x62C, 4), (std::vector<std::uint8_t>{0x55, 0x55, 0x55, 0x55}));
    EXPECT_EQ(at(image, 0x136, 2), (std::vector<std::uint8_t>{0x00, 0xD3}));
    const Memory expected = expectedInitialImage(old7FE);
    // Comparing byte by byte makes a failure name each differing address in hex, rather than
    // reporting one whole-array mismatch.
    for (std::size_t address = 0; address < image.size(); ++address) {
        EXPECT_EQ(image[address], expected[address]) << "at 0x" << std::hex << address;
    }
    EXPECT_EQ(record.bProfileSelector, 7) << "init code 41 keeps the selector";
}

TEST_F(NvramTest, FamilyBWritesTheMarkerFirstThenTheBodyThenTheRestOfTheMarker) {
    CMfpScanner2 scanner;
    link(0x00D3, scanner);
    auto record = makeRecord(kIdentity);
    ASSERT_EQ(scanner.InitializeNVM(&record), 1);
    const auto sent = writes();
    // The four writes are 0x7FC cleared first, the 2044-byte body from 0x000 to 0x7FB, then 0x7FD
    // and 0x7FF. 0x7FE is never written.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0], (std::pair<std::uint16_t, std::vector<std::uint8_t>>{0x7FC, {0}}));
    EXPECT_EQ(sent[1].first, 0x000);
    EXPECT_EQ(sent[1].second.size(), 2044u);
    EXPECT_EQ(sent[2], (std::pair<std::uint16_t, std::vector<std::uint8_t>>{0x7FD, {0}}));
    EXPECT_EQ(sent[3], (std::pair<std::uint16_t, std::vector<std::uint8_t>>{0x7FF, {0}}));
    // The address and write commands as the device receives them.
    const auto log = exchanges();
    // Each of the four writes is an address send plus a data send, so there are eight exchanges.
    ASSERT_EQ(log.size(), 8u);
    // log[0] is the first address send: opcode 0x2A, data type 0xD0 in byte 2, and transfer length
    // 2 in bytes 6..8.
    EXPECT_EQ(log[0].block.bytes,
              (std::array<std::uint8_t, 10>{0x2A, 0, 0xD0, 0, 0, 0, 0, 0, 2, 0}));
    // log[3] is the body write: data type 0x85, with bytes 6..8 giving 0x0007FC = 2044.
    EXPECT_EQ(log[3].block.bytes,
              (std::array<std::uint8_t, 10>{0x2A, 0, 0x85, 0, 0, 2, 0, 0x07, 0xFC, 0}));
}

TEST_F(NvramTest, FamilyBInitialiseTakesTheProfileFileAndInitCode40ClearsTheSelector) {
    // Values in the file replace the defaults. The expectations below show a lower-case key name
    // being matched, a number too big for a byte being cut to its low byte, and keys in the second
    // section being read too.
    writeProfile(
        "[NerioNVRamDefault]\r\n"
        "RANSMIT_LEVEL=-5\r\n"
        "Entries_used=4660\r\n"
        "FAX_LOG_JOBS=16\r\n"
        "NerioUse_0x25C=7\r\n"
        "fax_debug_mask=1\r\n"
        "FAX_OLD_COUNTRY=33\r\n"
        "[Nerio NVRam]\r\n"
        "Delay_Hour=300\r\n"
        "Delay_min=45\r\n");
    CMfpScanner2 scanner;
    link(0x00D3, scanner);
    // Init code 40 with selector 1: this code, unlike 41, sets the record's selector to 0.
    auto record = makeRecord(kIdentity, 40, 1);
    ASSERT_EQ(scanner.InitializeNVM(&record), 1);
    EXPECT_EQ(record.bProfileSelector, 0);
    const Memory image = memory();
    // -5 stored as a big-endian double word.
    EXPECT_EQ(at(image, 0x500, 4), (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFB}));
    // 4660 is 0x1234, stored high byte first in the word at 0x4B6.
    EXPECT_EQ(at(image, 0x4B6, 2), (std::vector<std::uint8_t>{0x12, 0x34}));
    EXPECT_EQ(at(image, 0x400, 4), (std::vector<std::uint8_t>{0, 0, 0, 16}));
    EXPECT_EQ(image[0x25C], 7);
    // "fax_debug_mask" set this key, so profile key names are matched without regard to case.
    EXPECT_EQ(at(image, 0x62C, 4), (std::vector<std::uint8_t>{0, 0, 0, 1}));
    EXPECT_EQ(at(image, 0x5D4, 4), (std::vector<std::uint8_t>{0, 0, 0, 33}))
        << "an initialisation keeps the country";
    // 300 does not fit the byte at 0x4C0; only its low eight bits, 44, are stored.
    EXPECT_EQ(image[0x4C0], 300 & 0xFF);
    EXPECT_EQ(image[0x4C1], 45);
    // FAX_LOG_JOBS covers 0x400..0x403, and the serial starts right after at 0x404.
    EXPECT_EQ(at(image, 0x404, 7), (std::vector<std::uint8_t>(kSerial, kSerial + 7)))
        << "the profile key at 0x400 does not reach the serial";
}

// ---- Family B: repair

TEST_F(NvramTest, RepairKeepsEveryByteOutsideTheClearedRangesAndTheBuiltFields) {
    CMfpScanner2 scanner;
    link(0x00D4, scanner);
    // Fill the memory with a pattern so that every kept byte is recognisable.
    device->withState([](mfp::sim::DeviceState& state) {
        for (std::size_t i = 0; i < state.nvram.bytes.size(); ++i) {
            // The pattern repeats every 256 bytes: address 0x100 holds (256 * 7 + 3) & 0xFF = 3,
            // the same as address 0.
            state.nvram.bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
        }
    });
    const Memory before = memory();
    // Machine-type code "B2D2210": product 0x00D4, values 1, 1, 0x7C, 0x10.
    auto record = makeRecord("06b2d2210a64xyz12");
    ASSERT_EQ(scanner.SetRepairValueToNVRam(&record), 1);
    const Memory after = memory();

    // built marks every byte the repair may change; every unmarked byte must still hold the
    // pattern.
    std::array<bool, 2048> built{};
    auto mark = [&](std::size_t first, std::size_t count) {
        std::fill(built.begin() + first, built.begin() + first + count, true);
    };
    // Each pair is an inclusive (first, last) range that the repair sets to zero.
    const std::pair<std::size_t, std::size_t> cleared[] = {
        {0x000, 0x00F}, {0x022, 0x027}, {0x0CE, 0x0F7}, {0x100, 0x109},
        {0x116, 0x11B}, {0x120, 0x133}, {0x404, 0x418}, {0x430, 0x4FE}};
    for (const auto& [first, last] : cleared) {
        // The +1 is there because the ranges are inclusive; for example, {0x000, 0x00F} marks 16
        // bytes.
        mark(first, last - first + 1);
        for (std::size_t address = first; address <= last; ++address) {
            EXPECT_EQ(after[address], 0) << "not cleared at 0x" << std::hex << address;
        }
    }
    mark(0x01C, 6);  // date
    mark(0x02E, 7);  // serial
    mark(0x047, 1);
    mark(0x105, 1);
    mark(0x11F, 1);
    mark(0x136, 2);  // product id
    // This covers two length bytes, the 13-character B222n name and the 21-character maker, 36
    // bytes from 0x138.
    mark(0x138, 2 + 13 + 21);
    // This covers 0x180..0x197: the serial at 0x180 and zeros after it.
    mark(0x180, 0x18);  // serial and zeros
    mark(0x259, 1);
    mark(0x25C, 3);
    mark(0x400, 4);      // FAX_LOG_JOBS
    mark(0x4B4, 14);     // six words, two delay bytes
    // 0x130 = 304 bytes, which is 76 four-byte keys from 0x500 through 0x62F.
    mark(0x500, 0x130);  // profile keys 1-76
    mark(0x6B8, 0x48);
    mark(0x78F, 1);
    // 0x7FE is deliberately left unmarked, so the repair must leave it as it was.
    mark(0x7FC, 2);
    mark(0x7FF, 1);
    for (std::size_t address = 0; address < after.size(); ++address) {
        if (!built[address]) {
            EXPECT_EQ(after[address], before[address]) << "changed at 0x" << std::hex << address;
        }
    }
    EXPECT_EQ(at(after, 0x136, 2), (std::vector<std::uint8_t>{0x00, 0xD4}));
    EXPECT_EQ(at(after, 0x180, 7), (std::vector<std::uint8_t>{'6', '4', 'x', 'y', 'z', '1', '2'}));
    EXPECT_EQ(at(after, 0x02E, 7), (std::vector<std::uint8_t>{'6', '4', 'x', 'y', 'z', '1', '2'}));
    // 0x105 is 0 after a repair but 1 after an initialisation. 0x259 and 0x11F carry the row's
    // flags, both 1 for this code.
    EXPECT_EQ(after[0x105], 0);
    EXPECT_EQ(after[0x259], 1);
    EXPECT_EQ(after[0x11F], 1);
    EXPECT_EQ(after[0x25D], 0x7C);
    EXPECT_EQ(after[0x25E], 0x10);
    // This contrasts with initialisation, which keeps the country the profile file gives.
    EXPECT_EQ(at(after, 0x5D4, 4), (std::vector<std::uint8_t>{0, 0, 0, 0}))
        << "country forced to 0";
    EXPECT_EQ(at(after, 0x500, 4), (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xF5}));
    // Both ranges hold the device's own bytes, which the repair read first and writes back
    // unchanged.
    EXPECT_EQ(at(after, 0x260, 8), at(before, 0x260, 8)) << "printable area kept";
    EXPECT_EQ(at(after, 0x26E, 16), at(before, 0x26E, 16)) << "image settings kept";
    // The repair reads the whole memory from address 0 first.
    const auto log = exchanges();
    ASSERT_GE(log.size(), 2u);
    // The first send sets address 0. The read that follows uses opcode 0x28 and data type 0x69,
    // with 0x000800 = 2048 in bytes 6..8.
    EXPECT_EQ(log[0].dataOut, (std::vector<std::uint8_t>{0, 0}));
    EXPECT_EQ(log[1].block.bytes,
              (std::array<std::uint8_t, 10>{0x28, 0, 0x69, 0, 0x0A, 0x0D, 0, 0x08, 0, 0}));
}

// A repair writes back the device's own bytes, so it needs all 2048 of them: an answer that
// stops short (status GOOD) must not leave the presets of the image (zeros, 0xFF from 0x700)
// where the device's bytes were.
TEST_F(NvramTest, ARepairWhoseReadOfTheMemoryComesShortWritesNothing) {
    // Lengths 0, 1000 and 2047 are tried: no data, half the memory, and one byte short.
    for (const unsigned length : {0u, 1000u, 2047u}) {
        SCOPED_TRACE(length);
        CMfpScanner2 scanner;
        // Each pass attaches afresh through link, so the log and the armed fault start from
        // nothing.
        link(0x00D4, scanner);
        device->withState([](mfp::sim::DeviceState& state) {
            for (std::size_t i = 0; i < state.nvram.bytes.size(); ++i) {
                state.nvram.bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
            }
        });
        const Memory before = memory();
        // The fault cuts the answer of the next read of data type 0x69 to length bytes.
        arm(("short-read,op=0x28,type=0x69,length=" + std::to_string(length)).c_str());
        auto record = makeRecord("06b2d2210a64xyz12");
        EXPECT_EQ(scanner.SetRepairValueToNVRam(&record), 0);
        EXPECT_EQ(scanner.byErrorCode, 157) << "a short read";
        // Nothing is sent back, so the pattern survives unchanged.
        EXPECT_TRUE(writes().empty());
        EXPECT_EQ(memory(), before);
    }
}

// ---- Family B: refusals

struct RefusedIdentity {
    const char* name;
    const char* identity;
};

// Each parameter runs through both initialisation and repair.
class RefusedIdentityTest : public NvramTest,
                            public ::testing::WithParamInterface<RefusedIdentity> {};

TEST_P(RefusedIdentityTest, NothingIsWrittenAndTheCodeIs2005) {
    for (const bool repair : {false, true}) {
        SCOPED_TRACE(repair ? "repair" : "initialise");
        CMfpScanner2 scanner;
        link(0x00D3, scanner);
        const Memory before = memory();
        auto record = makeRecord(GetParam().identity);
        const std::uint8_t result =
            repair ? scanner.SetRepairValueToNVRam(&record) : scanner.InitializeNVM(&record);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(scanner.dwErrorCode, 2005u);
        EXPECT_TRUE(writes().empty());
        EXPECT_EQ(memory(), before);
        // For a repair only the absence of writes is required, so it may have read before
        // refusing.
        if (!repair) {
            EXPECT_TRUE(exchanges().empty()) << "an initialisation sends nothing at all";
        }
    }
}

// Each case differs from kIdentity in one place: a total length of 16 or 18 instead of 17, or one
// character of the serial. The names give that position counted from 0: 'e' or 'E', '-', 'a', 'j',
// or '5' at 11.
INSTANTIATE_TEST_SUITE_P(FamilyB, RefusedIdentityTest,
                         ::testing::Values(RefusedIdentity{"Sixteen", "06B2D0100A68bcdf"},
                                           RefusedIdentity{"Eighteen", "06B2D0100A68bcdfgh"},
                                           RefusedIdentity{"LowerEAt12", "06B2D0100A68ecdfg"},
                                           RefusedIdentity{"UpperEAt14", "06B2D0100A68bcEfg"},
                                           RefusedIdentity{"DashAt16", "06B2D0100A68bcdf-"},
                                           RefusedIdentity{"VowelAAt13", "06B2D0100A68badfg"},
                                           RefusedIdentity{"LetterJAt15", "06B2D0100A68bcdjg"},
                                           RefusedIdentity{"FiveAt11", "06B2D0100A65bcdfg"}),
                         [](const ::testing::TestParamInfo<RefusedIdentity>& info) {
                             // The name becomes the test's suffix, so it has to be a valid gtest
                             // name made of letters and digits.
                             return info.param.name;
                         });

TEST_F(NvramTest, UpperCaseLettersOutsideTheSerialPass) {
    CMfpScanner2 scanner;
    link(0x00D3, scanner);
    // The upper-case serial letters pass and are stored as given; only 'E' among those tried above
    // is refused.
    auto record = makeRecord("06B2D0100A64BCDFG");
    EXPECT_EQ(scanner.InitializeNVM(&record), 1);
    EXPECT_EQ(at(memory(), 0x02E, 7),
              (std::vector<std::uint8_t>{'6', '4', 'B', 'C', 'D', 'F', 'G'}));
}

TEST_F(NvramTest, AnUnknownMachineTypeFailsWithoutTrafficOrCode) {
    for (const bool repair : {false, true}) {
        SCOPED_TRACE(repair ? "repair" : "initialise");
        CMfpScanner2 scanner;
        link(0x00D3, scanner);
        // The preset 77 shows whether the call touched the code: an unknown machine type leaves it
        // alone.
        scanner.dwErrorCode = 77;
        auto record = makeRecord("06ZZd9999a68bcdfg");
        const std::uint8_t result =
            repair ? scanner.SetRepairValueToNVRam(&record) : scanner.InitializeNVM(&record);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(scanner.dwErrorCode, 77u);
        EXPECT_TRUE(exchanges().empty());
    }
}

// The init code is checked before any traffic. Family A, by contrast, writes its image first and
// checks afterwards.
TEST_F(NvramTest, AnInitCodeOtherThan40Or41IsRefusedBeforeAnythingIsWritten) {
    CMfpScanner2 scanner;
    link(0x00D3, scanner);
    const Memory before = memory();
    auto record = makeRecord(kIdentity, 42);
    EXPECT_EQ(scanner.InitializeNVM(&record), 0);
    EXPECT_EQ(scanner.dwErrorCode, 2005u);
    EXPECT_EQ(memory(), before);
    EXPECT_TRUE(exchanges().empty());
}

TEST_F(NvramTest, AFailedWriteStopsTheBuildWithTheCommandsCodes) {
    CMfpScanner2 scanner;
    link(0x00D3, scanner);
    // The fault hits the second 0x85 write, which is the body after the marker byte, with sense
    // key 4 and ASC 0x44. The call maps this to byErrorCode 109.
    arm("check,type=0x85,nth=2,key=4,asc=0x44,ascq=0");
    auto record = makeRecord(kIdentity);
    EXPECT_EQ(scanner.InitializeNVM(&record), 0);
    EXPECT_EQ(scanner.byErrorCode, 109);
    EXPECT_EQ(scanner.dwErrorCode, 2999u) << "the channel's extended code, not copied over";
    const auto log = exchanges();
    // The five exchanges are the address, the marker write, the address 0, the failed body write
    // and its sense request.
    ASSERT_EQ(log.size(), 5u) << "the marker byte, the failed body write and its sense; no more";
    EXPECT_EQ(log[3].block.length24(), 2044u);
    // Opcode 0x03 is REQUEST SENSE, fetching the armed sense data.
    EXPECT_EQ(log[4].block.opcode(), 0x03);
}

// ---- Family B: debug dumps

TEST_F(NvramTest, GetNvramDataAsksForBothDumpFiles) {
    // The backslashes are escaped in the literal. GETNVRAMDATA=1 in this section turns on both
    // dump files.
    folder.write("machine.ini", "[Software\\Fennwick\\TWAIN]\nGETNVRAMDATA=1\n");
    CMfpScanner2 scanner;
    link(0x00D3, scanner);
    auto record = makeRecord(kIdentity);
    ASSERT_EQ(scanner.InitializeNVM(&record), 1);
    const auto sent = folder.read("SendNVRamData.txt");
    const auto readBack = folder.read("NVRamDataFromScanner.txt");
    ASSERT_TRUE(sent && readBack);
    // Each dump holds the raw 2048 bytes. They are compared as strings, so zero bytes count.
    ASSERT_EQ(sent->size(), 2048u);
    ASSERT_EQ(readBack->size(), 2048u);
    const Memory device = memory();
    EXPECT_EQ(*readBack, std::string(device.begin(), device.end()));
    // The image as built: the same except 0x7FE, which is never written.
    EXPECT_EQ(sent->substr(0, 0x7FE), readBack->substr(0, 0x7FE));
    // The built image has 0 at 0x7FE, while the device keeps its earlier value, so that byte is
    // left out of the comparison above.
    EXPECT_EQ((*sent)[0x7FE], 0);
}

TEST_F(NvramTest, ADumpFileThatIsAPlantedLinkIsNotWrittenThrough) {
    folder.write("machine.ini", "[Software\\Fennwick\\TWAIN]\nGETNVRAMDATA=1\n");
    const std::string target = folder.write("elsewhere.txt", "keep me");
    // SendNVRamData.txt is a symlink to another file in the folder. The call then reports 0 while
    // the memory itself is written, and the link's target keeps its content.
    std::filesystem::create_symlink(target, folder.path() / "SendNVRamData.txt");
    CMfpScanner2 scanner;
    link(0x00D3, scanner);
    auto record = makeRecord(kIdentity);
    EXPECT_EQ(scanner.InitializeNVM(&record), 0) << "the memory is written, the dump is not";
    EXPECT_EQ(folder.read("elsewhere.txt"), "keep me");
    EXPECT_EQ(at(memory(), 0x136, 2), (std::vector<std::uint8_t>{0x00, 0xD3}));
}

// ---- TestNVM

TEST_F(NvramTest, TestNvmWritesEachWordLowByteFirstAndRestoresIt) {
    CMfpScanner scanner;
    // Product 0x2034 has no write-enable bracket. Three words are tested, at 0x010, 0x01C and
    // 0x024, with test values 0x000A, 0x0014 and 0x001E, each followed by a write restoring the
    // saved word.
    link(0x2034, scanner);
    const Memory before = memory();
    EXPECT_EQ(scanner.TestNVM(), 1);
    EXPECT_EQ(memory(), before);
    const auto sent = writes();
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(sent[0], (std::pair<std::uint16_t, std::vector<std::uint8_t>>{0x010, {0x0A, 0x00}}));
    EXPECT_EQ(sent[2], (std::pair<std::uint16_t, std::vector<std::uint8_t>>{0x01C, {0x14, 0x00}}));
    EXPECT_EQ(sent[4], (std::pair<std::uint16_t, std::vector<std::uint8_t>>{0x024, {0x1E, 0x00}}));
    // The even entries carry the test values and the odd entries put back what was read before.
    EXPECT_EQ(sent[3].second, at(before, 0x01C, 2)) << "the saved word written back";
}

TEST_F(NvramTest, TestNvmOnAWordThatReadsBackDifferentlyFailsAndLeavesTheMemory) {
    CMfpScanner scanner;
    link(0x2034, scanner);
    // Bit 0x04 of byte 0x01C is marked stuck, so writing the test value 0x14 there does not read
    // back as written.
    device->withState([](mfp::sim::DeviceState& state) { state.nvram.stuckBits[0x01C] = 0x04; });
    const Memory before = memory();
    EXPECT_EQ(scanner.TestNVM(), 0);
    EXPECT_EQ(memory(), before);
    // The four writes are the test and restore for 0x010, then the test and restore for 0x01C. The
    // bad word is still put back before the call stops.
    EXPECT_EQ(writes().size(), 4u) << "stops after restoring the second word";
}

// The word saved before a test value goes in must have arrived whole, or the test would put
// back bytes the device never sent: nothing is written.
TEST_F(NvramTest, TestNvmWritesNothingOverAWordThatDidNotArriveWhole) {
    CMfpScanner scanner;
    link(0x2034, scanner);
    const Memory before = memory();
    // The reads go in the order save 0x010, read back 0x010, save 0x01C, so nth=3 cuts the saved
    // word of the second word.
    arm("short-read,op=0x28,type=0x69,nth=3,length=1");  // the saved word at 0x01C
    EXPECT_EQ(scanner.TestNVM(), 0);
    EXPECT_EQ(scanner.byErrorCode, 157);
    EXPECT_EQ(writes().size(), 2u) << "only the first word was tested";
    EXPECT_EQ(memory(), before);
}

// A read-back that fails must not leave the test value in the memory: the saved word goes back
// first, and the read-back's failure is what the call reports.
TEST_F(NvramTest, TestNvmPutsTheWordBackWhenItsReadBackFails) {
    CMfpScanner scanner;
    link(0x2034, scanner);
    const Memory before = memory();
    // nth=2 cuts the read-back of the first word, after its test value was written.
    arm("short-read,op=0x28,type=0x69,nth=2,length=1");  // the read-back at 0x010
    EXPECT_EQ(scanner.TestNVM(), 0);
    EXPECT_EQ(scanner.byErrorCode, 157);
    // Here dwErrorCode carries the same 157 as byErrorCode.
    EXPECT_EQ(scanner.dwErrorCode, 157u);
    const auto sent = writes();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1],
              (std::pair<std::uint16_t, std::vector<std::uint8_t>>{0x010, at(before, 0x010, 2)}));
    EXPECT_EQ(memory(), before);
}

TEST_F(NvramTest, TestNvmOnProduct822RunsInsideTheWriteEnableBracket) {
    CMfpScanner scanner;
    link(0x0336, scanner);
    EXPECT_EQ(scanner.TestNVM(), 1);
    const auto sent = writes();
    // Eight writes: 0x2EF set to 1, the six test and restore writes, then 0x2EF set to 0.
    ASSERT_EQ(sent.size(), 8u);
    EXPECT_EQ(sent.front(), (std::pair<std::uint16_t, std::vector<std::uint8_t>>{0x2EF, {1}}));
    EXPECT_EQ(sent.back(), (std::pair<std::uint16_t, std::vector<std::uint8_t>>{0x2EF, {0}}));
    EXPECT_EQ(memory()[0x2EF], 0);
}

// ---- Family A: InitializeNVM

TEST_F(NvramTest, FamilyAOnProduct822WritesTheImageInsideTheBracket) {
    CMfpScanner scanner;
    link(0x0336, scanner);
    auto record = makeRecord("HX55Z-SERIAL-000042");
    ASSERT_EQ(scanner.InitializeNVM(&record), 1);
    const Memory image = memory();
    EXPECT_EQ(at(image, 0x7FC, 4), (std::vector<std::uint8_t>{0xDE, 0xAD, 0xBE, 0xEF}));
    EXPECT_EQ(image[0x2EF], 0) << "bracket closed";
    EXPECT_EQ(image[0x047], 0x0F);
    // Family A stores these six bytes as big-endian words, where family B stores the little-endian
    // 12, 0, 14, 0, 0xEA, 0x07.
    EXPECT_EQ(at(image, 0x01C, 6), (std::vector<std::uint8_t>{0, 12, 0, 14, 0x07, 0xEA}));
    EXPECT_EQ(at(image, 0x02E, 24),
              std::vector<std::uint8_t>(record.szDeviceId, record.szDeviceId + 24));
    EXPECT_EQ(at(image, 0x4AD, 24), std::vector<std::uint8_t>(24, 0xFF)) << "product 822 only";
    EXPECT_EQ(image[0x104], 0) << "not a product that keeps the selector";
    EXPECT_EQ(at(image, 0x010, 4), (std::vector<std::uint8_t>{0, 0, 0, 0}))
        << "all 2048 bytes written";
    const auto sent = writes();
    // The count is one bracket open, sixteen 128-byte pieces covering all 2048 bytes, then four
    // more single writes, the last closing the bracket.
    ASSERT_EQ(sent.size(), 1u + 16u + 2u + 1u + 1u);
    EXPECT_EQ(sent.front(), (std::pair<std::uint16_t, std::vector<std::uint8_t>>{0x2EF, {1}}));
    for (std::size_t piece = 0; piece < 16; ++piece) {
        EXPECT_EQ(sent[1 + piece].first, piece * 128);
        EXPECT_EQ(sent[1 + piece].second.size(), 128u);
    }
    // sent[6] is piece 5, covering 0x280..0x2FF, so 0x2EF sits at offset 0x6F in it.
    EXPECT_EQ(sent[6].second[0x2EF - 0x280], 1) << "the image keeps writing enabled";
    EXPECT_EQ(sent.back(), (std::pair<std::uint16_t, std::vector<std::uint8_t>>{0x2EF, {0}}));
}

TEST_F(NvramTest, FamilyAOnProduct8244HasNoBracketAndKeepsTheSelector) {
    {
        CMfpScanner scanner;
        // Product 0x2034 skips the bracket, so its first write is the image at 0x000 and the
        // selector 9 is stored at 0x104.
        link(0x2034, scanner);
        auto record = makeRecord("MF-1", 41, 9);
        ASSERT_EQ(scanner.InitializeNVM(&record), 1);
        EXPECT_EQ(writes().front().first, 0x000) << "no bracket on 8244";
        EXPECT_EQ(memory()[0x104], 9);
        EXPECT_EQ(memory()[0x2EF], 1) << "the image's byte stays without a bracket";
        EXPECT_EQ(at(memory(), 0x7FC, 4), (std::vector<std::uint8_t>{0xDE, 0xAD, 0xBE, 0xEF}));
    }
}

TEST_F(NvramTest, TheHx7710ModelGetsItsFixedBytesAndTheModelData) {
    CMfpScanner scanner;
    // attach is called directly, not through link, so the INQUIRY model text at bytes 16..31 can
    // be changed before InitializeScanner reads it.
    device = attach(0x0B02);
    device->withState([](mfp::sim::DeviceState& state) {
        const char model[] = "hx7710 Scanner  ";
        std::copy(model, model + 16, state.inquiry.begin() + 16);
    });
    ASSERT_EQ(scanner.InitializeScanner(), 1);
    auto record = makeRecord("HX7710-0001");
    const std::uint8_t modelData[6] = {1, 2, 3, 4, 5, 6};
    // The six model data bytes land at 0x400, followed by fixed bytes at 0x40C.
    std::memcpy(record.abModelData, modelData, 6);
    ASSERT_EQ(scanner.InitializeNVM(&record), 1);
    const Memory image = memory();
    EXPECT_EQ(at(image, 0x400, 6), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(at(image, 0x40C, 16),
              (std::vector<std::uint8_t>{0x0A, 0x01, 0, 0, 0, 0, 0, 0, 0x0A, 0x01, 0x14, 0xCA, 0xFF,
                                         0xFF, 0xFF, 0}));
}

TEST_F(NvramTest, FamilyAWithABadInitCodeWritesTheImageAndLeavesTheBracketOpen) {
    CMfpScanner scanner;
    link(0x0336, scanner);
    // Init code 39 is checked only after the image went out, so the call fails with 0x2EF still at
    // 1.
    auto record = makeRecord("HX55Z-1", 39);
    EXPECT_EQ(scanner.InitializeNVM(&record), 0);
    EXPECT_EQ(scanner.dwErrorCode, 2005u);
    EXPECT_EQ(at(memory(), 0x7FC, 4), (std::vector<std::uint8_t>{0xDE, 0xAD, 0xBE, 0xEF}));
    EXPECT_EQ(memory()[0x2EF], 1);
}

TEST_F(NvramTest, FamilyAStopsAtAFailedCommandWithItsCodeInBothFields) {
    CMfpScanner scanner;
    link(0x0336, scanner);
    // nth=3 is the third 0x85 write: after the bracket opening and the piece at 0x000, it hits the
    // piece at 0x080. Sense key 5 with ASC 0x24 gives 117, and family A copies it to both fields,
    // unlike family B.
    arm("check,type=0x85,nth=3,key=5,asc=0x24,ascq=0");
    auto record = makeRecord("HX55Z-1");
    EXPECT_EQ(scanner.InitializeNVM(&record), 0);
    EXPECT_EQ(scanner.byErrorCode, 117);
    EXPECT_EQ(scanner.dwErrorCode, 117u);
    EXPECT_EQ(memory()[0x2EF], 1) << "the bracket stays open";
}

// ---- Reads and the check

TEST_F(NvramTest, ReadNvmDataFillsTheRecordFromTheFirst128Bytes) {
    CMfpScanner scanner;
    link(0x2034, scanner);
    // The record takes its big-endian double words from 0x000 and its words from 0x010. Its text
    // starts at 0x02E, and 0x02C..0x02D fall in its reserved bytes.
    setMemory(0x000, {0x01, 0x02, 0x03, 0x04, 0xA0, 0xB0, 0xC0, 0xD0});
    setMemory(0x010, {0x12, 0x34, 0x56, 0x78});
    setMemory(0x02C, {0xEE, 0xEE, 'I', 'D'});
    NVM_DATA data{};
    // The 0x5A fill shows which bytes the read leaves unwritten.
    std::memset(&data, 0x5A, sizeof data);
    ASSERT_EQ(scanner.ReadNVMData(&data), 1);
    // Unary + makes a temporary, so EXPECT_EQ, which takes references, does not bind to the
    // record's field itself.
    EXPECT_EQ(+data.adwNvmValue[0], 0x01020304u);
    EXPECT_EQ(+data.adwNvmValue[1], 0xA0B0C0D0u);
    EXPECT_EQ(+data.awNvmValue[0], 0x1234);
    EXPECT_EQ(+data.awNvmValue[1], 0x5678);
    EXPECT_EQ(data.Reserved44[0], 0x5A) << "bytes 44-45 are not written";
    EXPECT_EQ(data.abNvmText[0], 'I');
    const auto log = exchanges();
    // This is a single 128-byte read with no 0xD0 address send before it.
    ASSERT_EQ(log.size(), 1u) << "no address is sent";
    EXPECT_EQ(log[0].block.length24(), 128u);
}

TEST_F(NvramTest, ReadNvramReadsFromAddressZeroAndReadNvramDataFromTheGivenOne) {
    CMfpScanner2 scanner;
    link(0x00D3, scanner);
    setMemory(0x000, {9, 8, 7});
    setMemory(0x260, {1, 2, 3, 4});
    std::uint8_t buffer[4] = {};
    ASSERT_EQ(scanner.ReadNVRAM(buffer, 3), 1);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 3), (std::vector<std::uint8_t>{9, 8, 7}));
    ASSERT_EQ(scanner.ReadNVRAMData(0x260, 4, buffer), 1);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 4),
              (std::vector<std::uint8_t>{1, 2, 3, 4}));

    // familyA is never linked to a device; both calls below answer 0.
    CMfpScanner familyA;
    device->clearLog();
    EXPECT_EQ(familyA.ReadNVRAMData(0x260, 4, buffer), 0);
    EXPECT_EQ(familyA.SetRepairValueToNVRam(nullptr), 0);
    EXPECT_TRUE(exchanges().empty()) << "family A answers without traffic";
}

TEST_F(NvramTest, CheckNvmDataComparesTheSerialWithTheStoredIdentity) {
    CMfpScanner2 scanner;
    link(0x00D3, scanner);
    auto record = makeRecord(kIdentity);
    ASSERT_EQ(scanner.InitializeNVM(&record), 1);
    EXPECT_EQ(scanner.CheckNVMData(&record), 1);
    auto other = makeRecord("06B2D0100A68bcdfh");
    EXPECT_EQ(scanner.CheckNVMData(&other), 0);
    device->clearLog();
    // The serial here is only six characters, "68bcdf", so no read is sent.
    auto shortSerial = makeRecord("06B2D0100A68bcdf");
    EXPECT_EQ(scanner.CheckNVMData(&shortSerial), 0);
    EXPECT_TRUE(exchanges().empty()) << "a serial of other than 7 characters is not compared";
}

// The serial is the text that starts at byte 14 of the record, whatever stands before it: an
// identity cut by a NUL before its serial still names that serial.
TEST_F(NvramTest, CheckNvmDataTakesTheSerialFromByteFourteenOfTheRecord) {
    CMfpScanner2 scanner;
    link(0x00D3, scanner);
    auto record = makeRecord(kIdentity);
    ASSERT_EQ(scanner.InitializeNVM(&record), 1);
    auto cut = makeRecord(kIdentity);
    // dwInitCode fills the record's first four bytes, so record byte 14 is szDeviceId[10], where
    // the serial begins.
    cut.szDeviceId[7] = 0;  // the text "06B2D01" ends here; the serial stays at byte 14
    EXPECT_EQ(scanner.CheckNVMData(&cut), 1);
    std::memcpy(cut.szDeviceId + 10, "68bcdfh", 7);
    EXPECT_EQ(scanner.CheckNVMData(&cut), 0);
    auto longer = makeRecord(kIdentity);
    // Index 17 directly follows the seven characters at 10..16, making the serial eight characters
    // long.
    longer.szDeviceId[17] = 'x';  // eight characters from byte 14
    device->clearLog();
    EXPECT_EQ(scanner.CheckNVMData(&longer), 0);
    EXPECT_TRUE(exchanges().empty());
}

// Every read of the memory is whole or fails: a short answer is never handed to the caller as
// the memory (a backup made from it would be padded with zeros).
TEST_F(NvramTest, NvramReadsOfAShortAnswerFail) {
    CMfpScanner2 scanner;
    link(0x00D3, scanner);
    std::uint8_t buffer[2048] = {};
    // Each armed fault is used up by the next matching read, which is why the final whole read
    // succeeds.
    arm("short-read,op=0x28,type=0x69,length=1000");
    EXPECT_EQ(scanner.ReadNVRAM(buffer, sizeof buffer), 0);
    EXPECT_EQ(scanner.dwErrorCode, 157u);
    arm("short-read,op=0x28,type=0x69,length=3");
    EXPECT_EQ(scanner.ReadNVRAMData(0x260, 4, buffer), 0);
    arm("short-read,op=0x28,type=0x69,length=127");
    NVM_DATA data{};
    EXPECT_EQ(scanner.ReadNVMData(&data), 0);
    arm("short-read,op=0x28,type=0x69,length=23");
    auto record = makeRecord(kIdentity);
    EXPECT_EQ(scanner.CheckNVMData(&record), 0);
    // A read that runs past the end of the memory brings only the bytes up to it.
    EXPECT_EQ(scanner.ReadNVRAMData(0x7F0, 32, buffer), 0);
    EXPECT_EQ(scanner.ReadNVRAM(buffer, sizeof buffer), 1) << "the whole memory";
}

TEST_F(NvramTest, WriteNvmDataAnswersOneWithoutTraffic) {
    CMfpScanner scanner;
    link(0x2034, scanner);
    // WriteNVMData answers 1 here without sending anything to the device.
    EXPECT_EQ(scanner.WriteNVMData(0), 1);
    EXPECT_TRUE(exchanges().empty());
}

}  // namespace
}  // namespace lumascan
