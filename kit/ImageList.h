#pragma once

#include <QHash>
#include <QIcon>
#include <QString>
#include <vector>

namespace kit {

// Square images of one size, addressed by number (entry icons) or by name (buttons).
class ImageList {
  public:
    explicit ImageList(int size) : size_(size) {}

    int size() const { return size_; }
    int count() const { return static_cast<int>(icons_.size()); }

    // Appends an image; returns its number.
    int add(const QString& name, const QIcon& icon);
    // A null icon when there is no such image.
    QIcon icon(int number) const;
    QIcon icon(const QString& name) const;

  private:
    int size_;
    std::vector<QIcon> icons_;
    QHash<QString, int> numbers_;
};

}  // namespace kit
