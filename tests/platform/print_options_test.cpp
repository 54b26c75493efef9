// The names under which print defaults reach CUPS, and the PDF pages drawn for it.
#include <gtest/gtest.h>

#include <string>

#include "platform/cups_print_options.h"
#include "platform/pdf_pages.h"
#include "platform/printing.h"

namespace mfp::platform {
namespace {

TEST(CupsPrintOptionsTest, PaperSizesHaveTheirMediaNamesBothWays) {
    const PaperDescription* a4 = paperBySize(kPaperA4);
    ASSERT_NE(a4, nullptr);
    EXPECT_STREQ(a4->media, "iso_a4_210x297mm");
    // Sizes are in hundredths of a millimetre: 21000 is 210 mm and 29700 is 297 mm.
    EXPECT_EQ(a4->widthHundredthsMm, 21000);
    EXPECT_EQ(a4->lengthHundredthsMm, 29700);
    for (std::int16_t size : {kPaperLetter, kPaperLegal, kPaperA3, kPaperA4, kPaperA5}) {
        const PaperDescription* paper = paperBySize(size);
        ASSERT_NE(paper, nullptr) << size;
        // paperByMedia must return the very pointer that paperBySize gave, so both lookups lead to
        // one entry per paper.
        EXPECT_EQ(paperByMedia(paper->media), paper);
    }
    EXPECT_EQ(paperBySize(0), nullptr);
    EXPECT_EQ(paperBySize(70), nullptr);
    // Only the full media name matches; a prefix such as "iso_a4" finds nothing.
    EXPECT_EQ(paperByMedia("iso_a4"), nullptr);
}

TEST(CupsPrintOptionsTest, MediaTypesHaveKeywordsBothWays) {
    struct Case {
        std::uint32_t type;
        std::string keyword;
    };
    // Types from 256 up map to "user-N" with N = type − 256: 259 gives "user-3", and 0xFFFFFFFF
    // (4294967295) gives "user-4294967039".
    for (const Case& c :
         {Case{kMediaStandard, "stationery"}, Case{kMediaTransparency, "transparency"},
          Case{kMediaGlossy, "photographic-glossy"}, Case{256, "user-0"}, Case{259, "user-3"},
          Case{0xFFFFFFFF, "user-4294967039"}}) {
        EXPECT_EQ(mediaTypeKeyword(c.type), c.keyword);
        EXPECT_EQ(mediaTypeFromKeyword(c.keyword), c.type) << c.keyword;
    }
    // Left to the printer: nothing set, and nothing read back from names without a number.
    EXPECT_EQ(mediaTypeKeyword(0), "");
    EXPECT_EQ(mediaTypeKeyword(255), "");
    // "user-4294967040" would stand for 4294967296, one past the 32-bit range, so it reads back as
    // 0 like the names without a valid number.
    for (const char* keyword : {"", "user-", "user-x", "user-3x", "user-4294967040", "cardstock"}) {
        EXPECT_EQ(mediaTypeFromKeyword(keyword), 0u) << keyword;
    }
}

TEST(PdfPagesTest, AnA4SheetIsWholeDeviceUnitsAndOnePageOfItsSize) {
    PdfPages pages(21000, 29700);
    // The expected sizes equal the sheet at 600 units per inch, rounded to whole units: 210 / 25.4
    // × 600 ≈ 4960.6 → 4961 and 297 / 25.4 × 600 ≈ 7015.7 → 7016.
    EXPECT_EQ(pages.physicalSize().width, 4961);
    EXPECT_EQ(pages.physicalSize().height, 7016);

    const RgbImage image{2, 1, {0xFF0000, 0x0000FF}};
    EXPECT_FALSE(pages.drawImage(image, {0, 0, 10, 10})) << "no page started";
    ASSERT_TRUE(pages.startPage());
    EXPECT_FALSE(pages.drawImage(image, {0, 0, 0, 10})) << "an empty destination";
    EXPECT_TRUE(pages.drawImage(image, {0, 0, 4961, 7016}));
    ASSERT_TRUE(pages.endPage());
    EXPECT_EQ(pages.finishedPages(), 1);

    const std::vector<std::uint8_t> bytes = pages.finish();
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_TRUE(text.starts_with("%PDF-"));
    // The MediaBox is in PDF points of 1/72 inch: 210 / 25.4 × 72 = 595.275591 and 297 / 25.4 × 72
    // = 841.889764.
    EXPECT_NE(text.find("/MediaBox [ 0 0 595.275591 841.889764 ]"), std::string::npos);
    EXPECT_NE(text.find("/Count 1"), std::string::npos);
    // finish hands out the document only once; after that it returns nothing and no new page can
    // be started.
    EXPECT_TRUE(pages.finish().empty()) << "finished once";
    EXPECT_FALSE(pages.startPage());
}

}  // namespace
}  // namespace mfp::platform
