// Switches the process's locale for the length of a test, for the checks that numbers and names
// read the same in every locale. A test skips with the reason when the locale is not installed.
#pragma once

#include <algorithm>
#include <clocale>
#include <string>

namespace mfp::testing {

// The locales whose rules have broken parsing and name matching before: a decimal comma
// (German, Greek) and Turkish case mapping ("I" is not the upper case of "i").
inline constexpr const char* kLocalesToCheck[] = {"C", "de_DE.UTF-8", "el_GR.UTF-8",
                                                  "tr_TR.UTF-8"};

// Names the instances of a test parameterised by kLocalesToCheck after their locale, in the
// letters a test name may hold ("de_DE_UTF_8").
struct LocaleTestName {
    template <typename ParamInfo>
    std::string operator()(const ParamInfo& info) const {
        std::string name = info.param;
        std::replace_if(name.begin(), name.end(), [](char c) { return c == '.' || c == '-'; }, '_');
        return name;
    }
};

class ScopedLocale {
public:
    explicit ScopedLocale(const std::string& name)
        : previous_(std::setlocale(LC_ALL, nullptr)),
          available_(std::setlocale(LC_ALL, name.c_str()) != nullptr) {}
    ~ScopedLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

    bool available() const { return available_; }

private:
    std::string previous_;
    bool available_;
};

}  // namespace mfp::testing

// Skips the current test when the locale `name` could not be set by `scopedLocale`.
#define MFP_SKIP_WITHOUT_LOCALE(scopedLocale, name)                                          \
    if (!(scopedLocale).available())                                                         \
    GTEST_SKIP() << "locale " << (name)                                                      \
                 << " is not installed (scripts/install-deps.sh generates it with localedef)"
