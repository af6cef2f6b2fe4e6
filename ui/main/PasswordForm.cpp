/*
 * Asks for a password in a modal dialog, in two ways that differ by whether a document is set.
 * Execute sets the document and the user, and OK then closes the dialog when LoginThrottle::Try
 * returns true. AskPassword sets neither, so OK accepts whatever was typed and the caller has to
 * test it. The throttle calls updateOk, which locks OK and shows the waiting time.
 */
#include "ui/main/PasswordForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "book/Users.h"
#include "kit/RunModal.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "ui/common/FormParts.h"
#include "ui/main/LoginThrottle.h"

// updateOk uses BtOk and LbWait, which the body creates later, so the throttle must not call back
// from within its constructor.
TFormPassword::TFormPassword(QWidget* owner)
    : QDialog(owner), throttle_(new LoginThrottle(this, [this] { updateOk(); })) {
    setObjectName(QStringLiteral("FormPassword"));
    resize(338, 143);
    LbPassword = new QLabel(this);
    LbPassword->setObjectName(QStringLiteral("LbPassword"));
    EdPassword = FormParts::NewPasswordEdit(this);
    LbHint = FormParts::NewWrappingLabel(this, QStringLiteral("LbHint"));
    LbWait = FormParts::NewWrappingLabel(this, QStringLiteral("LbWait"));
    LbWait->hide();
    BtOk = FormParts::NewButton(this, QStringLiteral("BtOk"));
    BtOk->setDefault(true);
    BtCancel = FormParts::NewButton(this, QStringLiteral("BtCancel"));
    connect(BtOk, &QPushButton::clicked, this, &TFormPassword::BtOkClick);
    connect(BtCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BtOk);
    buttons->addWidget(BtCancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 12, 20, 12);
    layout->addWidget(LbPassword);
    layout->addWidget(EdPassword);
    layout->addWidget(LbHint, 1);
    layout->addWidget(LbWait);
    layout->addLayout(buttons);

    setWindowTitle(Localization::TranslateId(15000, QStringLiteral("Password check")));
    LbPassword->setText(Localization::TranslateId(15001, QStringLiteral("Password")));
    BtOk->setText(Localization::TranslateId(1, QStringLiteral("OK")));
    BtCancel->setText(Localization::TranslateId(2, QStringLiteral("Cancel")));
    FormParts::ApplyFontSize(*this);
    EdPassword->setFocus();
}

TFormPassword::~TFormPassword() = default;

bool TFormPassword::Execute(std::shared_ptr<TDocument> doc, int64_t userId) {
    document = std::move(doc);
    userId_ = userId;
    const moxel::User user = document->users->get(userId_);
    // Without a password the dialog is not shown at all.
    if (!user.hasPassword())
        return true;
    LbHint->setText(QString::fromStdString(user.passwordHint));
    return kit::runModal(*this) == QDialog::Accepted;
}

// Needs a dialog on which Execute was not called: the document set there stays, and OK would test
// the text against its user.
TFormPassword::Answer TFormPassword::AskPassword(const QString& prompt) {
    LbHint->setText(prompt);
    const bool accepted = kit::runModal(*this) == QDialog::Accepted;
    return {accepted, EdPassword->text()};
}

void TFormPassword::BtOkClick() {
    if (!document || throttle_->Try(this, *document, userId_, *EdPassword))
        accept();
}

// While a wait runs OK is disabled, which also stops Enter; the call at its end enables it again.
void TFormPassword::updateOk() {
    BtOk->setEnabled(!throttle_->waiting());
    BtOk->setToolTip(throttle_->WaitText());
    LbWait->setText(throttle_->WaitText());
    LbWait->setVisible(throttle_->waiting());
}
