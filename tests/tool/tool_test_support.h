// Fixtures of the tool's tests: the stand-in driver library (kept loaded by the test so that
// its record survives the tool's unloads), a folder that plays the tool's executable folder,
// a clock that does not wait, recorded message boxes and answered file dialogs.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/dynamic_library.h"
#include "platform/folders.h"
#include "tests/support/recording_message_boxes.h"
#include "tests/support/simulated_device_test.h"
#include "tests/support/temporary_folder.h"
#include "tests/tool/stand_in_driver.h"
#include "tool/copier_api.h"
#include "tool/file_dialogs.h"
#include "tool/main_form.h"

namespace mfp::testing {

// The state of a stand-in library file, which the test keeps loaded for the whole program.
inline StandInDriverState& standInDriver(const std::string& libraryPath) {
    static std::vector<std::unique_ptr<platform::DynamicLibrary>> keptLoaded;
    auto library = std::make_unique<platform::DynamicLibrary>();
    if (!library->load(libraryPath)) {
        ADD_FAILURE() << "cannot load the stand-in driver " << libraryPath << ": "
                      << library->failure().loaderText;
        std::abort();
    }
    auto stateFunction = library->function<StandInDriverStateFunction>(kStandInDriverStateExport);
    keptLoaded.push_back(std::move(library));
    return *stateFunction();
}

inline StandInDriverState& fullStandInDriver() {
    static StandInDriverState& state = standInDriver(STAND_IN_DRIVER);
    return state;
}

// A temporary folder that the tool takes for its executable's folder; it holds the driver
// library (a link to a stand-in) when one is given.
class ToolFolder {
public:
    explicit ToolFolder(const std::optional<std::string>& driverLibrary) {
        program_ = folder.write("kestrix", "");
        if (driverLibrary) {
            std::filesystem::create_symlink(*driverLibrary, folder.file("liblumascan.so"));
        }
        platform::setExecutablePathFromArgv0(program_.c_str());
    }
    ~ToolFolder() { platform::setExecutablePathFromArgv0(""); }
    ToolFolder(const ToolFolder&) = delete;
    ToolFolder& operator=(const ToolFolder&) = delete;

    const std::string& program() const { return program_; }

    TemporaryFolder folder;

private:
    std::string program_;
};

// Answers the window's file dialogs from a script and records what they were asked.
class ScriptedFileDialogs final : public tool::FileDialogs {
public:
    std::optional<QString> askOpenFileName(QWidget*,
                                           const tool::OpenFileRequest& request) override {
        openRequests.push_back(request);
        return next(openAnswers);
    }
    std::optional<QString> askSaveFileName(QWidget*,
                                           const tool::SaveFileRequest& request) override {
        saveRequests.push_back(request);
        return next(saveAnswers);
    }

    // Answers in turn; nothing (cancel) once used up.
    std::deque<QString> openAnswers;
    std::deque<QString> saveAnswers;
    std::vector<tool::OpenFileRequest> openRequests;
    std::vector<tool::SaveFileRequest> saveRequests;

private:
    static std::optional<QString> next(std::deque<QString>& answers) {
        if (answers.empty()) {
            return std::nullopt;
        }
        QString answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

// Every tool test: a fresh stand-in record, the tool's folder with the full stand-in, a clock
// that does not wait and recorded boxes. The driver must be unloaded and no access object
// left at the end.
class ToolTest : public ::testing::Test {
protected:
    ToolTest() : toolFolder(std::optional<std::string>(STAND_IN_DRIVER)) {}

    void SetUp() override {
        driver() = StandInDriverState{};
        clock = std::make_shared<RecordingClock>();
        previousClock_ = platform::setClock(clock);
    }

    void TearDown() override {
        platform::setClock(previousClock_);
        EXPECT_EQ(tool::CCopierAPI::InstanceCount(), 0) << "an access object was left behind";
        if (tool::CCopierAPI::DriverLoaded()) {
            tool::CCopierAPI cleanup;
            cleanup.UnloadDriver();
        }
    }

    static StandInDriverState& driver() { return fullStandInDriver(); }

    ToolFolder toolFolder;
    InstalledMessageBoxes boxes;
    std::shared_ptr<RecordingClock> clock;

private:
    std::shared_ptr<platform::Clock> previousClock_;
};

// A tool test with the program's process-wide access object and a main window with answered
// dialogs. The access object is constructed as at program start (the count becomes 1) and the
// driver unloaded again, as the first operation of the window does: each test's operation
// loads the driver itself. The record of driver calls starts empty.
class WindowTest : public ToolTest {
protected:
    void SetUp() override {
        ToolTest::SetUp();
        processWideApi = std::make_unique<tool::CCopierAPI>();
        processWideApi->UnloadDriver();
        driver().calls.clear();
        dialogs = std::make_shared<ScriptedFileDialogs>();
    }

    void TearDown() override {
        form.reset();
        processWideApi.reset();
        ToolTest::TearDown();
    }

    // The window, not shown: its start tick is armed only by showing it.
    tool::TMainForm& makeForm(std::vector<std::string> arguments = {"kestrix"}) {
        form = std::make_unique<tool::TMainForm>(*processWideApi, std::move(arguments));
        form->setFileDialogs(dialogs);
        return *form;
    }

    std::unique_ptr<tool::CCopierAPI> processWideApi;
    std::shared_ptr<ScriptedFileDialogs> dialogs;
    std::unique_ptr<tool::TMainForm> form;
};

}  // namespace mfp::testing
