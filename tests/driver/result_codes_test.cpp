// The result-code table: one row per code, each extended code standing for one row, a text for
// people and a SANE status for every code the driver can give, including every code the sense
// translation can make of any sense data.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "driver/result_codes.h"
#include "driver/transport/sense_data.h"

namespace lumascan {
namespace {

using result::ResultCodeInfo;

TEST(ResultCodesTest, EachCodeHasOneRowWithAText) {
    std::set<unsigned> codes;
    std::set<unsigned> extendedCodes;
    for (const ResultCodeInfo& info : result::resultCodeTable()) {
        SCOPED_TRACE(static_cast<unsigned>(info.code));
        EXPECT_TRUE(codes.insert(info.code).second) << "code twice";
        if (info.extendedCode != result::kExtendedNone) {
            EXPECT_TRUE(extendedCodes.insert(info.extendedCode).second)
                << "an extended code that stands for two codes";
        }
        // Texts go into sentences of the programs: "mfpservice: reading ... failed: <text>".
        ASSERT_FALSE(info.text.empty());
        EXPECT_TRUE(std::islower(static_cast<unsigned char>(info.text.front())) != 0) << info.text;
        EXPECT_NE(info.text.back(), '.') << info.text;
        EXPECT_EQ(info.text.find('\n'), std::string::npos) << info.text;
        EXPECT_EQ(result::findResultCode(info.code), &info);
    }
}

// Whatever sense data a device sends, the translation gives codes the table can tell.
TEST(ResultCodesTest, EveryCodeOfTheSenseTranslationHasARow) {
    std::set<unsigned> missing;
    for (unsigned key = 0; key < 16; ++key) {
        for (unsigned asc = 0; asc < 256; ++asc) {
            for (unsigned ascq = 0; ascq < 256; ++ascq) {
                KT_SenseData sense{};
                sense.ILI = static_cast<std::uint8_t>(key);
                sense.ASC = static_cast<std::uint8_t>(asc);
                sense.ASCQ = static_cast<std::uint8_t>(ascq);
                std::uint8_t code = 0;
                std::uint32_t extendedCode = 0;
                TranslateSense(sense, &code, &extendedCode);
                if (result::findResultCode(code) == nullptr) {
                    missing.insert(code);
                }
            }
        }
    }
    EXPECT_TRUE(missing.empty()) << "first missing: " << *missing.begin();
}

// GetScannerStatus reports the frame's refusals as result codes: driver busy as its own code,
// any other by its low byte; the status queries' "nothing recorded" likewise.
TEST(ResultCodesTest, TheFramesRefusalsReadAsResultCodes) {
    EXPECT_EQ(result::findExtendedCode(result::kExtendedDriverBusy)->code, result::kDriverBusy);
    EXPECT_EQ(result::kExtendedLockUnavailable & 0xFF, result::kLockUnavailable);
    EXPECT_EQ(result::findExtendedCode(result::kExtendedLockUnavailable)->code,
              result::kLockUnavailable);
    EXPECT_EQ(result::kExtendedNoStatus & 0xFF, result::kNoStatus);
}

struct StatusCase {
    std::uint32_t status;  // as GetScannerStatusEx reports it
    const char* text;
};

TEST(ResultCodesTest, AStatusIsDescribedAsACodeOrAsAnExtendedCode) {
    const StatusCase cases[] = {
        {157, "the device's answer arrived short"},
        {129, "no supported device answers"},
        {2000, "the device is in use by another program"},
        {2005, "the device refused the request as invalid"},
        {2023, "the device lock cannot be opened (permissions)"},
        {2999, "the device answered with an unexpected status"},
        {3004, ""},  // an extended code that names no row's condition
        {7, ""},
    };
    for (const StatusCase& c : cases) {
        EXPECT_EQ(result::describeStatus(c.status), c.text) << c.status;
    }
}

}  // namespace
}  // namespace lumascan
