/*
 * Builds the pickers' row trees from the model and wraps the builders as loader functions.
 * Accounts and Categories take the model's rows and lift out those the user may not see;
 * Categories then sorts what is left. The loaders hold the read lock only while the model is read
 * and release it before they return.
 */
#include "ui/pickers/PickerRows.h"

#include <QCollator>
#include <set>
#include <vector>

#include "accounts/Accounts.h"
#include "accounts/Categories.h"
#include "base/DayTime.h"
#include "book/DataBase.h"
#include "book/Users.h"
#include "rows/RowCells.h"
#include "services/Document.h"
#include "transactions/Transactions.h"
#include "ui/common/GivingWay.h"

namespace PickerRows {

namespace {

// The model keeps a nameless row for an ancestor the user may not view, so that the rows below
// it keep their place on its pages. A picker must not offer it (a pick would choose an entry the
// user may not see): its children move up into its place, in their order.
void liftUnlisted(moxel::Node& root, int64_t kind, const std::set<int64_t>& listed) {
    // An explicit stack in place of recursion, so a deep tree cannot exhaust the call stack. The
    // plain pointers stay valid because only rows that remain in the tree are pushed.
    std::vector<moxel::Node*> work{&root};
    while (!work.empty()) {
        moxel::Node* row = work.back();
        work.pop_back();
        auto& children = row->children;
        for (auto it = children.begin(); it != children.end();) {
            // A share of its own, since erasing the row from the list could otherwise free it
            // while its children are being copied. With A unlisted and holding B and C, the list
            // A, D becomes B, C, D and the loop goes on at B; a childless A just disappears.
            const moxel::Node::Ptr child = *it;
            // Rows of another kind are kept whatever their id, as the listed ids say nothing about
            // them.
            if (child->kind != kind || listed.count(child->id) != 0) {
                work.push_back(child.get());
                ++it;
                continue;
            }
            // The lifted rows are looked at next: an unlisted one among them goes too.
            it = children.insert(children.erase(it), child->children.begin(),
                                 child->children.end());
        }
    }
}

}  // namespace

QString DisplayName(const moxel::Node& row) {
    return QString::fromStdString(moxel::RowCells::DisplayName(row));
}

int CompareNames(const QString& a, const QString& b) {
    // Settles the case of exactly one empty name; two empty ones go on to the collator and compare
    // equal.
    if (a.isEmpty() != b.isEmpty())
        return a.isEmpty() ? -1 : 1;
    // QCollator is not thread-safe: one per thread.
    thread_local QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator.compare(a, b);
}

void SortChildren(moxel::Node& root) {
    moxel::RowCells::SortChildren(
        root, moxel::SortOrder::kAscending, [](std::string_view a, std::string_view b) {
            // The views carry a length and need not end in a zero byte, so the size is passed
            // along.
            return CompareNames(QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size())),
                                QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size())));
        });
}

std::shared_ptr<moxel::Node> Accounts(const moxel::DataBase& db, int32_t endDay,
                                      moxel::Accounts::Balances withBalances) {
    auto root = db.accounts->readAccountRows(endDay, moxel::TotalRow::kLeftOut, withBalances);
    liftUnlisted(*root, moxel::EntryType::kAccount, db.accounts->VisibleIds());
    return root;
}

std::shared_ptr<moxel::Node> Categories(const moxel::DataBase& db, int64_t directory) {
    auto root =
        db.categories->readCategoryRows(directory, 0, 0, moxel::DayTime::today(), {});
    std::set<int64_t> listed;
    // The end is only a hint: it makes inserting quick when the ids come in ascending order, and
    // any other order still gives a correct set.
    for (const auto& category : db.categories->list()) listed.insert(listed.end(), category->id());
    liftUnlisted(*root, moxel::EntryType::kCategory, listed);
    // Has to follow the lifting, which mixes rows of two levels. If an unlisted M between B and N
    // holds A and Z, lifting gives B, A, Z, N, and sorting makes that A, B, N, Z.
    SortChildren(*root);
    return root;
}

std::shared_ptr<moxel::Node> Users(const moxel::DataBase& db) {
    auto root = db.users ? db.users->tree(0) : nullptr;
    // Callers get a root in every case, an empty one when there are no users to read.
    return root ? root : std::make_shared<moxel::Node>(0, 0);
}

std::function<kit::SearchController::Loaded(int)> Loader(
    std::shared_ptr<TDocument> document,
    std::function<std::shared_ptr<moxel::Node>(const TDocument&)> build) {
    // The function owns its share of the document, so a load still running keeps the document
    // alive after the picker is gone.
    return [document = std::move(document), build = std::move(build)](int) {
        // The empty root is the answer unless a build replaces it.
        kit::SearchController::Loaded loaded{std::make_shared<moxel::Node>(0, 0), {}};
        if (document)
            RunGivingWay(*document->storage, [&] {
                const auto lock = document->storage->readLock();
                loaded.tree = build(*document);
            });
        return loaded;
    };
}

std::function<kit::SearchController::Loaded(int)> SuggestionsLoader(
    std::shared_ptr<TDocument> document) {
    return [document = std::move(document)](int) {
        kit::SearchController::Loaded loaded{std::make_shared<moxel::Node>(0, 0), {}, {}};
        if (!document)
            return loaded;
        std::shared_ptr<const moxel::SuggestionList> list;
        RunGivingWay(*document->storage, [&] {
            const auto lock = document->storage->readLock();
            list = document->transactions->buildDescriptionSuggestions();
        });
        // The visitor captures its own share of the list, which keeps it alive for as long as the
        // result is walked, well after the lock is released.
        loaded.list = {list->size(), [list](const std::function<void(const moxel::Node&)>& visit) {
                           list->forEach(visit);
                       }};
        return loaded;
    };
}

}  // namespace PickerRows
