/*
 * Shows a small modal dialog for two captions and writes them to the database settings. The
 * constructor lays out the controls without texts; Execute puts in the translated texts and the
 * stored captions, sets OK by the user's rights and runs the dialog. OK leads to Store, which
 * works on the document Execute kept, so Execute has to run first. The dialog closes as accepted
 * when Store returns true and otherwise stays open with what was typed.
 */
#include "ui/transactions/FormCustomFields.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "kit/MessageBox.h"
#include "kit/RunModal.h"
#include "kit/TNotificationCenter.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "store/AccessRights.h"
#include "store/DBSettings.h"
#include "store/Settings.h"
#include "store/VersionHistory.h"
#include "ui/common/FormParts.h"
#include "ui/translation/TranslationButton.h"

namespace {

QString Tr(uint32_t id, const QString& text) {
    return Localization::Translate(QStringLiteral("CustomFields"), id, text);
}

}  // namespace

TFormCustomFields::TFormCustomFields(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FormCustomFields"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 10);
    LbCustomField1 = new QLabel(this);
    EdCustomField1 = new QLineEdit(this);
    EdCustomField1->setObjectName(QStringLiteral("EdCustomField1"));
    LbCustomField1->setBuddy(EdCustomField1);
    LbCustomField2 = new QLabel(this);
    EdCustomField2 = new QLineEdit(this);
    EdCustomField2->setObjectName(QStringLiteral("EdCustomField2"));
    LbCustomField2->setBuddy(EdCustomField2);
    layout->addWidget(LbCustomField1);
    layout->addWidget(EdCustomField1);
    layout->addSpacing(10);
    layout->addWidget(LbCustomField2);
    layout->addWidget(EdCustomField2);
    layout->addStretch();
    BtTranslation = TranslationButton::New(this);
    BtOk = FormParts::NewButton(this, QStringLiteral("BtOk"));
    BtOk->setDefault(true);
    BtCancel = FormParts::NewButton(this, QStringLiteral("BtCancel"));
    connect(BtOk, &QPushButton::clicked, this, [this] {
        if (Store())
            accept();
    });
    connect(BtCancel, &QPushButton::clicked, this, &QDialog::reject);
    layout->addLayout(FormParts::NewBottomRow(BtTranslation, BtOk, BtCancel));
    FormParts::ApplyFontSize(*this);
    resize(364, 178);
}

// Execute calls this on each run, so the labels follow the language in force when the dialog
// opens.
void TFormCustomFields::ApplyTexts() {
    setWindowTitle(Tr(16010, QStringLiteral("Extra fields")));
    BtOk->setText(Tr(1, QStringLiteral("OK")));
    BtCancel->setText(Tr(2, QStringLiteral("Cancel")));
    LbCustomField1->setText(Tr(16007, QStringLiteral("Custom field #1")));
    LbCustomField2->setText(Tr(16009, QStringLiteral("Custom field #2")));
    BtTranslation->setToolTip(Localization::TranslateId(644, QStringLiteral("Translation")));
}

bool TFormCustomFields::Execute(std::shared_ptr<TDocument> document) {
    ApplyTexts();
    document_ = std::move(document);
    // Without a document there is nothing to edit and Store would have nothing to write to, so the
    // dialog does not run and the caller gets the same false as after Cancel.
    if (!document_)
        return false;
    if (auto settings = document_->settings->getDBSettings()) {
        EdCustomField1->setText(QString::fromStdString(settings->customField1Caption));
        EdCustomField2->setText(QString::fromStdString(settings->customField2Caption));
    }
    // The captions belong to the database settings: renaming them needs the right to edit those.
    BtOk->setEnabled(!document_->isEditDenied(moxel::Permission::kDatabaseSettings));
    return kit::runModal(*this) == QDialog::Accepted;
}

// One undoable action of its own, synchronised and announced like any other change.
bool TFormCustomFields::Store() {
    moxel::Storage& storage = *document_->storage;
    moxel::VersionHistory& history = storage.versionHistory();
    // Both lists are read before beginAction: the size tells later whether the action left an
    // entry, and the redo list is what cancelAction gets back if the write is refused.
    const auto redo = history.redoList();
    const size_t actions = history.undoList().size();
    const std::string first = EdCustomField1->text().toStdString();
    const std::string second = EdCustomField2->text().toStdString();
    auto settings = document_->settings->getDBSettings();
    // Unchanged captions count as success without an undo step, an export or an event. If there
    // are no settings to compare with, the write is attempted.
    if (settings && settings->customField1Caption == first &&
        settings->customField2Caption == second)
        return true;
    storage.beginAction(moxel::kActionEdit);
    if (!document_->settings->setCustomFieldNames(first, second)) {
        // A longer undo list than before shows that this action was recorded; if it did not grow,
        // there is no step of ours to cancel.
        if (history.undoList().size() > actions)
            history.cancelAction(redo);
        // This text lives in the transaction editor's section of the language file, so it bypasses
        // Tr, which looks in CustomFields.
        kit::MessageBox::show(
            this, {kit::Icon::Error,
                   QString(),
                   Localization::Translate(QStringLiteral("EditTransaction"), 640,
                                           QStringLiteral("The entry or its parent (account, "
                                                          "category, etc) can't be modified!")),
                   QString(),
                   {kit::Ok},
                   kit::Ok});
        return false;
    }
    // Reached after a successful write; a refusal or unchanged captions return earlier and
    // announce nothing.
    document_->ExportSyncData();
    TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
    return true;
}
