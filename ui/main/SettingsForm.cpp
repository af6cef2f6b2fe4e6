/*
 * Shows and changes the settings of the program and of the open book. Execute fills the controls,
 * keeps what they show in `shown`, and after OK store() writes what differs from it, program
 * settings to the ini file and the rest to the document. Other commands act at once, whichever
 * button closes the dialog: the appearance, linking and unlinking an account, compressing and
 * clearing the cache. The handlers use `document`, so they need Execute to have set it.
 * UpdateSyncPanel redraws the synchronization group after each change of the link and renews its
 * part of `shown`.
 */
#include "ui/main/SettingsForm.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "book/Users.h"
#include "kit/MessageBox.h"
#include "kit/RunModal.h"
#include "kit/TNotificationCenter.h"
#include "kit/Theme.h"
#include "services/AppSettings.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "services/SiteTexts.h"
#include "store/Settings.h"
#include "store/User.h"
#include "ui/cloud/CloudLoginForm.h"
#include "ui/cloud/SyncSettingsForm.h"
#include "ui/common/FormParts.h"
#include "ui/common/ResourcesForm.h"
#include "ui/translation/TranslationButton.h"

namespace {

const QString kContext = QStringLiteral("Settings");
// The font size box maps by position: entry 0 is 9 points, entry 2 is 11. Its entries must stay
// consecutive from this value.
constexpr int kSmallestFontSize = 9;
constexpr int64_t kDatabaseSettingsRight = moxel::EntryType::kDatabaseSettings;  // 1057
constexpr int64_t kSynchronizationRight = moxel::EntryType::kSyncSettings;       // 55

QString translated(uint32_t id, const QString& english) {
    return Localization::Translate(kContext, id, english);
}

std::string utf8(const QString& text) {
    return text.toStdString();
}

QString text(const std::string& utf8Text) {
    return QString::fromStdString(utf8Text);
}

QToolButton* flatButton(QWidget* parent, const QString& name, const QString& image) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setIcon(TFormResources::Image(image));
    return button;
}

// Sets the combo box's entries to `texts`, replacing them in place when it has as many, so its
// selection stays.
void setEntries(QComboBox& box, const QStringList& texts) {
    if (box.count() != texts.size()) {
        // clear() loses the selection, so this is for the first fill; Execute chooses the entries
        // afterwards. A change of translation in the open dialog takes the loop below, and the
        // positions kept in `shown` stay comparable.
        box.clear();
        box.addItems(texts);
        return;
    }
    for (int i = 0; i < texts.size(); ++i) box.setItemText(i, texts[i]);
}

}  // namespace

TFormSettings::TFormSettings(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FormSettings"));
    setFixedSize(494, 592);
    // The four builders create the group boxes that the layout below takes in, so they come first.
    buildView();
    buildPassword();
    buildDatabaseSettings();
    buildSynchronization();

    BtMaintenance =
        flatButton(this, QStringLiteral("BtMaintenance"), QStringLiteral("maintenance"));
    BtTranslation = TranslationButton::New(this, kContext, [this] { ApplyTexts(); });
    BtOk = FormParts::NewButton(this, QStringLiteral("BtOk"));
    BtOk->setDefault(true);
    BtCancel = FormParts::NewButton(this, QStringLiteral("BtCancel"));
    MaintenanceMenu = new QMenu(this);
    MaintenanceMenu->setObjectName(QStringLiteral("MaintenanceMenu"));
    BtCompressDatabase = MaintenanceMenu->addAction(QString());
    BtCompressDatabase->setObjectName(QStringLiteral("BtCompressDatabase"));
    BtClearCache = MaintenanceMenu->addAction(QString());
    BtClearCache->setObjectName(QStringLiteral("BtClearCache"));
    connect(BtMaintenance, &QToolButton::clicked, this, &TFormSettings::BtMaintenanceClick);
    connect(BtCompressDatabase, &QAction::triggered, this, &TFormSettings::BtCompressDatabaseClick);
    connect(BtClearCache, &QAction::triggered, this, &TFormSettings::BtClearCacheClick);
    connect(BtOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(BtCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* bottom = new QHBoxLayout;
    bottom->setObjectName(QStringLiteral("BottomPanel"));
    bottom->addWidget(BtMaintenance);
    bottom->addWidget(BtTranslation);
    bottom->addStretch();
    bottom->addWidget(BtOk);
    bottom->addWidget(BtCancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(GBView);
    layout->addWidget(GBPassword);
    layout->addWidget(GBSettings);
    layout->addWidget(GBSynchronization, 1);
    layout->addLayout(bottom);

    FormParts::ApplyFontSize(*this);
    QFont accountFont = LbAccount->font();
    // Set after ApplyFontSize, so that the fixed 12 pixels have the last word here.
    accountFont.setPixelSize(12);
    LbAccount->setFont(accountFont);
    QPalette dim = LbAccount->palette();
    dim.setColor(QPalette::WindowText, kit::toQColor(Utils::DimTextColor(), dim));
    LbAccount->setPalette(dim);
}

TFormSettings::~TFormSettings() = default;

void TFormSettings::buildView() {
    GBView = new QGroupBox(this);
    GBView->setObjectName(QStringLiteral("GBView"));
    auto* grid = new QGridLayout(GBView);
    // Takes the members by reference to pointer and fills them in. An empty QGridLayout already
    // reports one row, so the four rows land at 1 to 4 and row 0 stays empty.
    auto row = [&](QLabel*& label, QComboBox*& box, const char* labelName, const char* boxName) {
        label = new QLabel(GBView);
        label->setObjectName(QLatin1String(labelName));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        box = new QComboBox(GBView);
        box->setObjectName(QLatin1String(boxName));
        const int at = grid->rowCount();
        grid->addWidget(label, at, 0);
        grid->addWidget(box, at, 1);
    };
    row(LbDarkMode, CBDarkMode, "LbDarkMode", "CBDarkMode");
    row(LbLanguage, CBLanguage, "LbLanguage", "CBLanguage");
    row(LbFirstDayOfWeek, CBFirstDayOfWeek, "LbFirstDayOfWeek", "CBFirstDayOfWeek");
    row(LbFontSize, CBFontSize, "LbFontSize", "CBFontSize");
    grid->setColumnStretch(1, 1);
    CBLanguage->setMaxVisibleItems(20);
    CBFontSize->addItems({QStringLiteral("9"), QStringLiteral("10"), QStringLiteral("11")});
    // Only a choice of the user's acts: filling the boxes changes nothing.
    connect(CBDarkMode, &QComboBox::activated, this, &TFormSettings::CBDarkModeChange);
    connect(CBFontSize, &QComboBox::activated, this, &TFormSettings::CBFontSizeChange);
}

void TFormSettings::buildPassword() {
    GBPassword = new QGroupBox(this);
    GBPassword->setObjectName(QStringLiteral("GBPassword"));
    auto* grid = new QGridLayout(GBPassword);
    LbPassword = new QLabel(GBPassword);
    LbPassword->setObjectName(QStringLiteral("LbPassword"));
    LbPassword->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    EdPassword = FormParts::NewPasswordEdit(GBPassword);
    EdPasswordEye = EdPassword->addAction(TFormResources::Image(QStringLiteral("eye")),
                                          QLineEdit::TrailingPosition);
    EdPasswordEye->setObjectName(QStringLiteral("EdPasswordEye"));
    LbHint = new QLabel(GBPassword);
    LbHint->setObjectName(QStringLiteral("LbHint"));
    LbHint->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    EdHint = new QLineEdit(GBPassword);
    EdHint->setObjectName(QStringLiteral("EdHint"));
    grid->addWidget(LbPassword, 0, 0);
    grid->addWidget(EdPassword, 0, 1);
    grid->addWidget(LbHint, 1, 0);
    grid->addWidget(EdHint, 1, 1);
    grid->setColumnStretch(1, 1);
    // Shows or hides the typed text; the password itself is not touched.
    connect(EdPasswordEye, &QAction::triggered, this, &TFormSettings::EdPasswordRightButtonClick);
    // A hint belongs to a password: it is stored with a new one only.
    connect(EdPassword, &QLineEdit::textEdited, this, [this] { EdHint->setEnabled(true); });
}

void TFormSettings::buildDatabaseSettings() {
    GBSettings = new QGroupBox(this);
    GBSettings->setObjectName(QStringLiteral("GBSettings"));
    CBUnclearedTransactions = new QCheckBox(GBSettings);
    CBUnclearedTransactions->setObjectName(QStringLiteral("CBUnclearedTransactions"));
    CBHistoricalRates = new QCheckBox(GBSettings);
    CBHistoricalRates->setObjectName(QStringLiteral("CBHistoricalRates"));
    BtDBSettingsHelp =
        flatButton(GBSettings, QStringLiteral("BtDBSettingsHelp"), QStringLiteral("help"));
    auto* grid = new QGridLayout(GBSettings);
    grid->addWidget(CBUnclearedTransactions, 0, 0);
    grid->addWidget(BtDBSettingsHelp, 0, 1, Qt::AlignRight | Qt::AlignTop);
    grid->addWidget(CBHistoricalRates, 1, 0);
    grid->setColumnStretch(0, 1);
    connect(BtDBSettingsHelp, &QToolButton::clicked, this, &TFormSettings::BtDBSettingsHelpClick);
}

void TFormSettings::buildSynchronization() {
    GBSynchronization = new QGroupBox(this);
    GBSynchronization->setObjectName(QStringLiteral("GBSynchronization"));
    CBAutoSync = new QCheckBox(GBSynchronization);
    CBAutoSync->setObjectName(QStringLiteral("CBAutoSync"));
    CBBackupToCloud = new QCheckBox(GBSynchronization);
    CBBackupToCloud->setObjectName(QStringLiteral("CBBackupToCloud"));
    LbFileName = new QLabel(GBSynchronization);
    LbFileName->setObjectName(QStringLiteral("LbFileName"));
    BtSyncWarning =
        flatButton(GBSynchronization, QStringLiteral("BtSyncWarning"), QStringLiteral("warning"));
    BtSyncWarning->hide();
    LbAccount = new QLabel(GBSynchronization);
    LbAccount->setObjectName(QStringLiteral("LbAccount"));
    BtUnlinkAccount = FormParts::NewButton(GBSynchronization, QStringLiteral("BtUnlinkAccount"));
    // In a dialog a focused button with auto-default on answers Enter. With it off, Enter goes to
    // OK, and the account is not unlinked by accident.
    BtUnlinkAccount->setAutoDefault(false);
    BtSyncSettings =
        flatButton(GBSynchronization, QStringLiteral("BtSyncSettings"), QStringLiteral("settings"));
    BtSyncHelp =
        flatButton(GBSynchronization, QStringLiteral("BtSyncHelp"), QStringLiteral("help"));

    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(LbFileName, 1);
    fileRow->addWidget(BtSyncWarning);
    auto* unlinkRow = new QHBoxLayout;
    unlinkRow->addWidget(BtUnlinkAccount);
    unlinkRow->addStretch();
    auto* column = new QVBoxLayout;
    column->addWidget(CBAutoSync);
    column->addWidget(CBBackupToCloud);
    column->addLayout(fileRow);
    column->addWidget(LbAccount);
    column->addLayout(unlinkRow);
    column->addStretch();
    auto* corner = new QVBoxLayout;
    corner->addWidget(BtSyncSettings);
    corner->addWidget(BtSyncHelp);
    corner->addStretch();
    auto* layout = new QHBoxLayout(GBSynchronization);
    layout->addLayout(column, 1);
    layout->addLayout(corner);

    // toggled also fires when the code sets the box, unlike clicked. CBAutoSyncClick therefore has
    // to bear calls from UpdateSyncPanel and from its own undoing of the tick.
    connect(CBAutoSync, &QCheckBox::toggled, this, &TFormSettings::CBAutoSyncClick);
    connect(BtUnlinkAccount, &QPushButton::clicked, this, &TFormSettings::BtUnlinkAccountClick);
    connect(BtSyncHelp, &QToolButton::clicked, this, &TFormSettings::BtSyncHelpClick);
    connect(BtSyncWarning, &QToolButton::clicked, this, &TFormSettings::BtSyncWarningClick);
    connect(BtSyncSettings, &QToolButton::clicked, this, &TFormSettings::BtSyncSettingsClick);
}

// Runs before the dialog shows and again from the translation button while it is open. It must
// therefore not change any selection or tick, which setEntries sees to.
void TFormSettings::ApplyTexts() {
    BtTranslation->setToolTip(Localization::TranslateId(644, QStringLiteral("Translation")));
    setWindowTitle(translated(1068, QStringLiteral("Settings")));
    BtOk->setText(translated(1, QStringLiteral("OK")));
    BtCancel->setText(translated(2, QStringLiteral("Cancel")));
    LbDarkMode->setText(translated(89, QStringLiteral("Dark appearance")));
    LbLanguage->setText(translated(12001, QStringLiteral("Language")));
    GBView->setTitle(translated(12010, QStringLiteral("View settings")));
    LbFirstDayOfWeek->setText(translated(12019, QStringLiteral("First day of week")));
    GBSynchronization->setTitle(translated(55, QStringLiteral("Synchronization")));
    CBAutoSync->setText(translated(48, QStringLiteral("Automatic synchronization")));
    CBBackupToCloud->setText(translated(612, QStringLiteral("Keep a backup copy in the cloud")));
    BtUnlinkAccount->setText(translated(82, QStringLiteral("Unlink account")));
    GBSettings->setTitle(translated(1057, QStringLiteral("Database settings")));
    CBUnclearedTransactions->setText(
        translated(21017, QStringLiteral("Take into account uncleared transactions")));
    CBHistoricalRates->setText(
        translated(645, QStringLiteral("Use historical rates in calculations")));
    GBPassword->setTitle(translated(16002, QStringLiteral("Password protection")));
    LbPassword->setText(translated(15001, QStringLiteral("Password")));
    LbHint->setText(translated(15002, QStringLiteral("Hint")));
    LbFontSize->setText(translated(60, QStringLiteral("Font size")));
    BtMaintenance->setToolTip(translated(655, QStringLiteral("Maintenance")));
    BtCompressDatabase->setText(translated(654, QStringLiteral("Compress the database")));
    BtClearCache->setText(translated(660, QStringLiteral("Clear cache")));
    BtSyncSettings->setToolTip(translated(50, QStringLiteral("Advanced settings")));
    // The position is the value stored in the ini file: 0 automatic, 1 dark, 2 not dark. Another
    // order would change the meaning of settings already stored.
    setEntries(*CBDarkMode, {translated(19015, QStringLiteral("Auto")),
                             translated(16003, QStringLiteral("Enabled")),
                             translated(69, QStringLiteral("Disabled"))});
    static const char* const kDays[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                        "Friday", "Saturday", "Sunday"};
    QStringList days;
    // Text 200 is Monday and text 206 Sunday. The position, 0 to 6, is also the stored first day
    // of the week.
    for (uint32_t i = 0; i < 7; ++i) days << translated(200 + i, QLatin1String(kDays[i]));
    setEntries(*CBFirstDayOfWeek, days);
    // Listed for the translation editor: the texts of the dialog's messages.
    translated(619, QString());
    translated(654, QString());
    translated(84, QString());
}

// Returns true when OK was pressed, also if nothing differed and store() wrote nothing. The steps
// depend on their order: texts first, since they create the entries of two boxes, then the values,
// then the copy in `shown`, then the dialog.
bool TFormSettings::Execute(std::shared_ptr<TDocument> doc) {
    ApplyTexts();
    document = std::move(doc);
    kit::IniFile& ini = AppSettings::GetIniFile();
    fillLanguages();
    // A number outside 0 to 2 in the ini file is brought to the nearest entry: 5 shows as entry 2.
    CBDarkMode->setCurrentIndex(
        std::clamp(AppSettings::ReadMainInteger(ini, AppSettings::Keys::kDarkMode, 0), 0, 2));
    // The stored day is held at 6, the last entry, as a larger number would leave the box without
    // a choice.
    CBFirstDayOfWeek->setCurrentIndex(
        std::min<int>(document->settings->getDBSettings()->firstDayOfWeek, 6));
    // Stored sizes map to the nearest entry: 8 gives 0, 10 gives 1, 14 gives 2. A size outside the
    // list is kept as stored unless the user picks another entry, because store() compares
    // positions.
    const int fontSize = AppSettings::GetFontSize(ini);
    CBFontSize->setCurrentIndex(
        fontSize < kSmallestFontSize ? 0 : std::min(fontSize - kSmallestFontSize, 2));
    // With no current user the id is 0, which is then used for the hint and for the administrator
    // test below.
    const int64_t userId =
        document->storage->currentUser() ? document->storage->currentUser()->id() : 0;
    const moxel::User user = document->users->get(userId);
    const auto dbSettings = document->settings->getDBSettings();
    // The database stores the opposite of the box: a tick means that uncleared transactions are
    // not excluded. store() turns it round again.
    CBUnclearedTransactions->setChecked(!dbSettings->excludeUncleared);
    CBHistoricalRates->setChecked(dbSettings->useHistoricalRates != 0);
    // A new password is typed here; the stored one is never shown.
    EdPassword->clear();
    // store() takes the modified mark as the sign of a new password, so the field has to start
    // without it.
    EdPassword->setModified(false);
    EdHint->setText(QString::fromStdString(user.passwordHint));
    // Typing in the password field enables the hint. clear() above does not emit textEdited, so
    // filling the dialog leaves it disabled.
    EdHint->setEnabled(false);
    UpdateSyncPanel();
    // Compressing removes history for the whole book, so it is open to the administrator alone.
    BtCompressDatabase->setEnabled(userId == moxel::FixedId::kAdministrator);
    const bool settingsDenied = document->isEditDenied(kDatabaseSettingsRight);
    CBUnclearedTransactions->setEnabled(!settingsDenied);
    CBHistoricalRates->setEnabled(!settingsDenied);
    // The first day of the week is a database setting as well: without the right it cannot be
    // changed, rather than be refused silently on OK.
    CBFirstDayOfWeek->setEnabled(!settingsDenied);
    CBAutoSync->setEnabled(!document->isEditDenied(kSynchronizationRight));
    // Taken after all the boxes are filled, so that it holds what they really show, after limits
    // were applied. The two synchronization ticks are missing here because UpdateSyncPanel has
    // recorded them already.
    shown.darkMode = CBDarkMode->currentIndex();
    shown.language = CBLanguage->currentIndex();
    shown.fontSize = CBFontSize->currentIndex();
    shown.firstDayOfWeek = CBFirstDayOfWeek->currentIndex();
    shown.uncleared = CBUnclearedTransactions->isChecked();
    shown.historicalRates = CBHistoricalRates->isChecked();

    if (kit::runModal(*this) != QDialog::Accepted)
        return false;
    store();
    return true;
}

// Lists the translation files by their base names and selects the stored language. Letter case is
// ignored: a stored "english" finds "English.txt".
void TFormSettings::fillLanguages() {
    CBLanguage->clear();
    const QString stored =
        QLocale().toLower(AppSettings::GetLanguageName(AppSettings::GetIniFile()));
    const QDir folder(AppSettings::GetProgramFolder() + QStringLiteral("Lang"));
    const QFileInfoList files =
        folder.entryInfoList({QStringLiteral("*.txt")}, QDir::Files, QDir::Unsorted);
    // -1 means no choice; store() then compares with -1 and leaves the stored name alone until the
    // user picks a language.
    int match = -1;
    for (const QFileInfo& file : files) {
        const QString name = file.completeBaseName();
        CBLanguage->addItem(name);
        if (QLocale().toLower(name) == stored)
            match = CBLanguage->count() - 1;
    }
    // No entry is chosen when none matches (a combo box picks its first entry by itself).
    CBLanguage->setCurrentIndex(match);
}

// Compares each control with `shown` and writes the differences. The ini part comes first and
// stands by itself; the document part opens an action, saves, exports and sends the event.
void TFormSettings::store() {
    kit::IniFile& ini = AppSettings::GetIniFile();
    if (CBDarkMode->currentIndex() != shown.darkMode)
        AppSettings::WriteMainInteger(ini, AppSettings::Keys::kDarkMode,
                                      CBDarkMode->currentIndex());
    if (CBLanguage->currentIndex() != shown.language)
        AppSettings::SetLanguageName(
            ini, CBLanguage->currentIndex() < 0 ? QString() : CBLanguage->currentText());
    // Turns the position back into points: entry 2 gives 11.
    if (CBFontSize->currentIndex() != shown.fontSize)
        AppSettings::SetFontSize(ini, CBFontSize->currentIndex() + kSmallestFontSize);

    // The comparison is with what was shown, not with what is stored now. A value that changed in
    // the document while the dialog was open is thus not overwritten by an untouched control.
    const bool firstDayChanged = CBFirstDayOfWeek->currentIndex() != shown.firstDayOfWeek;
    const bool unclearedChanged = CBUnclearedTransactions->isChecked() != shown.uncleared;
    const bool ratesChanged = CBHistoricalRates->isChecked() != shown.historicalRates;
    const bool autoSyncChanged = CBAutoSync->isChecked() != shown.autoSync;
    const bool backupChanged = CBBackupToCloud->isChecked() != shown.backupToCloud;
    const bool dbChanged = firstDayChanged || unclearedChanged || ratesChanged;
    const bool syncChanged = autoSyncChanged || backupChanged;
    // An untouched password field keeps the password: the dialog does not know it.
    const bool passwordChanged = EdPassword->isModified();
    // Leaves before an action is begun, so that OK without changes to the document causes no
    // export and no reload of the views.
    if (!dbChanged && !syncChanged && !passwordChanged)
        return;

    // One action is begun ahead of all the saves below; a further save belongs between this line
    // and ExportSyncData, or the export would miss it.
    document->storage->beginAction(moxel::kActionEdit);
    // Fresh copies, changed only where the user changed something: the other values stay as
    // they are stored now, also when they arrived after the dialog was filled.
    if (dbChanged) {
        moxel::DBSettings dbSettings = *document->settings->getDBSettings();
        if (firstDayChanged)
            dbSettings.firstDayOfWeek = static_cast<uint8_t>(CBFirstDayOfWeek->currentIndex());
        if (unclearedChanged)
            dbSettings.excludeUncleared = CBUnclearedTransactions->isChecked() ? 0 : 1;
        if (ratesChanged)
            dbSettings.useHistoricalRates = CBHistoricalRates->isChecked() ? 1 : 0;
        document->settings->saveDBSettings(dbSettings);
    }
    if (syncChanged) {
        moxel::SyncSettings syncSettings = *document->settings->getSyncSettings();
        if (autoSyncChanged)
            syncSettings.autoSync = CBAutoSync->isChecked() ? 1 : 0;
        if (backupChanged)
            syncSettings.cloudBackup = CBBackupToCloud->isChecked() ? 1 : 0;
        document->settings->saveSyncSettings(syncSettings);
    }
    if (passwordChanged)
        document->changePassword(utf8(EdPassword->text()), utf8(EdHint->text()));
    document->ExportSyncData();
    TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
}

// Saved and applied at once, so the choice can be seen while the dialog is open. The position
// serves directly as the stored mode.
void TFormSettings::CBDarkModeChange(int index) {
    AppSettings::WriteMainInteger(AppSettings::GetIniFile(), AppSettings::Keys::kDarkMode, index);
    AppSettings::ApplyAppearance(index, AppSettings::AppearanceTime::kAtRunTime);
}

// A preview on this dialog; the size is written in store(), after OK. LbFileName is given its font
// separately.
void TFormSettings::CBFontSizeChange(int index) {
    const int points = index + kSmallestFontSize;
    FormParts::ApplyFontSize(*this, points);
    QFont font = LbFileName->font();
    font.setPointSize(points);
    LbFileName->setFont(font);
}

void TFormSettings::EdPasswordRightButtonClick() {
    EdPassword->setEchoMode(EdPassword->echoMode() == QLineEdit::Password ? QLineEdit::Normal
                                                                          : QLineEdit::Password);
}

void TFormSettings::BtDBSettingsHelpClick() {
    FormParts::OpenWebPage(this, Utils::GetHelpUrl() + QStringLiteral("application-settings.html"));
}

void TFormSettings::BtSyncHelpClick() {
    FormParts::OpenWebPage(this, Utils::GetHelpUrl() + QStringLiteral("synchronization.html"));
}

void TFormSettings::BtMaintenanceClick() {
    // popup returns at once; the chosen command arrives later through its action's triggered
    // signal.
    MaintenanceMenu->popup(QCursor::pos());
}

// Asks with No as the default, then removes the history at once, without waiting for OK. Export
// and event follow the removal, so both see its result.
void TFormSettings::BtCompressDatabaseClick() {
    const QString question =
        translated(654, QStringLiteral("Compress the database")) + u'\n' +
        translated(653, QStringLiteral("This action will remove the change history of "
                                       "each entry and reduce the size of the database.")) +
        QStringLiteral("\n\n") + translated(84, QStringLiteral("This action cannot be undone!"));
    if (kit::MessageBox::show(
            this,
            {kit::Icon::Warning, QString(), question, QString(), {kit::Yes, kit::No}, kit::No}) !=
        kit::Yes)
        return;
    document->storage->purgeHistory(0);
    document->ExportSyncData();
    TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
}

void TFormSettings::BtClearCacheClick() {
    const QString folder = document->GetSyncFolder();
    // Without a folder there is nothing to clear, and the question is not asked.
    if (folder.isEmpty() || !QFileInfo::exists(folder))
        return;
    // The folder holds the copies waiting for the cloud: asked first, as the other maintenance
    // command is.
    const QString question = translated(660, QStringLiteral("Clear cache")) + u'\n' +
                             translated(84, QStringLiteral("This action cannot be undone!"));
    if (kit::MessageBox::show(
            this,
            {kit::Icon::Warning, QString(), question, folder, {kit::Yes, kit::No}, kit::No}) !=
        kit::Yes)
        return;
    // The folder comes from the document, so RemoveInside checks that it lies below the cache
    // folder before deleting. A refusal and a failed deletion show the same message, with the
    // path.
    if (!RemoveInside(folder, AppSettings::GetCacheFolder()))
        kit::MessageBox::show(this, {kit::Icon::Error,
                                     QString(),
                                     translated(660, QStringLiteral("Clear cache")),
                                     folder,
                                     {kit::Ok},
                                     kit::Ok});
}

// Deletes `folder` if it lies below `root`, and returns true when it is gone, also if it was not
// there. The root itself is refused, as its parent is outside. Returns false on a refusal or when
// something could not be deleted.
bool TFormSettings::RemoveInside(const QString& folder, const QString& root) {
    // Resolves ".." in the text before anything is judged: /cache/../docs becomes /docs, whose
    // parent is not the cache.
    const QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QFileInfo info(path);
    // exists() follows a link, so it is false for a link whose target is gone. The second test
    // keeps such a link from being taken for nothing.
    if (!info.exists() && !info.isSymLink())
        return true;
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    // The folder's own name stays unresolved, so that a link is judged where it lies.
    const QString parent = QFileInfo(info.absolutePath()).canonicalFilePath();
    const QString name = info.fileName();
    // canonicalFilePath is empty for a path that does not exist. Without a real root or parent
    // there is nothing to compare, so the deletion is refused.
    if (canonicalRoot.isEmpty() || parent.isEmpty() || name.isEmpty() || name == u"." ||
        name == u"..")
        return false;
    // The slash makes it a test of whole folder names: with root /cache, the parent /cache/a
    // passes and /cache2 does not, though its text begins the same.
    if (parent != canonicalRoot && !parent.startsWith(canonicalRoot + u'/'))
        return false;
    // isDir follows links, so the link test has to stand beside it. A link is removed as a file,
    // and the folder it points to keeps its contents.
    if (info.isSymLink() || !info.isDir())
        return QFile::remove(path);
    // removeRecursively deletes links inside as links; it never follows them.
    return QDir(path).removeRecursively();
}

// A tick without a link starts the linking. The calls that come from setChecked do nothing here:
// UpdateSyncPanel ticks the box when a link exists, and unticking is ignored.
void TFormSettings::CBAutoSyncClick(bool checked) {
    if (checked && !IsLinked())
        LinkAccount();
}

// One of the three is enough. The token alone would not do, since setSyncAccount passes an empty
// one and keeps the real one in the ini file.
bool TFormSettings::IsLinked() const {
    const auto sync = document->settings->getSyncSettings();
    return !sync->account.empty() || !sync->token.empty() || !sync->server.empty();
}

// Uses the account and token this computer already has, and asks for a login when either is
// missing. A link then made is written to the document at once.
void TFormSettings::LinkAccount() {
    kit::IniFile& ini = AppSettings::GetIniFile();
    const QString account =
        AppSettings::ReadMainString(ini, AppSettings::Keys::kSyncAccount, QString());
    const QString token =
        AppSettings::ReadMainString(ini, AppSettings::Keys::kSyncToken, QString());
    if (account.isEmpty() || token.isEmpty()) {
        TFormCloudLogin login(this);
        if (!login.Execute()) {
            // The user gave up the login, so the tick that started it is taken back. This calls
            // CBAutoSyncClick again, with false, which ends there.
            CBAutoSync->setChecked(false);
            return;
        }
    }
    // The account is read again, since the value above dates from before the login. The book's
    // bare file name becomes its name in the cloud: for /home/books/family.mfd it is family.mfd.
    setSyncAccount(AppSettings::ReadMainString(ini, AppSettings::Keys::kSyncAccount, QString()),
                   QFileInfo(document->FileName).fileName());
    UpdateSyncPanel();
}

// Clears both places, the ini file of this computer and the sync settings of the book. If the ini
// entries stayed, the next tick of CBAutoSync would link again without a login.
void TFormSettings::BtUnlinkAccountClick() {
    kit::IniFile& ini = AppSettings::GetIniFile();
    AppSettings::WriteMainString(ini, AppSettings::Keys::kSyncAccount, QString());
    AppSettings::WriteMainString(ini, AppSettings::Keys::kSyncToken, QString());
    setSyncAccount(QString(), QString());
    UpdateSyncPanel();
}

// Serves linking and unlinking: an empty account means unlinking, and automatic synchronization is
// switched on for a non-empty one. The caller has to follow it with UpdateSyncPanel, as the
// controls are not touched here.
void TFormSettings::setSyncAccount(const QString& account, const QString& fileName) {
    document->storage->beginAction(moxel::kActionEdit);
    // The token stays in this computer's settings file: the database's sync settings travel to
    // every computer in the sync-changes files.
    document->settings->setSyncAccount(utf8(account), std::string(), utf8(fileName));
    if (!account.isEmpty()) {
        // Copied after the account was saved, so that saving the copy does not bring the earlier
        // account back.
        moxel::SyncSettings linked = *document->settings->getSyncSettings();
        linked.autoSync = 1;
        document->settings->saveSyncSettings(linked);
    }
    document->ExportSyncData();
    TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
}

// Fills the synchronization group from the stored settings, for a linked and an unlinked book.
// Both ways end with rememberSyncShown, or store() would take the ticks set here for choices of
// the user.
void TFormSettings::UpdateSyncPanel() {
    const auto sync = document->settings->getSyncSettings();
    if (IsLinked()) {
        LbAccount->setText(text(sync->account));
        LbAccount->setToolTip(LbAccount->text());
        LbFileName->setText(text(sync->cloudFileName));
        LbFileName->setToolTip(LbFileName->text());
        // Runs CBAutoSyncClick if the tick changes; as the book is linked at this point, no login
        // opens.
        CBAutoSync->setChecked(sync->autoSync != 0);
        CBBackupToCloud->setChecked(sync->cloudBackup != 0);
        const bool allowed = !document->isEditDenied(kSynchronizationRight);
        CBBackupToCloud->setEnabled(allowed);
        BtUnlinkAccount->setEnabled(allowed);
        BtSyncSettings->setEnabled(allowed);
        rememberSyncShown();
        return;
    }
    LbAccount->clear();
    LbAccount->setToolTip(QString());
    LbFileName->clear();
    LbFileName->setToolTip(QString());
    BtUnlinkAccount->setEnabled(false);
    // A server of one's own needs no cloud account: its settings are open before linking too.
    BtSyncSettings->setEnabled(!document->isEditDenied(kSynchronizationRight));
    // An unlinked book shows both ticks off, whatever is stored, and the backup box cannot be
    // used.
    CBAutoSync->setChecked(false);
    CBBackupToCloud->setChecked(false);
    CBBackupToCloud->setEnabled(false);
    BtSyncWarning->hide();
    rememberSyncShown();
}

// Example: linking stores automatic synchronization as 1 and ticks the box. With the tick recorded
// here, OK finds no difference and does not save it a second time.
void TFormSettings::rememberSyncShown() {
    shown.autoSync = CBAutoSync->isChecked();
    shown.backupToCloud = CBBackupToCloud->isChecked();
}

void TFormSettings::BtSyncSettingsClick() {
    TFormSyncSettings settings(this);
    // Setup works on the document itself, so after a true result the group is read anew; the
    // server set there can also decide whether the book counts as linked.
    if (settings.Setup(document))
        UpdateSyncPanel();
}

void TFormSettings::BtSyncWarningClick() {
    kit::MessageBox::show(this,
                          {kit::Icon::Warning,
                           QString(),
                           translated(619, QStringLiteral("File name mismatch! Must be:")) + u'\n' +
                               text(document->settings->getSyncSettings()->cloudFileName),
                           QString(),
                           {kit::Ok},
                           kit::Ok});
}
