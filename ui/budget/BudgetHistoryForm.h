#pragma once

// One budget period by period: each month, quarter or year of its history with the actual
// amount against the plan and a progress bar, the plan of one period typed in place, and the
// transactions of the focused period in an embedded register. While open it takes the change
// notification for itself and reloads on each. Main thread only.

#include <QDialog>
#include <cstdint>
#include <memory>

#include "plans/Budget.h"
#include "rows/Node.h"

class QComboBox;
class QLabel;
class QPushButton;
class QSplitter;
class QToolButton;
class TDocument;
class TFrameTransactions;
namespace kit {
class ButtonedEdit;
class EditLink;
class NodeTreeView;
struct CellPaint;
}  // namespace kit

class TFormBudgetHistory : public QDialog {
    Q_OBJECT

  public:
    static constexpr const char* kSection = "BudgetHistoryWindow";

    // The bar of one period: its length (the largest amount of the history gets the whole
    // width, every bar at least a tenth), the green and the second fractions of that length.
    struct Bar {
        double length = 0, filled = 0, second = 0;
    };
    static Bar PeriodBar(double actual, double planned, double largest);

    explicit TFormBudgetHistory(QWidget* owner);
    ~TFormBudgetHistory() override;

    // Shows budget `budgetId` by interval 0 month, 1 quarter, 2 year.
    void Execute(std::shared_ptr<TDocument> document, int64_t budgetId, int interval,
                 bool amortization, bool alternativeDate);
    void ApplyTexts();
    void Reload();
    void ShowPeriodTransactions();
    void OnAmountEdited(moxel::Node& row, const QString& text, double amount);
    QString PeriodHint(const moxel::Node& row) const;

    const std::shared_ptr<moxel::Node>& PeriodRows() const { return periodRows_; }
    int KeptRowIndex = -1;

    QWidget* TopPanel;
    QComboBox* CBInterval;
    kit::ButtonedEdit* EdSearch;
    QWidget* LeftPanel;
    kit::NodeTreeView* TreeView;
    QLabel* LbAverage;
    QLabel* LbAverageValue;
    QSplitter* Splitter1;
    QWidget* MainPanel;
    TFrameTransactions* Register = nullptr;
    QToolButton* BtAdd;
    QToolButton* BtDelete;
    QToolButton* BtExport;
    QToolButton* BtTranslation;
    QPushButton* BtEdit;
    QPushButton* BtCancel;

  public slots:
    void reject() override;

  private:
    void DrawPeriod(kit::CellPaint& cell);
    std::unique_ptr<kit::EditLink> CreateEditor(moxel::Node& row);
    void TreeViewChange();
    int Interval() const;

    std::shared_ptr<TDocument> document_;
    int64_t budgetId_ = 0;
    moxel::Budget budget_;
    bool amortization_ = false;
    bool alternativeDate_ = false;
    std::shared_ptr<moxel::Node> periodRows_;
};
