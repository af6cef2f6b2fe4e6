/*
 * Holds the chosen loan as a copy and lets the edit's text and the clear control follow it. A pick
 * or a clear changes Loan first, then calls UpdateText, then the callbacks, so a callback finds
 * the new choice and text in place.
 */
#include "ui/pickers/LoanSearchController.h"

#include <QAbstractButton>

#include "plans/Loans.h"
#include "services/Document.h"
#include "ui/pickers/PickerRows.h"

TLoanSearchController::TLoanSearchController(kit::ButtonedEdit* edit, QAbstractButton* clearControl,
                                             std::shared_ptr<TDocument> document, int64_t loanId)
    : TEditPicker(edit, std::move(document), moxel::EntryType::kLoan), ClearControl(clearControl) {
    if (Document)
        Loan = Document->loans->get(loanId);
    if (ClearControl)
        connect(ClearControl, &QAbstractButton::clicked, this, [this] { OnClearClick(); });
    setLoader(
        PickerRows::Loader(Document, [](const TDocument& d) { return d.loans->buildLoanRows(); }));
    UpdateText();
}

void TLoanSearchController::UpdateText() {
    // With nothing chosen, text typed and left behind keeps the clear control in view.
    if (ClearControl)
        ClearControl->setVisible(Loan.id() != 0 || !Edit_->text().isEmpty());
    SetTextQuietly(Loan.id() ? QString::fromStdString(Loan.title) : QString());
    Edit_->update();
}

void TLoanSearchController::picked(const std::shared_ptr<moxel::Node>& row) {
    // A row whose entry is no loan leaves the choice as it was; OnSelect then reports the earlier
    // id again.
    if (const auto* loan = dynamic_cast<const moxel::Loan*>(row->entry.get()))
        Loan = *loan;
    UpdateText();
    if (OnSelect)
        OnSelect(Loan.id());
}

void TLoanSearchController::OnClearClick() {
    Loan.setId(0);
    // Emptied before UpdateText, which keeps the clear control visible while the edit holds text.
    Edit_->setText(QString());
    UpdateText();
    if (OnCleared)
        OnCleared();
    if (OnSelect)
        OnSelect(0);
}
