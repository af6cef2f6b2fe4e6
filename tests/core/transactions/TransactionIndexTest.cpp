/*
 * Holds the transaction index, the answers kept beside it and the register queries against plain
 * scans of the whole store. The fixture builds a small book of accounts and split groups; the
 * tests fill it with pseudo-random transactions and then apply edits, removals, undos, redos,
 * merges and loads. An early comparison makes the index, so later ones see one that has been
 * carried through the changes. The reference functions use none of the kept sums, so a stale sum
 * shows up as a difference. Seeds are fixed, so a given build repeats the same steps.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <tuple>

#include "QueryStore.h"
#include "format/Threaded.h"
#include "store/AccessRights.h"
#include "store/WriteBatch.h"

namespace moxel {
namespace {

namespace K = FilterKind;
using test::QueryStore;
using TransactionPtr = std::shared_ptr<Transaction>;

// Random days run from kBase - 40 to kBase + 119, which is kToday - 31, so they stay in the past
// unless a test dates some later.
const int32_t kBase = QueryStore::kToday - 150;

// The live transactions of every account, and of every split group, in transaction order, as a
// scan of the whole store finds them.
std::map<int64_t, std::vector<int64_t>> scanByAccount(const Storage& store, size_t& held) {
    std::map<int64_t, std::vector<TransactionPtr>> lists;
    held = 0;
    for (const auto& entry : store.listAllEntries(EntryType::kTransaction)) {
        auto t = std::dynamic_pointer_cast<Transaction>(entry);
        if (!t || t->status() == Status::kRemoved)
            continue;
        if (t->sourceAccountId != 0 || t->destinationAccountId != 0)
            ++held;
        for (int64_t account : {t->sourceAccountId, t->destinationAccountId}) {
            // A transfer within one account reaches its list twice in a row; the check of the last
            // element keeps it from being added again. Account 0 means no account: its list stays
            // empty and is left out below.
            auto& list = lists[account];
            if (account != 0 && (list.empty() || list.back() != t))
                list.push_back(t);
        }
    }
    std::map<int64_t, std::vector<int64_t>> ids;
    for (auto& [account, list] : lists) {
        Transaction::sortChronologically(list);
        if (account != 0)
            ids[account] = QueryStore::idsOf(list);
    }
    return ids;
}

// A group without members gets no key at all, so callers must treat a missing key as an empty
// list.
std::map<int64_t, std::vector<int64_t>> scanBySplit(const Storage& store) {
    std::map<int64_t, std::vector<TransactionPtr>> lists;
    for (const auto& t : listTransactions(store)) {
        if (t->splitId() != 0)
            lists[t->splitId()].push_back(t);
    }
    std::map<int64_t, std::vector<int64_t>> ids;
    for (auto& [split, list] : lists) {
        Transaction::sortChronologically(list);
        ids[split] = QueryStore::idsOf(list);
    }
    return ids;
}

// Compared with exact equality, which works because the amounts are quarters and the rates 1 and
// 2. The stream operator lets GoogleTest print a row that differs.
struct Row {
    int64_t id;
    double amount, running, balance;
    friend bool operator==(const Row&, const Row&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Row& r) {
        return out << r.id << " " << r.amount << " " << r.running << " " << r.balance;
    }
};

// Two currencies (one converts at 2) and four accounts; amounts are quarters, so that every sum
// is exact whatever order it is added up in.
class TransactionIndexTest : public ::testing::Test {
  protected:
    TransactionIndexTest() {
        target = m.currency(2);
        other = m.currency(2);
        // The only rate stored, which is why referenceQuery can use a constant 2 for this currency
        // on every date.
        m.currencies->setRate(other, target, 2.0, kBase - 1000);
        // Place 1 is held open with 0, because A1 needs the id of accounts[0], which is known only
        // once the list is assigned.
        accounts = {m.addAccount("A", other), 0, m.addAccount("B", target),
                    m.addAccount("C", other)};
        accounts[1] = m.addAccount("A1", target, accounts[0]);
        category = m.addCategory("X");
        for (int i = 0; i < 3; ++i) {
            Split header;
            header.date = DayTime(kBase, 0);
            groups.push_back(m.splits->add(header));
        }
    }

    void expectIndexMatchesScan() {
        const TransactionIndex& index = m.transactions->accountIndex();
        size_t held = 0;
        const auto scanned = scanByAccount(*m.store, held);
        EXPECT_EQ(index.size(), held);
        for (int64_t account : accounts) {
            const auto it = scanned.find(account);
            std::vector<int64_t> indexed;
            for (const TransactionIndex::Row& row : index.rowsOf(account))
                indexed.push_back(row.id());
            // Both sides are ordered lists: a row in the wrong place fails as surely as a missing
            // one.
            EXPECT_EQ(indexed, it == scanned.end() ? std::vector<int64_t>{} : it->second)
                << account;
        }
        const auto bySplit = scanBySplit(*m.store);
        for (int64_t group : groups) {
            std::vector<int64_t> members;
            for (const Transaction& t : m.splits->listTransactions(group))
                members.push_back(t.id());
            const auto it = bySplit.find(group);
            EXPECT_EQ(members, it == bySplit.end() ? std::vector<int64_t>{} : it->second)
                << "split " << group;
        }
    }

    // The count, earliest date, uncleared list and description suggestions as a scan of every
    // transaction the user may view answers them.
    void expectKeptAnswersMatchScan() {
        const auto visible = listTransactions(*m.store);
        EXPECT_EQ(m.transactions->count(), visible.size());
        // Starting from today means that a book with nothing earlier answers today, not the date
        // of a later transaction.
        int32_t earliest = QueryStore::kToday;
        std::vector<int64_t> uncleared;
        // category, kind, text -> the newest version, the lower id on a tie
        std::map<std::tuple<int64_t, int64_t, std::string>, TransactionPtr> slots;
        const std::set<int64_t> shown = m.accounts->VisibleIds();
        for (const auto& t : visible) {
            earliest = std::min(earliest, t->date.days);
            if (t->state.status == kStatusUncleared && t->date.days <= QueryStore::kToday)
                uncleared.push_back(t->id());
            // A description is suggested only if it has text and at least one of its accounts is
            // visible to the user.
            if (t->description.empty() ||
                (shown.count(t->sourceAccountId) == 0 && shown.count(t->destinationAccountId) == 0))
                continue;
            // No source makes it income, both accounts a transfer, a source alone an expense.
            const int64_t kind = t->sourceAccountId == 0        ? RowKind::kIncomeGroup
                                 : t->destinationAccountId != 0 ? RowKind::kTransfersGroup
                                                                : RowKind::kExpensesGroup;
            auto& slot = slots[{t->categoryId, kind, t->description.str()}];
            // Strictly newer, so on equal stamps the transaction met first keeps its place.
            if (!slot || t->stamp() > slot->stamp())
                slot = t;
        }
        EXPECT_EQ(m.transactions->earliestDate(), earliest);
        EXPECT_EQ(QueryStore::idsOf(m.transactions->listUnclearedUntilToday()), uncleared);
        std::vector<std::tuple<int64_t, int64_t, std::string, int64_t>> expected, suggested;
        // The map runs in key order and its keys are unique, so expected comes out sorted; the
        // suggestions arrive in an order of their own and are sorted to match.
        for (const auto& [key, t] : slots)
            expected.emplace_back(std::get<0>(key), std::get<1>(key), std::get<2>(key), t->id());
        m.transactions->buildDescriptionSuggestions()->forEach([&suggested](const Node& row) {
            suggested.emplace_back(row.entry ? row.entry->id() : 0, row.kind, row.name, row.id);
        });
        std::sort(suggested.begin(), suggested.end());  // the descriptions are ASCII here
        EXPECT_EQ(suggested, expected);
    }

    // The query as a scan of every stored transaction would answer it.
    std::vector<Row> referenceQuery(int32_t first, int32_t last, const FilterList& filter) {
        const bool leaveOut = m.transactions->excludeUncleared(filter);
        FilterMap exclusion, inclusion;
        m.transactions->splitFilter(filter, exclusion, inclusion);
        // Has to be read before the next line, where operator[] creates the entry if it is
        // missing.
        const bool named = inclusion.count(K::kAccount) != 0;
        auto& selected = inclusion[K::kAccount];
        // No account chip means all accounts the user may view. The set is written into inclusion
        // itself, so matchesFilter below sees the same selection.
        if (!named)
            selected = m.accounts->VisibleIds();
        // Account to currency, for the selected accounts that can be found; the walk below counts
        // only sides whose account has an entry here.
        std::map<int64_t, int64_t> table;
        for (int64_t id : selected) {
            if (auto account = m.accounts->FindAccount(id))
                table[id] = account->currencyId;
        }
        auto rate = [&](int64_t currency) { return currency == target ? 1.0 : 2.0; };
        std::vector<TransactionPtr> kept;
        std::map<int64_t, double> balances;
        double running = 0.0;
        std::vector<TransactionPtr> all = listTransactions(*m.store);
        // Scheduled occurrences up to the last day appear in the register beside the stored
        // transactions, so they join the walk.
        for (const auto& t : m.scheduler->futureOccurrences(last, Scheduler::Templates::kAll))
            all.push_back(t);
        for (const auto& t : all) {
            const auto src = table.find(t->sourceAccountId);
            const auto dst = table.find(t->destinationAccountId);
            if (t->date.days > last || (src == table.end() && dst == table.end()))
                continue;
            // Rows inside the period wait until they are sorted. Earlier ones only feed the
            // opening, and their sums are exact in any order.
            if (t->date.days >= first) {
                kept.push_back(t);
                continue;
            }
            if (leaveOut && t->state.status == kStatusUncleared)
                continue;
            double amount = 0.0;
            if (src != table.end()) {
                // Leaving an account counts negative, arriving positive, each at its own rate: 10
                // out of an account in other and 20 into one in target make -20 + 20 = 0.
                amount -= t->sourceAmount * rate(src->second);
                balances[src->second] -= t->sourceAmount;
            }
            if (dst != table.end()) {
                amount += t->destinationAmount * rate(dst->second);
                balances[dst->second] += t->destinationAmount;
            }
            // The two totals part here: balances took in everything on the selected accounts,
            // while running takes only what passes the filter.
            if (Transactions::matchesFilter(t, exclusion, inclusion))
                running += amount;
        }
        Transaction::sortChronologically(kept);
        std::vector<Row> rows;
        for (const auto& t : kept) {
            double amount = 0.0;
            // An uncleared row inside the period is still listed and still counts in running when
            // uncleared ones are excluded; only the balances pass it over.
            const bool booked = !leaveOut || t->state.status != kStatusUncleared;
            const std::pair<int64_t, double> sides[] = {
                {t->sourceAccountId, -t->sourceAmount},
                {t->destinationAccountId, t->destinationAmount}};
            for (const auto& [account, value] : sides) {
                const auto it = table.find(account);
                if (it == table.end())
                    continue;
                amount += value * rate(it->second);
                if (booked)
                    balances[it->second] += value;
            }
            // Comes after the balances are brought up to date, since a row hidden by the filter
            // still moves the balance shown on later rows.
            if (!Transactions::matchesFilter(t, exclusion, inclusion))
                continue;
            running += amount;
            double balance = 0.0;
            // Balances are kept per currency, and each row converts them all to the target
            // currency.
            for (const auto& [currency, value] : balances) balance += value * rate(currency);
            rows.push_back({t->id(), amount, running, balance});
        }
        return rows;
    }

    std::vector<Row> query(int32_t first, int32_t last, const FilterList& filter) {
        std::vector<Row> rows;
        for (const auto& row :
             m.transactions->query(target, first, last, filter, Transactions::Placement::kByDate)) {
            rows.push_back({row.entry->id(), row.amount, row.runningTotal, row.balance});
        }
        return rows;
    }

    Transaction randomTransaction(std::mt19937& random) {
        auto pick = [&random](size_t n) { return static_cast<size_t>(random() % n); };
        Transaction t;
        // 0 gives a source only, 1 a destination only, and 2 or 3 both, so about half start as
        // transfers, some within a single account.
        const size_t kind = pick(4);
        if (kind != 1)
            t.sourceAccountId = accounts[pick(accounts.size())];
        if (kind != 0)
            t.destinationAccountId = accounts[pick(accounts.size())];
        // 0 to 999.75 in steps of 0.25, which a double holds exactly. The date below draws from
        // three times of day, so equal moments occur and the order among ties is tested too.
        t.sourceAmount = static_cast<double>(pick(4000)) / 4.0;
        t.destinationAmount = static_cast<double>(pick(4000)) / 4.0;
        // Some of them before 1970.
        t.date = DayTime(kBase - 40 + static_cast<int32_t>(pick(160)) - (pick(20) == 0 ? kBase : 0),
                         static_cast<uint32_t>(pick(3)) * 1000);
        t.categoryId = pick(3) == 0 ? category : 0;
        t.setSplitId(pick(3) == 0 ? groups[pick(groups.size())] : 0);
        const uint8_t statuses[] = {kStatusCleared, kStatusReconciled, kStatusUncleared};
        t.state.status = statuses[pick(3)];
        const char* texts[] = {"", "Rent", "Tea", "Bus"};
        t.description = texts[pick(4)];
        // One in 25 loses both accounts and so belongs to no account's list, though it may still
        // sit in a split group.
        if (pick(25) == 0)
            t.sourceAccountId = t.destinationAccountId = 0;
        return t;
    }

    // A version of the transaction as another copy of the database sends it.
    void merge(const Transaction& t, uint8_t status) {
        auto block = std::make_shared<Storage::Block>();
        // A removed version carries no fields, only the header values set below.
        if (status != Status::kRemoved)
            t.write(*block);
        block->setEntryId(t.id());
        block->setEntryType(EntryType::kTransaction);
        // The first version of an entry is keyed by the entry's own id; a version of one already
        // stored gets a new key.
        block->setKey(m.store->getEntry(EntryType::kTransaction, t.id()) ? m.store->newId()
                                                                         : t.id());
        block->setStamp(m.store->newId());
        block->setStatus(status);
        // Written out and handed to applyChanges, so the version enters as a received stream and
        // not as a local edit.
        std::string stream;
        Storage::Block::writeTo(*block, stream);
        ASSERT_TRUE(m.store->applyChanges(stream, format::Crc::kChecked));
    }

    // One change to the transaction someId, chosen by `choice` (0 to 5): the changed version
    // stored as an edit, a delete, an undo, a redo, the changed version merged, or added anew
    // (its id then joins ids).
    void change(size_t choice, int64_t someId, Transaction& changed,
                std::vector<int64_t>& ids) {
        // Return values are not checked, because someId may already be removed and there may be
        // nothing to undo or redo. Whatever the store makes of the call, the tests compare against
        // a scan afterwards.
        switch (choice) {
            case 0:
                m.store->beginAction(kActionEdit);
                m.transactions->update(changed);
                break;
            case 1:
                m.store->beginAction(kActionDelete);
                m.transactions->remove(someId);
                break;
            case 2:
                m.store->undo();
                break;
            case 3:
                m.store->redo();
                break;
            case 4:
                merge(changed, Status::kFull);
                break;
            default:
                m.store->beginAction(kActionAdd);
                ids.push_back(m.put(changed));
                break;
        }
    }

    QueryStore m;
    int64_t target = 0, other = 0, category = 0;
    // Places 0 and 3 are in currency other, 1 and 2 in target; the tests pick accounts by place.
    std::vector<int64_t> accounts;
    // Grows when a test makes a group. Ids are never taken out, so groups that were removed go on
    // being compared.
    std::vector<int64_t> groups;
};

TEST_F(TransactionIndexTest, StaysRightThroughEveryKindOfChange) {
    std::mt19937 random(7);
    auto pick = [&random](size_t n) { return static_cast<size_t>(random() % n); };
    std::vector<int64_t> ids;
    for (int i = 0; i < 20; ++i) ids.push_back(m.put(randomTransaction(random)));
    expectIndexMatchesScan();  // built here, kept in step from now on

    const FilterList filters[] = {
        {},
        {FilterItem(accounts[0], K::kAccount)},
        {FilterItem(accounts[1], K::kAccount)},
        {FilterItem(accounts[2], K::kAccount)},
        {FilterItem(accounts[3], K::kAccount)},
        {FilterItem(accounts[0], K::kAccount, 0x100), FilterItem(accounts[3], K::kAccount)},
        {FilterItem(accounts[2], K::kAccount), FilterItem(category, K::kCategory, 1)},
        {FilterItem(-1, K::kStatus)},
        {FilterItem(2, K::kTransactionType), FilterItem(accounts[1], K::kAccount)},
    };
    for (int step = 0; step < 400; ++step) {
        const int64_t someId = ids[pick(ids.size())];
        Transaction changed = randomTransaction(random);
        changed.setId(someId);
        // Runs from 0 to 10: 1 to 5 become 0 to 4 of change(), and 10 reaches the default below.
        const size_t choice = pick(11);
        switch (choice) {
            case 0:
                m.store->beginAction(kActionAdd);
                ids.push_back(m.put(randomTransaction(random)));
                break;
            case 1:  // an edit, a delete, an undo, a redo, the changed version merged
            case 2:
            case 3:
            case 4:
            case 5:
                change(choice - 1, someId, changed, ids);
                break;
            case 6:
                merge(changed, Status::kRemoved);
                break;
            case 7: {
                m.store->beginAction(kActionEdit);
                Split header = m.splits->get(groups[pick(groups.size())]);
                // A header's new day is passed on to its members, so one update can reorder the
                // rows of several accounts.
                header.date.days = kBase - 20 + static_cast<int32_t>(pick(40));
                m.splits->update(header);
                break;
            }
            case 8:
                m.store->beginAction(kActionDelete);
                m.splits->remove(groups[pick(groups.size())]);
                break;
            case 9: {
                m.store->beginAction(kActionEdit);
                // Both picks may hit the same transaction, or one already removed; an id of 0
                // means that no group was made.
                const int64_t group =
                    m.transactions->makeGroup({someId, ids[pick(ids.size())]}, "Split");
                if (group != 0)
                    groups.push_back(group);
                break;
            }
            default:
                // With a new id in place of someId, merge creates a transaction instead of a later
                // version of one.
                changed.setId(m.store->newId());
                merge(changed, Status::kFull);
                ids.push_back(changed.id());
                break;
        }
        SCOPED_TRACE(step);
        expectIndexMatchesScan();
        expectKeptAnswersMatchScan();
        const int32_t first = kBase - 30 + static_cast<int32_t>(pick(120));
        const int32_t last = first + static_cast<int32_t>(pick(60));
        const FilterList& filter = filters[pick(std::size(filters))];
        m.setExcludeUncleared(pick(2) == 0);
        EXPECT_EQ(query(first, last, filter), referenceQuery(first, last, filter));
    }

    // The kept answers ask who may view what when they are asked.
    const User user = m.storedUser(700, Permission::kAll, test::row(1, 1, 1, 1, 1));
    // From here on the answers are those of user 700, taken from an index that was built before
    // this login.
    m.logIn(user);
    expectKeptAnswersMatchScan();
    const uint64_t seenBefore = m.transactions->count();
    Account hidden = *m.accounts->FindAccount(accounts[3]);
    hidden.setAccessRow(700, test::row(0, 0, 0, 0, 0));
    // Stored in the admin's name, so user 700 stays logged in and the next count is asked in the
    // same session.
    ASSERT_TRUE(m.store->updateEntryAs(hidden, std::make_shared<User>(QueryStore::admin()),
                                       Storage::Rights::kChecked));
    // Some transactions were visible through this account alone, and those must drop out of the
    // count.
    EXPECT_LT(m.transactions->count(), seenBefore);
    expectKeptAnswersMatchScan();
    for (int64_t account : accounts) {
        SCOPED_TRACE(account);
        const FilterList filter{FilterItem(account, K::kAccount)};
        EXPECT_EQ(query(kBase - 100, kBase + 30, filter),
                  referenceQuery(kBase - 100, kBase + 30, filter));
    }
}

// An account with many more transactions than lie between two of the kept sums, in the
// register's currency: its opening comes from the sums, which every kind of change keeps right.
TEST_F(TransactionIndexTest, ALongAccountOpensFromItsKeptSums) {
    std::mt19937 random(11);
    auto pick = [&random](size_t n) { return static_cast<size_t>(random() % n); };
    std::vector<int64_t> ids;
    for (int i = 0; i < 1500; ++i) {
        // Whatever the random accounts, the next statement sets one side to accounts[2], so all
        // 1500 rows land on it.
        Transaction t = randomTransaction(random);
        (pick(2) == 0 ? t.sourceAccountId : t.destinationAccountId) = accounts[2];
        ids.push_back(m.put(t));
    }
    const FilterList filter{FilterItem(accounts[2], K::kAccount)};
    for (int step = 0; step < 120; ++step) {
        const int64_t someId = ids[pick(ids.size())];
        Transaction changed = randomTransaction(random);
        changed.setId(someId);
        // Keeps the edited or merged version on the long account, so the change falls among its
        // own rows.
        changed.sourceAccountId = accounts[2];
        change(pick(6), someId, changed, ids);
        SCOPED_TRACE(step);
        const int32_t first = kBase - 40 + static_cast<int32_t>(pick(170));
        const int32_t last = first + static_cast<int32_t>(pick(40));
        m.setExcludeUncleared(pick(2) == 0);
        EXPECT_EQ(query(first, last, filter), referenceQuery(first, last, filter));
    }
    // The steps compare only the register; the lists and the other answers are checked once, with
    // all 120 changes behind them.
    expectIndexMatchesScan();
    expectKeptAnswersMatchScan();
}

// A large account takes one write of many rows dated before, among and after its own (an older
// statement imported), with removals and edits of its rows in the same write: its rows are right
// and in order, and so are its registers' openings, after the write, its undo and its redo.
TEST_F(TransactionIndexTest, AWriteOfManyEarlierRowsLeavesALargeAccountInOrder) {
    std::vector<int64_t> ids;
    // Thirty rows on each day from kBase to kBase + 99, so later rows have to fit in among many
    // equal dates.
    for (int i = 0; i < 3000; ++i)
        ids.push_back(m.put(QueryStore::movement(accounts[2], 0, 1.0 + i % 13, kBase + i % 100)));
    const FilterList filter{FilterItem(accounts[2], K::kAccount)};
    // Asked before the write, so that the write meets an index already in use and not one made
    // after it.
    EXPECT_EQ(query(kBase - 250, kBase + 120, filter), referenceQuery(kBase - 250, kBase + 120, filter));

    m.store->beginAction(kActionImport);
    // A deque leaves its elements in place while it grows at the end, so a transaction handed to
    // the batch keeps its address until the write; a vector could move them.
    std::deque<Transaction> written;
    WriteBatch batch;
    // 7919 shares no factor with 320, so the days jump about and reach each of the 320 from kBase
    // - 200 to kBase + 119: i = 1 gives kBase + 39, i = 2 gives kBase - 42. Every fifth row also
    // names accounts[3].
    for (int i = 0; i < 2000; ++i) {
        Transaction& t = written.emplace_back(
            QueryStore::movement(accounts[2], i % 5 == 0 ? accounts[3] : 0, 0.25 * (i % 40),
                                 kBase - 200 + (i * 7919) % 320));
        t.date.ms = static_cast<uint32_t>(i % 3) * 1000;
        batch.add(t, m.store->newId());
    }
    // ids[i * 7] is a different row for each i, up to place 2093 of 3000, so no row is both
    // removed and edited. Edited ones have an odd i and move back by 1 to 159 days.
    for (size_t i = 0; i < 300; ++i) {
        if (i % 2 == 0) {
            batch.remove(EntryType::kTransaction, ids[i * 7]);
            continue;
        }
        Transaction& t = written.emplace_back(m.transactions->get(ids[i * 7]));
        t.date.days -= static_cast<int32_t>(i % 160);
        batch.update(t);
    }
    ASSERT_TRUE(m.store->write(batch));
    // Round 0 sees the write, round 1 its undo and round 2 its redo; each step is taken at the end
    // of the round before.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        expectIndexMatchesScan();
        // The window from kBase - 250 ends at kBase - 190 and so meets only rows the write added;
        // the one from kBase + 40 starts among the account's own.
        for (int32_t first : {kBase - 250, kBase - 90, kBase + 40}) {
            SCOPED_TRACE(first);
            EXPECT_EQ(query(first, first + 60, filter), referenceQuery(first, first + 60, filter));
        }
        if (round == 0) {
            EXPECT_EQ(m.store->undo(), 1);
        } else if (round == 1) {
            EXPECT_EQ(m.store->redo(), 1);
        }
    }
}

// A register over several accounts in two currencies, under each chip of the filter bar: its
// opening comes from the kept sums by traits, which every kind of change keeps right, and equals
// a scan of the book. Transfers, splits, uncleared, favourite and loan transactions, scheduled
// occurrences and transactions dated after today take part; a category chip alone opens from the
// sums kept by classifier; conditions the sums are not kept by (a category beside another chip,
// no category, tags, an excluded selected account) fall back to the walk.
TEST_F(TransactionIndexTest, ManyAccountsUnderChipsOpenFromTheirKeptTraitSums) {
    std::mt19937 random(17);
    auto pick = [&random](size_t n) { return static_cast<size_t>(random() % n); };
    // Sets what randomTransaction leaves alone, since the favourites and loan chips below would
    // otherwise match nothing.
    auto traitsOf = [&](Transaction& t) {
        t.state.favorite = pick(4) == 0 ? 1 : 0;
        t.setLoanId(pick(6) == 0 ? 77 : 0);
    };
    std::vector<int64_t> ids;
    for (int i = 0; i < 1500; ++i) {
        Transaction t = randomTransaction(random);
        traitsOf(t);
        // Some dated after today, stored all the same.
        if (pick(30) == 0)
            t.date = DayTime(QueryStore::kToday + 1 + static_cast<int32_t>(pick(30)), 0);
        ids.push_back(m.put(t));
    }
    // Occurrences at a time of day of their own, so that none ties a stored transaction.
    Transaction repeated = QueryStore::movement(accounts[3], 0, 2.25, QueryStore::kToday - 20);
    repeated.date.ms = 5000;
    ASSERT_NE(m.store->addEntry(QueryStore::dailyRule(repeated, 7, QueryStore::kToday - 20,
                                                      QueryStore::kToday + 60)),
              0);

    // fromSums says whether the opening has to come from the kept sums: the counter must rise by
    // exactly 1 if so, and not at all otherwise.
    struct Chip {
        const char* name;
        FilterList filter;
        bool fromSums;
    };
    const std::vector<Chip> chips = {
        {"none", {}, true},
        {"expense", {FilterItem(0, K::kTransactionType)}, true},
        {"income", {FilterItem(1, K::kTransactionType)}, true},
        {"transfer", {FilterItem(2, K::kTransactionType)}, true},
        {"not expense", {FilterItem(0, K::kTransactionType, 1)}, true},
        {"uncleared", {FilterItem(-1, K::kStatus)}, true},
        {"cleared", {FilterItem(0, K::kStatus)}, true},
        {"reconciled", {FilterItem(1, K::kStatus)}, true},
        {"favourites", {FilterItem(0, K::kFavourites)}, true},
        {"loan", {FilterItem(0, K::kLoanRepayment)}, true},
        {"two accounts, income or expense",
         {FilterItem(accounts[0], K::kAccount, 0x100), FilterItem(accounts[2], K::kAccount),
          FilterItem(0, K::kTransactionType), FilterItem(1, K::kTransactionType)},
         true},
        {"an account left out", {FilterItem(accounts[3], K::kAccount, 1)}, false},
        {"category", {FilterItem(category, K::kCategory)}, true},
        {"two accounts, category",
         {FilterItem(accounts[3], K::kAccount), FilterItem(accounts[2], K::kAccount),
          FilterItem(category, K::kCategory)},
         true},
        {"category and expense",
         {FilterItem(category, K::kCategory), FilterItem(0, K::kTransactionType)},
         false},
        {"without a category", {FilterItem(0, K::kCategory, 1)}, false},
        {"some tag", {FilterItem(0, K::kTag)}, false},
    };
    auto expectEveryChip = [&](int32_t first, int32_t last) {
        for (const Chip& chip : chips) {
            SCOPED_TRACE(chip.name);
            // Right rows alone would not show that a sum was used, as the walk gives the same
            // ones; the counter tells the two paths apart.
            const uint64_t before = m.transactions->openingsFromKeptSums;
            EXPECT_EQ(query(first, last, chip.filter), referenceQuery(first, last, chip.filter));
            EXPECT_EQ(m.transactions->openingsFromKeptSums - before, chip.fromSums ? 1u : 0u);
        }
    };
    // The first queries keep the sums; the changes after them drop and renew them.
    m.setExcludeUncleared(false);
    expectEveryChip(kBase + 20, kBase + 50);
    for (int step = 0; step < 40; ++step) {
        const int64_t someId = ids[pick(ids.size())];
        Transaction changed = randomTransaction(random);
        traitsOf(changed);
        changed.setId(someId);
        change(pick(6), someId, changed, ids);
        SCOPED_TRACE(step);
        // The days start mid-book, after the scheduled occurrences begin at times, and end
        // past today at times.
        const int32_t first = kBase - 30 + static_cast<int32_t>(pick(150));
        // One window in four spans 250 days and ends at kToday + 70 or later, since first is at
        // least kToday - 180; that is past the end of the daily rule.
        const int32_t last = first + static_cast<int32_t>(pick(4) == 0 ? 250 : pick(40));
        m.setExcludeUncleared(pick(2) == 0);
        expectEveryChip(first, last);
    }
    expectIndexMatchesScan();
}

// The sums an account keeps per stretch of rows by classifier (category, family member, payee,
// project, tag) equal those of its rows added up in row order, whatever the classifier ids (zero,
// negative, past 32 bits, two that share their low 32 bits) and statuses, after the sums were kept
// in part and then further, and after removals, re-adds, edits and merges drop and renew them.
TEST_F(TransactionIndexTest, KeptClassifierSumsEqualTheirRowsThroughChanges) {
    // Two to the 32nd: 1 and kHigh + 1 agree in their low 32 bits, as do -3 and -kHigh - 3, so
    // sums keyed by a shortened id would run together.
    const int64_t kHigh = int64_t{1} << 32;
    const int64_t classifiers[] = {0,  1,          kHigh + 1, kHigh,
                                   -3, -kHigh - 3, category,  std::numeric_limits<int64_t>::max()};
    std::mt19937 random(23);
    auto pick = [&random](size_t n) { return static_cast<size_t>(random() % n); };
    auto classify = [&](Transaction& t) {
        // Not quarters: the sums come out right only when added in the same order.
        t.sourceAmount = static_cast<double>(pick(100000)) / 100.0;
        t.destinationAmount = static_cast<double>(pick(100000)) / 100.0;
        (pick(2) == 0 ? t.sourceAccountId : t.destinationAccountId) = accounts[2];
        t.categoryId = classifiers[pick(std::size(classifiers))];
        t.payeeId = classifiers[pick(std::size(classifiers))];
        t.setFamilyMemberId(classifiers[pick(std::size(classifiers))]);
        t.setProjectId(pick(4) == 0 ? classifiers[pick(std::size(classifiers))] : 0);
        if (pick(5) == 0)
            t.setTags({classifiers[pick(std::size(classifiers))], kHigh + 7});
    };
    std::vector<int64_t> ids;
    for (int i = 0; i < 1100; ++i) {
        Transaction t = randomTransaction(random);
        classify(t);
        ids.push_back(m.put(t));
    }

    // Checks the sums over the first end rows. Only whole stretches are kept, so an end of 600
    // covers 512 rows, and 1100 rows with no limit cover 1024; visitClassifierSums returns that
    // number.
    auto expectSumsOfRows = [&](size_t end) {
        const TransactionIndex& index = m.transactions->accountIndex();
        const TransactionIndex::Rows& rows = index.rowsOf(accounts[2]);
        std::vector<std::tuple<int64_t, double, double>> kept;
        const size_t from = index.visitClassifierSums(
            accounts[2], end, [&](const TransactionIndex::ClassifierSum& sum) {
                kept.emplace_back(sum.id, sum.all, sum.booked);
            });
        // Has to match the spacing the index uses; the check after it compares the two.
        const size_t stretch = 256;
        ASSERT_EQ(from, std::min(end, rows.size()) / stretch * stretch);
        std::vector<std::tuple<int64_t, double, double>> added;
        for (size_t first = 0; first < from; first += stretch) {
            // A new map for each stretch, in ascending id: the index must hand out its sums in the
            // same order, stretch by stretch.
            std::map<int64_t, std::pair<double, double>> sums;
            for (size_t i = first; i < first + stretch; ++i) {
                const Transaction& t = *rows[i].transaction;
                const double amount = t.effectOn(accounts[2]);
                std::vector<int64_t> named = {t.categoryId, t.familyMemberId(), t.payeeId,
                                              t.projectId()};
                for (int64_t tag : t.tags()) named.push_back(tag);
                // An id named twice by one transaction, say as category and as payee, adds its
                // amount twice.
                for (int64_t id : named) {
                    if (id == 0)
                        continue;
                    sums[id].first += amount;
                    // An uncleared row adds 0 to the booked sum, so an id with only uncleared rows
                    // still has an entry.
                    sums[id].second += t.state.status != kStatusUncleared ? amount : 0.0;
                }
            }
            for (const auto& [id, sum] : sums) added.emplace_back(id, sum.first, sum.second);
        }
        EXPECT_EQ(kept, added);
    };
    // First two stretches, then the rest, so the second call has to extend sums that are already
    // there.
    expectSumsOfRows(600);
    expectSumsOfRows(std::numeric_limits<size_t>::max());
    for (int step = 0; step < 60; ++step) {
        SCOPED_TRACE(step);
        const int64_t someId = ids[pick(ids.size())];
        Transaction changed = randomTransaction(random);
        classify(changed);
        changed.setId(someId);
        change(pick(6), someId, changed, ids);
        expectSumsOfRows(pick(2) == 0 ? 300 + pick(600) : std::numeric_limits<size_t>::max());
    }
}

TEST_F(TransactionIndexTest, ALoadReplacesTheIndex) {
    std::mt19937 random(3);
    for (int i = 0; i < 10; ++i) m.put(randomTransaction(random));
    std::string saved;
    // Taken with ten transactions in the book; whatever is added or moved after this must be gone
    // once it is loaded.
    m.store->save(saved);
    expectIndexMatchesScan();

    for (int i = 0; i < 10; ++i) m.put(randomTransaction(random));
    const auto moved = m.transactions->find(listTransactions(*m.store).front()->id());
    // The index rows point at stored objects, so the change is made on a copy and goes in through
    // update.
    Transaction copy = *moved;
    copy.sourceAccountId = accounts[2];
    copy.destinationAccountId = 0;
    m.transactions->update(copy);
    // Brings the index up to the content that the load is about to replace, so an index left as it
    // was would fail below.
    expectIndexMatchesScan();

    // A load tells no collection: the index notices that the content was replaced.
    ASSERT_TRUE(m.store->load(saved, format::Crc::kChecked));
    expectIndexMatchesScan();
    EXPECT_EQ(query(kBase - 100, kBase + 200, {}), referenceQuery(kBase - 100, kBase + 200, {}));
}

// The index a load builds on several threads holds what one built on one thread holds.
class ParallelTransactionIndexTest : public TransactionIndexTest {
  protected:
    static void expectSame(const TransactionIndex& a, const TransactionIndex& b,
                           const std::vector<int64_t>& groupIds) {
        EXPECT_EQ(a.size(), b.size());
        for (int64_t group : groupIds) {
            const auto& rowsA = a.rowsOf(group);
            const auto& rowsB = b.rowsOf(group);
            // Stops here on different sizes, because the loop indexes both lists by the size of
            // the first.
            ASSERT_EQ(rowsA.size(), rowsB.size()) << group;
            for (size_t i = 0; i < rowsA.size(); ++i) {
                EXPECT_EQ(rowsA[i].day, rowsB[i].day) << group << " " << i;
                EXPECT_EQ(rowsA[i].ms, rowsB[i].ms) << group << " " << i;
                EXPECT_EQ(rowsA[i].transaction, rowsB[i].transaction) << group << " " << i;
            }
            EXPECT_EQ(a.hasLooseRows(group), b.hasLooseRows(group)) << group;
            // Asked at the end of the list, the opening covers all of its rows, so this compares
            // the sums as well as the rows.
            const auto openingA = a.openingOf(group, rowsA.size());
            const auto openingB = b.openingOf(group, rowsB.size());
            EXPECT_EQ(openingA.all.balance, openingB.all.balance) << group;
            EXPECT_EQ(openingA.booked.running, openingB.booked.running) << group;
        }
        // The loop tests only the end of a, so both must have the same length before it starts.
        ASSERT_EQ(a.pairs().size(), b.pairs().size());
        for (auto itA = a.pairs().begin(), itB = b.pairs().begin(); itA != a.pairs().end();
             ++itA, ++itB) {
            EXPECT_EQ(itA->first, itB->first);
            EXPECT_EQ(itA->second.count, itB->second.count);
            EXPECT_EQ(itA->second.earliest, itB->second.earliest);
        }
        auto ids = [](const auto& map) {
            std::vector<int64_t> list;
            for (const auto& [id, t] : map) list.push_back(id);
            return list;
        };
        EXPECT_EQ(ids(a.loose()), ids(b.loose()));
        EXPECT_EQ(ids(a.uncleared()), ids(b.uncleared()));
    }
};

TEST_F(ParallelTransactionIndexTest, ABuildOnSeveralThreadsEqualsABuildOnOne) {
    std::mt19937 random(11);
    for (int i = 0; i < 400; ++i) m.put(randomTransaction(random));
    // Removed ones, and some with access rows of their own.
    const auto all = listTransactions(*m.store);
    // The list holds its own pointers, so removing entries from the store does not disturb the
    // walk over it.
    for (size_t i = 0; i < all.size(); i += 7) m.transactions->remove(all[i]->id());
    // Some places fall in both loops, 14 for one, so a removed transaction may be passed to
    // update. Its result is not checked, as both indexes read the same store whatever the outcome.
    for (size_t i = 3; i < all.size(); i += 11) {
        Transaction copy = *all[i];
        copy.setAccessRow(0, AccessRow{1, 0, 0, 0, 0, 0, 0, 0});
        m.transactions->update(copy);
    }
    std::vector<int64_t> groupIds = accounts;
    // Both kinds of id are asked of both groupings; an id foreign to a grouping has to give the
    // same answer from each index.
    groupIds.insert(groupIds.end(), groups.begin(), groups.end());
    for (auto grouping :
         {TransactionIndex::Grouping::kByAccount, TransactionIndex::Grouping::kBySplit}) {
        TransactionIndex threaded(grouping), single(grouping);
        // Parallelism is a setting of the store that a rebuild runs under, so each is set just
        // before its build.
        m.store->setParallelism(test::threadedEverywhere(4));
        threaded.rebuild(*m.store);
        m.store->setParallelism(test::serial());
        single.rebuild(*m.store);
        EXPECT_TRUE(threaded.isCurrent(*m.store));
        expectSame(threaded, single, groupIds);
    }

    // Built again on several threads after a load, it answers as a scan does.
    std::string saved;
    m.store->save(saved);
    m.store->setParallelism(test::threadedEverywhere(4));
    ASSERT_TRUE(m.store->load(saved, format::Crc::kChecked));
    // Called for its effect: the index is brought up to the loaded content here, while the store
    // is still set to several threads.
    m.transactions->accountIndex();
    expectIndexMatchesScan();
    expectKeptAnswersMatchScan();
}

}  // namespace
}  // namespace moxel
