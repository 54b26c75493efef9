// The backend's options as a frontend sees them: which are active in each mode, how values
// outside a constraint are brought within it, and the area each source allows.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <sane/saneopts.h>

#include "sane/options.h"

namespace lumascan::sane {
namespace {

// The figures are the ones the tests below expect: a width of 215.9 mm for br-x, a flatbed length
// of 297 mm, a feeder length of 355.6 mm and 1200 as the highest resolution.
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
    // An option is active exactly when its SANE_CAP_INACTIVE bit is clear.
    return (options.Descriptor(index)->cap & SANE_CAP_INACTIVE) == 0;
}

SANE_Int SetText(OptionSet& options, OptionIndex index, const char* text, SANE_Status expected) {
    char buffer[64] = {};
    // Set takes a writable pointer, so the text is copied into a zeroed buffer; copying at most 63
    // bytes keeps the terminating zero even for long text.
    std::strncpy(buffer, text, sizeof buffer - 1);
    SANE_Int info = 0;
    EXPECT_EQ(options.Set(index, buffer, &info), expected) << text;
    return info;
}

TEST(Options, ModeDecidesWhetherDepthAndHalftoningApply) {
    OptionSet options(LetterFlatbedWithFeeder());
    EXPECT_TRUE(Active(options, kOptionDepth));
    EXPECT_FALSE(Active(options, kOptionHalftone));

    // Changing the mode changes which options are active, so Set asks the frontend to reload the
    // options.
    const SANE_Int info = SetText(options, kOptionMode, "Halftone", SANE_STATUS_GOOD);
    EXPECT_TRUE(info & SANE_INFO_RELOAD_OPTIONS);
    EXPECT_FALSE(Active(options, kOptionDepth));
    EXPECT_TRUE(Active(options, kOptionHalftone));
    SetText(options, kOptionHalftone, "Dither", SANE_STATUS_GOOD);
    EXPECT_EQ(options.Request().mode, ScanMode::Halftone);
    EXPECT_EQ(options.Request().halftoning, Halftoning::Dither);
    // Halftone mode puts a depth of 1 into the request even though the depth option is inactive.
    EXPECT_EQ(options.Request().depth, 1);

    SetText(options, kOptionMode, "Lineart", SANE_STATUS_GOOD);
    EXPECT_FALSE(Active(options, kOptionHalftone));
    // An unknown mode is refused and leaves Lineart in force.
    SetText(options, kOptionMode, "Sepia", SANE_STATUS_INVAL);
    EXPECT_EQ(options.Request().mode, ScanMode::Lineart);
}

TEST(Options, NamesCompareWithoutCaseInATurkishLocale) {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // The returned string may be overwritten by the next setlocale call, so it is copied before
    // the locale is changed.
    const std::string saved = previous != nullptr ? previous : "C";
    if (std::setlocale(LC_ALL, "tr_TR.UTF-8") == nullptr) {
        GTEST_SKIP() << "the tr_TR.UTF-8 locale is not installed";
    }
    OptionSet options(LetterFlatbedWithFeeder());
    SetText(options, kOptionMode, "LINEART", SANE_STATUS_GOOD);
    SetText(options, kOptionSource, "adf", SANE_STATUS_GOOD);
    // Restored at once, so the checks and the later tests run in the saved locale.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(options.Request().mode, ScanMode::Lineart);
    EXPECT_EQ(options.Request().source, ScanSource::Feeder);
}

// A value brought within its constraint is written back, so that the frontend shows what is in
// force, and reported as inexact; a value within it is left alone.
TEST(Options, WordsOutsideTheirConstraintAreAdjustedWrittenBackAndSaySo) {
    struct Case {
        const char* name;
        OptionIndex index;
        SANE_Word asked;
        SANE_Word chosen;
    };
    // Resolutions go to the nearest list entry (310 to 300, 50 to 75, 5000 to 1200); depth goes to
    // 8, the only depth checked here in the default colour mode; fixed-point and integer ranges
    // clamp to their bounds, so 500 mm becomes 215.9 mm, -3 mm becomes 0 and 300 becomes 127.
    const Case cases[] = {
        {"resolution 310", kOptionResolution, 310, 300},
        {"resolution 50", kOptionResolution, 50, 75},
        {"resolution 5000", kOptionResolution, 5000, 1200},
        // The distance to each entry does not overflow: the lowest is the nearest.
        {"resolution INT_MIN", kOptionResolution, std::numeric_limits<SANE_Word>::min(), 75},
        {"resolution INT_MAX", kOptionResolution, std::numeric_limits<SANE_Word>::max(), 1200},
        {"depth 12", kOptionDepth, 12, 8},
        {"depth 1", kOptionDepth, 1, 8},
        {"br-x 500 mm", kOptionBottomRightX, SANE_FIX(500.0), SANE_FIX(215.9)},
        {"tl-y below 0", kOptionTopLeftY, SANE_FIX(-3.0), 0},
        {"brightness 300", kOptionBrightness, 300, 127},
        {"contrast INT_MIN", kOptionContrast, std::numeric_limits<SANE_Word>::min(), -127},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        OptionSet options(LetterFlatbedWithFeeder());
        SANE_Word value = test.asked;
        SANE_Int info = 0;
        // The value is passed by pointer because Set writes the adjusted value back into it.
        ASSERT_EQ(options.Set(test.index, &value, &info), SANE_STATUS_GOOD);
        EXPECT_EQ(value, test.chosen) << "the value in force is written back";
        EXPECT_TRUE(info & SANE_INFO_INEXACT);
        SANE_Word inForce = 0;
        ASSERT_EQ(options.Get(test.index, &inForce), SANE_STATUS_GOOD);
        EXPECT_EQ(inForce, test.chosen);

        // Setting the chosen value again has to be exact, which shows that the adjustment landed
        // on an allowed value.
        value = test.chosen;
        info = 0;
        ASSERT_EQ(options.Set(test.index, &value, &info), SANE_STATUS_GOOD);
        EXPECT_FALSE(info & SANE_INFO_INEXACT) << "an allowed value is exact";
    }
    OptionSet options(LetterFlatbedWithFeeder());
    SANE_Word resolution = std::numeric_limits<SANE_Word>::min();
    // A null info pointer is accepted, and the value is still adjusted: INT_MIN ends as 75.
    ASSERT_EQ(options.Set(kOptionResolution, &resolution, nullptr), SANE_STATUS_GOOD);
    EXPECT_EQ(options.Request().resolution, 75);
}

TEST(Options, PreviewScansAtTheLowestResolutionAndKeepsTheResolutionSet) {
    OptionSet options(LetterFlatbedWithFeeder());
    SANE_Word resolution = 600;
    ASSERT_EQ(options.Set(kOptionResolution, &resolution, nullptr), SANE_STATUS_GOOD);
    SANE_Word preview = SANE_TRUE;
    // Preview puts the lowest resolution, 75, into the request but keeps the 600 that was set,
    // which comes back once preview is off.
    ASSERT_EQ(options.Set(kOptionPreview, &preview, nullptr), SANE_STATUS_GOOD);
    EXPECT_EQ(options.Request().resolution, 75);
    // Only SANE_TRUE and SANE_FALSE are accepted for a boolean option.
    preview = 2;  // not a SANE_Bool
    EXPECT_EQ(options.Set(kOptionPreview, &preview, nullptr), SANE_STATUS_INVAL);
    preview = SANE_FALSE;
    ASSERT_EQ(options.Set(kOptionPreview, &preview, nullptr), SANE_STATUS_GOOD);
    EXPECT_EQ(options.Request().resolution, 600);
}

TEST(Options, ThresholdAppliesToLineArtAndGammaTablesToTheirModes) {
    OptionSet options(LetterFlatbedWithFeeder());
    EXPECT_FALSE(Active(options, kOptionThreshold));
    EXPECT_FALSE(Active(options, kOptionGammaTable));
    SetText(options, kOptionMode, "Lineart", SANE_STATUS_GOOD);
    EXPECT_TRUE(Active(options, kOptionThreshold));
    // The threshold starts at the driver's own value when line art is chosen.
    EXPECT_EQ(options.Request().threshold, kDriverThreshold);

    SANE_Word custom = SANE_TRUE;
    SANE_Int info = 0;
    ASSERT_EQ(options.Set(kOptionCustomGamma, &custom, &info), SANE_STATUS_GOOD);
    EXPECT_TRUE(info & SANE_INFO_RELOAD_OPTIONS);
    EXPECT_TRUE(Active(options, kOptionGammaTable));
    // In line art only the single gray table is active; colour activates all four tables, each
    // holding 256 words.
    EXPECT_FALSE(Active(options, kOptionRedGammaTable));
    SetText(options, kOptionMode, "Color", SANE_STATUS_GOOD);
    EXPECT_FALSE(Active(options, kOptionThreshold));
    for (OptionIndex table :
         {kOptionGammaTable, kOptionRedGammaTable, kOptionGreenGammaTable, kOptionBlueGammaTable}) {
        EXPECT_TRUE(Active(options, table));
        EXPECT_EQ(options.Descriptor(table)->size, 256 * SANE_Int{sizeof(SANE_Word)});
    }
}

TEST(Options, GammaTablesAreLinearAtFirstAndKeepTheirLevelsWithinRange) {
    OptionSet options(LetterFlatbedWithFeeder());
    SANE_Word custom = SANE_TRUE;
    ASSERT_EQ(options.Set(kOptionCustomGamma, &custom, nullptr), SANE_STATUS_GOOD);
    std::vector<SANE_Word> table(256);
    ASSERT_EQ(options.Get(kOptionGammaTable, table.data()), SANE_STATUS_GOOD);
    for (int level = 0; level < 256; ++level) {
        // The default table is the identity: each entry equals its index.
        ASSERT_EQ(table[level], level);
    }
    for (int level = 0; level < 256; ++level) {
        table[level] = 255 - level;
    }
    // The inverted table gets two entries outside 0 to 255; they are clamped to 255 and 0, written
    // back into the caller's table, and the change is reported as inexact.
    table[3] = 400;
    table[4] = -1;
    SANE_Int info = 0;
    ASSERT_EQ(options.Set(kOptionGammaTable, table.data(), &info), SANE_STATUS_GOOD);
    EXPECT_TRUE(info & SANE_INFO_INEXACT);
    EXPECT_EQ(table[3], 255);
    EXPECT_EQ(table[4], 0);
    const ScanRequest request = options.Request();
    EXPECT_TRUE(request.customGamma);
    EXPECT_EQ(request.gamma[kGammaGray][0], 255);
    EXPECT_EQ(request.gamma[kGammaGray][3], 255);
    EXPECT_EQ(request.gamma[kGammaGray][4], 0);
    EXPECT_EQ(request.gamma[kGammaGray][255], 0);
    // Only the gray table was set, so the red table keeps its identity entries.
    EXPECT_EQ(request.gamma[kGammaRed][7], 7) << "the other tables stay linear";
}

TEST(Options, ResolutionsStopAtTheScannersMaximum) {
    ScannerLimits limits = LetterFlatbedWithFeeder();
    limits.maximumResolution = 600;
    OptionSet options(limits);
    // In a SANE word list the first element is the count, so list[1] is the lowest entry and
    // list[list[0]] is the last one, here the maximum of 600.
    const SANE_Word* list = options.Descriptor(kOptionResolution)->constraint.word_list;
    ASSERT_GE(list[0], 1);
    EXPECT_EQ(list[1], 75);
    EXPECT_EQ(list[list[0]], 600);
}

TEST(Options, TheFeederSourceExistsOnlyWithAFeederAndBringsItsOwnArea) {
    ScannerLimits limits = LetterFlatbedWithFeeder();
    limits.hasFeeder = false;
    OptionSet flatbedOnly(limits);
    // Without a feeder the ADF source is refused.
    SetText(flatbedOnly, kOptionSource, "ADF", SANE_STATUS_INVAL);

    OptionSet options(LetterFlatbedWithFeeder());
    EXPECT_NEAR(options.Request().bottomMm, 297.0, 0.001);  // the whole flatbed by default
    SetText(options, kOptionSource, "ADF", SANE_STATUS_GOOD);
    // Choosing the feeder raises the bottom-right y limit to the feeder's length, so 350 mm is
    // accepted.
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
    // Halftone is inactive in the default colour mode, and reading an inactive option is refused.
    EXPECT_EQ(options.Get(kOptionHalftone, text), SANE_STATUS_INVAL);  // inactive in colour
    // An index past the last option has no descriptor.
    EXPECT_EQ(options.Descriptor(kNumberOfOptions), nullptr);
    SANE_Word count = 0;
    // The count option reads as the number of options and cannot be set.
    ASSERT_EQ(options.Get(kOptionCount, &count), SANE_STATUS_GOOD);
    EXPECT_EQ(count, kNumberOfOptions);
    EXPECT_EQ(options.Set(kOptionCount, &count, nullptr), SANE_STATUS_INVAL);
    ASSERT_EQ(options.Get(kOptionMode, text), SANE_STATUS_GOOD);
    // The mode starts as Color.
    EXPECT_STREQ(text, "Color");
}

}  // namespace
}  // namespace lumascan::sane
