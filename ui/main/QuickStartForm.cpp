/*
 * Offers three ways to a first file and reports the choice through the dialog's result and
 * fileName. The demo button makes sure a copy exists and closes with its path; the cloud button
 * closes once a download succeeded; the create button closes with fileName left as it was. Texts
 * are set by ApplyTexts, which runs on Execute and again from the translation button.
 */
#include "ui/main/QuickStartForm.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "kit/FileNames.h"
#include "kit/RunModal.h"
#include "kit/WaitCursor.h"
#include "services/AppSettings.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "services/SiteTexts.h"
#include "ui/cloud/CloudBrowserForm.h"
#include "ui/common/FormParts.h"
#include "ui/translation/TranslationButton.h"

namespace {

const QString kContext = QStringLiteral("QuickStart");
const QString kDemoName = QStringLiteral("Sample budget");

QString translated(uint32_t id, const QString& english) {
    return Localization::Translate(kContext, id, english);
}

}  // namespace

TFormQuickStart::TFormQuickStart(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FormQuickStart"));
    resize(375, 251);
    BtOpenDemo = FormParts::NewButton(this, QStringLiteral("BtOpenDemo"));
    BtCreate = FormParts::NewButton(this, QStringLiteral("BtCreate"));
    BtDownload = FormParts::NewButton(this, QStringLiteral("BtDownload"));
    LbHint = FormParts::NewWrappingLabel(this, QStringLiteral("LbHint"));
    BtTranslation = TranslationButton::New(this, kContext, [this] { ApplyTexts(); });
    BtClose = FormParts::NewButton(this, QStringLiteral("BtClose"));
    // Enter presses the button that has the focus, as Space does.
    for (QPushButton* button : {BtOpenDemo, BtCreate, BtDownload, BtClose})
        button->setAutoDefault(true);
    // The path must be in fileName before accept, since the caller reads it once the dialog has
    // closed.
    connect(BtOpenDemo, &QPushButton::clicked, this, [this] {
        BtOpenDemoClick();
        accept();
    });
    connect(BtCreate, &QPushButton::clicked, this, &QDialog::accept);
    connect(BtDownload, &QPushButton::clicked, this, &TFormQuickStart::BtDownloadClick);
    connect(BtClose, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 0);
    layout->addWidget(BtOpenDemo);
    layout->addWidget(BtCreate);
    layout->addWidget(BtDownload);
    layout->addWidget(LbHint, 1);
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(0, 20, 0, 20);
    bottom->addWidget(BtTranslation);
    bottom->addStretch();
    bottom->addWidget(BtClose);
    layout->addLayout(bottom);
    FormParts::ApplyFontSize(*this);
}

// The constructor leaves the buttons without texts; they get them here, just before the dialog
// shows.
bool TFormQuickStart::Execute() {
    ApplyTexts();
    return kit::runModal(*this) == QDialog::Accepted;
}

void TFormQuickStart::ApplyTexts() {
    BtTranslation->setToolTip(Localization::TranslateId(644, QStringLiteral("Translation")));
    setWindowTitle(translated(30000, QStringLiteral("Open database")));
    BtOpenDemo->setText(translated(30001, QStringLiteral("Open demo database")));
    BtCreate->setText(translated(30002, QStringLiteral("Create a new file")));
    BtDownload->setText(translated(1201, QStringLiteral("Download from cloud")));
    LbHint->setText(
        translated(1200, QStringLiteral("Beginners are recommended to open demo data base to "
                                        "learn the program and its functionalities quickly")));
    BtClose->setText(translated(8, QStringLiteral("Close")));
    translated(80, QString());  // listed for the translation editor: it names the demo copy
}

void TFormQuickStart::BtDownloadClick() {
    TFormCloudBrowser browser(this);
    // A cancelled browser leaves this dialog open, so that another way can be chosen.
    if (!browser.Execute())
        return;
    fileName = browser.DownloadedPath;
    accept();
}

// Sets the path first, then writes the demo there if no file has that name yet. Calling it again
// therefore opens the same copy and overwrites nothing.
void TFormQuickStart::BtOpenDemoClick() {
    fileName = DemoCopyPath();
    if (QFileInfo::exists(fileName))
        return;  // the user's own copy, with whatever was changed in it
    kit::WaitCursor wait;
    TDocument demo;
    // A copy that could not be written shows up as no file: the main window then starts a new one.
    if (demo.New(Utils::GetDemoFile()) == moxel::DbResult::Ok)
        demo.SaveTo(fileName);
}

// Untranslated, the name is "Sample budget" and the file "Sample budget.mfd". The name follows the
// translation, so after a change of language the path differs and a second copy is made beside the
// first.
QString TFormQuickStart::DemoCopyPath() {
    // A translated text becomes a file name: it must not lead out of the documents folder.
    const QString name = kit::fileNameComponent(translated(80, kDemoName), kDemoName);
    // The name is appended directly, so the folder's path has to end with a separator.
    return AppSettings::GetDataFolder() + name + QStringLiteral(".mfd");
}
