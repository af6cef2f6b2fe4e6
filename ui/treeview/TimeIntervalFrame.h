#pragma once

// The period selector: a button showing the period with a menu of presets, and arrows to the
// previous and the next period. The host reads Interval when OnChange tells it of a change.

#include <QWidget>
#include <functional>
#include <memory>

#include "base/TimeInterval.h"

class QMenu;
class QAction;
class QPushButton;
class QToolButton;
class TDocument;

class TFrameTimeInterval : public QWidget {
    Q_OBJECT

  public:
    explicit TFrameTimeInterval(QWidget* owner);

    // Texts under the host's context: the frame has none of its own.
    void ApplyTexts(const QString& context);
    void SetDocument(std::shared_ptr<TDocument> document);
    void IntervalChanged();

    moxel::TimeInterval Interval;
    std::function<void()> OnChange;

    QToolButton* BtBack;
    QToolButton* BtNext;
    QPushButton* BtInterval;
    QMenu* IntervalMenu;
    QAction* BtIntervalDay;
    QAction* BtIntervalWeek;
    QAction* BtIntervalMonth;
    QAction* BtIntervalQuarter;
    QAction* BtIntervalYear;
    QAction* BtIntervalAll;
    QAction* BtIntervalCustom;

  private:
    void ShowCaption();
    int FirstDayOfWeek() const;
    void Custom();

    std::shared_ptr<TDocument> document;
};
