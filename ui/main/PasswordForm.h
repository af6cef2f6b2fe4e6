#pragma once

// The small dialog that asks for a password: the one of the only user of a database being
// opened (Execute), or the password of a database file to import (AskPassword, which checks
// nothing).

#include <QDialog>
#include <cstdint>
#include <memory>

#include "format/Codes.h"

class LoginThrottle;
class QLabel;
class QLineEdit;
class QPushButton;
class TDocument;

class TFormPassword : public QDialog {
  public:
    struct Answer {
        bool accepted = false;
        QString text;  // what the edit held when the dialog closed, also after Cancel
    };

    explicit TFormPassword(QWidget* owner);
    ~TFormPassword() override;

    // True when the user `userId` of the loaded document has no password, or when its password
    // was typed and confirmed; false when the user cancelled. The password is tested by the
    // model's hash check; the dialog never sees the stored one.
    bool Execute(std::shared_ptr<TDocument> document,
                 int64_t userId = moxel::FixedId::kAdministrator);
    Answer AskPassword(const QString& prompt);

    void BtOkClick();

    QLabel* LbPassword;
    QLineEdit* EdPassword;
    QLabel* LbHint;
    QLabel* LbWait;  // how long the next try waits; hidden while none does
    QPushButton* BtOk;
    QPushButton* BtCancel;

  private:
    void updateOk();

    std::shared_ptr<TDocument> document;
    int64_t userId_ = moxel::FixedId::kAdministrator;
    LoginThrottle* throttle_;
};
