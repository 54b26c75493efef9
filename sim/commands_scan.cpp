// The scanner of the simulated device: the scan window, the reservation, the scan command,
// the lamp and feeder status, and the image data of a test chart.
//
// The test chart is a function of the position on the page (in 1/1200 inch), sampled at the
// pixel centres of the window at its resolution: the same window always gives the same bytes,
// and a window at another resolution samples the same page. Its bands, from the top: gray and
// colour ramps; flat colour patches with sharp edges; vertical line pairs of six widths;
// horizontal line pairs of six widths; a vertical ramp with a black disc beside a slanted edge;
// a two-dimensional colour field; a flat mid-gray field beside a checkerboard. Beyond the page
// the chart is white.
//
// Rows are served from rows prepared for the window: most bands repeat one row, and the others
// are a fill or a small change of a prepared row, so that the device is never the slow end of a
// scan.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "sim/command_sets.h"
#include "sim/device_model.h"
#include "sim/number_text.h"
#include "sim/scanner_state.h"

namespace mfp::sim {

namespace {

constexpr std::uint8_t kSetWindowOpcode = 0x24;
constexpr std::uint8_t kFeederStatusOpcode = 0x08;
constexpr std::uint8_t kImageDataType = 0x00;
constexpr std::uint8_t kAccessoryStatusType = 0x64;
constexpr std::uint8_t kLampType = 0xA0;

constexpr std::size_t kWindowHeaderLength = 8;
constexpr std::size_t kWindowDescriptorLength = 62;
constexpr std::uint32_t kMaximumStallMs = 120000;

// The page: 8.5 by 11.7 inches in 1/1200 inch.
constexpr std::uint32_t kPageWidth = 10200;
constexpr std::uint32_t kPageLength = 14040;
constexpr std::uint32_t kInch = 1200;

// Bands of the chart, their tops in 1/1200 inch.
constexpr std::uint32_t kRampsEnd = 1200;
constexpr std::uint32_t kPatchesEnd = 2400;
constexpr std::uint32_t kVerticalLinesEnd = 3600;
constexpr std::uint32_t kHorizontalLinesEnd = 4800;
constexpr std::uint32_t kShapesEnd = 7200;
constexpr std::uint32_t kColourFieldEnd = 10800;

constexpr std::uint32_t kLineWidths[6] = {2, 4, 8, 16, 32, 64};

using Rgb = std::array<std::uint8_t, 3>;
constexpr Rgb kWhite = {255, 255, 255};
constexpr Rgb kBlack = {0, 0, 0};
constexpr Rgb kPatches[8] = {{255, 255, 255}, {0, 0, 0},     {255, 0, 0},   {0, 255, 0},
                             {0, 0, 255},     {0, 255, 255}, {255, 0, 255}, {255, 255, 0}};

Sense illegalParameter() { return {sense_key::kIllegalRequest, 0x26, 0x00}; }
Sense commandSequenceError() { return {sense_key::kIllegalRequest, 0x2C, 0x00}; }
Sense feederEmpty() { return {sense_key::kNotReady, 0x3A, 0x00}; }
Sense scannerFailure() { return {sense_key::kHardwareError, 0x44, 0x00}; }

std::uint8_t ramp(std::uint32_t position, std::uint32_t extent) {
    return static_cast<std::uint8_t>(std::min<std::uint32_t>(position, extent - 1) * 255 /
                                     (extent - 1));
}

// The chart's colour at a point of the page, for the bands whose colour depends on x alone at
// a given row (the row's own part is added by the row builder).
Rgb rampsColour(std::uint32_t x, std::uint32_t y) {
    const std::uint8_t value = ramp(x, kPageWidth);
    if (y < kRampsEnd / 2) {
        return {value, value, value};
    }
    return {value, static_cast<std::uint8_t>(255 - value), 128};
}

Rgb patchColour(std::uint32_t x) {
    return kPatches[std::min<std::uint32_t>(x * 8 / kPageWidth, 7)];
}

Rgb verticalLinesColour(std::uint32_t x) {
    const std::uint32_t group = std::min<std::uint32_t>(x * 6 / kPageWidth, 5);
    return (x / kLineWidths[group]) % 2 == 0 ? kBlack : kWhite;
}

Rgb horizontalLinesColour(std::uint32_t y) {
    const std::uint32_t offset = y - kVerticalLinesEnd;
    const std::uint32_t group = std::min<std::uint32_t>(offset / 200, 5);
    return (offset / kLineWidths[group]) % 2 == 0 ? kBlack : kWhite;
}

Rgb shapesColour(std::uint32_t x, std::uint32_t y) {
    const std::uint32_t offset = y - kHorizontalLinesEnd;
    if (x < kPageWidth / 2) {
        const std::int64_t dx = std::int64_t(x) - 2550;
        const std::int64_t dy = std::int64_t(y) - 6000;
        if (dx * dx + dy * dy <= 600 * 600) {
            return kBlack;
        }
        const std::uint8_t value =
            static_cast<std::uint8_t>(255 - ramp(offset, kShapesEnd - kHorizontalLinesEnd));
        return {value, value, value};
    }
    // A slanted edge: one pixel in eight lines to the right.
    return x < kPageWidth / 2 + 1000 + offset / 8 ? kBlack : kWhite;
}

Rgb colourFieldColour(std::uint32_t x, std::uint32_t y) {
    const std::uint8_t red = ramp(x, kPageWidth);
    const std::uint8_t green = ramp(y - kShapesEnd, kColourFieldEnd - kShapesEnd);
    return {red, green, static_cast<std::uint8_t>(255 - red)};
}

Rgb flatFieldColour(std::uint32_t x, std::uint32_t y) {
    if (x < kPageWidth / 2) {
        return {128, 128, 128};
    }
    return ((x / 600) + (y / 600)) % 2 == 0 ? kBlack : kWhite;
}

}  // namespace

std::array<std::uint8_t, 3> testChartColour(std::uint32_t x, std::uint32_t y) {
    if (x >= kPageWidth || y >= kPageLength) return kWhite;
    if (y < kRampsEnd) return rampsColour(x, y);
    if (y < kPatchesEnd) return patchColour(x);
    if (y < kVerticalLinesEnd) return verticalLinesColour(x);
    if (y < kHorizontalLinesEnd) return horizontalLinesColour(y);
    if (y < kShapesEnd) return shapesColour(x, y);
    if (y < kColourFieldEnd) return colourFieldColour(x, y);
    return flatFieldColour(x, y);
}

namespace {

// The rows of one window: the sample of each chart colour in the window's format, and rows
// prepared for the bands that repeat.
class ChartRows {
public:
    explicit ChartRows(const ScanWindow& window) : window_(window) {
        pixels_ = window.pixels();
        bytesPerPixel_ = window.bytesPerPixel();
        columns_.resize(pixels_);
        for (std::uint32_t i = 0; i < pixels_; ++i) {
            columns_[i] = window.left + (std::uint64_t{i} * kInch + kInch / 2) / window.xResolution;
        }
        const std::uint32_t rowBytes = window.lineBytes;
        auto prepare = [&](auto colourOf) {
            std::vector<std::uint8_t> row(rowBytes, 0);
            for (std::uint32_t i = 0; i < pixels_; ++i) {
                const std::uint32_t x = columns_[i];
                put(row.data() + i * bytesPerPixel_, x < kPageWidth ? colourOf(x) : kWhite);
            }
            return row;
        };
        grayRamp_ = prepare([](std::uint32_t x) { return rampsColour(x, 0); });
        colourRamp_ = prepare([](std::uint32_t x) { return rampsColour(x, kRampsEnd / 2); });
        patches_ = prepare([](std::uint32_t x) { return patchColour(x); });
        verticalLines_ = prepare([](std::uint32_t x) { return verticalLinesColour(x); });
        white_ = prepare([](std::uint32_t) { return kWhite; });
        black_ = prepare([](std::uint32_t) { return kBlack; });
        checkerA_ = prepare([](std::uint32_t x) { return flatFieldColour(x, 0); });
        checkerB_ = prepare([](std::uint32_t x) { return flatFieldColour(x, 600); });
        scratch_.resize(rowBytes);
        half_ = firstPixelAt(kPageWidth / 2);
        pageEnd_ = firstPixelAt(kPageWidth);
        colourFieldBase_ = prepare([](std::uint32_t x) {
            Rgb colour = colourFieldColour(x, kShapesEnd);
            colour[1] = 0;
            return colour;
        });
        lumaBase_.resize(pageEnd_);
        for (std::uint32_t i = 0; i < pageEnd_; ++i) {
            const Rgb colour = colourFieldColour(columns_[i], kShapesEnd);
            lumaBase_[i] = static_cast<std::uint16_t>(77u * colour[0] + 29u * colour[2]);
        }
    }

    // Whether the rows serve `window` as they are: everything they were made from, the top
    // and the line spacing too (rows kept for a window with another top sampled that window's
    // part of the page: the same window gave other bytes after another scan).
    bool fits(const ScanWindow& window) const {
        return window.xResolution == window_.xResolution &&
               window.yResolution == window_.yResolution && window.left == window_.left &&
               window.top == window_.top && window.lineBytes == window_.lineBytes &&
               window.composition == window_.composition &&
               window.bitsPerSample == window_.bitsPerSample && window.invert == window_.invert &&
               (window.options & 0x38) == (window_.options & 0x38);
    }

    // The bytes of page row `line` of the window.
    const std::uint8_t* row(std::uint32_t line) {
        const std::uint32_t y = window_.top + (std::uint64_t{line} * kInch + kInch / 2) /
                                                  window_.yResolution;
        if (y >= kPageLength) return white_.data();
        if (y < kRampsEnd / 2) return grayRamp_.data();
        if (y < kRampsEnd) return colourRamp_.data();
        if (y < kPatchesEnd) return patches_.data();
        if (y < kVerticalLinesEnd) return verticalLines_.data();
        if (y < kHorizontalLinesEnd) {
            return horizontalLinesColour(y) == kBlack ? black_.data() : white_.data();
        }
        if (y < kShapesEnd) {
            return shapesRow(y);
        }
        if (y < kColourFieldEnd) {
            return colourFieldRow(y);
        }
        return (y / 600) % 2 == 0 ? checkerA_.data() : checkerB_.data();
    }

private:
    // The first pixel whose page x is `x` or more (the pixel count when there is none).
    std::uint32_t firstPixelAt(std::uint32_t x) const {
        return static_cast<std::uint32_t>(std::lower_bound(columns_.begin(), columns_.end(), x) -
                                          columns_.begin());
    }

    // A sample of an achromatic value as sent: its bytes are all alike, also for 16 bits.
    std::uint8_t sample(std::uint8_t value) const {
        return window_.invert ? static_cast<std::uint8_t>(255 - value) : value;
    }

    void fillGray(std::uint32_t from, std::uint32_t to, std::uint8_t value) {
        if (to > from) {
            std::memset(scratch_.data() + std::size_t{from} * bytesPerPixel_, sample(value),
                        std::size_t{to - from} * bytesPerPixel_);
        }
    }

    // The ramp with its disc on the left half, the slanted edge on the right: spans of one
    // achromatic value each, filled as such.
    const std::uint8_t* shapesRow(std::uint32_t y) {
        const std::uint32_t offset = y - kHorizontalLinesEnd;
        const auto rampValue =
            static_cast<std::uint8_t>(255 - ramp(offset, kShapesEnd - kHorizontalLinesEnd));
        fillGray(0, half_, rampValue);
        const std::int64_t dy = std::int64_t(y) - 6000;
        if (dy * dy <= 600 * 600) {
            // |x - 2550| <= floor(sqrt(600^2 - dy^2)) is the disc's row.
            const auto reach = static_cast<std::uint32_t>(
                std::floor(std::sqrt(double(600 * 600 - dy * dy))));
            const std::uint32_t from = firstPixelAt(2550 - reach);
            const std::uint32_t to = std::min(firstPixelAt(2550 + reach + 1), half_);
            fillGray(from, to, 0);
        }
        const std::uint32_t edge =
            std::clamp(firstPixelAt(kPageWidth / 2 + 1000 + offset / 8), half_, pageEnd_);
        fillGray(half_, edge, 0);
        fillGray(edge, pixels_, 255);
        return scratch_.data();
    }

    // Red and blue follow x, green follows y.
    const std::uint8_t* colourFieldRow(std::uint32_t y) {
        const std::uint8_t green = ramp(y - kShapesEnd, kColourFieldEnd - kShapesEnd);
        if (window_.composition == 5) {
            std::memcpy(scratch_.data(), colourFieldBase_.data(), scratch_.size());
            const std::uint32_t sampleBytes = bytesPerPixel_ / 3;
            if (sampleBytes == 1) {
                const std::uint8_t value = sample(green);
                for (std::uint32_t i = 0; i < pageEnd_; ++i) {
                    scratch_[std::size_t{i} * 3 + 1] = value;
                }
                return scratch_.data();
            }
            for (std::uint32_t i = 0; i < pageEnd_; ++i) {
                std::memset(scratch_.data() + std::size_t{i} * bytesPerPixel_ + sampleBytes,
                            sample(green), sampleBytes);
            }
            return scratch_.data();
        }
        switch (window_.options & 0x38) {
            case 0x08:
            case 0x18: return colourFieldBase_.data();  // red or blue alone: no green in it
            case 0x10:
                fillGray(0, pageEnd_, green);
                fillGray(pageEnd_, pixels_, 255);
                return scratch_.data();
            default: break;
        }
        const std::uint32_t greenPart = 150u * green;
        if (bytesPerPixel_ == 1) {
            const std::uint8_t flip = window_.invert ? 0xFF : 0x00;
            std::uint8_t* out = scratch_.data();
            for (std::uint32_t i = 0; i < pageEnd_; ++i) {
                out[i] = static_cast<std::uint8_t>(((lumaBase_[i] + greenPart) >> 8) ^ flip);
            }
            fillGray(pageEnd_, pixels_, 255);
            return scratch_.data();
        }
        for (std::uint32_t i = 0; i < pageEnd_; ++i) {
            const auto luminance = static_cast<std::uint8_t>((lumaBase_[i] + greenPart) >> 8);
            const std::uint8_t value = sample(luminance);
            std::memset(scratch_.data() + std::size_t{i} * bytesPerPixel_, value, bytesPerPixel_);
        }
        fillGray(pageEnd_, pixels_, 255);
        return scratch_.data();
    }

    // One pixel in the window's format: three samples for colour, one for gray (the channel
    // the window names, or the luminance); 16-bit samples most significant byte first.
    void put(std::uint8_t* at, const Rgb& colour) const {
        std::uint8_t samples[3];
        std::uint32_t count = 3;
        if (window_.composition == 5) {
            std::copy(colour.begin(), colour.end(), samples);
        } else {
            count = 1;
            switch (window_.options & 0x38) {
                case 0x08: samples[0] = colour[0]; break;
                case 0x10: samples[0] = colour[1]; break;
                case 0x18: samples[0] = colour[2]; break;
                default:
                    samples[0] = static_cast<std::uint8_t>(
                        (77u * colour[0] + 150u * colour[1] + 29u * colour[2]) >> 8);
                    break;
            }
        }
        for (std::uint32_t s = 0; s < count; ++s) {
            const std::uint8_t value = window_.invert ? 255 - samples[s] : samples[s];
            if (window_.bitsPerSample > 8) {
                *at++ = value;  // value × 257, most significant byte first
                *at++ = value;
            } else {
                *at++ = value;
            }
        }
    }

    ScanWindow window_;
    std::uint32_t pixels_ = 0;
    std::uint32_t bytesPerPixel_ = 1;
    std::vector<std::uint32_t> columns_;  // page x of each pixel
    std::uint32_t half_ = 0;     // first pixel of the right half of the page
    std::uint32_t pageEnd_ = 0;  // first pixel beyond the page
    std::vector<std::uint8_t> grayRamp_, colourRamp_, patches_, verticalLines_, white_, black_,
        checkerA_, checkerB_, colourFieldBase_, scratch_;
    std::vector<std::uint16_t> lumaBase_;  // 77 red + 29 blue of the colour field
};

std::uint32_t word(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} << 8 | bytes[at + 1];
}

std::uint32_t longWord(std::span<const std::uint8_t> bytes, std::size_t at) {
    return word(bytes, at) << 16 | word(bytes, at + 2);
}

bool validResolution(std::uint32_t resolution) {
    return resolution == 150 || resolution == 200 || resolution == 300 || resolution == 600;
}

// The window of SET WINDOW's data, or nothing when the data do not describe one the device can
// scan.
std::optional<ScanWindow> parseWindow(std::span<const std::uint8_t> data) {
    if (data.size() != kWindowHeaderLength + kWindowDescriptorLength ||
        word(data, 6) != kWindowDescriptorLength) {
        return std::nullopt;
    }
    const auto descriptor = data.subspan(kWindowHeaderLength);
    ScanWindow window;
    window.xResolution = static_cast<std::uint16_t>(word(descriptor, 2));
    window.yResolution = static_cast<std::uint16_t>(word(descriptor, 4));
    window.left = longWord(descriptor, 6);
    window.top = longWord(descriptor, 10);
    window.width = longWord(descriptor, 14);
    window.length = longWord(descriptor, 18);
    window.brightness = descriptor[22];
    window.contrast = descriptor[24];
    window.composition = descriptor[25];
    window.bitsPerSample = descriptor[26];
    window.invert = (descriptor[29] & 0x80) != 0;
    window.options = descriptor[42];
    window.lineBytes = word(descriptor, 45) | std::uint32_t{descriptor[59]} << 16;
    window.lines = word(descriptor, 47) | std::uint32_t{descriptor[60]} << 16;
    window.byte49 = descriptor[49];
    window.gains[0] = static_cast<std::uint16_t>(word(descriptor, 51));
    window.gains[1] = static_cast<std::uint16_t>(word(descriptor, 53));
    window.gains[2] = static_cast<std::uint16_t>(word(descriptor, 55));
    window.byte57 = descriptor[57];
    const bool knownFormat = (window.composition == 2 || window.composition == 5) &&
                             (window.bitsPerSample == 8 || window.bitsPerSample == 12);
    if (!validResolution(window.xResolution) || window.yResolution != window.xResolution ||
        !knownFormat || window.lineBytes == 0 || window.lines == 0 ||
        window.lineBytes % window.bytesPerPixel() != 0) {
        return std::nullopt;
    }
    return window;
}

std::optional<LampState> lampFromText(std::string_view text) {
    if (text == "off") return LampState::Off;
    if (text == "warming" || text == "warming-up") return LampState::WarmingUp;
    if (text == "ready" || text == "on") return LampState::Ready;
    return std::nullopt;
}

const char* lampText(LampState lamp) {
    switch (lamp) {
        case LampState::Off: return "off";
        case LampState::WarmingUp: return "warming";
        case LampState::Ready: return "ready";
    }
    return "?";
}

std::optional<bool> flagFromText(std::string_view text) {
    if (text == "yes" || text == "true" || text == "1" || text == "on") return true;
    if (text == "no" || text == "false" || text == "0" || text == "off") return false;
    return std::nullopt;
}

std::optional<std::uint32_t> count32(std::string_view text) {
    const auto value = parseNumber(text);
    if (!value || *value > 0xFFFFFFFFul) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

// The image data of one read: the next `length` bytes of the page, with the faults of the
// page applied.
Reply imageData(ScannerState& scanner, ChartRows& rows, std::uint32_t length) {
    if (!scanner.scanning || !scanner.window) {
        return Reply::check(commandSequenceError());
    }
    const ScanWindow& window = *scanner.window;
    const std::uint64_t lineBytes = window.lineBytes;
    std::uint64_t pageLines = window.lines;
    if (scanner.stopShortAtLine) {
        pageLines = std::min<std::uint64_t>(pageLines, *scanner.stopShortAtLine);
    }
    const std::uint64_t pageBytes = pageLines * lineBytes;
    const std::uint64_t start = scanner.pagePosition;
    const std::uint64_t end = std::min<std::uint64_t>(start + length, pageBytes);
    const std::uint64_t lastLine = end > start ? (end - 1) / lineBytes : start / lineBytes;

    if (scanner.failAtLine && lastLine >= *scanner.failAtLine) {
        scanner.scanning = false;
        return Reply::check(scannerFailure());
    }
    // A stalled read is taken at once and answered late, as a slow device answers.
    std::uint32_t delayMs = 0;
    if (scanner.stallAtLine && !scanner.stalled && lastLine >= *scanner.stallAtLine) {
        scanner.stalled = true;
        delayMs = scanner.stallMs;
    }

    std::vector<std::uint8_t> data(end > start ? end - start : 0);
    std::uint64_t position = start;
    std::uint8_t* out = data.data();
    while (position < end) {
        const auto line = static_cast<std::uint32_t>(position / lineBytes);
        const std::uint64_t offset = position % lineBytes;
        const std::uint64_t count = std::min<std::uint64_t>(lineBytes - offset, end - position);
        std::memcpy(out, rows.row(line) + offset, count);
        out += count;
        position += count;
    }
    scanner.pagePosition = end;
    Reply reply = Reply::good(std::move(data));
    reply.delayMs = delayMs;
    return reply;
}

}  // namespace

std::string applyScannerSetting(ScannerState& scanner, std::string_view key,
                                std::string_view value) {
    if (key == "lamp") {
        const auto lamp = lampFromText(value);
        if (!lamp) return "expected off, warming or ready";
        scanner.lamp = *lamp;
        scanner.warmupLeft = *lamp == LampState::WarmingUp ? scanner.warmupReads : 0;
        return {};
    }
    if (key == "warmup_reads") {
        const auto reads = count32(value);
        if (!reads || *reads > 1000) return "expected a number of lamp status reads (0 to 1000)";
        scanner.warmupReads = *reads;
        return {};
    }
    if (key == "feeder" || key == "transparency") {
        const auto flag = flagFromText(value);
        if (!flag) return "expected yes or no";
        (key == "feeder" ? scanner.feederPresent : scanner.transparencyUnit) = *flag;
        return {};
    }
    if (key == "feeder_pages") {
        const auto pages = count32(value);
        if (!pages || *pages > 10000) return "expected a number of sheets (0 to 10000)";
        scanner.feederPages = *pages;
        return {};
    }
    if (key == "stall") {
        // LINE:MS
        const auto colon = value.find(':');
        const auto line = count32(value.substr(0, colon));
        const auto ms = colon == std::string_view::npos ? std::nullopt
                                                        : count32(value.substr(colon + 1));
        if (!line || !ms || *ms > kMaximumStallMs) {
            return "expected LINE:MS, at most 120000 ms";
        }
        scanner.stallAtLine = *line;
        scanner.stallMs = *ms;
        scanner.stalled = false;
        return {};
    }
    if (key == "stop_short" || key == "fail_at") {
        const auto line = count32(value);
        if (!line) return "expected a line number of the page";
        (key == "stop_short" ? scanner.stopShortAtLine : scanner.failAtLine) = *line;
        return {};
    }
    if (key == "faults" && value == "none") {
        scanner.stallAtLine.reset();
        scanner.stopShortAtLine.reset();
        scanner.failAtLine.reset();
        return {};
    }
    return "unknown key";
}

std::string describeScanner(const ScannerState& scanner) {
    std::string text = std::string("lamp ") + lampText(scanner.lamp) + " (warm-up " +
                       std::to_string(scanner.warmupReads) + " status reads)\n";
    text += std::string("feeder ") + (scanner.feederPresent ? "present" : "absent") + ", " +
            std::to_string(scanner.feederPages) + " sheets\n";
    text += std::string("unit ") + (scanner.reserved ? "reserved" : "free") + "\n";
    if (scanner.window) {
        const ScanWindow& window = *scanner.window;
        text += "window " + std::to_string(window.xResolution) + " dpi, " +
                (window.composition == 5 ? "colour" : "gray") + ", " +
                std::to_string(window.bitsPerSample) + " bits, " +
                std::to_string(window.pixels()) + " pixels (" + std::to_string(window.lineBytes) +
                " bytes) x " + std::to_string(window.lines) + " lines" +
                (window.feeder() ? ", feeder" : "") + "\n";
        // As the window carries them: 128 is the device's neutral level.
        text += "brightness " + std::to_string(window.brightness) + ", contrast " +
                std::to_string(window.contrast) + "\n";
    } else {
        text += "no window\n";
    }
    text += "pages scanned " + std::to_string(scanner.pagesScanned);
    if (scanner.scanning && scanner.window) {
        text += ", scanning: line " +
                std::to_string(scanner.pagePosition / scanner.window->lineBytes) + " of " +
                std::to_string(scanner.window->lines);
    }
    text += "\n";
    if (scanner.stallAtLine) {
        text += "fault: stall " + std::to_string(scanner.stallMs) + " ms at line " +
                std::to_string(*scanner.stallAtLine) + "\n";
    }
    if (scanner.stopShortAtLine) {
        text += "fault: page stops after line " + std::to_string(*scanner.stopShortAtLine) + "\n";
    }
    if (scanner.failAtLine) {
        text += "fault: CHECK CONDITION at line " + std::to_string(*scanner.failAtLine) + "\n";
    }
    return text;
}

void installScanCommands(DeviceModel& device) {
    auto rows = std::make_shared<std::unique_ptr<ChartRows>>();

    device.onCommandWithData(
        kSetWindowOpcode, [&device](const CommandBlock&, std::span<const std::uint8_t> data) {
            auto window = parseWindow(data);
            if (!window) {
                return Reply::check(illegalParameter());
            }
            ScannerState& scanner = device.state().scanner;
            scanner.window = *window;
            scanner.scanning = false;
            return Reply::good();
        });

    device.onCommand(opcode::kReserveUnit, [&device](const CommandBlock& block) {
        ScannerState& scanner = device.state().scanner;
        scanner.reserved = true;
        scanner.reservationQualifier = block.bytes[5];
        return Reply::good();
    });

    device.onCommand(opcode::kReleaseUnit, [&device](const CommandBlock&) {
        ScannerState& scanner = device.state().scanner;
        scanner.reserved = false;
        scanner.scanning = false;
        return Reply::good();
    });

    device.onCommand(opcode::kScan, [&device, rows](const CommandBlock& block) {
        ScannerState& scanner = device.state().scanner;
        if (!scanner.window) {
            return Reply::check(commandSequenceError());
        }
        if (scanner.window->feeder()) {
            if (!scanner.feederPresent || scanner.feederPages == 0) {
                return Reply::check(feederEmpty());
            }
            --scanner.feederPages;
        }
        if (!*rows || !(*rows)->fits(*scanner.window)) {
            *rows = std::make_unique<ChartRows>(*scanner.window);
        }
        scanner.scanning = true;
        scanner.highSpeed = (block.bytes[5] & 0x80) != 0;
        scanner.pagePosition = 0;
        scanner.stalled = false;
        ++scanner.pagesScanned;
        return Reply::good();
    });

    device.onRead(kImageDataType, [&device, rows](const CommandBlock& block) {
        ScannerState& scanner = device.state().scanner;
        if (!*rows) {
            return Reply::check(commandSequenceError());
        }
        // The (Y) resolution of the rows is the window's: a new window with other rows comes
        // with a new SCAN.
        return imageData(scanner, **rows, block.length32());
    });

    // Lamp status: 0 off, 2 warming up, 1 ready. A lamp switched on warms up for a few status
    // reads.
    device.onRead(kLampType, [&device](const CommandBlock&) {
        ScannerState& scanner = device.state().scanner;
        std::uint8_t state = 1;
        switch (scanner.lamp) {
            case LampState::Off: state = 0; break;
            case LampState::WarmingUp:
                state = 2;
                if (scanner.warmupLeft > 0) {
                    --scanner.warmupLeft;
                }
                if (scanner.warmupLeft == 0) {
                    scanner.lamp = LampState::Ready;
                }
                break;
            case LampState::Ready: state = 1; break;
        }
        return Reply::good({state});
    });

    // Lamp codes: 0 off, 1 on, 3 and 4 the transparency light.
    device.onSend(kLampType, [&device](const CommandBlock&, std::span<const std::uint8_t> data) {
        if (data.size() != 1) {
            return Reply::check(Sense::parameterListLengthError());
        }
        ScannerState& scanner = device.state().scanner;
        scanner.lastLampCode = data[0];
        if (data[0] == 0) {
            scanner.lamp = LampState::Off;
        } else if (data[0] == 1 && scanner.lamp == LampState::Off) {
            scanner.warmupLeft = scanner.warmupReads;
            scanner.lamp = scanner.warmupReads > 0 ? LampState::WarmingUp : LampState::Ready;
        }
        return Reply::good();
    });

    // Feeder status: one byte, non-zero while there is paper in the feeder.
    device.onCommand(kFeederStatusOpcode, [&device](const CommandBlock&) {
        const ScannerState& scanner = device.state().scanner;
        const bool paper = scanner.feederPresent && scanner.feederPages > 0;
        return Reply::good({static_cast<std::uint8_t>(paper ? 1 : 0)});
    });

    // Accessory status: byte 0 bit 0 the document feeder, byte 1 bit 0 the transparency unit.
    device.onRead(kAccessoryStatusType, [&device](const CommandBlock&) {
        const ScannerState& scanner = device.state().scanner;
        std::vector<std::uint8_t> answer(8, 0);
        answer[0] = scanner.feederPresent ? 1 : 0;
        answer[1] = scanner.transparencyUnit ? 1 : 0;
        return Reply::good(std::move(answer));
    });
}

}  // namespace mfp::sim
