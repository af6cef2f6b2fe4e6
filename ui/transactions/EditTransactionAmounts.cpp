// The linked amount fields of the transaction editor: what the user typed goes to the model's
// setters in a fixed order, which recompute the value edited longest ago; then every field shows
// the model's values again.

#include <QDateTimeEdit>
#include <QKeyEvent>
#include <cmath>
#include <limits>

#include "kit/ButtonedEdit.h"
#include "kit/Theme.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "services/NumberText.h"
#include "ui/common/ResourcesForm.h"
#include "ui/pickers/AccountSearchController.h"
#include "ui/pickers/LoanSearchController.h"
#include "ui/transactions/EditTransactionForm.h"
#include "ui/treeview/CalculatorForm.h"

namespace {

bool IsCalculatorKey(QChar key) {
    return key == u'*' || key == u'+' || key == u'-' || key == u'/' || key == u'=';
}

}  // namespace

// Empty text counts as 0, so clearing a field is a valid edit. NaN is the fallback because it can
// be told from a typed 0; the finite test then turns down both unreadable text and infinities. On
// false the caller's value is left untouched.
bool TFormEditTransaction::ParseAmount(const QString& text, double& value) {
    if (text.trimmed().isEmpty()) {
        value = 0.0;
        return true;
    }
    const double parsed = Utils::ParseNumber(text, std::numeric_limits<double>::quiet_NaN());
    if (!std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

// All amount fields share one cycle: typing records the field in changed_, leaving it applies the
// edits through UpdateAmounts, and the button opens the calculator. The event filter is installed
// so that operator keys reach eventFilter before the field itself.
kit::ButtonedEdit* TFormEditTransaction::NewAmountEdit(const QString& name) {
    auto* edit = new kit::ButtonedEdit(this);
    edit->setObjectName(name);
    edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    edit->setRightButton(QStringLiteral("calculator"), true);
    edit->setSelectAllOnEnter(true);
    edit->installEventFilter(this);
    connect(edit, &QLineEdit::textEdited, this, [this, edit] { AmountEdited(edit); });
    connect(edit, &kit::ButtonedEdit::left, this, [this, edit] { AmountLeft(edit); });
    connect(edit, &kit::ButtonedEdit::rightButtonClicked, this,
            [this, edit] { RunCalculator(edit, u'='); });
    return edit;
}

bool TFormEditTransaction::eventFilter(QObject* watched, QEvent* event) {
    auto* edit = qobject_cast<kit::ButtonedEdit*>(watched);
    if (edit && event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        if (text.size() == 1 && IsCalculatorKey(text[0])) {
            // A minus at the start types the sign (also over a whole selected text).
            const bool atStart = edit->cursorPosition() == 0 ||
                                 (edit->hasSelectedText() && edit->selectionStart() == 0);
            // Returning false lets the field handle the key. With the cursor before "12" a minus
            // gives "-12"; with the cursor after it, the calculator opens with 12 and the minus.
            if (text[0] == u'-' && atStart)
                return false;
            RunCalculator(edit, text[0]);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFormEditTransaction::AmountEdited(kit::ButtonedEdit* edit) {
    // The mark is removed at the first new keystroke. MarkRefused ignores a call that changes
    // nothing, so this is also what lets a second refusal show the newly typed text in its
    // tooltip.
    MarkRefused(edit, false);
    if (std::find(changed_.begin(), changed_.end(), edit) == changed_.end())
        changed_.push_back(edit);
}

void TFormEditTransaction::AmountLeft(kit::ButtonedEdit* edit) {
    // Passing through a field without typing recomputes nothing. For the loan amount the argument
    // is false, because recomputing it would overwrite what the user has just entered.
    if (std::find(changed_.begin(), changed_.end(), edit) != changed_.end())
        UpdateAmounts(edit != EdLoanAmount);
}

void TFormEditTransaction::RunCalculator(kit::ButtonedEdit* edit, QChar key) {
    // Text that is no number starts the calculator at 0 and does not block it. If the calculator
    // is not confirmed, the field and the model stay as they were.
    double value = Utils::ParseNumber(edit->text(), 0.0);
    if (!std::isfinite(value))
        value = 0.0;
    TFormCalculator calculator(this);
    if (!calculator.Run(value, key, false))
        return;
    edit->setText(document_->FormatNumber(value, 0, 12));
    // setText does not emit textEdited, so the field has to be recorded as changed by hand, or
    // ApplyAmount would ignore the result.
    AmountEdited(edit);
    UpdateAmounts(edit != EdLoanAmount);
}

void TFormEditTransaction::MarkRefused(kit::ButtonedEdit* edit, bool refused) {
    if (edit->property("refused").toBool() == refused)
        return;
    edit->setProperty("refused", refused);
    if (refused) {
        const QString why = Localization::Translate(QStringLiteral("EditTransaction"), 2056,
                                                    QStringLiteral("Not a number: %1"))
                                .arg(edit->text());
        QPalette palette = edit->palette();
        palette.setColor(QPalette::Text, kit::toQColor(Utils::NegativeColor(), palette));
        edit->setPalette(palette);
        edit->setToolTip(why);
        edit->setAccessibleDescription(why);
    } else {
        edit->setPalette(QPalette());
        edit->setToolTip(QString());
        edit->setAccessibleDescription(QString());
    }
}

// A text that is no number is refused: the field keeps the value it had and is marked, and
// nothing is recomputed from it.
bool TFormEditTransaction::ApplyAmount(kit::ButtonedEdit* edit) {
    // Only edited fields reach the model. The others show rounded text, and reading that back
    // would replace exact values with rounded ones.
    if (std::find(changed_.begin(), changed_.end(), edit) == changed_.end())
        return false;
    double value = 0.0;
    if (!ParseAmount(edit->text(), value)) {
        MarkRefused(edit, true);
        return false;
    }
    const bool transfer = BtTransfer->isChecked();
    if (edit == EdLoanAmount)
        transaction_.setAmountToPay(value);
    else if (edit == EdExRate)
        transaction_.setRate(value);
    else if (edit == EdQuantity)
        transaction_.setQuantity(value);
    else if (edit == EdPrice)
        transaction_.setPrice(value);
    else if (edit == EdWithdrawAmount)
        transfer ? transaction_.setSourceAmount(value) : transaction_.setAmount(value);
    else if (edit == EdTargetAmount)
        transfer ? transaction_.setDestinationAmount(value) : transaction_.setAmount(value);
    return true;
}

int32_t TFormEditTransaction::RateDay() const {
    // Days counted from 1 January 1970, so 2 January 1970 gives 1 and earlier dates are negative.
    return static_cast<int32_t>(QDate(1970, 1, 1).daysTo(EdDate->date()));
}

void TFormEditTransaction::UpdateAmounts(bool recomputeLoanAmount) {
    if (!document_)
        return;
    // The order of this list is the order of the setters, whatever order the user typed in. When
    // several fields were edited, a later setter works on what the earlier ones have left. A
    // refused field is skipped and does not stop the rest.
    for (kit::ButtonedEdit* edit :
         {EdLoanAmount, EdExRate, EdQuantity, EdPrice, EdWithdrawAmount, EdTargetAmount})
        ApplyAmount(edit);
    const bool income = BtIncome->isChecked();
    if (!BtTransfer->isChecked()) {
        // One account and one amount in both slots; the store clears the slot not used.
        transaction_.sourceAccountId = WithdrawAccountPicker->Account.id();
        transaction_.destinationAccountId = TargetAccountPicker->Account.id();
    } else {
        transaction_.sourceAccountId = WithdrawAccountPicker->Account.id();
        transaction_.destinationAccountId = TargetAccountPicker->Account.id();
    }
    if (recomputeLoanAmount) {
        if (LoanPicker && LoanPicker->Loan.id() != 0) {
            // Income is paid into the target account, so its currency and amount count; expenses
            // and transfers use the withdrawal side. An amount of 200 at a rate of 1.1 gives 220
            // in the loan's currency. This must follow the setters above, which may have changed
            // the amount.
            const TAccountSearchController& account =
                income ? *TargetAccountPicker : *WithdrawAccountPicker;
            const double amount =
                income ? transaction_.destinationAmount : transaction_.sourceAmount;
            // The loan's currency at the rate of the transaction's day.
            const double rate = document_->currencies->getRate(
                account.Account.currencyId, LoanPicker->Loan.currencyId, RateDay(),
                moxel::Currencies::RateDate::kExact);
            transaction_.setAmountToPay(rate * amount);
        } else {
            // Without a loan there is nothing to pay off, so an amount left from an earlier choice
            // is cleared.
            transaction_.setAmountToPay(0.0);
        }
    }
    transaction_.setLoanId(LoanPicker ? LoanPicker->Loan.id() : 0);
    ShowAmounts();
    // Cleared last, since ApplyAmount needs the list. Filling the fields does not put them back in
    // it, because setText emits no textEdited.
    changed_.clear();
}

void TFormEditTransaction::ShowAmounts() {
    using Symbol = moxel::Currencies::Symbol;
    const TDocument& doc = *document_;
    const int64_t source = WithdrawAccountPicker->Account.id();
    const int64_t destination = TargetAccountPicker->Account.id();
    EdLoanAmount->setText(doc.FormatMoney(transaction_.amountToPay(),
                                          LoanPicker ? LoanPicker->Loan.currencyId : 0,
                                          Symbol::kLeftOut));
    EdWithdrawAmount->setText(
        doc.FormatAccountMoney(transaction_.sourceAmount, source, Symbol::kLeftOut));
    EdTargetAmount->setText(
        doc.FormatAccountMoney(transaction_.destinationAmount, destination, Symbol::kLeftOut));
    // The quantity is shown without its sign, although the model may hold a negative one.
    EdQuantity->setText(doc.FormatNumber(std::fabs(transaction_.quantity()), 0, 4));
    EdPrice->setText(doc.FormatAccountMoney(
        transaction_.price(), BtExpense->isChecked() ? source : destination, Symbol::kLeftOut));
    const double rate = transaction_.rate();
    // A rate of 1 or less gets 8 as its digit limit instead of 4, since small rates would lose too
    // much, and its inverse as tooltip: 0.8 shows 1.25 there. A rate of 0 or below leaves the
    // field blank and is never divided by.
    if (rate > 1.0) {
        EdExRate->setText(doc.FormatNumber(rate, 0, 4));
        EdExRate->setToolTip(QString());
    } else if (rate > 0.0) {
        EdExRate->setText(doc.FormatNumber(rate, 0, 8));
        EdExRate->setToolTip(doc.FormatNumber(1.0 / rate, 0, 4));
    } else {
        EdExRate->setText(QString());
        EdExRate->setToolTip(QString());
    }
}
