// A text for the type of an exported function, built from what the calling convention sees:
// the width and signedness of each number, pointers with the constness and size of what they
// point to ("incomplete" for a record passed by address only). Two headers that give the same
// texts for every export declare the same binary interface.
#pragma once

#include <map>
#include <string>
#include <type_traits>
#include <utility>

namespace mfp::test {

template <typename T, typename = void>
struct IsComplete : std::false_type {};
template <typename T>
struct IsComplete<T, std::void_t<decltype(sizeof(T))>> : std::true_type {};

template <typename T>
std::string describeValue() {
    if constexpr (std::is_void_v<T>) {
        return "void";
    } else if constexpr (!IsComplete<T>::value) {
        return "incomplete";
    } else if constexpr (std::is_class_v<T>) {
        return "record" + std::to_string(sizeof(T));
    } else {
        return (std::is_signed_v<T> ? "int" : "uint") + std::to_string(sizeof(T) * 8);
    }
}

template <typename T>
std::string describe() {
    if constexpr (std::is_pointer_v<T>) {
        using Pointee = std::remove_pointer_t<T>;
        return (std::is_const_v<Pointee> ? "const " : "") +
               describeValue<std::remove_const_t<Pointee>>() + "*";
    } else {
        return describeValue<T>();
    }
}

template <typename Function>
struct Signature;
template <typename Result, typename... Arguments>
struct Signature<Result(Arguments...)> {
    static std::string text() {
        std::string result = describe<Result>() + "(";
        ((result += describe<Arguments>() + ","), ...);
        return result + ")";
    }
};

using Signatures = std::map<std::string, std::string>;

// The signatures of the exports as the library's own declarations give them, and as the
// public C header gives them (two translation units, since the two must not meet).
Signatures internalSignatures();
Signatures publicHeaderSignatures();

// Offset and size of each field of the records that cross the exports ("RECORD.field"), as the
// library's own definitions give them and as a C compiler sees the public header.
using Layouts = std::map<std::string, std::pair<std::size_t, std::size_t>>;
Layouts internalLayouts();
Layouts publicHeaderLayouts();

}  // namespace mfp::test
