#pragma once

// Advanced synchronisation settings of the open document: a server of one's own, with its
// account and password. The server address goes into the books (so every computer knows where
// the books synchronise); the account and password stay in this computer's settings file, and
// pressing OK here is this computer's confirmation of that address. A stored password is never
// shown: an empty password field keeps it.

#include <QDialog>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class TDocument;

class TFormSyncSettings : public QDialog {
  public:
    explicit TFormSyncSettings(QWidget* owner);
    ~TFormSyncSettings() override;

    // True when the user confirmed and the settings were stored.
    bool Setup(std::shared_ptr<TDocument> document);
    void ApplyTexts();
    void BtOkClick();

    QLabel* LbServer;
    QLineEdit* EdServer;
    QLabel* LbAccount;
    QLineEdit* EdAccount;
    QLabel* LbPassword;
    QLineEdit* EdPassword;
    QToolButton* BtTranslation;
    QPushButton* BtOk;
    QPushButton* BtCancel;

  private:
    void store();

    std::shared_ptr<TDocument> document;
};
