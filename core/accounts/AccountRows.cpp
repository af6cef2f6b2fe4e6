// The accounts tree with its balances, rolled up across currencies.

#include <algorithm>
#include <limits>
#include <set>
#include <vector>

#include "accounts/Accounts.h"
#include "accounts/Currencies.h"
#include "format/GiveWay.h"
#include "rows/RowWalk.h"
#include "store/ChainAnswers.h"
#include "store/User.h"
#include "store/Wired.h"
#include "transactions/Scheduler.h"
#include "transactions/Transactions.h"
#include "transactions/VisibleTransactions.h"

namespace moxel {

namespace A = AccountCell;

namespace {

// What a row built for an ancestor the user may not view shows of it: nothing but its place.
std::shared_ptr<Account> bareAccount(const Account& hidden) {
    // The id and parent id let the row be linked into the tree. The currency and account type are
    // kept because rollUp needs them: amounts of visible sub-accounts are converted into this
    // currency on their way up, and an off-balance account must stay out of its parent even when
    // it is hidden.
    auto bare = std::make_shared<Account>();
    bare->setId(hidden.id());
    bare->setParentId(hidden.parentId());
    bare->currencyId = hidden.currencyId;
    bare->flags.accountType = hidden.flags.accountType;
    return bare;
}

// The four balances of one account from transactions met one by one.
class Booking {
  public:
    Booking(bool leaveOutUncleared, int32_t today)
        : leaveOutUncleared_(leaveOutUncleared), today_(today) {}

    // With uncleared transactions left out and today being day 100, an uncleared 50 on day 90
    // reaches only periodBalanceAll. A cleared 50 on day 103 reaches both period balances but not
    // the balance, and a reconciled 50 on day 90 reaches all four. The period end is not tested
    // here, so callers must pass only transactions up to it.
    void book(AccountBalances& b, const Transaction& t, double amount) const {
        const bool counts = t.state.status != kStatusUncleared || !leaveOutUncleared_;
        const bool upToToday = counts && t.date.days <= today_;
        b.periodBalanceAll += amount;
        if (counts)
            b.periodBalance += amount;
        if (upToToday)
            b.balance += amount;
        if (upToToday && t.state.status == kStatusReconciled)
            b.reconciledBalance += amount;
    }
    // The transaction's sides in the account.
    void bookSides(AccountBalances& b, int64_t account, const Transaction& t) const {
        if (t.sourceAccountId == account)
            book(b, t, -t.sourceAmount);
        // Not an else: a transaction with the same account on both sides books both, so 50 out and
        // 50 in leave 0.
        if (t.destinationAccountId == account)
            book(b, t, t.destinationAmount);
    }

  private:
    bool leaveOutUncleared_;
    int32_t today_;
};

// Each listed account's balances over the transactions the user may view up to the period end,
// however early. An account whose every stored transaction is in the user's view takes them
// from the account index's kept sums (summed in date order); any other walks its own
// transactions. The scheduled occurrences not yet stored touching a listed account are added
// after, as the user sees the accounts they touch.
BalanceTable readBalances(const Storage& storage, Transactions& transactions,
                          Scheduler& scheduler, const std::set<int64_t>& listed, bool leaveOutUncleared, int32_t today,
                          int32_t periodEnd) {
    const TransactionIndex& index = transactions.accountIndex();
    TransactionViewRights rights(storage);
    // Accounts with at least one stored transaction hidden from the user. The kept sums would
    // include the hidden amounts, so these accounts are added up row by row with a rights test on
    // each.
    const std::set<int64_t> walked = index.partlyHidden(rights);
    const Booking booking(leaveOutUncleared, today);
    BalanceTable balances;
    for (int64_t account : listed) {
        AccountBalances& b = balances.emplace_hint(balances.end(), account, AccountBalances{})->second;
        if (walked.count(account) != 0) {
            const TransactionIndex::Rows& rows = index.rowsOf(account);
            // The span starts at the lowest possible day, so its end alone bounds the walk, which
            // begins at row 0.
            const size_t end =
                index.span(account, std::numeric_limits<int32_t>::min(), periodEnd).second;
            for (size_t i = 0; i < end; ++i) {
                format::giveWayPoint();
                if (rights.mayView(rows[i].transaction))
                    booking.bookSides(b, account, *rows[i].transaction);
            }
            continue;
        }
        const TransactionIndex::Opening upToToday = index.openingThrough(account, today);
        const TransactionIndex::Opening upToEnd =
            periodEnd == today ? upToToday : index.openingThrough(account, periodEnd);
        // The choice between the two sums does what Booking does with its flag: uncleared amounts
        // drop out of the balance and the period balance, while periodBalanceAll takes the full
        // sum either way. Both branches must keep to the same rules, or an account's figures would
        // change with the viewer's rights alone.
        b.balance = (leaveOutUncleared ? upToToday.booked : upToToday.all).balance;
        b.reconciledBalance = upToToday.reconciled;
        b.periodBalanceAll = upToEnd.all.balance;
        b.periodBalance = (leaveOutUncleared ? upToEnd.booked : upToEnd.all).balance;
    }
    for (const auto& t : scheduler.futureOccurrences(periodEnd, Scheduler::Templates::kAll)) {
        if (t->date.days > periodEnd)
            continue;
        auto side = [&](int64_t account, double amount) {
            // The table holds only listed accounts, so a side in any other account is passed over
            // and gets no entry. An occurrence dated today or earlier adds to the balance as well,
            // since book applies the same date rule to it.
            if (auto it = balances.find(account); it != balances.end())
                booking.book(it->second, *t, amount);
        };
        side(t->sourceAccountId, -t->sourceAmount);
        side(t->destinationAccountId, t->destinationAmount);
    }
    return balances;
}

}  // namespace

// Takes the store's read lock and holds it until the tree is complete. readAccountRows takes none
// itself, so its caller has to see to that.
std::shared_ptr<Node> Accounts::BuildAccountRows(int32_t endDay, TotalRow withOverallRow,
                                                 Balances withBalances) {
    auto lock = storage_->readLock();
    return readAccountRows(endDay, withOverallRow, withBalances);
}

std::shared_ptr<Node> Accounts::readAccountRows(int32_t endDay, TotalRow withOverallRow,
                                                Balances withBalances) {
    const auto transactions = wired(later_.transactions, "Accounts' transactions");
    const bool leaveOutUncleared = transactions->excludeUncleared({});
    const int32_t today = DayTime::today();
    // The period never ends before today: with today at day 120, an end day of 100 gives 120 and
    // one of 150 gives 150. The period balances therefore cover at least the days that the balance
    // covers.
    const int32_t periodEnd = std::max(endDay, today);

    std::map<int64_t, Node::Ptr> rows = VisibleById();
    BalanceTable balances;
    if (withBalances == Balances::kComputed) {
        std::set<int64_t> listed;
        // Collected before buildTree adds rows for hidden ancestors to the same map. Taken
        // afterwards, the list would include those accounts and their balances would be read and
        // shown.
        for (const auto& [id, row] : rows) listed.insert(listed.end(), id);
        balances = readBalances(*storage_, *transactions, *wired(later_.scheduler, "Accounts' scheduler"),
                                listed, leaveOutUncleared, today, periodEnd);
    }

    auto root = buildTree(rows);
    auto rootAccount = std::make_shared<Account>();
    // rollUp converts the top-level accounts into the root's currency, so this entry must be in
    // place before it runs.
    rootAccount->currencyId = currencies_->chosenDefaultCurrency();
    root->entry = rootAccount;
    if (withBalances == Balances::kComputed)
        rollUp(root, balances);
    auto user = std::dynamic_pointer_cast<const User>(storage_->actingUser());
    // Without a stored order the map is empty, each row has position 0 and siblings are sorted by
    // id.
    sortRowsByOrder(*root, user ? user->rowOrder : std::map<int64_t, int32_t>{});
    // The overall row copies the root's cells, so it comes after rollUp, and it is appended after
    // the sort to stay last.
    if (withOverallRow == TotalRow::kAppended) {
        auto overall = std::make_shared<Node>(RowKind::kOverallBalance, 0);
        overall->numberCells = root->numberCells;
        overall->entry = root->entry;
        root->children.push_back(std::move(overall));
    }
    return root;
}

std::shared_ptr<Node> Accounts::buildTree(std::map<int64_t, Node::Ptr>& rows) const {
    auto accountOf = [](const Node& row) -> const Account& {
        return static_cast<const Account&>(*row.entry);
    };
    // Rows whose chain through the rows loops (a file can hold such parents) are linked to
    // nothing: they could never reach the root, and linked they would make the tree a ring.
    ChainAnswers outOfLoops([&rows, &accountOf](int64_t id) {
        auto row = rows.find(id);
        const int64_t parent = accountOf(*row->second).parentId();
        return rows.count(parent) != 0 ? ChainStep::climbTo(parent) : ChainStep::answer(true);
    });
    std::vector<Node::Ptr> pending;
    // Links each row to a parent that is in the map. The others, top-level rows and rows below a
    // hidden account, wait in `pending`, because the next loop adds to the map and should not walk
    // the rows it makes itself.
    for (const auto& [id, row] : rows) {
        if (!outOfLoops.of(id))
            continue;
        auto parent = rows.find(accountOf(*row).parentId());
        if (parent != rows.end())
            parent->second->children.push_back(row);
        else
            pending.push_back(row);
    }
    for (const auto& row : pending) {
        Node::Ptr current = row;
        // A chain read from a file can loop; it stops at an account met before.
        std::set<int64_t> met{row->id};
        for (auto ancestor = FindAccount(accountOf(*row).parentId());
             ancestor && ancestor->status() != Status::kRemoved &&
             met.insert(ancestor->id()).second;
             ancestor = FindAccount(ancestor->parentId())) {
            // The climb ends at the first ancestor that has a row, whether visible or made for an
            // earlier row. If 7 and 8 lie under hidden 5, and 5 under hidden 3, then 7 makes rows
            // for 5 and 3, and 8 finds 5 and is added there, so no account gets two rows.
            auto found = rows.find(ancestor->id());
            if (found != rows.end()) {
                found->second->children.push_back(current);
                break;
            }
            auto made = std::make_shared<Node>(bareAccount(*ancestor));
            rows.emplace(ancestor->id(), made);
            made->children.push_back(current);
            current = made;
        }
    }
    auto root = std::make_shared<Node>(RowKind::kRoot, 0);
    // The map now holds the made ancestors too, so a hidden top-level account gets its place under
    // the root here.
    for (const auto& [id, row] : rows) {
        if (accountOf(*row).parentId() == 0)
            root->children.push_back(row);
    }
    return root;
}

void Accounts::rollUp(const std::shared_ptr<Node>& root, const BalanceTable& balances) const {
    const int32_t today = DayTime::today();
    // In preorder a parent precedes its descendants, so walking the list backwards finds each
    // child's cells complete, its own sub-accounts included, before they are added to the parent.
    const std::vector<Node*> order = rowsInPreorder(*root);
    // Children before their parents.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        Node& row = **it;
        const auto* account = dynamic_cast<const Account*>(row.entry.get());
        if (row.kind == EntryType::kAccount && account) {
            auto own = balances.find(row.id);
            // An account without an entry in the table counts as zero, so a hidden ancestor shows
            // only what its visible sub-accounts bring.
            const AccountBalances b = own != balances.end() ? own->second : AccountBalances{};
            row.numberCells[A::kBalance] += b.balance;
            row.numberCells[A::kReconciledBalance] += b.reconciledBalance;
            row.numberCells[A::kPeriodBalanceAll] += b.periodBalanceAll;
            row.numberCells[A::kPeriodBalance] += b.periodBalance;
            // A row of an account the user may not view is in no table: it shows no amount of
            // that account, its opening balance neither.
            if (own != balances.end()) {
                const int32_t tag = account->flags.accountType == kAccountCreditCard
                                        ? A::kCreditLimit
                                        : A::kOpeningBalance;
                row.numberCells[tag] +=
                    openingBalance(account->id(), account->openingTransactionId);
            }
        }
        const int64_t currency = account ? account->currencyId : 0;
        for (const auto& child : row.children) {
            const auto* childAccount = dynamic_cast<const Account*>(child->entry.get());
            // An off-balance child keeps its own total, but nothing of it goes up. That holds back
            // its sub-accounts too, since their amounts reach this row only through the child's
            // cells.
            if (!childAccount || childAccount->flags.accountType == kAccountOffBalance)
                continue;
            const double rate = currencies_->getRate(childAccount->currencyId, currency, today,
                                                     Currencies::RateDate::kBySetting);
            // Each cell is converted, the opening balance and credit limit included: a child's 100
            // at a rate of 1.1 adds 110 here. Amounts from deeper levels were converted into the
            // child's currency before, so they pass through one rate per level.
            for (const auto& [tag, value] : child->numberCells)
                row.numberCells[tag] += value * rate;
        }
    }
}

void sortRowsByOrder(Node& root, const std::map<int64_t, int32_t>& order) {
    auto position = [&order](const Node::Ptr& row) {
        auto it = order.find(row->id);
        // An account missing from the order counts as position 0 and so comes before those with
        // positive positions. With 2 at position 2 and 9 at position 1, the children 2, 5, 9
        // become 5, 9, 2.
        return it == order.end() ? 0 : it->second;
    };
    for (Node* row : rowsInPreorder(root)) {
        std::vector<Node::Ptr> children(row->children.begin(), row->children.end());
        std::stable_sort(children.begin(), children.end(),
                         [&position](const Node::Ptr& a, const Node::Ptr& b) {
                             const int32_t pa = position(a);
                             const int32_t pb = position(b);
                             return pa != pb ? pa < pb : a->id < b->id;
                         });
        row->children.assign(children.begin(), children.end());
    }
}

}  // namespace moxel
