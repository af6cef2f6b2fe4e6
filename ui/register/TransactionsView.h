#pragma once

// The transactions page of the accounting view: a register with a tool bar to group its rows
// and show future transactions, a search box that narrows the rows already built, Add and Delete
// buttons and the totals of the selection. The accounting view hands it the document, the
// filter list and the display currency; the page reloads only then, or on a menu choice.

#include <QWidget>
#include <memory>

#include "base/FilterItem.h"
#include "rows/Node.h"
#include "ui/common/PageBuild.h"

class QAction;
class QLabel;
class QMenu;
class QToolButton;
class TDocument;
class TFrameTransactions;
namespace kit {
class ButtonedEdit;
}

class TFrameTransactionsView : public QWidget {
    Q_OBJECT

  public:
    explicit TFrameTransactionsView(QWidget* owner = nullptr);
    ~TFrameTransactionsView() override;

    void SetDocument(std::shared_ptr<TDocument> document);
    void ApplyTexts();
    void SetFilter(const moxel::FilterList& filters, int64_t currencyId);
    void Print();

    void BtAddClick();
    void BtDeleteClick();
    void BtReloadDataClick();

    std::shared_ptr<TFrameTransactions> Register() const { return register_; }
    QToolButton *BtView, *BtGroup, *BtAdd, *BtDelete, *BtTranslation, *BtExport;
    QMenu *MenuView, *MenuGroup;
    QAction *BtNone, *BtDate, *BtCategories, *BtPayees, *BtFamily, *BtProjects, *BtDescriptions,
        *BtIncomeExpense, *BtTransfers, *BtFutureTransactions;
    kit::ButtonedEdit* EdSearch;
    QLabel* LbTotalSelected;

  protected:
    bool event(QEvent* event) override;

  private:
    void Reload();
    void ApplySearch();
    // Shows the rows as they were narrowed and totalled.
    void ShowRows();
    // Whether the register shows its share column: the share texts are made only then.
    bool ShareTexts() const;

    std::shared_ptr<TFrameTransactions> register_;
    std::shared_ptr<TDocument> document;
    std::shared_ptr<moxel::Node> rows_;
    PageBuild build_{this};
    moxel::FilterList filters_;
    int64_t currencyId_ = 0;
    int64_t groupBy_ = 0;
};
