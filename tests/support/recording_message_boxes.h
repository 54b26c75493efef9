// Test double for message boxes: records every box and answers from a script, so that a test
// checks what a user would have seen without anybody clicking.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/message_box.h"

namespace mfp::testing {

class RecordingMessageBoxes final : public platform::MessageBoxes {
public:
    platform::MessageBoxAnswer show(const platform::MessageBoxRequest& request) override {
        shown.push_back(request);
        if (onShow) {
            onShow(request);
        }
        if (!answers.empty()) {
            const auto answer = answers.front();
            answers.pop_front();
            return answer;
        }
        return request.buttons == platform::MessageBoxButtons::YesNo
                   ? yesNoAnswer
                   : platform::MessageBoxAnswer::Ok;
    }

    std::vector<std::string> texts() const {
        std::vector<std::string> result;
        for (const auto& request : shown) {
            result.push_back(request.text);
        }
        return result;
    }

    std::vector<platform::MessageBoxRequest> shown;
    // Answers given in turn; once used up, Ok boxes answer Ok and YesNo boxes `yesNoAnswer`.
    std::deque<platform::MessageBoxAnswer> answers;
    platform::MessageBoxAnswer yesNoAnswer = platform::MessageBoxAnswer::Yes;
    // Called as each box is shown, while the code that shows it waits for the answer.
    std::function<void(const platform::MessageBoxRequest&)> onShow;
};

// Installs a recorder for the life of the object and restores the previous boxes afterwards.
class InstalledMessageBoxes {
public:
    InstalledMessageBoxes()
        : boxes(std::make_shared<RecordingMessageBoxes>()),
          previous_(platform::setMessageBoxes(boxes)) {}
    ~InstalledMessageBoxes() { platform::setMessageBoxes(previous_); }
    InstalledMessageBoxes(const InstalledMessageBoxes&) = delete;
    InstalledMessageBoxes& operator=(const InstalledMessageBoxes&) = delete;

    RecordingMessageBoxes* operator->() const { return boxes.get(); }

    std::shared_ptr<RecordingMessageBoxes> boxes;

private:
    std::shared_ptr<platform::MessageBoxes> previous_;
};

}  // namespace mfp::testing
