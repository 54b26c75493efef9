// Result texts of the settings library's codes.
#include "launcher/result_text.h"

namespace fwlaunch {

namespace {

struct ResultEntry {
    std::int32_t code;
    const char* text;
};

constexpr ResultEntry kResultTexts[] = {
    {1, "Success"},
    {-1, "Port not open"},
    {-2, "Port writting failure"},
    {-3, "Port reading failure"},
    {-4, "Read data abnormal"},
    {-11, "Function parameter error"},
    {-12, "Memory error"},
};

// The settings library's own code for a settings file it could not read or write.
constexpr std::int32_t kSettingsFileFailed = -13;

}  // namespace

bool ResultText(std::int32_t code, std::string& text) {
    for (const ResultEntry& entry : kResultTexts) {
        if (entry.code == code) {
            text = entry.text;
            return code == 1;
        }
    }
    return false;
}

std::string FailureText(std::int32_t code) {
    std::string text;
    ResultText(code, text);
    if (!text.empty()) {
        return text;
    }
    if (code == kSettingsFileFailed) {
        return "Settings file not readable or writable";
    }
    return "Failure, code " + std::to_string(code);
}

}  // namespace fwlaunch
