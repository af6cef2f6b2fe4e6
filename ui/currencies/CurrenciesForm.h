#pragma once

// The window "Currencies": every currency of the books with its name, code and symbol, a check
// box for enabled and the house mark on the user's default. Adds, edits, deletes (not what is
// still used), enables and disables, makes the default, undoes and redoes, searches, and fetches
// the currency list from the cloud. While open it alone hears notification 1.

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
namespace MoxelCloud {
class TDownloadCurrenciesThread;
}

class TFormCurrencies : public QDialog {
    Q_OBJECT

  public:
    explicit TFormCurrencies(QWidget* owner);
    ~TFormCurrencies() override;

    void Execute(std::shared_ptr<TDocument> document);
    void ApplyTexts();
    void Reload();
    void FillTree();
    void UpdateButtons();
    void OnDownloadDone(MoxelCloud::TDownloadCurrenciesThread& answer);

    void BtAddClick();
    void BtEditClick();
    void BtDeleteClick();
    void BtSetDefaultClick();
    void BtDownloadClick();
    void ActionUndoExecute();
    void ActionRedoExecute();
    void EdSearchChange();
    void EdSearchRightButtonClick();

    // Whether a currency-list download is under way (a second click is ignored meanwhile).
    bool IsDownloading() const { return downloading_; }

    kit::NodeTreeView* TreeView;
    QToolButton* BtAdd;
    QToolButton* BtDelete;
    QToolButton* BtDownload;
    QToolButton* BtTranslation;
    kit::ButtonedEdit* EdSearch;
    QPushButton* BtCancel;
    QMenu* ContextMenu;
    QAction* BtSetDefault;
    QAction* BtMenuAdd;
    QAction* BtEdit;
    QAction* BtMenuDelete;
    QAction* ActionUndo;
    QAction* ActionRedo;

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    moxel::Node* focusedCurrency() const;
    void TreeViewChecked(moxel::Node& row, bool checked);

    std::shared_ptr<TDocument> document;
    std::shared_ptr<moxel::Node> root;
    std::shared_ptr<TTreeViewHelper> editHelper;
    int64_t rememberedId = 0;
    bool downloading_ = false;
};
