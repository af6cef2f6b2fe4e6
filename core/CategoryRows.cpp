// The classifier rows of the reports: one row per classifier, linked into the trees of the five
// directories.

#include <set>
#include <vector>

#include "Categories.h"
#include "RowLinks.h"

namespace moxel {

namespace {

int64_t parentOf(const Node& row) {
    const auto* category = dynamic_cast<const Category*>(row.entry.get());
    return category ? category->parentId : 0;
}

bool isDirectory(int64_t id) {
    return id == CategoryDirectory::kCategories || id == CategoryDirectory::kTags ||
           id == CategoryDirectory::kFamilyMembers || id == CategoryDirectory::kPayees ||
           id == CategoryDirectory::kProjects;
}

}  // namespace

std::map<int64_t, Node::Ptr> Categories::nodeMap() const {
    std::map<int64_t, Node::Ptr> rows;
    for (const auto& entry : storage_->listEntries(EntryType::kCategory, storage_->actingUser())) {
        if (std::dynamic_pointer_cast<Category>(entry))
            rows.emplace_hint(rows.end(), entry->id, std::make_shared<Node>(entry));
    }
    return rows;
}

std::shared_ptr<Node> Categories::buildTree(int64_t dimension,
                                            std::map<int64_t, Node::Ptr>& rows) const {
    // Rows for the ancestors that have none yet (a removed parent, say), as far as the user may
    // view them.
    Storage::BatchRights rights(*storage_, storage_->actingUser(), kAccessView);
    std::vector<int64_t> ids;
    ids.reserve(rows.size());
    for (const auto& [id, row] : rows) ids.push_back(id);
    for (int64_t id : ids) {
        std::set<int64_t> met{id};
        int64_t parent = parentOf(*rows[id]);
        while (!isDirectory(parent) && parent != 0 && rows.count(parent) == 0 &&
               met.insert(parent).second) {
            auto stored = storage_->getCategory(parent);
            if (!stored || rights.denied(stored, false))
                break;
            rows.emplace(parent, std::make_shared<Node>(stored));
            parent = stored->parentId;
        }
    }

    // Rows on a loop of parents, or below one, are linked nowhere.
    const std::set<int64_t> looped = RowsOnParentLoops(rows, parentOf);

    auto root = std::make_shared<Node>(0, 0);
    for (const auto& [id, row] : rows) {
        if (looped.count(id) != 0)
            continue;
        const int64_t parent = parentOf(*row);
        if (auto it = rows.find(parent); it != rows.end()) {
            it->second->children.push_back(row);
        } else if (parent == dimension || (dimension == 0 && isDirectory(parent))) {
            root->children.push_back(row);
        }
    }
    return root;
}

}  // namespace moxel
