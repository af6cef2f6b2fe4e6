// The rows behind the description autocomplete of the transaction editors.

#include <algorithm>

#include "Accounts.h"
#include "Category.h"
#include "Transactions.h"

namespace moxel {

namespace {

// Byte by byte, each byte read as signed: the non-ASCII bytes of UTF-8 text sort before ASCII.
struct SignedBytesLess {
    bool operator()(const std::string& a, const std::string& b) const {
        return std::lexicographical_compare(
            a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
                return static_cast<signed char>(x) < static_cast<signed char>(y);
            });
    }
};

int64_t rowKindOf(const Transaction& t) {
    if (t.sourceAccountId == 0)
        return RowKind::kIncomeGroup;
    return t.destinationAccountId != 0 ? RowKind::kTransfersGroup : RowKind::kExpensesGroup;
}

}  // namespace

std::shared_ptr<Node> Transactions::buildDescriptionSuggestions() {
    const std::set<int64_t> visible = accounts_->VisibleIds();

    // category -> row kind -> description -> the transaction it suggests
    using ByText = std::map<std::string, std::shared_ptr<Transaction>, SignedBytesLess>;
    std::map<int64_t, std::map<int64_t, ByText>> slots;
    for (const auto& t : listTransactions(*storage_)) {
        if (t->description.empty())
            continue;
        if (visible.count(t->sourceAccountId) == 0 && visible.count(t->destinationAccountId) == 0)
            continue;
        auto& slot = slots[t->categoryId][rowKindOf(*t)][t->description];
        // The newest version wins; on equal stamps the one met first, the lower id.
        if (!slot || t->stamp > slot->stamp)
            slot = t;
    }

    auto root = std::make_shared<Node>(RowKind::kRoot, 0);
    for (const auto& [categoryId, byKind] : slots) {
        const std::shared_ptr<Category> category = storage_->getCategory(categoryId);
        for (const auto& [kind, byText] : byKind) {
            for (const auto& [text, transaction] : byText) {
                auto row = std::make_shared<Node>(kind, transaction->id);
                row->name = text;
                row->entry = category;
                root->children.push_back(std::move(row));
            }
        }
    }
    return root;
}

}  // namespace moxel
