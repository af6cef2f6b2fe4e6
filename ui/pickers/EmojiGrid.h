#pragma once

// A pop-up grid of the emoji that the installed colour emoji font draws; a click hands the
// chosen emoji (one character, however many UTF-16 units it takes) to `picked` and closes the
// grid. Main thread only.

#include <QFrame>
#include <QString>
#include <QStringList>
#include <functional>

class QListWidget;

class TEmojiGrid : public QFrame {
  public:
    explicit TEmojiGrid(QWidget* parent);

    // The family the grid and the symbol edit draw emoji with.
    static QString FontFamily();
    // The emoji the font has a glyph for, in code point order.
    static QStringList Available();

    void PopupUnder(QWidget* widget);
    QListWidget* List() const { return list_; }
    std::function<void(const QString&)> picked;

  private:
    QListWidget* list_;
};
