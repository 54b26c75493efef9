// The image that a scan record delivers through the driver's exports, read the plain way an
// application would (SetScanParameter, StartScan, ReadScan line by line, StopScan) and written
// raw to a file: what the SANE backend must hand on unchanged.
// Usage: read_scan_reference OUTPUT LEFT TOP WIDTH LENGTH PIXELS LINES IMAGETYPE BITS
//                            HALFTONE SCANMETHOD RESOLUTION [THRESHOLD]
// With THRESHOLD the 8-bit gray lines are packed to line art here, one bit per pixel, first
// pixel in the most significant bit, 1 for a value below THRESHOLD: what line art at another
// threshold than the driver's must give.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

#include "driver/exports/exports.h"
#include "driver/records/identification_records.h"
#include "driver/records/scan_records.h"

namespace {

bool Number(std::string_view text, unsigned& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

int Fail(const char* step) {
    std::uint8_t sense[3] = {};
    std::uint8_t code = 0;
    GetScannerStatus(&sense[0], &sense[1], &sense[2], &code);
    std::fprintf(stderr, "read_scan_reference: %s failed, code %u\n", step, code);
    TerminateDriver();
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 13 && argc != 14) {
        std::fprintf(stderr,
                     "usage: read_scan_reference OUTPUT LEFT TOP WIDTH LENGTH PIXELS "
                     "LINES IMAGETYPE BITS HALFTONE SCANMETHOD RESOLUTION [THRESHOLD]\n");
        return 2;
    }
    unsigned values[12] = {};
    for (int i = 0; i < argc - 2; ++i) {
        if (!Number(argv[i + 2], values[i])) {
            std::fprintf(stderr, "read_scan_reference: not a number: %s\n", argv[i + 2]);
            return 2;
        }
    }
    lumascan::SCAN_PARAMETER parameter{};
    parameter.Left = static_cast<std::uint16_t>(values[0]);
    parameter.Top = static_cast<std::uint16_t>(values[1]);
    parameter.Width = static_cast<std::uint16_t>(values[2]);
    parameter.Length = static_cast<std::uint16_t>(values[3]);
    parameter.PixelsPerLine = static_cast<std::uint16_t>(values[4]);
    parameter.LinesPerImage = static_cast<std::uint16_t>(values[5]);
    parameter.ImageType = static_cast<std::uint8_t>(values[6]);
    parameter.BitsPerPixel = static_cast<std::uint8_t>(values[7]);
    parameter.HalftonePattern = static_cast<std::uint8_t>(values[8]);
    parameter.ScanMethod = static_cast<std::uint8_t>(values[9]);
    parameter.XRes = parameter.YRes = static_cast<std::uint16_t>(values[10]);
    parameter.ChannelGain[0] = parameter.ChannelGain[1] = parameter.ChannelGain[2] = 100;

    if (InitializeDriver() == 0 || InitializeScanner() == 0) {
        return Fail("linking");
    }
    lumascan::SCANNER_ABILITY_EX ability{};
    GetScannerAbilityEx(&ability);
    if (SetScanParameter(&parameter) == 0) {
        return Fail("SetScanParameter");
    }
    if (StartScan() == 0) {
        StopScan();
        return Fail("StartScan");
    }
    const std::size_t lineBytes = std::size_t{parameter.PixelsPerLine} * parameter.BitsPerPixel / 8;
    std::vector<std::uint8_t> line(lineBytes);
    std::FILE* output = std::fopen(argv[1], "wb");
    if (output == nullptr) {
        StopScan();
        TerminateDriver();
        std::perror(argv[1]);
        return 1;
    }
    for (unsigned i = 0; i < parameter.LinesPerImage; ++i) {
        if (ReadScan(0, line.data(), static_cast<std::uint32_t>(lineBytes)) == 0) {
            std::fclose(output);
            StopScan();
            return Fail("ReadScan");
        }
        if (argc == 14) {
            std::vector<std::uint8_t> packed(lineBytes / 8);
            for (std::size_t byte = 0; byte < packed.size(); ++byte) {
                for (std::size_t bit = 0; bit < 8; ++bit) {
                    packed[byte] = static_cast<std::uint8_t>(
                        packed[byte] << 1 | (line[byte * 8 + bit] < values[11] ? 1 : 0));
                }
            }
            std::fwrite(packed.data(), 1, packed.size(), output);
        } else {
            std::fwrite(line.data(), 1, lineBytes, output);
        }
    }
    const bool written = std::fclose(output) == 0;
    StopScan();
    TerminateDriver();
    return written ? 0 : 1;
}
