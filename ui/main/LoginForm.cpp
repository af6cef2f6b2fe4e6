/*
 * Runs a modal password check for one document and returns the user who passed it. Run picks the
 * user to start with, fills the picker and shows the dialog; choosing another row replaces
 * selected_, the copy that the later steps work on. The OK button turns away a blocked user, then
 * leaves the password test to the throttle, and only its success closes the dialog as accepted.
 * The throttle calls updateOk whenever a wait starts, ticks or ends, so the button and the
 * countdown line follow its state. After acceptance Run stores the user's id for the next login.
 */
#include "ui/main/LoginForm.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>

#include "book/Users.h"
#include "kit/MessageBox.h"
#include "kit/RunModal.h"
#include "rows/Node.h"
#include "services/AppSettings.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "ui/common/FormParts.h"
#include "ui/main/LoginThrottle.h"
#include "ui/translation/TranslationButton.h"

namespace {

const QString kContext = QStringLiteral("Login");

QString translated(uint32_t id, const QString& english) {
    return Localization::Translate(kContext, id, english);
}

}  // namespace

// The callback reaches widgets that do not exist yet at this point. That works because the
// throttle's constructor only stores it and first calls it after a failed try. The throttle is a
// child object of the dialog and is deleted with it.
TFormLogin::TFormLogin(QWidget* owner)
    : QDialog(owner), throttle_(new LoginThrottle(this, [this] { updateOk(); })) {
    setObjectName(QStringLiteral("FormLogin"));
    resize(362, 206);
    LbAccount = new QLabel(QStringLiteral("Account"), this);
    LbAccount->setObjectName(QStringLiteral("LbAccount"));
    EdUser = new QComboBox(this);
    EdUser->setObjectName(QStringLiteral("EdUser"));
    LbPassword = new QLabel(this);
    LbPassword->setObjectName(QStringLiteral("LbPassword"));
    EdPassword = FormParts::NewPasswordEdit(this);
    LbHint = FormParts::NewWrappingLabel(this, QStringLiteral("LbHint"));
    LbHint->setText(QStringLiteral("Hint"));
    LbWait = FormParts::NewWrappingLabel(this, QStringLiteral("LbWait"));
    LbWait->hide();
    BtTranslation = TranslationButton::New(this, kContext, [this] { ApplyTexts(); });
    BtOk = FormParts::NewButton(this, QStringLiteral("BtOk"));
    BtOk->setDefault(true);
    BtCancel = FormParts::NewButton(this, QStringLiteral("BtCancel"));
    connect(BtOk, &QPushButton::clicked, this, &TFormLogin::BtOKClick);
    connect(BtCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The activated signal comes from the user's choice only, so setCurrentIndex in fillUsers does
    // not run OnUserSelected.
    connect(EdUser, &QComboBox::activated, this, [this] { OnUserSelected(selectedId()); });

    auto* fields = new QVBoxLayout;
    fields->setContentsMargins(20, 12, 20, 0);
    for (QWidget* w : std::initializer_list<QWidget*>{LbAccount, EdUser, LbPassword, EdPassword})
        fields->addWidget(w);
    fields->addWidget(LbHint, 1);
    fields->addWidget(LbWait);
    auto* bottom = new QHBoxLayout;
    bottom->setObjectName(QStringLiteral("BottomPanel"));
    bottom->setContentsMargins(20, 12, 20, 12);
    bottom->addWidget(BtTranslation);
    bottom->addStretch();
    bottom->addWidget(BtOk);
    bottom->addWidget(BtCancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(fields, 1);
    layout->addLayout(bottom);

    FormParts::ApplyFontSize(*this);
}

TFormLogin::~TFormLogin() = default;

// The cast makes a stamp with its top bit set negative: 18446744073709551615 gives "-1". Changing
// this form would cut databases off from the settings already stored under their section names.
QString TFormLogin::SectionOf(uint64_t stamp) {
    return QString::number(static_cast<int64_t>(stamp));
}

LoginResult TFormLogin::Run(std::shared_ptr<TDocument> doc) {
    document = std::move(doc);
    ApplyTexts();
    kit::IniFile& ini = AppSettings::GetIniFile();
    const QString section = SectionOf(document->stamp);
    const int64_t last = AppSettings::ReadInt64(ini, section, AppSettings::Keys::kLastUserId,
                                                moxel::FixedId::kAdministrator);
    selected_ = document->users->get(last);
    // The remembered id can belong to a user who has since been removed; the administrator is
    // taken instead.
    if (selected_.id() == 0 || selected_.status() == moxel::Status::kRemoved)
        selected_ = document->users->get(moxel::FixedId::kAdministrator);
    // Selects the row of the user just chosen, so that the picker and selected_ agree before the
    // dialog opens.
    fillUsers(selected_.id());
    LbHint->setText(QString::fromStdString(selected_.passwordHint));
    updateOk();
    EdPassword->setFocus();
    if (kit::runModal(*this) != QDialog::Accepted)
        return {};
    // Reached only after acceptance, so cancelling leaves the remembered user as it was. The id is
    // read after the modal loop because the user may have picked another row meanwhile.
    AppSettings::WriteInt64(ini, section, AppSettings::Keys::kLastUserId, selected_.id());
    return {true, selected_.id()};
}

void TFormLogin::ApplyTexts() {
    setWindowTitle(translated(16002, QStringLiteral("Password Check")));
    BtOk->setText(translated(1, QStringLiteral("OK")));
    BtCancel->setText(translated(2, QStringLiteral("Cancel")));
    LbAccount->setText(translated(45, QStringLiteral("User")));
    LbPassword->setText(translated(15001, QStringLiteral("Password")));
    BtTranslation->setToolTip(Localization::TranslateId(644, QStringLiteral("Translation")));
    translated(1058, QStringLiteral("Invalid password!"));  // listed for the translation editor
    translated(643, QStringLiteral("User is blocked"));
}

// Changes the user and the hint only: a password already typed stays in the field, and the
// throttle keeps its count and any running wait, so switching users does not shorten it.
void TFormLogin::OnUserSelected(int64_t userId) {
    selected_ = document->users->get(userId);
    LbHint->setText(QString::fromStdString(selected_.passwordHint));
    updateOk();
}

void TFormLogin::BtOKClick() {
    // Without a user there is nothing to test, so the click has no effect.
    if (selected_.id() == 0)
        return;
    // Refused here, with a reason: the main window would otherwise drop the document silently
    // when it cannot make a blocked user the current one.
    if (selected_.blocked) {
        kit::MessageBox::show(this, {kit::Icon::Warning,
                                     QString(),
                                     translated(643, QStringLiteral("User is blocked")),
                                     QString(),
                                     {kit::Ok},
                                     kit::Ok});
        return;
    }
    // On a wrong password Try itself shows the message and empties the field, so nothing is left
    // to do here and the dialog stays open. A blocked user never gets this far, so that refusal
    // does not count as a failed try.
    if (throttle_->Try(this, *document, selected_.id(), *EdPassword))
        accept();
}

// Lists the user tree depth first, each parent before its children, with four spaces of indent per
// level: a row two levels below the top gets eight. The root itself is not listed. Each item
// carries its user id as data, which selectedId reads back.
void TFormLogin::fillUsers(int64_t selectedId) {
    EdUser->clear();
    const moxel::Node::Ptr root = document->users->tree(0);
    // A std::function because the lambda calls itself by name, which a plain auto variable would
    // not allow.
    std::function<void(const moxel::Node&, int)> add = [&](const moxel::Node& row, int depth) {
        for (const auto& child : row.children) {
            // A row without an entry is still listed, with an empty name.
            const QString name = QString::fromStdString(child->entry ? child->entry->name() : "");
            EdUser->addItem(QString(depth * 4, u' ') + name,
                            QVariant::fromValue<qlonglong>(child->id));
            if (child->id == selectedId)
                EdUser->setCurrentIndex(EdUser->count() - 1);
            add(*child, depth + 1);
        }
    };
    add(*root, 0);
}

// With no current item the data is an invalid variant, which converts to 0.
int64_t TFormLogin::selectedId() const {
    return EdUser->currentData().toLongLong();
}

// Reads the throttle's state afresh on each call, so it can run at any time. Outside a wait
// WaitText is empty, which also removes the tooltip.
void TFormLogin::updateOk() {
    BtOk->setEnabled(!throttle_->waiting());
    BtOk->setToolTip(throttle_->WaitText());
    LbWait->setText(throttle_->WaitText());
    LbWait->setVisible(throttle_->waiting());
}
