#pragma once

// The collection of loans (collection id 1102). Its operations open no undoable action: the
// calling screen begins one first.

#include <cstdint>
#include <list>
#include <memory>
#include <unordered_set>
#include <vector>

#include "plans/Loan.h"
#include "reports/OpeningTransactionSource.h"
#include "rows/Node.h"
#include "store/Storage.h"
#include "transactions/Transaction.h"

namespace moxel {

class Currencies;
class Scheduler;
class Transactions;

class Loans : public Storage::Interface, public OpeningTransactionSource {
  public:
    // Whether removing a loan removes its opening transaction too.
    enum class OpeningTransaction { kKept, kRemoved };
    // Whether the loans page lists the paid loans.
    enum class PaidLoans { kHidden, kShown };
    // The loans page's loans under one group of all loans, or under money lent and credits taken.
    enum class LentAndBorrowed { kTogether, kSplit };

    // The collections the loans page and the payments read; none may be empty.
    struct Collaborators {
        std::shared_ptr<Transactions> transactions;
        std::shared_ptr<Scheduler> scheduler;
        std::shared_ptr<Currencies> currencies;
    };

    // Entries only: add, update, get, remove and the picker rows. The page rows need the
    // collaborators.
    explicit Loans(std::shared_ptr<Storage> storage) : Interface(std::move(storage)) {}
    Loans(std::shared_ptr<Storage> storage, Collaborators collaborators)
        : Interface(std::move(storage)), collaborators_(std::move(collaborators)) {}

    // A Loan from any version: the store hands this collection only versions of type 415.
    Storage::EntryPtr createEntry(const Storage::BlockPtr& block) override;
    std::vector<EntryTypeCode> entryTypes() const override { return {EntryType::kLoan}; }

    // Write paths, as the store's current user. A loan with an account moves its principal
    // through an opening transaction (into the account when borrowed, out of it when lent) that
    // is stored together with the loan: both are checked first and stored whole, or nothing is.
    // The opening transaction's own fields (category, comment, status...) survive later updates.
    //
    // The new loan's id, 0 when refused. On success the argument names its opening transaction;
    // on refusal it is left as it was.
    int64_t add(Loan& loan);
    // Stores the loan and creates, changes or (for a loan without account) removes its opening
    // transaction. False when refused, and then nothing is stored and the argument is unchanged.
    bool update(Loan& loan);
    // A copy of the loan, or a default loan (id 0) when no loan has the id.
    Loan get(int64_t id) const;
    // Removes the loan and, when asked, its opening transaction with it, whole or not at all.
    // Repayments stay, still naming the loan. False when refused or missing.
    bool remove(int64_t id, OpeningTransaction withOpeningTransaction = OpeningTransaction::kKept);
    // The opening transactions of the loans the user may view: the principal borrowed or lent,
    // which the reports count in balances only.
    // REQUIRES: the caller holds the store's read lock or runs on the thread that owns the model.
    std::unordered_set<int64_t> openingTransactionIds() const override;
    // The loans that are not paid, as rows (kind 415) under a root (kind 0, id 0), ascending id.
    std::shared_ptr<Node> buildLoanRows() const;

    // The loans page, in LoansView.cpp and LoanPayments.cpp. A build first lets the scheduler
    // store the due occurrences of scheduled loan payments (a change, so main thread only), then
    // holds the store's read lock while it reads. Its read counterpart is for readers that hold
    // the read lock, on any thread: it stores nothing, and payments due but not yet stored are
    // left out. Both write only into their own rows: every loan
    // row carries a copy of its loan whose totalToDate and repaidToDate are that build's, and a
    // transaction's signed amount lives in its row's cell 403; stored entries stay as they are.
    //
    // One row per included loan, ascending id, each with its transaction rows in date order.
    // loanId 0 takes every loan; another only that loan.
    Node::Children buildLoanNodes(PaidLoans showPaid, int64_t loanId);
    // The tree of the loans page: the loans under a group of all loans, or under the groups of
    // money lent and credits taken followed by a total row; with a classifier group code (4
    // category, 6 family member, 7 payee, 11 project) under the rows of their classifiers.
    // Money cells in the display currency.
    std::shared_ptr<Node> buildLoansView(int64_t groupCode, int64_t currencyId,
                                         LentAndBorrowed splitLentBorrowed, PaidLoans showPaid);
    // REQUIRES: the caller holds the store's read lock.
    std::shared_ptr<Node> readLoansView(int64_t groupCode, int64_t currencyId,
                                        LentAndBorrowed splitLentBorrowed, PaidLoans showPaid);
    // The sums of the unpaid loans beneath each row that is not a loan row.
    static void sumGroupTotals(Node& row);

    // The total to repay a principal at a rate in percent over paymentCount monthly payments:
    // the principal plus the rate once, equal (annuity) payments, or differentiated payments
    // (an even share of the principal plus the month's interest on what remains).
    static double totalPayment(double principal, double ratePercent, uint8_t isOnceInterest,
                               uint8_t isAnnuity, uint16_t paymentCount);

  private:
    // The opening transaction of the loan as it is to be stored: the stored one's own fields
    // kept, the loan's written over them. Fills `exists`.
    Transaction openingTransaction(const Loan& loan, int64_t loanId, bool& exists) const;
    // The last pay date of the loans, today at least: how far scheduled payments are listed.
    static int32_t paymentHorizon(const std::vector<std::shared_ptr<Loan>>& loans);
    // Stores the due occurrences of scheduled loan payments, a change, and returns the later ones
    // up to paymentHorizon.
    std::list<std::shared_ptr<Transaction>> storeDuePayments(
        const std::vector<std::shared_ptr<Loan>>& loans);
    // The rows of one build, from the loans and the transactions it was given.
    Node::Children loanNodes(const std::vector<std::shared_ptr<Loan>>& loans,
                             std::vector<std::shared_ptr<Transaction>> list, PaidLoans showPaid,
                             int64_t loanId) const;

    Collaborators collaborators_;
};

// The transactions that name a loan, as ForEachVisibleTransaction lists them: the stored ones the
// current user may view (ascending id), then those of `future` that user could view.
// REQUIRES: the caller holds the store's read lock.
std::vector<std::shared_ptr<Transaction>> loanTransactions(
    const Storage& store, Transactions& transactions,
    const std::list<std::shared_ptr<Transaction>>& future);

// The live loans the store's current user may view, ascending id; shared, not copies.
std::vector<std::shared_ptr<Loan>> listLoans(const Storage& storage);

}  // namespace moxel
