// Currencies and rates, accounts, categories, loans, budgets and saved filters of a file of the
// older format.

#include <cmath>
#include <limits>

#include "accounts/Account.h"
#include "accounts/Category.h"
#include "accounts/Currency.h"
#include "accounts/ExchangeRates.h"
#include "accounts/FiltersSet.h"
#include "base/FilterItem.h"
#include "legacy/Converter.h"
#include "plans/Budget.h"
#include "plans/Loan.h"
#include "transactions/Transaction.h"

namespace moxel {

namespace {

const DayTime kAccountCreated = DayTime::fromDate(2008, 0, 7);
const DayTime kGroupCreated = DayTime::fromDate(2010, 1, 1);
constexpr double kSmallestCategoryBudget = 0.01;

// The nearest float, saturating instead of leaving the float range (which is undefined).
float toFloat(double value) {
    constexpr double kMax = std::numeric_limits<float>::max();
    if (value > kMax) return std::numeric_limits<float>::infinity();
    if (value < -kMax) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

// The period key is the low half of a per-period amount's value.
int32_t periodKey(const format::TFilter& filter) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(filter.value)));
}

}  // namespace

// One entry per day; a rate is kept in the direction in which it is above 1.
void Converter::convertExchangeRates() {
    std::map<int32_t, ExchangeRates> ratesByDay;
    for (const auto& [oldId, r] : file_.exchangeRates) {
        ExchangeRates& day = ratesByDay[r.day];
        const int64_t first = resolveCurrency(r.firstCurrencyId);
        const int64_t second = resolveCurrency(r.secondCurrencyId);
        if (r.rate > 1) {
            day.rates.push_back({first, second, r.rate});
        } else if (r.rate > 0) {
            day.rates.push_back({second, first, 1 / r.rate});
        }
    }
    for (auto& [day, rates] : ratesByDay) {
        rates.setId(day);
        // The rates of a day are keyed by the day number: days -3 to 3 would share the keys of
        // the fixed entries (ids -1 to -3) and overwrite them, and day 0 is no id at all.
        if (Storage::contentKey(rates.id()) <= kLastFixedKey) continue;
        storage_->updateEntry(rates);
    }
}

void Converter::convertCurrencies() {
    for (const auto& [oldId, r] : file_.currencies) {
        Currency currency;
        currency.setId(currencyIds_.at(oldId));
        currency.displayName = text(r.nameText);
        currency.symbol = text(r.symbolText);
        currency.code = currencyCode(r);
        currency.options = CurrencyOptions::fromBytes(
            {r.symbolAfter, r.decimals, r.enabled, r.notRemovable, 0, 0, 0, 0});
        add(currency, r.header, false);
    }
}

// Groups become top-level accounts and accounts their sub-accounts; a non-zero opening balance
// becomes a transaction into or out of the account.
void Converter::convertAccounts() {
    for (const auto& [oldId, r] : file_.accountGroups) {
        Account group;
        group.setId(groupIds_.at(oldId));
        group.accountName = text(r.nameText);
        group.comment = text(r.commentText);
        group.currencyId = resolveCurrency(r.currencyId);
        group.iconValue = r.icon;
        group.openingDate = kGroupCreated;
        add(group, r.header, true);
    }
    for (const auto& [oldId, r] : file_.accounts) {
        Account account;
        account.setId(accountIds_.at(oldId));
        account.accountName = text(r.nameText);
        account.comment = text(r.commentText);
        account.currencyId = resolveCurrency(r.currencyId);
        auto group = groupIds_.find(r.groupId);
        account.setParentId(group != groupIds_.end() ? group->second : 0);
        account.iconValue = r.icon;
        account.lastReconciled = DayTime(static_cast<int32_t>(r.lastReconciledDay), 0);
        account.openingDate = kAccountCreated;
        account.flags.closed = static_cast<uint8_t>(r.open ^ 1);
        account.flags.favorite = r.favourite;
        if (auto opening = openingIds_.find(oldId); opening != openingIds_.end()) {
            account.openingTransactionId = opening->second;
            Transaction transaction;
            transaction.setId(opening->second);
            transaction.description = "Opening balance";
            transaction.date = kAccountCreated;
            if (r.openingBalance > 0) {
                transaction.destinationAccountId = account.id();
                transaction.destinationAmount = r.openingBalance;
            } else {
                transaction.sourceAccountId = account.id();
                transaction.sourceAmount = -r.openingBalance;
            }
            add(transaction, r.header, false);
        }
        add(account, r.header, true);
    }
}

void Converter::convertCategories() {
    for (const auto& [oldId, r] : file_.categories) {
        Category category;
        category.setId(categoryIds_.at(oldId));
        category.categoryName = text(r.nameText);
        category.comment = text(r.commentText);
        category.setParentId(r.parentId == TCategory::kExpenseRoot ||
                                    r.parentId == TCategory::kIncomeRoot
                                ? CategoryDirectory::kCategories
                                : resolve(categoryIds_, r.parentId));
        category.iconValue = r.icon;
        const double budget = std::fabs(static_cast<double>(r.budget));
        if (budget > kSmallestCategoryBudget) {
            category.budgetMode = kBudgetAmount;
            category.budgetAmount = budget;
        }
        for (const TFilter& filter : file_.filtersOf(oldId)) {
            if (filter.kind != TFilter::kPeriodAmountKind) continue;
            category.periodBudgets.emplace(periodKey(filter), filter.amount);
        }
        add(category, r.header, true);
    }
}

void Converter::convertLoans() {
    for (const auto& [oldId, r] : file_.loans) {
        Loan loan;
        loan.setId(loanIds_.at(oldId));
        loan.title = text(r.nameText);
        loan.comment = text(r.commentText);
        loan.categoryId = resolve(categoryIds_, r.tagged.categoryId);
        loan.familyMemberId = resolve(categoryIds_, r.tagged.familyMemberId);
        loan.payeeId = resolve(categoryIds_, r.tagged.payeeId);
        loan.projectId = resolve(categoryIds_, r.tagged.projectId);
        loan.accountId = resolve(accountIds_, r.accountId);
        loan.openingTransactionId = resolve(transactionIds_, r.openingTransactionId);
        loan.currencyId = resolveCurrency(r.currencyId);
        loan.amount = r.amount;
        loan.amountToPay = r.amountToPay;
        loan.date = DayTime(r.day, 0);
        loan.payDate = DayTime(r.payDay, 0);
        loan.isBorrowed = r.borrowed;
        loan.isPaid = r.paid;
        loan.isFavourite = r.favourite;
        loan.flagsSpare = {};
        loan.interestRate = toFloat(r.interestRate);
        loan.paymentCount = r.months;
        loan.isOnceInterest = r.onceInterest;
        loan.isAnnuity = r.annuity;
        loan.iconValue = 0;
        add(loan, r.header, true);
    }
}

// A condition's value is an entry id for the kinds that name entries, a code for the others
// (status, transaction type, ...), which stays as it is.
int64_t Converter::resolveFilterValue(uint8_t kind, int64_t value) const {
    switch (kind) {
        case FilterKind::kAccount:
            return resolve(accountIds_, value);
        case FilterKind::kCategory:
        case FilterKind::kFamilyMember:
        case FilterKind::kPayee:
        case FilterKind::kTag:
        case FilterKind::kProject:
            return resolve(categoryIds_, value);
        default:
            return value;
    }
}

// Budgets and saved filters share one record type; the kind tells them apart.
void Converter::convertBudgets() {
    for (const auto& [oldId, r] : file_.budgets) {
        FilterList conditions;
        std::map<int32_t, double> amounts;
        for (const TFilter& filter : file_.filtersOf(oldId)) {
            if (filter.kind == TFilter::kPeriodAmountKind) {
                amounts.emplace(periodKey(filter), filter.amount);
            } else {
                // The flag byte keeps its place and meaning: the older program stored its
                // conditions as this one does.
                conditions.emplace_back(resolveFilterValue(filter.kind, filter.value),
                                        filter.kind, filter.include);
            }
        }
        if (r.kind == TBudget::kFilterSetKind) {
            FiltersSet set;
            set.setId(budgetIds_.at(oldId));
            set.title = text(r.nameText);
            set.comment = text(r.commentText);
            set.iconValue = r.icon;
            set.flags = {r.favourite, 0, 0, 0, 0, 0, 0, 0};
            set.filters = std::move(conditions);
            add(set, r.header, true);
            continue;
        }
        Budget budget;
        budget.setId(budgetIds_.at(oldId));
        budget.title = text(r.nameText);
        budget.comment = text(r.commentText);
        budget.iconValue = r.icon;
        budget.currencyId = resolveCurrency(r.currencyId);
        budget.amount = r.amount;
        budget.beginDay = r.beginDay;
        budget.endDay = r.endDay;
        budget.isExpense = r.flagB != 0 && r.flagA == 0 ? 1 : 0;
        budget.isFavourite = r.favourite;
        budget.carryRemainder = r.carryRemainder;
        budget.hasBeginDay = r.hasBeginDay;
        budget.hasEndDay = r.hasEndDay;
        budget.flagsSpare = {};
        budget.filters = std::move(conditions);
        budget.periodAmounts = std::move(amounts);
        add(budget, r.header, true);
    }
}

}  // namespace moxel
