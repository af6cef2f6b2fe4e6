#pragma once

// The window that lists the transactions behind one figure of another screen (a calendar day, a
// classification entry, a budget line, a report cell). The caller fixes the document, the period,
// the display currency, the filter and the settings section; the user then steps the period,
// groups, searches, adds, deletes and exports in the embedded register. While it is open the
// window alone receives the data-changed notification and reloads once per burst of changes
// that touch what it lists, after an open in-place edit ends; on closing it posts one, so that
// the screens behind it reload once.

#include <QDialog>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "base/DayTime.h"
#include "base/FilterItem.h"
#include "rows/Node.h"
#include "ui/common/PageBuild.h"
#include "ui/common/ViewStamp.h"

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;
class TDocument;
class TFrameTimeInterval;
class TFrameTransactions;
class TViewRefresh;
namespace kit {
class ButtonedEdit;
}

class TFormTransactions : public QDialog {
    Q_OBJECT

  public:
    explicit TFormTransactions(QWidget* owner);
    ~TFormTransactions() override;

    // A caption set before Execute stays; without one the window is called "Transactions".
    void Execute(std::shared_ptr<TDocument> document, const QString& section,
                 const std::vector<int>& extraTags, moxel::DayTime firstDay, moxel::DayTime lastDay,
                 int64_t currency, const moxel::FilterList& filter, bool alternativeDate);

    void ApplyTexts();
    void Reload();
    void ApplySearch();
    void ReloadDataClick();
    void BtAddClick();
    void BtDeleteClick();
    void BtExportClick();
    void BtCancelClick();
    // A change of the book was announced: reloads when what the window lists moved on.
    void Refresh();
    void OnSelectionChanged(const std::vector<moxel::Node*>& rows, const QString& totals);

    // The grouping the radio items give (the last checked one wins; none keeps the code).
    int64_t GroupBy() const { return groupBy_; }
    const std::shared_ptr<moxel::Node>& Rows() const { return rows_; }

    QWidget* TopPanel;
    QToolButton* BtGroup;
    QMenu* MenuGroup;
    QAction* BtNone;
    QAction* BtDate;
    QAction* BtCategories;
    QAction* BtPayees;
    QAction* BtFamily;
    QAction* BtProjects;
    QAction* BtIncomeExpense;
    QAction* BtTransfers;
    QAction* BtDescriptions;
    TFrameTimeInterval* FrameTimeInterval1;
    kit::ButtonedEdit* EdSearch;
    QWidget* RegisterPlace;
    std::shared_ptr<TFrameTransactions> Register;
    QWidget* BottomPanel;
    QToolButton* BtAdd;
    QToolButton* BtDelete;
    QToolButton* BtExport;
    QToolButton* BtTranslation;
    QLabel* LbTotalSelected;
    QPushButton* BtCancel;

  protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

  private:
    // The embedded register.
    void CreateRegister(const std::vector<int>& extraTags);
    std::set<int> VisibleColumnTags() const;
    void ShowRows();
    void SetRegisterDefaults(bool noClassifier, std::optional<moxel::DayTime> defaultDate);
    bool RegisterEditing() const;
    void FocusRegister();
    std::vector<int64_t> StampInputs() const;

    std::shared_ptr<TDocument> document;
    std::shared_ptr<moxel::Node> rows_;
    int64_t currency_ = 0;
    moxel::FilterList filter_;
    int64_t groupBy_ = 0;
    bool alternativeDate_ = false;
    QString section_;
    bool captionGiven_ = false;
    TViewRefresh* refresh_ = nullptr;
    TViewStamp stamp_{{moxel::EntryType::kBudget, moxel::EntryType::kSyncSettings}};
    PageBuild build_{this};
};
