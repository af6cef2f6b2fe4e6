#pragma once

// The dialog "Permissions" of one user: the user's rights as a table, one row per directory and
// one check box per right the directory offers. The user editor hands it a copy of the rights
// and takes the edited rights back on OK; the dialog stores nothing itself.

#include <QDialog>
#include <memory>

#include "store/Storage.h"

class QMenu;
class QPushButton;
class QToolButton;
class TDocument;
class TRightsTable;

class TFormUserPermissions : public QDialog {
    Q_OBJECT

  public:
    explicit TFormUserPermissions(QWidget* owner);
    ~TFormUserPermissions() override;

    bool Execute(const std::shared_ptr<TDocument>& document, const moxel::EntryAccessMap& rights);
    // After Execute returned true: one element per row, its flag bytes unchanged.
    moxel::EntryAccessMap GetPermissions() const;
    void ApplyTexts();
    // The translated name of a directory; empty for an id that is no directory.
    static QString DirectoryName(int64_t id);

    static constexpr const char* kSection = "UserPermissionsWindow";

    QToolButton* BtAdd;
    QToolButton* BtDelete;
    QToolButton* BtTranslation;
    QPushButton* BtOk;
    QPushButton* BtCancel;
    QMenu* DirectoriesMenu;
    TRightsTable* TreeView;

  private:
    void BtAddDirectoryClick(int64_t id);
    void BtDeleteClick();
    void TreeViewChange();

    std::shared_ptr<TDocument> document;
};
