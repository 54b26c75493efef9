// The terminal console and the process's replaceable console.
#include "platform/console.h"

#include <iostream>

namespace mfp::platform {

namespace {

Mutex consoleMutex;
std::shared_ptr<Console> installedConsole GUARDED_BY(consoleMutex);

}  // namespace

TerminalConsole::TerminalConsole() : output_(std::cout) {}

TerminalConsole::TerminalConsole(std::ostream& output) : output_(output) {}

std::string TerminalConsole::title() {
    MutexLock lock(mutex_);
    return title_;
}

void TerminalConsole::setTitle(std::string_view title) {
    MutexLock lock(mutex_);
    title_ = std::string(title);
}

// A terminal has no window: the id is 0, for which exists() is false.
ConsoleWindow TerminalConsole::findWindowByTitle(std::string_view) {
    return {};
}

bool TerminalConsole::hide(ConsoleWindow) {
    return true;
}

bool TerminalConsole::show(ConsoleWindow) {
    return true;
}

bool TerminalConsole::place(ConsoleWindow, int, int, int, int) {
    return true;
}

// 0 x 0, so a caller centring a 300-wide window computes a left edge of -150, which place ignores
// anyway.
ScreenSize TerminalConsole::screenSize() {
    return {};
}

void TerminalConsole::write(std::string_view text) {
    MutexLock lock(mutex_);
    output_ << text;
    // Flushed at once, so a notice such as "Please wait." is seen before a sleep that follows it.
    output_.flush();
}

std::shared_ptr<Console> console() {
    MutexLock lock(consoleMutex);
    // Created lazily; after setConsole(nullptr) a fresh TerminalConsole is made here, with an
    // empty title.
    if (!installedConsole) {
        installedConsole = std::make_shared<TerminalConsole>();
    }
    return installedConsole;
}

std::shared_ptr<Console> setConsole(std::shared_ptr<Console> replacement) {
    MutexLock lock(consoleMutex);
    // The previous console is returned so that a caller can put it back later.
    auto previous = std::move(installedConsole);
    installedConsole = std::move(replacement);
    return previous;
}

}  // namespace mfp::platform
