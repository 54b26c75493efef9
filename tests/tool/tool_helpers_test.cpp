// The tool's small pure parts: the firmware path from the argument vector, the checksum and its
// text, the message window's growth, centring, the dialog filters, and the exception box.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/recording_message_boxes.h"
#include "tool/checksum.h"
#include "tool/command_line.h"
#include "tool/file_dialogs.h"
#include "tool/msg_form.h"

namespace mfp::tool {
namespace {

// One row of the path table: the argument vector as the tool receives it, and the firmware path
// expected from it, where an empty path means none.
struct PathCase {
    std::vector<std::string> arguments;
    std::string path;
};

TEST(CommandLineTest, FirmwarePathIsTheFirstArgumentTakenWhole) {
    // The rows show which parts of the text are kept: leading spaces are dropped but trailing ones
    // stay ("   /pkg/fw.scc " gives "/pkg/fw.scc "), inner spaces and quotes stay, an argument of
    // spaces alone gives an empty path, and every argument after the first is ignored.
    const PathCase cases[] = {
        {{"/opt/kestrix_cmd"}, ""},
        {{"/opt/kestrix_cmd", "/pkg/fw one.scc"}, "/pkg/fw one.scc"},
        {{"/opt/kestrix_cmd", "/pkg/say \"hi\".epf"}, "/pkg/say \"hi\".epf"},
        {{"/opt/kestrix_cmd", "   /pkg/fw.scc "}, "/pkg/fw.scc "},
        {{"/opt/kestrix_cmd", "   "}, ""},
        {{"/opt/kestrix_cmd", "/pkg/a.scc", "/pkg/b.scc"}, "/pkg/a.scc"},
    };
    for (const auto& example : cases) {
        EXPECT_EQ(firmwarePathFromArguments(example.arguments), example.path);
    }
}

TEST(CommandLineTest, OnlyAWholeHelpOrVersionAsFirstArgumentAsksForAText) {
    struct RequestCase {
        std::vector<std::string> arguments;
        ToolRequest request;
    };
    // Only a first argument exactly equal to "--help" or "--version" changes the request.
    // Prefixes, short forms, a leading space, a relative path, an attached value, and the same
    // word in a later position all give Run. The "--version" row followed by a file shows that the
    // request wins over a path.
    const RequestCase cases[] = {
        {{"kestrix"}, ToolRequest::Run},
        {{"kestrix_cmd", "--help"}, ToolRequest::Help},
        {{"kestrix_cmd", "--version"}, ToolRequest::Version},
        {{"kestrix_cmd", "--version", "x.scc"}, ToolRequest::Version},
        {{"kestrix_cmd", "--he"}, ToolRequest::Run},
        {{"kestrix_cmd", "-h"}, ToolRequest::Run},
        {{"kestrix_cmd", " --help"}, ToolRequest::Run},
        {{"kestrix_cmd", "./--help"}, ToolRequest::Run},
        {{"kestrix_cmd", "--help=x"}, ToolRequest::Run},
        {{"kestrix_cmd", "/pkg/fw.scc", "--help"}, ToolRequest::Run},
    };
    for (const auto& example : cases) {
        // back() names the failing row; in the one-argument row it is the program name.
        EXPECT_EQ(toolRequestFromArguments(example.arguments), example.request)
            << example.arguments.back();
    }
    // A first argument that starts with a dash but is neither of the two words is still taken
    // whole as the path.
    EXPECT_EQ(firmwarePathFromArguments({"kestrix_cmd", "-x.scc"}), "-x.scc");
}

TEST(CommandLineTest, AnOptionLikeArgumentWithoutSuchAFileOrASecondArgumentIsRefused) {
    // The existence check is scripted so that only "-x.scc" counts as a file on disk; every other
    // argument that looks like an option has no file behind it.
    const auto existing = [](const std::string& path) { return path == "-x.scc"; };
    struct ProblemCase {
        std::vector<std::string> arguments;
        bool refused;
    };
    // A first argument that starts with a dash, even after leading spaces, is refused unless a
    // file of that name exists. Any second argument is refused, whatever it looks like. A short
    // argument without a dash, such as "ab", passes.
    const ProblemCase cases[] = {
        {{"kestrix"}, false},
        {{"kestrix_cmd", "/pkg/fw.scc"}, false},
        {{"kestrix_cmd", "-x.scc"}, false},  // a file of that name exists
        {{"kestrix_cmd", "-h"}, true},
        {{"kestrix_cmd", "--restore"}, true},
        {{"kestrix_cmd", "-"}, true},
        {{"kestrix_cmd", "  -y"}, true},  // leading spaces are not part of the path
        {{"kestrix_cmd", "/pkg/fw.scc", "--dry-run"}, true},
        {{"kestrix_cmd", "/pkg/fw.scc", "/pkg/other.scc"}, true},
        {{"kestrix_cmd", "ab"}, false},  // short arguments stay ignored by the start
    };
    for (const auto& example : cases) {
        // has_value() checks only whether a problem is reported, not its wording.
        EXPECT_EQ(commandLineProblem(example.arguments, existing).has_value(), example.refused)
            << example.arguments.back();
    }
}

// More than three characters are needed, counted as UTF-8 characters rather than bytes. Three
// umlauts take six bytes and are still too short, while a leading slash makes four characters.
TEST(CommandLineTest, OnlyArgumentsOfMoreThanThreeCharactersNameAFile) {
    EXPECT_FALSE(namesFirmwareFile(""));
    EXPECT_FALSE(namesFirmwareFile("abc"));
    EXPECT_TRUE(namesFirmwareFile("abcd"));
    EXPECT_FALSE(namesFirmwareFile("\xC3\xA4\xC3\xB6\xC3\xBC"));  // three characters, six bytes
    EXPECT_TRUE(namesFirmwareFile("/\xC3\xA4\xC3\xB6\xC3\xBC"));
}

TEST(ChecksumTest, ByteSumSentAndShownMostSignificantByteFirst) {
    const std::uint8_t abc[] = {0x61, 0x62, 0x63};
    // 0x61 + 0x62 + 0x63 = 97 + 98 + 99 = 294 = 0x126. As four bytes, most significant first, that
    // is 00 01 26 with a leading 00. The text form is lower-case hex pairs joined by single
    // spaces.
    EXPECT_EQ(firmwareChecksum(abc, 3), 294u);
    EXPECT_EQ(checksumBytes(294), (std::array<std::uint8_t, 4>{0x00, 0x00, 0x01, 0x26}));
    EXPECT_EQ(checksumText(294), "00 00 01 26");
    EXPECT_EQ(checksumText(0xA1B2C3D4), "a1 b2 c3 d4");
}

TEST(ChecksumTest, SumWrapsAroundInThirtyTwoBits) {
    // 0x1010102 bytes of 0xFF sum to 0x1000000FE, which leaves 0xFE in 32 bits.
    const std::size_t size = 0x1010102;
    std::vector<std::uint8_t> data(size, 0xFF);
    // This matches only if the sum is cut to 32 bits; a sum carried in a wider type would give
    // 0x1000000FE.
    EXPECT_EQ(firmwareChecksum(data.data(), size), 0xFEu);
}

TEST(MessageWindowTest, GrowsInFiveStepsOfAFifthAroundItsCentre) {
    // The target frame is 377 by 65 at (211, 267), so its centre is (211 + 188, 267 + 32) = (399,
    // 299). Each step adds 37 pixels on each side horizontally and 6 vertically, which are 377 and
    // 65 divided by ten and rounded down. The fifth frame is therefore 370 by 60, a few pixels
    // short of the target.
    const auto frames = zoomFrames(QRect(211, 267, 377, 65));
    // Steps of 2 * 37 and 2 * 6 pixels around the centre (399, 299).
    const QRect expected[] = {{362, 293, 74, 12},
                              {325, 287, 148, 24},
                              {288, 281, 222, 36},
                              {251, 275, 296, 48},
                              {214, 269, 370, 60}};
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i], expected[i]) << i;
    }
}

TEST(MessageWindowTest, CentringHalvesDownwards) {
    // (800 - 377) / 2 = 211.5 and (600 - 65) / 2 = 267.5 both round down to 211 and 267. A window
    // wider than the space gives -77 / 2 = -38.5, which becomes -39, not the -38 that C++ integer
    // division toward zero would give.
    EXPECT_EQ(centredPosition(800, 377), 211);
    EXPECT_EQ(centredPosition(600, 65), 267);
    EXPECT_EQ(centredPosition(300, 377), -39);  // -77 / 2 rounded down
}

TEST(FileDialogsTest, FilterEntriesBecomeQtNameFilters) {
    EXPECT_EQ(
        qtNameFilters("Device firmware(*.scc)|*.scc|Device firmware(new)(*.epf)|*.epf"),
        (QStringList{"Device firmware(*.scc) (*.scc)", "Device firmware(new)(*.epf) (*.epf)"}));
    EXPECT_EQ(qtNameFilters("Images|*.bin;*.scc"), (QStringList{"Images (*.bin *.scc)"}));
    EXPECT_EQ(defaultSuffix("*.bin"), "bin");
    EXPECT_EQ(defaultSuffix("bin"), "bin");
}

// Its handler throws for the user event type, as any handler might fail during event delivery.
class ThrowingObject final : public QObject {
public:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::User) {
            throw std::runtime_error("out of memory for the image");
        }
        return QObject::event(event);
    }
};

TEST(ToolApplicationTest, ExceptionFromAnEventHandlerIsShownInABox) {
    // Boxes are recorded instead of shown for as long as this object lives.
    testing::InstalledMessageBoxes boxes;
    ThrowingObject object;
    QEvent event(QEvent::User);
    // sendEvent delivers synchronously through the ToolApplication that the tests' main creates.
    // The exception therefore does not reach the test, and its box is already recorded when
    // sendEvent returns: exactly one box, with the exception's message as text and the application
    // name as caption.
    QCoreApplication::sendEvent(&object, &event);
    ASSERT_EQ(boxes->shown.size(), 1u);
    EXPECT_EQ(boxes->shown[0].text, "out of memory for the image");
    EXPECT_EQ(boxes->shown[0].caption, QCoreApplication::applicationName().toStdString());
}

}  // namespace
}  // namespace mfp::tool
