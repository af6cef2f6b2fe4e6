/*
 * Turns the entry behind a row into display texts for the visible columns. Each filler casts the
 * entry to the class it handles, then tests a column's tag before it looks up or formats that
 * column's value, so hidden columns cost little. Loan rows also need figures computed beforehand:
 * the working totals on the row's copy of the loan, and the repaid share in the row's number
 * cells.
 */
#include "plans/LoanBudgetCells.h"

#include <cmath>
#include <utility>

#include "accounts/Categories.h"
#include "accounts/Category.h"
#include "accounts/Currencies.h"
#include "accounts/Currency.h"
#include "plans/Budget.h"
#include "plans/Loan.h"

namespace moxel::RowCells {

namespace {

// Column tags of these rows.
namespace Tag {
constexpr int32_t kName = 9;
constexpr int32_t kComment = 405;
constexpr int32_t kCategory = 406;
constexpr int32_t kPayee = 419;
constexpr int32_t kFamilyMember = 407;
constexpr int32_t kDate = 400;
constexpr int32_t kDueDate = 417;
constexpr int32_t kAmount = 403;
constexpr int32_t kAmountToPay = 33014;
constexpr int32_t kPaid = 418;
constexpr int32_t kRemainder = 2056;
constexpr int32_t kProgress = 420;
constexpr int32_t kCode = 4006;
constexpr int32_t kSymbol = 4001;
}  // namespace Tag

bool shown(const StepContext& context, int32_t tag) {
    return context.visibleTags.count(tag) != 0;
}

// The first text written under a tag stays.
void addText(Node& row, int32_t tag, std::string text) {
    row.textCells.try_emplace(tag, TextCell{TextCell::kPlain, 0, 0, std::move(text)});
}

// Unlike a plain text cell, this one carries the id and icon of the entry it shows.
void addEntryText(Node& row, int32_t tag, int64_t id, int64_t icon, std::string text) {
    row.textCells.try_emplace(tag, TextCell{TextCell::kEntry, id, icon, std::move(text)});
}

// The classifier's name, when a classifier with the id exists and is not removed.
void addClassifier(Node& row, int32_t tag, int64_t id, const StepContext& context) {
    // A cell that is already present would win anyway, so the classifier is not even looked up.
    if (id == 0 || row.textCells.count(tag) != 0)
        return;
    const Category classifier = context.categories.get(id);
    // An id of 0 on the result means that no classifier was found. In that case, or when it is
    // removed, the row gets no cell at all rather than an empty one.
    if (classifier.id() != 0 && classifier.status() != Status::kRemoved)
        addEntryText(row, tag, classifier.id(), classifier.iconValue, classifier.categoryName);
}

}  // namespace

void FillLoanCells(Node& row, const StepContext& context) {
    // Casting a null pointer yields null, so the one test covers a row without an entry as well as
    // an entry of another class.
    const auto* loan = dynamic_cast<const Loan*>(row.entry.get());
    if (!loan)
        return;
    auto amount = [&](double value) {
        return context.currencies.formatAmount(value, loan->currencyId, Currencies::Symbol::kShown);
    };
    if (shown(context, Tag::kName))
        addEntryText(row, Tag::kName, row.id, loan->iconValue, loan->title);
    if (shown(context, Tag::kComment))
        addText(row, Tag::kComment, loan->comment);
    if (shown(context, Tag::kCategory))
        addClassifier(row, Tag::kCategory, loan->categoryId, context);
    if (shown(context, Tag::kPayee))
        addClassifier(row, Tag::kPayee, loan->payeeId, context);
    if (shown(context, Tag::kFamilyMember))
        addClassifier(row, Tag::kFamilyMember, loan->familyMemberId, context);
    if (shown(context, Tag::kDate))
        addText(row, Tag::kDate, context.formatter.formatDate(loan->date.days));
    if (shown(context, Tag::kDueDate))
        addText(row, Tag::kDueDate, context.formatter.formatDate(loan->payDate.days));
    // A borrowed principal of 500 is shown as -500 and a lent one as 500, the same sign that
    // loanNodes gives the totals below.
    if (shown(context, Tag::kAmount))
        addText(row, Tag::kAmount, amount(loan->isBorrowed ? -loan->amount : loan->amount));
    // This is the working total up to today, not the stored amountToPay. Both working totals stay
    // 0 on a loan that has not been through loanNodes.
    if (shown(context, Tag::kAmountToPay))
        addText(row, Tag::kAmountToPay, amount(loan->totalToDate));
    if (shown(context, Tag::kPaid))
        addText(row, Tag::kPaid, amount(loan->repaidToDate));
    // Both figures carry the loan's sign: a debt with a total of -1000 and -400 repaid leaves
    // -600.
    if (shown(context, Tag::kRemainder))
        addText(row, Tag::kRemainder, amount(loan->totalToDate - loan->repaidToDate));
    if (shown(context, Tag::kProgress)) {
        // Using find keeps a row without a computed share from gaining a zero cell; its progress
        // column then stays without text.
        auto share = row.numberCells.find(Tag::kProgress);
        if (share != row.numberCells.end()) {
            // The share is a fraction whose sign is dropped before scaling, so 0.25 and -0.25 both
            // become 25 percent.
            addText(row, Tag::kProgress,
                    context.formatter.formatNumber(std::abs(share->second) * 100, 1, 1) + "%");
        }
    }
}

void FillBudgetCells(Node& row, const StepContext& context) {
    const auto* budget = dynamic_cast<const Budget*>(row.entry.get());
    if (!budget)
        return;
    // The cell's id comes from the row, while its icon and title come from the budget.
    if (shown(context, Tag::kName))
        addEntryText(row, Tag::kName, row.id, budget->iconValue, budget->title);
    if (shown(context, Tag::kComment))
        addText(row, Tag::kComment, budget->comment);
}

void FillCurrencyCells(Node& row, const StepContext& context) {
    const auto* currency = dynamic_cast<const Currency*>(row.entry.get());
    if (!currency)
        return;
    // A currency's name goes in as plain text, with 0 for both id and icon, unlike the names of
    // loans and budgets.
    if (shown(context, Tag::kName))
        addText(row, Tag::kName, currency->displayName);
    if (shown(context, Tag::kCode))
        addText(row, Tag::kCode, currency->code);
    if (shown(context, Tag::kSymbol))
        addText(row, Tag::kSymbol, currency->symbol);
}

}  // namespace moxel::RowCells
