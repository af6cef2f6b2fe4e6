#pragma once

// The update notice: the announcement text fetched from the web host while the user decides.
// "Download" opens the download page; the program does not install itself on Linux.

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
namespace MoxelCloud {
class TDownloadUpdateThread;
}

class TFormUpdate : public QDialog {
  public:
    explicit TFormUpdate(QWidget* owner);
    ~TFormUpdate() override;

    // True when the user chose "Download" (also before the text arrived).
    bool Execute();
    void ApplyTexts();
    void OnDownloadDone(MoxelCloud::TDownloadUpdateThread& thread);

    QLabel* LbCaption1;
    QLabel* LbCaption2;
    QPlainTextEdit* UpdateText;
    QToolButton* BtTranslation;
    QPushButton* BtOK;
    QPushButton* BtCancel;
};
