/*
 * Keeps a view's columns in creation order, finds them by index or tag, and reports additions and
 * caption changes through optional callbacks.
 */
#include "kit/ColumnSet.h"

namespace kit {

int ColumnSet::add(ColumnSpec column) {
    const int logical = count();
    // Runs while count() still excludes the new column; afterAdd_ follows once it is stored.
    if (beforeAdd_)
        beforeAdd_(logical);
    columns_.push_back(std::move(column));
    if (afterAdd_)
        afterAdd_(logical);
    return logical;
}

int ColumnSet::tagOf(int logical) const {
    return logical >= 0 && logical < count() ? columns_[logical].tag : -1;
}

// If two columns share a tag, the one created first is found.
int ColumnSet::logicalOf(int tag) const {
    for (int i = 0; i < count(); ++i)
        if (columns_[i].tag == tag)
            return i;
    return -1;
}

void ColumnSet::setCaption(int tag, const QString& caption) {
    const int logical = logicalOf(tag);
    if (logical < 0)
        return;
    columns_[logical].caption = caption;
    if (captionChanged_)
        captionChanged_(logical);
}

std::set<int> ColumnSet::visibleTags() const {
    std::set<int> tags;
    for (const auto& column : columns_)
        if (column.visible)
            tags.insert(column.tag);
    return tags;
}

}  // namespace kit
