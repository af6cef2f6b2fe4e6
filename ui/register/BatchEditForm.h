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
class QFormLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class TAccountSearchController;
class TFramePermissions;
class TUserSearchController;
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
    void AddLink(const QString& text);
    void AddTag(int64_t id);
    void UserPicked(int64_t id);
    void BtAddTagClick();
    void EdLinkRightButtonClick();
    void EdAmortizationLeftButtonClick();
    void EdAmortizationRightButtonClick();

    // A picker's state: untouched, an entry picked, or "none".
    struct Choice {
        bool touched = false;
        int64_t id = 0;
    };

    QLabel* LbTransactions;
    kit::ButtonedEdit *EdAccount, *EdCategory, *EdPayee, *EdFamilyMember, *EdProject, *EdTag;
    kit::NullableDateEdit *EdDate, *EdAltDate;
    QComboBox *CBStatus, *CBFavorites;
    QLineEdit *EdName, *EdComment, *EdCustom1, *EdCustom2, *EdTax;
    kit::ButtonedEdit *EdAmortization, *EdLink, *EdUser;
    QListWidget *LinksPanel, *TagsPanel;
    QCheckBox *CBClearLinks, *CBClearTags, *CBClearPermissions;
    QPushButton *BtAddLink, *BtOk, *BtCancel;
    QToolButton *BtAddTag, *BtTranslation;
    QWidget* UsersPanel;
    // The permissions rows, in the order the users were picked.
    std::vector<TFramePermissions*> PermissionRows;
    std::set<int64_t> TargetIds, TargetSplitIds;
    bool HasReconciled = false;
    // Account, category, payee, family member, project.
    std::array<Choice, 5> Choices;
    std::vector<int64_t> TagIds;

  private:
    bool Store();
    void AddRow(QFormLayout* form, const char* name, QWidget* field);
    std::vector<QLabel*> labels_;
    QVBoxLayout* usersLayout_ = nullptr;
    std::unique_ptr<TUserSearchController> userPicker;
    std::shared_ptr<TDocument> document;
    std::unique_ptr<TAccountSearchController> accountPicker;
    std::array<std::unique_ptr<TCategorySearchController>, 5> pickers;
};
