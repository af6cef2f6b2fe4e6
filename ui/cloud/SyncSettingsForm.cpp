/*
 * Edits where the open document synchronises: the server address is kept in the document's own
 * settings, the account and password in the settings file. Setup loads both sources into the
 * fields and runs the dialog; BtOkClick checks the input and, if it passes, calls store and
 * closes. An empty address means the cloud service and takes the other branch in store, which
 * blanks this computer's entries for the document. Setup must come first, since store works on the
 * document it keeps.
 */
#include "ui/cloud/SyncSettingsForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "kit/MessageBox.h"
#include "kit/RunModal.h"
#include "kit/TNotificationCenter.h"
#include "services/AppSettings.h"
#include "services/CloudSync.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "ui/common/FormParts.h"
#include "ui/translation/TranslationButton.h"

namespace {

const QString kContext = QStringLiteral("SyncSettings");

QString translated(uint32_t id, const QString& text) {
    return Localization::Translate(kContext, id, text);
}

// Creates the field and its label as children of `parent`, and hands the label back through the
// reference so that one call sets both members. The label has no text until ApplyTexts runs.
QLineEdit* labelledEdit(QWidget* parent, const char* name, QLabel*& label) {
    label = new QLabel(parent);
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    label->setBuddy(edit);
    return edit;
}

}  // namespace

TFormSyncSettings::TFormSyncSettings(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FormSyncSettings"));
    resize(404, 232);
    EdServer = labelledEdit(this, "EdServer", LbServer);
    EdAccount = labelledEdit(this, "EdAccount", LbAccount);
    EdPassword = labelledEdit(this, "EdPassword", LbPassword);
    EdPassword->setEchoMode(QLineEdit::Password);
    BtTranslation = TranslationButton::New(this, kContext, [this] { ApplyTexts(); });
    BtOk = FormParts::NewButton(this, QStringLiteral("BtOk"));
    BtOk->setDefault(true);
    BtCancel = FormParts::NewButton(this, QStringLiteral("BtCancel"));
    connect(BtOk, &QPushButton::clicked, this, &TFormSyncSettings::BtOkClick);
    connect(BtCancel, &QPushButton::clicked, this, &QDialog::reject);

    QHBoxLayout* bottom = FormParts::NewBottomRow(BtTranslation, BtOk, BtCancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    for (auto [label, edit] : {std::pair{LbServer, EdServer}, std::pair{LbAccount, EdAccount},
                               std::pair{LbPassword, EdPassword}}) {
        layout->addWidget(label);
        layout->addWidget(edit);
    }
    layout->addStretch();
    layout->addLayout(bottom);
    FormParts::ApplyFontSize(*this);
}

TFormSyncSettings::~TFormSyncSettings() = default;

void TFormSyncSettings::ApplyTexts() {
    BtTranslation->setToolTip(Localization::TranslateId(644, QStringLiteral("Translation")));
    setWindowTitle(translated(50, QStringLiteral("Advanced settings")));
    BtOk->setText(translated(1, QStringLiteral("OK")));
    BtCancel->setText(translated(2, QStringLiteral("Cancel")));
    LbServer->setText(translated(27002, QStringLiteral("Server")));
    LbAccount->setText(translated(45, QStringLiteral("User account")));
    LbPassword->setText(translated(15001, QStringLiteral("Password")));
}

bool TFormSyncSettings::Setup(std::shared_ptr<TDocument> doc) {
    ApplyTexts();
    // Needs a document, as it is dereferenced at once. The form shares ownership and keeps it
    // after closing, until the next Setup or its own end.
    document = std::move(doc);
    const kit::IniFile& ini = AppSettings::GetIniFile();
    // The document's stamp, written as a decimal number, names its section in the settings file;
    // store builds the same name when it blanks the entries, so the two must stay alike.
    const QString id = QString::number(static_cast<int64_t>(document->stamp));
    // Visible only while the address is empty, which is when the books use the cloud service: the
    // field then shows the server configured for it.
    EdServer->setPlaceholderText(MoxelCloud::Config::read(ini).syncServer);
    EdServer->setText(QString::fromStdString(document->settings->getSyncSettings()->server));
    EdAccount->setText(ini.readString(id, MoxelCloud::Keys::kServerAccount, QString()));
    EdPassword->clear();
    return kit::runModal(*this) == QDialog::Accepted;
}

void TFormSyncSettings::BtOkClick() {
    const QString server = EdServer->text();
    // An empty address is valid and selects the cloud service; any other text must yield a host
    // when split as a URL.
    const bool addressOk = server.isEmpty() || !kit::Https::splitUrl(server).host.isEmpty();
    // Each value goes out as a request header: a control character would forge more of them.
    if (!addressOk || !kit::Https::isHeaderSafe(EdAccount->text()) ||
        !kit::Https::isHeaderSafe(EdPassword->text())) {
        kit::MessageBox::show(this, {kit::Icon::Error,
                                     QString(),
                                     translated(27002, QStringLiteral("Server")),
                                     server,
                                     {kit::Ok},
                                     kit::Ok});
        // Nothing has been written yet, and the dialog stays open with the typed values for
        // correction.
        return;
    }
    // Stored before accept, so that a true result from Setup means the settings are in place.
    store();
    accept();
}

void TFormSyncSettings::store() {
    kit::IniFile& ini = AppSettings::GetIniFile();
    const QString server = EdServer->text();
    // Opened ahead of saveSyncSettings, the step that changes the books. OK gets here even when no
    // field was edited.
    document->storage->beginAction(moxel::kActionEdit);
    // A copy is changed and saved as a whole, so the settings this form doesn't show keep their
    // values.
    moxel::SyncSettings settings = *document->settings->getSyncSettings();
    settings.server = server.toStdString();
    // A secret the books may still carry from a file of an older version leaves them now: it
    // would travel to every computer in the sync-changes files.
    settings.token.clear();
    // Back to the cloud service: the custom-server flag goes with the address.
    settings.cloudBackup = server.isEmpty() ? 0 : 1;
    document->settings->saveSyncSettings(settings);
    if (!server.isEmpty()) {
        // The password field starts empty whatever is stored, so an empty one can't mean "no
        // password": it passes kKept, while a typed one passes kReplaced. To drop a stored
        // password here, the user empties the address, which leads to the other branch.
        MoxelCloud::ConfirmServer(
            ini, document->stamp, server, EdAccount->text(), EdPassword->text(),
            EdPassword->text().isEmpty() ? MoxelCloud::StoredPassword::kKept
                                         : MoxelCloud::StoredPassword::kReplaced);
    } else {
        // With the address gone, the confirmation and the credentials go too. Setup then reads an
        // empty account, the same as its default for a missing entry.
        const QString id = QString::number(static_cast<int64_t>(document->stamp));
        for (QStringView key :
             {MoxelCloud::Keys::kServerConfirmed, MoxelCloud::Keys::kServerAccount,
              MoxelCloud::Keys::kServerPassword})
            ini.writeString(id, key, QString());
    }
    // Follows the writes to both the books and the settings file, so the export starts from the
    // new values; DataChanged goes out last, when all of it is done.
    document->ExportSyncData();
    TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
}
