// Folders: the executable's folder as the program was started (links not followed), the
// stand-ins for the Windows folders with their overrides, and Windows-form paths.
#include "platform/folders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/process.h"
#include "tests/support/temporary_folder.h"

namespace mfp::platform {
namespace {

using mfp::testing::ScopedCurrentFolder;
using mfp::testing::ScopedEnvironment;
using mfp::testing::TemporaryFolder;

struct JoinCase {
    const char* directory;
    const char* name;
    const char* expected;
};

// A separator is added only when the directory does not already end in one. An empty directory
// returns the name unchanged, and an empty name still gets the trailing separator.
TEST(FoldersTest, JoinPathAddsOneSeparator) {
    const JoinCase cases[] = {
        {"/pkg", "hx5500z.ini", "/pkg/hx5500z.ini"},
        {"/pkg/", "hx5500z.ini", "/pkg/hx5500z.ini"},
        {"/", "hx5500z.ini", "/hx5500z.ini"},
        {"", "hx5500z.ini", "hx5500z.ini"},
        {"/pkg", "", "/pkg/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(joinPath(c.directory, c.name), c.expected) << c.directory << " + " << c.name;
    }
}

// A drive letter of any letter or case stands for the root folder, and a drive with no path maps
// to that folder itself. The override's trailing slash does not double up. Paths without a drive
// only have their backslashes turned into slashes.
TEST(FoldersTest, PlatformPathMapsTheDriveAndTheSeparators) {
    ScopedEnvironment environment;
    environment.set("MFP_ROOT_DIR", "/srv/mfp-root/");
    const std::pair<const char*, const char*> cases[] = {
        {"c:\\NerioInitNVRam.ini", "/srv/mfp-root/NerioInitNVRam.ini"},
        {"C:\\SendNVRamData.txt", "/srv/mfp-root/SendNVRamData.txt"},
        {"c:/NVRamDataFromScanner.txt", "/srv/mfp-root/NVRamDataFromScanner.txt"},
        {"d:\\sub\\file.txt", "/srv/mfp-root/sub/file.txt"},
        {"c:\\", "/srv/mfp-root"},
        {"c:", "/srv/mfp-root"},
        {"/tmp\\ombra\\firmDebug.txt", "/tmp/ombra/firmDebug.txt"},
        {"/pkg\\kestrix_cmd", "/pkg/kestrix_cmd"},
        {"relative\\name", "relative/name"},
        {"/already/platform", "/already/platform"},
    };
    for (const auto& [windowsPath, expected] : cases) {
        EXPECT_EQ(platformPath(windowsPath), expected) << windowsPath;
    }
}

// Trailing slashes are removed from every override, including the doubled one in TMPDIR.
TEST(FoldersTest, OverridesMoveEachFolder) {
    ScopedEnvironment environment;
    environment.set("MFP_SYSTEM_DIR", "/opt/firmware/");
    environment.set("MFP_ROOT_DIR", "/srv/root");
    environment.set("MFP_WINDOWS_DIR", "/srv/windows");
    environment.set("TMPDIR", "/scratch//");
    EXPECT_EQ(systemFolder(), "/opt/firmware");
    EXPECT_EQ(rootFolder(), "/srv/root");
    EXPECT_EQ(windowsFolder(), "/srv/windows");
    EXPECT_EQ(temporaryFolder(), "/scratch");
}

// The Windows folder has no default of its own and follows the root folder. An empty TMPDIR counts
// as unset and gives /tmp.
TEST(FoldersTest, DefaultsWithoutOverrides) {
    ScopedEnvironment environment;
    for (const char* name : {"MFP_SYSTEM_DIR", "MFP_ROOT_DIR", "MFP_WINDOWS_DIR", "TMPDIR"}) {
        environment.unset(name);
    }
    EXPECT_EQ(systemFolder(), MFP_INSTALL_PREFIX "/lib/mfp/firmware");
    EXPECT_EQ(rootFolder(), "/var/lib/mfp");
    EXPECT_EQ(windowsFolder(), "/var/lib/mfp");
    EXPECT_EQ(temporaryFolder(), "/tmp");
    environment.set("MFP_ROOT_DIR", "/srv/root");
    EXPECT_EQ(windowsFolder(), "/srv/root") << "the Windows folder follows the root folder";
    environment.set("TMPDIR", "");
    EXPECT_EQ(temporaryFolder(), "/tmp");
}

TEST(FoldersTest, CurrentDirectoryIsTheProcesssOne) {
    TemporaryFolder folder;
    ScopedCurrentFolder current(folder.path());
    EXPECT_EQ(currentDirectory(), folder.path().string());
}

// A package folder holding a link to the real program elsewhere, as a firmware package does.
class ExecutablePathTest : public ::testing::Test {
protected:
    // realProgram receives the path returned by write. The script is made executable for its
    // owner, and the package folder holds only a link to it.
    void SetUp() override {
        realProgram = folder.write("installed/bin/kestrix", "#!/bin/sh\n");
        std::filesystem::permissions(realProgram, std::filesystem::perms::owner_all);
        std::filesystem::create_directory(folder.file("package"));
        std::filesystem::create_symlink(realProgram, folder.file("package/kestrix_cmd"));
    }
    // Clears the stored path so later tests fall back to the process image instead of this test's
    // link.
    void TearDown() override { setExecutablePathFromArgv0(nullptr); }

    TemporaryFolder folder;
    std::string realProgram;
};

// The relative start path is completed from the current folder. The link itself is not followed,
// so the package folder is reported and not installed/bin.
TEST_F(ExecutablePathTest, RelativeStartPathThroughALinkStaysInTheLinksFolder) {
    ScopedCurrentFolder current(folder.path());
    setExecutablePathFromArgv0("package/kestrix_cmd");
    EXPECT_EQ(executablePath(), folder.file("package/kestrix_cmd"));
    EXPECT_EQ(executableDirectory(), folder.file("package"));
}

// Dot and dot-dot components collapse. A linked folder in the middle of the path resolves to its
// target, while the final link to the program is kept.
TEST_F(ExecutablePathTest, DotComponentsAndLinkedFoldersAreResolved) {
    std::filesystem::create_directory_symlink(folder.file("package"), folder.file("alias"));
    ScopedCurrentFolder current(folder.path() / "installed");
    setExecutablePathFromArgv0("./../package/../package/kestrix_cmd");
    EXPECT_EQ(executableDirectory(), folder.file("package"));
    setExecutablePathFromArgv0((folder.path() / "alias/kestrix_cmd").c_str());
    EXPECT_EQ(executablePath(), folder.file("package/kestrix_cmd"));
}

// PATH entries are tried in order. The missing first folder is skipped and the package folder
// matches before /usr/bin.
TEST_F(ExecutablePathTest, BareNameIsLookedUpInPath) {
    ScopedEnvironment environment;
    environment.set("PATH", "/nonexistent:" + folder.file("package") + ":/usr/bin");
    setExecutablePathFromArgv0("kestrix_cmd");
    EXPECT_EQ(executableDirectory(), folder.file("package"));
}

// An unknown name, an empty string and a null pointer all fall back to the link target of
// /proc/self/exe.
TEST_F(ExecutablePathTest, UnknownStartPathFallsBackToTheProcessImage) {
    const auto image = std::filesystem::read_symlink("/proc/self/exe").string();
    setExecutablePathFromArgv0("no-such-program-anywhere");
    EXPECT_EQ(executablePath(), image);
    setExecutablePathFromArgv0("");
    EXPECT_EQ(executablePath(), image);
    setExecutablePathFromArgv0(nullptr);
    EXPECT_EQ(executablePath(), image);
}

// A real program started through a link in a package folder, by full path and through PATH,
// finds that folder as its own.
TEST(ExecutableDirectoryAcrossProcessesTest, ProgramStartedThroughALinkSeesTheLinksFolder) {
    TemporaryFolder folder;
    std::filesystem::create_directory(folder.file("package"));
    std::filesystem::create_symlink(MFP_FOLDERS_PROBE, folder.file("package/probe_link"));

    // The probe writes the folder it sees into the named file. That folder has to be the link's
    // folder, not the folder of the real probe binary.
    const auto byPath = runProgram(folder.file("package/probe_link"), {folder.file("by_path.txt")});
    ASSERT_TRUE(byPath.started) << byPath.startError;
    EXPECT_EQ(byPath.exitCode, 0);
    EXPECT_EQ(folder.read("by_path.txt"), folder.file("package"));

    ScopedEnvironment environment;
    environment.set("PATH", folder.file("package") + ":/usr/bin:/bin");
    // Started by bare name, the program is found through PATH, and it must still see the link's
    // folder as its own.
    const auto byName = runProgram("probe_link", {folder.file("by_name.txt")});
    ASSERT_TRUE(byName.started) << byName.startError;
    EXPECT_EQ(folder.read("by_name.txt"), folder.file("package"));
}

}  // namespace
}  // namespace mfp::platform
