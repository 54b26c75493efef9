// Talmor_Print through a real CUPS scheduler of the test's own: the page that reaches the
// printer's output file, the job's settings, and the failures the scheduler reports.
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "settings/orvella.h"
#include "tests/support/bitmap_bytes.h"
#include "tests/support/private_cups_scheduler.h"

namespace orvella {
namespace {

using mfp::testing::PrivateCupsScheduler;
using mfp::testing::runProgram;

// Colours are 0xRRGGBB, the form Picture::at returns.
constexpr std::uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF;

// 2 x 2 pixels, stored bottom row first: red and green on top, blue and white below.
mfp::testing::BitmapSpec quadrants() {
    // Bitmap pixels are blue, green, red, and each row is padded from 6 to 8 bytes. The first row
    // stored is the bottom row: FF 00 00 is blue, then white. The second row is 00 00 FF, which is
    // red, then 00 FF 00, which is green.
    return {.width = 2,
            .height = 2,
            .bitCount = 24,
            .pixels = {0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0, 0xFF, 0, 0, 0}};
}

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;

    // x and y are fractions of the picture. The index is (row × width + column) × 3. For example,
    // 0.999 across 100 pixels gives column 99.
    [[nodiscard]] std::uint32_t at(double x, double y) const {
        const auto index =
            (static_cast<std::size_t>(y * height) * width + static_cast<std::size_t>(x * width)) *
            3;
        return static_cast<std::uint32_t>(rgb[index]) << 16 | rgb[index + 1] << 8 | rgb[index + 2];
    }
};

// The first page of a PDF file rendered at a low resolution.
Picture render(const std::filesystem::path& pdf) {
    // With -singlefile, pdftoppm writes only the first page, to prefix.ppm, with no page number
    // added. At 18 dpi, an A4 page is about 149 by 211 pixels.
    const std::filesystem::path prefix = pdf.parent_path() / "render";
    runProgram({mfp::testing::findProgram("pdftoppm"), "-r", "18", "-singlefile", pdf.string(),
                prefix.string()});
    std::ifstream file(prefix.string() + ".ppm", std::ios::binary);
    std::string magic;
    int maximum = 0;
    Picture picture;
    // Reads the PPM header: magic, width, height and maximum value. get() then skips the single
    // whitespace byte before the binary pixels. On any failure, an empty Picture with width 0 is
    // returned, which the test rejects.
    file >> magic >> picture.width >> picture.height >> maximum;
    file.get();
    picture.rgb.resize(static_cast<std::size_t>(picture.width) * picture.height * 3);
    file.read(reinterpret_cast<char*>(picture.rgb.data()),
              static_cast<std::streamsize>(picture.rgb.size()));
    if (magic != "P6" || !file) {
        return {};
    }
    return picture;
}

struct Job {
    int id = 0;
    std::string title;
    ipp_jstate_t state = IPP_JSTATE_PENDING;
};

// The request asks for all jobs of all users, so completed and canceled jobs are listed too. The
// fields are copied out before cupsFreeJobs releases the array.
std::vector<Job> jobsOf(const char* queue) {
    cups_job_t* jobs = nullptr;
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue, 0, CUPS_WHICHJOBS_ALL);
    std::vector<Job> result;
    for (int i = 0; i < count; ++i) {
        result.push_back({jobs[i].id, jobs[i].title, jobs[i].state});
    }
    cupsFreeJobs(count, jobs);
    return result;
}

// The job's settings as the scheduler keeps them.
std::map<std::string, std::string> jobSettings(int jobId) {
    // Sends a Get-Job-Attributes request for the job's URI. Only attributes present in the
    // response enter the map, so a missing one makes at() throw in the test.
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0,
                     "/jobs/%d", jobId);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
    std::map<std::string, std::string> settings;
    for (const char* name : {"job-name", "copies", "media", "media-type"}) {
        ipp_attribute_t* attribute = ippFindAttribute(response, name, IPP_TAG_ZERO);
        char text[256] = "";
        if (attribute != nullptr) {
            ippAttributeString(attribute, text, sizeof text);
            settings[name] = text;
        }
    }
    ippDelete(response);
    return settings;
}

class PrintThroughCupsTest : public ::testing::Test {
protected:
    // One scheduler serves the whole suite. If parts are missing, nothing starts and every SetUp
    // skips. A start failure is kept and asserted in each test.
    static void SetUpTestSuite() {
        missing_ = PrivateCupsScheduler::missingParts();
        if (!missing_.empty()) {
            return;
        }
        // A job that has not finished by then is taken as handed over, which these tests
        // would report as a missing page.
        ::setenv("MFP_PRINT_WAIT_SECONDS", "30", 1);
        scheduler_ = new PrivateCupsScheduler;
        scheduler_->start(startError_);
    }

    static void TearDownTestSuite() {
        delete scheduler_;
        scheduler_ = nullptr;
    }

    // Each test gets its own folder, named after the test, inside the scheduler's folder. The
    // bitmap is written fresh for each test, so a test that rewrites it does not affect the
    // others.
    void SetUp() override {
        if (!missing_.empty()) {
            GTEST_SKIP() << "CUPS printing is not fully installed here (missing: " << missing_
                         << "); scripts/install-deps.sh installs it";
        }
        ASSERT_TRUE(startError_.empty()) << startError_;
        output =
            scheduler_->folder() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::create_directory(output);
        ::chmod(output.c_str(), 0755);
        bitmap = output / "picture.bmp";
        mfp::testing::writeFile(bitmap, mfp::testing::bitmapFileBytes(quadrants()));
    }

    // Queues are removed after each test, so a queue left by one test cannot receive the next
    // test's job.
    void TearDown() override {
        for (const auto& queue : queues_) {
            scheduler_->removeQueue(queue);
        }
        if (HasFailure() && scheduler_ != nullptr) {
            std::cout << "scheduler log:\n" << scheduler_->errorLog();
        }
    }

    // The name is recorded for removal only after the queue was actually added, because ASSERT
    // returns early.
    void addQueue(const std::string& queue, const std::string& description,
                  const std::filesystem::path& file) {
        std::string error;
        ASSERT_TRUE(scheduler_->addQueue(queue, description, file, error)) << error;
        queues_.push_back(queue);
    }

    std::filesystem::path output;
    std::filesystem::path bitmap;
    static inline PrivateCupsScheduler* scheduler_ = nullptr;

private:
    static inline std::string missing_;
    static inline std::string startError_;
    std::vector<std::string> queues_;
};

// The call passes 3, and the job's media-type is expected to read user-3. Copies stays 1, and the
// media is A4.
TEST_F(PrintThroughCupsTest, OneA4PageWithTheBitmapOverTheWholeSheet) {
    addQueue("Sorrel_SX-2300MFP", "Sorrel SX-2300MFP", output / "page.pdf");
    ASSERT_EQ(Talmor_Print(bitmap.c_str(), 3), 1);

    std::string info;
    ASSERT_EQ(
        runProgram({mfp::testing::findProgram("pdfinfo"), (output / "page.pdf").string()}, &info),
        0)
        << info;
    EXPECT_TRUE(std::regex_search(info, std::regex("Pages: +1\n"))) << info;
    // A4 is 595 × 842 pts, to the nearest point. The pattern accepts 841 or 842 with any fraction.
    EXPECT_TRUE(std::regex_search(info, std::regex("Page size: +595\\.?[0-9]* x 84[12]\\.?[0-9]* "
                                                   "pts \\(A4\\)")))
        << info;

    // Upright and unmirrored, edge to edge.
    const Picture page = render(output / "page.pdf");
    // Red top-left and green top-right show the image is not mirrored. Red above blue shows it is
    // not upside down. The colours at (0, 0) and (0.999, 0.999) show it reaches both corners.
    ASSERT_GT(page.width, 0);
    EXPECT_EQ(page.at(0.25, 0.25), kRed);
    EXPECT_EQ(page.at(0.75, 0.25), kGreen);
    EXPECT_EQ(page.at(0.25, 0.75), kBlue);
    EXPECT_EQ(page.at(0.75, 0.75), kWhite);
    EXPECT_EQ(page.at(0.0, 0.0), kRed);
    EXPECT_EQ(page.at(0.999, 0.999), kWhite);

    const std::vector<Job> jobs = jobsOf("Sorrel_SX-2300MFP");
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].state, IPP_JSTATE_COMPLETED);
    const auto settings = jobSettings(jobs[0].id);
    EXPECT_EQ(settings.at("job-name"), "Demo");
    EXPECT_EQ(settings.at("copies"), "1");
    EXPECT_EQ(settings.at("media"), "iso_a4_210x297mm");
    EXPECT_EQ(settings.at("media-type"), "user-3");
}

// The 2200 queue, which was added second, receives the job. The choice follows the order of names
// Talmor_Print tries, not the order the queues were added.
TEST_F(PrintThroughCupsTest, TheFirstPrinterNameWinsOverTheSecond) {
    addQueue("Sorrel_SX-2300MFP", "Sorrel SX-2300MFP", output / "second.pdf");
    addQueue("Sorrel_SX-2200MFP", "Sorrel SX-2200MFP", output / "first.pdf");
    ASSERT_EQ(Talmor_Print(bitmap.c_str(), 0), 1);
    EXPECT_TRUE(std::filesystem::exists(output / "first.pdf"));
    EXPECT_FALSE(std::filesystem::exists(output / "second.pdf"));
}

// With neither name present, the result is −2 and the scheduler records no job.
TEST_F(PrintThroughCupsTest, NoPrinterOfEitherNameMeansNoJob) {
    addQueue("Sorrel_SX-2400MFP", "Sorrel SX-2400MFP", output / "other.pdf");
    EXPECT_EQ(Talmor_Print(bitmap.c_str(), 0), -2);
    EXPECT_TRUE(jobsOf("Sorrel_SX-2400MFP").empty());
}

// The printer cannot write into a folder that does not exist. The job must end canceled rather
// than wait, and the call returns −2.
TEST_F(PrintThroughCupsTest, AJobThePrinterStopsIsAFailureAndDoesNotStayQueued) {
    addQueue("Sorrel_SX-2300MFP", "Sorrel SX-2300MFP", output / "no-such-folder" / "page.pdf");
    EXPECT_EQ(Talmor_Print(bitmap.c_str(), 0), -2);
    const std::vector<Job> jobs = jobsOf("Sorrel_SX-2300MFP");
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].state, IPP_JSTATE_CANCELED);
}

// A stopped queue would hold the job. The expected canceled state shows the job was not left to
// print once the queue restarts.
TEST_F(PrintThroughCupsTest, AStoppedQueueIsAFailureAndKeepsNoJobForLater) {
    addQueue("Sorrel_SX-2300MFP", "Sorrel SX-2300MFP", output / "page.pdf");
    ASSERT_TRUE(scheduler_->stopQueue("Sorrel_SX-2300MFP"));
    EXPECT_EQ(Talmor_Print(bitmap.c_str(), 0), -2);
    const std::vector<Job> jobs = jobsOf("Sorrel_SX-2300MFP");
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].state, IPP_JSTATE_CANCELED);
}

// The failure happens before any page is produced: no PDF file appears, and the job ends canceled.
TEST_F(PrintThroughCupsTest, ABitmapThatCannotBeDrawnCancelsTheDocument) {
    auto spec = quadrants();
    spec.compression = 1;  // run-length encoded pixels are not drawn
    mfp::testing::writeFile(bitmap, mfp::testing::bitmapFileBytes(spec));
    addQueue("Sorrel_SX-2300MFP", "Sorrel SX-2300MFP", output / "page.pdf");
    EXPECT_EQ(Talmor_Print(bitmap.c_str(), 0), -2);
    EXPECT_FALSE(std::filesystem::exists(output / "page.pdf"));
    const std::vector<Job> jobs = jobsOf("Sorrel_SX-2300MFP");
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].state, IPP_JSTATE_CANCELED);
}

}  // namespace
}  // namespace orvella
