// The grouped reports: by classifier, by account and by description.

#include <algorithm>
#include <bit>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "accounts/Account.h"
#include "accounts/Accounts.h"
#include "accounts/Categories.h"
#include "accounts/Currencies.h"
#include "accounts/RateMemo.h"
#include "base/Checksums.h"
#include "reports/PeriodKeys.h"
#include "reports/ReportCells.h"
#include "reports/Reports.h"
#include "rows/CellMemory.h"
#include "rows/RowLinks.h"
#include "transactions/Transactions.h"

namespace moxel {

using namespace reportcells;

namespace {

// Balance mode: the running totals of each row with period cells over every period from the
// earliest transaction's to the end day's. A period before the row's first transaction holds
// (0, 0); one without a transaction of the row holds the totals of the period before it.
void carryBalances(const std::map<int64_t, Node::Ptr>& rows, int firstKey, int lastKey) {
    for (const auto& [id, row] : rows) {
        if (!row->pairCells.empty())
            carryForward(*row, firstKey, lastKey, Pair{0, 0});
    }
}

// The accounts whose side of a transaction the expense and income reports count: those of the
// including account conditions with their sub-accounts the user sees, else every visible one.
std::set<int64_t> countedAccounts(Accounts& accounts, const FilterList& filters) {
    std::set<int64_t> result;
    for (const FilterItem& item : filters) {
        if (item.kind == FilterKind::kAccount && (item.exclude & 1) == 0) {
            const std::set<int64_t> ids = accounts.AccessibleAccounts(item.value);
            result.insert(ids.begin(), ids.end());
        }
    }
    if (result.empty())
        result = accounts.VisibleIds();
    return result;
}

}  // namespace

std::shared_ptr<Node> Reports::byClassifier(int64_t dimension, int64_t currency, int32_t startDay,
                                            int32_t endDay, const FilterList& filters,
                                            int periodKind, int reportType, RowsShown showAll,
                                            TotalRow withTotalRow) {
    auto lock = storage_->readLock();
    auto root = std::make_shared<Node>(RowKind::kRoot, 0);
    const auto& transactions = collaborators_.transactions;
    const auto& categories = collaborators_.categories;
    const auto& accounts = collaborators_.accounts;
    const Span span(startDay, endDay, reportType);
    const Uncleared uncleared = unclearedRule(transactions->excludeUncleared(filters));
    const int32_t earliest = transactions->earliestDate();
    const std::set<int64_t> accountSet = countedAccounts(*accounts, filters);
    std::map<int64_t, Node::Ptr> rows = categories->nodeMap();
    const PeriodKeys periodOf(*storage_, periodKind);
    Tallies tallies(rows, root);

    walkStretches(
        *transactions, currency, span.balanceMode ? earliest : span.previousStart, endDay, filters,
        Transactions::Placement::kByDate, [] { return std::make_unique<Stretch>(); },
        [&](Stretch& stretch, const std::shared_ptr<Transaction>& entry,
            const TransactionRow& listed) {
            const Transaction& t = *entry;
            const double a = listed.amount;
            if (!counted(t, uncleared))
                return;
            if (reportType == kExpenses &&
                ((t.isTransfer() && a > 0) || accountSet.count(t.sourceAccountId) == 0))
                return;
            if (reportType == kIncome &&
                ((t.isTransfer() && a < 0) || accountSet.count(t.destinationAccountId) == 0))
                return;
            stretch.amounts.push_back({a, t.quantity(), t.date.days, t.dimensionId(dimension)});
        },
        [&](const Stretch& stretch) {
            // Balance mode: every transaction sets the running totals of its period, also one
            // before the start day, so that the carry starts the interval from the balance
            // before it.
            for (const Counted& each : stretch.amounts)
                countInto(*tallies.of(each.id), each.amount, each.quantity, each.day,
                          periodOf(each.day), span);
        });
    tallies.writeAll(span);
    if (span.balanceMode && earliest <= endDay)
        carryBalances(rows, periodOf(earliest), periodOf(endDay));

    root->children = categories->buildTree(dimension, rows)->children;
    finishTree(root, reportType, showAll, withTotalRow);
    return root;
}

std::shared_ptr<Node> Reports::byAccount(int64_t currency, int32_t startDay, int32_t endDay,
                                         const FilterList& filters, int periodKind, int reportType,
                                         RowsShown showAll, TotalRow withTotalRow) {
    auto lock = storage_->readLock();
    auto root = std::make_shared<Node>(RowKind::kRoot, 0);
    const auto& transactions = collaborators_.transactions;
    const auto& currencies = collaborators_.currencies;
    const auto& accounts = collaborators_.accounts;
    const Span span(startDay, endDay, reportType);
    const Uncleared uncleared = unclearedRule(transactions->excludeUncleared(filters));
    const int32_t earliest = transactions->earliestDate();
    const std::map<int64_t, Node::Ptr> rows = accounts->VisibleById();
    const PeriodKeys periodOf(*storage_, periodKind);
    Tallies tallies(rows, nullptr);
    // The currency of each account with a row, which the walking threads read.
    std::unordered_map<int64_t, int64_t> currencyOf;
    for (const auto& [id, row] : rows) {
        const auto* account = dynamic_cast<const Account*>(row->entry.get());
        currencyOf.emplace(id, account ? account->currencyId : 0);
    }
    struct AccountStretch : Stretch {
        explicit AccountStretch(Currencies& currencies, int64_t currency)
            : rate(currencies, currency) {}
        RateMemo rate;
    };

    // Each side counts for its account's row, whose running amount in balance mode is the
    // account's balance.
    walkStretches(
        *transactions, currency, span.balanceMode ? earliest : span.previousStart, endDay, filters,
        Transactions::Placement::kByDate,
        [&] { return std::make_unique<AccountStretch>(*currencies, currency); },
        [&](AccountStretch& stretch, const std::shared_ptr<Transaction>& entry,
            const TransactionRow&) {
            const Transaction& t = *entry;
            if (!counted(t, uncleared))
                return;
            const int32_t day = t.date.days;
            if (reportType != kIncome) {
                if (auto side = currencyOf.find(t.sourceAccountId); side != currencyOf.end()) {
                    const double v = t.sourceAmount * stretch.rate(side->second, day);
                    stretch.amounts.push_back({-v, t.quantity(), day, side->first});
                }
            }
            if (reportType != kExpenses) {
                if (auto side = currencyOf.find(t.destinationAccountId); side != currencyOf.end()) {
                    const double v = t.destinationAmount * stretch.rate(side->second, day);
                    stretch.amounts.push_back({v, t.quantity(), day, side->first});
                }
            }
        },
        [&](const Stretch& stretch) {
            for (const Counted& each : stretch.amounts)
                countInto(*tallies.of(each.id), each.amount, each.quantity, each.day,
                          periodOf(each.day), span);
        });
    tallies.writeAll(span);
    if (span.balanceMode && earliest <= endDay)
        carryBalances(rows, periodOf(earliest), periodOf(endDay));

    // The account tree. A row whose parent the user may not see, or that sits on a loop of
    // parents, is linked nowhere.
    auto parentOf = [](const Node& row) { return row.entry ? row.entry->parentId() : 0; };
    const std::set<int64_t> looped = RowsOnParentLoops(rows, parentOf);
    for (const auto& [id, row] : rows) {
        const int64_t parent = parentOf(*row);
        if (looped.count(id) != 0)
            continue;
        if (parent == 0)
            root->children.push_back(row);
        else if (auto it = rows.find(parent); it != rows.end())
            it->second->children.push_back(row);
    }
    finishTree(root, reportType, showAll, withTotalRow);
    return root;
}

namespace {

// Descriptions in the order of their bytes taken as signed values; a prefix first.
struct SignedBytesLess {
    bool operator()(std::string_view a, std::string_view b) const {
        // Many descriptions share long beginnings: the common part is compared eight bytes at a
        // time, and only the first byte that differs is then taken as signed.
        const size_t common = std::min(a.size(), b.size());
        size_t i = 0;
        if constexpr (std::endian::native == std::endian::little) {
            for (; i + 8 <= common; i += 8) {
                uint64_t x = 0;
                uint64_t y = 0;
                std::memcpy(&x, a.data() + i, 8);
                std::memcpy(&y, b.data() + i, 8);
                if (x != y) {
                    i += static_cast<size_t>(std::countr_zero(x ^ y)) / 8;
                    return static_cast<signed char>(a[i]) < static_cast<signed char>(b[i]);
                }
            }
        }
        for (; i < common; ++i) {
            if (a[i] != b[i])
                return static_cast<signed char>(a[i]) < static_cast<signed char>(b[i]);
        }
        return a.size() < b.size();
    }
};

// The tallies of the description report by text: open addressing over one array, grown to
// stay at most half full. The texts are views of the transactions' own, which the rows hold.
class TextTable {
  public:
    TextTable() : slots_(1024) {}
    // The tally of the text, null when the text is new.
    Tally*& at(std::string_view text) {
        if (2 * (used_ + 1) > slots_.size())
            grow();
        const size_t hash = std::hash<std::string_view>()(text);
        Slot& slot = slots_[find(text, hash)];
        if (!slot.taken) {
            slot = Slot{hash, text, nullptr, true};
            ++used_;
        }
        return slot.tally;
    }
    std::vector<std::pair<std::string_view, Tally*>> entries() const {
        std::vector<std::pair<std::string_view, Tally*>> all;
        all.reserve(used_);
        for (const Slot& slot : slots_) {
            if (slot.taken)
                all.emplace_back(slot.text, slot.tally);
        }
        return all;
    }

  private:
    struct Slot {
        size_t hash = 0;
        std::string_view text;
        Tally* tally = nullptr;
        bool taken = false;
    };
    size_t find(std::string_view text, size_t hash) const {
        const size_t mask = slots_.size() - 1;
        for (size_t at = hash & mask;; at = (at + 1) & mask) {
            const Slot& slot = slots_[at];
            if (!slot.taken || (slot.hash == hash && slot.text == text))
                return at;
        }
    }
    void grow() {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        for (const Slot& slot : old) {
            if (slot.taken)
                slots_[find(slot.text, slot.hash)] = slot;
        }
    }
    std::vector<Slot> slots_;
    size_t used_ = 0;
};

// Room in one piece for the cells of the description rows: their seven report cells, and their
// period cells (with the keys' and blocks' records and some alignment slack).
size_t cellBytesFor(size_t rows, size_t periodCells) {
    constexpr size_t kPerRow = 2 * 64 + 8 * (16 + 8) + 2 * 32;
    constexpr size_t kPerPeriodCell = 16 + 16;
    return rows * kPerRow + periodCells * kPerPeriodCell + 64;
}

// What a stretch of days brings to the report by description: its amounts in order, each with
// the number of its text among the stretch's (as id), and per number the first transaction with
// the text, which also keeps the text the number is found by. Equal descriptions share one
// copy of their text, so the copy's address stands for the text.
struct DescriptionStretch : Stretch {
    std::unordered_map<const std::string*, int64_t> numbers;
    std::vector<std::shared_ptr<Transaction>> firsts;
};

}  // namespace

std::shared_ptr<Node> Reports::byDescription(int64_t currency, int32_t startDay, int32_t endDay,
                                             const FilterList& filters, int periodKind,
                                             int reportType, RowsShown showAll,
                                             TotalRow withTotalRow) {
    auto lock = storage_->readLock();
    auto root = std::make_shared<Node>(RowKind::kRoot, 0);
    const auto& transactions = collaborators_.transactions;
    Span span(startDay, endDay, reportType);
    span.periodsBeforeStart = false;  // the carry over the interval starts from cells 2 and 3
    const Uncleared uncleared = unclearedRule(transactions->excludeUncleared(filters));
    const int32_t earliest = transactions->earliestDate();
    const int32_t firstListed =
        span.balanceMode || showAll == RowsShown::kAll ? earliest : span.previousStart;
    const int32_t lastListed =
        showAll == RowsShown::kAll ? std::max(DayTime::today(), endDay) : endDay;
    const PeriodKeys periodOf(*storage_, periodKind);

    // Looked up by the text's hash per first transaction of a stretch, in one flat table (no
    // node per text to make and free); ordered once at the end. The walking threads number the
    // texts of their stretches; the tallies then count the stretches' amounts in order.
    std::deque<Tally> tallies;
    TextTable byText;
    std::vector<Tally*> tallyOf;  // by the number of a text in the stretch
    walkStretches(
        *transactions, currency, firstListed, lastListed, filters, Transactions::Placement::kByDate,
        [] { return std::make_unique<DescriptionStretch>(); },
        [&](DescriptionStretch& stretch, const std::shared_ptr<Transaction>& entry,
            const TransactionRow& listed) {
            const Transaction& t = *entry;
            const double a = listed.amount;
            if ((reportType == kIncome && a < 0) || (reportType == kExpenses && a > 0) ||
                !counted(t, uncleared))
                return;
            auto [number, fresh] = stretch.numbers.try_emplace(
                &t.description.str(), static_cast<int64_t>(stretch.firsts.size()));
            if (fresh)
                stretch.firsts.push_back(entry);
            stretch.amounts.push_back({a, t.quantity(), t.date.days, number->second});
        },
        [&](const DescriptionStretch& stretch) {
            tallyOf.clear();
            for (const auto& first : stretch.firsts) {
                // The text lives with the first transaction, which its row holds.
                const std::string_view text = first->description.view();
                Tally*& tally = byText.at(text);
                if (!tally) {
                    tally = &tallies.emplace_back();
                    tally->row = transactionRow(first);
                    tally->row->id = text.empty() ? 0 : static_cast<int64_t>(crc64(text));
                }
                tallyOf.push_back(tally);
            }
            for (const auto& each : stretch.amounts)
                countInto(*tallyOf[static_cast<size_t>(each.id)], each.amount, each.quantity,
                          each.day, periodOf(each.day), span);
        });
    // Sorted by the first sixteen bytes held beside each text, so that most comparisons read
    // no text: the bytes flipped in their top bit compare unsigned as the texts' signed bytes
    // do, and a text shorter than sixteen bytes is padded with zeros, which sort first. Where
    // those bytes are equal, the texts decide.
    struct Description {
        uint64_t high;
        uint64_t low;
        std::string_view text;
        Tally* tally;
    };
    std::vector<Description> descriptions;
    descriptions.reserve(tallies.size());
    for (const auto& [text, tally] : byText.entries()) {
        uint64_t words[2] = {0, 0};
        for (size_t i = 0; i < 16 && i < text.size(); ++i)
            words[i / 8] |= uint64_t{static_cast<unsigned char>(text[i]) ^ 0x80u}
                            << (8 * (7 - i % 8));
        descriptions.push_back({words[0], words[1], text, tally});
    }
    std::sort(descriptions.begin(), descriptions.end(),
              [](const Description& x, const Description& y) {
                  if (x.high != y.high)
                      return x.high < y.high;
                  if (x.low != y.low)
                      return x.low < y.low;
                  return SignedBytesLess()(x.text, y.text);
              });

    // The rows' cells take their arrays from one piece of memory, made for them all; sealed
    // before the rows leave, so that cells growing later take from the heap on any thread.
    size_t periodCells = 0;
    for (const Tally& tally : tallies)
        periodCells += tally.periods.size() + (tally.hasCurrent ? 1 : 0);
    const auto cellMemory = std::make_shared<CellMemory>(cellBytesFor(tallies.size(), periodCells));
    for (const Description& each : descriptions) {
        Tally* tally = each.tally;
        Node& row = *tally->row;
        row.numberCells.useMemory(cellMemory);
        row.numberCells.reserve(8);
        row.pairCells.useMemory(cellMemory);
        row.pairCells.reserve(tally->periods.size() + (tally->hasCurrent ? 1 : 0));
        writeInto(*tally, span);
    }

    double negative = 0;
    double positive = 0;
    const int firstKey = periodOf(startDay);
    const int lastKey = periodOf(endDay);
    for (const Description& each : descriptions) {
        const Node::Ptr& row = each.tally->row;
        auto& cells = row->numberCells;
        // Balance mode: the running totals over the interval's periods, starting from the totals
        // before the interval, so that a description used before it shows its balance from the
        // first period on.
        if (span.balanceMode && startDay <= endDay &&
            (!row->pairCells.empty() || cells.count(ReportColumn::kPreviousAmount) != 0)) {
            const Pair before{cells[ReportColumn::kPreviousAmount],
                              cells[ReportColumn::kPreviousQuantity]};
            carryForward(*row, firstKey, lastKey, before);
            const Pair last = row->pairCells.rbegin()->second;
            cells[ReportColumn::kAmount] = last.first;
            cells[ReportColumn::kQuantity] = last.second;
        }
        const double amount = cells[ReportColumn::kAmount];
        if (amount < 0)
            negative -= amount;
        if (amount > 0)
            positive += amount;
        row->unchecked = row->pairCells.empty() ? 1 : 0;
        if (showAll == RowsShown::kAll || !row->pairCells.empty() ||
            cells.count(ReportColumn::kPreviousAmount) == 0)
            root->children.push_back(row);
    }
    descriptions.clear();
    tallies.clear();

    auto share = [&](double amount) {
        if (negative > 0 && amount < 0)
            return amount / negative;
        if (positive > 0 && amount > 0)
            return amount / positive;
        return 0.0;
    };
    for (const auto& row : root->children) {
        auto& cells = row->numberCells;
        cells[ReportColumn::kShare] = share(cells[ReportColumn::kAmount]);
        if (reportType == kExpenses)
            flipSigns(row);
        setPrices(*row);
        for (int32_t tag : {ReportColumn::kAmount, ReportColumn::kQuantity,
                            ReportColumn::kPreviousAmount, ReportColumn::kPreviousQuantity})
            root->numberCells[tag] += cells[tag];
    }
    // The totals' price and share come from the totals themselves: prices and shares of rows
    // do not add up.
    if (!root->children.empty()) {
        auto& cells = root->numberCells;
        const double sign = reportType == kExpenses ? -1 : 1;
        cells[ReportColumn::kShare] = sign * share(sign * cells[ReportColumn::kAmount]);
        setPrices(*root);
    }
    if (withTotalRow == TotalRow::kAppended)
        appendTotalRow(*root);
    cellMemory->seal();
    return root;
}

}  // namespace moxel
