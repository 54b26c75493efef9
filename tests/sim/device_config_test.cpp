// The configuration file of a simulated device.
#include <gtest/gtest.h>

#include "sim/device_config.h"

namespace mfp::sim {
namespace {

TEST(DeviceConfigTest, StartsFromTheBuiltInModelAndAppliesTheSettings) {
    std::string error;
    // The built-in model for product 0x0B02 is the starting point, and the settings below
    // overwrite parts of it and of the 96-byte inquiry image.
    const auto state = parseDeviceConfig(R"(
# A family-A scanner at device file 5 with a newer revision.
[device]
product = 0x0B02
index = 5
release = 0x0210

[inquiry]
product = "Custom Model  X"
revision = 2.05
byte.36 = 0x11
word.83 = 2551
)",
                                         error);
    ASSERT_TRUE(state) << error;
    EXPECT_EQ(state->index, 5);
    EXPECT_EQ(state->descriptor.productId, 0x0B02);
    EXPECT_EQ(state->descriptor.release, 0x0210);
    // The product text fills inquiry bytes 16 to 31: its 15 characters, inner double space kept,
    // get one space of padding.
    EXPECT_EQ(std::string(state->inquiry.begin() + 16, state->inquiry.begin() + 32),
              "Custom Model  X ");
    EXPECT_EQ(std::string(state->inquiry.begin() + 32, state->inquiry.begin() + 36), "2.05");
    EXPECT_EQ(state->inquiry[36], 0x11);
    // word.83 stores 2551 = 0x09F7 high byte first: 0x09 at byte 83 and 0xF7 at byte 84.
    EXPECT_EQ(state->inquiry[83], 0x09);
    EXPECT_EQ(state->inquiry[84], 0xF7);
}

TEST(DeviceConfigTest, TakesAWholeInquiryImage) {
    std::string image;
    for (int i = 0; i < 96; ++i) {
        image += (i % 16 == 0 ? "\\\n" : "") + std::string(i % 2 ? "ab " : "01 ");
    }
    std::string error;
    // One line: the parser reads key = value per line.
    std::string flat;
    for (int i = 0; i < 96; ++i) {
        flat += i % 2 ? "ab" : "01";
    }
    // 96 pairs of hex digits, alternating 01 and ab, make the whole image: even bytes are 0x01 and
    // odd bytes 0xAB, so byte 95 is 0xAB.
    const auto state = parseDeviceConfig("[device]\nproduct=0x0336\n[inquiry]\nimage=" + flat, error);
    ASSERT_TRUE(state) << error;
    EXPECT_EQ(state->inquiry[0], 0x01);
    EXPECT_EQ(state->inquiry[95], 0xAB);
}

TEST(DeviceConfigTest, NamesTheLineOfAMistake) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // Each case pairs a faulty configuration with a fragment its error must contain. A product
    // under an unknown section does not name the product id. A word at 95 would need byte 96. Keys
    // match regardless of case, so INDEX repeats index. And 1#2 is one value rather than 1 plus a
    // comment: a # with no space before it stays in the value, as ENG#2 shows in the next test.
    const Case cases[] = {
        {"[device]\nindex = 1\n", "must name the product id"},
        {"[device]\nproduct = 0x1234\n", "not a product id of the device family"},
        {"[device]\nproduct = 0x0336\nindex = 127\n", "line 3"},
        {"[device]\nproduct = 0x0336\ncolour = red\n", "unknown key"},
        {"[device]\nproduct = 0x0336\n[flash\n", "line 3: section name without ']'"},
        {"[device]\nproduct = 0x0336\n[inquiry]\nword.95 = 1\n", "outside the 96-byte"},
        {"[device]\nproduct = 0x0336\n[inquiry]\nimage = 0102\n", "expected 96 bytes"},
        {"[device]\nproduct = 0x0336\njust words\n", "line 3: expected key = value"},
        {"[gadget]\nproduct = 0x0336\n", "must name the product id"},
        {"[device]\nproduct = 0x0336\nindex = 1\nINDEX = 2\n", "line 4: [device] index: given twice (first on line 3)"},
        {"[device]\nproduct = 0x0336\nindex = 1 2\n", "line 3"},
        {"[device]\nproduct = 0x0336\nindex = 1#2\n", "line 3"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(parseDeviceConfig(c.text, error)) << c.text;
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.text << " gave: " << error;
    }
}

// The form docs/simulated-device.md shows: comments after values, quoted texts, a byte order
// mark and CRLF line ends from an editor on another system.
TEST(DeviceConfigTest, TakesCommentsAfterValuesAndQuotedTexts) {
    // The byte order mark and the CR of each CRLF are dropped. Text after a # or ; that follows
    // spaces or a tab is a comment. Quotes close a text, so a # or ; inside them is kept. The
    // [settings] section is accepted, though nothing here checks it.
    std::string error;
    const auto state = parseDeviceConfig(
        "\xEF\xBB\xBF# A fax model\r\n"
        "[device]\r\n"
        "product = 0x0336        # required: selects the built-in model\r\n"
        "index = 2               ; device file number\r\n"
        "ready = no\t# TEST UNIT READY answers NOT READY\r\n"
        "[inquiry]\r\n"
        "vendor = \"FENNWICK\"     # bytes 8-15, padded with spaces\r\n"
        "revision = 1.60\r\n"
        "[versions]              # the four version texts\r\n"
        "text2 = \"FAX #1; 1.02\"  # a quoted text keeps its # and ;\r\n"
        "text3 = ENG#2\r\n"
        "[settings]\r\n"
        "HeaderName = \"Acme Office\"\r\n",
        error);
    ASSERT_TRUE(state) << error;
    EXPECT_EQ(state->index, 2);
    EXPECT_FALSE(state->ready);
    // FENNWICK fills the eight vendor bytes 8 to 15 exactly, so no padding shows.
    EXPECT_EQ(std::string(state->inquiry.begin() + 8, state->inquiry.begin() + 16), "FENNWICK");
    EXPECT_EQ(std::string(state->inquiry.begin() + 32, state->inquiry.begin() + 36), "1.60");
    // text2 lands at index 1 and text3 at index 2: the keys count from one and the array from
    // zero.
    EXPECT_EQ(state->versionTexts[1], "FAX #1; 1.02");
    EXPECT_EQ(state->versionTexts[2], "ENG#2");
}

TEST(DeviceConfigTest, RefusesAPathThatIsNoFile) {
    std::string error;
    // The temporary directory exists but is not a regular file, which gives a different error from
    // a path that is missing.
    EXPECT_FALSE(loadDeviceConfig(std::filesystem::temp_directory_path(), error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    EXPECT_FALSE(loadDeviceConfig("/nonexistent/device.conf", error));
    EXPECT_NE(error.find("no such file"), std::string::npos) << error;
}

}  // namespace
}  // namespace mfp::sim
