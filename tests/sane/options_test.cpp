// The backend's options as a frontend sees them: which are active in each mode, how values
// outside a constraint are brought within it, and the area each source allows.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

#include <sane/saneopts.h>

#include "sane/options.h"

namespace lumascan::sane {
namespace {

ScannerLimits LetterFlatbedWithFeeder() {
    ScannerLimits limits;
    limits.flatbedWidthMm = 215.9;
    limits.flatbedLengthMm = 297.0;
    limits.hasFeeder = true;
    limits.feederWidthMm = 215.9;
    limits.feederLengthMm = 355.6;
    limits.maximumResolution = 1200;
    return limits;
}

bool Active(const OptionSet& options, OptionIndex index) {
    return (options.Descriptor(index)->cap & SANE_CAP_INACTIVE) == 0;
}

SANE_Int SetText(OptionSet& options, OptionIndex index, const char* text, SANE_Status expected) {
    char buffer[64] = {};
    std::strncpy(buffer, text, sizeof buffer - 1);
    SANE_Int info = 0;
    EXPECT_EQ(options.Set(index, buffer, &info), expected) << text;
    return info;
}

TEST(Options, ModeDecidesWhetherDepthAndHalftoningApply) {
    OptionSet options(LetterFlatbedWithFeeder());
    EXPECT_TRUE(Active(options, kOptionDepth));
    EXPECT_FALSE(Active(options, kOptionHalftone));

    const SANE_Int info = SetText(options, kOptionMode, "Halftone", SANE_STATUS_GOOD);
    EXPECT_TRUE(info & SANE_INFO_RELOAD_OPTIONS);
    EXPECT_FALSE(Active(options, kOptionDepth));
    EXPECT_TRUE(Active(options, kOptionHalftone));
    SetText(options, kOptionHalftone, "Dither", SANE_STATUS_GOOD);
    EXPECT_EQ(options.Request().mode, ScanMode::Halftone);
    EXPECT_EQ(options.Request().halftoning, Halftoning::Dither);
    EXPECT_EQ(options.Request().depth, 1);

    SetText(options, kOptionMode, "Lineart", SANE_STATUS_GOOD);
    EXPECT_FALSE(Active(options, kOptionHalftone));
    SetText(options, kOptionMode, "Sepia", SANE_STATUS_INVAL);
    EXPECT_EQ(options.Request().mode, ScanMode::Lineart);
}

TEST(Options, NamesCompareWithoutCaseInATurkishLocale) {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    const std::string saved = previous != nullptr ? previous : "C";
    if (std::setlocale(LC_ALL, "tr_TR.UTF-8") == nullptr) {
        GTEST_SKIP() << "the tr_TR.UTF-8 locale is not installed";
    }
    OptionSet options(LetterFlatbedWithFeeder());
    SetText(options, kOptionMode, "LINEART", SANE_STATUS_GOOD);
    SetText(options, kOptionSource, "adf", SANE_STATUS_GOOD);
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(options.Request().mode, ScanMode::Lineart);
    EXPECT_EQ(options.Request().source, ScanSource::Feeder);
}

TEST(Options, WordsOutsideTheirConstraintAreAdjustedAndSaySo) {
    OptionSet options(LetterFlatbedWithFeeder());
    SANE_Word resolution = 310;
    SANE_Int info = 0;
    ASSERT_EQ(options.Set(kOptionResolution, &resolution, &info), SANE_STATUS_GOOD);
    EXPECT_TRUE(info & SANE_INFO_INEXACT);
    EXPECT_EQ(options.Request().resolution, 300);

    SANE_Word x = SANE_FIX(500.0);
    info = 0;
    ASSERT_EQ(options.Set(kOptionBottomRightX, &x, &info), SANE_STATUS_GOOD);
    EXPECT_TRUE(info & SANE_INFO_INEXACT);
    EXPECT_NEAR(options.Request().rightMm, 215.9, 0.001);
}

TEST(Options, ResolutionsStopAtTheScannersMaximum) {
    ScannerLimits limits = LetterFlatbedWithFeeder();
    limits.maximumResolution = 600;
    OptionSet options(limits);
    const SANE_Word* list = options.Descriptor(kOptionResolution)->constraint.word_list;
    ASSERT_GE(list[0], 1);
    EXPECT_EQ(list[1], 75);
    EXPECT_EQ(list[list[0]], 600);
}

TEST(Options, TheFeederSourceExistsOnlyWithAFeederAndBringsItsOwnArea) {
    ScannerLimits limits = LetterFlatbedWithFeeder();
    limits.hasFeeder = false;
    OptionSet flatbedOnly(limits);
    SetText(flatbedOnly, kOptionSource, "ADF", SANE_STATUS_INVAL);

    OptionSet options(LetterFlatbedWithFeeder());
    EXPECT_NEAR(options.Request().bottomMm, 297.0, 0.001);  // the whole flatbed by default
    SetText(options, kOptionSource, "ADF", SANE_STATUS_GOOD);
    EXPECT_NEAR(SANE_UNFIX(options.Descriptor(kOptionBottomRightY)->constraint.range->max), 355.6,
                0.001);
    SANE_Word y = SANE_FIX(350.0);
    ASSERT_EQ(options.Set(kOptionBottomRightY, &y, nullptr), SANE_STATUS_GOOD);
    // Back on the flatbed, the area is brought within the glass.
    const SANE_Int info = SetText(options, kOptionSource, "Flatbed", SANE_STATUS_GOOD);
    EXPECT_TRUE(info & SANE_INFO_INEXACT);
    EXPECT_NEAR(options.Request().bottomMm, 297.0, 0.001);
}

TEST(Options, InactiveAndUnknownOptionsAreRefused) {
    OptionSet options(LetterFlatbedWithFeeder());
    char text[64] = {};
    EXPECT_EQ(options.Get(kOptionHalftone, text), SANE_STATUS_INVAL);  // inactive in colour
    EXPECT_EQ(options.Descriptor(kNumberOfOptions), nullptr);
    SANE_Word count = 0;
    ASSERT_EQ(options.Get(kOptionCount, &count), SANE_STATUS_GOOD);
    EXPECT_EQ(count, kNumberOfOptions);
    EXPECT_EQ(options.Set(kOptionCount, &count, nullptr), SANE_STATUS_INVAL);
    ASSERT_EQ(options.Get(kOptionMode, text), SANE_STATUS_GOOD);
    EXPECT_STREQ(text, "Color");
}

}  // namespace
}  // namespace lumascan::sane
