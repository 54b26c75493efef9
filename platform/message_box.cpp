// Terminal message boxes and the process's replaceable message-box implementation.
#include "platform/message_box.h"

#include <iostream>

namespace mfp::platform {

namespace {

// Gives the label printed in brackets before the caption; None reaches the final return, and
// show() takes the null pointer as "print no bracket".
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

// Drops a "\r" only when a "\n" follows it, so "a\r\nb" becomes "a\nb". A lone "\r" stays here,
// and forTerminal later turns it into "?".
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

// A box's text on a terminal: control characters (escape sequences from a package's report
// among them) are shown as "?" instead of being acted on by the terminal; line breaks and tabs
// stay. C1 controls (U+0080 to U+009F, two bytes in UTF-8) count as control characters too.
std::string forTerminal(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\n' || byte == '\t') {
            result += text[i];
        } else if (byte < 0x20 || byte == 0x7F) {
            result += '?';
        } else if (byte == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            result += '?';
            // Skips the second byte, so the two bytes C2 85 of a C1 control give one "?". Other
            // bytes from 0x80 up, those of UTF-8 letters included, pass unchanged.
            ++i;
        } else {
            result += text[i];
        }
    }
    return result;
}

// Guards installedBoxes. An empty pointer there means terminal boxes are made on the next use.
Mutex boxesMutex;
std::shared_ptr<MessageBoxes> installedBoxes GUARDED_BY(boxesMutex);

// Returns a copy of the shared pointer, so the box is shown outside the lock and a concurrent
// setMessageBoxes cannot destroy it in the middle of show().
std::shared_ptr<MessageBoxes> currentBoxes() {
    MutexLock lock(boxesMutex);
    if (!installedBoxes) {
        installedBoxes = std::make_shared<TerminalMessageBoxes>();
    }
    return installedBoxes;
}

}  // namespace

TerminalMessageBoxes::TerminalMessageBoxes() : output_(std::cerr) {}

TerminalMessageBoxes::TerminalMessageBoxes(std::ostream& output) : output_(output) {}

MessageBoxAnswer TerminalMessageBoxes::show(const MessageBoxRequest& request) {
    // Boxes here never wait for input: the answer is the default button, chosen before anything is
    // printed.
    const auto answer =
        request.buttons == MessageBoxButtons::YesNo ? MessageBoxAnswer::Yes : MessageBoxAnswer::Ok;
    // One box at a time, so the lines of boxes shown from two threads do not interleave on the
    // stream.
    MutexLock lock(mutex_);
    if (const char* icon = iconName(request.icon)) {
        output_ << '[' << icon << "] ";
    }
    // Line breaks are converted before filtering: in the other order, the "\r" of every "\r\n"
    // would already have become "?".
    output_ << forTerminal(request.caption) << '\n'
            << forTerminal(withUnixLineBreaks(request.text)) << '\n';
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

// Storing null makes currentBoxes() create fresh terminal boxes. The returned pointer is empty
// when no box had been shown or installed yet.
std::shared_ptr<MessageBoxes> setMessageBoxes(std::shared_ptr<MessageBoxes> boxes) {
    MutexLock lock(boxesMutex);
    auto previous = std::move(installedBoxes);
    installedBoxes = std::move(boxes);
    return previous;
}

}  // namespace mfp::platform
