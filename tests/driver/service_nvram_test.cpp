// The operations that keep their data in NVRAM, against the simulated device: the scanner edge
// pairs and the structure tables (with the write-enable bracket of products 821 and 822), and
// the second family's printable area and image corrections.
#include <gtest/gtest.h>

#include <cstring>

#include "driver/device/mfp_scanner.h"
#include "driver/device/mfp_scanner2.h"
#include "driver/records/family_b_records.h"
#include "driver/records/service_records.h"
#include "tests/driver/exchange_fixture.h"

namespace lumascan::testing {
namespace {

// SET NVRAM ADDRESS and WRITE NVRAM as they appear among the sends: the address, then the data.
struct NvramWrite {
    // Address from the last SET NVRAM ADDRESS before this write since the mark, or 0 if none came.
    std::uint16_t address;
    Bytes data;
    // Defaulted equality compares address and data, so whole vectors of writes can be checked with
    // EXPECT_EQ.
    friend bool operator==(const NvramWrite&, const NvramWrite&) = default;
};

class NvramUserTest : public ExchangeFixture {
protected:
    // The NVRAM writes since the mark, in order.
    std::vector<NvramWrite> nvramWrites() const {
        std::vector<NvramWrite> writes;
        // Starts at 0, so a WRITE NVRAM with no address send before it since the mark is reported
        // at address 0.
        std::uint16_t address = 0;
        for (const auto& exchange : exchanges()) {
            // Only sends carry an NVRAM address or data; reads and other commands are skipped.
            if (!exchange.block.isSend()) {
                continue;
            }
            // The address comes as two bytes, most significant first: bytes 0x02, 0xEF give 0x2EF.
            if (exchange.block.dataType() == 0xD0) {
                address =
                    static_cast<std::uint16_t>(exchange.dataOut[0] << 8 | exchange.dataOut[1]);
            } else if (exchange.block.dataType() == 0x85) {
                // Each write is paired with the address last set, which is kept, so two writes
                // after one address both report it.
                writes.push_back({address, exchange.dataOut});
            }
        }
        return writes;
    }

    // Reads straight from the simulated NVRAM, with no command traffic, so a test sees what the
    // device holds rather than what was sent; address plus length must lie inside the NVRAM bytes,
    // as nothing here checks it.
    Bytes nvram(std::uint16_t address, std::size_t length) {
        return withState([&](mfp::sim::DeviceState& state) {
            return Bytes(state.nvram.bytes.begin() + address,
                         state.nvram.bytes.begin() + address + static_cast<std::ptrdiff_t>(length));
        });
    }

    // Plants bytes in the simulated NVRAM before the call under test, again without exchanges and
    // without a bounds check.
    void setNvram(std::uint16_t address, const Bytes& bytes) {
        withState([&](mfp::sim::DeviceState& state) {
            std::copy(bytes.begin(), bytes.end(), state.nvram.bytes.begin() + address);
        });
    }
};

// ---- Edge data and structure tables, on a product without the bracket and on one with it

class EdgeDataTest : public NvramUserTest {
protected:
    void SetUp() override {
        NvramUserTest::SetUp();
        // This product needs no write-enable bracket around NVRAM writes, as
        // OtherSourceCodesAreRefused expects.
        attachDevice(0x9010);
    }
    CMfpScanner scanner;
};

// Source 1 takes awEdge[2] and awEdge[4] (3 and 5), each as two bytes most significant first, in
// one four-byte write at 0x014.
TEST_F(EdgeDataTest, SourceOneWritesTheThirdAndFifthValuesAtItsField) {
    EDGE_DATA edge{{1, 2, 3, 4, 5, 6}};
    ASSERT_EQ(scanner.SendEdgeData(&edge, 1), 1);
    EXPECT_EQ(nvramWrites(), (std::vector<NvramWrite>{{0x014, {0x00, 0x03, 0x00, 0x05}}}));
    EXPECT_EQ(nvram(0x014, 4), (Bytes{0x00, 0x03, 0x00, 0x05}));
}

TEST_F(EdgeDataTest, EachSourceHasItsPairAndField) {
    struct Case {
        std::uint8_t source;
        std::uint16_t address;
        Bytes data;
    };
    EDGE_DATA edge{{0x0101, 0x0202, 0x0303, 0x0404, 0x0505, 0x0606}};
    // Source 0 sends awEdge[0] and awEdge[1] at 0x010, source 5 awEdge[3] and awEdge[5] at 0x018;
    // mark() before each call keeps each case to its own writes.
    for (const Case& c : {Case{0, 0x010, {1, 1, 2, 2}}, Case{5, 0x018, {4, 4, 6, 6}}}) {
        mark();
        ASSERT_EQ(scanner.SendEdgeData(&edge, c.source), 1);
        EXPECT_EQ(nvramWrites(), (std::vector<NvramWrite>{{c.address, c.data}}));
    }
}

TEST_F(EdgeDataTest, SourceFiveFillsTheFourthAndSixthValuesAndLeavesTheOthers) {
    setNvram(0x018, {0x12, 0x34, 0xAB, 0xCD});
    EDGE_DATA edge{{1, 2, 3, 4, 5, 6}};
    // The four bytes at 0x018 are read most significant first: 0x12, 0x34 become awEdge[3] =
    // 0x1234 and 0xAB, 0xCD become awEdge[5].
    ASSERT_EQ(scanner.ReadEdgeData(&edge, 5), 1);
    EXPECT_EQ(edge.awEdge[3], 0x1234);
    EXPECT_EQ(edge.awEdge[5], 0xABCD);
    EXPECT_EQ(edge.awEdge[0], 1);
    EXPECT_EQ(edge.awEdge[1], 2);
    EXPECT_EQ(edge.awEdge[2], 3);
    EXPECT_EQ(edge.awEdge[4], 5);
}

TEST_F(EdgeDataTest, OtherSourceCodesAreRefused) {
    EDGE_DATA edge{{1, 2, 3, 4, 5, 6}};
    // Codes 2 and 4 return 0 before any exchange is made.
    EXPECT_EQ(scanner.SendEdgeData(&edge, 2), 0);
    EXPECT_EQ(scanner.ReadEdgeData(&edge, 4), 0);
    EXPECT_TRUE(blocks().empty()) << "no bracket on this product, so nothing at all";
}

// Header H, least significant byte first, then the two tables in host order.
std::vector<std::uint8_t> structureBlock(std::uint32_t header, std::vector<std::uint16_t> first,
                                         std::vector<std::uint16_t> second) {
    // Four header bytes, then two bytes for each entry of each table.
    std::vector<std::uint8_t> block(4 + 2 * first.size() + 2 * second.size());
    // The header is copied as it lies in memory, as are the tables below.
    std::memcpy(block.data(), &header, 4);
    // Empty tables have no data pointer to copy from.
    if (!first.empty()) {
        std::memcpy(block.data() + 4, first.data(), 2 * first.size());
    }
    if (!second.empty()) {
        std::memcpy(block.data() + 4 + 2 * first.size(), second.data(), 2 * second.size());
    }
    return block;
}

TEST_F(EdgeDataTest, StructureWithoutEntriesWritesOnlyTheDefaultBlock) {
    auto block = structureBlock(0x0000, {}, {});
    // Header 0 means no entries: one eight-byte block goes to 0x048 and blForceFilterZero becomes
    // 1.
    ASSERT_EQ(scanner.SetMemberOfStructure(1, 2, block.data(), 4, 5), 1);
    EXPECT_EQ(nvramWrites(),
              (std::vector<NvramWrite>{{0x048, {0x00, 0x00, 0x00, 0xFF, 0x00, 0x01, 0x00, 0x01}}}));
    EXPECT_EQ(scanner.gDeviceExtension.blForceFilterZero, 1u);
}

TEST_F(EdgeDataTest, StructureOfTwoEntriesForChannelTwoWritesBothTablesAndTheCount) {
    // n = 2 (bits 8-11), per-channel tables (bit 5), channel 2 (bits 3-4).
    auto block = structureBlock(0x0200 | 0x20 | (2 << 3), {0x1122, 0x3344}, {0x5566, 0x7788});
    const auto before = block;
    ASSERT_EQ(scanner.SetMemberOfStructure(0, 0, block.data(), 0, 0), 1);
    EXPECT_EQ(nvramWrites(), (std::vector<NvramWrite>{{0x060, {0x11, 0x22, 0x33, 0x44}},
                                                      {0x090, {0x55, 0x66, 0x77, 0x88}},
                                                      {0x04E, {0x02, 0x01}}}));
    EXPECT_EQ(scanner.gDeviceExtension.blForceFilterZero, 0u);
    EXPECT_EQ(block, before) << "the caller's block is not changed";
}

TEST_F(EdgeDataTest, StructureTablesGoToTheFieldOfTheirChannel) {
    struct Case {
        std::uint32_t header;
        std::uint16_t address;
    };
    // Without bit 5 the first table lands at 0x080 whatever the channel bits hold; with bit 5,
    // channel 1 goes to 0x050 and channel 3 to 0x070, while the test above puts channel 2 at
    // 0x060.
    for (const Case& c :
         {Case{0x0100, 0x080}, Case{0x0100 | (3 << 3), 0x080},
          Case{0x0100 | 0x20 | (1 << 3), 0x050}, Case{0x0100 | 0x20 | (3 << 3), 0x070}}) {
        SCOPED_TRACE(c.header);
        mark();
        auto block = structureBlock(c.header, {0x0102}, {0x0304});
        ASSERT_EQ(scanner.SetMemberOfStructure(0, 0, block.data(), 0, 0), 1);
        EXPECT_EQ(nvramWrites().front(), (NvramWrite{c.address, {0x01, 0x02}}));
    }
}

TEST_F(EdgeDataTest, PerChannelStructureWithoutAChannelIsRefusedAfterClearingTheFlag) {
    // Bit 5 with channel bits 0: the call returns 0 with no NVRAM write and blForceFilterZero left
    // at 0.
    auto block = structureBlock(0x0100 | 0x20, {1}, {2});
    EXPECT_EQ(scanner.SetMemberOfStructure(0, 0, block.data(), 0, 0), 0);
    EXPECT_TRUE(nvramWrites().empty());
    EXPECT_EQ(scanner.gDeviceExtension.blForceFilterZero, 0u);
}

class BracketTest : public NvramUserTest {
protected:
    void SetUp() override {
        NvramUserTest::SetUp();
        // This product brackets NVRAM writes with 0x01, then 0x00, at address 0x2EF.
        attachDevice(0x0336);  // product 822
        // Linked first, as an application does: the product id is known from then on.
        ASSERT_EQ(scanner.InitializeScanner(), 1);
        // Drops the link's own traffic, so each test sees only the call under test.
        mark();
    }
    CMfpScanner scanner;
};

TEST_F(BracketTest, EdgeDataIsWrittenInsideTheBracket) {
    EDGE_DATA edge{{1, 2, 3, 4, 5, 6}};
    ASSERT_EQ(scanner.SendEdgeData(&edge, 1), 1);
    // Bracket open, the edge pair at 0x014, bracket closed, in that order.
    EXPECT_EQ(nvramWrites(),
              (std::vector<NvramWrite>{
                  {0x2EF, {0x01}}, {0x014, {0x00, 0x03, 0x00, 0x05}}, {0x2EF, {0x00}}}));
    EXPECT_EQ(nvram(0x014, 4), (Bytes{0x00, 0x03, 0x00, 0x05}));
}

TEST_F(BracketTest, RefusedSourceLeavesTheBracketOpen) {
    EDGE_DATA edge{};
    // Source 3 is refused only after the bracket is opened, so the device keeps 0x01 at 0x2EF.
    EXPECT_EQ(scanner.SendEdgeData(&edge, 3), 0);
    EXPECT_EQ(nvramWrites(), (std::vector<NvramWrite>{{0x2EF, {0x01}}}));
    EXPECT_EQ(nvram(0x2EF, 1), (Bytes{0x01}));
}

TEST_F(BracketTest, StructureTablesAreWrittenInsideTheBracketAndTheDefaultBlockLeavesItOpen) {
    auto tables = structureBlock(0x0100, {7}, {8});
    ASSERT_EQ(scanner.SetMemberOfStructure(0, 0, tables.data(), 0, 0), 1);
    auto writes = nvramWrites();
    // Five writes: open, the two tables, the count, close.
    ASSERT_EQ(writes.size(), 5u);
    EXPECT_EQ(writes.front(), (NvramWrite{0x2EF, {0x01}}));
    EXPECT_EQ(writes.back(), (NvramWrite{0x2EF, {0x00}}));

    mark();
    auto empty = structureBlock(0, {}, {});
    ASSERT_EQ(scanner.SetMemberOfStructure(0, 0, empty.data(), 0, 0), 1);
    writes = nvramWrites();
    // The default block is written after the open but no close follows, so the last write is the
    // block at 0x048.
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes.front(), (NvramWrite{0x2EF, {0x01}}));
    EXPECT_EQ(writes.back().address, 0x048);
}

// ---- The second family's printable area and corrections

class SecondFamilyExtensionTest : public NvramUserTest {
protected:
    void SetUp() override {
        NvramUserTest::SetUp();
        // A second-family product, used with CMfpScanner2.
        attachDevice(0x00D3);
    }
    CMfpScanner2 scanner;
};

TEST_F(SecondFamilyExtensionTest, PrintableAreaIsReadBackInTheOrderOneThreeTwoFour) {
    // Four words at 0x260, most significant byte first: 1, 2, 3, 4.
    setNvram(0x260, {0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04});
    PRINTABLE_AREA area{};
    // The second and third words swap places, so awArea[1] gets 3 and awArea[2] gets 2.
    ASSERT_EQ(scanner.ReadPrintableArea(&area), 1);
    EXPECT_EQ(area.awArea[0], 1);
    EXPECT_EQ(area.awArea[1], 3);
    EXPECT_EQ(area.awArea[2], 2);
    EXPECT_EQ(area.awArea[3], 4);
}

TEST_F(SecondFamilyExtensionTest, PrintableAreaIsSentMostSignificantByteFirstAndReadBack) {
    PRINTABLE_AREA area{{0x0102, 0x0304, 0x0506, 0x0708}, {9, 10, 11, 12}};
    const PRINTABLE_AREA before = area;
    ASSERT_EQ(scanner.SendPrintableArea(&area), 1);
    // One send of data type 0x42 carrying twelve bytes: the four awArea words most significant
    // first, then the four values of the second member.
    EXPECT_EQ(blocks(), (std::vector<Block>{{0x2A, 0, 0x42, 0, 0, 0, 0, 0, 12, 0}}));
    EXPECT_EQ(sent()[0], (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(std::memcmp(&area, &before, sizeof area), 0);

    PRINTABLE_AREA back{};
    // The read-back matches the words sent, so the send's byte order and the read's reordering
    // agree through the device.
    ASSERT_EQ(scanner.ReadPrintableArea(&back), 1);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(back.awArea[i], area.awArea[i]) << i;
    }
}

TEST_F(SecondFamilyExtensionTest, SkewDegreeIsStoredLeastSignificantByteFirstAndReadBack) {
    // Two 32-bit values at 0x272, least significant byte first: 1 as 01 00 00 00 and -1 as four
    // 0xFF.
    ASSERT_EQ(scanner.SetImgSkewDegree(1, static_cast<std::uint32_t>(-1)), 1);
    EXPECT_EQ(nvram(0x272, 8), (Bytes{0x01, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    ASSERT_EQ(scanner.GetImgSkewDegree(&first, &second), 1);
    // Casting the read-back to int32 recovers the sign, so -1 comes back as -1.
    EXPECT_EQ(static_cast<std::int32_t>(first), 1);
    EXPECT_EQ(static_cast<std::int32_t>(second), -1);
}

TEST_F(SecondFamilyExtensionTest, VerticalMagAndAdjustedEdgeAreStoredAsTheyLieInMemory) {
    ASSERT_EQ(scanner.SetImageVerticalMag(0x01020304), 1);
    ASSERT_EQ(scanner.SetAdjEdgeData(0x1122, 0x3344), 1);
    // The expected bytes are those of a little-endian host: 0x01020304 is stored as 04 03 02 01.
    EXPECT_EQ(nvram(0x26E, 4), (Bytes{0x04, 0x03, 0x02, 0x01}));
    EXPECT_EQ(nvram(0x27A, 4), (Bytes{0x22, 0x11, 0x44, 0x33}));
    std::uint32_t magnification = 0;
    std::uint16_t first = 0;
    std::uint16_t second = 0;
    ASSERT_EQ(scanner.GetImageVerticalMag(&magnification), 1);
    ASSERT_EQ(scanner.GetAdjEdgeData(&first, &second), 1);
    EXPECT_EQ(magnification, 0x01020304u);
    EXPECT_EQ(first, 0x1122);
    EXPECT_EQ(second, 0x3344);
}

TEST_F(SecondFamilyExtensionTest, FailedReadLeavesTheCallersValuesAlone) {
    // A check condition on data type 0x69 makes the read fail, giving dwErrorCode 162 with both
    // outputs left as they were.
    arm("check,type=0x69,key=2,asc=0,ascq=0");
    std::uint32_t first = 7;
    std::uint32_t second = 8;
    EXPECT_EQ(scanner.GetImgSkewDegree(&first, &second), 0);
    EXPECT_EQ(first, 7u);
    EXPECT_EQ(second, 8u);
    EXPECT_EQ(scanner.dwErrorCode, 162u);
}

TEST_F(SecondFamilyExtensionTest, FirstFamilyAnswersWithoutTraffic) {
    // Never attached: the first family's calls answer without any exchange, GetAdjEdgeData and
    // ReadPrintableArea with 1 and their outputs untouched, SendPrintableArea with 0.
    CMfpScanner firstFamily;
    PRINTABLE_AREA area{{1, 2, 3, 4}, {}};
    std::uint16_t first = 5;
    std::uint16_t second = 6;
    EXPECT_EQ(firstFamily.GetAdjEdgeData(&first, &second), 1);
    EXPECT_EQ(first, 5);
    EXPECT_EQ(second, 6);
    EXPECT_EQ(firstFamily.SendPrintableArea(&area), 0);
    EXPECT_EQ(firstFamily.ReadPrintableArea(&area), 1);
    EXPECT_EQ(area.awArea[0], 1);
    EXPECT_TRUE(blocks().empty());
}

}  // namespace
}  // namespace lumascan::testing
