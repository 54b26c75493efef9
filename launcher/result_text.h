// The texts the launcher shows for the settings library's result codes.
#pragma once

#include <cstdint>
#include <string>

namespace fwlaunch {

// Fills `text` from the table of result texts; true only for 1 ("Success"). A code outside the
// table leaves `text` unchanged and gives false.
bool ResultText(std::int32_t code, std::string& text);

// The text of a failure box for `code`: its result text, or for a code outside the table a text
// that still tells the user what happened.
std::string FailureText(std::int32_t code);

}  // namespace fwlaunch
