// mfpscan: scans one page through the driver library's exports, as an application does (the
// library is loaded at run time and bound by name), and writes it as a PNM file: P4 for
// bilevel, P5 for gray, P6 for colour; 16-bit samples with maxval 65535, most significant byte
// first as the device sends them.
//
// Exit code 0 when the page was written, 1 when the device or the driver failed, 2 for a usage
// or file mistake.
#include <sys/stat.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "driver/records/scan_records.h"
#include "mfp/build_config.h"
#include "platform/clock.h"
#include "platform/dynamic_library.h"

namespace {

using lumascan::SCAN_PARAMETER;

constexpr const char* kUsage =
    "usage: mfpscan [options] --output FILE\n"
    "       mfpscan --help | --version\n"
    "  Scans one page and writes it as a PNM file (P4 bilevel, P5 gray, P6 colour).\n"
    "  --mode MODE         lineart, dither, diffusion, gray, color, gray16, color48\n"
    "                      (default gray)\n"
    "  --resolution DPI    dots per inch in both directions (default 150)\n"
    "  --area L,T,W,H      scan area in millimetres from the top left corner\n"
    "                      (default 0,0,215,297)\n"
    "  --source SOURCE     flatbed or adf (default flatbed)\n"
    "  --output FILE       the PNM file; an existing file is kept unless --overwrite\n"
    "  --overwrite         replace an existing output file\n"
    "  --library PATH      the driver library (default " LUMASCAN_SONAME " beside mfpscan,\n"
    "                      else the installed one)\n"
    "  Set MFP_DEVICE_DIR to scan from the simulated devices there.\n";

// One entry per --mode name, giving the image type, bits per pixel and halftone pattern that are
// copied straight into the scan record.
struct Mode {
    const char* name;
    std::uint8_t imageType;
    std::uint8_t bitsPerPixel;
    std::uint8_t halftonePattern;
};

// kModes[3], gray at 8 bits, is the default that Options points to; dither and diffusion differ
// only in the halftone pattern.
constexpr Mode kModes[] = {
    {"lineart", 0, 1, 0}, {"dither", 1, 1, 0},  {"diffusion", 1, 1, 2},  {"gray", 2, 8, 0},
    {"color", 4, 24, 0},  {"gray16", 2, 16, 0}, {"color48", 4, 48, 0},
};

struct Options {
    const Mode* mode = &kModes[3];
    std::uint16_t resolution = 150;
    double area[4] = {0, 0, 215, 297};  // millimetres
    // 0 for flatbed and 1 for adf, as set by --source.
    std::uint8_t scanMethod = 0;
    std::string output;
    bool overwrite = false;
    std::string library;
};

// The driver's exports this program uses.
struct Driver {
    using NoArguments = std::uint8_t (*)();
    NoArguments InitializeDriver = nullptr;
    NoArguments InitializeScanner = nullptr;
    NoArguments TerminateDriver = nullptr;
    NoArguments StartScan = nullptr;
    NoArguments StopScan = nullptr;
    std::uint8_t (*SetScanParameter)(SCAN_PARAMETER*) = nullptr;
    std::uint8_t (*ReadScan)(std::uint32_t, std::uint8_t*, std::uint32_t) = nullptr;
    std::uint8_t (*GetScannerStatus)(std::uint8_t*, std::uint8_t*, std::uint8_t*,
                                     std::uint8_t*) = nullptr;

    // Every export is looked up even after one is missing; the result is true only when all eight
    // were found, and main calls none of them before that.
    bool bind(const mfp::platform::DynamicLibrary& library) {
        InitializeDriver = library.function<NoArguments>("InitializeDriver");
        InitializeScanner = library.function<NoArguments>("InitializeScanner");
        TerminateDriver = library.function<NoArguments>("TerminateDriver");
        StartScan = library.function<NoArguments>("StartScan");
        StopScan = library.function<NoArguments>("StopScan");
        SetScanParameter = library.function<decltype(SetScanParameter)>("SetScanParameter");
        ReadScan = library.function<decltype(ReadScan)>("ReadScan");
        GetScannerStatus = library.function<decltype(GetScannerStatus)>("GetScannerStatus");
        return InitializeDriver && InitializeScanner && TerminateDriver && StartScan &&
               StopScan && SetScanParameter && ReadScan && GetScannerStatus;
    }

    // Only the fourth output of GetScannerStatus is kept: the code printed in error messages and
    // compared with the lamp code.
    unsigned status() const {
        std::uint8_t s1 = 0, s2 = 0, s3 = 0, code = 0;
        GetScannerStatus(&s1, &s2, &s3, &code);
        return code;
    }
};

template <typename Number>
bool parseNumber(std::string_view text, Number& value) {
    // Accepts only when the whole text is one number: an empty text, trailing characters as in
    // "150dpi", or a value outside the type's range is refused; for uint16_t, "70000" fails.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

bool parseArea(std::string_view text, double (&area)[4]) {
    for (int i = 0; i < 4; ++i) {
        const auto comma = text.find(',');
        // The first three fields must end at a comma and the fourth must not: "0,0,215,297"
        // passes, "0,0,215" fails at i = 2, and "1,2,3,4,5" fails at i = 3.
        if ((i < 3) == (comma == std::string_view::npos)) {
            return false;
        }
        if (!parseNumber(text.substr(0, comma), area[i]) || area[i] < 0 || area[i] > 5000) {
            return false;
        }
        text = i < 3 ? text.substr(comma + 1) : std::string_view();
    }
    // Width and height must be positive; left and top may be 0.
    return area[2] > 0 && area[3] > 0;
}

// Returns an empty text, or what is wrong with the command line.
std::string parseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // hasValue is taken before value() advances i, so an option that takes a value consumes
        // the next argument whatever it is, even one starting with "--".
        const bool hasValue = i + 1 < argc;
        auto value = [&]() { return std::string_view(argv[++i]); };
        // --overwrite is the only option without a value, so it is tested before the missing-value
        // check.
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
            // Parsing into uint16_t first refuses anything that is not a number up to 65535; the
            // range check then narrows it to 50..1200.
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
                options.scanMethod = 0;
            } else if (source == "adf") {
                options.scanMethod = 1;
            } else {
                return "source flatbed or adf expected: " + std::string(source);
            }
        } else if (argument == "--output") {
            options.output = value();
        } else if (argument == "--library") {
            options.library = value();
        } else {
            return "unknown option: " + std::string(argument);
        }
    }
    // The output is checked after all options, so a wrong option is reported first.
    if (options.output.empty()) return "--output FILE is needed";
    return {};
}

// Converts millimetres to units of 1/300 inch, rounded to the nearest: 215 mm is 2539.37 + 0.5,
// truncated to 2539, and 297 mm gives 3508; the 5000 mm limit keeps each value under 16 bits
// (59055).
std::uint16_t toUnits(double millimetres) {
    return static_cast<std::uint16_t>(millimetres * 300.0 / 25.4 + 0.5);
}

SCAN_PARAMETER scanRecord(const Options& options) {
    SCAN_PARAMETER record{};
    record.Left = toUnits(options.area[0]);
    record.Top = toUnits(options.area[1]);
    record.Width = toUnits(options.area[2]);
    record.Length = toUnits(options.area[3]);
    // Pixels come from the 300-unit width by integer division: 2539 units at 150 dpi give 380850 /
    // 300 = 1269 pixels, and 3508 units give 1754 lines.
    std::uint32_t pixels = std::uint32_t{record.Width} * options.resolution / 300;
    if (options.mode->bitsPerPixel == 1) {
        // For 1-bit modes 1269 is cut to 1264, so each line is 158 bytes and P4 rows need no
        // padding bits.
        pixels -= pixels % 8;  // bilevel lines of whole bytes
    }
    record.PixelsPerLine = static_cast<std::uint16_t>(pixels);
    record.LinesPerImage =
        static_cast<std::uint16_t>(std::uint32_t{record.Length} * options.resolution / 300);
    record.ImageType = options.mode->imageType;
    record.BitsPerPixel = options.mode->bitsPerPixel;
    record.HalftonePattern = options.mode->halftonePattern;
    record.ScanMethod = options.scanMethod;
    record.XRes = options.resolution;
    record.YRes = options.resolution;
    return record;
}

std::string pnmHeader(const SCAN_PARAMETER& record) {
    // P4 for any 1-bit mode, else P6 for image type 4 (color, color48) and P5 for gray; P4 has no
    // maxval line, so none is written for it.
    const char* magic = record.BitsPerPixel == 1 ? "P4" : record.ImageType == 4 ? "P6" : "P5";
    std::string header = std::string(magic) + "\n" + std::to_string(record.PixelsPerLine) + " " +
                         std::to_string(record.LinesPerImage) + "\n";
    if (record.BitsPerPixel != 1) {
        header += record.BitsPerPixel == 16 || record.BitsPerPixel == 48 ? "65535\n" : "255\n";
    }
    return header;
}

// The output must be a new regular file (or one the user allowed to replace): never a folder,
// a pipe or a device.
std::string checkOutput(const Options& options) {
    struct stat info {};
    if (::stat(options.output.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) return options.output + " is not a regular file";
        if (!options.overwrite) return options.output + " exists (use --overwrite to replace it)";
    }
    return {};
}

int scan(const Options& options, Driver& driver, std::vector<std::uint8_t>& image,
         SCAN_PARAMETER& record) {
    // Each export used here reports success with a nonzero result and failure with 0; after a
    // failure the reason is read back through status().
    if (driver.InitializeDriver() == 0) {
        std::fprintf(stderr, "mfpscan: no supported device found\n");
        return 1;
    }
    if (driver.InitializeScanner() == 0) {
        std::fprintf(stderr, "mfpscan: the device does not answer (code %u)\n", driver.status());
        return 1;
    }
    record = scanRecord(options);
    // A lamp that is off or warming up is switched on by the driver; ask again a few times.
    constexpr unsigned kLampNotReady = 164;
    unsigned code = 0;
    for (int attempt = 0; attempt < 10; ++attempt) {
        // A fresh copy goes to each attempt, so record, used later for the buffer size and the
        // header, keeps the values computed here whatever the driver writes into the one it gets.
        SCAN_PARAMETER copy = record;
        // A nonzero result means the parameters were taken; code is set to 0 so the check below
        // passes.
        if (driver.SetScanParameter(&copy) != 0) {
            code = 0;
            break;
        }
        code = driver.status();
        // Only the lamp code is retried: up to 10 attempts, each followed by a 2 s pause, about 20
        // s in all; after the tenth the code stays 164 and counts as refused.
        if (code != kLampNotReady) {
            break;
        }
        std::fprintf(stderr, "mfpscan: the lamp is warming up\n");
        mfp::platform::sleepMs(2000);
    }
    if (code != 0) {
        std::fprintf(stderr, "mfpscan: the scan parameters were refused (code %u)\n", code);
        return 1;
    }
    if (driver.StartScan() == 0) {
        std::fprintf(stderr, "mfpscan: the scan did not start (code %u)\n", driver.status());
        driver.StopScan();
        return 1;
    }
    // Bytes per line: 1269 gray pixels give 1269, 24-bit colour 3807, color48 7614; 1-bit lines
    // give 1264 / 8 = 158, the width having been cut to a multiple of 8.
    const std::uint32_t lineBytes = std::uint32_t{record.PixelsPerLine} *
                                    record.BitsPerPixel / 8;
    // The whole page is held in memory, zero-filled before reading.
    image.assign(std::size_t{lineBytes} * record.LinesPerImage, 0);
    constexpr std::uint32_t kLinesPerCall = 64;
    // Reads 64 lines per call and the rest in the last call: 1754 lines are 27 calls of 64 (1728)
    // and one of 26, each written at the offset of its first line.
    for (std::uint32_t line = 0; line < record.LinesPerImage;) {
        const std::uint32_t lines = std::min<std::uint32_t>(kLinesPerCall,
                                                            record.LinesPerImage - line);
        if (driver.ReadScan(0, image.data() + std::size_t{line} * lineBytes, lines * lineBytes) ==
            0) {
            std::fprintf(stderr, "mfpscan: reading the page failed at line %u (code %u)\n", line,
                         driver.status());
            // StopScan is called before returning so a device left mid-scan is ended; its own
            // result is ignored here.
            driver.StopScan();
            return 1;
        }
        line += lines;
    }
    // A failing StopScan fails the whole run even though every line was read, and no file is
    // written.
    if (driver.StopScan() == 0) {
        std::fprintf(stderr, "mfpscan: the device did not end the scan (code %u)\n",
                     driver.status());
        return 1;
    }
    return 0;
}

// Written beside the output under another name, then renamed: a failed write leaves an
// earlier file as it was.
bool writePnm(const std::string& path, const SCAN_PARAMETER& record,
              const std::vector<std::uint8_t>& image) {
    const std::string partial = path + ".part";
    // The "x" mode makes fopen fail when the .part name already exists, so a leftover partial file
    // is never written through and has to be removed first.
    std::FILE* file = std::fopen(partial.c_str(), "wbx");
    if (file == nullptr) {
        std::fprintf(stderr, "mfpscan: cannot create %s: %s\n", partial.c_str(),
                     std::strerror(errno));
        return false;
    }
    const std::string header = pnmHeader(record);
    bool written = std::fwrite(header.data(), 1, header.size(), file) == header.size() &&
                   std::fwrite(image.data(), 1, image.size(), file) == image.size();
    // fclose runs even after a failed write, so the stream is always closed, and its result counts
    // because buffered data is only flushed there.
    written = std::fclose(file) == 0 && written;
    // rename replaces an existing file at path in one step; on any failure the partial file is
    // removed.
    if (!written || std::rename(partial.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "mfpscan: cannot write %s: %s\n", path.c_str(),
                     std::strerror(errno));
        std::remove(partial.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // --help, -h and --version are recognised only as the first argument; elsewhere parseOptions
    // rejects them as unknown options.
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("mfpscan %s\n", mfp::build::kProjectVersion);
        return 0;
    }
    Options options;
    if (const std::string mistake = parseOptions(argc, argv, options); !mistake.empty()) {
        std::fprintf(stderr, "mfpscan: %s\n%s", mistake.c_str(), kUsage);
        return 2;
    }
    // The output is checked before the library is loaded and the device touched, so a name clash
    // costs no scan.
    if (const std::string mistake = checkOutput(options); !mistake.empty()) {
        std::fprintf(stderr, "mfpscan: %s\n", mistake.c_str());
        return 2;
    }

    // The library beside the program (a build or a firmware package), else the installed one
    // through the dynamic linker (its soname; the program's RUNPATH, LD_LIBRARY_PATH, the
    // system's library folders).
    mfp::platform::DynamicLibrary library;
    const bool loaded = options.library.empty() ? library.loadLikeWindows(LUMASCAN_SONAME)
                                                : library.load(options.library);
    Driver driver;
    // bind runs only when loading succeeded.
    if (!loaded || !driver.bind(library)) {
        const std::string name = options.library.empty() ? LUMASCAN_SONAME : options.library;
        std::fprintf(stderr, "mfpscan: cannot use the driver library %s: %s\n", name.c_str(),
                     library.failure().loaderText.c_str());
        return 1;
    }
    std::vector<std::uint8_t> image;
    SCAN_PARAMETER record{};
    const int result = scan(options, driver, image, record);
    // TerminateDriver is called whether the scan succeeded or not, once the library is bound, and
    // before the file is written.
    driver.TerminateDriver();
    if (result != 0) {
        return result;
    }
    // A write failure exits 2, with the other file mistakes, not 1.
    if (!writePnm(options.output, record, image)) {
        return 2;
    }
    std::printf("%s: %u x %u pixels, %s at %u dpi\n", options.output.c_str(),
                record.PixelsPerLine, record.LinesPerImage, options.mode->name,
                options.resolution);
    return 0;
}
