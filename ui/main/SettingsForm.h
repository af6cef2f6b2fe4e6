#pragma once

// The application settings dialog: appearance, language, first day of the week and font size;
// a new password of the current user; the database's own settings; the link to a cloud account;
// maintenance (compress the database, clear the cache).
//
// What belongs to this computer goes into the settings file, what belongs to the books into the
// database's settings entries. The dark-mode choice, linking and unlinking, compression and
// clearing the cache take effect at once; everything else is stored on OK, as one undoable
// action.

#include <QDialog>
#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
class TDocument;

class TFormSettings : public QDialog {
  public:
    explicit TFormSettings(QWidget* owner);
    ~TFormSettings() override;

    // REQUIRES: a document whose user is logged in. True when closed with OK and stored.
    bool Execute(std::shared_ptr<TDocument> document);
    void ApplyTexts();
    void UpdateSyncPanel();
    void LinkAccount();

    void CBDarkModeChange(int index);
    void CBFontSizeChange(int index);
    void EdPasswordRightButtonClick();
    void BtDBSettingsHelpClick();
    void BtMaintenanceClick();
    void BtCompressDatabaseClick();
    void BtClearCacheClick();
    void CBAutoSyncClick(bool checked);
    void BtUnlinkAccountClick();
    void BtSyncHelpClick();
    void BtSyncWarningClick();
    void BtSyncSettingsClick();

    // Whether the database is linked to a cloud account: it names an account, a token (files
    // of older versions) or a server of its own.
    bool IsLinked() const;

    // Deletes `folder` with everything in it, only when it lies inside `root` (both resolved,
    // except `folder` itself: a link is removed, never followed). False when refused or when
    // something could not be deleted; a missing folder is no failure.
    static bool RemoveInside(const QString& folder, const QString& root);

    QGroupBox* GBView;
    QLabel* LbDarkMode;
    QComboBox* CBDarkMode;
    QLabel* LbLanguage;
    QComboBox* CBLanguage;
    QLabel* LbFirstDayOfWeek;
    QComboBox* CBFirstDayOfWeek;
    QLabel* LbFontSize;
    QComboBox* CBFontSize;
    QGroupBox* GBPassword;
    QLabel* LbPassword;
    QLineEdit* EdPassword;
    QAction* EdPasswordEye;
    QLabel* LbHint;
    QLineEdit* EdHint;
    QGroupBox* GBSettings;
    QCheckBox* CBUnclearedTransactions;
    QCheckBox* CBHistoricalRates;
    QToolButton* BtDBSettingsHelp;
    QGroupBox* GBSynchronization;
    QCheckBox* CBAutoSync;
    QCheckBox* CBBackupToCloud;
    QLabel* LbFileName;
    QToolButton* BtSyncWarning;
    QLabel* LbAccount;
    QPushButton* BtUnlinkAccount;
    QToolButton* BtSyncSettings;
    QToolButton* BtSyncHelp;
    QToolButton* BtMaintenance;
    QToolButton* BtTranslation;
    QPushButton* BtOk;
    QPushButton* BtCancel;
    QMenu* MaintenanceMenu;
    QAction* BtCompressDatabase;
    QAction* BtClearCache;

  private:
    void buildView();
    void buildPassword();
    void buildDatabaseSettings();
    void buildSynchronization();
    void fillLanguages();
    void store();
    // The synchronization panel shows what is stored: linking and unlinking store at once.
    void rememberSyncShown();
    // Links (three texts) or unlinks (three empty texts) the database as one undoable change.
    void setSyncAccount(const QString& account, const QString& fileName);

    std::shared_ptr<TDocument> document;

    // What the controls showed when they were filled: OK stores only what differs from it, so
    // that an untouched value never overwrites what another window or computer saved since.
    struct Shown {
        int darkMode = -1;
        int language = -1;
        int fontSize = -1;
        int firstDayOfWeek = -1;
        bool uncleared = false;
        bool historicalRates = false;
        bool autoSync = false;
        bool backupToCloud = false;
    } shown;
};
