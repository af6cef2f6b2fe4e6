// OK in the transaction editor: gather the fields, check rights and reconciliation, store the
// entry as one undoable action. A refusal, ours or the model's, is said and leaves the dialog open
// with everything typed.

#include <QDateTimeEdit>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>

#include "kit/ButtonedEdit.h"
#include "kit/MessageBox.h"
#include "kit/TNotificationCenter.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "store/User.h"
#include "store/VersionHistory.h"
#include "transactions/Transactions.h"
#include "ui/pickers/AccountSearchController.h"
#include "ui/pickers/CategorySearchController.h"
#include "ui/pickers/LoanSearchController.h"
#include "ui/pickers/TypedNames.h"
#include "ui/transactions/EditTransactionForm.h"
#include "ui/transactions/FrameAdvancedSettings.h"

namespace {

QString Tr(uint32_t id, const QString& text) {
    return Localization::Translate(QStringLiteral("EditTransaction"), id, text);
}

}  // namespace

void TFormEditTransaction::Refuse(int textId, const QString& text) {
    kit::MessageBox::show(
        this, {kit::Icon::Error, QString(), Tr(textId, text), QString(), {kit::Ok}, kit::Ok});
}

void TFormEditTransaction::Gather() {
    transaction_.setLoanId(LoanPicker->Loan.id());
    transaction_.sourceAccountId = WithdrawAccountPicker->Account.id();
    transaction_.destinationAccountId = TargetAccountPicker->Account.id();
    transaction_.categoryId = CategoryPicker->Category.id();
    transaction_.payeeId = PayeePicker->Category.id();
    transaction_.setFamilyMemberId(FamilyMemberPicker->Category.id());
    transaction_.description = EdDescription->text().toStdString();
    transaction_.setComment(EdComment->toPlainText().toStdString());
    const QDateTime when = EdDate->dateTime();
    transaction_.date = {static_cast<int32_t>(QDate(1970, 1, 1).daysTo(when.date())),
                         static_cast<uint32_t>(when.time().msecsSinceStartOfDay())};
    AdvancedSettings->GetTransaction(transaction_);
    if (BtExpense->isChecked()) {
        transaction_.destinationAccountId = 0;
        transaction_.destinationAmount = 0.0;
    } else if (BtIncome->isChecked()) {
        transaction_.sourceAccountId = 0;
        transaction_.sourceAmount = 0.0;
    }
}

bool TFormEditTransaction::CheckRights() {
    const moxel::TemplateTransaction asTemplate(transaction_);
    bool denied = false;
    if (TemplateMode)
        denied = document_->isSaveDenied(asTemplate);
    else if (schedule_.kind != moxel::kScheduleNone)
        denied = document_->isSaveDenied(asTemplate) || document_->isSaveDenied(transaction_);
    else
        denied = document_->isSaveDenied(transaction_);
    if (denied)
        Refuse(640, QStringLiteral(
                        "The entry or its parent (account, category, etc) can't be modified!"));
    return !denied;
}

bool TFormEditTransaction::CheckReconciliation() {
    moxel::Transactions& transactions = *document_->transactions;
    if (wasReconciled_) {
        if (transactions.reconciledProtected()) {
            Refuse(649, QStringLiteral("It's not allowed to modify reconciled transactions."));
            return false;
        }
        const kit::Button answer = kit::MessageBox::show(
            this,
            {kit::Icon::Warning,
             QString(),
             Tr(2052, QStringLiteral("It's not recommended to modify reconciled transactions. "
                                     "Proceed anyway?")),
             QString(),
             {kit::Ok, kit::Cancel},
             kit::Cancel});
        if (answer != kit::Ok)
            return false;
    }
    const int32_t day = transaction_.date.days;
    auto onOrBefore = [day](const moxel::Account& account) {
        return account.id() != 0 &&
               (account.lastReconciled.days != 0 || account.lastReconciled.ms != 0) &&
               day <= account.lastReconciled.days;
    };
    const bool applies = (!BtExpense->isChecked() && onOrBefore(TargetAccountPicker->Account)) ||
                         (!BtIncome->isChecked() && onOrBefore(WithdrawAccountPicker->Account));
    if (!applies || wasReconciled_)
        return true;
    if (transactions.reconciledProtected()) {
        Refuse(650, QStringLiteral("It's not allowed to add transactions before the last "
                                   "reconciliation date."));
        return false;
    }
    return kit::MessageBox::show(
               this, {kit::Icon::Warning,
                      QString(),
                      Tr(2053, QStringLiteral("It's not recommended to add transactions before the "
                                              "last reconciliation date. Proceed anyway?")),
                      QString(),
                      {kit::Ok, kit::Cancel},
                      kit::Cancel}) == kit::Ok;
}

void TFormEditTransaction::BtOkClick() {
    BtOk->setFocus();
    // A name typed into a picker is never stored as nothing: it names an entry, or the user says
    // what becomes of it.
    if (!TypedNames::Confirm(
            this, {{WithdrawAccountPicker.get(), LbWithdrawAccount->text()},
                   {TargetAccountPicker.get(), LbTargetAccount->text()},
                   {CategoryPicker.get(), LbCategory->text()},
                   {PayeePicker.get(), LbPayee->text()},
                   {FamilyMemberPicker.get(), LbFamily->text()},
                   {LoanPicker.get(), LbLoan->text()},
                   {AdvancedSettings->ProjectPicker.get(), AdvancedSettings->LbProject->text()},
                   {AdvancedSettings->TagPicker.get(), AdvancedSettings->LbTags->text()}}))
        return;
    // An amount typed last counts as if its field had been left, which sets the loan's amount to
    // pay from it: OK may come without the field losing the focus first (a shortcut, or a window
    // that is not active). An amount to pay typed and not left yet stays as typed.
    const bool amountTyped = std::any_of(changed_.begin(), changed_.end(),
                                         [this](auto* edit) { return edit != EdLoanAmount; });
    const bool loanAmountTyped =
        std::find(changed_.begin(), changed_.end(), EdLoanAmount) != changed_.end();
    UpdateAmounts(amountTyped && !loanAmountTyped);
    // An amount refused as no number is not stored as the one the field had before: OK says so
    // and the dialog stays, the field marked with what was typed.
    for (kit::ButtonedEdit* edit :
         {EdWithdrawAmount, EdTargetAmount, EdExRate, EdQuantity, EdPrice, EdLoanAmount}) {
        if (!edit->isVisibleTo(this) || !edit->property("refused").toBool())
            continue;
        kit::MessageBox::show(
            this, {kit::Icon::Error, QString(), edit->toolTip(), QString(), {kit::Ok}, kit::Ok});
        edit->setFocus();
        return;
    }
    if (schedule_.dayNumber == 0)
        schedule_.dayNumber = 1;
    Gather();
    if (!CheckRights() || !CheckReconciliation())
        return;
    if (Store())
        accept();
}

// Stores the entry inside one action; a refused store leaves no empty undo step behind, and the
// dates and accounts the next entry starts from change only once something was stored.
bool TFormEditTransaction::Store() {
    moxel::Storage& storage = *document_->storage;
    moxel::Transactions& transactions = *document_->transactions;
    moxel::VersionHistory& history = storage.versionHistory();
    const auto redo = history.redoList();
    const size_t actions = history.undoList().size();
    const int64_t id = transaction_.id();
    const bool asTemplate = TemplateMode || schedule_.kind != moxel::kScheduleNone;
    storage.beginAction(id == 0 ? moxel::kActionAdd : moxel::kActionEdit);
    int64_t stored = 0;
    if (asTemplate) {
        if (id == 0)
            stored = transactions.addTemplate(transaction_, schedule_);
        else if (transactions.updateTemplate(id, transaction_, schedule_))
            stored = id;
    } else if (id == 0) {
        stored = transactions.add(transaction_);
    } else {
        moxel::Transaction copy = transaction_;
        if (transactions.update(copy))
            stored = id;
    }
    if (stored != 0 && !asTemplate && transaction_.state.status == moxel::kStatusReconciled)
        transactions.markReconciled(stored);
    if (stored == 0) {
        if (history.undoList().size() > actions)
            history.cancelAction(redo);
        // The model's reason: reconciled data it keeps (the books may have been reconciled
        // since the dialog opened), else the rights.
        if (!asTemplate && transactions.checkLocked(transaction_)) {
            if (wasReconciled_)
                Refuse(649, QStringLiteral("It's not allowed to modify reconciled transactions."));
            else
                Refuse(650, QStringLiteral("It's not allowed to add transactions before the last "
                                           "reconciliation date."));
        } else {
            Refuse(640, QStringLiteral("The entry or its parent (account, category, etc) can't be "
                                       "modified!"));
        }
        return false;
    }
    storedId_ = stored;
    if (id == 0) {
        transactions.setLastEntryDate(transaction_.date);
        if (!transaction_.isTransfer()) {
            if (auto user = std::dynamic_pointer_cast<moxel::User>(storage.currentUser()))
                user->defaultAccount = transaction_.sourceAccountId
                                           ? transaction_.sourceAccountId
                                           : transaction_.destinationAccountId;
        }
    }
    document_->ExportSyncData();
    TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
    return true;
}
