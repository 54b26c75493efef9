// Taking a fuzz input apart: bytes, small numbers and texts in the order a target needs them.
// Once the input is used up every value is 0 or empty, so a target always runs to its end.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace mfp::fuzz {

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool empty() const { return position_ >= size_; }
    std::size_t remaining() const { return size_ - position_; }

    std::uint8_t byte() { return empty() ? 0 : data_[position_++]; }
    bool flag() { return (byte() & 1) != 0; }

    std::uint32_t number32() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            value = value << 8 | byte();
        }
        return value;
    }

    // A text of up to `maxLength` bytes, its length taken from the input.
    std::string text(std::size_t maxLength) {
        const std::size_t length = std::min<std::size_t>(byte() % (maxLength + 1), remaining());
        return bytes(length);
    }

    std::string bytes(std::size_t length) {
        length = std::min(length, remaining());
        std::string result(reinterpret_cast<const char*>(data_ + position_), length);
        position_ += length;
        return result;
    }

    // Everything up to the next `separator` byte (which is consumed), or the rest.
    std::string until(std::uint8_t separator) {
        std::size_t end = position_;
        while (end < size_ && data_[end] != separator) {
            ++end;
        }
        std::string result(reinterpret_cast<const char*>(data_ + position_), end - position_);
        position_ = end < size_ ? end + 1 : end;
        return result;
    }

    std::string rest() { return bytes(remaining()); }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

// A property of the code under test that does not hold: stop with a message, as a sanitizer
// finding does, so that both libFuzzer and the replay runs report it.
[[noreturn]] inline void propertyFailed(const char* file, int line, const char* condition) {
    std::fprintf(stderr, "%s:%d: property failed: %s\n", file, line, condition);
    std::abort();
}

}  // namespace mfp::fuzz

#define FUZZ_CHECK(condition)                                             \
    do {                                                                  \
        if (!(condition)) {                                               \
            ::mfp::fuzz::propertyFailed(__FILE__, __LINE__, #condition);  \
        }                                                                 \
    } while (false)
