#pragma once

// The loan picker of the transaction editor: the loans that are not paid off, in the model's
// order, by drop-down or typing, with a clear control. Main thread only.

#include <QAbstractButton>
#include <QPointer>

#include "plans/Loan.h"
#include "ui/pickers/EditPicker.h"

class TLoanSearchController : public TEditPicker {
  public:
    TLoanSearchController(kit::ButtonedEdit* edit, QAbstractButton* clearControl,
                          std::shared_ptr<TDocument> document, int64_t loanId);

    void UpdateText() override;
    void ClearChoice() override { OnClearClick(); }

    // Called after a clear, before OnSelect(0).
    std::function<void()> OnCleared;
    // The chosen loan, a full copy; id 0 = none.
    moxel::Loan Loan;

  protected:
    int64_t ChosenId() const override { return Loan.id(); }
    int64_t ChosenIcon() const override { return Loan.iconValue; }
    QString ChosenName() const override { return QString::fromStdString(Loan.title); }
    void picked(const std::shared_ptr<moxel::Node>& row) override;

  private:
    void OnClearClick();

    QPointer<QAbstractButton> ClearControl;
};
