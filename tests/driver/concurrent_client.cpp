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
//   concurrent_client LIBRARY scan SECONDS [READY_FILE]
//       opens a scan job and scans gray pages of the same area in it, through the scan
//       exports; touches READY_FILE (if given) once the job is open and its first page read,
//       and goes on for SECONDS from then. Every page must be delivered whole and equal to the
//       first, which must show the device's chart (not one value). Exit 0 when all held.
#include <dlfcn.h>

#include <algorithm>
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
using ReadScanFunction = unsigned char (*)(std::uint32_t, std::uint8_t*, std::uint32_t);
using Status = unsigned char (*)(unsigned char*, unsigned char*, unsigned char*, unsigned char*);

constexpr std::uint32_t kDriverBusy = 2000;  // GetScannerStatusEx after a refusal of the lock
constexpr unsigned char kDriverBusyStatus = 150;  // GetScannerStatus after the same refusal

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
    const auto status = bind<Status>("GetScannerStatus");

    Counts counts;
    auto refusedWithItsCode = [&](const char* name) {
        unsigned char s1 = 0, s2 = 0, s3 = 0, code = 0;
        std::uint32_t codeEx = 0;
        ++counts.refused;
        if (statusEx(&s1, &s2, &s3, &codeEx) != 1 || codeEx != kDriverBusy) {
            std::printf("%s failed with status %u, not refused as busy\n", name,
                        static_cast<unsigned>(codeEx));
            ++counts.broken;
        }
        if (status(&s1, &s2, &s3, &code) != 1 || code != kDriverBusyStatus) {
            std::printf("%s failed with short status %u, not refused as busy\n", name,
                        static_cast<unsigned>(code));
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

// The scan parameter record (SCAN_PARAMETER) with the fields a gray page needs.
struct ScanRecord {
    std::uint8_t bytes[69] = {};
    void put16(std::size_t offset, std::uint16_t value) { std::memcpy(bytes + offset, &value, 2); }
};

int scan(unsigned seconds, const char* readyFile) {
    const auto initializeDriver = bind<NoArguments>("InitializeDriver");
    const auto initializeScanner = bind<NoArguments>("InitializeScanner");
    const auto terminateDriver = bind<NoArguments>("TerminateDriver");
    const auto startJob = bind<NoArguments>("StartScanJob");
    const auto stopJob = bind<NoArguments>("StopScanJob");
    const auto setParameters = bind<OneRecord>("SetScanParameter");
    const auto startScan = bind<NoArguments>("StartScan");
    const auto readScan = bind<ReadScanFunction>("ReadScan");
    const auto stopScan = bind<NoArguments>("StopScan");

    if (initializeDriver() != 1 || initializeScanner() != 1 || startJob() != 1) {
        std::printf("scan: no scan job\n");
        return 1;
    }
    // 1 x 1 inch at 150 dpi, 8-bit gray, from the page's top left corner.
    constexpr std::uint16_t kPixels = 150, kLines = 150;
    ScanRecord record;
    record.put16(4, 300);      // Width
    record.put16(6, 300);      // Length
    record.put16(8, kPixels);  // PixelsPerLine
    record.put16(10, kLines);  // LinesPerImage
    record.bytes[12] = 2;      // ImageType: gray
    record.bytes[14] = 8;      // BitsPerPixel
    for (std::size_t channel = 0; channel < 3; ++channel) {
        record.put16(26 + 2 * channel, 100);  // ChannelGain: neutral
    }
    record.put16(32, 150);  // XRes
    record.put16(34, 150);  // YRes

    std::vector<std::uint8_t> first;
    unsigned pages = 0, broken = 0;
    auto end = std::chrono::steady_clock::now();
    do {
        std::vector<std::uint8_t> image(std::size_t{kPixels} * kLines, 0xEE);
        const bool read = setParameters(record.bytes) == 1 && startScan() == 1 &&
                          readScan(0, image.data(), static_cast<std::uint32_t>(image.size())) == 1;
        const bool stopped = stopScan() == 1;
        ++pages;
        if (!read || !stopped) {
            std::printf("page %u: %s\n", pages, read ? "StopScan failed" : "not read");
            ++broken;
            break;
        }
        if (first.empty()) {
            first = image;
            if (std::all_of(first.begin(), first.end(), [&](auto b) { return b == first[0]; })) {
                std::printf("page 1 holds one value only\n");
                ++broken;
            }
            if (readyFile != nullptr) {
                std::ofstream(readyFile).put('\n');
            }
            end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        } else if (image != first) {
            std::printf("page %u differs from the first\n", pages);
            ++broken;
        }
    } while (std::chrono::steady_clock::now() < end);
    const bool jobStopped = stopJob() == 1;
    terminateDriver();
    std::printf("pages %u broken %u job %s\n", pages, broken, jobStopped ? "stopped" : "not stopped");
    return broken == 0 && jobStopped ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: concurrent_client LIBRARY poll SECONDS | update IMAGE [FILE] |"
                             " scan SECONDS [FILE]\n");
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
    } else if (role == "scan") {
        unsigned seconds = 0;
        const std::string_view text(argv[3]);
        if (std::from_chars(text.data(), text.data() + text.size(), seconds).ec != std::errc()) {
            return 2;
        }
        result = scan(seconds, argc > 4 ? argv[4] : nullptr);
    }
    std::fflush(stdout);
    dlclose(library);
    return result;
}
