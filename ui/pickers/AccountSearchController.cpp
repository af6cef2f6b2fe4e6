/*
 * Keeps one chosen account in step with an edit box. The constructor looks up the starting account
 * and sets the loader that supplies the rows with their balances. Picking, creating and clearing
 * then follow one path: change Account, call UpdateText to refresh the edit, and report the id
 * through OnSelect. The balance text serves both the drawn note of a row and the measuring of its
 * width.
 */
#include "ui/pickers/AccountSearchController.h"

#include <QAbstractButton>

#include "accounts/Accounts.h"
#include "services/Document.h"
#include "ui/pickers/PickerRows.h"

TAccountSearchController::TAccountSearchController(kit::ButtonedEdit* edit,
                                                   QAbstractButton* clearControl,
                                                   std::shared_ptr<TDocument> document,
                                                   int64_t accountId)
    : TEditPicker(edit, std::move(document), moxel::EntryType::kAccount),
      ClearControl(clearControl) {
    if (Document)
        Account = Document->accounts->GetAccount(accountId);
    if (ClearControl)
        connect(ClearControl, &QAbstractButton::clicked, this, [this] { OnClearClick(); });
    // Balances up to the end of the period shown now (or today when later); the owners are
    // dialogs and editors, during which the period does not move.
    const int32_t endDay = Document ? Document->interval.endDay() : 0;
    setLoader(PickerRows::Loader(Document, [endDay](const TDocument& d) {
        return PickerRows::Accounts(d, endDay, moxel::Accounts::Balances::kComputed);
    }));
    UpdateText();
}

void TAccountSearchController::UpdateText() {
    if (ClearControl)
        ClearControl->setVisible(Account.id() != 0);
    // Set quietly, because an ordinary setText would reach the textChanged handler and start a
    // search for the name just shown.
    SetTextQuietly(Account.id() ? QString::fromStdString(Account.accountName) : QString());
    Edit_->setToolTip(Account.id() && Document
                          ? QString::fromStdString(Document->accounts->path(Account.id(), " > "))
                          : QString());
    Edit_->update();
}

// A row without a balance cell counts as 0.0, and one whose entry is not an account is formatted
// with currency id 0.
QString TAccountSearchController::BalanceText(const moxel::Node& row) const {
    const auto cell = row.numberCells.find(kBalanceCell);
    const double amount = cell == row.numberCells.end() ? 0.0 : cell->second;
    const auto* account = dynamic_cast<const moxel::Account*>(row.entry.get());
    return Document ? Document->FormatMoney(amount, account ? account->currencyId : 0,
                                            moxel::Currencies::Symbol::kShown)
                    : QString();
}

QString TAccountSearchController::RowNote(const moxel::Node& row) const {
    return ShowBalance ? BalanceText(row) : QString();
}

// With balances hidden the row still reserves the width of one digit: "Cash" is measured as
// "Cash0".
QString TAccountSearchController::MeasureSuffix(const moxel::Node& row) const {
    return ShowBalance ? " " + BalanceText(row) : QString("0");
}

// A row that holds no account leaves the choice as it was, but the text is still restored and
// OnSelect still runs, with the old id.
void TAccountSearchController::picked(const std::shared_ptr<moxel::Node>& row) {
    if (const auto* account = dynamic_cast<const moxel::Account*>(row->entry.get()))
        Account = *account;
    UpdateText();
    if (OnSelect)
        OnSelect(Account.id());
}

// Returns false with the choice untouched when there is no editor hook, no document, or the editor
// gives back id 0.
bool TAccountSearchController::CreateNamed(QWidget* owner, const QString& name) {
    if (!CreateAccount || !Document)
        return false;
    const int64_t id = CreateAccount(owner, Document, name);
    if (id == 0)
        return false;
    Account = Document->accounts->GetAccount(id);
    ResetData();
    UpdateText();
    if (OnSelect)
        OnSelect(Account.id());
    return true;
}

void TAccountSearchController::OnClearClick() {
    Edit_->setText(QString());
    // Only the id is reset; the old name stays in the copy, so code that asks whether something is
    // chosen must test the id, as UpdateText does.
    Account.setId(0);
    UpdateText();
    if (OnSelect)
        OnSelect(0);
}
