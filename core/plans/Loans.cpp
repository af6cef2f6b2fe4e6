/*
 * Stores loans together with the transactions that move their principal, lists loans and computes
 * the total to repay. When a change touches both entries, they go into one batch that a single
 * write accepts or refuses. The opening transaction is rebuilt from the loan each time, and its id
 * is set on the loan before the write. Listings go through listLoans, which asks the store for the
 * acting user's entries.
 */
#include "plans/Loans.h"

#include <algorithm>
#include <cmath>

#include "store/WriteBatch.h"

namespace moxel {

namespace {

// A monthly rate at or below this counts as no interest.
constexpr double kMinMonthlyRate = 0.000001;
// A payment count beyond a century of months is taken as that many: the count may come from a
// damaged or hostile file.
constexpr uint16_t kMaxPaymentCount = 1200;

// The live transaction under the id, when it is stored and not removed.
std::shared_ptr<Transaction> liveTransaction(const Storage& store, int64_t id) {
    if (id == 0)
        return nullptr;
    // An entry that is found but marked removed counts as absent, so update creates a new opening
    // transaction instead of changing a removed one.
    auto t = std::dynamic_pointer_cast<Transaction>(store.getEntry(EntryType::kTransaction, id));
    if (!t || t->status() == Status::kRemoved)
        return nullptr;
    return t;
}

}  // namespace

std::shared_ptr<Loan> Storage::getLoan(int64_t id) const {
    return std::dynamic_pointer_cast<Loan>(getEntry(EntryType::kLoan, id));
}

Storage::EntryPtr Loans::createEntry(const Storage::BlockPtr& block) {
    return std::make_shared<Loan>(block);
}

Loan Loans::get(int64_t id) const {
    // The caller gets a copy, so edits reach the store only through update.
    if (auto live = storage_->getLoan(id))
        return *live;
    return Loan();
}

Transaction Loans::openingTransaction(const Loan& loan, int64_t loanId, bool& exists) const {
    Transaction t;
    auto stored = liveTransaction(*storage_, loan.openingTransactionId);
    exists = stored != nullptr;
    // The copy starts from the stored transaction, so fields not assigned below keep their values;
    // update also takes the id from it.
    if (exists)
        t = *stored;
    t.description = loan.title;
    t.date = loan.date;
    t.setLoanId(loanId);
    // A borrowed principal arrives in the account as an income, a lent one leaves it as an
    // expense.
    t.sourceAccountId = loan.isBorrowed ? 0 : loan.accountId;
    // Both sides are written every time, so a change of direction clears the old one. If a loan of
    // 500 on account 7 turns from lent to borrowed, the source becomes 0 with 0.0 and the
    // destination 7 with 500.
    t.destinationAccountId = loan.isBorrowed ? loan.accountId : 0;
    t.sourceAmount = loan.isBorrowed ? 0.0 : loan.amount;
    t.destinationAmount = loan.isBorrowed ? loan.amount : 0.0;
    t.setAmountToPay(loan.amount);
    return t;
}

int64_t Loans::add(Loan& loan) {
    if (loan.accountId == 0)
        return storage_->addEntry(loan);
    const int64_t before = loan.openingTransactionId;
    // Both ids are drawn before anything is written because the entries name each other: the
    // transaction holds the loan's id and the loan holds the transaction's.
    const int64_t loanId = storage_->newId();
    loan.openingTransactionId = storage_->newId();
    // A fresh id names no stored transaction: the transaction starts from its defaults.
    bool exists = false;
    Transaction opening = openingTransaction(loan, loanId, exists);
    opening.setId(loan.openingTransactionId);
    WriteBatch batch;
    batch.add(loan, loanId);
    batch.add(opening, opening.id());
    if (!storage_->write(batch)) {
        loan.openingTransactionId = before;
        return 0;
    }
    return loanId;
}

bool Loans::update(Loan& loan) {
    if (loan.id() == 0)
        return false;
    const int64_t before = loan.openingTransactionId;
    WriteBatch batch;
    Transaction opening;
    if (loan.accountId == 0) {
        if (liveTransaction(*storage_, before))
            batch.remove(EntryType::kTransaction, before);
        loan.openingTransactionId = 0;
    } else {
        bool exists = false;
        opening = openingTransaction(loan, loan.id(), exists);
        // Nothing live is found when the loan has just gained an account or its transaction was
        // removed meanwhile. Either way a new transaction gets a fresh id, and the loan is pointed
        // at it.
        if (!exists)
            opening.setId(storage_->newId());
        loan.openingTransactionId = opening.id();
        if (exists)
            batch.update(opening);
        else
            batch.add(opening, opening.id());
    }
    batch.update(loan);
    if (!storage_->write(batch)) {
        loan.openingTransactionId = before;
        return false;
    }
    return true;
}

bool Loans::remove(int64_t id, OpeningTransaction withOpeningTransaction) {
    auto live = storage_->getLoan(id);
    // A missing loan also takes this path, leaving the result to removeEntry.
    if (withOpeningTransaction == OpeningTransaction::kKept || !live)
        return storage_->removeEntry(EntryType::kLoan, id);
    WriteBatch batch;
    batch.remove(EntryType::kLoan, id);
    if (liveTransaction(*storage_, live->openingTransactionId))
        batch.remove(EntryType::kTransaction, live->openingTransactionId);
    return storage_->write(batch);
}

std::shared_ptr<Node> Loans::buildLoanRows() const {
    auto root = std::make_shared<Node>(RowKind::kRoot, 0);
    for (const auto& loan : listLoans(*storage_)) {
        // These rows share the listed loan objects, whereas loanNodes copies each loan before
        // writing figures to it.
        if (loan->isPaid == 0)
            root->children.push_back(std::make_shared<Node>(loan));
    }
    return root;
}

double Loans::totalPayment(double principal, double ratePercent, uint8_t isOnceInterest,
                           uint8_t isAnnuity, uint16_t paymentCount) {
    // Turns a yearly percentage into a monthly fraction: 12 becomes 0.01.
    const double r = (ratePercent / 12) * 0.01;
    // The negated comparison also catches NaN, which, like a zero or negative rate, returns the
    // bare principal.
    if (!(r > kMinMonthlyRate))
        return principal;
    // Multiplying by 12 restores the full rate, so 1000 at 12 percent gives 1120 whatever the
    // payment count.
    if (isOnceInterest)
        return principal + (r * principal) * 12;
    // No payments, nothing to repay; the annuity formula would divide by zero.
    if (paymentCount == 0)
        return 0.0;
    const int n = std::min(paymentCount, kMaxPaymentCount);
    if (isAnnuity) {
        // With r above the minimum and n at least 1, f exceeds 1 and the divisor stays positive.
        // For 1000 at 12 percent over 12 months, each payment is about 88.85 and the total about
        // 1066.19.
        const double f = std::pow(1 + r, n);
        return n * (principal * ((r * f) / (f - 1)));
    }
    const double part = principal / n;
    double remainder = principal;
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        // Interest is charged before the remainder drops. For 1200 at 12 percent over 12 months
        // the interest runs 12, 11, down to 1, giving 1278; reducing first would give 1266.
        sum += r * remainder + part;
        remainder -= part;
    }
    return sum;
}

// The ids come from the loans alone; whether each transaction is still live is not looked up.
std::unordered_set<int64_t> Loans::openingTransactionIds() const {
    std::unordered_set<int64_t> ids;
    for (const auto& loan : listLoans(*storage_))
        if (loan->openingTransactionId != 0)
            ids.insert(loan->openingTransactionId);
    return ids;
}

std::vector<std::shared_ptr<Loan>> listLoans(const Storage& storage) {
    std::vector<std::shared_ptr<Loan>> result;
    // Entries that are not loans are dropped, so callers can use each element without a null test.
    for (const auto& entry : storage.listEntries(EntryType::kLoan, storage.actingUser())) {
        if (auto loan = std::dynamic_pointer_cast<Loan>(entry))
            result.push_back(std::move(loan));
    }
    return result;
}

}  // namespace moxel
