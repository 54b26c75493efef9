// The scanner of the simulated device: the window it was given, the reservation, the lamp, the
// document feeder, the page being scanned and the scanner's own faults.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mfp::sim {

// The scan window as the device took it from SET WINDOW (positions in 1/1200 inch).
struct ScanWindow {
    std::uint16_t xResolution = 0;
    std::uint16_t yResolution = 0;
    std::uint32_t left = 0;
    std::uint32_t top = 0;
    std::uint32_t width = 0;
    std::uint32_t length = 0;
    std::uint8_t brightness = 128;
    std::uint8_t contrast = 128;
    std::uint8_t composition = 2;  // 2 gray, 5 colour
    std::uint8_t bitsPerSample = 8;  // 8, or 12 (sent as 16-bit samples)
    bool invert = false;
    std::uint8_t options = 0;  // byte 42: bit 7 feeder, bits 3-5 the channel of a gray scan
    std::uint8_t byte49 = 0;
    std::uint8_t byte57 = 0;
    std::uint32_t lineBytes = 0;
    std::uint32_t lines = 0;
    std::uint16_t gains[3] = {100, 100, 100};

    bool feeder() const { return (options & 0x80) != 0; }
    std::uint32_t bytesPerPixel() const {
        return (composition == 5 ? 3u : 1u) * (bitsPerSample > 8 ? 2u : 1u);
    }
    std::uint32_t pixels() const { return lineBytes / bytesPerPixel(); }
};

enum class LampState { Off, WarmingUp, Ready };

struct ScannerState {
    std::optional<ScanWindow> window;
    bool reserved = false;
    std::uint8_t reservationQualifier = 0;

    LampState lamp = LampState::Ready;
    unsigned warmupReads = 2;  // lamp status reads a lamp switched on stays warming up
    unsigned warmupLeft = 0;
    std::uint8_t lastLampCode = 1;

    bool feederPresent = true;
    bool transparencyUnit = false;
    unsigned feederPages = 5;  // sheets in the document feeder

    // The page being scanned: started by SCAN, read as image data.
    bool scanning = false;
    bool highSpeed = false;
    std::uint64_t pagePosition = 0;  // bytes of the page sent so far
    unsigned pagesScanned = 0;

    // Faults of the image data, counted in lines of the page.
    std::optional<std::uint32_t> stallAtLine;  // the read reaching this line waits stallMs
    std::uint32_t stallMs = 0;
    bool stalled = false;                          // the stall of this page happened
    std::optional<std::uint32_t> stopShortAtLine;  // the page ends after this many lines
    std::optional<std::uint32_t> failAtLine;       // the read reaching it ends in CHECK CONDITION
};

// The test chart's colour (red, green, blue) at a point of the page, in 1/1200 inch from its
// top left corner. The image data of a scan are this function sampled at the pixel centres.
std::array<std::uint8_t, 3> testChartColour(std::uint32_t x, std::uint32_t y);

// Changes one setting of the scanner, as written in a configuration file's [scanner] section
// or given to mfpsim's "scanner" control command (docs/simulated-device.md lists the keys).
// Returns an empty text, or why the setting was refused.
std::string applyScannerSetting(ScannerState& scanner, std::string_view key,
                                std::string_view value);

// A readable summary of the scanner's state.
std::string describeScanner(const ScannerState& scanner);

}  // namespace mfp::sim
