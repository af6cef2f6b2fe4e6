#pragma once

// The end-user licence agreement, shown on the first start of a portable installation before
// anything else; declining it ends the program. Its texts are the same in every language.

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TFormLicenseAgreement : public QDialog {
  public:
    explicit TFormLicenseAgreement(QWidget* owner);

    // True exactly when the user accepted (Enter or "Accept"); Esc, "Decline" and the close box
    // decline.
    bool Execute();

    // The agreement as the dialog shows it.
    static QString AgreementText();

    QLabel* LbCaption1;
    QLabel* LbCaption2;
    QPlainTextEdit* LicensePro;
    QPushButton* BtOK;
    QPushButton* BtCancel;
};
