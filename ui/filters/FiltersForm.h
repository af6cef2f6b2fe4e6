#pragma once

// The window "Filters": every saved filter of the books with its name, comment and favourite
// mark, searched by text, renamed, commented and marked in place, added and changed in the
// filter editor, deleted, with undo and redo. While open it alone hears notification 1.

#include <QDialog>
#include <cstdint>
#include <memory>

class QAction;
class QMenu;
class QPushButton;
class QToolButton;
class TDocument;
class TTreeViewHelper;

namespace kit {
class ButtonedEdit;
class NodeTreeView;
}  // namespace kit
namespace moxel {
class Node;
}

class TFormFilters : public QDialog {
    Q_OBJECT

  public:
    explicit TFormFilters(QWidget* owner);
    ~TFormFilters() override;

    void Execute(std::shared_ptr<TDocument> document);
    void ApplyTexts();
    void Reload();
    void FillTree();
    void UpdateButtons();

    void BtAddClick();
    void BtEditClick();
    void BtDeleteClick();
    void ActionUndoExecute();
    void ActionRedoExecute();
    void EdSearchChange();
    void EdSearchRightButtonClick();

    kit::NodeTreeView* TreeView;
    QToolButton* BtAdd;
    QToolButton* BtDelete;
    QToolButton* BtTranslation;
    kit::ButtonedEdit* EdSearch;
    QPushButton* BtCancel;
    QMenu* ContextMenu;
    QAction* BtMenuAdd;
    QAction* BtEdit;
    QAction* BtMenuDelete;
    QAction* ActionUndo;
    QAction* ActionRedo;

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    moxel::Node* focusedFilter() const;

    std::shared_ptr<TDocument> document;
    std::shared_ptr<moxel::Node> root;
    std::shared_ptr<TTreeViewHelper> editHelper;
    int64_t rememberedId = 0;
};
