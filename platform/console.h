// The console window services of the launcher. A program on a terminal has no window of its own:
// finding one finds nothing, and hiding, showing and placing report success without doing
// anything; the title is kept by the process (the terminal's own title is never touched, as it
// cannot be read back to restore it). Text still goes to the terminal.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

#include "platform/thread_annotations.h"

namespace mfp::platform {

// A console window; 0 is "no window".
struct ConsoleWindow {
    std::uint64_t id = 0;
    bool exists() const { return id != 0; }
};

struct ScreenSize {
    int width = 0;
    int height = 0;
};

class Console {
public:
    virtual ~Console() = default;
    virtual std::string title() = 0;
    virtual void setTitle(std::string_view title) = 0;
    // The top-level window whose title is exactly `title`.
    virtual ConsoleWindow findWindowByTitle(std::string_view title) = 0;
    virtual bool hide(ConsoleWindow window) = 0;
    virtual bool show(ConsoleWindow window) = 0;
    virtual bool place(ConsoleWindow window, int left, int top, int width, int height) = 0;
    // Size of the desktop the window is placed on.
    virtual ScreenSize screenSize() = 0;
    // Writes text to the console as it is (no line break added) and flushes it.
    virtual void write(std::string_view text) = 0;
};

// The console of a program on a terminal (standard output unless told otherwise): no window,
// a desktop of 0 x 0, a title held in memory.
class TerminalConsole final : public Console {
public:
    TerminalConsole();
    explicit TerminalConsole(std::ostream& output);

    std::string title() override;
    void setTitle(std::string_view title) override;
    ConsoleWindow findWindowByTitle(std::string_view title) override;
    bool hide(ConsoleWindow window) override;
    bool show(ConsoleWindow window) override;
    bool place(ConsoleWindow window, int left, int top, int width, int height) override;
    ScreenSize screenSize() override;
    void write(std::string_view text) override;

private:
    Mutex mutex_;
    std::ostream& output_ GUARDED_BY(mutex_);
    std::string title_ GUARDED_BY(mutex_);
};

// The process's console (a TerminalConsole until another is installed).
std::shared_ptr<Console> console();

// Replaces the process's console; null restores the terminal console. Returns the one that was
// in place.
std::shared_ptr<Console> setConsole(std::shared_ptr<Console> replacement);

}  // namespace mfp::platform
