// The family-B NVRAM configuration tables: the model table's rows and the profile file's keys
// against the layout the NVRAM build relies on.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <tuple>

#include "driver/nvram_tables.h"

namespace lumascan {
namespace {

// Each row is checked on its own: a unique code of kMachineTypeCodeLength upper-case letters or
// digits with 'D' third, product id 0x00D3 or 0x00D4 with its matching name, and name plus maker
// fitting below 0x180. The row must also be found by findNvramModel at its own address. The value
// sets are then compared as whole sets per product, so a row with a new combination fails here.
// For example, a 13-character name with a 21-character maker ends at 0x138 + 2 + 13 + 21 = 0x15C,
// below 0x180.
TEST(NvramModelTableTest, RowsAreUniqueReachableCodesWithTheDeliveredValueSets) {
    const auto models = nvramModelTable();
    // The row count is fixed, so adding or removing a row means changing this number and, if its
    // value set is new, the expected sets below.
    EXPECT_EQ(models.size(), 11u);
    std::set<std::string_view> codes;
    // The tuple is (modelFlag1, modelFlag2, modelByte1, modelByte2) for each product; rows that
    // share a set collapse, so eleven rows come down to five distinct sets.
    std::set<std::tuple<std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t>> b220Sets;
    std::set<std::tuple<std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t>> b222nSets;
    for (const NvramModel& model : models) {
        // Every failure inside this iteration is tagged with the row's code.
        SCOPED_TRACE(std::string(model.machineTypeCode));
        // insert's second member is false only when the code was already collected from an earlier
        // row.
        EXPECT_TRUE(codes.insert(model.machineTypeCode).second) << "code twice";
        // A fatal assertion here ends the whole test, because the indexing at [2] below needs the
        // code to have its full length.
        ASSERT_EQ(model.machineTypeCode.size(), kMachineTypeCodeLength);
        for (char c : model.machineTypeCode) {
            // A lower-case code could never be found, since lookups do not fold case (see the
            // nullptr check at the end).
            EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) << "not upper case";
        }
        // The identity text's fifth character (the code's third) must be 'd' to pass its check.
        EXPECT_EQ(model.machineTypeCode[2], 'D') << "no identity text could reach this row";
        const auto values =
            std::make_tuple(model.modelFlag1, model.modelFlag2, model.modelByte1, model.modelByte2);
        // Every product id other than 0x00D3 falls to the else branch and must be 0x00D4, so a
        // third product in the table fails there.
        if (model.productId == 0x00D3) {
            EXPECT_EQ(model.modelName, "Brannic B220");
            b220Sets.insert(values);
        } else {
            EXPECT_EQ(model.productId, 0x00D4);
            EXPECT_EQ(model.modelName, "Brannic B222n");
            b222nSets.insert(values);
        }
        // Length byte, name, length byte, maker: all before the serial at 0x180.
        EXPECT_LE(0x138 + 2 + model.modelName.size() + kNvramMakerName.size(), 0x180u);
        // An address comparison, not a value comparison: nvramModelTable() must expose the same
        // storage findNvramModel searches, and a copied container would make every row fail here.
        EXPECT_EQ(findNvramModel(model.machineTypeCode), &model);
    }
    using Set = std::tuple<std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t>;
    // These are three B220 sets and two B222n sets; the first B220 set is the one carried by
    // "B2D0100", the code nvram_test builds with.
    EXPECT_EQ(b220Sets, (std::set<Set>{{0, 0, 0xF0, 4}, {1, 0, 0xF0, 4}, {0, 1, 0xF0, 8}}));
    EXPECT_EQ(b222nSets, (std::set<Set>{{0, 1, 0x7C, 0x10}, {1, 1, 0x7C, 0x10}}));
    // The lower-case form of a code that is in the table still misses, so callers have to
    // upper-case the code before the lookup.
    EXPECT_EQ(findNvramModel("b2d0100"), nullptr) << "codes are looked up upper-cased";
    // A well-formed code that is absent gives nullptr rather than a nearest row.
    EXPECT_EQ(findNvramModel("XXD0000"), nullptr);
}

// This is one reference row: the key's name as the profile files spell it, its NVRAM address and
// its default. The test below expects every such key to be a double word in section
// NerioNVRamDefault.
struct ExpectedKey {
    const char* name;
    std::uint16_t address;
    std::int32_t defaultValue;
};

// The seventy-seven fax-modem keys as the profile files in the field name them.
const ExpectedKey kExpectedKeys[] = {
    {"FAX_LOG_JOBS", 0x400, 0},
    {"RANSMIT_LEVEL", 0x500, -11},
    {"ENABLE_CEQ", 0x504, 0},
    {"DISABLE_V17TX_FILTER", 0x508, 0},
    {"IMPEDANCE", 0x50C, 0},
    {"DIAL_TIMEOUT", 0x510, 59},
    {"RECEIVE_THRESHOLD", 0x514, -43},
    {"DTMF_LOW_POWER_LEVEL", 0x518, -7},
    {"DTMF_HIGH_POWER_LEVEL", 0x51C, -4},
    {"POSITIVE_TWIST_CONTROL", 0x520, 0},
    {"NEGATIVE_TWIST_CONTROL", 0x524, 0},
    {"ARA_EQM_BIAS", 0x528, -1},
    {"V34_PREEMPHASIS_FILTER", 0x52C, 15},
    {"DIALTONE_TIMEOUT", 0x530, 1000},
    {"MAX_BUSY_CHECK", 0x534, 1500},
    {"FLAG_DT_ON_LINE", 0x538, 250},
    {"ATV25_ON_LINE", 0x53C, 400},
    {"PULSE_MAKE_TIME", 0x540, 40},
    {"PULSE_BREAK_TIME", 0x544, 60},
    {"PULSE_DIAL_TYPE", 0x548, 0},
    {"PULSE_INTERDIGIT_DELAY", 0x54C, 850},
    {"DIAL_WAIT_TIME", 0x550, 1},
    {"PAUSE_TIMEOUT", 0x554, 2},
    {"DIGITAL_AGC_REFERENCE", 0x558, 65280},
    {"xxx_empty", 0x55C, 0},
    {"PROGRESS_THRESHOLD", 0x560, 0},
    {"PROGRESS_THRESHU", 0x564, 512},
    {"DIALTONE_THRESHOLD", 0x568, 0},
    {"ENABLE_DIAL_MODE", 0x56C, 0},
    {"BIQUAD1_A3", 0x570, 2242},
    {"BIQUAD1_A2", 0x574, 61052},
    {"BIQUAD1_A1", 0x578, 2242},
    {"BIQUAD1_B2", 0x57C, 51060},
    {"BIQUAD1_B1", 0x580, 29950},
    {"BIQUAD2_A3", 0x584, 2242},
    {"BIQUAD2_A2", 0x588, 4484},
    {"BIQUAD2_A1", 0x58C, 2242},
    {"BIQUAD2_B2", 0x590, 52559},
    {"BIQUAD2_B1", 0x594, 25749},
    {"LPFBK", 0x598, 32560},
    {"LPGAIN", 0x59C, 207},
    {"THRESHU", 0x5A0, 2176},
    {"THRESHL", 0x5A4, 1408},
    {"DCCHARACTERISTIC", 0x5A8, 2},
    {"BT_CYCLES", 0x5AC, 3},
    {"BT_MIN_ON_TIME", 0x5B0, 45},
    {"BT_MAX_ON_TIME", 0x5B4, 55},
    {"BT_MIN_OFF_TIME", 0x5B8, 45},
    {"BT_MAX_OFF_TIME", 0x5BC, 55},
    {"CT_CYCLES", 0x5C0, 4},
    {"CT_MIN_ON_TIME", 0x5C4, 19},
    {"CT_MAX_ON_TIME", 0x5C8, 31},
    {"CT_MIN_OFF_TIME", 0x5CC, 19},
    {"CT_MAX_OFF_TIME", 0x5D0, 31},
    {"FAX_OLD_COUNTRY", 0x5D4, 89},
    {"FAX_CALLER_ID_PATTERN", 0x5D8, 5},
    {"FAX_MODEM_TYPE", 0x5DC, 0},
    {"FAX_DISABLE_2ND_JACK", 0x5E0, 1},
    {"FAX_AUTO_PRINT_T30_LOGS", 0x5E4, 0},
    {"FAX_DETECT_EOLS", 0x5E8, 3},
    {"FAX_SEND_MAXSPEED", 0x5EC, 0},
    {"FAX_SEND_ALLOW_V34", 0x5F0, 1},
    {"FAX_SEND_ALLOW_V17", 0x5F4, 1},
    {"FAX_SEND_ALLOW_V27", 0x5F8, 1},
    {"FAX_SEND_ALLOW_V29", 0x5FC, 1},
    {"FAX_RECEIVE_MAXSPEED", 0x600, 0},
    {"FAX_RECEIVE_ALLOW_V34", 0x604, 1},
    {"FAX_RECEIVE_ALLOW_V17", 0x608, 1},
    {"FAX_RECEIVE_ALLOW_V27", 0x60C, 1},
    {"FAX_RECEIVE_ALLOW_V29", 0x610, 1},
    {"ADJUST_POWER_FSK", 0x614, -150},
    {"FAX_REPORT_BACKUP", 0x618, 0},
    {"FAX_FAXQUEUE_BACKUP", 0x61C, 0},
    {"FAX_STATION_ID", 0x620, 0},
    {"FAX_SEND_BEHIND_PABX", 0x624, 0},
    {"FAX_DEBUG_LEVEL", 0x628, 0},
    {"FAX_DEBUG_MASK", 0x62C, 1431655765},
};

// The total splits into six word offsets, two delay bytes, the 77 double-word fax keys and one
// byte at 0x25C; each group is checked below against its own table.
TEST(NvramProfileKeysTest, EveryKeyHasItsAddressWidthAndDefault) {
    const auto keys = nvramProfileKeys();
    ASSERT_EQ(keys.size(), 6u + 2u + 77u + 1u);
    for (const ExpectedKey& expected : kExpectedKeys) {
        SCOPED_TRACE(expected.name);
        // find_if takes the first key with that name; the next test guarantees there is no second
        // one.
        const auto key = std::find_if(keys.begin(), keys.end(), [&](const NvramProfileKey& k) {
            return k.name == expected.name;
        });
        // This assertion is fatal, so a missing key stops the test before end() would be
        // dereferenced below.
        ASSERT_NE(key, keys.end());
        EXPECT_EQ(key->section, "NerioNVRamDefault");
        EXPECT_EQ(key->address, expected.address);
        // Negative defaults are four bytes wide like the rest; nvram_test reads -11 at 0x500 back
        // as FF FF FF F5.
        EXPECT_EQ(key->width, ProfileWidth::DoubleWord);
        EXPECT_EQ(key->defaultValue, expected.defaultValue);
    }
    // The word keys sit at consecutive even addresses 0x4B4..0x4BE, and the two delay bytes follow
    // at 0x4C0 and 0x4C1 in a section of their own. One byte stands apart at 0x25C; every key in
    // this table defaults to 0.
    const std::tuple<const char*, const char*, std::uint16_t, ProfileWidth> kSmallKeys[] = {
        {"NerioNVRamDefault", "Entries_wroted", 0x4B4, ProfileWidth::Word},
        {"NerioNVRamDefault", "Entries_used", 0x4B6, ProfileWidth::Word},
        {"NerioNVRamDefault", "FAX_PHBK_OFFSET_ADDR", 0x4B8, ProfileWidth::Word},
        {"NerioNVRamDefault", "ONETOUCH_OFFSET_ADDR", 0x4BA, ProfileWidth::Word},
        {"NerioNVRamDefault", "GROUP_DIAL_OFFSET_ADDR", 0x4BC, ProfileWidth::Word},
        {"NerioNVRamDefault", "BLOCK_FAX_OFFSET_ADDR", 0x4BE, ProfileWidth::Word},
        {"Nerio NVRam", "Delay_Hour", 0x4C0, ProfileWidth::Byte},
        {"Nerio NVRam", "Delay_min", 0x4C1, ProfileWidth::Byte},
        {"NerioNVRamDefault", "NerioUse_0x25C", 0x25C, ProfileWidth::Byte},
    };
    for (const auto& [section, name, address, width] : kSmallKeys) {
        SCOPED_TRACE(name);
        // The init-capture copies the structured binding into the lambda, because C++17 lambdas
        // cannot capture a structured binding directly.
        const auto key =
            std::find_if(keys.begin(), keys.end(),
                         [&name = name](const NvramProfileKey& k) { return k.name == name; });
        ASSERT_NE(key, keys.end());
        EXPECT_EQ(key->section, section);
        EXPECT_EQ(key->address, address);
        EXPECT_EQ(key->width, width);
        EXPECT_EQ(key->defaultValue, 0);
    }
}

// The numeric value of ProfileWidth is taken as the key's byte count, and each covered byte is
// claimed in one set. For example, Entries_wroted (Word at 0x4B4) claims 0x4B4 and 0x4B5, so
// Entries_used at 0x4B6 does not collide. Any byte claimed twice fails, as does any byte at or
// past 0x7FC.
TEST(NvramProfileKeysTest, KeysNeitherShareANameNorOverlapInMemory) {
    std::set<std::string_view> names;
    std::set<std::uint16_t> bytes;
    for (const NvramProfileKey& key : nvramProfileKeys()) {
        EXPECT_TRUE(names.insert(key.name).second) << key.name;
        for (std::uint16_t i = 0; i < static_cast<std::uint16_t>(key.width); ++i) {
            EXPECT_TRUE(bytes.insert(static_cast<std::uint16_t>(key.address + i)).second)
                << key.name << " overlaps another key";
            // 0x7FC is where the build's end marker begins; nvram_test sees it written at 0x7FC,
            // 0x7FD and 0x7FF.
            EXPECT_LT(key.address + i, 0x7FC) << "inside the end marker";
        }
    }
}

}  // namespace
}  // namespace lumascan
