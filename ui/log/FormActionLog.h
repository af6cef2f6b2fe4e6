#pragma once

// The action log: every stored version of every entry (each add, edit and delete ever saved)
// with who made it, when, the kind of change and the fields it stored; for the whole book, one
// entry or one user's changes, flat or grouped by day or by user. Revoke and restore single
// versions, open the changed entry in its editor, undo and redo, export as CSV and clear the
// history. While it is open it takes notification 1, so every change reloads it.

#include <QDialog>
#include <memory>
#include <set>

#include "rows/Node.h"

class QAction;
class QActionGroup;
class QMenu;
class QPushButton;
class QToolButton;
class TDocument;
class TFrameTimeInterval;
namespace kit {
class NodeTreeView;
struct CellPaint;
}  // namespace kit

class TFormActionLog : public QDialog {
    Q_OBJECT

  public:
    explicit TFormActionLog(QWidget* owner);
    ~TFormActionLog() override;

    // `userFilter` 0: every user; `entryId` 0: every entry; a non-empty title is added to the
    // caption.
    void Execute(const std::shared_ptr<TDocument>& document, int64_t userFilter, int64_t entryId,
                 const QString& title);
    Q_INVOKABLE void ApplyTexts();
    void Reload();
    // The text of a row's cell as shown, drawn and exported.
    QString CellText(const moxel::Node& row, int tag) const;
    // Writes the shown log to a CSV file (see ExportTo); false when it cannot be written.
    bool ExportTo(const QString& path) const;

    // The commands of the window (also its menus, buttons and keys).
    void BtRevokeClick();
    void BtRestoreClick();
    void BtEditClick();
    void ActionUndoExecute();
    void ActionRedoExecute();
    void BtExportClick();
    void BtClearClick();

    static constexpr const char* kSection = "ActionLogWindow";

    QToolButton* BtView;
    QToolButton* BtGroup;
    QMenu* MenuView;
    QMenu* MenuGroup;
    QAction* BtNone;
    QAction* BtDate;
    QAction* BtUserAccounts;
    QMenu* BtEntryType;
    QMenu* BtAction;
    QAction* BtVoided;
    TFrameTimeInterval* FrameTimeInterval1;
    kit::NodeTreeView* TreeView;
    QMenu* ContextMenu;
    QAction* BtRevoke;
    QAction* BtRestore;
    QToolButton* BtExport;
    QToolButton* BtTranslation;
    QPushButton* BtClear;
    QPushButton* BtCancel;
    QAction* ActionUndo;
    QAction* ActionRedo;

  private:
    void FillTree();
    void UpdateMenuState();
    void BtReloadDataClick();
    void Mark(bool revoke);
    void PaintCell(kit::CellPaint& cell);
    QString Hint(const moxel::Node& row, int tag) const;
    void EnsureTextCells(int tag);
    QAction* AddRadio(QMenu* menu, QActionGroup* group, const char* name, int value);

    std::shared_ptr<TDocument> document;
    std::shared_ptr<moxel::Node> root;
    size_t rootRows = 0;  // rows below root
    std::set<int64_t> expandedIds;
    int64_t userFilter = 0;
    int64_t entryId = 0;
    int groupBy = 0;
    int entryTypeFilter = 0;
    int actionFilter = -1;
    QString baseCaption;
    QActionGroup* entryTypes;
    QActionGroup* actions;
    QActionGroup* groups;
};
