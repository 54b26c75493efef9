// Talmor_Print against a recording print spooler: which printer is opened, the defaults it is
// given, the document and page it gets, and how each failure ends.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/printing.h"
#include "settings/orvella.h"
#include "tests/support/bitmap_bytes.h"

namespace orvella {
namespace {

namespace platform = mfp::platform;

// What the spooler refuses; everything else succeeds.
struct SpoolerBehaviour {
    // Names the spooler will open. openPrinter matches them exactly, so a name that lacks its
    // prefix, as in FailsWithoutEitherPrinter, is refused.
    std::set<std::string> printers = {"Sorrel SX-2200MFP", "Sorrel SX-2300MFP"};
    // Each flag is the result its step returns. A test turns one off to make that step fail, and
    // every other step keeps succeeding.
    bool readDefaults = true;
    bool startDocument = true;
    bool startPage = true;
    bool stretch = true;
    bool end = true;
};

// What the fakes saw, shared by the printer and the document through references: the ordered event
// log, the last defaults written, and the header size and pixel bytes handed to the stretch.
struct Recording {
    std::vector<std::string> events;
    platform::PrintDefaults written;
    std::size_t infoSize = 0;
    std::vector<std::uint8_t> pixels;
};

// The page size the fake document reports. A successful print is expected to stretch the bitmap
// from 0,0 over exactly this width and height.
constexpr platform::PageSize kSheet{4961, 7016};

// A fake document that logs each call into the shared recording and answers with the matching
// behaviour flag. It holds references, so the spooler that owns both must outlive it.
class RecordingDocument final : public platform::PrintDocument {
public:
    RecordingDocument(const SpoolerBehaviour& behaviour, Recording& recording)
        : behaviour_(behaviour), recording_(recording) {}
    // Logging the destruction lets the tests check that the document is released before the
    // printer.
    ~RecordingDocument() override { recording_.events.emplace_back("document closed"); }

    bool startPage() override { return note("startPage", behaviour_.startPage); }
    platform::PageSize physicalPageSize() override { return kSheet; }
    bool stretchBitmap(const platform::BitmapView& bitmap,
                       const platform::PageRectangle& destination) override {
        // Copies the header size and the pixels so the test can compare them after the call has
        // returned.
        recording_.infoSize = bitmap.info.size();
        recording_.pixels.assign(bitmap.pixels.begin(), bitmap.pixels.end());
        // The event text carries the destination rectangle, for example "stretch 0,0 4961x7016"
        // for a drawing over the whole sheet.
        return note("stretch " + std::to_string(destination.x) + "," +
                        std::to_string(destination.y) + " " + std::to_string(destination.width) +
                        "x" + std::to_string(destination.height),
                    behaviour_.stretch);
    }
    // endPage and abort always succeed; only their place in the log is checked.
    bool endPage() override { return note("endPage", true); }
    void abort() override { note("abort", true); }
    bool end() override { return note("end", behaviour_.end); }

private:
    // Appends the event and passes the result through, so every overridden step is logged whatever
    // it returns.
    bool note(std::string event, bool result) {
        recording_.events.emplace_back(std::move(event));
        return result;
    }

    const SpoolerBehaviour& behaviour_;
    Recording& recording_;
};

// A fake printer handed out by the spooler. It logs each call and creates a RecordingDocument that
// shares the same behaviour and recording.
class RecordingPrinter final : public platform::Printer {
public:
    RecordingPrinter(const SpoolerBehaviour& behaviour, Recording& recording)
        : behaviour_(behaviour), recording_(recording) {}
    ~RecordingPrinter() override { recording_.events.emplace_back("printer closed"); }

    bool readDefaults(platform::PrintDefaults& defaults) override {
        recording_.events.emplace_back("readDefaults");
        // Fills in the defaults even when it reports the read as failed. A caller that wrote them
        // back anyway would then show up as a writeDefaults event.
        defaults = {3, platform::kPaperLetter, 0};
        return behaviour_.readDefaults;
    }
    bool writeDefaults(const platform::PrintDefaults& defaults) override {
        recording_.events.emplace_back("writeDefaults");
        // Keeps only the last write, which the media type test reads after each call.
        recording_.written = defaults;
        return true;
    }
    std::unique_ptr<platform::PrintDocument> startDocument(const std::string& name) override {
        recording_.events.emplace_back("startDocument " + name);
        // A refused document returns null after the attempt has been logged.
        if (!behaviour_.startDocument) {
            return nullptr;
        }
        return std::make_unique<RecordingDocument>(behaviour_, recording_);
    }

private:
    const SpoolerBehaviour& behaviour_;
    Recording& recording_;
};

// The spooler installed for each test. It logs every open attempt, refused names included, and
// owns the behaviour and recording that the printer and document refer to.
class RecordingSpooler final : public platform::PrintSpooler {
public:
    std::unique_ptr<platform::Printer> openPrinter(const std::string& name) override {
        recording.events.emplace_back("open " + name);
        // An unknown name gives null, which Talmor_Print must answer by trying its next name or by
        // failing.
        if (!behaviour.printers.contains(name)) {
            return nullptr;
        }
        return std::make_unique<RecordingPrinter>(behaviour, recording);
    }

    SpoolerBehaviour behaviour;
    Recording recording;
};

class TalmorPrintTest : public ::testing::Test {
protected:
    // Installs the fake spooler and keeps the previous one for TearDown. It then writes the bitmap
    // to a temp file named after the process id.
    void SetUp() override {
        spooler = std::make_shared<RecordingSpooler>();
        previous_ = platform::setPrintSpooler(spooler);
        path = std::filesystem::temp_directory_path() /
               ("talmor_print_test_" + std::to_string(::getpid()) + ".bmp");
        mfp::testing::writeFile(path, mfp::testing::bitmapFileBytes(bitmap));
    }
    void TearDown() override {
        // Restores the spooler so that later tests don't see this fixture's fake.
        platform::setPrintSpooler(previous_);
        std::filesystem::remove(path);
    }

    std::vector<std::string>& events() { return spooler->recording.events; }

    // A 3x2 bitmap at 24 bits: each row is 3 pixels of 3 bytes, 9 bytes padded to 12. That puts
    // zeros at bytes 9 to 11 and 21 to 23 of the 24.
    const mfp::testing::BitmapSpec bitmap{
        .width = 3, .height = 2, .bitCount = 24, .pixels = {1,  2,  3,  4,  5,  6,  7,  8,
                                                            9,  0,  0,  0,  10, 11, 12, 13,
                                                            14, 15, 16, 17, 18, 0,  0,  0}};
    std::shared_ptr<RecordingSpooler> spooler;
    std::filesystem::path path;

private:
    std::shared_ptr<platform::PrintSpooler> previous_;
};

TEST_F(TalmorPrintTest, DrawsTheBitmapOverTheWholeSheetOfOnePageOnTheFirstPrinter) {
    // Index 3 is the media index, so the written defaults below expect a mediaType of 256 + 3.
    EXPECT_EQ(Talmor_Print(path.c_str(), 3), 1);
    // The full order of calls: open the first name, read then write the defaults, start a document
    // named Demo with one page, then release the objects in the reverse order of their creation.
    const std::vector<std::string> expected = {"open Sorrel SX-2200MFP",
                                               "readDefaults",
                                               "writeDefaults",
                                               "startDocument Demo",
                                               "startPage",
                                               "stretch 0,0 4961x7016",
                                               "endPage",
                                               "end",
                                               "document closed",
                                               "printer closed"};
    EXPECT_EQ(events(), expected);
    // All three fields differ from the {3, kPaperLetter, 0} that readDefaults supplied, so
    // Talmor_Print sets them instead of passing the read values through.
    EXPECT_EQ(spooler->recording.written,
              (platform::PrintDefaults{1, platform::kPaperA4, 256 + 3}));
    EXPECT_EQ(spooler->recording.infoSize, 40u);
    // The pixel bytes arrive unchanged, row padding included.
    EXPECT_EQ(spooler->recording.pixels, bitmap.pixels);
}

TEST_F(TalmorPrintTest, UsesTheSecondNameWhenTheFirstDoesNotOpen) {
    // Only the second name can open, so the log shows the failed first attempt before it.
    spooler->behaviour.printers = {"Sorrel SX-2300MFP"};
    EXPECT_EQ(Talmor_Print(path.c_str(), 0), 1);
    ASSERT_GE(events().size(), 3u);
    EXPECT_EQ(events()[0], "open Sorrel SX-2200MFP");
    EXPECT_EQ(events()[1], "open Sorrel SX-2300MFP");
    EXPECT_EQ(events()[2], "readDefaults");
}

TEST_F(TalmorPrintTest, FailsWithoutEitherPrinter) {
    // Neither entry matches a tried name exactly. The log shows two open attempts and nothing
    // after them.
    spooler->behaviour.printers = {"Sorrel SX-2400MFP", "SX-2200MFP"};
    EXPECT_EQ(Talmor_Print(path.c_str(), 0), -2);
    const std::vector<std::string> expected = {"open Sorrel SX-2200MFP", "open Sorrel SX-2300MFP"};
    EXPECT_EQ(events(), expected);
}

TEST_F(TalmorPrintTest, AFileThatIsNoBitmapOpensNoPrinter) {
    // A header that is not a bitmap's. Like the missing file and the null path, it fails before
    // the spooler is touched, so the log stays empty.
    mfp::testing::writeFile(path, {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(Talmor_Print(path.c_str(), 0), -2);
    EXPECT_EQ(Talmor_Print((path.string() + ".missing").c_str(), 0), -2);
    EXPECT_EQ(Talmor_Print(nullptr, 0), -2);
    EXPECT_TRUE(events().empty());
}

TEST_F(TalmorPrintTest, DefaultsThatCannotBeReadAreNotWritten) {
    // With the read refused the print still succeeds, but nothing is written back.
    spooler->behaviour.readDefaults = false;
    EXPECT_EQ(Talmor_Print(path.c_str(), 0), 1);
    EXPECT_EQ(std::count(events().begin(), events().end(), "writeDefaults"), 0);
}

TEST_F(TalmorPrintTest, MediaTypeIsTheFirstUserTypePlusTheIndexIn32Bits) {
    // Index 7 gives 256 + 7 = 263 and -1 gives 255. INT32_MAX gives 0x7FFFFFFF + 0x100 =
    // 0x800000FF, so the sum wraps in 32 unsigned bits instead of being clamped.
    for (const auto& [index, type] : {std::pair<std::int32_t, std::uint32_t>{0, 256},
                                      {7, 263},
                                      {-1, 255},
                                      {INT32_MAX, 0x800000FFu}}) {
        // Each pass is a full print. The recording keeps only the last defaults written, so each
        // check sees the value from its own call.
        EXPECT_EQ(Talmor_Print(path.c_str(), index), 1);
        EXPECT_EQ(spooler->recording.written.mediaType, type) << index;
    }
}

// A spooler that refuses one step.
SpoolerBehaviour refusing(bool SpoolerBehaviour::*step) {
    // The step is a pointer to one bool member; every other step keeps its default of succeeding.
    SpoolerBehaviour behaviour;
    behaviour.*step = false;
    return behaviour;
}

// One failing step: its test name, the spooler behaviour, and the log expected after
// "startDocument Demo".
struct FailureCase {
    std::string name;
    SpoolerBehaviour behaviour;
    std::vector<std::string> eventsAfterStartDocument;

    // Lets gtest print the case by its name instead of its bytes.
    friend void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }
};

class TalmorPrintFailureTest : public TalmorPrintTest,
                               public ::testing::WithParamInterface<FailureCase> {};

TEST_P(TalmorPrintFailureTest, ReportsMinusTwoAndClosesWhatItOpened) {
    // The whole behaviour is replaced, so the printer list is the default one and the first name
    // opens.
    spooler->behaviour = GetParam().behaviour;
    EXPECT_EQ(Talmor_Print(path.c_str(), 0), -2);
    // The events up to startDocument are the same in every case, so only the tail is compared.
    const auto start = std::find(events().begin(), events().end(), "startDocument Demo");
    ASSERT_NE(start, events().end());
    EXPECT_EQ(std::vector<std::string>(start + 1, events().end()),
              GetParam().eventsAfterStartDocument);
}

// The expected tails: a refused document closes only the printer, and a refused page ends the
// document without endPage. A failed stretch aborts but still ends the page and the document. A
// refused end fails although the page was fully drawn. Each case closes whatever it opened.
INSTANTIATE_TEST_SUITE_P(
    Steps, TalmorPrintFailureTest,
    ::testing::Values(FailureCase{"DocumentRefused", refusing(&SpoolerBehaviour::startDocument), {"printer closed"}},
                      FailureCase{"PageRefused",
                                  refusing(&SpoolerBehaviour::startPage),
                                  {"startPage", "end", "document closed", "printer closed"}},
                      FailureCase{"StretchFailsAndTheDocumentIsAborted",
                                  refusing(&SpoolerBehaviour::stretch),
                                  {"startPage", "stretch 0,0 4961x7016", "abort", "endPage", "end",
                                   "document closed", "printer closed"}},
                      FailureCase{"PageDrawnButNeverTakenByThePrinter",
                                  refusing(&SpoolerBehaviour::end),
                                  {"startPage", "stretch 0,0 4961x7016", "endPage", "end",
                                   "document closed", "printer closed"}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace orvella
