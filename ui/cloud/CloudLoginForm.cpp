/*
 * Signs the program in to the cloud with a typed key. Execute fills in the texts, empties the
 * field and runs the dialog modally; each edit passes through EdTokenChange, which opens OK only
 * for a key of full length. BtOkClick then starts one account request, with busy_ marking it as
 * running, and OnGetAccountDone either stores the account and closes the dialog or shows an error
 * and leaves it open for another try. Execute therefore returns true only after StoreAccount
 * succeeded.
 */
#include "ui/cloud/CloudLoginForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "kit/MessageBox.h"
#include "kit/RunModal.h"
#include "kit/WaitCursor.h"
#include "services/AppSettings.h"
#include "services/CloudThreads.h"
#include "services/Localization.h"
#include "ui/common/FormParts.h"
#include "ui/translation/TranslationButton.h"

namespace {

const QString kContext = QStringLiteral("CloudLogin");

QString translated(uint32_t id, const QString& text) {
    return Localization::Translate(kContext, id, text);
}

}  // namespace

TFormCloudLogin::TFormCloudLogin(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FormCloudLogin"));
    resize(329, 221);
    LbTitle = new QLabel(QStringLiteral("Moxel Finance Cloud"), this);
    LbTitle->setObjectName(QStringLiteral("LbTitle"));
    LbTitle->setAlignment(Qt::AlignCenter);
    QFont title = LbTitle->font();
    title.setPixelSize(21);
    LbTitle->setFont(title);
    LbToken = new QLabel(this);
    EdToken = new QLineEdit(this);
    EdToken->setObjectName(QStringLiteral("EdToken"));
    LbToken->setBuddy(EdToken);
    EdToken->setPlaceholderText(QStringLiteral("XXXXX-XXXXX-XXXXX-XXXXX-XXXXX"));
    LbKeyHint = FormParts::NewWrappingLabel(this, QStringLiteral("LbKeyHint"));
    BtLogin = FormParts::NewButton(this, QStringLiteral("BtLogin"));
    BtTranslation = TranslationButton::New(this, kContext, [this] { ApplyTexts(); });
    BtOk = FormParts::NewButton(this, QStringLiteral("BtOk"));
    BtOk->setDefault(true);
    // Matches the empty field: EdTokenChange enables the button once the text has kKeyLength
    // characters.
    BtOk->setEnabled(false);
    BtCancel = FormParts::NewButton(this, QStringLiteral("BtCancel"));
    // Connected after all widgets exist, because EdTokenChange uses BtOk and LbKeyHint as well as
    // the field.
    connect(EdToken, &QLineEdit::textChanged, this, &TFormCloudLogin::EdTokenChange);
    connect(BtLogin, &QPushButton::clicked, this, &TFormCloudLogin::BtLoginClick);
    connect(BtOk, &QPushButton::clicked, this, &TFormCloudLogin::BtOkClick);
    connect(BtCancel, &QPushButton::clicked, this, &QDialog::reject);

    QHBoxLayout* bottom = FormParts::NewBottomRow(BtTranslation, BtOk, BtCancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(LbTitle);
    layout->addSpacing(20);
    layout->addWidget(LbToken);
    layout->addWidget(EdToken);
    layout->addWidget(LbKeyHint);
    layout->addSpacing(10);
    layout->addWidget(BtLogin);
    layout->addStretch();
    layout->addLayout(bottom);
    setWindowTitle(QStringLiteral("Moxel Finance Cloud"));
    FormParts::ApplyFontSize(*this);
}

TFormCloudLogin::~TFormCloudLogin() = default;

void TFormCloudLogin::ApplyTexts() {
    BtTranslation->setToolTip(Localization::TranslateId(644, QStringLiteral("Translation")));
    LbToken->setText(translated(9005, QStringLiteral("Activation key")));
    BtLogin->setText(translated(613, QStringLiteral("I have an account")));
    BtOk->setText(translated(1, QStringLiteral("OK")));
    BtCancel->setText(translated(2, QStringLiteral("Cancel")));
    // No label takes these results. 9022 and 9023 are the error messages that BtOkClick and
    // OnGetAccountDone translate again when they show them.
    for (uint32_t id : {9022u, 9023u, 9018u, 27003u, 1201u, 82u}) translated(id, QString());
    // The hint is a translated text with numbers in it, so a change of translation has to rebuild
    // it; this also sets the hint and OK before the first key is typed.
    EdTokenChange();
}

bool TFormCloudLogin::Execute() {
    ApplyTexts();
    // Clearing a field that is already empty emits no textChanged, so on a first run the hint
    // comes from ApplyTexts above; on a later run this drops the previous key.
    EdToken->clear();
    return kit::runModal(*this) == QDialog::Accepted;
}

// Only the length counts, 29 being five groups of five plus four hyphens; neither the grouping nor
// the characters are looked at. Nothing is trimmed, so a key pasted with a trailing space has 30
// characters and keeps OK disabled.
void TFormCloudLogin::EdTokenChange() {
    const bool whole = EdToken->text().size() == kKeyLength;
    BtOk->setEnabled(whole);
    LbKeyHint->setVisible(!whole);
    // The first arg fills %1 and the second %2: with 12 characters typed the hint ends in "12
    // typed".
    LbKeyHint->setText(translated(67060, QStringLiteral("An activation key has %1 characters, such "
                                                        "as XXXXX-XXXXX-XXXXX-XXXXX-XXXXX; %2 "
                                                        "typed."))
                           .arg(kKeyLength)
                           .arg(EdToken->text().size()));
}

void TFormCloudLogin::BtLoginClick() {
    // Read again at each click, so the page opens on the host the settings file names at that
    // moment.
    const auto config = MoxelCloud::Config::read(AppSettings::GetIniFile());
    FormParts::OpenWebPage(this, QStringLiteral("https://") + config.cloudHost +
                                     QStringLiteral("/auth/start?from=win&product=pro"));
}

void TFormCloudLogin::BtOkClick() {
    // OK stays enabled during a request, so this is what keeps a second click or Enter from
    // starting another one.
    if (busy_)
        return;
    // The button is disabled for such a text, but this public method can also be called without
    // it.
    if (EdToken->text().size() != kKeyLength) {
        kit::MessageBox::show(this, {kit::Icon::Information,
                                     QString(),
                                     translated(9022, QStringLiteral("Invalid key")),
                                     QString(),
                                     {kit::Ok},
                                     kit::Ok});
        return;
    }
    busy_ = std::make_unique<kit::WaitCursor>();
    MoxelCloud::Start<MoxelCloud::TGetAccountThread>(
        std::make_shared<MoxelCloud::TGetAccountThread>(EdToken->text()), this,
        [this](MoxelCloud::TGetAccountThread& thread) { OnGetAccountDone(thread); });
}

void TFormCloudLogin::OnGetAccountDone(MoxelCloud::TGetAccountThread& thread) {
    // Released before any message is shown, so that the wait cursor is gone by then; if busy_
    // stayed set after a failure, BtOkClick would ignore every later try.
    busy_.reset();
    auto error = [this](const QString& text) {
        kit::MessageBox::show(this,
                              {kit::Icon::Error, QString(), text, QString(), {kit::Ok}, kit::Ok});
    };
    // The cases run from the outside in: a failed connection first, then 404, which is reported as
    // an invalid key, then success. StoreAccount is called only for status 200; if it returns
    // false, or the status is another one such as 500, control falls through to the "unknown
    // response" message.
    if (thread.ResultCode != 0)
        return error(MoxelCloud::ConnectionError(thread.ResultCode, thread.Host));
    if (thread.HttpStatus == 404)
        return error(translated(9022, QStringLiteral("Invalid key")));
    if (thread.HttpStatus == 200 &&
        MoxelCloud::StoreAccount(AppSettings::GetIniFile(), thread.Account, thread.Key)) {
        accept();
        return;
    }
    error(translated(9023, QStringLiteral("Unknown server response, please try again later")));
}
