#pragma once

// Asks who is working before a database with several users shows any data: a user picker, the
// password and the chosen user's password hint. It remembers per database which user logged in
// last ("lastUserID" in a settings section named by the database's stamp).
//
// The picker is a list of the document's users in tree order until the users' own picker
// exists.

#include <QDialog>
#include <cstdint>
#include <memory>

#include "store/User.h"

class LoginThrottle;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class TDocument;

struct LoginResult {
    bool ok = false;
    int64_t userId = 0;  // 0 when ok is false
};

class TFormLogin : public QDialog {
  public:
    explicit TFormLogin(QWidget* owner);
    ~TFormLogin() override;

    LoginResult Run(std::shared_ptr<TDocument> document);
    void ApplyTexts();

    // The picker chose another user.
    void OnUserSelected(int64_t userId);
    void BtOKClick();

    // The settings section of a database: its stamp as a signed decimal number.
    static QString SectionOf(uint64_t stamp);

    QLabel* LbAccount;
    QComboBox* EdUser;
    QLabel* LbPassword;
    QLineEdit* EdPassword;
    QLabel* LbHint;
    QLabel* LbWait;  // how long the next try waits; hidden while none does
    QToolButton* BtTranslation;
    QPushButton* BtOk;
    QPushButton* BtCancel;

  private:
    void fillUsers(int64_t selectedId);
    int64_t selectedId() const;
    void updateOk();

    std::shared_ptr<TDocument> document;
    moxel::User selected_;  // a copy of the chosen user
    LoginThrottle* throttle_;
};
