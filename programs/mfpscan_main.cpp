// mfpscan: scans through the driver's exports, as an application calls them, and writes each
// page as a PNM file: P4 for bilevel, P5
// for gray, P6 for colour; 16-bit samples with maxval 65535, most significant byte first as the
// device sends them. From the document feeder it scans every sheet into numbered files.
//
// Each page streams to its file as the driver delivers it (the PNM header is known before the
// first line), beside the output under a temporary name that is renamed when the page is whole.
//
// Exit code 0 when every page was written, 1 when the device or the driver failed, 2 for a
// mistake on the command line, 3 for a problem with a local file.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/records/identification_records.h"
#include "driver/records/scan_records.h"
#include "driver/result_codes.h"
#include "mfp/build_config.h"
#include "platform/clock.h"
#include "platform/exit_codes.h"
#include "programs/driver_process.h"

namespace {

using lumascan::SCAN_PARAMETER;
using lumascan::SCANNER_ABILITY_EX;

namespace exit_code = mfp::exit_code;

constexpr const char* kUsage =
    "usage: mfpscan [options] --output FILE\n"
    "       mfpscan --help | --version\n"
    "  Scans a page (from the document feeder: every sheet) and writes it as a PNM file\n"
    "  (P4 bilevel, P5 gray, P6 colour).\n"
    "  --mode MODE         lineart, dither, diffusion, gray, color, gray16, color48\n"
    "                      (default gray)\n"
    "  --resolution DPI    dots per inch in both directions, 50 to 1200 (default 150)\n"
    "  --area L,T,W,H      scan area in millimetres from the top left corner, within the\n"
    "                      flatbed or the feeder's page (default 0,0,215,297)\n"
    "  --source SOURCE     flatbed or adf (default flatbed)\n"
    "  --output FILE       the PNM file; %d in FILE stands for the page number (from 1),\n"
    "                      %% for a percent sign; with --source adf FILE must hold %d\n"
    "  --overwrite         replace existing output files (else an existing file is kept)\n"
    "  Set MFP_DEVICE_DIR to scan from the simulated devices there.\n"
    "  Exit codes: 0 written, 1 device or driver failure, 2 usage, 3 local file problem.\n";

// Units of the scan record: 1/300 inch.
constexpr double kUnitsPerMillimetre = 300.0 / 25.4;
constexpr std::uint32_t kLargestField = 0xFFFF;
// A feeder that reports this length takes pages of any length.
constexpr std::uint16_t kUnlimitedLength = 0xFFFF;
constexpr std::uint8_t kScanMethodFlatbed = 0;
constexpr std::uint8_t kScanMethodFeeder = 1;

// A result code of the driver as its table tells it: "code 250: the system refused ...".
std::string reason(unsigned code) {
    const std::string_view text = lumascan::result::describeStatus(code);
    return "code " + std::to_string(code) + (text.empty() ? "" : ": " + std::string(text));
}

struct Mode {
    const char* name;
    std::uint8_t imageType;
    std::uint8_t bitsPerPixel;
    std::uint8_t halftonePattern;
};

constexpr Mode kModes[] = {
    {"lineart", 0, 1, 0}, {"dither", 1, 1, 0},  {"diffusion", 1, 1, 2},  {"gray", 2, 8, 0},
    {"color", 4, 24, 0},  {"gray16", 2, 16, 0}, {"color48", 4, 48, 0},
};

struct Options {
    const Mode* mode = &kModes[3];
    std::uint16_t resolution = 150;
    double area[4] = {0, 0, 215, 297};  // millimetres
    std::uint8_t scanMethod = kScanMethodFlatbed;
    std::string output;
    bool overwrite = false;
};

// The code of the driver's last failure.
unsigned driverStatus() {
    std::uint8_t s1 = 0, s2 = 0, s3 = 0, code = 0;
    GetScannerStatus(&s1, &s2, &s3, &code);
    return code;
}

template <typename Number>
bool parseNumber(std::string_view text, Number& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

bool parseArea(std::string_view text, double (&area)[4]) {
    for (int i = 0; i < 4; ++i) {
        const auto comma = text.find(',');
        if ((i < 3) == (comma == std::string_view::npos)) {
            return false;
        }
        if (!parseNumber(text.substr(0, comma), area[i]) || area[i] < 0 || area[i] > 5000) {
            return false;
        }
        text = i < 3 ? text.substr(comma + 1) : std::string_view();
    }
    return area[2] > 0 && area[3] > 0;
}

// The file name of page `page`: "%d" becomes the number, "%%" a percent sign. Nothing else
// may follow a percent sign (the pattern is the user's text, never a format string).
std::optional<std::string> pageFileName(std::string_view pattern, unsigned page,
                                        bool* numbered = nullptr) {
    std::string name;
    bool hasNumber = false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            name += pattern[i];
            continue;
        }
        if (i + 1 == pattern.size()) {
            return std::nullopt;
        }
        const char next = pattern[++i];
        if (next == 'd') {
            name += std::to_string(page);
            hasNumber = true;
        } else if (next == '%') {
            name += '%';
        } else {
            return std::nullopt;
        }
    }
    if (numbered != nullptr) {
        *numbered = hasNumber;
    }
    return name;
}

// Returns an empty text, or what is wrong with the command line.
std::string parseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        const bool hasValue = i + 1 < argc;
        auto value = [&]() { return std::string_view(argv[++i]); };
        if (argument == "--overwrite") {
            options.overwrite = true;
        } else if (!hasValue) {
            return "unknown option or missing value: " + std::string(argument);
        } else if (argument == "--mode") {
            const std::string_view name = value();
            options.mode = nullptr;
            for (const Mode& mode : kModes) {
                if (name == mode.name) {
                    options.mode = &mode;
                }
            }
            if (options.mode == nullptr) return "unknown mode: " + std::string(name);
        } else if (argument == "--resolution") {
            const std::string_view text = value();
            if (!parseNumber(text, options.resolution) || options.resolution < 50 ||
                options.resolution > 1200) {
                return "resolution from 50 to 1200 dpi expected: " + std::string(text);
            }
        } else if (argument == "--area") {
            const std::string_view text = value();
            if (!parseArea(text, options.area)) {
                return "area as LEFT,TOP,WIDTH,HEIGHT in millimetres expected: " +
                       std::string(text);
            }
        } else if (argument == "--source") {
            const std::string_view source = value();
            if (source == "flatbed") {
                options.scanMethod = kScanMethodFlatbed;
            } else if (source == "adf") {
                options.scanMethod = kScanMethodFeeder;
            } else {
                return "source flatbed or adf expected: " + std::string(source);
            }
        } else if (argument == "--output") {
            options.output = value();
        } else {
            return "unknown option: " + std::string(argument);
        }
    }
    if (options.output.empty()) return "--output FILE is needed";
    bool numbered = false;
    if (!pageFileName(options.output, 1, &numbered)) {
        return "in the output name only %d (the page number) and %% may follow a percent "
               "sign: " +
               options.output;
    }
    if (options.scanMethod == kScanMethodFeeder && !numbered) {
        return "with --source adf the output name needs %d for the page number, e.g. "
               "page%d.pnm: " +
               options.output;
    }
    return {};
}

std::uint32_t toUnits(double millimetres) {
    return static_cast<std::uint32_t>(millimetres * kUnitsPerMillimetre + 0.5);
}

double toMillimetres(std::uint32_t units) {
    return units / kUnitsPerMillimetre;
}

// The scan record for the options, or what keeps the area from being scanned: beyond the
// scanner's flatbed or feeder page, or more than the record's 16-bit fields hold.
std::optional<SCAN_PARAMETER> scanRecord(const Options& options, const SCANNER_ABILITY_EX& ability,
                                         std::string& problem) {
    const bool feeder = options.scanMethod == kScanMethodFeeder;
    const std::uint32_t bedWidth = feeder ? ability.ADFMaxWidth : ability.FlatbedMaxWidth;
    const std::uint32_t bedLength = feeder ? ability.ADFMaxLength : ability.FlatbedMaxLength;
    const std::uint32_t left = toUnits(options.area[0]);
    const std::uint32_t top = toUnits(options.area[1]);
    const std::uint32_t width = toUnits(options.area[2]);
    const std::uint32_t length = toUnits(options.area[3]);
    char text[256];
    if (bedWidth == 0) {
        problem = feeder ? "the scanner has no document feeder" : "the scanner has no flatbed";
        return std::nullopt;
    }
    const bool unlimitedLength = feeder && bedLength == kUnlimitedLength;
    if (left + width > bedWidth || (!unlimitedLength && top + length > bedLength)) {
        if (unlimitedLength) {
            std::snprintf(text, sizeof text, "the area ends beyond the %s, which is %.1f mm wide",
                          feeder ? "feeder's page" : "flatbed", toMillimetres(bedWidth));
        } else {
            std::snprintf(text, sizeof text, "the area ends beyond the %s, which is %.1f x %.1f mm",
                          feeder ? "feeder's page" : "flatbed", toMillimetres(bedWidth),
                          toMillimetres(bedLength));
        }
        problem = text;
        return std::nullopt;
    }
    std::uint32_t pixels = width * options.resolution / 300;
    if (options.mode->bitsPerPixel == 1) {
        pixels -= pixels % 8;  // bilevel lines of whole bytes
    }
    const std::uint32_t lines = length * options.resolution / 300;
    if (top > kLargestField || length > kLargestField || pixels > kLargestField ||
        lines > kLargestField) {
        std::snprintf(text, sizeof text,
                      "%u x %u pixels at %u dpi are more than a scan can hold (65535 each)",
                      static_cast<unsigned>(pixels), static_cast<unsigned>(lines),
                      static_cast<unsigned>(options.resolution));
        problem = text;
        return std::nullopt;
    }
    if (pixels == 0 || lines == 0) {
        problem = "the area is smaller than one pixel";
        return std::nullopt;
    }
    SCAN_PARAMETER record{};
    record.Left = static_cast<std::uint16_t>(left);
    record.Top = static_cast<std::uint16_t>(top);
    record.Width = static_cast<std::uint16_t>(width);
    record.Length = static_cast<std::uint16_t>(length);
    record.PixelsPerLine = static_cast<std::uint16_t>(pixels);
    record.LinesPerImage = static_cast<std::uint16_t>(lines);
    record.ImageType = options.mode->imageType;
    record.BitsPerPixel = options.mode->bitsPerPixel;
    record.HalftonePattern = options.mode->halftonePattern;
    record.ScanMethod = options.scanMethod;
    record.ChannelGain[0] = record.ChannelGain[1] = record.ChannelGain[2] = 100;
    record.XRes = options.resolution;
    record.YRes = options.resolution;
    return record;
}

std::string pnmHeader(const SCAN_PARAMETER& record) {
    const char* magic = record.BitsPerPixel == 1 ? "P4" : record.ImageType == 4 ? "P6" : "P5";
    std::string header = std::string(magic) + "\n" + std::to_string(record.PixelsPerLine) + " " +
                         std::to_string(record.LinesPerImage) + "\n";
    if (record.BitsPerPixel != 1) {
        header += record.BitsPerPixel == 16 || record.BitsPerPixel == 48 ? "65535\n" : "255\n";
    }
    return header;
}

// An output must be a new regular file (or one the user allowed to replace): never a folder,
// a pipe or a device.
std::string checkOutput(const std::string& path, bool overwrite) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode))
            return path + " is not a regular file";
        if (!overwrite)
            return path + " exists (use --overwrite to replace it)";
    }
    return {};
}

// One page on its way to its file: written beside it under another name and renamed when the
// page is whole, so that a failed page leaves no file and an earlier file as it was.
class PageFile {
public:
    explicit PageFile(std::string path) : path_(std::move(path)), partial_(path_ + ".part") {}
    ~PageFile() {
        if (file_ != nullptr) {
            std::fclose(file_);
            std::remove(partial_.c_str());
        }
    }
    PageFile(const PageFile&) = delete;
    PageFile& operator=(const PageFile&) = delete;

    bool open(const std::string& header) {
        file_ = std::fopen(partial_.c_str(), "wbx");
        if (file_ == nullptr) {
            report("cannot create", partial_);
            return false;
        }
        return write(header.data(), header.size());
    }
    bool write(const void* data, std::size_t size) {
        if (std::fwrite(data, 1, size, file_) != size) {
            report("cannot write", partial_);
            return false;
        }
        return true;
    }
    bool finish() {
        const bool closed = std::fclose(file_) == 0;
        file_ = nullptr;
        if (!closed || std::rename(partial_.c_str(), path_.c_str()) != 0) {
            report("cannot write", path_);
            std::remove(partial_.c_str());
            return false;
        }
        return true;
    }

private:
    static void report(const char* what, const std::string& path) {
        std::fprintf(stderr, "mfpscan: %s %s: %s\n", what, path.c_str(), std::strerror(errno));
    }

    std::string path_;
    std::string partial_;
    std::FILE* file_ = nullptr;
};

// What scanning one page came to.
enum class PageOutcome { Written, NoPaper, DeviceFailure, FileProblem };

// SetScanParameter until the lamp is ready. A failed call is a failure whatever code the
// driver gives for it.
PageOutcome sendParameters(const SCAN_PARAMETER& record, bool feeder) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        SCAN_PARAMETER copy = record;  // the driver may write into the record it is given
        if (SetScanParameter(&copy) != 0) {
            return PageOutcome::Written;
        }
        const unsigned code = driverStatus();
        if (feeder && code == lumascan::result::kRequestRefused) {  // no paper left
            return PageOutcome::NoPaper;
        }
        if (code != lumascan::result::kLampNotReady) {
            std::fprintf(stderr, "mfpscan: the scan parameters were refused (%s)\n",
                         reason(code).c_str());
            return PageOutcome::DeviceFailure;
        }
        std::fprintf(stderr, "mfpscan: the lamp is warming up\n");
        mfp::platform::sleepMs(2000);
    }
    std::fprintf(stderr, "mfpscan: the lamp did not warm up (%s)\n",
                 reason(lumascan::result::kLampNotReady).c_str());
    return PageOutcome::DeviceFailure;
}

// Scans one page into `path`, streaming: each block goes to the file as it arrives.
PageOutcome scanPage(const SCAN_PARAMETER& record, bool feeder,
                     const std::string& path) {
    if (const PageOutcome sent = sendParameters(record, feeder);
        sent != PageOutcome::Written) {
        return sent;
    }
    if (StartScan() == 0) {
        std::fprintf(stderr, "mfpscan: the scan did not start (%s)\n",
                     reason(driverStatus()).c_str());
        StopScan();
        return PageOutcome::DeviceFailure;
    }
    PageFile file(path);
    if (!file.open(pnmHeader(record))) {
        StopScan();
        return PageOutcome::FileProblem;
    }
    const std::uint32_t lineBytes = std::uint32_t{record.PixelsPerLine} *
                                    record.BitsPerPixel / 8;
    // Lines are asked for one at a time, so that a failure is reported at its line; they go to
    // the file in blocks of about 256 KiB.
    const std::uint32_t linesPerBlock = std::max<std::uint32_t>(1, (256u << 10) / lineBytes);
    std::vector<std::uint8_t> block(std::size_t{linesPerBlock} * lineBytes);
    std::uint32_t inBlock = 0;
    for (std::uint32_t line = 0; line < record.LinesPerImage; ++line) {
        if (ReadScan(0, block.data() + std::size_t{inBlock} * lineBytes, lineBytes) == 0) {
            std::fprintf(stderr, "mfpscan: reading the page failed at line %u (%s)\n", line,
                         reason(driverStatus()).c_str());
            StopScan();
            return PageOutcome::DeviceFailure;
        }
        if (++inBlock == linesPerBlock || line + 1 == record.LinesPerImage) {
            if (!file.write(block.data(), std::size_t{inBlock} * lineBytes)) {
                StopScan();
                return PageOutcome::FileProblem;
            }
            inBlock = 0;
        }
    }
    if (StopScan() == 0) {
        std::fprintf(stderr, "mfpscan: the device did not end the scan (%s)\n",
                     reason(driverStatus()).c_str());
        return PageOutcome::DeviceFailure;
    }
    return file.finish() ? PageOutcome::Written : PageOutcome::FileProblem;
}

int exitCodeOf(PageOutcome outcome) {
    switch (outcome) {
        case PageOutcome::Written:
            return exit_code::kSuccess;
        case PageOutcome::FileProblem:
            return exit_code::kLocalFile;
        default:
            return exit_code::kDeviceFailure;
    }
}

// The flatbed's page, or every sheet of the feeder, inside one scan job.
int scan(const Options& options) {
    if (InitializeDriver() == 0) {
        std::fprintf(stderr, "mfpscan: no supported device found\n");
        return exit_code::kDeviceFailure;
    }
    if (InitializeScanner() == 0) {
        std::fprintf(stderr, "mfpscan: the device does not answer (%s)\n",
                     reason(driverStatus()).c_str());
        return exit_code::kDeviceFailure;
    }
    // The abilities tell the driver (and this program) the scanner's flatbed and feeder.
    SCANNER_ABILITY_EX ability{};
    if (GetScannerAbilityEx(&ability) == 0 && ability.FlatbedMaxWidth == 0) {
        std::fprintf(stderr, "mfpscan: the scanner's abilities cannot be read (%s)\n",
                     reason(driverStatus()).c_str());
        return exit_code::kDeviceFailure;
    }
    std::string problem;
    const auto record = scanRecord(options, ability, problem);
    if (!record) {
        std::fprintf(stderr, "mfpscan: %s\n", problem.c_str());
        return exit_code::kUsage;
    }
    const bool feeder = options.scanMethod == kScanMethodFeeder;
    // Every scan is a scan job, the flatbed's page too: the job holds the device from the
    // window to the end of the page. Outside a job the window and the scan are two calls, and
    // another program's window could come between them: the page would be scanned with it.
    if (StartScanJob() == 0) {
        std::fprintf(stderr, "mfpscan: the scan job did not start (%s)\n",
                     reason(driverStatus()).c_str());
        StopScanJob();
        return exit_code::kDeviceFailure;
    }
    int result = exit_code::kSuccess;
    for (unsigned page = 1;; ++page) {
        const std::string path = *pageFileName(options.output, page);
        if (const std::string mistake = checkOutput(path, options.overwrite); !mistake.empty()) {
            std::fprintf(stderr, "mfpscan: %s\n", mistake.c_str());
            result = exit_code::kLocalFile;
            break;
        }
        const PageOutcome outcome = scanPage(*record, feeder, path);
        if (outcome == PageOutcome::NoPaper) {
            if (page == 1) {
                std::fprintf(stderr, "mfpscan: the document feeder is empty\n");
                result = exit_code::kDeviceFailure;
            }
            break;
        }
        if (outcome != PageOutcome::Written) {
            result = exitCodeOf(outcome);
            break;
        }
        std::printf("%s: %u x %u pixels, %s at %u dpi\n", path.c_str(), record->PixelsPerLine,
                    record->LinesPerImage, options.mode->name, options.resolution);
        std::fflush(stdout);
        if (!feeder) {
            break;
        }
    }
    if (StopScanJob() == 0 && result == exit_code::kSuccess) {
        std::fprintf(stderr, "mfpscan: the device did not end the scan job (%s)\n",
                     reason(driverStatus()).c_str());
        result = exit_code::kDeviceFailure;
    }
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return exit_code::kSuccess;
    }
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("mfpscan %s\n", mfp::build::kProjectVersion);
        return exit_code::kSuccess;
    }
    Options options;
    if (const std::string mistake = parseOptions(argc, argv, options); !mistake.empty()) {
        std::fprintf(stderr, "mfpscan: %s\n%s", mistake.c_str(), kUsage);
        return exit_code::kUsage;
    }
    // The first page's file is looked at before the device is touched.
    if (const std::string mistake =
            checkOutput(*pageFileName(options.output, 1), options.overwrite);
        !mistake.empty()) {
        std::fprintf(stderr, "mfpscan: %s\n", mistake.c_str());
        return exit_code::kLocalFile;
    }

    const mfp::programs::DriverProcess driverProcess;
    const int result = scan(options);
    TerminateDriver();
    return result;
}
