#pragma once

// Shown on the very first start, before any document is open: open the demo database, create a
// new file or download one from the cloud. It opens nothing itself; the main window reads the
// result and fileName.

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;
class QToolButton;

class TFormQuickStart : public QDialog {
  public:
    explicit TFormQuickStart(QWidget* owner);

    // Opens the introduction page, then shows the dialog; true when it closed with OK ("Open
    // demo database", "Create a new file").
    bool Execute();
    void ApplyTexts();

    void BtOpenDemoClick();
    // Downloads a book from the cloud; it becomes the file to open.
    void BtDownloadClick();

    // The path of the demo copy in the documents folder; its name is the translation of text 80,
    // made into one file-name component.
    static QString DemoCopyPath();

    // The file to open: the demo copy after "Open demo database", empty otherwise.
    QString fileName;

    QPushButton* BtOpenDemo;
    QPushButton* BtCreate;
    QPushButton* BtDownload;
    QLabel* LbHint;
    QToolButton* BtTranslation;
    QPushButton* BtClose;
};
