#pragma once

// A date, or a time of day, in a cell. Values are date-times as the rows keep them: days since
// 1899-12-30 with the time of day as the fraction.

#include <QDateTime>
#include <functional>

#include "base/DayTime.h"
#include "kit/EditLink.h"

class QDateTimeEdit;

class TDateTimeEditLink : public kit::EditLink {
  public:
    using Commit = std::function<void(moxel::Node&, int column, double dateTime)>;
    TDateTimeEditLink(double value, bool timeOfDay, Commit onCommit);

    QWidget* prepare(kit::NodeTreeView& tree, moxel::Node& row, int column) override;
    bool end() override;
    bool isModified() const override;
    QDateTimeEdit* Picker() const { return picker_; }

    static QDateTime toQDateTime(double value);
    static double fromQDateTime(const QDateTime& value);

  private:
    double value_;
    bool timeOfDay_;
    Commit onCommit_;
    QDateTimeEdit* picker_ = nullptr;
};
