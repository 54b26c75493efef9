// Private-profile INI files: parsing, lookups, in-place edits and atomic saves.
#include "platform/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "platform/regular_file.h"
#include "platform/thread_annotations.h"

namespace mfp::platform::ini {

namespace {

// Newlines are absent because lines are split before trimming.
constexpr std::string_view kBlanks = " \t\r\v\f";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// INI files of the system hold a few kilobytes; a much larger file is no INI file to read.
constexpr std::uint64_t kMaxIniFileSize = 4 << 20;

// An all-blank text gives an empty view.
std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

// ASCII only and locale-independent: bytes outside A-Z, including non-ASCII ones, must match
// exactly.
char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view left, std::string_view right) {
    if (left.size() != right.size()) {
        return false;
    }
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (lowerAscii(left[i]) != lowerAscii(right[i])) {
            return false;
        }
    }
    return true;
}

// A CR or LF inside a written section, key or value would become a line break in the saved file,
// so writes refuse them.
bool holdsLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != text.npos;
}

// What one line of the file means for lookups.
struct LineMeaning {
    // Other covers blank lines, comments and malformed lines, such as text without "=" or a "["
    // without a later "]".
    enum class Kind { Other, Section, Entry };
    Kind kind = Kind::Other;
    std::string_view name;       // section name or key
    // Offsets into the line content; an empty value has valueStart equal to valueEnd.
    std::size_t valueStart = 0;  // entries: where the trimmed value starts
    std::size_t valueEnd = 0;    // entries: where it ends
};

LineMeaning interpret(std::string_view content) {
    LineMeaning meaning;
    const auto start = content.find_first_not_of(kBlanks);
    // Only a ";" or "#" as first non-blank character starts a comment; later in a line it is part
    // of the value.
    if (start == std::string_view::npos || content[start] == ';' || content[start] == '#') {
        return meaning;
    }
    if (content[start] == '[') {
        // The last "]" closes the header, so "[a]b]" names the section "a]b"; text after it is
        // ignored.
        const auto close = content.rfind(']');
        if (close != std::string_view::npos && close > start) {
            meaning.kind = LineMeaning::Kind::Section;
            meaning.name = trim(content.substr(start + 1, close - start - 1));
        }
        return meaning;
    }
    // The first "=" splits: "a=b=c" is key "a" with value "b=c".
    const auto equals = content.find('=', start);
    if (equals == std::string_view::npos) {
        return meaning;
    }
    meaning.name = trim(content.substr(start, equals - start));
    if (meaning.name.empty()) {
        return meaning;
    }
    meaning.kind = LineMeaning::Kind::Entry;
    const auto valueStart = content.find_first_not_of(kBlanks, equals + 1);
    if (valueStart == std::string_view::npos) {
        // An empty value points at the line's end, so setValue keeps everything up to there, such
        // as "Key = ", and appends the new value.
        meaning.valueStart = meaning.valueEnd = content.size();
    } else {
        meaning.valueStart = valueStart;
        meaning.valueEnd = content.find_last_not_of(kBlanks) + 1;
    }
    return meaning;
}

// The reader hands out the text inside a matching pair of enclosing quotes.
std::string_view withoutEnclosingQuotes(std::string_view value) {
    // "'abc'" and "\"abc\"" give abc; "\"abc'" and a lone quote are returned unchanged.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

bool isWritableSection(std::string_view section) {
    return !section.empty() && !holdsLineBreak(section);
}

// A key with "=" would move the split point on reading, and one starting with "[", ";" or "#"
// would read back as a header or comment.
bool isWritableKey(std::string_view key) {
    return !key.empty() && !holdsLineBreak(key) && key.find('=') == key.npos &&
           key.front() != '[' && key.front() != ';' && key.front() != '#';
}

// Capacity counts a terminating zero as a C buffer does: "abcdef" with capacity 4 gives "abc";
// capacity 0 gives "".
std::string cutToCapacity(std::string_view text, std::size_t capacity) {
    if (capacity == 0) {
        return {};
    }
    return std::string(text.substr(0, capacity - 1));
}

// Serialises read-modify-write cycles of this process, so that two threads writing different
// keys of one file do not lose one of the writes.
Mutex writeMutex;

// Retries short writes and writes interrupted by a signal; any other error stops with errno set.
bool writeAll(int descriptor, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const auto result = ::write(descriptor, text.data() + written, text.size() - written);
        if (result < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        written += static_cast<std::size_t>(result);
    }
    return true;
}

int createTemporaryBeside(const std::string& target, std::string& temporaryPath) {
    // The counter keeps names unique across threads of this process; the process id separates
    // processes.
    static std::atomic<unsigned> counter{0};
    const auto slash = target.rfind('/');
    // "/etc/a.ini" gives "/etc/.a.ini.tmp-<pid>-<n>" and a bare "a.ini" gives
    // "./.a.ini.tmp-<pid>-<n>": hidden, in the target's folder, so the final rename stays within
    // one file system.
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporaryPath = folder + (slash == std::string::npos ? "/." : ".") + name + ".tmp-" +
                        std::to_string(::getpid()) + "-" + std::to_string(counter++);
        // O_EXCL never reuses an existing file, nor opens through a link at that name.
        const int descriptor =
            ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // Only a name collision retries; any other error returns at once with errno set, and after
        // 100 collisions the result is -1.
        if (descriptor >= 0 || errno != EEXIST) {
            return descriptor;
        }
    }
    return -1;
}

// Flushing the folder makes the rename itself durable; failures here are ignored because the file
// is already in place.
void flushFolderOf(const std::string& target) {
    const auto slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        ::fsync(descriptor);
        ::close(descriptor);
    }
}

}  // namespace

// Each line keeps its own ending ("\r\n", "\n", or "" for a last line without one), so text()
// reproduces the input byte for byte; empty text gives no lines.
Document::Document(std::string_view text) {
    // Windows editors start a UTF-8 file with a byte-order mark; it belongs to no line, and a
    // save writes it back.
    if (text.starts_with(kByteOrderMark)) {
        byteOrderMark_ = true;
        text.remove_prefix(kByteOrderMark.size());
    }
    std::size_t position = 0;
    while (position < text.size()) {
        const auto newline = text.find('\n', position);
        if (newline == std::string_view::npos) {
            lines_.push_back({std::string(text.substr(position)), ""});
            break;
        }
        auto content = text.substr(position, newline - position);
        // Only a CR right before the LF is taken as part of the ending; a lone CR stays in the
        // content.
        if (!content.empty() && content.back() == '\r') {
            content.remove_suffix(1);
            lines_.push_back({std::string(content), "\r\n"});
        } else {
            lines_.push_back({std::string(content), "\n"});
        }
        position = newline + 1;
    }
}

// Names compare trimmed and ignoring ASCII case; the first match wins, so a repeated section is
// never seen by lookups or edits.
std::optional<std::size_t> Document::findSection(std::string_view section) const {
    section = trim(section);
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const auto meaning = interpret(lines_[i].content);
        if (meaning.kind == LineMeaning::Kind::Section &&
            equalsIgnoringCase(meaning.name, section)) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> Document::findKey(std::size_t sectionHeader,
                                             std::string_view key) const {
    key = trim(key);
    // The search ends at the next header, so only the section's own lines are searched; the first
    // matching key wins.
    for (std::size_t i = sectionHeader + 1; i < lines_.size(); ++i) {
        const auto meaning = interpret(lines_[i].content);
        if (meaning.kind == LineMeaning::Kind::Section) {
            break;
        }
        if (meaning.kind == LineMeaning::Kind::Entry && equalsIgnoringCase(meaning.name, key)) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<std::string> Document::value(std::string_view section, std::string_view key) const {
    const auto header = findSection(section);
    if (!header) {
        return std::nullopt;
    }
    const auto line = findKey(*header, key);
    if (!line) {
        return std::nullopt;
    }
    const std::string_view content = lines_[*line].content;
    const auto meaning = interpret(content);
    // Quotes are stripped only when reading; setValue writes a value as given.
    return std::string(withoutEnclosingQuotes(
        content.substr(meaning.valueStart, meaning.valueEnd - meaning.valueStart)));
}

// The first ending found decides, so a CRLF file gets CRLF lines; a document without any ending
// gets "\n".
const std::string& Document::newLineEnding() const {
    static const std::string unixEnding = "\n";
    for (const auto& line : lines_) {
        if (!line.ending.empty()) {
            return line.ending;
        }
    }
    return unixEnding;
}

void Document::insertLine(std::size_t position, std::string content) {
    // Copied, not referenced: newLineEnding may return a reference into lines_, which the insert
    // below can invalidate.
    const std::string ending = newLineEnding();
    // A last line without ending receives one, so the inserted line does not join it.
    if (position > 0 && lines_[position - 1].ending.empty()) {
        lines_[position - 1].ending = ending;
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(position),
                  Line{std::move(content), ending});
}

bool Document::setValue(std::string_view section, std::string_view key, std::string_view value) {
    section = trim(section);
    key = trim(key);
    // Nothing changes on refusal.
    if (!isWritableSection(section) || !isWritableKey(key) || holdsLineBreak(value)) {
        return false;
    }
    const std::string entry = std::string(key) + "=" + std::string(value);
    const auto header = findSection(section);
    if (!header) {
        // A missing section is appended at the end of the file, followed by its entry.
        insertLine(lines_.size(), "[" + std::string(section) + "]");
        insertLine(lines_.size(), entry);
        return true;
    }
    if (const auto line = findKey(*header, key)) {
        auto& content = lines_[*line].content;
        // Everything before the old value is kept: "Port = 9" set to 10 becomes "Port = 10".
        content = content.substr(0, interpret(content).valueStart) + std::string(value);
        return true;
    }
    // The new key goes after the section's last entry, ahead of trailing blank lines and comments;
    // with no entries, straight after the header.
    std::size_t lastEntry = *header;
    for (std::size_t i = *header + 1; i < lines_.size(); ++i) {
        const auto kind = interpret(lines_[i].content).kind;
        if (kind == LineMeaning::Kind::Section) {
            break;
        }
        if (kind == LineMeaning::Kind::Entry) {
            lastEntry = i;
        }
    }
    insertLine(lastEntry + 1, entry);
    return true;
}

// False both for a missing section and a missing key; deleteKey treats either as nothing to do.
bool Document::removeKey(std::string_view section, std::string_view key) {
    const auto header = findSection(section);
    if (!header) {
        return false;
    }
    const auto line = findKey(*header, key);
    if (!line) {
        return false;
    }
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*line));
    return true;
}

std::string Document::text() const {
    std::string result(byteOrderMark_ ? kByteOrderMark : std::string_view{});
    for (const auto& line : lines_) {
        result += line.content;
        result += line.ending;
    }
    return result;
}

std::vector<Document::LineView> Document::describeLines() const {
    std::vector<LineView> views;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const std::string_view content = lines_[i].content;
        const auto meaning = interpret(content);
        const std::string_view trimmed = trim(content);
        // Blank and comment lines are left out; malformed lines stay as Other with their trimmed
        // text as value.
        if (meaning.kind == LineMeaning::Kind::Other &&
            (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '#')) {
            continue;
        }
        LineView view;
        // Numbers are 1-based and count every line, skipped ones too, so they match the file.
        view.number = i + 1;
        switch (meaning.kind) {
            case LineMeaning::Kind::Section:
                view.kind = LineView::Kind::Section;
                view.name = meaning.name;
                break;
            case LineMeaning::Kind::Entry:
                view.kind = LineView::Kind::Entry;
                view.name = meaning.name;
                view.value = content.substr(meaning.valueStart, meaning.valueEnd - meaning.valueStart);
                break;
            case LineMeaning::Kind::Other:
                view.value = trimmed;
                break;
        }
        views.push_back(std::move(view));
    }
    return views;
}

// Under Links::Replace an ELOOP from the open counts as no file, so a writer starts from an empty
// document and saveDocument replaces the link.
std::optional<Document> loadDocument(const std::string& path, int* systemError, Links links) {
    auto fail = [&](int error) -> std::optional<Document> {
        if (systemError) {
            *systemError = error;
        }
        return std::nullopt;
    };
    FileCheck check = FileCheck::Accepted;
    int openError = 0;
    auto file =
        RegularFile::open(path, kMaxIniFileSize, &check, &openError, links == Links::Follow);
    switch (check) {
        case FileCheck::Accepted:
            break;
        case FileCheck::CannotOpen:
            // A missing file reads as empty, so a write creates it; other open errors reach the
            // caller.
            if (openError == ENOENT || (links == Links::Replace && openError == ELOOP)) {
                return Document{};
            }
            return fail(openError);
        case FileCheck::Empty:
            // An empty file, or one whose size the system cannot tell: nothing is read from it.
            return Document{};
        case FileCheck::Folder:
            return fail(EISDIR);
        case FileCheck::NotRegular:
            // A pipe would block the reader for ever and a device never end.
            return fail(EINVAL);
        case FileCheck::TooLarge:
            return fail(EFBIG);
    }
    // The buffer is sized from the checked size; the read may return fewer bytes, which the resize
    // below trims off.
    std::string text(file->size(), '\0');
    std::uint64_t got = 0;
    if (!file->read(text.data(), text.size(), got)) {
        return fail(errno);
    }
    text.resize(got);
    return Document(text);
}

bool saveDocument(const std::string& path, const Document& document) {
    // The new file is renamed over the path itself: a symbolic link planted there is replaced,
    // its target never opened or changed (as root that could alter any file of the system).
    const std::string& target = path;
    struct stat existing {};
    // lstat sees a link at the path as the link, not its target; mode and owner are copied only
    // from a regular file, so a new file or a replaced link gets 0666 less the umask.
    const bool exists = ::lstat(target.c_str(), &existing) == 0;

    std::string temporaryPath;
    const int descriptor = createTemporaryBeside(target, temporaryPath);
    if (descriptor < 0) {
        return false;
    }
    bool ok = true;
    if (exists && S_ISREG(existing.st_mode)) {
        // A rewritten file keeps its mode, and its owner when this process may give it (a
        // tool run as root on a user's package leaves the user's file the user's).
        ok = ::fchmod(descriptor, existing.st_mode & 07777) == 0;
        if (ok && (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid())) {
            // EPERM is tolerated: a process without the right keeps the file its own rather than
            // failing the save.
            if (::fchown(descriptor, existing.st_uid, existing.st_gid) != 0 && errno != EPERM) {
                ok = false;
            }
        }
    }
    // fsync before the rename, so after a crash the path holds either the old or the complete new
    // text.
    ok = ok && writeAll(descriptor, document.text()) && ::fsync(descriptor) == 0;
    // Saved before close and unlink can overwrite errno, so the caller sees the first failure.
    int error = errno;
    if (::close(descriptor) != 0 && ok) {
        ok = false;
        error = errno;
    }
    // rename replaces the path in one step: readers see the old file or the new one, never a
    // partial one.
    if (ok && ::rename(temporaryPath.c_str(), target.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temporaryPath.c_str());
        errno = error;
        return false;
    }
    flushFolderOf(target);
    return true;
}

std::string Document::readString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue, std::size_t capacity) const {
    if (const auto found = value(section, key)) {
        return cutToCapacity(*found, capacity);
    }
    // Only trailing spaces and tabs are cut from the default; leading blanks stay, and an
    // all-blank default gives "".
    const auto end = defaultValue.find_last_not_of(" \t");
    return cutToCapacity(
        end == std::string_view::npos ? std::string_view{} : defaultValue.substr(0, end + 1),
        capacity);
}

std::int32_t Document::readInt(std::string_view section, std::string_view key,
                               std::int32_t defaultValue) const {
    const auto found = value(section, key);
    if (!found || found->empty()) {
        return defaultValue;
    }
    std::string_view digits = *found;
    bool negative = false;
    // After one sign, leading digits are read and parsing stops at the first other character:
    // "12ab" gives 12, while "abc" and "-" give 0, not the default.
    if (digits.front() == '+' || digits.front() == '-') {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    std::uint32_t magnitude = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            break;
        }
        // Digits accumulate in 32-bit unsigned arithmetic, which wraps: "4294967297" reads as 1.
        magnitude = magnitude * 10u + static_cast<std::uint32_t>(c - '0');
    }
    // Negating in unsigned then converting gives "-5" as -5, and "2147483648" or "-2147483648" as
    // the lowest int32 value.
    return static_cast<std::int32_t>(negative ? 0u - magnitude : magnitude);
}

std::string readString(const std::string& path, std::string_view section, std::string_view key,
                       std::string_view defaultValue, std::size_t capacity) {
    // Any load failure reads as an empty document, so the default comes back.
    return loadDocument(path).value_or(Document{}).readString(section, key, defaultValue, capacity);
}

std::int32_t readInt(const std::string& path, std::string_view section, std::string_view key,
                     std::int32_t defaultValue) {
    return loadDocument(path).value_or(Document{}).readInt(section, key, defaultValue);
}

bool writeString(const std::string& path, std::string_view section, std::string_view key,
                 std::string_view value) {
    // The lock spans load, edit and save, so two writes in this process cannot both start from the
    // same old text; other processes are not serialised.
    MutexLock lock(writeMutex);
    int error = 0;
    auto document = loadDocument(path, &error, Links::Replace);
    if (!document) {
        errno = error;
        return false;
    }
    if (!document->setValue(section, key, value)) {
        errno = EINVAL;
        return false;
    }
    // On failure saveDocument leaves errno at the first error and removes its temporary file.
    return saveDocument(path, *document);
}

bool deleteKey(const std::string& path, std::string_view section, std::string_view key) {
    MutexLock lock(writeMutex);
    int error = 0;
    auto document = loadDocument(path, &error, Links::Replace);
    if (!document) {
        errno = error;
        return false;
    }
    if (!document->removeKey(section, key)) {
        // A missing section or key counts as success, and the file is not rewritten.
        return true;
    }
    return saveDocument(path, *document);
}

}  // namespace mfp::platform::ini
