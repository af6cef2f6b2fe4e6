#include "PickerRows.h"

#include <QCollator>
#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "Accounts.h"
#include "Budgets.h"
#include "Categories.h"
#include "DataBase.h"
#include "Document.h"
#include "Loans.h"

namespace PickerRows {

namespace {

// Rows for the entries, linked by parent id; an entry whose parent is not among them (or that
// a loop of parents would put below itself) goes to the top.
template <class EntryPtr>
std::shared_ptr<moxel::Node> treeOf(const std::vector<EntryPtr>& entries) {
    auto root = std::make_shared<moxel::Node>(moxel::RowKind::kRoot, 0);
    std::map<int64_t, std::shared_ptr<moxel::Node>> rows;
    std::map<int64_t, int64_t> parents;
    for (const auto& entry : entries) {
        rows[entry->id] = std::make_shared<moxel::Node>(entry);
        parents[entry->id] = entry->parentId;
    }
    const auto underItself = [&parents](int64_t id) {
        std::set<int64_t> seen{id};
        for (int64_t at = parents[id]; parents.count(at); at = parents[at])
            if (!seen.insert(at).second)
                return true;
        return false;
    };
    for (const auto& entry : entries) {
        const auto parent = rows.find(entry->parentId);
        const bool top = parent == rows.end() || underItself(entry->id);
        moxel::Node& holder = top ? *root : *parent->second;
        holder.children.push_back(rows[entry->id]);
    }
    return root;
}

}  // namespace

QString DisplayName(const moxel::Node& row) {
    return QString::fromStdString(row.entry ? row.entry->name() : row.name);
}

int CompareNames(const QString& a, const QString& b) {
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
    std::vector<moxel::Node*> work{&root};
    while (!work.empty()) {
        moxel::Node* row = work.back();
        work.pop_back();
        row->children.sort([](const auto& a, const auto& b) {
            return CompareNames(DisplayName(*a), DisplayName(*b)) < 0;
        });  // std::list::sort is stable
        for (const auto& child : row->children) work.push_back(child.get());
    }
}

std::shared_ptr<moxel::Node> Accounts(const moxel::DataBase& db) {
    return treeOf(db.accounts->listVisible());
}

std::shared_ptr<moxel::Node> Categories(const moxel::DataBase& db, int64_t directory) {
    auto all = treeOf(db.categories->list());
    if (directory == 0)
        return all;
    auto root = std::make_shared<moxel::Node>(moxel::RowKind::kRoot, 0);
    for (const auto& top : all->children)
        if (top->entry && top->entry->parentId == directory)
            root->children.push_back(top);
    return root;
}

std::shared_ptr<moxel::Node> Loans(const moxel::DataBase& db) {
    auto root = std::make_shared<moxel::Node>(moxel::RowKind::kRoot, 0);
    for (const auto& loan : moxel::listLoans(*db.storage))
        if (!loan->isPaid)
            root->children.push_back(std::make_shared<moxel::Node>(loan));
    return root;
}

std::shared_ptr<moxel::Node> FiltersSets(const moxel::DataBase& db) {
    auto root = std::make_shared<moxel::Node>(moxel::RowKind::kRoot, 0);
    for (const auto& set : moxel::listFiltersSets(*db.storage))
        root->children.push_back(std::make_shared<moxel::Node>(set));
    return root;
}

std::function<kit::SearchController::Loaded(int)> Loader(
    std::shared_ptr<TDocument> document,
    std::function<std::shared_ptr<moxel::Node>(const TDocument&)> build) {
    return [document = std::move(document), build = std::move(build)](int) {
        kit::SearchController::Loaded loaded{std::make_shared<moxel::Node>(0, 0), {}};
        if (document) {
            const auto lock = document->storage->readLock();
            loaded.tree = build(*document);
        }
        return loaded;
    };
}

}  // namespace PickerRows
