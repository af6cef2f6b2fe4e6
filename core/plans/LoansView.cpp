// The tree of the loans page: loans under their direction group and classifier rows, money
// cells converted into the display currency, with the sums of each group.

#include <set>
#include <vector>

#include "accounts/Category.h"
#include "accounts/Currencies.h"
#include "plans/Loans.h"
#include "transactions/Scheduler.h"
#include "transactions/Transactions.h"
#include "transactions/VisibleTransactions.h"

namespace moxel {

namespace {

// Row kinds of the loans page.
namespace LoanRowKind {
constexpr int64_t kAllLoans = -5;
constexpr int64_t kMoneyLent = RowKind::kIncomeGroup;
constexpr int64_t kCreditsTaken = RowKind::kExpensesGroup;
constexpr int64_t kTotal = -6;
}  // namespace LoanRowKind

// Numeric cells of loan, group and classifier rows.
namespace LoanColumn {
constexpr int32_t kPrincipal = 403;
constexpr int32_t kRepaid = 418;
constexpr int32_t kAmountToPay = 33014;
constexpr int32_t kRemainder = 2056;
constexpr int32_t kFraction = 420;
constexpr int32_t kDate = 400;
constexpr int32_t kPayDate = 417;
}  // namespace LoanColumn

// The classifier a group code files loans under; 0 for codes that group by none.
int64_t classifierOf(const Loan& loan, int64_t groupCode) {
    switch (groupCode) {
        case CategoryDirectory::kCategories:
            return loan.categoryId;
        case CategoryDirectory::kFamilyMembers:
            return loan.familyMemberId;
        case CategoryDirectory::kPayees:
            return loan.payeeId;
        case CategoryDirectory::kProjects:
            return loan.projectId;
        default:
            return 0;
    }
}

// The row beneath `row` under which something filed under the category goes: the category's
// row, made with the rows of its ancestors where missing. A parent chain that runs in a circle
// stops where it meets itself. A loop, as a chain read from a file can be any depth.
Node* findOrAddRow(const Storage& store, Node& row, std::shared_ptr<Category> category) {
    std::vector<std::shared_ptr<Category>> chain;  // the category first, its top-most last
    std::set<int64_t> climbed;
    for (; category && climbed.insert(category->id()).second;
         category = store.getCategory(category->parentId()))
        chain.push_back(category);
    Node* parent = &row;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        Node* found = nullptr;
        for (const auto& child : parent->children) {
            if (child->kind == EntryType::kCategory && child->id == (*it)->id()) {
                found = child.get();
                break;
            }
        }
        if (!found) {
            parent->children.push_back(std::make_shared<Node>(*it));
            found = parent->children.back().get();
        }
        parent = found;
    }
    return parent;
}

void setLoanCells(Node& row, const Loan& loan, double rate) {
    auto& cells = row.numberCells;
    const double sign = loan.isBorrowed ? -1.0 : 1.0;
    cells[LoanColumn::kPrincipal] = rate * sign * loan.amount;
    cells[LoanColumn::kRepaid] = rate * loan.repaidToDate;
    cells[LoanColumn::kAmountToPay] = rate * loan.totalToDate;
    cells[LoanColumn::kRemainder] = rate * loan.totalToDate - rate * loan.repaidToDate;
    const double toPay = cells[LoanColumn::kAmountToPay];
    const double repaid = cells[LoanColumn::kRepaid];
    cells[LoanColumn::kFraction] = toPay * repaid > 0 ? repaid / toPay : 0.0;
    cells[LoanColumn::kDate] = DayTime::toDateTime(loan.date);
    cells[LoanColumn::kPayDate] = DayTime::toDateTime(loan.payDate);
}

}  // namespace

std::shared_ptr<Node> Loans::buildLoansView(int64_t groupCode, int64_t currencyId,
                                            LentAndBorrowed splitLentBorrowed, PaidLoans showPaid) {
    storeDuePayments(listLoans(*storage_));
    const auto lock = storage_->readLock();
    return readLoansView(groupCode, currencyId, splitLentBorrowed, showPaid);
}

std::shared_ptr<Node> Loans::readLoansView(int64_t groupCode, int64_t currencyId,
                                           LentAndBorrowed splitLentBorrowed, PaidLoans showPaid) {
    const auto loans = listLoans(*storage_);
    const auto future = collaborators_.scheduler->futureOccurrences(
        paymentHorizon(loans), Scheduler::Templates::kWithLoan);
    const auto loanRows = loanNodes(loans, loanTransactions(*storage_, *collaborators_.transactions, future), showPaid, 0);

    auto root = std::make_shared<Node>(RowKind::kRoot, 0);
    auto all = std::make_shared<Node>(LoanRowKind::kAllLoans, 0);
    auto lent = std::make_shared<Node>(LoanRowKind::kMoneyLent, 0);
    auto taken = std::make_shared<Node>(LoanRowKind::kCreditsTaken, 0);
    auto total = std::make_shared<Node>(LoanRowKind::kTotal, 0);
    const int32_t today = DayTime::today();
    Currencies& currencies = *collaborators_.currencies;
    for (const auto& row : loanRows) {
        const auto& loan = static_cast<const Loan&>(*row->entry);
        setLoanCells(*row, loan,
                     currencies.getRate(loan.currencyId, currencyId, today,
                                        Currencies::RateDate::kBySetting));
        Node* parent = all.get();
        if (splitLentBorrowed == LentAndBorrowed::kSplit)
            parent = loan.isBorrowed ? taken.get() : lent.get();
        const int64_t classifier = classifierOf(loan, groupCode);
        parent = findOrAddRow(*storage_, *parent, storage_->getCategory(classifier));
        parent->children.push_back(row);
    }
    for (const auto& group : {all, lent, taken}) {
        if (!group->children.empty())
            root->children.push_back(group);
    }
    sumGroupTotals(*root);
    if (splitLentBorrowed == LentAndBorrowed::kSplit) {
        for (int32_t tag :
             {LoanColumn::kPrincipal, LoanColumn::kAmountToPay, LoanColumn::kRemainder})
            total->numberCells[tag] = lent->numberCells[tag] + taken->numberCells[tag];
        root->children.push_back(total);
    }
    return root;
}

void Loans::sumGroupTotals(Node& row) {
    // The rows to sum, each after its parent; loan rows are not descended into, as their
    // transaction rows never count. Summed back to front, every row's own sums are complete
    // before its parent adds them, without a call per level.
    std::vector<Node*> order{&row};
    for (size_t i = 0; i < order.size(); ++i) {
        for (const auto& child : order[i]->children) {
            if (child->kind != EntryType::kLoan)
                order.push_back(child.get());
        }
    }
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        auto& sums = (*it)->numberCells;
        for (const auto& child : (*it)->children) {
            if (child->unchecked)
                continue;
            sums[LoanColumn::kPrincipal] += child->numberCells[LoanColumn::kPrincipal];
            sums[LoanColumn::kRepaid] += child->numberCells[LoanColumn::kRepaid];
            sums[LoanColumn::kAmountToPay] += child->numberCells[LoanColumn::kAmountToPay];
            const double toPay = sums[LoanColumn::kAmountToPay];
            const double repaid = sums[LoanColumn::kRepaid];
            sums[LoanColumn::kRemainder] = toPay - repaid;
            sums[LoanColumn::kFraction] = toPay * repaid > 0 ? repaid / toPay : 0.0;
        }
    }
}

}  // namespace moxel
