// Finding the console window by a unique title.
#include "launcher/console_window.h"

#include <unistd.h>

#include <string>

#include "platform/clock.h"

namespace fwlaunch {

namespace {

constexpr std::size_t kTitleCapacity = 1023;
// The window system needs a moment to show a new title.
constexpr std::uint32_t kTitleSettleMs = 40;

}  // namespace

mfp::platform::ConsoleWindow FindConsoleWindow() {
    auto console = mfp::platform::console();
    std::string saved = console->title();
    if (saved.size() > kTitleCapacity) {
        saved.resize(kTitleCapacity);
    }
    const std::string unique =
        std::to_string(mfp::platform::tickMs()) + "/" + std::to_string(::getpid());
    console->setTitle(unique);
    mfp::platform::sleepMs(kTitleSettleMs);
    const auto window = console->findWindowByTitle(unique);
    console->setTitle(saved);
    return window;
}

}  // namespace fwlaunch
