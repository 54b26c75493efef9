// Terminal message boxes and the process's replaceable message-box implementation.
#include "platform/message_box.h"

#include <iostream>

namespace mfp::platform {

namespace {

const char* iconName(MessageBoxIcon icon) {
    switch (icon) {
        case MessageBoxIcon::Warning:
            return "Warning";
        case MessageBoxIcon::Error:
            return "Error";
        case MessageBoxIcon::Information:
            return "Information";
        case MessageBoxIcon::Question:
            return "Question";
        case MessageBoxIcon::None:
            break;
    }
    return nullptr;
}

std::string withUnixLineBreaks(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        result += text[i];
    }
    return result;
}

std::mutex boxesMutex;
std::shared_ptr<MessageBoxes> installedBoxes;

std::shared_ptr<MessageBoxes> currentBoxes() {
    std::lock_guard lock(boxesMutex);
    if (!installedBoxes) {
        installedBoxes = std::make_shared<TerminalMessageBoxes>();
    }
    return installedBoxes;
}

}  // namespace

TerminalMessageBoxes::TerminalMessageBoxes() : output_(std::cerr) {}

TerminalMessageBoxes::TerminalMessageBoxes(std::ostream& output) : output_(output) {}

MessageBoxAnswer TerminalMessageBoxes::show(const MessageBoxRequest& request) {
    const auto answer =
        request.buttons == MessageBoxButtons::YesNo ? MessageBoxAnswer::Yes : MessageBoxAnswer::Ok;
    std::lock_guard lock(mutex_);
    if (const char* icon = iconName(request.icon)) {
        output_ << '[' << icon << "] ";
    }
    output_ << request.caption << '\n' << withUnixLineBreaks(request.text) << '\n';
    if (request.buttons == MessageBoxButtons::YesNo) {
        output_ << "(answered Yes)\n";
    }
    output_.flush();
    return answer;
}

MessageBoxAnswer showMessageBox(std::string_view caption, std::string_view text,
                                MessageBoxButtons buttons, MessageBoxIcon icon) {
    return currentBoxes()->show(
        MessageBoxRequest{std::string(caption), std::string(text), buttons, icon});
}

std::shared_ptr<MessageBoxes> setMessageBoxes(std::shared_ptr<MessageBoxes> boxes) {
    std::lock_guard lock(boxesMutex);
    auto previous = std::move(installedBoxes);
    installedBoxes = std::move(boxes);
    return previous;
}

}  // namespace mfp::platform
