#pragma once

// Changes many transactions at once: every field starts empty, which leaves it alone; OK writes
// the fields the user filled in (or set to "none") into every selected transaction, a scheduled
// occurrence's template, and a selected split's members. A transaction none of whose fields
// change is not stored again. All of it is one action, checked whole first. Main thread only.

#include <QDialog>
#include <array>
#include <memory>
#include <set>
#include <vector>

#include "rows/Node.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class TAccountSearchController;
class TCategorySearchController;
class TDocument;
namespace kit {
class ButtonedEdit;
class NullableDateEdit;
}  // namespace kit

class TFormBatchEdit : public QDialog {
    Q_OBJECT

  public:
    explicit TFormBatchEdit(QWidget* owner);
    ~TFormBatchEdit() override;

    void Execute(std::shared_ptr<TDocument> document, const std::vector<moxel::Node*>& rows);
    void ApplyTexts();
    void BtOkClick();

    // A picker's state: untouched, an entry picked, or "none".
    struct Choice {
        bool touched = false;
        int64_t id = 0;
    };

    QLabel* LbTransactions;
    kit::ButtonedEdit *EdAccount, *EdCategory, *EdPayee, *EdFamilyMember, *EdProject, *EdTag;
    kit::NullableDateEdit *EdDate, *EdAltDate;
    QComboBox *CBStatus, *CBFavorites;
    QLineEdit *EdName, *EdComment, *EdCustom1, *EdCustom2, *EdTax, *EdAmortization, *EdLink;
    QListWidget *LinksPanel, *TagsPanel;
    QCheckBox *CBClearLinks, *CBClearTags, *CBClearPermissions;
    QPushButton *BtAddLink, *BtOk, *BtCancel;
    std::set<int64_t> TargetIds, TargetSplitIds;
    bool HasReconciled = false;
    // Account, category, payee, family member, project.
    std::array<Choice, 5> Choices;
    std::vector<int64_t> TagIds;

  private:
    bool Store();
    std::shared_ptr<TDocument> document;
    std::unique_ptr<TAccountSearchController> accountPicker;
    std::array<std::unique_ptr<TCategorySearchController>, 5> pickers;
};
