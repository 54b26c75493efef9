// Taking the firmware path from the argument vector.
#include "tool/command_line.h"

#include <cstddef>

#include "mfp/build_config.h"

namespace mfp::tool {

// Only the first argument is looked at; a missing one gives an empty path.
std::string firmwarePathFromArguments(const std::vector<std::string>& arguments) {
    if (arguments.size() < 2) {
        return {};
    }
    const std::string& argument = arguments[1];
    // Only spaces are skipped, not tabs. "  /tmp/a b.scc" becomes "/tmp/a b.scc", and an argument
    // of spaces alone gives the same empty path as no argument.
    const auto start = argument.find_first_not_of(' ');
    return start == std::string::npos ? std::string() : argument.substr(start);
}

// The match is exact: " --help" with a leading space, or "--help=x", is a Run request and is taken
// as a firmware path.
ToolRequest toolRequestFromArguments(const std::vector<std::string>& arguments) {
    if (arguments.size() >= 2) {
        if (arguments[1] == "--help") {
            return ToolRequest::Help;
        }
        if (arguments[1] == "--version") {
            return ToolRequest::Version;
        }
    }
    return ToolRequest::Run;
}

std::optional<std::string> commandLineProblem(
    const std::vector<std::string>& arguments,
    const std::function<bool(const std::string&)>& exists) {
    // Index 0 is the program name. The first argument is checked after losing its leading spaces,
    // so "  -x" is tested, and looked up with exists(), as "-x".
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string argument = i == 1 ? firmwarePathFromArguments(arguments) : arguments[i];
        // With {"tool", "-v"} and no file named "-v", this gives "unknown option -v ...". An
        // option found in any position is reported before the surplus-argument check below.
        if (!argument.empty() && argument.front() == '-' && !exists(argument)) {
            return "unknown option " + argument + " (no file of that name exists either)";
        }
    }
    // This is reached only when no argument was refused as an option, so "tool a b" reports b as
    // one argument too many.
    if (arguments.size() > 2) {
        return "one firmware file at a time: " + arguments[2] + " is one argument too many";
    }
    return std::nullopt;
}

std::string toolUsageText(const std::string& programName) {
    // Each pair of adjacent literals joins at compile time, so every + appends one block to the
    // string that starts from "usage: " + programName.
    return "usage: " + programName + " [FIRMWARE]\n"
           "       " + programName + " --help | --version\n"
           "The device's firmware update tool. Without an argument it opens its window and links\n"
           "to the device. With a firmware image file it links, writes the image and its\n"
           "checksum into the device's firmware region without asking, records the outcome as\n"
           "[result] result=1 (or 0) in hx5500z.ini in the folder it was started from, and ends\n"
           "with exit code 0 (or 1). The argument is taken whole, spaces included; an argument\n"
           "of 3 characters or fewer is ignored. An argument that starts with - and names no\n"
           "existing file, or a second argument, is refused with exit code 2 before anything\n"
           "happens (give a firmware file named like an option as ./-name).\n"
           "  --help     show this text and end\n"
           "  --version  show the version and end\n"
           "The driver library liblumascan.so is loaded from the folder of the program's path.\n"
           "MFP_DEVICE_DIR=DIR uses the simulated devices served there (mfpsim) instead of USB.\n";
}

std::string toolVersionText(const std::string& programName) {
    return programName + " " + mfp::build::kProjectVersion + "\n";
}

// Only bytes that do not have the 10xxxxxx form are counted. "a.scc" counts 5 and is accepted. A
// two-byte character followed by ".s" is 4 bytes but 3 characters, so it is ignored. An empty
// argument counts 0.
bool namesFirmwareFile(const std::string& argument) {
    std::size_t characters = 0;
    for (const char byte : argument) {
        // Continuation bytes of a UTF-8 sequence do not start a character.
        if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80) {
            ++characters;
        }
    }
    return characters > 3;
}

}  // namespace mfp::tool
