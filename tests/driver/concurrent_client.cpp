// One of several processes that use the driver library on one device at the same time. It
// knows only the exports, loads the library by path and binds them by name, as applications do.
//   concurrent_client LIBRARY poll SECONDS
//       links, reads the abilities, the firmware version and the status, and ends the link, over
//       and over for SECONDS. A call that succeeds must carry the device's data (the model
//       text, a version text of the firmware in effect); a call that fails must have been
//       refused with the busy code. Prints a summary; exit 1 when any call broke these rules.
//   concurrent_client LIBRARY update IMAGE [TOUCH_FILE]
//       updates the firmware as the update tool does (flash information, the zero-padded image
//       in one write, then its byte sum); touches TOUCH_FILE (if given) once it has linked.
//       Exit 0 when every step succeeded.
#include <dlfcn.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

using NoArguments = unsigned char (*)();
using OneRecord = unsigned char (*)(void*);
using StatusEx = unsigned char (*)(unsigned char*, unsigned char*, unsigned char*, std::uint32_t*);
using FlashWrite = unsigned char (*)(const std::uint8_t*, std::uint32_t, std::uint8_t);

constexpr std::uint32_t kDriverBusy = 2000;  // GetScannerStatusEx after a refusal of the lock

void* library = nullptr;

template <typename Function>
Function bind(const char* name) {
    void* address = dlsym(library, name);
    if (address == nullptr) {
        std::fprintf(stderr, "concurrent_client: %s not exported\n", name);
        std::exit(2);
    }
    Function function;
    std::memcpy(&function, &address, sizeof function);
    return function;
}

std::string field(const unsigned char* bytes, std::size_t width) {
    std::size_t length = 0;
    while (length < width && bytes[length] != 0) {
        ++length;
    }
    return std::string(reinterpret_cast<const char*>(bytes), length);
}

struct Counts {
    unsigned calls = 0;
    unsigned refused = 0;
    unsigned broken = 0;
};

int poll(unsigned seconds) {
    const auto initializeDriver = bind<NoArguments>("InitializeDriver");
    const auto initializeScanner = bind<NoArguments>("InitializeScanner");
    const auto terminateDriver = bind<NoArguments>("TerminateDriver");
    const auto abilityEx = bind<OneRecord>("GetScannerAbilityEx");
    const auto firmwareVersion = bind<OneRecord>("GetFirmwareVersion");
    const auto statusEx = bind<StatusEx>("GetScannerStatusEx");

    Counts counts;
    auto refusedWithItsCode = [&](const char* name) {
        unsigned char s1 = 0, s2 = 0, s3 = 0;
        std::uint32_t status = 0;
        ++counts.refused;
        if (statusEx(&s1, &s2, &s3, &status) != 1 || status != kDriverBusy) {
            std::printf("%s failed with status %u, not refused as busy\n", name,
                        static_cast<unsigned>(status));
            ++counts.broken;
        }
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        ++counts.calls;
        if (initializeDriver() != 1) {
            std::printf("InitializeDriver found no device\n");
            ++counts.broken;
            continue;
        }
        ++counts.calls;
        if (initializeScanner() != 1) {
            refusedWithItsCode("InitializeScanner");
            terminateDriver();
            continue;
        }
        unsigned char ability[144] = {};
        ++counts.calls;
        if (abilityEx(ability) == 1) {
            if (field(ability + 12, 20).rfind("HX5500Z", 0) != 0) {
                std::printf("GetScannerAbilityEx: model [%s]\n", field(ability + 12, 20).c_str());
                ++counts.broken;
            }
        } else {
            refusedWithItsCode("GetScannerAbilityEx");
        }
        unsigned char version[512] = {};
        ++counts.calls;
        if (firmwareVersion(version) == 1) {
            const std::string text = field(version + 32, 32);
            if (text.size() != 4 || text[0] != '1' || text[1] != '.') {
                std::printf("GetFirmwareVersion: text1 [%s]\n", text.c_str());
                ++counts.broken;
            }
        } else {
            refusedWithItsCode("GetFirmwareVersion");
        }
        ++counts.calls;
        if (terminateDriver() != 1) {
            refusedWithItsCode("TerminateDriver");
        }
    }
    std::printf("calls %u refused %u broken %u\n", counts.calls, counts.refused, counts.broken);
    return counts.broken == 0 && counts.calls > counts.refused ? 0 : 1;
}

int update(const char* imagePath, const char* touchFile) {
    std::ifstream file(imagePath, std::ios::binary);
    std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(file)), {});
    const auto initializeDriver = bind<NoArguments>("InitializeDriver");
    const auto initializeScanner = bind<NoArguments>("InitializeScanner");
    const auto terminateDriver = bind<NoArguments>("TerminateDriver");
    const auto flashInfo = bind<OneRecord>("ReadFlashRAMInfo");
    const auto write = bind<FlashWrite>("WriteFlashRAMData");

    if (image.empty() || initializeDriver() != 1 || initializeScanner() != 1) {
        std::printf("update: no link\n");
        return 1;
    }
    if (touchFile != nullptr) {
        std::ofstream(touchFile).put('\n');
    }
    unsigned char info[48] = {};
    if (flashInfo(info) != 1) {
        std::printf("update: no flash information\n");
        return 1;
    }
    std::uint32_t regionSize = 0;
    std::memcpy(&regionSize, info + 6, sizeof regionSize);
    if (regionSize < image.size()) {
        std::printf("update: region of %u bytes\n", regionSize);
        return 1;
    }
    image.resize(regionSize, 0);
    std::uint32_t sum = 0;
    for (const std::uint8_t byte : image) {
        sum += byte;
    }
    const std::uint8_t sumBytes[4] = {static_cast<std::uint8_t>(sum >> 24),
                                      static_cast<std::uint8_t>(sum >> 16),
                                      static_cast<std::uint8_t>(sum >> 8),
                                      static_cast<std::uint8_t>(sum)};
    const bool written =
        write(image.data(), regionSize, 2) == 1 && write(sumBytes, sizeof sumBytes, 2) == 1;
    terminateDriver();
    std::printf("update %s\n", written ? "written" : "failed");
    return written ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: concurrent_client LIBRARY poll SECONDS | update IMAGE [FILE]\n");
        return 2;
    }
    library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "concurrent_client: %s\n", dlerror());
        return 2;
    }
    const std::string role = argv[2];
    int result = 2;
    if (role == "poll") {
        unsigned seconds = 0;
        const std::string_view text(argv[3]);
        if (std::from_chars(text.data(), text.data() + text.size(), seconds).ec != std::errc()) {
            return 2;
        }
        result = poll(seconds);
    } else if (role == "update") {
        result = update(argv[3], argc > 4 ? argv[4] : nullptr);
    }
    std::fflush(stdout);
    dlclose(library);
    return result;
}
