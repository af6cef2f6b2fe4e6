// Filter matching: a filter list sorted once into an exclusion and an inclusion map, then tested
// against transactions one ordered-set lookup per condition kind.

#include "accounts/Accounts.h"
#include "accounts/Categories.h"
#include "store/Settings.h"
#include "transactions/Transactions.h"

namespace moxel {

namespace {

namespace K = FilterKind;

// Kinds whose value 0 (any value) turns the condition round. Tags are not among them: their
// value 0 means "some tag" whichever way the condition goes.
bool zeroTurnsRound(int32_t kind) {
    return kind == K::kAccount || kind == K::kCategory || kind == K::kFamilyMember ||
           kind == K::kPayee || kind == K::kProject;
}

// Kinds 0 to 5 name entries; the rest, negative kinds included, are codes.
bool namesEntries(int32_t kind) {
    return static_cast<uint32_t>(kind) <= K::kProject;
}

// The single-valued classifier that a kind tests.
int64_t classifierOf(const Transaction& t, int32_t kind) {
    switch (kind) {
        case K::kCategory:
            return t.categoryId;
        case K::kFamilyMember:
            return t.familyMemberId();
        case K::kPayee:
            return t.payeeId;
        default:
            return t.projectId();
    }
}

// 1 income (no source account), 2 transfer, 0 expense.
int64_t derivedType(const Transaction& t) {
    if (t.sourceAccountId == 0)
        return 1;
    return t.destinationAccountId != 0 ? 2 : 0;
}

int64_t signedStatus(const Transaction& t) {
    return static_cast<int8_t>(t.state.status);
}

bool holds(const std::set<int64_t>& set, int64_t value) {
    return set.count(value) != 0;
}

// A transaction with a tag when the set holds 0, or with one of the set's tags.
bool tagMatches(const Transaction& t, const std::set<int64_t>& set) {
    if (t.tags().empty())
        return false;
    if (holds(set, 0))
        return true;
    for (int64_t tag : t.tags()) {
        if (holds(set, tag))
            return true;
    }
    return false;
}

// Whether the transaction has one of the set's values of a kind other than the account; an
// unknown kind answers `unknown`.
bool hasValue(const Transaction& t, int32_t kind, const std::set<int64_t>& set, bool unknown) {
    switch (kind) {
        case K::kCategory:
        case K::kFamilyMember:
        case K::kPayee:
        case K::kProject:
            return holds(set, classifierOf(t, kind));
        case K::kTag:
            return tagMatches(t, set);
        case K::kStatus:
            return holds(set, signedStatus(t));
        case K::kFavourites:
            return t.state.favorite != 0;
        case K::kTransactionType:
            return holds(set, derivedType(t));
        case K::kLoanRepayment:
            return t.loanId() != 0;
        default:
            return unknown;
    }
}

bool excludedBy(const Transaction& t, int32_t kind, const std::set<int64_t>& set) {
    if (kind == K::kAccount) {
        // Every account the transaction has must be excluded: a transfer between an excluded
        // and another account stays.
        const int64_t src = t.sourceAccountId;
        const int64_t dst = t.destinationAccountId;
        return (holds(set, src) && (dst == 0 || holds(set, dst))) ||
               (holds(set, dst) && (src == 0 || holds(set, src)));
    }
    return hasValue(t, kind, set, false);
}

bool includedBy(const Transaction& t, int32_t kind, const std::set<int64_t>& set) {
    if (kind == K::kAccount) {
        return holds(set, t.sourceAccountId) || holds(set, t.destinationAccountId);
    }
    return hasValue(t, kind, set, true);
}

}  // namespace

void Transactions::splitFilter(const FilterList& filter, FilterMap& exclusion,
                               FilterMap& inclusion) {
    for (const FilterItem& item : filter) {
        bool exclude = item.exclude != 0;
        if (item.value == 0 && zeroTurnsRound(item.kind))
            exclude = !exclude;
        std::set<int64_t>& set = (exclude ? exclusion : inclusion)[item.kind];
        // An account the user may not see adds nothing, exact or not; the kind's set stays, so
        // that naming only such accounts matches no transaction.
        if (item.kind == K::kAccount && accounts_->isHidden(item.value))
            continue;
        if (!namesEntries(item.kind) || item.exact != 0) {
            set.insert(item.value);
            continue;
        }
        // Only what the expansion gives.
        std::set<int64_t> expanded;
        if (item.kind == K::kAccount) {
            expanded = accounts_->AccessibleAccounts(item.value);
        } else {
            expanded = categories_->subtreeIds(item.value);
        }
        set.insert(expanded.begin(), expanded.end());
    }
}

bool Transactions::matchesFilter(const std::shared_ptr<Transaction>& transaction,
                                 const FilterMap& exclusion, const FilterMap& inclusion) {
    const Transaction& t = *transaction;
    for (const auto& [kind, set] : exclusion) {
        if (excludedBy(t, kind, set))
            return false;
    }
    for (const auto& [kind, set] : inclusion) {
        if (!includedBy(t, kind, set))
            return false;
    }
    return true;
}

bool Transactions::excludeUncleared(const FilterList& filter) const {
    bool exclude = settings_->getDBSettings()->excludeUncleared != 0;
    for (const FilterItem& item : filter) {
        if (item.kind == K::kStatus && item.value == -1 && item.exclude == 0)
            exclude = false;
    }
    return exclude;
}

}  // namespace moxel
