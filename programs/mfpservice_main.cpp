// mfpservice: service work on a device through the driver: identity, flash regions and firmware
// status, NVRAM dump and compare, the NVRAM read-write test, NVRAM initialisation or repair from
// an identity text, and the restore of a backup. Commands that write the device's memory run
// only with --yes and save the memory to a backup file first; a backup or dump is whole or it is
// not written. Bad input is refused before the device is touched. The device lock is held from
// the backup to the end of the command, so that no other program comes between them.
//
// Exit codes (docs/exit-codes.md): 0 done, 1 no device, the device busy or refusing, or the
// memory differs, 2 a wrong command line or an argument the device would refuse, 3 a local file
// that cannot be read, created or written.
#include <algorithm>
#include <array>
#include <cerrno>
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

#include "common/byte_order.h"
#include "common/model_table.h"
#include "driver/device/device_selection.h"
#include "driver/exports/exports.h"
#include "driver/exports/frame.h"
#include "driver/exports/service_entry.h"
#include "driver/nvram_identity.h"
#include "driver/nvram_tables.h"
#include "driver/records/flash_records.h"
#include "driver/records/identification_records.h"
#include "driver/records/nvram_records.h"
#include "driver/result_codes.h"
#include "mfp/build_config.h"
#include "platform/exit_codes.h"
#include "platform/new_file.h"
#include "programs/driver_process.h"

namespace {

namespace exit_code = mfp::exit_code;

// Length of the NVRAM image. Every device read, file-size check, comparison and dump row uses it,
// but the usage text and several messages write 2048 as a literal, so those must change with it.
constexpr std::size_t kNvramSize = lumascan::kNvramImageLength;
using Memory = std::array<std::uint8_t, kNvramSize>;
// Size of the record's szDeviceId field. identityAccepted refuses longer texts, and makeRecord
// copies at most this many bytes. A text of exactly this length fills the field with no zero byte
// after it.
constexpr std::size_t kIdentityCapacity = sizeof(lumascan::NVM_INIT_RECORD{}.szDeviceId);
// The name under which DeviceHold takes the device lock for this process.
constexpr const char* kLockUser = "mfpservice";

// Goes to stdout for --help and to stderr after a command-line error, before exit code 2.
void printUsage(std::FILE* out) {
    std::fputs(
        "usage: mfpservice [--yes] [--backup FILE | --no-backup] COMMAND [ARGUMENTS]\n"
        "       mfpservice --help | --version\n"
        "\n"
        "Service work on the first supported device, through the scanner driver.\n"
        "Set MFP_DEVICE_DIR to work on the simulated devices served there by mfpsim.\n"
        "\n"
        "Commands that only read:\n"
        "  info                  identity, flash regions and firmware status\n"
        "  nvram-dump [FILE]     the 2048 NVRAM bytes: as hexadecimal lines, or into FILE\n"
        "                        (a new file; an existing one is never replaced)\n"
        "  nvram-compare FILE    compare the NVRAM with a 2048-byte FILE; lists the differences\n"
        "  nvram-check IDENTITY  whether the NVRAM holds the serial of IDENTITY (second family)\n"
        "\n"
        "Commands that write the device's NVRAM (only with --yes):\n"
        "  nvram-test            read-write test of three NVRAM words (each is restored)\n"
        "  nvram-init IDENTITY   initialise the NVRAM from the identity text\n"
        "  nvram-repair IDENTITY repair the NVRAM from the identity text (second family)\n"
        "  nvram-restore FILE    write a 2048-byte backup back, read it again and compare\n"
        "      --init-code 40|41   40 (default 41) also resets the profile selector\n"
        "      --selector N        profile selector byte (default 0)\n"
        "\n"
        "Before each of them the NVRAM is saved to --backup FILE, by default\n"
        "nvram-backup-YYYYMMDD-HHMMSS.bin in the current folder (-2, -3, ... added when the name\n"
        "is taken); a backup never replaces a file. --no-backup skips this.\n"
        "\n"
        "Exit codes: 0 done, 1 no device, the device busy or refusing, or the NVRAM differs,\n"
        "2 a wrong command line or an argument the device would refuse, 3 a local file that\n"
        "cannot be read or written.\n",
        out);
}

// Filled by parseOptions from the whole command line. It is then read, never changed, by the
// checks and by the command that runs.
struct Options {
    bool yes = false;
    bool noBackup = false;
    // Empty means a timestamped default name chosen by saveBackup. It is never empty together with
    // noBackup, because parseOptions refuses that pair.
    std::string backup;
    // parseOptions accepts only 40 or 41 here. The value goes unchanged into dwInitCode of the
    // record.
    std::uint32_t initCode = 41;
    std::uint8_t selector = 0;
    // Options and words may be interleaved on the command line; words keep their order, and
    // words[0] is the command name.
    std::vector<std::string> words;  // the command and its arguments
};

// What a command takes and does.
struct Command {
    std::string_view name;
    // Both counts leave out the command word itself, so nvram-dump takes words of size 1 or 2.
    std::size_t minimumArguments;
    std::size_t maximumArguments;
    bool writes;         // writes the NVRAM: needs --yes, saves a backup first
    // Such commands always have exactly one argument, so words[1] is the identity wherever this is
    // true.
    bool takesIdentity;  // its argument is an identity text
};

// Dispatch in runCommand and writeCommand goes by name, not by row. A new row also needs a branch
// there. A writing command that is neither nvram-restore nor nvram-test falls through to the init
// or repair path.
constexpr Command kCommands[] = {
    {"info", 0, 0, false, false},          {"nvram-dump", 0, 1, false, false},
    {"nvram-compare", 1, 1, false, false}, {"nvram-check", 1, 1, false, true},
    {"nvram-test", 0, 0, true, false},     {"nvram-init", 1, 1, true, true},
    {"nvram-repair", 1, 1, true, true},    {"nvram-restore", 1, 1, true, false},
};

// Linear, case-sensitive exact match. The returned pointer points into the static table and stays
// valid for the whole run; unknown names give nullptr.
const Command* findCommand(std::string_view name) {
    for (const Command& command : kCommands) {
        if (command.name == name) {
            return &command;
        }
    }
    return nullptr;
}

// Plain decimal only, and the whole text must be consumed. "41" gives 41, while "", "4x", "-1",
// "+5" and "0x29" give nothing. A value too large for unsigned long makes from_chars report out of
// range, which also gives nothing.
std::optional<unsigned long> parseNumber(std::string_view text) {
    unsigned long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// The reason of the last failure, as the driver reports it, in the words of its result-code
// table.
void reportFailure(const char* what) {
    // The three status bytes are filled but unused; only the 32-bit code is reported. When the
    // table has no text for the code, only the number is printed.
    std::uint8_t s1 = 0, s2 = 0, s3 = 0;
    std::uint32_t code = 0;
    GetScannerStatusEx(&s1, &s2, &s3, &code);
    const std::string_view text = lumascan::result::describeStatus(code);
    if (!text.empty()) {
        std::fprintf(stderr, "mfpservice: %s failed: %.*s (device status %u)\n", what,
                     static_cast<int>(text.size()), text.data(), code);
        return;
    }
    std::fprintf(stderr, "mfpservice: %s failed (device status %u)\n", what, code);
}

// strnlen stops at the first zero byte or at `size`, so a field filled to its end without a
// terminator is still read within bounds. Trailing spaces are then dropped: "ABC  " becomes "ABC".
std::string fieldText(const char* field, std::size_t size) {
    std::string text(field, strnlen(field, size));
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

// Three driver calls in a fixed order: identity, flash, then firmware status. The first failure
// ends the command with exit 1, and the lines already printed stay on stdout.
int showInfo() {
    lumascan::SCANNER_ABILITY_EX ability{};
    if (GetScannerAbilityEx(&ability) == 0) {
        reportFailure("reading the identity");
        return exit_code::kDeviceFailure;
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
        return exit_code::kDeviceFailure;
    }
    std::uint32_t sizes[8];
    // Eight 32-bit sizes are copied byte-wise from the FlashRamSize offset onward. Regions of size
    // zero are not listed, and the listed ones are numbered from 1.
    std::memcpy(sizes,
                reinterpret_cast<const std::uint8_t*>(&flash) +
                    offsetof(lumascan::FLASH_INFO, FlashRamSize),
                sizeof sizes);
    for (std::size_t i = 0; i < 8; ++i) {
        if (sizes[i] != 0) {
            std::printf("flash region %zu    %u bytes\n", i + 1, sizes[i]);
        }
    }

    lumascan::FIRMWARE_STATUS status{};
    if (DetectFirmwareStatus(&status) == 0) {
        reportFailure("reading the firmware status");
        return exit_code::kDeviceFailure;
    }
    // The three status bytes are combined only for display. The verdict on downloads rests on
    // Value[2] alone: any nonzero third byte means "takes a download".
    const unsigned value = mfp::readLittleEndian(status.Value, 3);
    std::printf("firmware status   0x%06x (%s)\n", value,
                status.Value[2] != 0 ? "takes a download" : "takes no download");
    return exit_code::kSuccess;
}

// The whole memory, or nothing: the driver fails a read that did not bring all 2048 bytes.
bool readMemory(Memory& memory) {
    // Callers return exit 1 on false. The content of `memory` is then not used, so no partial
    // image is ever compared, saved or restored.
    if (ReadNVRAM(memory.data(), kNvramSize) == 0) {
        reportFailure("reading the NVRAM");
        return false;
    }
    return true;
}

// A file that may be created: nothing stands at `path` yet. Checked before the device is asked,
// and again by the exclusive creation itself.
bool checkNewFile(const std::string& path, const char* what) {
    // symlink_status does not follow links, so a dangling link also counts as taken. Any outcome
    // other than not_found is refused, including an error that leaves the type unknown.
    std::error_code error;
    if (std::filesystem::symlink_status(path, error).type() !=
        std::filesystem::file_type::not_found) {
        std::fprintf(stderr, "mfpservice: %s %s exists; it is never replaced, nothing was done\n",
                     what, path.c_str());
        return false;
    }
    return true;
}

// Writes the memory into a new file at `path`, whole (written beside it, then linked there).
bool saveMemory(const std::string& path, const Memory& memory, const char* what) {
    // Exclusive mode: a file that appeared at `path` after checkNewFile still makes creation fail.
    // Every caller maps false to exit 3 or stops before writing.
    if (!mfp::platform::writeNewFile(path, {memory}, mfp::platform::NewFileMode::Exclusive)) {
        std::fprintf(stderr, "mfpservice: cannot create the %s %s: %s; no file was left there\n",
                     what, path.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

// Only called after checkCommandLine allowed zero or one argument, so words.size() == 2 means a
// dump file was named and already checked as new.
int dumpMemory(const std::vector<std::string>& words) {
    Memory memory{};
    if (!readMemory(memory)) {
        return exit_code::kDeviceFailure;
    }
    if (words.size() == 2) {
        if (!saveMemory(words[1], memory, "dump")) {
            return exit_code::kLocalFile;
        }
        std::printf("2048 bytes written to %s\n", words[1].c_str());
        return exit_code::kSuccess;
    }
    // 128 lines of 16 bytes with a three-digit hex address. The last line starts "7f0:" and holds
    // bytes 2032 to 2047, which holds only while kNvramSize is a multiple of 16.
    for (std::size_t row = 0; row < kNvramSize; row += 16) {
        std::printf("%03zx:", row);
        for (std::size_t i = 0; i < 16; ++i) {
            std::printf(" %02x", memory[row + i]);
        }
        std::printf("\n");
    }
    return exit_code::kSuccess;
}

// A file of exactly 2048 bytes; a folder, a pipe or a file of another size is refused.
std::optional<Memory> readMemoryFile(const std::string& path) {
    // is_regular_file follows links, so a link to a regular file is accepted. An error from the
    // size query is reported as 0 bytes, and the contents are read only after the size matched.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        std::fprintf(stderr, "mfpservice: %s is not a regular file\n", path.c_str());
        return std::nullopt;
    }
    const auto size = std::filesystem::file_size(path, error);
    if (error || size != kNvramSize) {
        std::fprintf(stderr, "mfpservice: %s holds %ju bytes; an NVRAM image holds exactly 2048\n",
                     path.c_str(), static_cast<std::uintmax_t>(error ? 0 : size));
        return std::nullopt;
    }
    Memory memory{};
    std::ifstream file(path, std::ios::binary);
    // If the file shrank after the size check, this read comes up short and fails, so a partial
    // image is never returned.
    if (!file.read(reinterpret_cast<char*>(memory.data()), kNvramSize)) {
        std::fprintf(stderr, "mfpservice: cannot read %s\n", path.c_str());
        return std::nullopt;
    }
    return memory;
}

// Lists every address where the device and the file differ; the number of them.
std::size_t listDifferences(const Memory& device, const Memory& file) {
    // Prints one line per differing byte, so at most 2048 lines. The order of the two arguments
    // decides which value is labelled "device" and which "file".
    std::size_t differences = 0;
    for (std::size_t address = 0; address < kNvramSize; ++address) {
        if (device[address] != file[address]) {
            std::printf("0x%03zx: device %02x, file %02x\n", address, device[address],
                        file[address]);
            ++differences;
        }
    }
    return differences;
}

// `expected` was read from the file in checkCommandLine, before the device was opened. Any
// difference is exit 1, the same code as a failed read.
int compareMemory(const std::string& path, const Memory& expected) {
    Memory memory{};
    if (!readMemory(memory)) {
        return exit_code::kDeviceFailure;
    }
    const std::size_t differences = listDifferences(memory, expected);
    if (differences == 0) {
        std::printf("the NVRAM equals %s\n", path.c_str());
        return exit_code::kSuccess;
    }
    std::printf("%zu %s\n", differences, differences == 1 ? "byte differs" : "bytes differ");
    return exit_code::kDeviceFailure;
}

// The record is value-initialised, so the bytes after the identity are zero. checkSerial passes a
// default Options, which gives init code 41 and selector 0.
lumascan::NVM_INIT_RECORD makeRecord(const Options& options, const std::string& identity) {
    lumascan::NVM_INIT_RECORD record{};
    record.dwInitCode = options.initCode;
    std::memcpy(record.szDeviceId, identity.data(), std::min(identity.size(), kIdentityCapacity));
    record.bProfileSelector = options.selector;
    return record;
}

// Numbers 0 and 1 give the bare stem and 2 upward add a suffix: stem S gives S.bin, then S-2.bin,
// then S-3.bin.
std::string backupName(const std::string& stem, unsigned number) {
    return number < 2 ? stem + ".bin" : stem + "-" + std::to_string(number) + ".bin";
}

// Local time to the second, so two runs within one second produce the same stem. saveBackup then
// numbers around the taken name. The format gives 28 characters, well inside the 64-byte buffer.
std::string defaultBackupStem() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char name[64];
    std::strftime(name, sizeof name, "nvram-backup-%Y%m%d-%H%M%S", &local);
    return name;
}

// The memory as it is, into a new backup file at `path`. A default name that is taken gets
// -2, -3, ... added. On failure no backup exists and nothing may be written: 1 when the memory
// could not be read whole, 3 when the file could not be made.
int saveBackup(const Options& options, std::string& path) {
    // The memory is read before any file is made, so a failed read leaves no backup file. `path`
    // receives the name last tried; callers use it only when the return is exit 0.
    Memory memory{};
    if (!readMemory(memory)) {
        std::fprintf(stderr, "mfpservice: no backup was made; nothing was written\n");
        return exit_code::kDeviceFailure;
    }
    // A name given with --backup gets a single exclusive try without numbering; checkCommandLine
    // already required that nothing stood there.
    if (!options.backup.empty()) {
        path = options.backup;
        if (!saveMemory(path, memory, "backup")) {
            std::fprintf(stderr, "mfpservice: nothing was written\n");
            return exit_code::kLocalFile;
        }
        return exit_code::kSuccess;
    }
    const std::string stem = defaultBackupStem();
    // Tries stem.bin and then stem-2.bin up to stem-999.bin. It moves on only when creation failed
    // with EEXIST; any other errno stops at once with exit 3.
    for (unsigned number = 1; number < 1000; ++number) {
        path = backupName(stem, number);
        if (mfp::platform::writeNewFile(path, {memory}, mfp::platform::NewFileMode::Exclusive)) {
            return exit_code::kSuccess;
        }
        if (errno != EEXIST) {
            std::fprintf(stderr,
                         "mfpservice: cannot create the backup %s: %s; nothing was written\n",
                         path.c_str(), std::strerror(errno));
            return exit_code::kLocalFile;
        }
    }
    std::fprintf(stderr, "mfpservice: every backup name %s-N.bin is taken; nothing was written\n",
                 stem.c_str());
    return exit_code::kLocalFile;
}

// The identity text as the driver will take it; a text the device would refuse is refused here,
// with what is wrong and what is expected.
bool identityAccepted(const std::string& identity, lumascan::DeviceFamily family) {
    // Checks run in order: length, then each byte in 0x20 to 0x7E (the space included), then the
    // second-family syntax. checkCommandLine calls this with family A, which stops after the byte
    // check before the device is known; checkForFamily calls it again with the real family.
    if (identity.size() > kIdentityCapacity) {
        std::fprintf(stderr,
                     "mfpservice: the identity text has %zu characters; at most %zu fit the "
                     "record\n",
                     identity.size(), kIdentityCapacity);
        return false;
    }
    for (std::size_t i = 0; i < identity.size(); ++i) {
        const auto c = static_cast<unsigned char>(identity[i]);
        // A tab as the first character, for instance, is reported as character 1, the byte 0x09,
        // counting from 1.
        if (c < 0x20 || c > 0x7E) {
            std::fprintf(stderr,
                         "mfpservice: character %zu of the identity text is the byte 0x%02x; "
                         "letters, digits and other printable ASCII characters are expected\n",
                         i + 1, c);
            return false;
        }
    }
    if (family != lumascan::DeviceFamily::B) {
        return true;
    }
    if (const auto problem = lumascan::IdentityTextProblem(identity)) {
        std::fprintf(stderr,
                     "mfpservice: the identity text %s is refused: %s.\n"
                     "  Expected: 17 characters, \"06\", the 7-character machine-type code (its "
                     "third character 'd'), 'a', then the serial: '6', then '8' or '4', then five "
                     "digits or letters other than a, e, i, o, u, j, q and s.\n",
                     identity.c_str(), problem->c_str());
        return false;
    }
    return true;
}

// The machine-type code of an identity text has a row in the model table.
bool machineTypeKnown(const std::string& identity) {
    // On a miss, every code in the model table is listed, comma-separated and in table order.
    // checkForFamily calls this only for writing commands on second-family devices.
    const std::string code = lumascan::MachineTypeCode(identity);
    if (lumascan::findNvramModel(code) != nullptr) {
        return true;
    }
    std::string known;
    for (const lumascan::NvramModel& row : lumascan::nvramModelTable()) {
        known += (known.empty() ? "" : ", ") + std::string(row.machineTypeCode);
    }
    std::fprintf(stderr,
                 "mfpservice: the machine-type code %s (characters 3 to 9 of the identity text) "
                 "names no model; known codes: %s\n",
                 code.c_str(), known.c_str());
    return false;
}

// What can be refused once the family of the device is known, before a command is sent.
int checkForFamily(const Options& options, const Command& command, lumascan::DeviceFamily family) {
    // Runs after InitializeDriver has found the device but before InitializeScanner, so a refused
    // argument costs no link to it. nvram-repair on a device outside family B is exit 2, not a
    // device failure.
    if (command.name == "nvram-repair" && family != lumascan::DeviceFamily::B) {
        std::string products;
        for (const mfp::models::Model& model : mfp::models::modelTable()) {
            if (model.family == mfp::models::Family::B) {
                char id[8];
                // The 8-byte buffer holds "0x" plus four hex digits and the terminator. Each
                // further product is joined with " and ", so three read "products X and Y and Z".
                std::snprintf(id, sizeof id, "0x%04x", model.productId);
                products += (products.empty() ? "products " : " and ") + std::string(id);
            }
        }
        std::fprintf(stderr,
                     "mfpservice: nvram-repair works on second-family devices (%s); this one is "
                     "product 0x%04x, whose memory nvram-init initialises\n",
                     products.c_str(), lumascan::gUsbProductId);
        return exit_code::kUsage;
    }
    if (command.takesIdentity) {
        const std::string& identity = options.words[1];
        if (!identityAccepted(identity, family)) {
            return exit_code::kUsage;
        }
        // Only nvram-init and nvram-repair on family B need a known machine type; nvram-check only
        // checks the text itself.
        if (family == lumascan::DeviceFamily::B && command.writes && !machineTypeKnown(identity)) {
            return exit_code::kUsage;
        }
    }
    return exit_code::kSuccess;
}

// Prints to stdout, and only when a backup was made; with --no-backup nothing is said.
void tellBackup(const std::optional<std::string>& backup) {
    if (backup) {
        std::printf("NVRAM saved to %s\n", backup->c_str());
    }
}

// Printed on stderr only after a write was attempted and failed or read back wrong, naming the
// exact restore command for the saved file.
void tellWayBack(const std::optional<std::string>& backup) {
    if (backup) {
        std::fprintf(stderr,
                     "mfpservice: the memory as it was before is in %s; "
                     "\"mfpservice --yes nvram-restore %s\" puts it back\n",
                     backup->c_str(), backup->c_str());
    }
}

// Writes the image, reads the whole memory back and compares it byte by byte against the image.
// Success requires all 2048 bytes to match.
int restoreMemory(const std::string& path, const Memory& image,
                  const std::optional<std::string>& backup) {
    // A failure here is reported together with the way back, since the memory may have been partly
    // written.
    if (lumascan::RestoreNVRAM(image.data()) == 0) {
        reportFailure("writing the NVRAM");
        tellWayBack(backup);
        return exit_code::kDeviceFailure;
    }
    Memory readBack{};
    if (!readMemory(readBack)) {
        return exit_code::kDeviceFailure;
    }
    const std::size_t differences = listDifferences(readBack, image);
    // Differences are printed device first. The count decides exit 1 even when the write call
    // itself reported success.
    if (differences != 0) {
        std::printf("%zu %s from %s after the restore\n", differences,
                    differences == 1 ? "byte differs" : "bytes differ", path.c_str());
        tellWayBack(backup);
        return exit_code::kDeviceFailure;
    }
    std::printf("NVRAM restored from %s; read back, it equals the file\n", path.c_str());
    return exit_code::kSuccess;
}

// Order matters: the backup is made and announced before any write. A failed backup returns its
// own code (1 or 3) and nothing is written. `restoreImage` holds a value only for nvram-compare
// and nvram-restore, and is dereferenced only for the latter.
int writeCommand(const Options& options, const Command& command,
                 const std::optional<Memory>& restoreImage) {
    std::optional<std::string> backup;
    if (!options.noBackup) {
        std::string path;
        if (const int failed = saveBackup(options, path); failed != exit_code::kSuccess) {
            return failed;
        }
        backup = path;
        tellBackup(backup);
    }
    if (command.name == "nvram-restore") {
        return restoreMemory(options.words[1], *restoreImage, backup);
    }
    if (command.name == "nvram-test") {
        if (TestNVM() == 0) {
            reportFailure("the NVRAM test");
            tellWayBack(backup);
            return exit_code::kDeviceFailure;
        }
        std::printf("NVRAM test passed\n");
        return exit_code::kSuccess;
    }
    auto record = makeRecord(options, options.words[1]);
    const bool repair = command.name == "nvram-repair";
    // Both driver calls take the same record built from the identity and the --init-code and
    // --selector options; zero means refusal.
    const std::uint8_t result = repair ? SetRepairValueToNVRam(&record) : InitializeNVM(&record);
    if (result == 0) {
        reportFailure(repair ? "the NVRAM repair" : "the NVRAM initialisation");
        tellWayBack(backup);
        return exit_code::kDeviceFailure;
    }
    std::printf("NVRAM %s\n", repair ? "repaired" : "initialised");
    return exit_code::kSuccess;
}

// For first-family devices the answer is given without asking the device. For family B, a nonzero
// CheckNVMData means the serial matches, and a mismatch is exit 1.
int checkSerial(const std::string& identity, lumascan::DeviceFamily family) {
    auto record = makeRecord(Options{}, identity);
    if (family != lumascan::DeviceFamily::B) {
        std::printf("first-family devices keep no serial to check: the answer is always yes\n");
        return exit_code::kSuccess;
    }
    if (CheckNVMData(&record) != 0) {
        std::printf("the NVRAM holds the serial of %s\n", identity.c_str());
        return exit_code::kSuccess;
    }
    std::printf("the NVRAM does not hold the serial of %s\n", identity.c_str());
    return exit_code::kDeviceFailure;
}

// A command line is taken whole or not at all: anything not understood ends the program.
std::optional<Options> parseOptions(int argc, char** argv) {
    // Later repeats of an option overwrite earlier ones. A lone "-" counts as a word, while "--"
    // and any other dash-led text are unknown options.
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // Consumes the next argument whatever it looks like: "--backup --yes" takes "--yes" as the
        // file name and leaves --yes unset.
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
            if (!path) {
                return std::nullopt;
            }
            if (path->empty()) {
                std::fprintf(stderr, "mfpservice: --backup needs a file name\n");
                return std::nullopt;
            }
            options.backup = *path;
        } else if (argument == "--init-code") {
            const auto text = value();
            const auto number = text ? parseNumber(*text) : std::nullopt;
            if (!number || (*number != 40 && *number != 41)) {
                std::fprintf(stderr, "mfpservice: --init-code is 40 or 41\n");
                return std::nullopt;
            }
            options.initCode = static_cast<std::uint32_t>(*number);
        } else if (argument == "--selector") {
            const auto text = value();
            const auto number = text ? parseNumber(*text) : std::nullopt;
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
    // Checked only after the loop, so the two are refused in either order.
    if (options.noBackup && !options.backup.empty()) {
        std::fprintf(stderr, "mfpservice: --backup and --no-backup exclude each other\n");
        return std::nullopt;
    }
    return options;
}

// Everything that can be refused without the device: the command, its arguments, --yes, the
// identity's length and characters, the files named.
int checkCommandLine(const Options& options, const Command*& command,
                     std::optional<Memory>& fileImage) {
    // Refusals come in a fixed order: usage problems (exit 2) before files (exit 3). None of them
    // touches the device. `command` is set from 582 on, even when a later check refuses.
    if (options.words.empty()) {
        std::fprintf(stderr, "mfpservice: no command given\n");
        printUsage(stderr);
        return exit_code::kUsage;
    }
    command = findCommand(options.words[0]);
    const std::size_t arguments = options.words.size() - 1;
    if (command == nullptr || arguments < command->minimumArguments ||
        arguments > command->maximumArguments) {
        std::fprintf(stderr, "mfpservice: %s: %s\n", options.words[0].c_str(),
                     command == nullptr ? "unknown command" : "wrong number of arguments");
        printUsage(stderr);
        return exit_code::kUsage;
    }
    if (command->writes && !options.yes) {
        std::fprintf(stderr,
                     "mfpservice: %s writes the device's NVRAM; run it again with --yes to go on\n",
                     options.words[0].c_str());
        return exit_code::kUsage;
    }
    // Family A here means only the length and the printable-byte test. The second-family syntax
    // waits until checkForFamily knows the device.
    if (command->takesIdentity && !identityAccepted(options.words[1], lumascan::DeviceFamily::A)) {
        return exit_code::kUsage;
    }
    // The image is read and held now, so a bad or missing file ends the run before the device is
    // opened. The same image is later compared or restored.
    if (command->name == "nvram-compare" || command->name == "nvram-restore") {
        fileImage = readMemoryFile(options.words[1]);
        if (!fileImage) {
            return exit_code::kLocalFile;
        }
    }
    if (command->name == "nvram-dump" && arguments == 1 &&
        !checkNewFile(options.words[1], "dump")) {
        return exit_code::kLocalFile;
    }
    // Only a name given with --backup is checked here; the default name is numbered around taken
    // names in saveBackup.
    if (command->writes && !options.noBackup && !options.backup.empty() &&
        !checkNewFile(options.backup, "backup")) {
        return exit_code::kLocalFile;
    }
    return exit_code::kSuccess;
}

int runCommand(const Options& options, const Command& command,
               const std::optional<Memory>& fileImage) {
    // gUsbProductId is read only here, after InitializeDriver succeeded in main.
    const lumascan::DeviceFamily family = lumascan::FamilyOfProduct(lumascan::gUsbProductId);
    if (const int refused = checkForFamily(options, command, family);
        refused != exit_code::kSuccess) {
        return refused;
    }
    if (InitializeScanner() == 0) {
        reportFailure("linking to the device");
        return exit_code::kDeviceFailure;
    }
    if (command.name == "info") {
        return showInfo();
    }
    if (command.name == "nvram-dump") {
        return dumpMemory(options.words);
    }
    if (command.name == "nvram-compare") {
        return compareMemory(options.words[1], *fileImage);
    }
    if (command.name == "nvram-check") {
        return checkSerial(options.words[1], family);
    }
    return writeCommand(options, command, fileImage);
}

}  // namespace

// --help, -h and --version are looked for anywhere first and win over everything else. "mfpservice
// --bogus --help" prints the usage and exits 0, as does "--backup --help".
int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            printUsage(stdout);
            return exit_code::kSuccess;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("mfpservice %s\n", mfp::build::kProjectVersion);
            return exit_code::kSuccess;
        }
    }
    const auto options = parseOptions(argc, argv);
    if (!options) {
        std::fputs("Try 'mfpservice --help'.\n", stderr);
        return exit_code::kUsage;
    }
    const Command* command = nullptr;
    std::optional<Memory> fileImage;
    if (const int refused = checkCommandLine(*options, command, fileImage);
        refused != exit_code::kSuccess) {
        return refused;
    }

    const mfp::programs::DriverProcess driverProcess;
    // Stays exit 1 when no device is found or the lock cannot be taken.
    int result = exit_code::kDeviceFailure;
    if (InitializeDriver() == 0) {
        std::fprintf(stderr, "mfpservice: no supported device found\n");
    } else {
        // Held until the command ends (every export of this process takes it again): the
        // backup is the memory the write starts from, with no other program between them.
        const mfp::programs::DeviceHold hold(kLockUser);
        // When another program holds the device, the run ends with exit 1 and the driver's reason,
        // before any command is sent.
        if (!hold.held()) {
            reportFailure("taking the device");
        } else {
            result = runCommand(*options, *command, fileImage);
        }
    }
    // Reached on every path past the command-line checks, even when InitializeDriver found no
    // device.
    TerminateDriver();
    return result;
}
