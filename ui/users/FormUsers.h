#pragma once

// The window "User accounts": the users of the open book as a tree. Add a user below the
// focused one, edit, delete, move users under another user (drag and drop, "Move to root"),
// rename or comment in place, undo and redo. While it is open it takes notification 1, so every
// change reloads it; it gives it back and posts it once when it closes.

#include <QDialog>
#include <memory>
#include <set>

#include "kit/TreeTypes.h"
#include "rows/Node.h"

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

class TFormUsers : public QDialog {
    Q_OBJECT

  public:
    explicit TFormUsers(QWidget* owner);
    ~TFormUsers() override;

    void Execute(const std::shared_ptr<TDocument>& document);
    Q_INVOKABLE void ApplyTexts();
    void Reload();

    // The commands (also the buttons, the context menu and the keys).
    void BtAddClick();
    void BtEditClick();
    void BtDeleteClick();
    void BtMoveToRootClick();
    void ActionUndoExecute();
    void ActionRedoExecute();
    // Places the selected users (ids in `rows`) under `target` (null: at the top), as a drop.
    void MoveUsers(const std::vector<kit::RowRef>& rows, const moxel::Node* target);

    static constexpr const char* kSection = "UsersWindow";

    kit::NodeTreeView* TreeView;
    QToolButton* BtAdd;
    QToolButton* BtDelete;
    QToolButton* BtTranslation;
    kit::ButtonedEdit* EdSearch;
    QPushButton* BtCancel;
    QMenu* ContextMenu;
    QAction* BtMoveToRoot;
    QAction* BtMenuAdd;
    QAction* BtEdit;
    QAction* BtMenuDelete;
    QAction* ActionUndo;
    QAction* ActionRedo;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void FillTree();
    void UpdateMenuState();
    bool IsLoggedIn(int64_t id) const;

    std::shared_ptr<TDocument> document;
    std::shared_ptr<moxel::Node> root;
    std::shared_ptr<TTreeViewHelper> editHelper;
    std::set<int64_t> selectedIds;
    int64_t focusedId = 0;
};
