/*
 * Edits one number in a tree cell. prepare builds the field from value_, keyPressed and the button
 * may route the text through the calculator, and end parses what is left, stores it in value_ and
 * hands text and number to onCommit_. The calculator only changes the field's text, so its result
 * too is committed by end alone.
 */
#include "ui/treeview/AmountEditLink.h"

#include <QKeyEvent>
#include <QLocale>
#include <cmath>
#include <limits>

#include "kit/ButtonedEdit.h"
#include "kit/Drawing.h"
#include "kit/NodeTreeView.h"
#include "services/NumberText.h"
#include "ui/treeview/CalculatorForm.h"
#include "ui/treeview/GeneralNumber.h"

namespace {
// NaN as the fallback tells unreadable text apart from a typed 0.
constexpr double kNoNumber = std::numeric_limits<double>::quiet_NaN();
}  // namespace

TAmountEditLink::TAmountEditLink(double value, Commit onCommit)
    : value_(value), onCommit_(std::move(onCommit)) {}

QWidget* TAmountEditLink::prepare(kit::NodeTreeView& tree, moxel::Node&, int) {
    edit_ = new kit::ButtonedEdit(tree.viewport());
    edit_->setObjectName("AmountEditLink");
    edit_->setRightButton("calculator", true);
    Utils::SetEditButtonImage(*edit_->rightButton(), "calculator");
    edit_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    edit_->setText(FloatToStr(value_));
    QObject::connect(edit_, &kit::ButtonedEdit::rightButtonClicked, edit_,
                     [this] { CalculatorButtonClick(); });
    return edit_;
}

void TAmountEditLink::setBounds(QRect cell) {
    if (editorHeight > 0 && editorHeight < cell.height())
        cell.setHeight(editorHeight);
    // With a negative column the field reaches to the viewport's right edge; QRect's right is
    // inclusive, hence the - 1.
    if (column() < 0 && tree())
        cell.setRight(tree()->viewport()->width() - 1);
    if (edit_)
        edit_->setGeometry(cell);
}

bool TAmountEditLink::end() {
    const QString text = edit_->text();
    const double value = Utils::ParseNumber(text, kNoNumber, QLocale());
    if (std::isnan(value)) {
        edit_->selectAll();
        return false;
    }
    value_ = value;
    if (onCommit_)
        onCommit_(*row(), column(), text, value_);
    return true;
}

bool TAmountEditLink::isModified() const {
    if (!edit_)
        return false;
    const double value = Utils::ParseNumber(edit_->text(), kNoNumber, QLocale());
    // Unreadable text counts as modified, though it has no value to compare.
    return std::isnan(value) || value != value_;
}

bool TAmountEditLink::keyPressed(QKeyEvent& key) {
    const QString text = key.text();
    if (text.size() != 1)
        return false;
    const QChar c = text.at(0);
    if (c == '-' && edit_->cursorPosition() == 0)
        return false;  // typed as a sign
    if (!QStringLiteral("*+-/=").contains(c))
        return false;
    RunCalculator(c);
    return true;  // the operator is never typed into the edit
}

void TAmountEditLink::CalculatorButtonClick() {
    RunCalculator('=');
}

void TAmountEditLink::RunCalculator(QChar key) {
    // Unreadable text starts the calculator at 0.
    double value = Utils::ParseNumber(edit_->text(), 0, QLocale());
    TFormCalculator calculator(edit_);
    if (calculator.Run(value, key, false)) {
        // Rounds to what the field can show: 0.1 + 0.2 gives 0.30000000000000004 as a double, but
        // 0.3 goes into the text.
        const double shown = Utils::ParseNumber(FloatToStr(value), 0, QLocale());
        edit_->setText(FloatToStr(shown));
    }
}
