#pragma once

// The window "User accounts": the users of the open book as a tree. Add a user below the
// focused one, edit, delete, move users under another user (drag and drop, "Move to root"),
// rename or comment in place, undo and redo. It says plainly when the built-in user has no
// password, and asks for one before another user is added. While it is open it takes notification 1, so every
// change reloads it; it gives it back and posts it once when it closes.

#include <QDialog>
#include <memory>
#include <set>

#include "kit/TreeTypes.h"
#include "rows/Node.h"

class QAction;
class QLabel;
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

    // Shown while the built-in user has no password.
    QLabel* LbOpenAdministrator;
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
    // Before a user is added while the built-in user has no password: asks for one, once while
    // the window is open; the user may decline, told what that leaves open.
    void AskAdministratorPassword();

    std::shared_ptr<TDocument> document;
    std::shared_ptr<moxel::Node> root;
    std::shared_ptr<TTreeViewHelper> editHelper;
    std::set<int64_t> selectedIds;
    int64_t focusedId = 0;
    bool passwordDeclined_ = false;
};
