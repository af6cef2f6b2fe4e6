#include "kit/MessageBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <algorithm>
#include <deque>

#include "kit/TestMode.h"
#include "kit/WindowGeometry.h"

namespace kit {

namespace {

std::deque<Button> answers;
std::vector<Message> record;

bool has(const Message& m, Button b) {
    return std::find(m.buttons.begin(), m.buttons.end(), b) != m.buttons.end();
}

Button escapeButton(const Message& m) {
    for (const Button b : {Cancel, No, Close})
        if (has(m, b))
            return b;
    return m.buttons.empty() ? Ok : m.buttons.back();
}

QMessageBox::Icon qtIcon(Icon icon) {
    switch (icon) {
        case Icon::Information:
            return QMessageBox::Information;
        case Icon::Warning:
            return QMessageBox::Warning;
        case Icon::Error:
            return QMessageBox::Critical;
        case Icon::Question:
            return QMessageBox::Question;
        case Icon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButton qtButton(Button b) {
    switch (b) {
        case Ok:
            return QMessageBox::Ok;
        case Cancel:
            return QMessageBox::Cancel;
        case Abort:
            return QMessageBox::Abort;
        case Retry:
            return QMessageBox::Retry;
        case Ignore:
            return QMessageBox::Ignore;
        case Yes:
            return QMessageBox::Yes;
        case No:
            return QMessageBox::No;
        case Close:
            return QMessageBox::Close;
        case NoButton:
            break;
    }
    return QMessageBox::NoButton;
}

// A message box sizes itself when it is shown: it is centred on its owner after that, before
// the desktop maps it.
class CentredBox : public QMessageBox {
  public:
    CentredBox(Icon icon, const QString& caption, const QString& text, QWidget* owner)
        : QMessageBox(icon, caption, text, QMessageBox::NoButton, owner) {}

  protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);
        WindowGeometry::centreOn(*this, parentWidget());
    }
    // Typed text never answers: a name typed on while the box comes up would press the button
    // its letters name. Alt with the letter, Return, Escape, Space and Tab work as ever.
    void keyPressEvent(QKeyEvent* event) override {
        const QString text = event->text();
        if (!text.isEmpty() && text.at(0).isPrint() && !text.at(0).isSpace() &&
            !(event->modifiers() & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier))) {
            event->accept();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }
};

Button answerInTestMode(const Message& message) {
    record.push_back(message);
    if (!answers.empty()) {
        const Button answer = answers.front();
        answers.pop_front();
        if (has(message, answer))
            return answer;
        detail::recordUnanswered("message box \"" + message.text + "\" has no button " +
                                 QString::number(answer));
    } else {
        detail::recordUnanswered("message box \"" + message.text + "\"");
    }
    return escapeButton(message);
}

}  // namespace

void detail::resetMessageBoxAnswers() {
    answers.clear();
    record.clear();
}

Button MessageBox::show(QWidget* parent, const Message& message) {
    return show(parent, message, {});
}

Button MessageBox::show(QWidget* parent, const Message& message,
                        const std::map<Button, QString>& captions) {
    if (testMode())
        return answerInTestMode(message);
    const QString caption =
        message.caption.isEmpty() ? QGuiApplication::applicationDisplayName() : message.caption;
    CentredBox box(qtIcon(message.icon), caption, message.text, parent);
    // A window takes no font from its owner by itself: the box takes the one its owner's window
    // was given (the size the user chose) as that window's own dialogs do.
    if (const QWidget* owner = parent ? parent->window() : QApplication::activeWindow())
        box.setFont(owner->font());
    box.setInformativeText(message.details);
    for (const Button b : message.buttons) {
        QAbstractButton* button = box.addButton(qtButton(b));
        if (const auto caption = captions.find(b); caption != captions.end())
            button->setText(caption->second);
    }
    box.setDefaultButton(qtButton(message.defaultButton));
    box.setEscapeButton(qtButton(escapeButton(message)));
    const int pressed = box.exec();
    for (const Button b : message.buttons)
        if (qtButton(b) == pressed)
            return b;
    return escapeButton(message);
}

void MessageBox::setNextAnswer(Button answer) {
    answers.push_back(answer);
}

const std::vector<Message>& MessageBox::shown() {
    return record;
}

}  // namespace kit
