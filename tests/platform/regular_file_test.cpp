// Files a user names: only regular files of a sane size are read; pipes, devices, folders and
// files without a size are refused at once, without blocking.
#include "platform/regular_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/temporary_folder.h"

namespace mfp::platform {
namespace {

using mfp::testing::TemporaryFolder;

// One parameterised case: the test's name, a maker of the path, the size limit and the expected
// verdict.
struct FileCase {
    const char* name;
    // Makes the file to check in `folder`; returns its path.
    std::string (*make)(const TemporaryFolder& folder);
    std::uint64_t maxSize;
    FileCheck expected;
};

class RegularFileTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(RegularFileTest, AcceptsOnlyRegularFilesOfASaneSize) {
    const FileCase& c = GetParam();
    TemporaryFolder folder;
    // Each case gets its own folder, so names such as image.scc can repeat across cases.
    const std::string path = c.make(folder);
    EXPECT_EQ(checkRegularFile(path, c.maxSize), c.expected) << fileCheckText(c.expected);
}

// The limit is inclusive: four bytes with a limit of 4 pass, and five are TooLarge. The file
// /proc/version reports size 0 and is judged Empty.
const FileCase kFileCases[] = {
    {"regular", [](const TemporaryFolder& f) { return f.write("image.scc", "abc"); }, 1024,
     FileCheck::Accepted},
    {"exactly_the_limit", [](const TemporaryFolder& f) { return f.write("image.scc", "abcd"); }, 4,
     FileCheck::Accepted},
    {"one_byte_over_the_limit",
     [](const TemporaryFolder& f) { return f.write("image.scc", "abcde"); }, 4,
     FileCheck::TooLarge},
    {"link_to_a_regular_file",
     [](const TemporaryFolder& f) {
         f.write("image.scc", "abc");
         // The link itself is passed in; the case is accepted, so the check follows the link to
         // the regular file.
         std::filesystem::create_symlink(f.file("image.scc"), f.file("link.scc"));
         return f.file("link.scc");
     },
     1024, FileCheck::Accepted},
    {"empty", [](const TemporaryFolder& f) { return f.write("empty.scc", ""); }, 1024,
     FileCheck::Empty},
    {"missing", [](const TemporaryFolder& f) { return f.file("absent.scc"); }, 1024,
     FileCheck::CannotOpen},
    {"folder", [](const TemporaryFolder& f) { return f.path().string(); }, 1024,
     FileCheck::Folder},
    {"pipe_without_writer",
     [](const TemporaryFolder& f) {
         // A blocking open of a pipe that has no writer waits for one; the expected NotRegular
         // verdict shows that the check returns instead.
         const std::string path = f.file("pipe");
         // EXPECT rather than ASSERT, because an ASSERT cannot be used in a function that returns
         // a value.
         EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
         return path;
     },
     1024, FileCheck::NotRegular},
    {"link_to_dev_zero",
     [](const TemporaryFolder& f) {
         // With kNoLimit the size limit cannot refuse /dev/zero, so the refusal must come from its
         // being a device.
         std::filesystem::create_symlink("/dev/zero", f.file("zero.scc"));
         return f.file("zero.scc");
     },
     RegularFile::kNoLimit, FileCheck::NotRegular},
    {"file_without_a_size", [](const TemporaryFolder&) { return std::string("/proc/version"); },
     1024, FileCheck::Empty},
};

// Test names come from each case's name; gtest allows only letters, digits and underscores there,
// hence the underscored names.
INSTANTIATE_TEST_SUITE_P(Cases, RegularFileTest, ::testing::ValuesIn(kFileCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RegularFileReadTest, ReadsTheWholeFileAndTellsWhyAFileWasRefused) {
    TemporaryFolder folder;
    EXPECT_EQ(readRegularFile(folder.write("a.txt", "[A]\nk=1\n"), 100), "[A]\nk=1\n");
    FileCheck check = FileCheck::Accepted;
    // An empty file gives no content, and the optional out-parameter receives the reason.
    EXPECT_FALSE(readRegularFile(folder.write("b.txt", ""), 100, &check));
    EXPECT_EQ(check, FileCheck::Empty);
    // /dev/null is a character device and is refused as NotRegular.
    EXPECT_FALSE(readRegularFile("/dev/null", 100, &check));
    EXPECT_EQ(check, FileCheck::NotRegular);
}

TEST(RegularFileReadTest, AnOpenFileKeepsItsSizeAndReadsFromTheStart) {
    TemporaryFolder folder;
    int error = 0;
    FileCheck check = FileCheck::Accepted;
    // open takes the same limit as the check and reports both the verdict and the errno.
    auto file = RegularFile::open(folder.write("image.scc", "12345"), 10, &check, &error);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->size(), 5u);
    char buffer[8] = {};
    std::uint64_t got = 0;
    // The buffer is larger than the file, so got reports the 5 bytes read from offset 0.
    EXPECT_TRUE(file->read(buffer, sizeof buffer, got));
    EXPECT_EQ(got, 5u);
    EXPECT_EQ(std::string(buffer, got), "12345");

    EXPECT_FALSE(RegularFile::open(folder.file("absent"), 10, &check, &error));
    EXPECT_EQ(check, FileCheck::CannotOpen);
    // A missing file is CannotOpen, with the errno of the failed open, ENOENT.
    EXPECT_EQ(error, ENOENT);
}

}  // namespace
}  // namespace mfp::platform
