// The INI reader and writer: any text parses, every lookup and edit works on it, a saved text
// reads back as the same document, and a plain value that was written is read back unchanged.
//
// Input: the file's text up to the first zero byte, then operations (one byte each, followed by
// the names and values they use).
#include <cstdint>
#include <string>

#include "fuzz/fuzz_input.h"
#include "platform/ini_file.h"

namespace {

namespace ini = mfp::platform::ini;

// Names and values of the characters a settings file uses, without blanks or quotes at their
// ends: what the reader gives back must be exactly what was written.
bool isPlainName(const std::string& name) {
    if (name.empty()) {
        return false;
    }
    for (const char c : name) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !digit && c != '_' && c != '.') {
            return false;
        }
    }
    return true;
}

bool isPlainValue(const std::string& value) {
    for (const char c : value) {
        if (c == '\r' || c == '\n' || c == '\0') {
            return false;
        }
    }
    auto edge = [](char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '"' ||
                                    c == '\''; };
    return value.empty() || (!edge(value.front()) && !edge(value.back()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    mfp::fuzz::FuzzInput input(data, size);
    ini::Document document(input.until(0));

    // Parsing is lossless: the text of a parsed text is that text.
    const std::string original = document.text();
    FUZZ_CHECK(ini::Document(original).text() == original);

    for (int operations = 0; operations < 16 && !input.empty(); ++operations) {
        const std::uint8_t operation = input.byte();
        const std::string section = input.text(24);
        const std::string key = input.text(24);
        switch (operation % 5) {
            case 0:
                (void)document.value(section, key);
                break;
            case 1: {
                const std::string fallback = input.text(24);
                const std::size_t capacity = input.byte();
                const std::string read = document.readString(section, key, fallback, capacity);
                FUZZ_CHECK(capacity == 0 ? read.empty() : read.size() < capacity);
                break;
            }
            case 2:
                (void)document.readInt(section, key, static_cast<std::int32_t>(input.number32()));
                break;
            case 3: {
                const std::string value = input.text(40);
                const bool written = document.setValue(section, key, value);
                const std::string text = document.text();
                const ini::Document reread(text);
                FUZZ_CHECK(reread.text() == text);
                if (written && isPlainName(section) && isPlainName(key) && isPlainValue(value)) {
                    FUZZ_CHECK(reread.value(section, key) == value);
                }
                break;
            }
            default:
                if (document.removeKey(section, key) && isPlainName(section) &&
                    isPlainName(key)) {
                    // Only the first occurrence goes; a second one may show through.
                    (void)document.value(section, key);
                }
                break;
        }
    }
    return 0;
}
