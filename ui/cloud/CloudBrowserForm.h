#pragma once

// The databases the cloud keeps for the signed-in account: download a stored version into a
// local file (a double click takes the newest, the right-click menu offers every version),
// delete one from the cloud (asked first), unlink the account. The account is the one of the
// whole program (section "Main" of the settings file).

#include <QDialog>
#include <memory>
#include <vector>

#include "services/CloudThreads.h"

class QLabel;
class QPushButton;
class QListWidget;
class QMenu;
class QToolButton;
namespace kit {
struct WaitCursor;
}

class TFormCloudBrowser : public QDialog {
  public:
    explicit TFormCloudBrowser(QWidget* owner);
    ~TFormCloudBrowser() override;

    // True when a download succeeded; DownloadedPath names the file.
    bool Execute();
    void ApplyTexts();

    void FormActivate();
    void BtRefreshClick();
    void LBFilesDblClick();
    void LBFilesMouseUp(const QPoint& position);
    void HistoryItemClick(int versionIndex);
    void DeleteFileClick();
    void BtLogoutClick();
    void LoadFileList();
    void DownloadFile(const QString& name, const QString& databaseId, const QString& versionId);
    void OnListFilesDone(MoxelCloud::TListFilesThread& thread);
    void OnDownloadDone(MoxelCloud::TDownloadFileThread& thread);
    void OnDeleteDone(MoxelCloud::TDeleteFileThread& thread);

    // The name shown for a cloud file, and the file name proposed for saving it: the name
    // without its extension, made one harmless file-name component.
    static QString ShownName(const QString& cloudName);
    static QString ProposedFileName(const QString& cloudName);
    // A version's time as the history menu shows it (UTC; no time at midnight).
    static QString VersionText(uint64_t dateMs);

    QLabel* LbStatus;  // why the list is empty: not signed in, nothing stored, not listed
    QListWidget* LBFiles;
    QToolButton* BtTranslation;
    QToolButton* BtRefresh;
    QLabel* LbAccount;
    QToolButton* BtLogout;
    QPushButton* BtClose;
    QMenu* HistoryMenu;
    QString DownloadedPath;
    std::vector<MoxelCloud::CloudFile> Files;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    const MoxelCloud::CloudFile* selectedFile() const;
    void showError(const QString& text);
    // Says why the list is empty (an empty text hides the saying).
    void showStatus(const QString& text);

    bool activated_ = false;
    std::unique_ptr<kit::WaitCursor> busy_;  // a listing or download runs
};
