// The firmware path on the tool's command line.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mfp::tool {

// The launcher starts the tool as "<folder>/kestrix_cmd" with the firmware path as its one
// argument (an argument vector: no quotes to strip, no shell). The path is the first argument
// taken whole, spaces and quotes inside it kept; only spaces before it are skipped. This is what
// the Windows form of the same start gives: the command line "<program> \"<path>\"" yields the
// text after the last double quote before the closing one, less leading spaces. Without an
// argument the path is empty; further arguments are ignored.
std::string firmwarePathFromArguments(const std::vector<std::string>& arguments);

// What the program was asked for. Only the first argument taken whole as "--help" or
// "--version" asks for a text; every other first argument is the firmware path as above (so a
// firmware file of either name is given as "./--help"). No other option exists: an option
// parser would take a firmware path that starts with "-" for one.
enum class ToolRequest { Run, Help, Version };
ToolRequest toolRequestFromArguments(const std::vector<std::string>& arguments);

// What keeps a command line from being run (a text for the user), or nothing when it may run.
// An argument that starts with "-" (after the first one's leading spaces) is an option this
// program does not have unless a file of that name exists: it never becomes a firmware path.
// A second argument is refused too, since only one image is written. Checked after --help and
// --version and before anything else happens; `exists` tells whether a path names a file.
std::optional<std::string> commandLineProblem(
    const std::vector<std::string>& arguments,
    const std::function<bool(const std::string&)>& exists);

// The texts of --help and --version, for the name the program was started by.
std::string toolUsageText(const std::string& programName);
std::string toolVersionText(const std::string& programName);

// True when the argument is long enough to name a firmware file: more than 3 characters
// (UTF-8 characters, not bytes). Shorter arguments are ignored by the start.
bool namesFirmwareFile(const std::string& argument);

}  // namespace mfp::tool
