#include "kit/ImageList.h"

namespace kit {

int ImageList::add(const QString& name, const QIcon& icon) {
    icons_.push_back(icon);
    const int number = count() - 1;
    if (!name.isEmpty())
        numbers_.insert(name, number);
    return number;
}

QIcon ImageList::icon(int number) const {
    return number >= 0 && number < count() ? icons_[static_cast<size_t>(number)] : QIcon();
}

QIcon ImageList::icon(const QString& name) const {
    const auto it = numbers_.constFind(name);
    return it == numbers_.cend() ? QIcon() : icons_[static_cast<size_t>(*it)];
}

}  // namespace kit
