#pragma once

// The Categories page of the accounting view: one of the five classification lists (categories,
// payees, family members, projects, tags) as a tree with the amount, share, quantity and total of
// the transactions of the view's filter and period, in the display currency. The user searches,
// narrows to favourites, sorts, resizes, reorders and hides columns, expands branches (kept per
// user), prints, exports, and edits the list: add, edit, delete, move to root, drag onto another
// entry, rename and mark favourites in place, and open an entry's transactions.

#include <QWidget>
#include <cstdint>
#include <memory>
#include <set>

#include "base/FilterItem.h"
#include "kit/Color.h"
#include "rows/Node.h"
#include "ui/common/PageBuild.h"

class QAction;
class QActionGroup;
class QMenu;
class QToolBar;
class QToolButton;
class TDocument;
class TTreeViewHelper;
namespace kit {
class ButtonedEdit;
class NodeTreeView;
struct CellPaint;
struct DropInfo;
}  // namespace kit

class QLabel;

class TFrameCategories : public QWidget {
    Q_OBJECT

  public:
    static constexpr const char* kSection = "CategoriesFrame";

    explicit TFrameCategories(QWidget* owner);
    ~TFrameCategories() override;

    // The accounting view's operations. SetDocument does not fill the list; SetFilter does.
    void SetDocument(std::shared_ptr<TDocument> document);
    void SetFilter(const moxel::FilterList& filter, int64_t currency);
    void ApplyTexts();
    void Print();

    void Reload();
    void FillTree();
    void UpdateButtons();

    // The colour of a cell by its column: amount and share green when the amount is positive,
    // the total green from 0 up and red below.
    static TColor CellColor(const moxel::Node& row, int tag);
    // The currencies (Currencies::missingRateBit) the cell's sum took without a rate, which it
    // marks; 0 for none.
    static uint32_t WithoutRate(const moxel::Node& row, int tag);
    // The filter item kind of a list's entries: 4 → 1, 6 → 2, 7 → 3, 5 → 4, 11 → 5.
    static int32_t FilterKindOf(int64_t directoryKind);

    // --- commands ---
    void BtAddClick();
    void BtMenuAddClick();
    void BtEditClick();
    void BtDeleteClick();
    void BtMoveToRootClick();
    void BtShowTransactionsClick();
    void BtExpandClick();
    void BtCollapseClick();
    void BtExportClick();
    void BtFavoritesClick();
    void TreeViewDblClick();
    void TreeViewDragDrop(const kit::DropInfo& drop);
    void SetDirectoryKind(int64_t kind);

    int64_t DirectoryKind() const { return kind_; }
    const std::shared_ptr<moxel::Node>& RootRow() const { return root_; }

    QWidget* TopPanel;
    QToolBar* SettingsToolBar;
    QToolButton* BtView;
    QMenu* ViewMenu;
    QAction* BtFavorites;
    QActionGroup* ListButtons;
    QAction* BtCategories;
    QAction* BtPayees;
    QAction* BtFamily;
    QAction* BtProjects;
    QAction* BtTags;
    kit::ButtonedEdit* EdSearch = nullptr;
    kit::NodeTreeView* TreeView = nullptr;
    // Over an empty list: why it is empty (nothing matches the search, no favourite, no entry).
    QLabel* LbEmpty;
    QWidget* BottomPanel;
    QToolButton* BtAdd;
    QToolButton* BtDelete;
    QToolButton* BtExport;
    QToolButton* BtTranslation;
    QMenu* ContextMenu;
    QAction* BtShowTransactions;
    QAction* BtMoveToRoot;
    QAction* BtExpand;
    QAction* BtCollapse;
    QAction* BtMenuAdd;
    QAction* BtEdit;
    QAction* BtMenuDelete;

    moxel::FilterList Filter;
    int64_t DisplayCurrency = 0;

  protected:
    bool event(QEvent* event) override;
    // The list buttons keep to their bar: on a narrow page or at a large font they show their
    // pictures only, the captions as hints.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void DrawCell(kit::CellPaint& cell);
    void TreeViewChange();
    void SetExpanded(moxel::Node* row, bool expanded);
    // The selected rows of the list's entries, in tree order.
    std::vector<moxel::Node*> SelectedEntries() const;
    moxel::Node* FocusedEntry() const;
    // Runs the change as one action of `kind`; an action that stored nothing leaves no undo
    // step, and a refusal is reported.
    void StoreChange(int actionKind, const std::function<bool()>& change);
    void ReportRefusal();
    void FitToolBar();
    void UpdateEmptyNote();
    // A build's rows (Reload), their cells filled for the shown columns, into the tree.
    void ShowRows(std::shared_ptr<moxel::Node> root);

    std::shared_ptr<TDocument> document;
    std::shared_ptr<moxel::Node> root_;
    std::shared_ptr<TTreeViewHelper> editHelper_;
    int64_t kind_ = 4;
    std::set<int64_t> selectedIds_;
    int64_t focusId_ = 0;
    // On a large book the rows are built on a worker.
    PageBuild build_{this};
};
