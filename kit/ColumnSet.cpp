#include "kit/ColumnSet.h"

namespace kit {

int ColumnSet::add(ColumnSpec spec) {
    const int logical = count();
    if (beforeAdd_)
        beforeAdd_(logical);
    specs_.push_back(std::move(spec));
    if (afterAdd_)
        afterAdd_(logical);
    return logical;
}

int ColumnSet::tagOf(int logical) const {
    return logical >= 0 && logical < count() ? specs_[logical].tag : -1;
}

int ColumnSet::logicalOf(int tag) const {
    for (int i = 0; i < count(); ++i)
        if (specs_[i].tag == tag)
            return i;
    return -1;
}

void ColumnSet::setCaption(int tag, const QString& caption) {
    const int logical = logicalOf(tag);
    if (logical < 0)
        return;
    specs_[logical].caption = caption;
    if (captionChanged_)
        captionChanged_(logical);
}

std::set<int> ColumnSet::visibleTags() const {
    std::set<int> tags;
    for (const auto& spec : specs_)
        if (spec.visible)
            tags.insert(spec.tag);
    return tags;
}

}  // namespace kit
