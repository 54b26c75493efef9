// golden_trace: prints the golden trace of one simulated model, or the models that have one.
// tests/golden/compare_trace.sh compares its output with the file checked in;
// scripts/update-golden-traces.sh writes the files from it.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "driver/exports/frame.h"
#include "platform/system_lock.h"
#include "sim/model_table.h"
#include "tests/golden/scenario.h"

namespace {

constexpr const char* kUsage =
    "usage: golden_trace PRODUCT   the trace of the simulated model (e.g. 0x0336)\n"
    "       golden_trace --list    the product ids of the simulated models, one a line\n";

// A product id as the files name it: 0x and four hexadecimal digits.
bool parseProduct(std::string_view text, std::uint16_t& productId) {
    if (text.size() != 6 || !text.starts_with("0x")) {
        return false;
    }
    unsigned value = 0;
    for (const char c : text.substr(2)) {
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) {
            return false;
        }
        value = value * 16 + static_cast<unsigned>(digit);
    }
    productId = static_cast<std::uint16_t>(value);
    return true;
}

// Files of the scenario and the folders of the platform layer in a fresh folder, removed at the
// end; nothing of the machine's own settings or folders is read or written.
class WorkFolder {
public:
    WorkFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "golden-trace-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("golden_trace: cannot create a work folder");
            std::exit(2);
        }
        path_ = pattern;
        const auto set = [&](const char* variable, const std::string& name) {
            ::setenv(variable, (path_ / name).c_str(), 1);
        };
        std::filesystem::create_directories(path_ / "root");
        std::filesystem::create_directories(path_ / "system");
        std::filesystem::create_directories(path_ / "temporary");
        set("MFP_ROOT_DIR", "root");
        set("MFP_WINDOWS_DIR", "root");
        set("MFP_SYSTEM_DIR", "system");
        set("MFP_MACHINE_SETTINGS", "machine.ini");  // absent: every machine value at its default
        set("MFP_USER_PROFILE", "profile.ini");      // absent likewise
        set("TMPDIR", "temporary");
        ::unsetenv("MFP_DEVICE_DIR");
        ::unsetenv("LUMASCAN_TRACE_FILE");
    }
    ~WorkFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace

int main(int argc, char** argv) {
    const std::string_view argument = argc == 2 ? argv[1] : "";
    if (argument == "--help") {
        std::cout << kUsage;
        return 0;
    }
    if (argument == "--list") {
        for (const auto& model : mfp::sim::modelTable()) {
            std::printf("0x%04x\n", model.productId);
        }
        return 0;
    }
    std::uint16_t productId = 0;
    if (!parseProduct(argument, productId)) {
        std::cerr << kUsage;
        return 2;
    }

    // A device lock of this run's own, unless the caller named one (the test suite does).
    std::string ownLock;
    if (::getenv(lumascan::kLockNameVariable) == nullptr) {
        ownLock = "mfp_golden_trace_" + std::to_string(::getpid());
        ::setenv(lumascan::kLockNameVariable, ownLock.c_str(), 1);
    }
    std::optional<std::string> trace;
    {
        const WorkFolder folder;
        trace = mfp::golden::scenarioTrace(productId, folder.path());
    }
    if (!ownLock.empty()) {
        mfp::platform::SystemLock::remove(ownLock);
    }
    if (!trace) {
        std::cerr << "golden_trace: the simulator has no model " << argument << "\n";
        return 2;
    }
    std::cout << *trace;
    return std::cout.flush() ? 0 : 1;
}
