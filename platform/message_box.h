// Message boxes: one interface for every box the programs show (caption, text, buttons, icon,
// answer), with a replaceable implementation for the whole process. Libraries never show boxes.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

#include "platform/thread_annotations.h"

namespace mfp::platform {

enum class MessageBoxButtons { Ok, YesNo };
enum class MessageBoxIcon { None, Warning, Error, Information, Question };
enum class MessageBoxAnswer { Ok, Yes, No };

struct MessageBoxRequest {
    std::string caption;
    std::string text;  // may hold "\r\n" or "\n" line breaks
    MessageBoxButtons buttons = MessageBoxButtons::Ok;
    MessageBoxIcon icon = MessageBoxIcon::None;
};

// Shows one box and returns the user's answer: Ok for an Ok box, Yes or No for a YesNo box.
// Called on the program's main thread; it returns when the box is closed.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    virtual MessageBoxAnswer show(const MessageBoxRequest& request) = 0;
};

// Boxes for a terminal: the icon's name (when there is an icon), the caption and the text go to
// a stream (standard error unless told otherwise), and the box answers at once with its default
// button: Ok for an Ok box, Yes for a YesNo box (the first button, as on the boxes it stands in
// for). Line breaks of the text become "\n"; the answer of a YesNo box is printed too.
//
//   [Warning] Talmor Firmware Update2
//   kestrix_cmd not run.
class TerminalMessageBoxes final : public MessageBoxes {
public:
    TerminalMessageBoxes();  // writes to standard error
    explicit TerminalMessageBoxes(std::ostream& output);
    MessageBoxAnswer show(const MessageBoxRequest& request) override;

private:
    Mutex mutex_;
    std::ostream& output_ GUARDED_BY(mutex_);
};

// Shows a box through the process's implementation (terminal boxes until one is installed).
MessageBoxAnswer showMessageBox(std::string_view caption, std::string_view text,
                                MessageBoxButtons buttons = MessageBoxButtons::Ok,
                                MessageBoxIcon icon = MessageBoxIcon::None);

// Replaces the implementation for the whole process; null restores terminal boxes. Returns the
// one that was in place.
std::shared_ptr<MessageBoxes> setMessageBoxes(std::shared_ptr<MessageBoxes> boxes);

}  // namespace mfp::platform
