// Test double for the console: a window that exists when looked for under the title last set,
// and a log of what was done to it and written to it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

namespace mfp::testing {

class RecordingConsole final : public platform::Console {
public:
    static constexpr platform::ConsoleWindow kWindow{7};

    std::string title() override { return currentTitle; }
    void setTitle(std::string_view title) override {
        currentTitle = std::string(title);
        titles.push_back(currentTitle);
    }
    platform::ConsoleWindow findWindowByTitle(std::string_view title) override {
        return title == currentTitle ? kWindow : platform::ConsoleWindow{};
    }
    bool hide(platform::ConsoleWindow window) override {
        events.push_back("hide " + std::to_string(window.id));
        visible = window.exists() ? false : visible;
        return true;
    }
    bool show(platform::ConsoleWindow window) override {
        events.push_back("show " + std::to_string(window.id));
        visible = window.exists() ? true : visible;
        return true;
    }
    bool place(platform::ConsoleWindow window, int left, int top, int width, int height) override {
        events.push_back("place " + std::to_string(window.id) + " " + std::to_string(left) + "," +
                         std::to_string(top) + " " + std::to_string(width) + "x" +
                         std::to_string(height));
        return true;
    }
    platform::ScreenSize screenSize() override { return screen; }
    void write(std::string_view text) override {
        written += text;
        events.push_back("write " + std::string(text));
    }

    std::string currentTitle = "console";
    std::vector<std::string> titles;  // every title set, in order
    std::vector<std::string> events;  // hide, show, place and write, in order
    std::string written;
    bool visible = true;
    platform::ScreenSize screen{1024, 768};
};

// Installs a recorder for the life of the object and restores the previous console afterwards.
class InstalledConsole {
public:
    InstalledConsole()
        : console(std::make_shared<RecordingConsole>()), previous_(platform::setConsole(console)) {}
    ~InstalledConsole() { platform::setConsole(previous_); }
    InstalledConsole(const InstalledConsole&) = delete;
    InstalledConsole& operator=(const InstalledConsole&) = delete;

    RecordingConsole* operator->() const { return console.get(); }

    std::shared_ptr<RecordingConsole> console;

private:
    std::shared_ptr<platform::Console> previous_;
};

}  // namespace mfp::testing
