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

// The settings library's own codes for a settings file it could not read or write, and for
// one that holds none of the device's settings.
constexpr std::int32_t kSettingsFileFailed = -13;
constexpr std::int32_t kSettingsFileWithoutSettings = -14;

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
    if (code == kSettingsFileWithoutSettings) {
        return "The settings file holds none of this device's settings";
    }
    return "Failure, code " + std::to_string(code);
}

}  // namespace fwlaunch
