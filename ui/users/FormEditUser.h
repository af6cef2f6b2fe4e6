#pragma once

// The dialog "User account": one user of the open book, new or stored. Everything is edited on
// a copy; OK stores it as one undoable action (the dialog stays open, saying why, when the
// model refuses), Cancel drops it. The password field never shows the stored password: left
// empty it keeps it, a typed one replaces it (the model keeps only its hash), and "Remove the
// password" removes it.

#include <QDialog>
#include <memory>

#include "store/User.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class TDocument;
class TUserSearchController;
namespace kit {
class ButtonedEdit;
}

class TFormEditUser : public QDialog {
    Q_OBJECT

  public:
    explicit TFormEditUser(QWidget* owner);
    ~TFormEditUser() override;

    // The parent of a new user; read by Execute for id 0 only.
    int64_t NewUserParentId = 0;
    // Opens with the password field focused: the editor was opened to give the user one.
    bool FocusPassword = false;

    // `userId` 0: a new user.
    void Execute(const std::shared_ptr<TDocument>& document, int64_t userId);
    Q_INVOKABLE void ApplyTexts();
    // Runs the editor over `owner` for a stored user (the open-entry table's opener).
    static void Open(QWidget* owner, TDocument& document, int64_t id);

    // The working copy, as OK would store it.
    const moxel::User& WorkingUser() const { return user; }

    static constexpr const char* kSection = "UserWindow";

    QToolButton* BtIcon;
    QLineEdit* EdName;
    QToolButton* BtFavorites;
    QLabel* LbParent;
    kit::ButtonedEdit* EdParent;
    QToolButton* BtClearParent;
    QLabel* LbPassword;
    QLineEdit* EdPassword;
    QCheckBox* CBNoPassword;
    QLabel* LbHint;
    QLineEdit* EdHint;
    QCheckBox* CBDisabled;
    QCheckBox* CBReadOnly;
    QPlainTextEdit* EdComment;
    QToolButton* BtLock;
    QToolButton* BtActionLog;
    QToolButton* BtTranslation;
    QPushButton* BtOk;
    QPushButton* BtCancel;

  private:
    void BtOkClick();
    void BtIconClick();
    void BtFavoritesClick();
    void BtLockClick();
    void BtActionLogClick();
    void ParentChosen(int64_t id);
    void ShowIcon();
    void ShowFavorite();
    bool Store();

    std::shared_ptr<TDocument> document;
    moxel::User user;
    int64_t storedParent = 0;
    std::shared_ptr<TUserSearchController> parentPicker;
};
