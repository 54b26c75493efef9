// INI files: lookups with the private-profile rules, in-place writes that keep the rest of the
// file, and saves that replace the file atomically.
#include "platform/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <thread>

#include "tests/support/temporary_folder.h"

namespace mfp::platform::ini {
namespace {

using mfp::testing::TemporaryFolder;

// One lookup scenario: the file text written verbatim, the section and key asked for, the default,
// and the caller's buffer capacity counted with its terminator, so a result holds at most capacity
// minus one characters.
struct ReadCase {
    const char* name;
    const char* text;
    const char* section;
    const char* key;
    const char* defaultValue;
    std::size_t capacity;
    const char* expected;
};

class ReadStringTest : public ::testing::TestWithParam<ReadCase> {};

// Each case writes its own file in a fresh folder, so no case sees another's text.
TEST_P(ReadStringTest, FindsWhatTheProfileReaderFinds) {
    const auto& c = GetParam();
    TemporaryFolder folder;
    const auto path = folder.write("settings.ini", c.text);
    EXPECT_EQ(readString(path, c.section, c.key, c.defaultValue, c.capacity), c.expected);
}

// Traced through the cases: names match without regard to case or surrounding blanks; the value
// loses its outer blanks, then one pair of quotes only when it starts and ends with the same quote
// character; ';' after a value stays in it; lines starting with ';' or '#' are comments; the first
// duplicate key or section wins; keys before any section are unreachable; the cut to capacity
// comes after unquoting, so "abcdef" in quotes with capacity 4 gives "abc"; a missing key gives
// the default, trimmed and cut the same way; a byte order mark counts only at the very start.
const ReadCase kReadCases[] = {
    {"plain", "[Common]\nLanguage=English\n", "Common", "Language", "x", 200, "English"},
    {"section_case", "[common]\nLanguage=English\n", "COMMON", "Language", "x", 200, "English"},
    {"key_case", "[Common]\nlanguage=English\n", "Common", "LANGUAGE", "x", 200, "English"},
    {"blanks_trimmed", "[Common]\n  Language \t=   English  \t\n", "Common", "Language", "x", 200,
     "English"},
    {"blanks_in_header", "  [ Common ]  \nLanguage=English\n", "Common", "Language", "x", 200,
     "English"},
    {"blanks_around_lookup_names", "[Common]\nLanguage=English\n", " Common ", " Language ", "x",
     200, "English"},
    {"inner_blanks_kept", "[Fax]\nHeaderName = Acme  Office\n", "Fax", "HeaderName", "x", 200,
     "Acme  Office"},
    {"key_with_space", "[A]\nPaper Size = A4\n", "A", "paper size", "x", 200, "A4"},
    {"double_quotes", "[A]\nk=\"  two words  \"\n", "A", "k", "x", 200, "  two words  "},
    {"single_quotes", "[A]\nk='quoted'\n", "A", "k", "x", 200, "quoted"},
    {"unmatched_quote", "[A]\nk=\"open\n", "A", "k", "x", 200, "\"open"},
    {"lone_quote", "[A]\nk=\"\n", "A", "k", "x", 200, "\""},
    {"inner_quotes", "[A]\nk=say \"hi\"\n", "A", "k", "x", 200, "say \"hi\""},
    {"equals_in_value", "[A]\nk=a=b\n", "A", "k", "x", 200, "a=b"},
    {"semicolon_belongs_to_value", "[A]\nk=abc ; note\n", "A", "k", "x", 200, "abc ; note"},
    {"empty_value_is_no_default", "[A]\nk=\n", "A", "k", "x", 200, ""},
    {"missing_section", "[A]\nk=1\n", "B", "k", "dflt", 200, "dflt"},
    {"missing_key", "[A]\nk=1\n", "A", "j", "dflt", 200, "dflt"},
    {"key_of_next_section", "[A]\n[B]\nk=1\n", "A", "k", "dflt", 200, "dflt"},
    {"key_before_any_section", "k=early\n[A]\nj=1\n", "A", "k", "dflt", 200, "dflt"},
    {"comment_semicolon", "[A]\n;k=1\n", "A", ";k", "dflt", 200, "dflt"},
    {"comment_hash", "[A]\n  #k=1\n", "A", "#k", "dflt", 200, "dflt"},
    {"line_without_equals", "[A]\nk\n", "A", "k", "dflt", 200, "dflt"},
    {"header_without_bracket", "[A\nk=1\n", "A", "k", "dflt", 200, "dflt"},
    {"text_after_header", "[A] ; the first section\nk=1\n", "A", "k", "dflt", 200, "1"},
    {"first_duplicate_key", "[A]\nk=first\nk=second\n", "A", "k", "x", 200, "first"},
    {"first_duplicate_section", "[A]\nk=first\n[B]\n[A]\nk=second\nj=2\n", "A", "k", "x", 200,
     "first"},
    {"crlf", "[A]\r\nk=value\r\nj=2\r\n", "A", "k", "x", 200, "value"},
    {"mixed_endings", "[A]\r\nk=1\nj=2\r\n", "A", "j", "x", 200, "2"},
    {"last_line_unterminated", "[A]\nk=value", "A", "k", "x", 200, "value"},
    {"cut_to_capacity", "[A]\nk=abcdef\n", "A", "k", "x", 4, "abc"},
    {"exact_capacity", "[A]\nk=abc\n", "A", "k", "x", 4, "abc"},
    {"capacity_one", "[A]\nk=abc\n", "A", "k", "x", 1, ""},
    {"capacity_zero", "[A]\nk=abc\n", "A", "k", "x", 0, ""},
    {"quotes_removed_before_cut", "[A]\nk=\"abcdef\"\n", "A", "k", "x", 4, "abc"},
    {"default_cut", "[A]\n", "A", "k", "Normal", 4, "Nor"},
    {"default_trailing_blanks", "[A]\n", "A", "k", "Normal  ", 200, "Normal"},
    {"empty_file", "", "A", "k", "dflt", 200, "dflt"},
    {"byte_order_mark_before_first_section", "\xEF\xBB\xBF[file]\n1=main.scc\n", "file", "1",
     "", 260, "main.scc"},
    {"byte_order_mark_with_crlf", "\xEF\xBB\xBF[Common]\r\nLanguage=Greek\r\n", "Common",
     "Language", "English", 200, "Greek"},
    {"byte_order_mark_only_at_start", "[A]\n\xEF\xBB\xBF[B]\nk=1\n", "B", "k", "dflt", 200,
     "dflt"},
};

// Test names come from each case's name field, so those names must stay unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ReadStringTest, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A missing file is not an error for lookups: both the string and the integer lookup fall back to
// their defaults.
TEST(IniReadTest, MissingFileGivesTheDefault) {
    TemporaryFolder folder;
    EXPECT_EQ(readString(folder.file("absent.ini"), "A", "k", "dflt", 200), "dflt");
    EXPECT_EQ(readInt(folder.file("absent.ini"), "A", "k", -7), -7);
}

// A 260-byte buffer holds 259 characters plus the terminator, so 300 'x' come back as 259.
TEST(IniReadTest, ValueLongerThanTheLauncherBufferIsCut) {
    TemporaryFolder folder;
    const std::string longValue(300, 'x');
    const auto path = folder.write("hx.ini", "[report]\n3=" + longValue + "\n");
    EXPECT_EQ(readString(path, "report", "3", "", 260), std::string(259, 'x'));
}

struct IntCase {
    const char* name;
    // The file is always "[A]\n" plus this line plus "\n"; with nullptr it is "[A]\n\n", so key k
    // is absent.
    const char* line;  // the line under [A]; nullptr for no key
    std::int32_t expected;
};

class ReadIntTest : public ::testing::TestWithParam<IntCase> {};

TEST_P(ReadIntTest, ReadsTheLeadingInteger) {
    const auto& c = GetParam();
    TemporaryFolder folder;
    const auto path = folder.write("p.ini", std::string("[A]\n") + (c.line ? c.line : "") + "\n");
    EXPECT_EQ(readInt(path, "A", "k", 99), c.expected);
}

// Traced through the cases: after the string rules (blanks and quotes removed) an optional sign
// and decimal digits are read up to the first other character, so "1.98" gives 1 and "0x10" gives
// 0; a value with no digits gives 0, not the default, while an empty value or missing key gives
// 99; the number wraps to 32 bits, so 4294967295 reads as -1 and 4294967296 as 0.
const IntCase kIntCases[] = {
    {"positive", "k=42", 42},
    {"negative", "k=-11", -11},
    {"plus_sign", "k=+7", 7},
    {"blanks", "k=   -5   ", -5},
    {"trailing_text", "k=12abc", 12},
    {"version_text", "k=1.98", 1},
    {"no_digits", "k=abc", 0},
    {"sign_only", "k=-", 0},
    {"hex_is_not_read", "k=0x10", 0},
    {"quoted", "k=\"15\"", 15},
    {"largest_unsigned_wraps", "k=4294967295", -1},
    {"past_32_bits_wraps", "k=4294967296", 0},
    {"int_min", "k=-2147483648", INT32_MIN},
    {"empty_value", "k=", 99},
    {"missing_key", nullptr, 99},
};

INSTANTIATE_TEST_SUITE_P(Cases, ReadIntTest, ::testing::ValuesIn(kIntCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The expected text is compared byte for byte with the whole file, so comments, blank lines,
// spacing, line endings and a byte order mark all have to survive the write.
struct WriteCase {
    const char* name;
    const char* before;
    const char* section;
    const char* key;
    const char* value;
    const char* after;
};

class WriteStringTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriteStringTest, ChangesOneLineAndKeepsTheRest) {
    const auto& c = GetParam();
    TemporaryFolder folder;
    const auto path = folder.write("settings.ini", c.before);
    // ASSERT stops the case before comparing when the write itself failed.
    ASSERT_TRUE(writeString(path, c.section, c.key, c.value));
    // A file that vanished reads as "<missing>", so it fails the comparison instead of
    // dereferencing an empty optional.
    EXPECT_EQ(folder.read("settings.ini").value_or("<missing>"), c.after);
}

// Traced through the cases: an existing entry keeps its key spelling, indentation and spacing
// around '=', and only its value is replaced, dropping trailing blanks; a new key goes right after
// the section's last entry, before blank lines or comments leading to the next section; a missing
// section is appended at the end; new lines copy the file's CRLF; an unterminated last line stays
// so on replace but is ended before a new line is added; only the first duplicate changes; names
// are written trimmed.
const WriteCase kWriteCases[] = {
    {"replace_in_place", "; head\n[A]\nx=1\nk=old\ny=2\n\n[B]\nk=b\n", "A", "K", "new",
     "; head\n[A]\nx=1\nk=new\ny=2\n\n[B]\nk=b\n"},
    {"replace_keeps_spacing", "[A]\n  Key = old value  \n", "a", "key", "new",
     "[A]\n  Key = new\n"},
    {"replace_empty_value", "[A]\nk=\n", "A", "k", "v", "[A]\nk=v\n"},
    {"set_empty_value", "[A]\nk=v\n", "A", "k", "", "[A]\nk=\n"},
    {"new_key_after_last_entry", "[A]\nx=1\n\n; about B\n[B]\ny=2\n", "A", "z", "3",
     "[A]\nx=1\nz=3\n\n; about B\n[B]\ny=2\n"},
    {"new_key_after_comment_inside", "[A]\nx=1\n; note\ny=2\n[B]\n", "A", "z", "3",
     "[A]\nx=1\n; note\ny=2\nz=3\n[B]\n"},
    {"new_key_in_empty_section", "[A]\n[B]\n", "A", "k", "v", "[A]\nk=v\n[B]\n"},
    {"new_section_at_end", "[A]\nx=1\n", "B", "y", "2", "[A]\nx=1\n[B]\ny=2\n"},
    {"new_section_in_empty_file", "", "Common", "Language", "English",
     "[Common]\nLanguage=English\n"},
    {"section_case", "[Common]\n", "COMMON", "a", "1", "[Common]\na=1\n"},
    {"crlf_kept_for_new_key", "[A]\r\nx=1\r\n", "A", "y", "2", "[A]\r\nx=1\r\ny=2\r\n"},
    {"crlf_kept_for_new_section", "[A]\r\nx=1\r\n", "B", "y", "2", "[A]\r\nx=1\r\n[B]\r\ny=2\r\n"},
    {"crlf_kept_on_replace", "[A]\r\nx=1\r\n", "A", "x", "2", "[A]\r\nx=2\r\n"},
    {"unterminated_last_line_replaced", "[A]\nx=1", "A", "x", "9", "[A]\nx=9"},
    {"unterminated_last_line_extended", "[A]\nx=1", "A", "y", "2", "[A]\nx=1\ny=2\n"},
    {"key_before_sections_untouched", "k=pre\n[A]\n", "A", "k", "v", "k=pre\n[A]\nk=v\n"},
    {"first_duplicate_replaced", "[A]\nk=1\nk=2\n", "A", "k", "3", "[A]\nk=3\nk=2\n"},
    {"value_with_blanks_inside", "[Fax]\n", "Fax", "HeaderName", "Acme Office",
     "[Fax]\nHeaderName=Acme Office\n"},
    {"blanks_around_names_trimmed", "[A]\n", " A ", " k ", "v", "[A]\nk=v\n"},
    {"byte_order_mark_kept", "\xEF\xBB\xBF[Common]\r\nLanguage=Greek\r\n", "Common",
     "Language", "PortugueseBrazil", "\xEF\xBB\xBF[Common]\r\nLanguage=PortugueseBrazil\r\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, WriteStringTest, ::testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

// With no file at all the write creates it, using LF line ends.
TEST(IniWriteTest, CreatesTheFileAndTheSection) {
    TemporaryFolder folder;
    const auto path = folder.file("hx5500z.ini");
    ASSERT_TRUE(writeString(path, "result", "result", "1"));
    EXPECT_EQ(folder.read("hx5500z.ini"), "[result]\nresult=1\n");
}

// Values holding quotes, '#', ';', '=' or leading blanks must read back as written, except that
// lookups drop leading blanks.
TEST(IniWriteTest, RoundTripsEveryValueItWrites) {
    TemporaryFolder folder;
    const auto path = folder.write("TalmorConfig.txt", "; exported settings\n");
    const std::vector<std::tuple<std::string, std::string, std::string>> entries = {
        {"Common", "Language", "English"},
        {"Common", "PaperSize", "Letter"},
        {"Copy", "Zoom", "150"},
        {"Fax", "Date", "2007/ 5/ 3"},
        {"Fax", "Time", " 9: 5: 0"},
        {"Fax", "HeaderName", "Acme \"Office\" #1; 2"},
        {"Fax", "HeaderNumber", "=+1 555"},
        {"FaxService", "TxLevel", "-15"},
    };
    for (const auto& [section, key, value] : entries) {
        ASSERT_TRUE(writeString(path, section, key, value)) << key;
    }
    for (const auto& [section, key, value] : entries) {
        // Leading spaces are trimmed on reading, so " 9: 5: 0" is expected back as "9: 5: 0".
        EXPECT_EQ(readString(path, section, key, "<default>", 200),
                  value.substr(value.find_first_not_of(' ')))
            << key;
    }
    // Section and key in lower case still find what was written in mixed case.
    EXPECT_EQ(readInt(path, "faxservice", "txlevel", 0), -15);
    EXPECT_EQ(readString(path, "Common", "Language", "", 200), "English");
    // Replacing with a longer value must not disturb the lines after it.
    ASSERT_TRUE(writeString(path, "Common", "Language", "PortugueseBrazil"));
    EXPECT_EQ(readString(path, "Common", "Language", "", 200), "PortugueseBrazil");
    // rfind at position 0 tests for a prefix: the original comment line stays first and the first
    // new section follows it directly.
    EXPECT_EQ(folder.read("TalmorConfig.txt")->rfind("; exported settings\n[Common]\n", 0), 0u);
}

struct RefusedCase {
    const char* name;
    const char* section;
    const char* key;
    const char* value;
};

class RefusedWriteTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedWriteTest, LeavesTheFileAsItWas) {
    const auto& c = GetParam();
    TemporaryFolder folder;
    const std::string before = "[A]\nk=1\n";
    const auto path = folder.write("s.ini", before);
    // errno is cleared first so that EINVAL can only have come from this writeString call.
    errno = 0;
    EXPECT_FALSE(writeString(path, c.section, c.key, c.value));
    EXPECT_EQ(errno, EINVAL);
    // A refused write leaves the file byte for byte as it was.
    EXPECT_EQ(folder.read("s.ini"), before);
}

// Refused: any CR or LF in the section, key or value, since each would start a line of its own,
// such as a new section header; a key holding '=' or starting with '[' or ';'; a key or section
// that is empty after trimming.
const RefusedCase kRefusedCases[] = {
    {"line_break_in_value", "A", "k", "two\nlines"},
    {"carriage_return_in_value", "A", "k", "x\r[B]"},
    {"section_in_value", "A", "k", "1\n[Common]\nLanguage=Greek"},
    {"equals_in_key", "A", "a=b", "v"},
    {"line_break_in_key", "A", "a\nb", "v"},
    {"bracket_key", "A", "[B]", "v"},
    {"comment_key", "A", ";k", "v"},
    {"empty_key", "A", "  ", "v"},
    {"empty_section", "", "k", "v"},
    {"line_break_in_section", "A\nB", "k", "v"},
};

INSTANTIATE_TEST_SUITE_P(Cases, RefusedWriteTest, ::testing::ValuesIn(kRefusedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IniWriteTest, FailsInAMissingFolder) {
    TemporaryFolder folder;
    errno = 0;
    // A path whose folder does not exist fails with ENOENT.
    EXPECT_FALSE(writeString(folder.file("absent/settings.ini"), "A", "k", "v"));
    EXPECT_EQ(errno, ENOENT);
}

// Two successful writes, one replacing a value and one adding a section, must leave s.ini as the
// folder's only entry, so no side file survives a save.
TEST(IniWriteTest, ReplacesTheFileWithoutLeavingTemporaryFiles) {
    TemporaryFolder folder;
    const auto path = folder.write("s.ini", "[A]\nk=1\n");
    ASSERT_TRUE(writeString(path, "A", "k", "2"));
    ASSERT_TRUE(writeString(path, "B", "k", "3"));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"s.ini"});
    EXPECT_EQ(folder.read("s.ini"), "[A]\nk=2\n[B]\nk=3\n");
}

TEST(IniWriteTest, KeepsThePermissionsOfAnExistingFile) {
    TemporaryFolder folder;
    const auto path = folder.write("s.ini", "[A]\nk=1\n");
    // The mode is set before the write so the test can check that the replacing file takes the old
    // file's mode, not a default one.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(writeString(path, "A", "k", "2"));
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

// A brand-new file gets 0666 masked by the umask: 0666 with 027 cleared is 0640.
TEST(IniWriteTest, NewFileFollowsTheUmask) {
    TemporaryFolder folder;
    const auto previous = ::umask(027);
    const bool written = writeString(folder.file("s.ini"), "A", "k", "1");
    ::umask(previous);
    ASSERT_TRUE(written);
    struct stat status {};
    ASSERT_EQ(::stat(folder.file("s.ini").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

// A link planted where the system writes its file is never followed: as root that would alter
// any file of the system. The link is replaced by the new file; its target stays as it was.
TEST(IniWriteTest, NeverWritesThroughASymbolicLink) {
    TemporaryFolder folder;
    const auto target = folder.write("elsewhere/passwd", "[A]\nk=1\n");
    const auto link = folder.file("s.ini");
    // s.ini is only a link to a file in a subfolder; the write must put a regular file in its
    // place and leave the target's text unchanged.
    std::filesystem::create_symlink(target, link);
    ASSERT_TRUE(writeString(link, "A", "k", "2"));
    EXPECT_FALSE(std::filesystem::is_symlink(link));
    EXPECT_EQ(folder.read("s.ini"), "[A]\nk=2\n");
    EXPECT_EQ(folder.read("elsewhere/passwd"), "[A]\nk=1\n");
}

// The replacing file takes its mode from the umask (0666 with 027 cleared gives 0640), not the
// link target's 0604.
TEST(IniWriteTest, AFileReplacingALinkFollowsTheUmask) {
    TemporaryFolder folder;
    const auto target = folder.write("elsewhere/t.ini", "[A]\nk=1\n");
    ASSERT_EQ(::chmod(target.c_str(), 0604), 0);
    std::filesystem::create_symlink(target, folder.file("s.ini"));
    const mode_t previous = ::umask(027);
    const bool written = writeString(folder.file("s.ini"), "A", "k", "2");
    ::umask(previous);
    ASSERT_TRUE(written);
    struct stat status {};
    // lstat examines the entry itself, so a link left in place would fail this check.
    ASSERT_EQ(::lstat(folder.file("s.ini").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

// A tool run as root on a user's package leaves the user's file the user's.
TEST(IniWriteTest, KeepsTheOwnerOfARewrittenFileWhenAllowedToGiveIt) {
    // Giving a file to another user needs root, so other runs skip this test.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only a process running as root can give a file to another user";
    }
    TemporaryFolder folder;
    const auto path = folder.write("hx5500z.ini", "[file]\n1=a.scc\n");
    // Any owner and group other than the process's own will do; the rewritten file must keep both,
    // and its mode.
    ASSERT_EQ(::chown(path.c_str(), 4321, 4322), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0664), 0);
    ASSERT_TRUE(writeString(path, "result", "result", "1"));
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 4321u);
    EXPECT_EQ(status.st_gid, 4322u);
    EXPECT_EQ(status.st_mode & 07777, 0664u);
}

// Only regular files of a sane size are read: a pipe would block the reader for ever, a device
// never end. Reads fall back to their defaults, writes are refused.
struct UnreadableCase {
    const char* name;
    // Builds the odd entry inside the folder and returns its path.
    std::string (*make)(const TemporaryFolder& folder);
    // The error loadDocument is expected to report through its out-parameter.
    int error;
    bool replacedByAWrite = false;  // a link: a write replaces it with a file of its own
};

class UnreadableIniTest : public ::testing::TestWithParam<UnreadableCase> {};

// Loading fails with the case's error, a lookup gives the default, and a write either fails or,
// for a link, replaces the link with a regular file that then reads back.
TEST_P(UnreadableIniTest, IsNeitherReadNorWritten) {
    TemporaryFolder folder;
    const std::string path = GetParam().make(folder);
    int error = 0;
    EXPECT_FALSE(loadDocument(path, &error));
    EXPECT_EQ(error, GetParam().error);
    EXPECT_EQ(readString(path, "A", "k", "dflt", 200), "dflt");
    if (GetParam().replacedByAWrite) {
        ASSERT_TRUE(writeString(path, "A", "k", "v"));
        EXPECT_EQ(readString(path, "A", "k", "dflt", 200), "v");
        EXPECT_FALSE(std::filesystem::is_symlink(path));
    } else {
        EXPECT_FALSE(writeString(path, "A", "k", "v"));
    }
}

// A pipe and a link to a device fail with EINVAL, a folder with EISDIR, a 64 MiB file with EFBIG;
// only the link can be written, because the write replaces the link instead of following it.
INSTANTIATE_TEST_SUITE_P(
    Files, UnreadableIniTest,
    ::testing::Values(
        UnreadableCase{"Pipe",
                       [](const TemporaryFolder& f) {
                           const std::string path = f.file("s.ini");
                           // EXPECT rather than ASSERT, since gtest's fatal assertions only work
                           // in functions returning void.
                           EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
                           return path;
                       },
                       EINVAL},
        UnreadableCase{"LinkToDevZero",
                       [](const TemporaryFolder& f) {
                           std::filesystem::create_symlink("/dev/zero", f.file("s.ini"));
                           return f.file("s.ini");
                       },
                       EINVAL, true},
        UnreadableCase{"Folder",
                       [](const TemporaryFolder& f) {
                           std::filesystem::create_directory(f.file("s.ini"));
                           return f.file("s.ini");
                       },
                       EISDIR},
        UnreadableCase{"TooLarge",
                       [](const TemporaryFolder& f) {
                           const std::string path = f.write("s.ini", "[A]\nk=1\n");
                           // 64 shifted left by 20 is 67,108,864 bytes.
                           std::filesystem::resize_file(path, std::uintmax_t{64} << 20);
                           return path;
                       },
                       EFBIG}),
    [](const auto& info) { return std::string(info.param.name); });

// On Linux, stat reports a size of 0 for /proc files although reading them yields text, so this
// file reads as empty and gives the default.
TEST(IniReadTest, AFileWithoutASizeReadsAsEmpty) {
    EXPECT_EQ(readString("/proc/version", "A", "k", "dflt", 200), "dflt");
}

// 3000 entries make the file large; a reader looping during 40 writes must always see a whole
// file.
TEST(IniWriteTest, ReadersNeverSeeAPartlyWrittenFile) {
    TemporaryFolder folder;
    std::string text = "[A]\n";
    for (int i = 0; i < 3000; ++i) {
        text += "key" + std::to_string(i) + "=value number " + std::to_string(i) + "\n";
    }
    const auto path = folder.write("big.ini", text);

    // Both flags are shared with the reader thread, hence atomic.
    std::atomic<bool> writing{true};
    std::atomic<int> partialReads{0};
    std::thread reader([&] {
        while (writing) {
            const auto document = loadDocument(path);
            // key0 is on the first line after the header and key2999 on the last, so a truncated
            // file lacks one of them and a missing file gives no document at all.
            if (!document || !document->value("A", "key0") || !document->value("A", "key2999")) {
                ++partialReads;
            }
        }
    });
    for (int round = 0; round < 40; ++round) {
        // Alternating values make every round really change the file.
        ASSERT_TRUE(writeString(path, "A", "key1500", round % 2 ? "odd" : "even"));
    }
    writing = false;
    reader.join();
    EXPECT_EQ(partialReads, 0);
}

// Four threads each add ten different keys to one file that does not exist yet; all 40 must be
// present, so no write may lose a key that another thread added between reading and replacing the
// file.
TEST(IniWriteTest, ConcurrentWritersOfOneFileKeepEveryKey) {
    TemporaryFolder folder;
    const auto path = folder.file("s.ini");
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop variable changes; path is captured by reference,
        // which holds because every thread is joined before the function returns.
        writers.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                writeString(path, "S", "k" + std::to_string(t) + "_" + std::to_string(i), "v");
            }
        });
    }
    for (auto& writer : writers) {
        writer.join();
    }
    const auto document = loadDocument(path);
    ASSERT_TRUE(document);
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 10; ++i) {
            EXPECT_TRUE(document->value("S", "k" + std::to_string(t) + "_" + std::to_string(i)));
        }
    }
}

TEST(IniDeleteTest, RemovesOnlyThatKeysLine) {
    TemporaryFolder folder;
    const auto path = folder.write("s.ini", "[A]\nx=1\nk=2\ny=3\n[B]\nk=4\n");
    // Names given in another case still find [A] and k; only that line goes, and the k in [B]
    // stays.
    ASSERT_TRUE(deleteKey(path, "a", "K"));
    EXPECT_EQ(folder.read("s.ini"), "[A]\nx=1\ny=3\n[B]\nk=4\n");
    EXPECT_EQ(readString(path, "A", "k", "gone", 200), "gone");
}

// Deleting from a missing file, or deleting a key or section that is not there, succeeds, creates
// no file and leaves the text unchanged.
TEST(IniDeleteTest, MissingKeyOrFileIsNoFailureAndCreatesNothing) {
    TemporaryFolder folder;
    EXPECT_TRUE(deleteKey(folder.file("absent.ini"), "A", "k"));
    EXPECT_FALSE(std::filesystem::exists(folder.file("absent.ini")));
    const auto path = folder.write("s.ini", "[A]\nx=1\n");
    EXPECT_TRUE(deleteKey(path, "A", "k"));
    EXPECT_TRUE(deleteKey(path, "B", "x"));
    EXPECT_EQ(folder.read("s.ini"), "[A]\nx=1\n");
}

// setValue changes only the loaded Document; the file stays as it was until saveDocument, which
// keeps the file's CRLF, replaces Zoom in place and appends the new section with its keys in the
// order they were set.
TEST(IniDocumentTest, ManyChangesSavedOnce) {
    TemporaryFolder folder;
    const auto path = folder.write("TalmorConfig.txt", "[Copy]\r\nZoom=100\r\n");
    auto document = loadDocument(path);
    ASSERT_TRUE(document);
    ASSERT_TRUE(document->setValue("Common", "Language", "English"));
    ASSERT_TRUE(document->setValue("Common", "Sleep", "15"));
    ASSERT_TRUE(document->setValue("Copy", "Zoom", "Original"));
    EXPECT_EQ(folder.read("TalmorConfig.txt"), "[Copy]\r\nZoom=100\r\n") << "nothing saved yet";
    ASSERT_TRUE(saveDocument(path, *document));
    EXPECT_EQ(folder.read("TalmorConfig.txt"),
              "[Copy]\r\nZoom=Original\r\n[Common]\r\nLanguage=English\r\nSleep=15\r\n");
    // The Document's own lookups follow the same rules as the file lookups: case-insensitive names
    // and the default for a missing key.
    EXPECT_EQ(document->readInt("common", "sleep", 0), 15);
    EXPECT_EQ(document->readString("Common", "Missing", "Normal", 200), "Normal");
}

// A folder where the file should be is an error, EISDIR, for loading and for writing alike; it is
// never taken for an empty file that the write could replace.
TEST(IniDocumentTest, UnreadableFileIsNotTakenForAnEmptyOne) {
    TemporaryFolder folder;
    std::filesystem::create_directory(folder.file("folder.ini"));
    int error = 0;
    EXPECT_FALSE(loadDocument(folder.file("folder.ini"), &error));
    EXPECT_EQ(error, EISDIR);
    errno = 0;
    EXPECT_FALSE(writeString(folder.file("folder.ini"), "A", "k", "v"));
    EXPECT_EQ(errno, EISDIR);
}

TEST(IniDocumentTest, DescribesEachMeaningfulLineWithItsNumber) {
    const Document document(
        "stray = 1\r\n"
        "; a comment\r\n"
        "\r\n"
        "[ Device ]\r\n"
        "  Vendor =  \"FENNWICK\"   # inline\r\n"
        "[broken\r\n"
        "no equals sign\r\n"
        "empty =\r\n"
        "   # indented comment\n"
        "=value");
    const auto lines = document.describeLines();
    using Kind = Document::LineView::Kind;
    struct Expected {
        Kind kind;
        std::size_t number;
        const char* name;
        const char* value;
    };
    const Expected expected[] = {
        {Kind::Entry, 1, "stray", "1"},
        {Kind::Section, 4, "Device", ""},
        {Kind::Entry, 5, "Vendor", "\"FENNWICK\"   # inline"},
        {Kind::Other, 6, "", "[broken"},
        {Kind::Other, 7, "", "no equals sign"},
        {Kind::Entry, 8, "empty", ""},
        {Kind::Other, 10, "", "=value"},
    };
    // The count is asserted first so the loop below never indexes past either array.
    ASSERT_EQ(lines.size(), std::size(expected));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The line number goes into each message so a failure names the line of the text that
        // broke.
        EXPECT_EQ(lines[i].kind, expected[i].kind) << "line " << expected[i].number;
        EXPECT_EQ(lines[i].number, expected[i].number);
        EXPECT_EQ(lines[i].name, expected[i].name) << "line " << expected[i].number;
        EXPECT_EQ(lines[i].value, expected[i].value) << "line " << expected[i].number;
    }
}

}  // namespace
}  // namespace mfp::platform::ini
