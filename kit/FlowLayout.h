#pragma once

#include <QLayout>
#include <QList>

namespace kit {

// Lays its widgets out in rows, left to right, wrapping to a new row when one is full; the
// height follows the width. The order of the items is the order of the conditions a filter bar
// reads back, so a removed widget must be taken out at once (takeAt or removeWidget), not left
// for deleteLater.
class FlowLayout : public QLayout {
  public:
    explicit FlowLayout(QWidget* parent = nullptr, int spacing = 4);
    ~FlowLayout() override;

    QList<QWidget*> widgets() const;

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override { return minimumSize(); }
    void setGeometry(const QRect& rect) override;

  private:
    int place(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> items_;
};

}  // namespace kit
