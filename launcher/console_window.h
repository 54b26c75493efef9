// The launcher's own console window, found by giving the console a title nobody else has.
#pragma once

#include "platform/console.h"

namespace fwlaunch {

mfp::platform::ConsoleWindow FindConsoleWindow();

}  // namespace fwlaunch
