// Private-profile INI files with the semantics the system's settings rely on: case-blind section
// and key names, defaults for anything missing, values cut to the caller's capacity, integers
// from leading digits, and in-place writes that keep every other line of the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mfp::platform::ini {

// How a file is read:
// - "[name]" opens a section (blanks before "[" and around the name are ignored; the name ends
//   at the last "]" of the line). A line starting with "[" without "]" is no header.
// - "key=value" lines follow; the key ends at the first "=". Blanks (space, tab) around the key
//   and the value are trimmed. A value enclosed in a matching pair of double (or single) quotes
//   gives the text inside them. Anything after the value, a ";" included, belongs to the value.
// - Section and key names compare without regard to ASCII case. When a section or a key occurs
//   twice, the first occurrence counts, for reading and for writing.
// - Lines before the first section, blank lines, comment lines (first non-blank character ";"
//   or "#") and lines without "=" are never found by a lookup; writes keep them unchanged.
// - Lines may end in "\n" or "\r\n"; the last line need not end at all.
// - A UTF-8 byte-order mark (EF BB BF) at the start of the file is skipped, so the first section
//   is found; a write keeps it.
//
// How a file is written:
// - A key that exists gets its value replaced on its own line (the text up to the value, its
//   spelling of the key included, stays); every other line keeps its bytes and its place.
// - A new key goes after the last "key=value" line of its section, as "key=value"; a new
//   section goes at the end of the file. New lines use the file's first line ending ("\n" for a
//   new file).
// - The file is replaced atomically: the new text goes to a temporary file in the same folder,
//   is flushed to disk and renamed over the old one, so a crash leaves the old file or the new
//   one, never a part. A symbolic link standing at the path is never followed: the new file
//   replaces the link itself, and the link's target is neither opened nor changed. The folder
//   must be writable. A rewritten regular file keeps its permission bits and, where the process
//   may give them (as root), its owner and group; a new file (or one replacing a link) gets
//   0666 less the umask.
// - Values are written as given; blanks at their ends are lost on reading, as with the reader
//   this stands in for (a value "%2d:%2d:%2d" of " 9: 5: 0" reads back as "9: 5: 0").
// - Names or values that would break the file's structure are refused instead of written: a
//   line break anywhere, "=" in a key, a key starting with "[", ";" or "#", and an empty
//   section or key name.
//
// Bytes are taken as they are; only ASCII letters compare without regard to case.

// A parsed INI text that can be queried and changed in memory, then saved once. The functions
// further down work on files through this class; use it directly to change many keys with one
// write (such as exporting a whole settings record).
class Document {
public:
    Document() = default;
    explicit Document(std::string_view text);

    // The value of `key` in `section` (trimmed, enclosing quotes removed), or nothing when the
    // section or the key is missing. A key with an empty value gives the empty text.
    std::optional<std::string> value(std::string_view section, std::string_view key) const;

    // readString() and readInt() below, on this document.
    std::string readString(std::string_view section, std::string_view key,
                           std::string_view defaultValue, std::size_t capacity) const;
    std::int32_t readInt(std::string_view section, std::string_view key,
                         std::int32_t defaultValue) const;

    // Sets `key` of `section` to `value`, creating the section and the key as needed. False
    // (and no change) when the names or the value cannot be written (see above).
    bool setValue(std::string_view section, std::string_view key, std::string_view value);

    // Removes the line of `key` in `section`. True when there was one.
    bool removeKey(std::string_view section, std::string_view key);

    // The document's text, every line with its line ending.
    std::string text() const;

    // One line that is neither blank nor a comment, as the reader understands it.
    struct LineView {
        enum class Kind { Section, Entry, Other };
        Kind kind = Kind::Other;
        std::size_t number = 0;  // 1 for the first line
        std::string name;        // the section's name or the key (trimmed); empty for Other
        std::string value;       // Entry: the value trimmed, enclosing quotes kept (the caller
                                 // decides what else it holds, such as a comment after it);
                                 // Other: the whole line trimmed
    };
    // Every line that is neither blank nor a comment, in file order: for callers that check a
    // whole file against the sections and keys they know, naming the line of a mistake. Lines
    // before the first section are Entry lines too (the lookups never find them).
    std::vector<LineView> describeLines() const;

private:
    struct Line {
        std::string content;  // without its line ending
        std::string ending;   // "\n", "\r\n" or "" (a last line without an ending)
    };

    std::optional<std::size_t> findSection(std::string_view section) const;
    std::optional<std::size_t> findKey(std::size_t sectionHeader, std::string_view key) const;
    const std::string& newLineEnding() const;
    void insertLine(std::size_t position, std::string content);

    std::vector<Line> lines_;
    bool byteOrderMark_ = false;
};

// Reads a file into a document. A missing file, an empty one and one whose size the system
// cannot tell give an empty document. Only a regular file of at most a few megabytes is read:
// a pipe (which would block), a device (which would never end) or a folder gives nothing, as
// does any other failure, with `systemError` (when given) set to the errno value (EINVAL for a
// file that is no regular file, EISDIR for a folder, EFBIG for one too large).
//
// `links` Replace is for a document that is about to be saved to `path`: a symbolic link there
// is then read as an empty file, because the save replaces the link (see above) and must not
// copy its target's content (which may be any file of the system) into the new file.
enum class Links { Follow, Replace };
std::optional<Document> loadDocument(const std::string& path, int* systemError = nullptr,
                                     Links links = Links::Follow);

// Writes a document to `path` atomically (see above). False on failure, with errno set. A
// load-change-save through a Document is not serialised with writeString() of other threads.
bool saveDocument(const std::string& path, const Document& document);

// The value of `key` in `section` of the file at `path`, or `defaultValue` (with trailing blanks
// removed) when the file, the section or the key is missing. The result is cut to
// `capacity` - 1 characters, as a caller's buffer of `capacity` characters holds it with its
// terminating zero; a capacity of 0 gives the empty text.
std::string readString(const std::string& path, std::string_view section, std::string_view key,
                       std::string_view defaultValue, std::size_t capacity);

// The integer at the start of the value: an optional "+" or "-", then decimal digits (wrapping
// modulo 2^32 like the 32-bit reader it stands in for); 0 when the value starts with no digit.
// `defaultValue` when the file, the section or the key is missing, or the value is empty.
std::int32_t readInt(const std::string& path, std::string_view section, std::string_view key,
                     std::int32_t defaultValue);

// Sets `key` of `section` to `value` in the file at `path`, creating the file and the section as
// needed and keeping every other line (a symbolic link at `path` is replaced by a new file that
// holds only the new key). False on failure, with errno set (EINVAL for names or
// values that cannot be written). Writes through these functions are serialised within the
// process; separate processes are expected not to write one file at the same moment.
bool writeString(const std::string& path, std::string_view section, std::string_view key,
                 std::string_view value);

// Removes `key` of `section` from the file at `path`. True when the key is gone afterwards
// (also when it was never there); false on failure, with errno set.
bool deleteKey(const std::string& path, std::string_view section, std::string_view key);

}  // namespace mfp::platform::ini
