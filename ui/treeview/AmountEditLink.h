#pragma once

// An amount in a cell, right-aligned, with a calculator behind its button and behind the
// operator keys. Text that is no number is refused: the edit stays open with the text marked,
// and nothing is committed (never a 0 in its place).

#include <functional>

#include "kit/EditLink.h"

namespace kit {
class ButtonedEdit;
}

class TAmountEditLink : public kit::EditLink {
  public:
    using Commit = std::function<void(moxel::Node&, int column, const QString& text, double value)>;
    TAmountEditLink(double value, Commit onCommit);

    QWidget* prepare(kit::NodeTreeView& tree, moxel::Node& row, int column) override;
    void setBounds(QRect cell) override;
    bool end() override;
    bool isModified() const override;
    bool keyPressed(QKeyEvent& key) override;
    void CalculatorButtonClick();
    kit::ButtonedEdit* Edit() const { return edit_; }

  private:
    // Opens the calculator on the edit's value with `key` as its first key; the result replaces
    // the text when the calculator is accepted.
    void RunCalculator(QChar key);

    double value_;
    Commit onCommit_;
    kit::ButtonedEdit* edit_ = nullptr;
};
