// Reconciling an account against a bank statement: the running balances of the reconciliation
// list and the change that closes the reconciled period.

#include <cmath>
#include <list>
#include <set>
#include <vector>

#include "accounts/Accounts.h"
#include "accounts/Currencies.h"
#include "rows/RowWalk.h"
#include "store/Settings.h"
#include "store/Wired.h"
#include "store/WriteBatch.h"
#include "transactions/Transactions.h"

namespace moxel {

namespace C = RegisterCell;

namespace {

TextCell textOf(std::string text) {
    TextCell cell;
    cell.text = std::move(text);
    return cell;
}

}  // namespace

std::string Accounts::formatAmount(double amount, int64_t accountId,
                                   Currencies::Symbol symbol) const {
    return currencies_->formatAmount(amount, currencyOf(accountId), symbol);
}

double Accounts::CalculateBalances(const std::shared_ptr<Node>& root, int64_t currencyId) {
    const Settings::IFormatter* formatter = currencies_->settings()->formatter.get();
    auto money = [&](double value) {
        return textOf(currencies_->formatAmount(value, currencyId, Currencies::Symbol::kShown));
    };
    auto number = [&](double value, int32_t least, int32_t greatest) {
        return textOf(formatter ? formatter->formatNumber(value, least, greatest) : "");
    };
    auto shareText = [&](double share) {
        return number(std::abs(share) * 100.0, 1, 1).text.str() + "%";
    };
    auto setShare = [&](Node& row, bool counted, double out, double in) {
        double& share = row.numberCells[C::kShare];
        share = 0.0;
        const double amount = row.numberCells[C::kAmount];
        if (counted && out > 0 && amount < 0)
            share = amount / out;
        if (counted && in > 0 && amount > 0)
            share = amount / in;
        row.textCells[C::kShare] = textOf(shareText(share));
    };

    // The amount, tax and amount-with-tax texts of a row from its cells.
    auto amountTexts = [&](Node& row) {
        auto& cells = row.numberCells;
        row.textCells[C::kAmount] = money(cells[C::kAmount]);
        row.textCells[C::kTax] = money(cells[C::kTax]);
        row.textCells[C::kNet] = money(cells[C::kAmount] + cells[C::kTax]);
    };

    double balance = root->numberCells[C::kBalance];
    for (const auto& group : root->children) {
        auto& g = group->numberCells;
        for (int32_t tag : {C::kAmount, C::kTax, C::kNet, C::kQuantity}) g[tag] = 0.0;
        double out = 0.0;  // money out of the group, as a magnitude
        double in = 0.0;
        for (const auto& row : group->children) {
            auto& r = row->numberCells;
            const bool checked = row->unchecked == 0;
            if (row->kind == EntryType::kSplit) {
                for (int32_t tag : {C::kBalance, C::kAmount, C::kQuantity, C::kTax, C::kNet}) {
                    row->textCells.erase(tag);
                    r[tag] = 0.0;
                }
                double splitOut = 0.0;
                double splitIn = 0.0;
                for (const auto& member : row->children) {
                    auto& m = member->numberCells;
                    member->unchecked = row->unchecked;
                    if (checked) {
                        balance += m[C::kAmount];
                        g[C::kAmount] += m[C::kAmount];
                        g[C::kTax] += m[C::kTax];
                        g[C::kQuantity] += m[C::kQuantity];
                    }
                    m[C::kBalance] = balance;
                    member->textCells[C::kBalance] = money(balance);
                    r[C::kBalance] = balance;
                    row->textCells[C::kBalance] = money(balance);
                    g[C::kBalance] = balance;
                    if (m[C::kAmount] < 0)
                        splitOut -= m[C::kAmount];
                    if (m[C::kAmount] > 0)
                        splitIn += m[C::kAmount];
                    r[C::kTax] += m[C::kTax];
                    r[C::kAmount] += m[C::kAmount];
                    r[C::kQuantity] += m[C::kQuantity];
                    amountTexts(*row);
                    row->textCells[C::kQuantity] = number(r[C::kQuantity], 0, 4);
                }
                for (const auto& member : row->children) setShare(*member, true, splitOut, splitIn);
            } else {
                if (checked) {
                    balance += r[C::kAmount];
                    g[C::kAmount] += r[C::kAmount];
                    g[C::kTax] += r[C::kTax];
                    g[C::kQuantity] += r[C::kQuantity];
                }
                r[C::kBalance] = balance;
                g[C::kBalance] = balance;
                row->textCells[C::kBalance] = money(balance);
                amountTexts(*row);
            }
            if (checked && r[C::kAmount] < 0)
                out -= r[C::kAmount];
            if (checked && r[C::kAmount] > 0)
                in += r[C::kAmount];
        }
        for (const auto& row : group->children) setShare(*row, row->unchecked == 0, out, in);
        amountTexts(*group);
        group->textCells[C::kQuantity] = number(g[C::kQuantity], 0, 4);
    }
    return balance;
}

bool Accounts::reconcile(int64_t accountId, int32_t day, const std::shared_ptr<Node>& root,
                         Adjustment adjust, double difference, const std::string& description) {
    const auto transactions = wired(later_.transactions, "Accounts' transactions");
    const int32_t reconciledDay = std::min(day, DayTime::today());

    // Everything is worked out and checked first, then stored in one write. The entries must
    // stay where they are until the write: the batch holds their addresses.
    WriteBatch batch;
    std::list<Account> accounts;
    std::map<int64_t, DayTime> movedDates;
    for (int64_t id : AccessibleAccounts(accountId)) {
        Account& account = accounts.emplace_back(GetAccount(id));
        // Never back: a date earlier than the stored one leaves it.
        account.lastReconciled =
            DayTime(std::max(account.lastReconciled.days, reconciledDay), 0);
        movedDates[id] = account.lastReconciled;
        batch.update(account);
    }

    std::list<Transaction> changed;
    if (adjust == Adjustment::kBooked) {
        Transaction& adjustment = changed.emplace_back();
        adjustment.date = DayTime(reconciledDay, DayTime::msOfDayNow());
        adjustment.state.status = kStatusReconciled;
        adjustment.description = description;
        const double amount = transactions->roundAmount(std::abs(difference), accountId);
        if (difference < 0) {
            adjustment.sourceAccountId = accountId;
            adjustment.sourceAmount = amount;
        } else {
            adjustment.destinationAccountId = accountId;
            adjustment.destinationAmount = amount;
        }
        // A difference that rounds to nothing (or is no number) books nothing.
        if (amount == 0.0 || std::isnan(amount)) {
            changed.pop_back();
        } else {
            if (transactions->wouldBeLocked(adjustment, movedDates))
                return false;
            batch.add(adjustment, storage_->newId());
        }
    }

    if (root) {
        std::set<int64_t> met;
        for (const Node* row : rowsInPreorder(*root)) {
            if (row->kind != EntryType::kTransaction || !met.insert(row->id).second)
                continue;
            Transaction t = transactions->get(row->id);
            if (t.id() == 0 || t.status() == Status::kRemoved)
                continue;
            if (row->unchecked != 0) {
                if (t.state.status == kStatusUncleared)
                    continue;
                t.state.status = kStatusUncleared;
                // Un-clearing a transaction of the period now closing is a change of it.
                if (transactions->wouldBeLocked(t, movedDates))
                    return false;
            } else {
                if (t.state.status == kStatusReconciled)
                    continue;
                t.state.status = kStatusReconciled;
            }
            batch.update(changed.emplace_back(std::move(t)));
        }
    }
    return storage_->write(batch);
}

}  // namespace moxel
