#pragma once

#include <QString>
#include <map>
#include <vector>

class QWidget;

namespace kit {

enum class Icon { None, Information, Warning, Error, Question };

// Buttons of message boxes, and the answers they give.
enum Button {
    NoButton = 0,
    Ok = 1,
    Cancel = 2,
    Abort = 3,
    Retry = 4,
    Ignore = 5,
    Yes = 6,
    No = 7,
    Close = 8
};

struct Message {
    Icon icon = Icon::None;
    QString caption;  // the window title; empty: the application's name
    QString text;
    QString details;  // a second, smaller paragraph; may be empty
    std::vector<Button> buttons{Ok};
    Button defaultButton = Ok;
};

class MessageBox {
  public:
    // Shows `message` modally and returns the button pressed; closing the box answers with its
    // Cancel, No or Close button, whichever it has.
    static Button show(QWidget* parent, const Message& message);
    // The same, with some buttons' own captions in place of the standard ones ("Add…" for Yes).
    static Button show(QWidget* parent, const Message& message,
                       const std::map<Button, QString>& captions);

    // Test mode: the answer of the next box shown. An answer that is not among the box's
    // buttons counts as none.
    static void setNextAnswer(Button answer);
    // Test mode: every box shown since test mode was set, oldest first.
    static const std::vector<Message>& shown();
};

}  // namespace kit
