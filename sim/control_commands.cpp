// mfpsim control commands for the firmware and the flash regions.
#include "sim/control_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "sim/device_server.h"
#include "sim/number_text.h"
#include "sim/nvram_memory.h"
#include "sim/scanner_state.h"
#include "sim/user_settings_layout.h"

namespace mfp::sim {

namespace {

using Arguments = std::vector<std::string>;

// Narrows the shared number parser to values an int can hold. Text that parser rejects, or any
// value above 0x7FFFFFFF, yields no value.
std::optional<int> parseNumber(const std::string& text) {
    const auto value = sim::parseNumber(text);
    if (!value || *value > 0x7FFFFFFFul) {
        return std::nullopt;
    }
    return static_cast<int>(*value);
}

// Writes `bytes` to `path`, which is a regular file or does not exist yet. A symbolic link,
// a pipe or a device in its place is left alone; a new file gets the caller's umask.
bool writeRegularFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes,
                      std::string& error) {
    struct stat existing {};
    // lstat examines the name itself without following it, so a symbolic link is reported as such
    // before anything is opened.
    if (::lstat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        error = "cannot write " + path.string() + ": " +
                (S_ISLNK(existing.st_mode) ? "it is a symbolic link" : "not a regular file");
        return false;
    }
    // There is no O_TRUNC here, so a file is emptied only after fstat proves it is regular.
    // O_NOFOLLOW makes a link swapped in after the lstat fail with ELOOP, and O_NONBLOCK stops a
    // pipe that appears there from blocking the open.
    const int file =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (file < 0) {
        error = "cannot write " + path.string() + ": " +
                (errno == ELOOP ? std::string("it is a symbolic link") : std::strerror(errno));
        return false;
    }
    struct stat status {};
    // Checking the opened descriptor covers whatever may have replaced the name between the lstat
    // and the open.
    if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(file);
        error = "cannot write " + path.string() + ": not a regular file";
        return false;
    }
    // Truncating before writing means a shorter dump cannot leave bytes of an older, longer file
    // at its end.
    bool written = ::ftruncate(file, 0) == 0;
    std::size_t done = 0;
    // write may accept only part of the buffer, so the loop resumes from `done`. EINTR is retried,
    // while a return of zero or any other error ends the loop with written false.
    while (written && done < bytes.size()) {
        const ssize_t n = ::write(file, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        written = n > 0;
        done += written ? static_cast<std::size_t>(n) : 0;
    }
    // errno is saved before close, so the message reports the write's error rather than close's.
    const int writeError = errno;
    // A failed close also counts as a failed dump.
    if (::close(file) != 0) {
        written = false;
    }
    if (!written) {
        error = "cannot write " + path.string() + ": " + std::strerror(writeError);
    }
    return written;
}

// Runs `action` with the device named by the first argument, under the device's lock.
template <typename Action>
DeviceServer::ControlHandler onDevice(std::size_t argumentCount, const char* usage, Action action) {
    // Requires exactly argumentCount arguments after the device number; for example, set-setting
    // passes 2 and so needs "N NAME VALUE", three in all. A wrong count, a number that does not
    // parse, or a number with no device all give the usage text and ok false.
    return [=](DeviceServer& server, const Arguments& args, bool& ok) -> std::string {
        std::shared_ptr<DeviceModel> device;
        if (args.size() == argumentCount + 1) {
            if (const auto index = parseNumber(args[0])) {
                device = server.device(*index);
            }
        }
        if (!device) {
            ok = false;
            return std::string("usage: ") + usage + "\n";
        }
        // The action sees only the arguments after the device number, so its args[0] is the
        // caller's second argument.
        const Arguments rest(args.begin() + 1, args.end());
        return device->withState([&](DeviceState& state) { return action(state, rest, ok); });
    };
}

std::string revisionOf(const DeviceState& state) {
    // Takes the four bytes at offsets 32 to 35 of the inquiry data, which must therefore hold at
    // least 36 bytes.
    return std::string(state.inquiry.begin() + 32, state.inquiry.begin() + 36);
}

}  // namespace

void installControlCommands(DeviceServer& server) {
    server.addControlCommand(
        "version", "version N      (firmware revision and version texts)",
        onDevice(0, "version N", [](DeviceState& state, const Arguments&, bool&) {
            std::string text = "revision " + revisionOf(state) + "\n";
            // The version texts are numbered from 1 in the output: text1, text2 and so on.
            for (std::size_t i = 0; i < state.versionTexts.size(); ++i) {
                text += "text" + std::to_string(i + 1) + "    " + state.versionTexts[i] + "\n";
            }
            return text;
        }));

    server.addControlCommand(
        "flash", "flash N        (regions, installs, recovery state)",
        onDevice(0, "flash N", [](DeviceState& state, const Arguments&, bool&) {
            const FlashState& flash = state.flash;
            std::string text;
            for (std::size_t i = 0; i < kFlashRegionCount; ++i) {
                // Regions that report size zero are left out. The printed numbers are 1-based,
                // matching the REGION argument of dump-region.
                if (flash.reportedSizes[i] != 0) {
                    char line[80];
                    std::snprintf(line, sizeof line, "region %zu   %u bytes (0x%x)\n", i + 1,
                                  flash.reportedSizes[i], flash.reportedSizes[i]);
                    text += line;
                }
            }
            text += "calibration format: count " + std::to_string(flash.calibrationCount) +
                    ", multiplier " + std::to_string(flash.calibrationMultiplier) + "\n";
            text += "firmware revision " + revisionOf(state) + ", installs " +
                    std::to_string(flash.installs) + "\n";
            text +=
                std::string("downloads ") + (flash.acceptsDownload ? "accepted" : "refused") + "\n";
            text += std::string("needs recovery: ") + (flash.needsRecovery ? "yes" : "no") + "\n";
            // The stream position is shown only while a write stream is open.
            if (flash.stream == FlashState::Stream::Write) {
                text += "write in progress: region " + std::to_string(flash.streamRegion) + ", " +
                        std::to_string(flash.streamPosition) + " bytes\n";
            }
            return text;
        }));

    server.addControlCommand(
        "dump-region", "dump-region N REGION FILE   (write a flash region's bytes to FILE)",
        [](DeviceServer& server, const Arguments& args, bool& ok) -> std::string {
            const char* usage = "usage: dump-region N REGION FILE (FILE an absolute path)\n";
            std::shared_ptr<DeviceModel> device;
            int number = 0;
            // Checks its own arguments instead of using onDevice, because the region number is
            // needed as well. A region text that does not parse becomes 0 and is then caught by
            // the range check.
            if (args.size() == 3) {
                const auto index = parseNumber(args[0]);
                device = index ? server.device(*index) : nullptr;
                number = parseNumber(args[1]).value_or(0);
            }
            if (!device) {
                ok = false;
                return usage;
            }
            if (number < 1 || number > int(kFlashRegionCount)) {
                ok = false;
                return "regions are numbered 1 to 8\n";
            }
            // The server's folder is not the caller's: `mfpsim ctl` sends the path made
            // absolute where it was given.
            const std::filesystem::path path(args[2]);
            if (!path.is_absolute()) {
                ok = false;
                return "give FILE as an absolute path\n";
            }
            // The lambda returns the region by value, so the bytes are copied while the lock is
            // held and the file is written after the lock is released.
            const auto contents = device->withState([number](DeviceState& state) {
                return state.flash.regions[std::size_t(number - 1)];
            });
            std::string error;
            // On failure, ok is false and the reply is writeRegularFile's message. On success, the
            // reply counts the bytes written, which is 0 for an empty region.
            if (!writeRegularFile(path, contents, error)) {
                ok = false;
                return error + "\n";
            }
            return std::to_string(contents.size()) + " bytes\n";
        });

    server.addControlCommand(
        "settings", "settings N     (the user settings record, by setting)",
        onDevice(0, "settings N", [](DeviceState& state, const Arguments&, bool& ok) {
            if (!state.controller.present) {
                ok = false;
                return std::string("this model has no settings channel\n");
            }
            std::string text;
            // Fields are listed in the order userSettingFields gives them, one "name = value" line
            // each, with the value formatted by readField.
            for (const UserSettingField& field : userSettingFields()) {
                text += std::string(field.name) + " = " +
                        readField(state.controller.userSettings, field) + "\n";
            }
            return text;
        }));

    server.addControlCommand(
        "set-setting", "set-setting N NAME VALUE   (change one user setting)",
        onDevice(2, "set-setting N NAME VALUE",
                 [](DeviceState& state, const Arguments& args, bool& ok) -> std::string {
                     // A model without the channel, an unknown name and a value that writeField
                     // refuses all get the same message. Success replies with empty text.
                     const UserSettingField* field = findUserSettingField(args[0]);
                     if (!state.controller.present || field == nullptr ||
                         !writeField(state.controller.userSettings, *field, args[1])) {
                         ok = false;
                         return "no such setting, or the value does not fit\n";
                     }
                     return std::string();
                 }));

    server.addControlCommand(
        "controller", "controller N   (serial number, counters, toner mode, service sends)",
        onDevice(0, "controller N", [](DeviceState& state, const Arguments&, bool& ok) {
            const ControllerState& controller = state.controller;
            if (!controller.present) {
                ok = false;
                return std::string("this model has no settings channel\n");
            }
            std::string text = "serial number       " + controller.serialNumber + "\n" +
                               "engine version      " + controller.engineVersion + "\n" +
                               "page counter        " + std::to_string(controller.pageCounter) +
                               "\n" + "toner install mode  " +
                               std::to_string(controller.tonerInstallMode) + "\n";
            // Sends are listed oldest first, in the order the settings channel appended them. Each
            // shows its word45 parameter and only the bytes the log kept.
            for (const auto& send : controller.sends) {
                char line[64];
                std::snprintf(line, sizeof line, "sent 0x%02x parameter %u: ", send.code,
                              send.parameter);
                text += line + hexBytes(send.data) + "\n";
            }
            return text;
        }));

    server.addControlCommand(
        "scanner",
        "scanner N [KEY=VALUE]...   (show the scanner, or change it: lamp=off|warming|ready,\n"
        "                           warmup_reads=N, feeder=yes|no, feeder_pages=N, stall=LINE:MS,\n"
        "                           stop_short=LINE, fail_at=LINE, faults=none)",
        [](DeviceServer& server, const Arguments& args, bool& ok) -> std::string {
            std::shared_ptr<DeviceModel> device;
            if (!args.empty()) {
                // Takes any number of KEY=VALUE arguments after N, so it checks the device number
                // itself rather than through onDevice.
                if (const auto number = parseNumber(args[0]); number && *number < 127) {
                    device = server.device(static_cast<int>(*number));
                }
            }
            if (!device) {
                ok = false;
                return "usage: scanner N [KEY=VALUE]...\n";
            }
            return device->withState([&](DeviceState& state) -> std::string {
                // Settings are applied in the order given, directly to the live state. At the
                // first bad setting the reply names it and stops, but the settings before it stay
                // applied. With no KEY=VALUE arguments, the command only shows the scanner.
                for (std::size_t i = 1; i < args.size(); ++i) {
                    const auto equals = args[i].find('=');
                    // A token without '=' is refused. Otherwise the text before the first '=' is
                    // the key and everything after it is the value, so "stall=40:500" splits into
                    // "stall" and "40:500".
                    const std::string why =
                        equals == std::string::npos
                            ? std::string("expected KEY=VALUE")
                            : applyScannerSetting(state.scanner, args[i].substr(0, equals),
                                                  args[i].substr(equals + 1));
                    if (!why.empty()) {
                        ok = false;
                        return args[i] + ": " + why + "\n";
                    }
                }
                return describeScanner(state.scanner);
            });
        });

    server.addControlCommand(
        "reject-firmware", "reject-firmware N   (the next firmware install fails its checksum)",
        onDevice(0, "reject-firmware N", [](DeviceState& state, const Arguments&, bool&) {
            state.flash.rejectNextFirmware = true;
            return std::string();
        }));

    server.addControlCommand(
        "nvram", "nvram N        (the 2048 bytes of NVRAM, write-enable state, stuck bits)",
        onDevice(0, "nvram N", [](DeviceState& state, const Arguments&, bool&) {
            const NvramState& nvram = state.nvram;
            char line[128];
            // Write enable shows as open when the byte at kNvramWriteEnableAddress is nonzero,
            // closed when it is zero, and not used when the model ignores that byte.
            std::snprintf(line, sizeof line, "address 0x%03x, write enable %s, refused writes %u\n",
                          nvram.address,
                          nvram.honoursWriteEnable
                              ? (nvram.bytes[kNvramWriteEnableAddress] != 0 ? "open" : "closed")
                              : "not used",
                          nvram.refusedWrites);
            std::string text = line;
            if (!nvram.file.empty()) {
                text += "kept in " + nvram.file + "\n";
            }
            // Prints one line for each stuck address, in the map's order.
            for (const auto& [address, mask] : nvram.stuckBits) {
                std::snprintf(line, sizeof line, "stuck bits 0x%02x at 0x%03x\n", mask, address);
                text += line;
            }
            // Prints sixteen bytes per row, each row headed by its offset in three hex digits; the
            // 2048 bytes named in the help text give 128 rows, the last headed 7f0. kNvramSize
            // must be a multiple of 16 for the inner loop to stay inside the array.
            for (std::size_t row = 0; row < kNvramSize; row += 16) {
                std::snprintf(line, sizeof line, "%03zx:", row);
                text += line;
                for (std::size_t i = 0; i < 16; ++i) {
                    std::snprintf(line, sizeof line, " %02x", nvram.bytes[row + i]);
                    text += line;
                }
                text += "\n";
            }
            return text;
        }));

    server.addControlCommand(
        "dump-nvram", "dump-nvram N FILE   (write the 2048 bytes of NVRAM to FILE)",
        onDevice(1, "dump-nvram N FILE",
                 [](DeviceState& state, const Arguments& args, bool& ok) -> std::string {
                     // Unlike dump-region, this command does not require FILE to be an absolute
                     // path.
                     if (!saveNvramFile(state.nvram, args[0])) {
                         ok = false;
                         return "cannot write " + args[0] + "\n";
                     }
                     return std::string();
                 }));

    server.addControlCommand(
        "load-nvram", "load-nvram N FILE   (replace the NVRAM with the 2048 bytes of FILE)",
        onDevice(1, "load-nvram N FILE",
                 [](DeviceState& state, const Arguments& args, bool& ok) -> std::string {
                     std::string error;
                     if (!loadNvramFile(state.nvram, args[0], error)) {
                         ok = false;
                         return error + "\n";
                     }
                     // When the NVRAM is kept in a file, the loaded bytes are saved there as well,
                     // so that file matches what the device now holds.
                     if (!state.nvram.file.empty()) {
                         saveNvramFile(state.nvram, state.nvram.file);
                     }
                     return std::string();
                 }));

    server.addControlCommand(
        "stick-nvram",
        "stick-nvram N ADDRESS MASK   (bits of MASK at ADDRESS ignore writes; 0 frees)",
        onDevice(2, "stick-nvram N ADDRESS MASK",
                 [](DeviceState& state, const Arguments& args, bool& ok) -> std::string {
                     const auto address = parseNumber(args[0]);
                     const auto mask = parseNumber(args[1]);
                     // The address must fall inside the NVRAM and the mask must fit in one byte; a
                     // parse failure of either gets the same message.
                     if (!address || static_cast<std::size_t>(*address) >= kNvramSize || !mask ||
                         *mask > 0xFF) {
                         ok = false;
                         return "expected an address below 0x800 and a byte mask\n";
                     }
                     const auto at = static_cast<std::uint16_t>(*address);
                     // A mask of 0 frees the address. Any other mask replaces the one already kept
                     // there rather than adding bits, so masks 0x80 and then 0x01 at one address
                     // leave only 0x01 stuck.
                     if (*mask == 0) {
                         state.nvram.stuckBits.erase(at);
                     } else {
                         state.nvram.stuckBits[at] = static_cast<std::uint8_t>(*mask);
                     }
                     return std::string();
                 }));

    server.addControlCommand(
        "calibration", "calibration N   (shading format and every table received)",
        onDevice(0, "calibration N", [](DeviceState& state, const Arguments&, bool&) {
            const CalibrationState& calibration = state.calibration;
            char line[160];
            std::snprintf(line, sizeof line,
                          "pixels %u, sample size %u, lines %u, %s, flags 0x%02x\n"
                          "white limits %u %u %u, dark limits %u %u %u\n",
                          calibration.pixels, calibration.sampleSize, calibration.lines,
                          calibration.needed ? "calibration needed" : "no calibration needed",
                          calibration.flags, calibration.whiteLimit[0], calibration.whiteLimit[1],
                          calibration.whiteLimit[2], calibration.darkLimit[0],
                          calibration.darkLimit[1], calibration.darkLimit[2]);
            std::string text = line;
            // Each received table gets one line with its code, qualifier, byte count and all of
            // its bytes in hex, in the order they are held.
            for (const auto& table : calibration.received) {
                std::snprintf(line, sizeof line,
                              "received 0x%02x qualifier %u, %zu bytes: ", table.code,
                              table.qualifier, table.data.size());
                text += line + hexBytes(table.data) + "\n";
            }
            return text;
        }));
}

}  // namespace mfp::sim
