// The update tool's command line and firmware image handling: any argument vector gives a
// firmware path (the first argument less its leading spaces), and any image with any flash
// information gives the size check and the checksum the tool sends and shows.
//
// Input: arguments separated by zero bytes up to a byte 0xFF, then the 48 bytes the tool
// reserves for the flash information, then the image file's bytes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "tool/checksum.h"
#include "tool/command_line.h"
#include "tool/driver_records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace tool = mfp::tool;
    mfp::fuzz::FuzzInput input(data, size);

    std::vector<std::string> arguments;
    const std::string argumentText = input.until(0xFF);
    std::size_t start = 0;
    while (start <= argumentText.size()) {
        const auto end = argumentText.find('\0', start);
        arguments.push_back(argumentText.substr(start, end == std::string::npos
                                                           ? std::string::npos
                                                           : end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }

    const std::string path = tool::firmwarePathFromArguments(arguments);
    if (arguments.size() < 2) {
        FUZZ_CHECK(path.empty());
    } else {
        FUZZ_CHECK(path.empty() || path.front() != ' ');
        FUZZ_CHECK(arguments[1].size() >= path.size() &&
                   arguments[1].compare(arguments[1].size() - path.size(), path.size(), path) == 0);
    }
    (void)tool::namesFirmwareFile(path);

    std::uint8_t flashInfo[tool::kFlashInfoBufferSize] = {};
    const std::string flashBytes = input.bytes(sizeof flashInfo);
    std::memcpy(flashInfo, flashBytes.data(), flashBytes.size());
    const std::uint32_t flashSize = tool::firmwareFlashSize(flashInfo);
    const std::string image = input.rest();

    // The tool refuses an image larger than the region; a fitting one is zero-padded to the
    // region's size, which leaves the byte sum as it is.
    const auto* imageBytes = reinterpret_cast<const std::uint8_t*>(image.data());
    const std::uint32_t checksum = tool::firmwareChecksum(imageBytes, image.size());
    if (image.size() <= flashSize && flashSize <= 4 * image.size() + 4096) {
        std::vector<std::uint8_t> padded(flashSize, 0);
        std::copy(image.begin(), image.end(), padded.begin());
        FUZZ_CHECK(tool::firmwareChecksum(padded.data(), padded.size()) == checksum);
    }

    const auto wire = tool::checksumBytes(checksum);
    const std::uint32_t back = static_cast<std::uint32_t>(wire[0]) << 24 |
                               static_cast<std::uint32_t>(wire[1]) << 16 |
                               static_cast<std::uint32_t>(wire[2]) << 8 | wire[3];
    FUZZ_CHECK(back == checksum);
    char expected[16];
    std::snprintf(expected, sizeof expected, "%02x %02x %02x %02x", wire[0], wire[1], wire[2],
                  wire[3]);
    FUZZ_CHECK(tool::checksumText(checksum) == expected);
    return 0;
}
