#pragma once

// The list of scheduled transactions and templates: search, add, edit, copy, delete, the user's
// default template, and undo and redo, while it takes notification 1 for itself. Main thread only.

#include <QDialog>
#include <memory>

#include "rows/Node.h"

class QAction;
class QPushButton;
class QToolButton;
class TDocument;
class TTreeViewHelper;
namespace kit {
class ButtonedEdit;
class NodeTreeView;
}  // namespace kit

class TFormTemplates : public QDialog {
    Q_OBJECT

  public:
    explicit TFormTemplates(QWidget* owner);
    ~TFormTemplates() override;

    void Execute(std::shared_ptr<TDocument> document);
    void ApplyTexts();
    void Reload();

    void BtAddClick();
    void BtEditClick();
    void BtCopyClick();
    void BtDeleteClick();
    void BtSetDefaultTemplateClick();
    void ActionUndoExecute();
    void ActionRedoExecute();

    QToolButton *BtAdd, *BtDelete, *BtTranslation;
    kit::ButtonedEdit* EdSearch;
    QPushButton* BtCancel;
    kit::NodeTreeView* TreeView;
    QAction *ActionUndo, *ActionRedo, *BtSetDefault, *BtMenuAdd, *BtCopy, *BtEdit, *BtMenuDelete;
    int64_t FocusedRowId = 0;

  private:
    void ShowRows();
    void UpdateButtons();
    void OpenEditor(int64_t id, bool copy);

    std::shared_ptr<TDocument> document;
    std::shared_ptr<moxel::Node> RootRow;
    std::shared_ptr<TTreeViewHelper> EditHelper;
};
