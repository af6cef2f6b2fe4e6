/*
 * Edits one account, new or stored, in a modal dialog. The constructor builds the widgets without
 * any data; Execute then loads a working copy of the account, fills the fields from it, creates
 * the pickers and runs the dialog. Parent, icon, favorite mark and access restrictions are written
 * to the copy as soon as they change, while the other fields are read only when OK is pressed. OK
 * checks the input, completes the copy and hands it to the books as one undoable action, so
 * closing the dialog in another way leaves the books unchanged.
 */
#include "ui/accounts/EditAccountForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "accounts/Accounts.h"
#include "accounts/Currencies.h"
#include "kit/ButtonedEdit.h"
#include "kit/DateTyping.h"
#include "kit/Drawing.h"
#include "kit/MessageBox.h"
#include "kit/RunModal.h"
#include "kit/TNotificationCenter.h"
#include "kit/WindowGeometry.h"
#include "services/AppSettings.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "store/AccessRights.h"
#include "store/VersionHistory.h"
#include "ui/accounts/TypedAmount.h"
#include "ui/common/FormParts.h"
#include "ui/common/ResourcesForm.h"
#include "ui/log/FormActionLog.h"
#include "ui/pickers/AccountSearchController.h"
#include "ui/pickers/CurrencySearchController.h"
#include "ui/pickers/FormImagePicker.h"
#include "ui/transactions/EditTransactionForm.h"
#include "ui/translation/TranslationButton.h"
#include "ui/treeview/CalculatorForm.h"
#include "ui/users/FormAccessRestrictions.h"
#include "ui/pickers/TypedNames.h"

namespace {

// In pixels. The icon box is 4 wider and its button 8 wider, which with the box moved to (2, 2)
// leaves an even border.
constexpr int kIconSide = 24;
// Opening dates are kept as whole days since this date: day 0 is 1 January 1970 and day 31 is 1
// February 1970.
const QDate kEpoch(1970, 1, 1);

QString Tr(uint32_t id, const QString& text) {
    return Localization::Translate(QStringLiteral("EditAccount"), id, text);
}

// An empty image name leaves the button without an icon, as BtIcon needs: its picture is painted
// by the box lying on it.
QToolButton* NewToolButton(QWidget* parent, const QString& name, const QString& image) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    if (!image.isEmpty())
        button->setIcon(TFormResources::Image(image));
    return button;
}

// The account's picture, drawn by the shared routine.
class IconBox : public QWidget {
  public:
    IconBox(QWidget* parent, const moxel::Account& account) : QWidget(parent), account_(account) {
        setObjectName(QStringLiteral("PBIcon"));
        setFixedSize(kIconSide + 4, kIconSide + 4);
        // Clicks pass through the box to the button beneath it, which opens the image picker.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Without a picture of its own the account shows its badge, as the accounts list does
        // (grey while it is new), so the button is never blank.
        const int64_t badge = account_.id() != 0 ? account_.id() : 1;
        Utils::DrawEntryIcon(painter, Utils::IconRect(rect(), kIconSide), account_.iconValue,
                             QString::fromStdString(account_.accountName), badge);
    }

  private:
    // A reference to the dialog's working copy, not a copy of its own. After an icon change a call
    // to update() is enough to show it, and the account has to live as long as the box is painted.
    const moxel::Account& account_;
};

}  // namespace

TFormEditAccount::TFormEditAccount(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FormEditAccount"));
    setProperty("translationContext", QStringLiteral("EditAccount"));
    auto* top = new QVBoxLayout(this);
    top->setSpacing(10);
    auto* nameRow = new QHBoxLayout;
    BtIcon = NewToolButton(this, QStringLiteral("BtIcon"), QString());
    BtIcon->setFixedSize(kIconSide + 8, kIconSide + 8);
    PBIcon = new IconBox(BtIcon, account_);
    PBIcon->move(2, 2);
    connect(BtIcon, &QToolButton::clicked, this, &TFormEditAccount::BtIconClick);
    EdName = new kit::ButtonedEdit(this);
    EdName->setObjectName(QStringLiteral("EdName"));
    BtFavorites = NewToolButton(this, QStringLiteral("BtFavorites"), QStringLiteral("star"));
    BtFavorites->setCheckable(true);
    connect(BtFavorites, &QToolButton::clicked, this, &TFormEditAccount::BtFavoritesClick);
    nameRow->addWidget(BtIcon);
    nameRow->addWidget(EdName, 1);
    nameRow->addWidget(BtFavorites);
    top->addLayout(nameRow);

    auto* form = new QFormLayout;
    LbParent = new QLabel(this);
    EdParent = new kit::ButtonedEdit(this);
    EdParent->setObjectName(QStringLiteral("EdParent"));
    BtClearParent = NewToolButton(this, QStringLiteral("BtClearParent"), QStringLiteral("cancel"));
    auto* parentRow = new QHBoxLayout;
    parentRow->addWidget(EdParent, 1);
    parentRow->addWidget(BtClearParent);
    form->addRow(LbParent, parentRow);
    LbParent->setBuddy(EdParent);
    LbType = new QLabel(this);
    CBType = new QComboBox(this);
    CBType->setObjectName(QStringLiteral("CBType"));
    // Four empty items as places for the texts ApplyTexts sets. The index is stored as the account
    // type and compared with the type constants, so the order of the items must not change.
    CBType->addItems({QString(), QString(), QString(), QString()});
    // Connected only after the items are in. Adding the first one makes index 0 current and emits
    // the signal, and CBTypeChange would then use LbBalance, which is created further down.
    connect(CBType, &QComboBox::currentIndexChanged, this, &TFormEditAccount::CBTypeChange);
    form->addRow(LbType, CBType);
    LbType->setBuddy(CBType);
    LbCurrency = new QLabel(this);
    BtCurrency = new QPushButton(this);
    BtCurrency->setObjectName(QStringLiteral("BtCurrency"));
    form->addRow(LbCurrency, BtCurrency);
    LbCurrency->setBuddy(BtCurrency);
    LbBalance = new QLabel(this);
    LbBalance->setObjectName(QStringLiteral("LbBalance"));
    EdBalance = new kit::ButtonedEdit(this);
    EdBalance->setObjectName(QStringLiteral("EdBalance"));
    EdBalance->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    EdBalance->setRightButton(QStringLiteral("calculator"), true);
    EdBalance->setSelectAllOnEnter(true);
    // Lets eventFilter see the keys typed in the balance before the field does.
    EdBalance->installEventFilter(this);
    connect(EdBalance, &kit::ButtonedEdit::rightButtonClicked, this,
            [this] { RunCalculator(u'='); });
    form->addRow(LbBalance, EdBalance);
    LbBalance->setBuddy(EdBalance);
    LbDate = new QLabel(this);
    EdDate = new QDateEdit(this);
    kit::DateTyping::install(*EdDate);
    EdDate->setObjectName(QStringLiteral("EdDate"));
    EdDate->setCalendarPopup(true);
    EdDate->setDisplayFormat(QLocale().dateFormat(QLocale::LongFormat));
    Utils::FitDateField(*EdDate);
    form->addRow(LbDate, EdDate);
    LbDate->setBuddy(EdDate);
    top->addLayout(form);
    CBClosed = new QCheckBox(this);
    CBClosed->setObjectName(QStringLiteral("CBClosed"));
    CBHideBalance = new QCheckBox(this);
    CBHideBalance->setObjectName(QStringLiteral("CBHideBalance"));
    top->addWidget(CBClosed);
    top->addWidget(CBHideBalance);
    EdComment = new QPlainTextEdit(this);
    EdComment->setObjectName(QStringLiteral("EdComment"));
    // Tab goes on to the next control instead of putting a tab character into the comment.
    EdComment->setTabChangesFocus(true);
    top->addWidget(EdComment, 1);

    auto* bottom = new QHBoxLayout;
    BtLock = NewToolButton(this, QStringLiteral("BtLock"), QStringLiteral("lock"));
    // The new restrictions go into the working copy only and reach the books with OK.
    connect(BtLock, &QToolButton::clicked, this, [this] {
        TFormAccessRestrictions dialog(this);
        if (dialog.Execute(document_, account_.access()))
            account_.setAccess(dialog.GetRestrictions());
    });
    BtActionLog = NewToolButton(this, QStringLiteral("BtActionLog"), QStringLiteral("journal"));
    connect(BtActionLog, &QToolButton::clicked, this, [this] {
        TFormActionLog log(this);
        log.Execute(document_, 0, account_.id(), QString::fromStdString(account_.accountName));
    });
    // The document is fetched through a function because it is not known yet here: Execute sets it
    // later. ApplyTexts is passed along so that the open dialog can show changed translations.
    BtTranslation = TranslationButton::New(
        this, QStringLiteral("EditAccount"), [this] { ApplyTexts(); }, [this] { return document_; });
    BtOk = FormParts::NewButton(this, QStringLiteral("BtOk"));
    // Enter in a field presses OK, which is why BtOkClick starts by moving the focus.
    BtOk->setDefault(true);
    connect(BtOk, &QPushButton::clicked, this, &TFormEditAccount::BtOkClick);
    BtCancel = FormParts::NewButton(this, QStringLiteral("BtCancel"));
    connect(BtCancel, &QPushButton::clicked, this, &QDialog::reject);
    bottom->addWidget(BtLock);
    bottom->addWidget(BtActionLog);
    bottom->addWidget(BtTranslation);
    bottom->addStretch();
    bottom->addWidget(BtOk);
    bottom->addWidget(BtCancel);
    top->addLayout(bottom);
    FormParts::ApplyFontSize(*this);
    setMinimumSize(400, 440);
    kit::WindowGeometry::restore(*this, AppSettings::GetIniFile(), QString::fromLatin1(kSection),
                                 QSize(500, 400));
}

TFormEditAccount::~TFormEditAccount() = default;

// Can run at any time after the constructor, with or without a document: Execute calls it before
// document_ is set, and the translation button gets it as its callback.
void TFormEditAccount::ApplyTexts() {
    setWindowTitle(Tr(5004, QStringLiteral("Account")));
    BtTranslation->setToolTip(Localization::TranslateId(644, QStringLiteral("Translation")));
    BtIcon->setToolTip(Tr(6007, QStringLiteral("Icon")));
    BtFavorites->setToolTip(Tr(98, QStringLiteral("Favorites")));
    EdName->setPlaceholderText(Tr(9, QStringLiteral("Name")));
    LbParent->setText(Tr(1205, QStringLiteral("Parent")));
    BtClearParent->setToolTip(Tr(17, QStringLiteral("Clear")));
    LbType->setText(Tr(19009, QStringLiteral("Type")));
    CBType->setItemText(0, Tr(65, QStringLiteral("Cash")));
    CBType->setItemText(1, Tr(66, QStringLiteral("Credit card")));
    CBType->setItemText(2, Tr(642, QStringLiteral("Savings")));
    CBType->setItemText(3, Tr(641, QStringLiteral("Off-balance")));
    LbCurrency->setText(Tr(6001, QStringLiteral("Currency")));
    LbDate->setText(Tr(622, QStringLiteral("Creation date")));
    CBClosed->setText(Tr(6011, QStringLiteral("Closed account")));
    CBHideBalance->setText(Tr(648, QStringLiteral("Hide balance")));
    EdComment->setPlaceholderText(Tr(6002, QStringLiteral("Comment")));
    BtLock->setToolTip(Tr(25, QStringLiteral("Access restrictions")));
    BtActionLog->setToolTip(Tr(630, QStringLiteral("Activity log")));
    BtOk->setText(Tr(1, QStringLiteral("OK")));
    BtCancel->setText(Tr(2, QStringLiteral("Cancel")));
    for (uint32_t id : {640u, 661u}) Tr(id, QString());
    // These controls have no text label of their own, so screen readers are given the placeholder
    // or the tooltip. The names are copied, so this has to come after the texts above are set.
    EdName->setAccessibleName(EdName->placeholderText());
    EdComment->setAccessibleName(EdComment->placeholderText());
    for (QToolButton* button : {BtIcon, BtFavorites, BtClearParent, BtLock, BtActionLog})
        button->setAccessibleName(button->toolTip());
    // The balance label depends on the chosen type, so its text is set there and not here.
    CBTypeChange();
}

// Returns when the dialog is closed and reports no result; a successful save is announced by the
// DataChanged event from Store. A null document does nothing.
void TFormEditAccount::Execute(std::shared_ptr<TDocument> document, int64_t id) {
    if (!document)
        return;
    ApplyTexts();
    document_ = std::move(document);
    // Id 0 gives an empty account, and so does an id that is not in the books. Both are then
    // treated as a new account.
    account_ = document_->accounts->GetAccount(id);
    const bool stored = account_.id() != 0;
    if (stored) {
        // Only a stored account can be refused this early. BtOkClick asks again for both kinds,
        // since the parent may change while the dialog is open.
        BtOk->setEnabled(!document_->isSaveDenied(account_));
    } else {
        account_.currencyId = document_->currencies->defaultCurrency();
        // The proposed parent is looked up instead of being taken as it is, so one that no longer
        // exists gives id 0 and the account starts at the top level.
        account_.setParentId(DefaultParentId ? document_->accounts->GetAccount(DefaultParentId).id()
                                             : 0);
    }
    BtLock->setEnabled(
        TFormAccessRestrictions::CanChange(*document_, account_, moxel::Permission::kAccounts));
    // A new account has no id to look up entries for.
    BtActionLog->setEnabled(stored);
    if (account_.flags.accountType <= moxel::kAccountOffBalance)
        CBType->setCurrentIndex(account_.flags.accountType);
    EdName->setText(stored ? QString::fromStdString(account_.accountName) : InitialName);
    EdComment->setPlainText(QString::fromStdString(account_.comment));
    // The field holds the bare amount without a currency symbol, because RunCalculator and
    // BtOkClick parse its text again.
    EdBalance->setText(document_->FormatMoney(account_.openingBalance, account_.currencyId,
                                              moxel::Currencies::Symbol::kLeftOut));
    EdDate->setDate(kEpoch.addDays(account_.openingDate.days));
    CBClosed->setChecked(account_.flags.closed != 0);
    CBHideBalance->setChecked(account_.flags.hideBalance != 0);
    // Both pickers need the document and the account's values, so they are made here and not in
    // the constructor.
    CurrencyPicker = std::make_unique<TCurrencySearchController>(BtCurrency, document_,
                                                                 account_.currencyId, false);
    ParentPicker = std::make_unique<TAccountSearchController>(EdParent, BtClearParent, document_,
                                                              account_.parentId());
    // From here on a parent chosen in the picker goes through ParentChanged, which keeps the
    // working copy in step.
    ParentPicker->OnSelect = [this](int64_t parent) { ParentChanged(parent); };
    // The box refers to account_, which has just been replaced, so it has to be painted again.
    PBIcon->update();
    BtFavorites->setIcon(TFormResources::Image(account_.flags.favorite ? "star-filled" : "star"));
    BtFavorites->setChecked(account_.flags.favorite != 0);
    CBTypeChange();

    kit::runModal(*this);
    // The size is kept only from a normal window. That of a maximized or minimized one would come
    // back as the normal size next time.
    if (windowState() == Qt::WindowNoState)
        kit::WindowGeometry::save(*this, AppSettings::GetIniFile(), QString::fromLatin1(kSection));
}

void TFormEditAccount::ParentChanged(int64_t parentId) {
    // The account can't move below itself: such a parent leaves it at the top level.
    if (account_.id() != 0 && parentId != 0 &&
        document_->accounts->isAncestor(account_.id(), parentId)) {
        // The picker is emptied together with the copy, so that the field doesn't go on showing a
        // parent that was not taken. A new account skips the check: it has no id yet, so nothing
        // can lie below it.
        account_.setParentId(0);
        ParentPicker->Account = moxel::Account();
        ParentPicker->UpdateText();
        return;
    }
    account_.setParentId(parentId);
}

// One field serves two meanings: for a credit card the amount is labelled as the limit, for the
// other types as the opening balance. Both are stored in openingBalance.
void TFormEditAccount::CBTypeChange() {
    LbBalance->setText(CBType->currentIndex() == moxel::kAccountCreditCard
                           ? Localization::TranslateId(661, QStringLiteral("Credit limit"))
                           : Localization::TranslateId(6008, QStringLiteral("Opening balance")));
}

// Opens the calculator with the field's amount and the key that called it. With 100 in the field
// and + pressed, it starts from 100 and +. Text that is no number counts as 0.
void TFormEditAccount::RunCalculator(QChar key) {
    double value = 0.0;
    if (!ParseTypedAmount(EdBalance->text(), value))
        value = 0.0;
    TFormCalculator calculator(this);
    // A false answer leaves the field as it was. The amount is formatted in the currency now
    // chosen in the picker, because account_.currencyId follows it only on OK.
    if (calculator.Run(value, key, false))
        EdBalance->setText(document_ ? document_->FormatMoney(value, CurrencyPicker
                                                                         ? CurrencyPicker->Currency.id()
                                                                         : account_.currencyId,
                                                              moxel::Currencies::Symbol::kLeftOut)
                                     : QString::number(value));
}

bool TFormEditAccount::eventFilter(QObject* watched, QEvent* event) {
    if (watched == EdBalance && event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        // Any of these keys opens the calculator instead of being typed. After 50, a minus starts
        // a subtraction; with the cursor at the start it goes into the field, so -50 can be
        // entered by hand.
        if (text.size() == 1 && QStringLiteral("*+-/=").contains(text[0])) {
            // A minus at the start is the sign.
            if (text[0] == u'-' && EdBalance->cursorPosition() == 0)
                return QDialog::eventFilter(watched, event);
            RunCalculator(text[0]);
            // The key is used up here, otherwise the operator would end up in the amount as well.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFormEditAccount::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    EdName->setFocus();
}

void TFormEditAccount::BtIconClick() {
    TFormImagePicker picker(this);
    account_.iconValue = picker.Execute(account_.iconValue);
    PBIcon->update();
}

void TFormEditAccount::BtFavoritesClick() {
    // The flag in the working copy decides, not the button, which has already switched itself when
    // clicked arrives. Setting the icon and the checked state from the flag keeps the three in
    // step, and setChecked doesn't emit clicked, so this isn't called again.
    account_.flags.favorite = account_.flags.favorite ? 0 : 1;
    BtFavorites->setIcon(TFormResources::Image(account_.flags.favorite ? "star-filled" : "star"));
    BtFavorites->setChecked(account_.flags.favorite != 0);
}

void TFormEditAccount::ShowError(const QString& text, const QString& details) {
    kit::MessageBox::show(this, {kit::Icon::Error, QString(), text, details, {kit::Ok}, kit::Ok});
}

void TFormEditAccount::BtOkClick() {
    // Enter presses the default button while the focus stays in the edited field. Moving it away
    // lets that field finish its typed text before the values are read.
    BtOk->setFocus();
    // Gives the user a say about a parent name that was typed in the field; a false answer keeps
    // the dialog open.
    if (!TypedNames::Confirm(this, {{ParentPicker.get(), LbParent->text()}}))
        return;
    double balance = 0.0;
    // A balance that is no number would be stored as 0 and delete the opening transaction.
    if (!ParseTypedAmount(EdBalance->text(), balance)) {
        ShowError(Localization::Translate(QStringLiteral("EditTransaction"), 2056,
                                          QStringLiteral("Not a number: %1"))
                      .arg(EdBalance->text()));
        EdBalance->setFocus();
        return;
    }
    // A name made only of blanks counts as empty. Any other name is stored as typed.
    if (EdName->text().trimmed().isEmpty()) {
        ShowError(Localization::TranslateId(49123, QStringLiteral("The entry needs a name.")));
        EdName->setFocus();
        return;
    }
    // The fields are copied only after all input checks have passed, so a wrong entry leaves the
    // working copy as it was.
    account_.accountName = EdName->text().toStdString();
    account_.comment = EdComment->toPlainText().toStdString();
    account_.flags.closed = CBClosed->isChecked() ? 1 : 0;
    account_.flags.hideBalance = CBHideBalance->isChecked() ? 1 : 0;
    if (CurrencyPicker)
        account_.currencyId = CurrencyPicker->Currency.id();
    // The reverse of the conversion in Execute: 1 February 1970 becomes day 31, with the time set
    // to 0.
    account_.openingDate = moxel::DayTime{static_cast<int32_t>(kEpoch.daysTo(EdDate->date())), 0};
    // With no item chosen the index is -1, which the cast to an unsigned byte would turn into 255.
    // The account then keeps the type it has.
    if (CBType->currentIndex() >= 0 && CBType->currentIndex() <= moxel::kAccountOffBalance)
        account_.flags.accountType = static_cast<uint8_t>(CBType->currentIndex());
    account_.openingBalance = balance;
    // The label's text goes along with the amount, so the credit limit and the opening balance
    // keep their different wording.
    account_.openingText = LbBalance->text().toStdString();
    const QString denied = Tr(
        640, QStringLiteral("The entry or its parent (account, category, etc) can't be modified!"));
    // Asked on the completed copy, so it covers a parent chosen in the dialog, which the check in
    // Execute could not know.
    if (document_->isSaveDenied(account_))
        return ShowError(denied);
    // The dialog closes only after a successful save. After a refusal the user's input is still
    // there to be changed.
    if (Store())
        accept();
}

// One undoable action; a refusal is said, leaves no empty undo step and keeps the dialog open.
bool TFormEditAccount::Store() {
    moxel::Storage& storage = *document_->storage;
    moxel::VersionHistory& history = storage.versionHistory();
    // The redo list and the number of undo steps are taken before beginAction, since they describe
    // the history to go back to if the books refuse.
    const auto redo = history.redoList();
    const size_t actions = history.undoList().size();
    const bool isNew = account_.id() == 0;
    storage.beginAction(isNew ? moxel::kActionAdd : moxel::kActionEdit);
    bool stored = false;
    if (isNew) {
        // The books get a copy, and the working account receives its id only on success. After a
        // refusal its id is still 0, so the next OK adds it again instead of updating an account
        // that doesn't exist.
        moxel::Account copy = account_;
        if (const int64_t id = document_->accounts->add(copy); id != 0) {
            account_.setId(id);
            stored = true;
        }
    } else {
        moxel::Account copy = account_;
        stored = document_->accounts->update(copy);
        // Whatever update did to the copy is taken over only when it was stored.
        if (stored)
            account_ = copy;
    }
    if (!stored) {
        // With 4 steps before and 5 now, the refused action left a step that has to go. Still at 4
        // there is none, and cancelling would hit an earlier action of the user.
        if (history.undoList().size() > actions)
            history.cancelAction(redo);
        ShowError(Tr(640, QStringLiteral(
                              "The entry or its parent (account, category, etc) can't be modified!")),
                  Localization::TranslateId(49004, QStringLiteral("The books refused the change.")));
        return false;
    }
    // Reached only after a successful store, so a refusal neither exports anything nor makes the
    // views reload.
    document_->ExportSyncData();
    TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
    return true;
}
