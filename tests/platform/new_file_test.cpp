// Files created anew: whole at their place or not there at all, never written through what
// stands at the path (a link, a folder, a pipe), and nothing left beside them.
#include "platform/new_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "tests/support/temporary_folder.h"

namespace mfp::platform {
namespace {

using mfp::testing::TemporaryFolder;

// Counts every entry in the folder, links and subfolders included, so the tests can tell that
// nothing was left beside the target.
std::size_t entries(const std::filesystem::path& folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) {
        ++count;
    }
    return count;
}

// Hands writeNewFile the same bytes as two parts, so "ab" must arrive as "abab"; a file holding
// only "ab" would show that a part was dropped.
bool write(const std::string& path, const std::string& text, NewFileMode mode) {
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                              text.size());
    return writeNewFile(path, {bytes, bytes}, mode);
}

TEST(NewFileTest, BothModesWriteEveryPartIntoANewFile) {
    // Each mode gets a fresh folder of its own, so the entry count of 1 covers only that mode's
    // run.
    for (const NewFileMode mode : {NewFileMode::Exclusive, NewFileMode::Replace}) {
        TemporaryFolder folder;
        ASSERT_TRUE(write(folder.file("dump.bin"), "ab", mode));
        EXPECT_EQ(folder.read("dump.bin"), "abab");
        EXPECT_EQ(entries(folder.path()), 1u) << "something was left beside the file";
    }
}

TEST(NewFileTest, ExclusiveNeverReplacesAndLeavesNothingBeside) {
    TemporaryFolder folder;
    folder.write("backup.bin", "the only copy");
    EXPECT_FALSE(write(folder.file("backup.bin"), "new", NewFileMode::Exclusive));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(folder.read("backup.bin"), "the only copy");
    // The link points at a name that does not exist; an exclusive create must not follow it, so
    // "nowhere" has to stay absent.
    std::filesystem::create_symlink(folder.file("nowhere"), folder.path() / "dangling.bin");
    EXPECT_FALSE(write(folder.file("dangling.bin"), "new", NewFileMode::Exclusive));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "nowhere"));
    // The two entries are backup.bin and dangling.bin; a third one would be something left behind
    // by the refused writes.
    EXPECT_EQ(entries(folder.path()), 2u);
}

TEST(NewFileTest, ReplaceTakesTheFilesPlaceAndRefusesWhatIsNoRegularFile) {
    TemporaryFolder folder;
    folder.write("Prnu.dat", "an earlier measurement that is longer");
    // The earlier content is longer than "newnew", so reading back exactly "newnew" shows that no
    // tail of it survived.
    ASSERT_TRUE(write(folder.file("Prnu.dat"), "new", NewFileMode::Replace));
    EXPECT_EQ(folder.read("Prnu.dat"), "newnew");

    const std::string victim = folder.write("victim.txt", "keep me");
    std::filesystem::create_symlink(victim, folder.path() / "link.dat");
    // The link points at an existing file; the refusal with ELOOP, and victim.txt still holding
    // "keep me" below, show that Replace never writes through a link.
    EXPECT_FALSE(write(folder.file("link.dat"), "x", NewFileMode::Replace));
    EXPECT_EQ(errno, ELOOP);
    std::filesystem::create_directory(folder.path() / "folder.dat");
    EXPECT_FALSE(write(folder.file("folder.dat"), "x", NewFileMode::Replace));
    EXPECT_EQ(errno, EISDIR);
    ASSERT_EQ(::mkfifo(folder.file("pipe.dat").c_str(), 0600), 0);
    EXPECT_FALSE(write(folder.file("pipe.dat"), "x", NewFileMode::Replace));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(folder.read("victim.txt"), "keep me");
    EXPECT_TRUE(std::filesystem::is_symlink(folder.path() / "link.dat"));
    // The five entries are Prnu.dat, victim.txt, link.dat, folder.dat and pipe.dat.
    EXPECT_EQ(entries(folder.path()), 5u) << "something was left beside a refused path";
}

TEST(NewFileTest, AFolderThatCannotBeWrittenIntoGetsNoFile) {
    // Folder permission bits do not stop root, so the EACCES expected below could not happen.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes into any folder";
    }
    TemporaryFolder folder;
    std::filesystem::create_directory(folder.path() / "locked");
    // Read and search rights without write: the folder can be entered, but no entry can be created
    // in it.
    std::filesystem::permissions(folder.path() / "locked", std::filesystem::perms::owner_read |
                                                               std::filesystem::perms::owner_exec);
    EXPECT_FALSE(write(folder.file("locked/dump.bin"), "x", NewFileMode::Exclusive));
    EXPECT_EQ(errno, EACCES);
    // The checks above are EXPECT rather than ASSERT, so this restore runs even when one of them
    // fails.
    std::filesystem::permissions(folder.path() / "locked", std::filesystem::perms::owner_all);
}

}  // namespace
}  // namespace mfp::platform
