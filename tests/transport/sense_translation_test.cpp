// Sense data → (result code, extended code), both steps of the translation.
#include <gtest/gtest.h>

#include "driver/transport/sense_data.h"

namespace lumascan {
namespace {

// The sense key sits in the field named ILI. ASC and ASCQ are the additional codes. code and
// extendedCode are the expected result.
struct SenseCase {
    std::uint8_t ili;  // sense key in the low four bits
    std::uint8_t asc;
    std::uint8_t ascq;
    std::uint8_t code;
    std::uint32_t extendedCode;
};

// Lets googletest name a failing case by key and additional codes instead of raw bytes.
void PrintTo(const SenseCase& c, std::ostream* out) {
    *out << "key 0x" << std::hex << int(c.ili) << " asc 0x" << int(c.asc) << " ascq 0x"
         << int(c.ascq);
}

class SenseTranslationTest : public ::testing::TestWithParam<SenseCase> {};

TEST_P(SenseTranslationTest, GivesTheCodesOfTheTables) {
    const SenseCase& c = GetParam();
    // Zero-initialised, so only the three fields under test carry values.
    KT_SenseData sense{};
    sense.ILI = c.ili;
    sense.ASC = c.asc;
    sense.ASCQ = c.ascq;
    // The 0xEE and 0xEEEE fillers show that both outputs are written in every case, including
    // those whose result is 0/0.
    std::uint8_t code = 0xEE;
    std::uint32_t extendedCode = 0xEEEE;
    // Translation has two steps. First, the low four bits of ILI choose a pair from the key table:
    // key 5 gives 116/2005, keys 0 and 6 give 0/0, and unlisted keys such as 1, 7 and 15 give
    // 123/2999. Then, except for keys 2, 8 and 11, the (ASC, ASCQ) pair is looked up in a second
    // table, and a matching row overwrites only the fields it provides. For example, key 3 with
    // 0x15/0x04 first gets 103/2013; that row supplies only 179, so the result is 179/2013.
    TranslateSense(sense, &code, &extendedCode);
    // Further traces: key 0 with 0x44/0x01 gives 190/0, because that row has no extended code. Key
    // 4 with 0x44/0x03 gives 115/3004, because that row has no result code. Row 0x29/0x00 turns
    // any consulting key into 0/0, and an unlisted pair such as 0x01/0x01 keeps step one's codes.
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(extendedCode, c.extendedCode);
}

// Step 1 alone: a pair that is not in the second table keeps the key's codes.
INSTANTIATE_TEST_SUITE_P(ByKey, SenseTranslationTest,
                         ::testing::Values(SenseCase{0x0, 0x01, 0x01, 0, 0},
                                           SenseCase{0x2, 0x01, 0x01, 162, 2001},
                                           SenseCase{0x3, 0x01, 0x01, 103, 2013},
                                           SenseCase{0x4, 0x01, 0x01, 115, 2008},
                                           SenseCase{0x5, 0x01, 0x01, 116, 2005},
                                           SenseCase{0x6, 0x01, 0x01, 0, 0},
                                           SenseCase{0x8, 0x01, 0x01, 162, 2001},
                                           SenseCase{0xB, 0x01, 0x01, 159, 2010},
                                           SenseCase{0x1, 0x01, 0x01, 123, 2999},
                                           SenseCase{0x7, 0x01, 0x01, 123, 2999},
                                           SenseCase{0xF, 0x01, 0x01, 123, 2999},
                                           // only the low four bits are the key
                                           SenseCase{0xF5, 0x01, 0x01, 116, 2005}));

// Keys 2, 8 and 11 never consult the second table.
INSTANTIATE_TEST_SUITE_P(KeysWithoutSecondStep, SenseTranslationTest,
                         ::testing::Values(SenseCase{0x2, 0x80, 0x01, 162, 2001},
                                           SenseCase{0x2, 0x29, 0x00, 162, 2001},
                                           SenseCase{0x8, 0x00, 0x00, 162, 2001},
                                           SenseCase{0xB, 0x29, 0x00, 159, 2010}));

// Step 2 under illegal request (116/2005): every row of the second table.
INSTANTIATE_TEST_SUITE_P(
    ByAdditionalSense, SenseTranslationTest,
    ::testing::Values(
        SenseCase{0x5, 0x00, 0x00, 123, 2999}, SenseCase{0x5, 0x00, 0x06, 163, 2023},
        SenseCase{0x5, 0x15, 0x01, 114, 2999}, SenseCase{0x5, 0x15, 0x02, 188, 3001},
        SenseCase{0x5, 0x15, 0x03, 189, 3002}, SenseCase{0x5, 0x15, 0x04, 179, 2005},
        SenseCase{0x5, 0x1A, 0x00, 151, 2005}, SenseCase{0x5, 0x20, 0x00, 116, 2005},
        SenseCase{0x5, 0x24, 0x00, 117, 2005}, SenseCase{0x5, 0x25, 0x00, 118, 2005},
        SenseCase{0x5, 0x26, 0x00, 119, 2005}, SenseCase{0x5, 0x26, 0x01, 118, 2005},
        SenseCase{0x5, 0x26, 0x02, 119, 2005}, SenseCase{0x5, 0x29, 0x00, 0, 0},
        SenseCase{0x5, 0x2C, 0x00, 120, 2005}, SenseCase{0x5, 0x2F, 0x00, 130, 2018},
        SenseCase{0x5, 0x3D, 0x00, 121, 2999}, SenseCase{0x5, 0x43, 0x00, 121, 2999},
        SenseCase{0x5, 0x44, 0x00, 109, 2999}, SenseCase{0x5, 0x44, 0x01, 190, 2005},
        SenseCase{0x5, 0x44, 0x02, 191, 3003}, SenseCase{0x5, 0x44, 0x03, 116, 3004},
        SenseCase{0x5, 0x47, 0x00, 174, 2999}, SenseCase{0x5, 0x49, 0x00, 121, 2999},
        SenseCase{0x5, 0x60, 0x00, 178, 2007}, SenseCase{0x5, 0x60, 0x01, 192, 3005},
        SenseCase{0x5, 0x60, 0x02, 193, 3006}, SenseCase{0x5, 0x62, 0x00, 115, 2021},
        SenseCase{0x5, 0x80, 0x01, 103, 2013}, SenseCase{0x5, 0x80, 0x02, 104, 2014},
        SenseCase{0x5, 0x80, 0x03, 105, 2015}, SenseCase{0x5, 0x80, 0x04, 184, 2022},
        SenseCase{0x5, 0x80, 0x05, 187, 3101}, SenseCase{0x5, 0x80, 0x06, 108, 2017},
        SenseCase{0x5, 0x80, 0x07, 116, 3007}, SenseCase{0x5, 0xA0, 0x01, 115, 115}));

// A row without a number for a field keeps that field of the key's step, whatever the key.
INSTANTIATE_TEST_SUITE_P(PartialRowsKeepTheKeysCodes, SenseTranslationTest,
                         ::testing::Values(SenseCase{0x3, 0x15, 0x04, 179, 2013},
                                           SenseCase{0x0, 0x44, 0x01, 190, 0},
                                           SenseCase{0x4, 0x44, 0x03, 115, 3004},
                                           SenseCase{0x1, 0x80, 0x07, 123, 3007},
                                           // power-on/reset counts as success after any key
                                           SenseCase{0x4, 0x29, 0x00, 0, 0},
                                           SenseCase{0x6, 0x29, 0x00, 0, 0}));

}  // namespace
}  // namespace lumascan
