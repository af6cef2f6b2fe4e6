// The transactions of each loan, stored and scheduled, in date order, with the running amount to
// repay and amount repaid, and the loan's figures up to today.

#include <algorithm>

#include "format/GiveWay.h"
#include "plans/Loans.h"
#include "transactions/Scheduler.h"
#include "transactions/Transactions.h"
#include "transactions/VisibleTransactions.h"

namespace moxel {

namespace {

using TransactionPtr = std::shared_ptr<Transaction>;

// Numeric cells of the transaction rows of a loan.
namespace PaymentColumn {
constexpr int32_t kDate = 400;  // date and time as a TDateTime
constexpr int32_t kPrice = 404;
constexpr int32_t kQuantity = 402;
constexpr int32_t kAmount = 403;      // signed: + money coming to the user, - money leaving
constexpr int32_t kRemainder = 2056;  // amount to repay after this transaction, less repaid
constexpr int32_t kFraction = 420;    // repaid share after this transaction
}  // namespace PaymentColumn

}  // namespace

std::vector<TransactionPtr> loanTransactions(const Storage& store, Transactions& transactions,
                                             const std::list<TransactionPtr>& future) {
    // The index keeps the transactions that name a loan, so the page reads no others.
    std::vector<TransactionPtr> list;
    TransactionViewRights rights(store);
    for (const auto& [id, t] : transactions.accountIndex().withLoan()) {
        format::giveWayStep();
        if (rights.mayView(t))
            list.push_back(t);
    }
    for (const TransactionPtr& t : future) {
        if (t->loanId() != 0 && rights.mayView(t))
            list.push_back(t);
    }
    return list;
}

int32_t Loans::paymentHorizon(const std::vector<std::shared_ptr<Loan>>& loans) {
    int32_t horizon = DayTime::today();
    for (const auto& loan : loans) horizon = std::max(horizon, loan->payDate.days);
    return horizon;
}

std::list<TransactionPtr> Loans::storeDuePayments(const std::vector<std::shared_ptr<Loan>>& loans) {
    return collaborators_.scheduler->generateTransactions(paymentHorizon(loans),
                                                          Scheduler::Templates::kWithLoan);
}

Node::Children Loans::buildLoanNodes(PaidLoans showPaid, int64_t loanId) {
    const auto loans = listLoans(*storage_);
    const auto future = storeDuePayments(loans);
    const auto lock = storage_->readLock();
    return loanNodes(loans, loanTransactions(*storage_, *collaborators_.transactions, future), showPaid, loanId);
}

Node::Children Loans::loanNodes(const std::vector<std::shared_ptr<Loan>>& loans,
                                std::vector<TransactionPtr> list, PaidLoans showPaid,
                                int64_t loanId) const {
    const bool leaveOutUncleared = collaborators_.transactions->excludeUncleared({});
    const int32_t today = DayTime::today();
    std::erase_if(list, [loanId](const TransactionPtr& t) {
        return t->loanId() == 0 || (loanId != 0 && t->loanId() != loanId);
    });
    Transaction::sortChronologically(list);

    Node::Children result;
    for (const auto& stored : loans) {
        if ((stored->isPaid && showPaid == PaidLoans::kHidden) ||
            (loanId != 0 && stored->id() != loanId))
            continue;
        // The row's own copy takes this build's figures.
        auto loan = std::make_shared<Loan>(*stored);
        auto row = std::make_shared<Node>(loan);
        row->unchecked = loan->isPaid;
        const double sign = loan->isBorrowed ? -1.0 : 1.0;
        loan->totalToDate = sign * loan->amountToPay;
        loan->repaidToDate = 0.0;
        double toRepay = sign * loan->amountToPay;
        double repaid = 0.0;

        for (const TransactionPtr& t : list) {
            if (t->loanId() != loan->id())
                continue;
            auto tRow = std::make_shared<Node>(t);
            tRow->unchecked = leaveOutUncleared && t->state.status == kStatusUncleared;
            const double a = t->amountToPay();
            const bool negative =
                t->destinationAccountId == 0 || (t->isTransfer() && loan->isBorrowed);
            const double v = negative ? -a : a;
            const bool due = t->date.days <= today;
            // The loan's own side: the paying account of a debt, the receiving one of money lent.
            const int64_t ownSide = loan->isBorrowed ? t->sourceAccountId : t->destinationAccountId;
            if (t->id() == loan->openingTransactionId || tRow->unchecked) {
                // Changes no figure.
            } else if (t->isTransfer() && a < 0) {
                const double x = sign * std::abs(a);
                toRepay += x;
                if (due)
                    loan->totalToDate += x;
            } else if (ownSide != 0) {
                repaid += v;
                if (due)
                    loan->repaidToDate += v;
            } else {
                const double x = sign * a;
                toRepay += x;
                if (due)
                    loan->totalToDate += x;
            }
            tRow->numberCells[PaymentColumn::kDate] = DayTime::toDateTime(t->date);
            tRow->numberCells[PaymentColumn::kPrice] = t->price();
            tRow->numberCells[PaymentColumn::kQuantity] = t->quantity();
            tRow->numberCells[PaymentColumn::kAmount] = v;
            tRow->numberCells[PaymentColumn::kRemainder] = toRepay - repaid;
            tRow->numberCells[PaymentColumn::kFraction] = toRepay != 0.0 ? repaid / toRepay : 0.0;
            row->children.push_back(std::move(tRow));
        }
        result.push_back(std::move(row));
    }
    return result;
}

}  // namespace moxel
