// Taking the firmware path from the argument vector.
#include "tool/command_line.h"

#include <cstddef>

namespace mfp::tool {

std::string firmwarePathFromArguments(const std::vector<std::string>& arguments) {
    if (arguments.size() < 2) {
        return {};
    }
    const std::string& argument = arguments[1];
    const auto start = argument.find_first_not_of(' ');
    return start == std::string::npos ? std::string() : argument.substr(start);
}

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
