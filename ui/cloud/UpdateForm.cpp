/*
 * Asks whether to download a new version while its announcement loads. Execute sets the texts,
 * starts the fetch at lowest priority and runs the dialog; OnDownloadDone puts the text into the
 * box if it arrives while the dialog still exists. The answer doesn't depend on the fetch: both
 * buttons work from the start, and a slow or empty response only leaves the box without news.
 */
#include "ui/cloud/UpdateForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "kit/RunModal.h"
#include "services/CloudThreads.h"
#include "services/Localization.h"
#include "ui/common/FormParts.h"
#include "ui/translation/TranslationButton.h"

namespace {

const QString kContext = QStringLiteral("Update");

}  // namespace

TFormUpdate::TFormUpdate(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FormUpdate"));
    resize(440, 405);
    LbCaption1 = new QLabel(this);
    LbCaption1->setObjectName(QStringLiteral("LbCaption1"));
    QFont heading = LbCaption1->font();
    heading.setPixelSize(15);
    heading.setBold(true);
    LbCaption1->setFont(heading);
    LbCaption2 = FormParts::NewWrappingLabel(this, QStringLiteral("LbCaption2"));
    UpdateText = new QPlainTextEdit(this);
    UpdateText->setObjectName(QStringLiteral("UpdateText"));
    UpdateText->setReadOnly(true);
    UpdateText->setTabChangesFocus(true);
    // Neither Tab nor a click moves the focus into the text, so the keyboard stays with the
    // buttons.
    UpdateText->setFocusPolicy(Qt::NoFocus);
    BtTranslation = TranslationButton::New(this, kContext, [this] { ApplyTexts(); });
    BtOK = FormParts::NewButton(this, QStringLiteral("BtOK"));
    BtOK->setDefault(true);
    BtCancel = FormParts::NewButton(this, QStringLiteral("BtCancel"));
    // Goes straight to accept: the form itself opens or downloads nothing, and the caller acts on
    // the true result of Execute.
    connect(BtOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(BtCancel, &QPushButton::clicked, this, &QDialog::reject);

    QHBoxLayout* bottom = FormParts::NewBottomRow(BtTranslation, BtOK, BtCancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 12, 20, 20);
    layout->addWidget(LbCaption1);
    layout->addWidget(LbCaption2);
    // The stretch factor of 1 gives the announcement all the spare height when the dialog grows.
    layout->addWidget(UpdateText, 1);
    layout->addLayout(bottom);
    FormParts::ApplyFontSize(*this);
}

TFormUpdate::~TFormUpdate() = default;

void TFormUpdate::ApplyTexts() {
    setWindowTitle(Localization::Translate(kContext, 621, QStringLiteral("Update available")));
    LbCaption1->setText(Localization::Translate(kContext, 621, QStringLiteral("Update available")));
    LbCaption2->setText(Localization::Translate(
        kContext, 620, QStringLiteral("A new version is available. Download it now?")));
    BtOK->setText(Localization::Translate(kContext, 27001, QStringLiteral("Download")));
    BtCancel->setText(Localization::Translate(kContext, 2, QStringLiteral("Cancel")));
    BtTranslation->setToolTip(Localization::TranslateId(644, QStringLiteral("Translation")));
}

bool TFormUpdate::Execute() {
    ApplyTexts();
    // Bound to the dialog: a text that arrives after it closed is dropped.
    MoxelCloud::Start<MoxelCloud::TDownloadUpdateThread>(
        std::make_shared<MoxelCloud::TDownloadUpdateThread>(), this,
        [this](MoxelCloud::TDownloadUpdateThread& thread) { OnDownloadDone(thread); },
        kit::Priority::Lowest);
    // Blocks until the user decides, which is why the fetch is started before it.
    return kit::runModal(*this) == QDialog::Accepted;
}

// Replaces whatever the box held. The bytes are decoded as UTF-8 with their explicit length, so no
// terminating zero is needed, and set as plain text, so markup in the announcement appears
// literally.
void TFormUpdate::OnDownloadDone(MoxelCloud::TDownloadUpdateThread& thread) {
    UpdateText->setPlainText(
        QString::fromUtf8(thread.Response.data(), static_cast<qsizetype>(thread.Response.size())));
}
