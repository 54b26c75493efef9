// Dynamic libraries: loading by path, the Windows search order, failures with their system error
// codes, and the mapping of the system's library names.
#include "platform/dynamic_library.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/folders.h"
#include "tests/support/temporary_folder.h"

namespace mfp::platform {
namespace {

using mfp::testing::ScopedCurrentFolder;
using mfp::testing::TemporaryFolder;
using AnswerFunction = int (*)();

// Returns -1 when the export is missing. A failed lookup then cannot be mistaken for the answers 1
// and 2 that the two fixtures give.
int answerOf(const DynamicLibrary& library) {
    const auto answer = library.function<AnswerFunction>("mfp_fixture_answer");
    return answer ? answer() : -1;
}

// A trailing .dll, in any case, becomes a lib prefix and a .so suffix. Names without that ending
// pass through unchanged. So does ".dll" alone, which has no stem before the suffix.
TEST(LibraryNameTest, SystemNamesBecomePlatformFileNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"orvella.dll", "liborvella.so"},       {"lumascan.dll", "liblumascan.so"},
        {"Orvella.DLL", "libOrvella.so"},       {"liborvella.so", "liborvella.so"},
        {"orvella.dll.bak", "orvella.dll.bak"}, {".dll", ".dll"},
    };
    for (const auto& [systemName, fileName] : cases) {
        EXPECT_EQ(platformLibraryFileName(systemName), fileName) << systemName;
    }
}

TEST(DynamicLibraryTest, LoadsByPathFindsExportsAndUnloads) {
    DynamicLibrary library;
    EXPECT_FALSE(library.isLoaded());
    EXPECT_EQ(library.symbol("mfp_fixture_answer"), nullptr);

    ASSERT_TRUE(library.load(MFP_FIXTURE_LIBRARY_ONE)) << library.failure().loaderText;
    EXPECT_TRUE(library.isLoaded());
    EXPECT_EQ(library.failure().systemError, 0);
    EXPECT_EQ(answerOf(library), 1);
    EXPECT_EQ(library.symbol("NoSuchExport"), nullptr);

    DynamicLibrary moved = std::move(library);
    EXPECT_FALSE(library.isLoaded());
    EXPECT_EQ(answerOf(moved), 1);
    moved.unload();
    EXPECT_FALSE(moved.isLoaded());
    EXPECT_EQ(moved.symbol("mfp_fixture_answer"), nullptr);
    moved.unload();
}

// The fixture is copied under the bare name and the current folder is changed to hold it. The
// failed libc load shows that a bare name never reaches the system search. It also shows that the
// failure drops the library loaded just before.
TEST(DynamicLibraryTest, NameWithoutFolderIsTakenFromTheCurrentFolderOnly) {
    TemporaryFolder folder;
    std::filesystem::copy_file(MFP_FIXTURE_LIBRARY_TWO, folder.file("libfixture.so"));
    ScopedCurrentFolder current(folder.path());
    DynamicLibrary library;
    ASSERT_TRUE(library.load("libfixture.so")) << library.failure().loaderText;
    EXPECT_EQ(answerOf(library), 2);
    EXPECT_FALSE(library.load("libc.so.6")) << "a load by name must not search the system";
    EXPECT_EQ(library.failure().systemError, ENOENT);
    EXPECT_FALSE(library.isLoaded());
}

struct FailureCase {
    const char* name;
    // When content is neither of the two markers, it is written as the file's text. An empty
    // string gives an empty file.
    const char* content;  // nullptr: no file; "<dir>": a folder
    int systemError;
};

class LoadFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(LoadFailureTest, ReportsTheSystemErrorAndTheLoadersText) {
    const auto& c = GetParam();
    TemporaryFolder folder;
    const auto path = folder.file("liborvella.so");
    // The "<dir>" marker has to be checked before plain content, or a file holding those five
    // characters would be written instead of a folder.
    if (c.content && std::string(c.content) == "<dir>") {
        std::filesystem::create_directory(path);
    } else if (c.content) {
        folder.write("liborvella.so", c.content);
    }
    DynamicLibrary library;
    EXPECT_FALSE(library.load(path));
    EXPECT_FALSE(library.isLoaded());
    EXPECT_EQ(library.failure().systemError, c.systemError) << library.failure().loaderText;
    EXPECT_FALSE(library.failure().loaderText.empty());
}

// Each kind of bad file maps to the errno it must produce. A missing file gives ENOENT, anything
// that is not a loadable object gives ENOEXEC, and a folder gives EISDIR.
const FailureCase kFailureCases[] = {
    {"missing_file", nullptr, ENOENT},
    {"text_file", "this is no library\n", ENOEXEC},
    {"empty_file", "", ENOEXEC},
    {"truncated_elf",
     "\x7f"
     "ELF\x02\x01\x01",
     ENOEXEC},
    {"folder", "<dir>", EISDIR},
};

INSTANTIATE_TEST_SUITE_P(Cases, LoadFailureTest, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The fixture needs a function that no library defines. The load is refused with EINVAL, and the
// loader's text must name that function.
TEST(DynamicLibraryTest, UnresolvedSymbolIsAnInvalidLibrary) {
    DynamicLibrary library;
    EXPECT_FALSE(library.load(MFP_FIXTURE_LIBRARY_UNRESOLVED));
    EXPECT_EQ(library.failure().systemError, EINVAL);
    EXPECT_NE(library.failure().loaderText.find("mfp_fixture_function_nobody_defines"),
              std::string::npos)
        << library.failure().loaderText;
}

// A failed load does not leave the earlier library in place: afterwards nothing is loaded and the
// new error is reported.
TEST(DynamicLibraryTest, FailedLoadReleasesTheLibraryHeldBefore) {
    DynamicLibrary library;
    ASSERT_TRUE(library.load(MFP_FIXTURE_LIBRARY_ONE));
    EXPECT_FALSE(library.load("/nonexistent/liborvella.so"));
    EXPECT_FALSE(library.isLoaded());
    EXPECT_EQ(library.failure().systemError, ENOENT);
}

// Root reads any file, so the refusal is checked in a child that gives up root first.
TEST(DynamicLibraryTest, UnreadableFileIsAccessDenied) {
    TemporaryFolder folder;
    const auto path = folder.file("liborvella.so");
    std::filesystem::copy_file(MFP_FIXTURE_LIBRARY_ONE, path);
    // The file loses every permission, while the folder stays open to others. The refusal seen by
    // the unprivileged child then comes from the file alone.
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    EXPECT_EXIT(
        {
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
                std::_Exit(3);
            }
            DynamicLibrary library;
            const bool loaded = library.load(path);
            std::_Exit(!loaded && library.failure().systemError == EACCES ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A folder standing for the executable's, and another as the current folder.
class WindowsSearchOrderTest : public ::testing::Test {
protected:
    // The stored executable path is pointed at an empty file in program, which makes program the
    // executable's folder. The process then moves into current, so the two candidate folders
    // differ.
    void SetUp() override {
        std::filesystem::create_directories(folder.file("program"));
        std::filesystem::create_directories(folder.file("current"));
        folder.write("program/fwlaunch", "");
        setExecutablePathFromArgv0(folder.file("program/fwlaunch").c_str());
        current.emplace(folder.path() / "current");
    }
    // Leaves the current folder first, then clears the stored executable path, so the next test
    // starts from the real process image.
    void TearDown() override {
        current.reset();
        setExecutablePathFromArgv0(nullptr);
    }

    // Every fixture is copied under the one mapped name liborvella.so. Overwriting lets a test
    // replace a file it placed before.
    void place(const char* fixture, const std::string& where) {
        std::filesystem::copy_file(fixture, folder.file(where + "/liborvella.so"),
                                   std::filesystem::copy_options::overwrite_existing);
    }

    TemporaryFolder folder;
    std::optional<mfp::testing::ScopedCurrentFolder> current;
};

// Both folders hold the library, and the answer 1 and the loaded path both show that the program
// folder's copy won.
TEST_F(WindowsSearchOrderTest, ExecutablesFolderComesFirst) {
    place(MFP_FIXTURE_LIBRARY_ONE, "program");
    place(MFP_FIXTURE_LIBRARY_TWO, "current");
    DynamicLibrary library;
    ASSERT_TRUE(library.loadLikeWindows("orvella.dll")) << library.failure().loaderText;
    EXPECT_EQ(answerOf(library), 1);
    EXPECT_EQ(library.loadedPath(), folder.file("program/liborvella.so"));
}

// A library planted in the folder the user works in is never loaded.
TEST_F(WindowsSearchOrderTest, CurrentFolderIsNotSearched) {
    place(MFP_FIXTURE_LIBRARY_TWO, "current");
    DynamicLibrary library;
    EXPECT_FALSE(library.loadLikeWindows("orvella.dll"));
    EXPECT_EQ(library.failure().systemError, ENOENT);
    EXPECT_FALSE(library.isLoaded());
}

// libm.so.6 does not end in .dll and is in neither folder, so it is found by the system search.
// loadedPath then reports the name exactly as it was given.
TEST_F(WindowsSearchOrderTest, SystemSearchPathComesLast) {
    DynamicLibrary library;
    ASSERT_TRUE(library.loadLikeWindows("libm.so.6")) << library.failure().loaderText;
    EXPECT_NE(library.symbol("cos"), nullptr);
    EXPECT_EQ(library.loadedPath(), "libm.so.6");
}

// The loader text names the mapped file, liborvella.so, rather than the Windows name that was
// asked for.
TEST_F(WindowsSearchOrderTest, MissingEverywhereIsFileNotFound) {
    DynamicLibrary library;
    EXPECT_FALSE(library.loadLikeWindows("orvella.dll"));
    EXPECT_EQ(library.failure().systemError, ENOENT);
    EXPECT_NE(library.failure().loaderText.find("liborvella.so"), std::string::npos);
}

// The broken file in the program folder ends the search with ENOEXEC instead of letting a later
// place be tried.
TEST_F(WindowsSearchOrderTest, FirstFileFoundDecidesEvenWhenItIsBroken) {
    folder.write("program/liborvella.so", "not a library");
    place(MFP_FIXTURE_LIBRARY_TWO, "current");
    DynamicLibrary library;
    EXPECT_FALSE(library.loadLikeWindows("orvella.dll"));
    EXPECT_EQ(library.failure().systemError, ENOEXEC);
}

}  // namespace
}  // namespace mfp::platform
