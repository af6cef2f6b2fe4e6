#pragma once

// Signing in to the cloud: the user gets a 29-character key on the cloud's web page, types it
// here, and the account and its token are stored in section "Main" of the settings file.

#include <QDialog>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
namespace kit {
struct WaitCursor;
}
namespace MoxelCloud {
class TGetAccountThread;
}

class TFormCloudLogin : public QDialog {
  public:
    static constexpr int kKeyLength = 29;

    explicit TFormCloudLogin(QWidget* owner);
    ~TFormCloudLogin() override;

    // True when closed with OK, after the account and token were stored.
    bool Execute();
    void ApplyTexts();

    void BtLoginClick();
    void EdTokenChange();
    void BtOkClick();
    void OnGetAccountDone(MoxelCloud::TGetAccountThread& thread);

    QLabel* LbTitle;
    QLabel* LbToken;
    QLabel* LbKeyHint;  // what a key looks like, while the one typed is not whole
    QLineEdit* EdToken;
    QPushButton* BtLogin;
    QToolButton* BtTranslation;
    QPushButton* BtOk;
    QPushButton* BtCancel;

  private:
    // Held while a request runs: one at a time; the cursor comes back also when the dialog
    // closes first (its late answer is then dropped).
    std::unique_ptr<kit::WaitCursor> busy_;
};
