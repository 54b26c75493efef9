// mfpservice: service work on a device through the driver library's exports: identity, flash
// regions and firmware status, NVRAM dump and compare, the NVRAM read-write test, and NVRAM
// initialisation or repair from an identity text. Commands that write the device's memory run
// only with --yes, and save the memory to a backup file first.
//
// Exit codes: 0 done, 1 the device refused or the comparison found differences, 2 usage or a
// local file problem, 3 no supported device.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/exports/exports.h"
#include "driver/records/flash_records.h"
#include "driver/records/identification_records.h"
#include "driver/records/nvram_records.h"
#include "mfp/build_config.h"
#include "platform/new_file.h"

namespace {

// Size of the NVRAM image in bytes, used for every device read, the dump, the comparison file and
// the backup; a dump prints it as 2048 / 16 = 128 rows, addressed 000 to 7f0.
constexpr std::size_t kNvramSize = 2048;
using Memory = std::array<std::uint8_t, kNvramSize>;

// Process exit statuses; main returns one of these on every path, and each command function hands
// its own status back to main unchanged.
enum ExitCode { kDone = 0, kRefused = 1, kUsage = 2, kNoDevice = 3 };

// Printed to stdout for --help and -h, and to stderr after any usage error, just before exit code
// 2.
void printUsage(std::FILE* out) {
    std::fputs(
        "usage: mfpservice [--yes] [--backup FILE | --no-backup] COMMAND [ARGUMENTS]\n"
        "       mfpservice --help | --version\n"
        "\n"
        "Service work on the first supported device, through the scanner driver library.\n"
        "Set MFP_DEVICE_DIR to work on the simulated devices served there by mfpsim.\n"
        "\n"
        "Commands that only read:\n"
        "  info                  identity, flash regions and firmware status\n"
        "  nvram-dump [FILE]     the 2048 NVRAM bytes: as hexadecimal lines, or into FILE\n"
        "                        (a new file; an existing one is never replaced)\n"
        "  nvram-compare FILE    compare the NVRAM with a 2048-byte FILE; lists the differences\n"
        "  nvram-check IDENTITY  whether the NVRAM holds the serial of IDENTITY (family B)\n"
        "\n"
        "Commands that write the device's NVRAM (only with --yes):\n"
        "  nvram-test            read-write test of three NVRAM words (each is restored)\n"
        "  nvram-init IDENTITY   initialise the NVRAM from the identity text\n"
        "  nvram-repair IDENTITY repair the NVRAM from the identity text (family B)\n"
        "      --init-code 40|41   40 (default 41) also resets the profile selector\n"
        "      --selector N        profile selector byte (default 0)\n"
        "\n"
        "Before nvram-init and nvram-repair the NVRAM is saved to --backup FILE, by default\n"
        "nvram-backup-YYYYMMDD-HHMMSS.bin in the current folder; --no-backup skips this.\n"
        "\n"
        "Exit codes: 0 done, 1 the device refused (or NVRAM differs), 2 usage or file\n"
        "problem, 3 no supported device.\n",
        out);
}

// Settings gathered by parseOptions from the whole command line; options may stand before, between
// or after the command words, and a repeated option keeps its last value. An empty backup means
// the timestamped default name.
struct Options {
    bool yes = false;
    bool noBackup = false;
    std::string backup;
    std::uint32_t initCode = 41;
    std::uint8_t selector = 0;
    std::vector<std::string> words;  // the command and its arguments
};

// Decimal only, through std::from_chars: "41" gives 41, while "", "+41", "41x" or "0x29" (parsing
// stops at the x, so not all the text is used) give nothing, as does a value too large for
// unsigned long.
std::optional<unsigned long> parseNumber(std::string_view text) {
    unsigned long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// The reason of the last failure, as the driver reports it.
void reportFailure(const char* what) {
    // GetScannerStatusEx yields the frame's error code when one is set and the device status
    // otherwise; only that 32-bit code is printed. Its own result is not checked, so with no
    // device object the code stays 0 and 0 is printed.
    std::uint8_t s1 = 0, s2 = 0, s3 = 0;
    std::uint32_t code = 0;
    GetScannerStatusEx(&s1, &s2, &s3, &code);
    std::fprintf(stderr, "mfpservice: %s failed (device status %u)\n", what, code);
}

// The driver's text fields are fixed-width and need not end in a zero, so strnlen stops at the
// field size; trailing spaces are then dropped, so "ACME    " prints as "ACME".
std::string fieldText(const char* field, std::size_t size) {
    std::string text(field, strnlen(field, size));
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

// Three driver reads in turn: identity, flash regions, firmware status. The first refusal ends the
// command with exit code 1, after the lines already printed.
int showInfo() {
    lumascan::SCANNER_ABILITY_EX ability{};
    if (GetScannerAbilityEx(&ability) == 0) {
        reportFailure("reading the identity");
        return kRefused;
    }
    std::printf("vendor            %s\n", fieldText(ability.Vendor, sizeof ability.Vendor).c_str());
    std::printf("model             %s\n", fieldText(ability.Model, sizeof ability.Model).c_str());
    std::printf("firmware version  %s\n",
                fieldText(ability.FirmwareVersion, sizeof ability.FirmwareVersion).c_str());
    std::printf("connection        %s\n",
                fieldText(ability.Connection, sizeof ability.Connection).c_str());

    lumascan::FLASH_INFO flash{};
    if (ReadFlashRAMInfo(&flash) == 0) {
        reportFailure("reading the flash regions");
        return kRefused;
    }
    // The 32 bytes that start at the FlashRamSize field are read as eight 32-bit region sizes, in
    // the host's byte order.
    std::uint32_t sizes[8];
    std::memcpy(sizes,
                reinterpret_cast<const std::uint8_t*>(&flash) +
                    offsetof(lumascan::FLASH_INFO, FlashRamSize),
                sizeof sizes);
    // Regions of size 0 are skipped and the rest keep their numbers from 1, so sizes {4096, 0,
    // 512} print as regions 1 and 3.
    for (std::size_t i = 0; i < 8; ++i) {
        if (sizes[i] != 0) {
            std::printf("flash region %zu    %u bytes\n", i + 1, sizes[i]);
        }
    }

    lumascan::FIRMWARE_STATUS status{};
    if (DetectFirmwareStatus(&status) == 0) {
        reportFailure("reading the firmware status");
        return kRefused;
    }
    // Bytes 0 to 2 of Value, little-endian: {0x01, 0x02, 0x03} gives 0x030201. Only byte 2 decides
    // the label: non-zero means the firmware takes a download.
    const unsigned value = status.Value[0] | status.Value[1] << 8 | status.Value[2] << 16;
    std::printf("firmware status   0x%06x (%s)\n", value,
                status.Value[2] != 0 ? "takes a download" : "takes no download");
    return kDone;
}

// On refusal the reason is printed here, so callers only return their own failure code.
bool readMemory(Memory& memory) {
    if (ReadNVRAM(memory.data(), kNvramSize) == 0) {
        reportFailure("reading the NVRAM");
        return false;
    }
    return true;
}

int dumpMemory(const std::vector<std::string>& words) {
    Memory memory{};
    if (!readMemory(memory)) {
        return kRefused;
    }
    // With one argument the memory goes into a new file; Exclusive mode keeps an existing file,
    // and that or any other creation failure counts as a local file problem, exit code 2.
    if (words.size() == 2) {
        if (!mfp::platform::writeNewFile(words[1], {memory},
                                         mfp::platform::NewFileMode::Exclusive)) {
            std::fprintf(stderr, "mfpservice: cannot create %s: %s (an existing file is kept)\n",
                         words[1].c_str(), std::strerror(errno));
            return kUsage;
        }
        std::printf("2048 bytes written to %s\n", words[1].c_str());
        return kDone;
    }
    // Each row prints its start address in three hex digits and then 16 bytes, e.g. "010:" for
    // bytes 16 to 31.
    for (std::size_t row = 0; row < kNvramSize; row += 16) {
        std::printf("%03zx:", row);
        for (std::size_t i = 0; i < 16; ++i) {
            std::printf(" %02x", memory[row + i]);
        }
        std::printf("\n");
    }
    return kDone;
}

// A file of exactly 2048 bytes; a folder, a pipe or a file of another size is refused.
std::optional<Memory> readMemoryFile(const std::string& path) {
    std::error_code error;
    // The error_code overloads do not throw: a missing path makes is_regular_file false, and a
    // failing file_size returns (uintmax_t)-1, which never equals 2048.
    if (!std::filesystem::is_regular_file(path, error)) {
        std::fprintf(stderr, "mfpservice: %s is not a regular file\n", path.c_str());
        return std::nullopt;
    }
    if (std::filesystem::file_size(path, error) != kNvramSize) {
        std::fprintf(stderr, "mfpservice: %s does not hold exactly 2048 bytes\n", path.c_str());
        return std::nullopt;
    }
    Memory memory{};
    std::ifstream file(path, std::ios::binary);
    // Fails if fewer than 2048 bytes arrive, for instance when the file shrank after its size was
    // checked.
    if (!file.read(reinterpret_cast<char*>(memory.data()), kNvramSize)) {
        std::fprintf(stderr, "mfpservice: cannot read %s\n", path.c_str());
        return std::nullopt;
    }
    return memory;
}

// The file is checked before the device is read, so a bad file exits with 2 without touching the
// device. Every differing address is listed; any difference gives exit code 1, as a refusal does.
int compareMemory(const std::string& path) {
    const auto expected = readMemoryFile(path);
    if (!expected) {
        return kUsage;
    }
    Memory memory{};
    if (!readMemory(memory)) {
        return kRefused;
    }
    std::size_t differences = 0;
    for (std::size_t address = 0; address < kNvramSize; ++address) {
        if (memory[address] != (*expected)[address]) {
            std::printf("0x%03zx: device %02x, file %02x\n", address, memory[address],
                        (*expected)[address]);
            ++differences;
        }
    }
    if (differences == 0) {
        std::printf("the NVRAM equals %s\n", path.c_str());
        return kDone;
    }
    std::printf("%zu bytes differ\n", differences);
    return kRefused;
}

// The record starts zeroed. The identity is copied up to the size of szDeviceId: a longer text is
// cut, a shorter one leaves the rest zero, and one that fills the field has no terminating zero.
// Init code and selector come from the options, so nvram-check passes them too.
lumascan::NVM_INIT_RECORD makeRecord(const Options& options, const std::string& identity) {
    lumascan::NVM_INIT_RECORD record{};
    record.dwInitCode = options.initCode;
    std::memcpy(record.szDeviceId, identity.data(),
                std::min(identity.size(), sizeof record.szDeviceId));
    record.bProfileSelector = options.selector;
    return record;
}

// Named from the local time to the second; a second backup in the same second gets the same name,
// which the exclusive creation in saveBackup then refuses.
std::string defaultBackupName() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char name[64];
    std::strftime(name, sizeof name, "nvram-backup-%Y%m%d-%H%M%S.bin", &local);
    return name;
}

// Reads the NVRAM afresh and writes it to a new file; false on either failure, which stops
// writeCommand before anything is written. With --no-backup it returns true without reading.
bool saveBackup(const Options& options) {
    if (options.noBackup) {
        return true;
    }
    Memory memory{};
    if (!readMemory(memory)) {
        return false;
    }
    const std::string path = options.backup.empty() ? defaultBackupName() : options.backup;
    if (!mfp::platform::writeNewFile(path, {memory}, mfp::platform::NewFileMode::Exclusive)) {
        std::fprintf(stderr, "mfpservice: cannot save the backup %s: %s; nothing was written\n",
                     path.c_str(), std::strerror(errno));
        return false;
    }
    std::printf("NVRAM saved to %s\n", path.c_str());
    return true;
}

// Runs nvram-test, nvram-init and nvram-repair, which main sends here once the read-only commands
// are ruled out. Without --yes nothing reaches the device and the exit code is 2. nvram-test takes
// no backup; the other two build the record, save the backup, then write.
int writeCommand(const Options& options) {
    const std::string& command = options.words[0];
    if (!options.yes) {
        std::fprintf(stderr,
                     "mfpservice: %s writes the device's NVRAM; run it again with --yes to go on\n",
                     command.c_str());
        return kUsage;
    }
    if (command == "nvram-test") {
        if (TestNVM() == 0) {
            reportFailure("the NVRAM test");
            return kRefused;
        }
        std::printf("NVRAM test passed\n");
        return kDone;
    }
    if (options.words.size() != 2) {
        std::fprintf(stderr, "mfpservice: %s needs the identity text\n", command.c_str());
        return kUsage;
    }
    auto record = makeRecord(options, options.words[1]);
    // Any backup failure, a local file problem included, ends with exit code 1 before the NVRAM is
    // changed.
    if (!saveBackup(options)) {
        return kRefused;
    }
    const bool repair = command == "nvram-repair";
    // Any command other than nvram-repair that reaches this line is nvram-init.
    const std::uint8_t result = repair ? SetRepairValueToNVRam(&record) : InitializeNVM(&record);
    if (result == 0) {
        reportFailure(repair ? "the NVRAM repair" : "the NVRAM initialisation");
        return kRefused;
    }
    std::printf("NVRAM %s\n", repair ? "repaired" : "initialised");
    return kDone;
}

// Walks argv once; value() consumes the next argument by advancing i, whatever it looks like, so
// "--backup --yes" takes "--yes" as the file name. Returns nothing after printing the first
// problem.
std::optional<Options> parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "mfpservice: %s needs a value\n", argument.c_str());
                return std::nullopt;
            }
            return std::string(argv[++i]);
        };
        if (argument == "--yes") {
            options.yes = true;
        } else if (argument == "--no-backup") {
            options.noBackup = true;
        } else if (argument == "--backup") {
            const auto path = value();
            // An empty path is refused, since an empty backup field means the default name.
            if (!path || path->empty())
                return std::nullopt;
            options.backup = *path;
        } else if (argument == "--init-code") {
            const auto text = value();
            const auto number = text ? parseNumber(*text) : std::nullopt;
            // Only 40 and 41 are accepted; "041" is parsed as 41 and passes.
            if (!number || (*number != 40 && *number != 41)) {
                std::fprintf(stderr, "mfpservice: --init-code is 40 or 41\n");
                return std::nullopt;
            }
            options.initCode = static_cast<std::uint32_t>(*number);
        } else if (argument == "--selector") {
            const auto text = value();
            const auto number = text ? parseNumber(*text) : std::nullopt;
            // Values above 255 are refused before the cast, so the byte never wraps: 256 is an
            // error, not 0.
            if (!number || *number > 255) {
                std::fprintf(stderr, "mfpservice: --selector is a number from 0 to 255\n");
                return std::nullopt;
            }
            options.selector = static_cast<std::uint8_t>(*number);
        } else if (argument.size() > 1 && argument[0] == '-') {
            std::fprintf(stderr, "mfpservice: unknown option %s\n", argument.c_str());
            return std::nullopt;
        } else {
            options.words.push_back(argument);
        }
    }
    return options;
}

// Expects at least one word; main checks for an empty list first. Unknown commands fail, as do
// wrong counts: "nvram-dump a b" has two arguments and fails, while "nvram-dump" alone passes.
bool argumentCountFits(const std::vector<std::string>& words) {
    const std::string& command = words[0];
    const std::size_t arguments = words.size() - 1;
    if (command == "info" || command == "nvram-test")
        return arguments == 0;
    if (command == "nvram-dump")
        return arguments <= 1;
    if (command == "nvram-compare" || command == "nvram-check" || command == "nvram-init" ||
        command == "nvram-repair") {
        return arguments == 1;
    }
    return false;
}

}  // namespace

// --help, -h and --version are looked for before any parsing, anywhere on the line, so they answer
// even beside invalid options; the first one found decides.
int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            printUsage(stdout);
            return kDone;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("mfpservice %s\n", mfp::build::kProjectVersion);
            return kDone;
        }
    }
    const auto options = parseOptions(argc, argv);
    // Parse errors were already printed by parseOptions, so the command name is reported only when
    // a word exists.
    if (!options || options->words.empty() || !argumentCountFits(options->words)) {
        if (options && !options->words.empty()) {
            std::fprintf(stderr, "mfpservice: unknown command or wrong arguments: %s\n",
                         options->words[0].c_str());
        }
        printUsage(stderr);
        return kUsage;
    }

    // Even when no device is found the driver may hold a device object, so TerminateDriver is
    // still called to release it.
    if (InitializeDriver() == 0) {
        std::fprintf(stderr, "mfpservice: no supported device found\n");
        TerminateDriver();
        return kNoDevice;
    }
    // Starts as a refusal so that a failed InitializeScanner ends with exit code 1.
    int result = kRefused;
    if (InitializeScanner() == 0) {
        reportFailure("linking to the device");
    } else {
        const std::string& command = options->words[0];
        if (command == "info") {
            result = showInfo();
        } else if (command == "nvram-dump") {
            result = dumpMemory(options->words);
        } else if (command == "nvram-compare") {
            result = compareMemory(options->words[1]);
        } else if (command == "nvram-check") {
            // CheckNVMData answers 1 at once for any device not of family B, so on such devices
            // this reports that the serial is held.
            auto record = makeRecord(*options, options->words[1]);
            if (CheckNVMData(&record) != 0) {
                std::printf("the NVRAM holds the serial of %s\n", options->words[1].c_str());
                result = kDone;
            } else {
                std::printf("the NVRAM does not hold the serial of %s\n",
                            options->words[1].c_str());
            }
        } else {
            result = writeCommand(*options);
        }
    }
    // Called on every path once InitializeDriver has run; its result is ignored.
    TerminateDriver();
    return result;
}
