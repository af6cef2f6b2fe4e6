/*
 * Builds and runs the modal dialog in which one transaction, or one template with its schedule, is
 * entered, changed, copied or shown read-only. The constructor lays out the widgets and restores
 * the saved view; OpenEditor then loads the entry, checks the rights, fills the controls and
 * creates the search pickers before the dialog runs. The working state is transaction_, schedule_
 * and the accounts held by the two account pickers. User actions change these first, then call
 * UpdateLayout, UpdateAmounts or UpdateStatusButtons to bring the widgets in line. The handlers
 * for swapping, accounts and descriptions use the pickers without a null check, so CreatePickers
 * must run before any of them.
 */
#include "ui/transactions/EditTransactionForm.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <set>

#include "accounts/Accounts.h"
#include "accounts/Categories.h"
#include "kit/ButtonedEdit.h"
#include "kit/DateTyping.h"
#include "kit/Drawing.h"
#include "kit/MessageBox.h"
#include "kit/RunModal.h"
#include "kit/WindowGeometry.h"
#include "services/AppSettings.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "store/AccessRights.h"
#include "store/DBSettings.h"
#include "store/Settings.h"
#include "store/User.h"
#include "transactions/Transactions.h"
#include "ui/common/FormParts.h"
#include "ui/common/ResourcesForm.h"
#include "ui/common/UserChanges.h"
#include "ui/log/FormActionLog.h"
#include "ui/pickers/AccountSearchController.h"
#include "ui/pickers/CategorySearchController.h"
#include "ui/pickers/LoanSearchController.h"
#include "ui/pickers/TransactionSearchController.h"
#include "ui/transactions/FormScheduler.h"
#include "ui/transactions/FrameAdvancedSettings.h"
#include "ui/translation/TranslationButton.h"
#include "ui/users/FormAccessRestrictions.h"

namespace {

// Section of the ini file under which this dialog keeps its panel state, panel width, details flag
// and window geometry; a changed name would lose what users have saved.
const QString kSection = QStringLiteral("TransactionWindow");
constexpr int kLabelWidth = 120;
// Smallest width of the whole window. The left panel takes its own minimum from it, 400 - 20 =
// 380, so change the two together.
constexpr int kMinimumWidth = 400;
constexpr int kMinimumHeight = 450;
// Floor for the side panel's width. It is applied to the stored width, to the widget itself and to
// the window size computed in ShowAdvancedPanel.
constexpr int kPanelMinimum = 300;

// The shared picture of that name; a tool button shows it in every state.
void SetImage(QAbstractButton& button, const QString& name) {
    button.setIcon(TFormResources::Image(name));
}

QString Tr(uint32_t id, const QString& text) {
    return Localization::Translate(QStringLiteral("EditTransaction"), id, text);
}

// Makes a flat tool button; an empty image name leaves it without an icon. The object name is set
// here because NewRow and the form's own code do not name the controls they are given.
QToolButton* NewToolButton(QWidget* parent, const QString& name, const QString& image) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    if (!image.isEmpty())
        SetImage(*button, image);
    return button;
}

// One labelled row of the stack: the label in a column of its own, then the controls.
QWidget* NewRow(QWidget* parent, const QString& name, QLabel*& label,
                std::initializer_list<QWidget*> controls) {
    // The row becomes the parent of its controls, so hiding the row hides the label and the
    // controls together. UpdateLayout depends on this: it switches rows, not single fields.
    auto* row = new QWidget(parent);
    row->setObjectName(name);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    label = new QLabel(row);
    // The label's name comes from the row's: mid(5) drops the leading "Panel", so "PanelDate"
    // gives "LbDate". A row name must therefore start with those five letters.
    label->setObjectName(QStringLiteral("Lb") + name.mid(5));
    label->setMinimumWidth(kLabelWidth);
    layout->addWidget(label);
    for (QWidget* control : controls) {
        // The controls were created with another parent and move into the row here. Tool buttons
        // get stretch 0 and keep their size, while other controls get stretch 1 and take the spare
        // width.
        control->setParent(row);
        layout->addWidget(control, qobject_cast<QToolButton*>(control) ? 0 : 1);
    }
    // The first control in the list becomes the label's buddy, so the edit field has to be listed
    // before its buttons. The size check keeps an empty list from being dereferenced.
    if (controls.size() > 0)
        label->setBuddy(*controls.begin());
    return row;
}

// A missing picker counts as currency 0. UpdateLayout can thus compare the two currencies before
// the pickers exist: 0 equals 0, and the exchange rate row stays hidden.
int64_t AccountCurrency(const TAccountSearchController* picker) {
    return picker ? picker->Account.currencyId : 0;
}

}  // namespace

// Build comes first because the font, the saved panel state and the geometry are applied to
// widgets that must already exist. The texts stay empty until OpenEditor calls ApplyTexts.
TFormEditTransaction::TFormEditTransaction(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FormEditTransaction"));
    Build();
    FormParts::ApplyFontSize(*this);
    kit::IniFile& ini = AppSettings::GetIniFile();
    showAmountDetails_ = AppSettings::ReadInteger(ini, kSection, u"ShowAmountDetails", 0) == 1;
    const bool panelShown = AppSettings::ReadInteger(ini, kSection, u"PanelVisible", 0) == 1;
    // The panel and the button that opens it are shown in turn, never both; ShowAdvancedPanel
    // keeps the same rule later.
    AdvancedPanel->setVisible(panelShown);
    BtAdvancedPanel->setVisible(!panelShown);
    // A stored width below the floor is raised: 250 becomes 300, while 420 stays 420. With nothing
    // stored, the default is 300.
    const int panelWidth =
        std::max(kPanelMinimum, AppSettings::ReadInteger(ini, kSection, u"PanelWidth", 300));
    Splitter1->setSizes({450, panelWidth});
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    kit::WindowGeometry::restore(*this, ini, kSection, QSize(450, 450));
    // The restored width may date from a time when the panel was hidden. With a panel of 300 the
    // window needs at least 450 + 300 = 750, so a restored 500 grows to 750; a wider window is
    // left alone.
    if (panelShown && width() < 450 + panelWidth)
        resize(450 + panelWidth, height());
}

// Defined here, where the picker classes are complete, because the unique_ptr members need the
// full types to delete them.
TFormEditTransaction::~TFormEditTransaction() = default;

// Creates all widgets and connections once, without texts or data. Rows are made in the order in
// which their parts are needed and are placed in the stack further down. Fields without a
// connection here are served by the search pickers, which CreatePickers attaches for the opened
// document.
void TFormEditTransaction::Build() {
    auto* top = new QVBoxLayout(this);
    Splitter1 = new QSplitter(Qt::Horizontal, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    // Keeps the user from dragging either side down to nothing; the side panel is hidden through
    // ShowAdvancedPanel, which also stores that choice.
    Splitter1->setChildrenCollapsible(false);
    top->addWidget(Splitter1, 1);

    LeftPanel = new QWidget(Splitter1);
    LeftPanel->setObjectName(QStringLiteral("LeftPanel"));
    LeftPanel->setMinimumWidth(kMinimumWidth - 20);
    auto* stack = new QVBoxLayout(LeftPanel);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);

    // The kind of transaction.
    auto* kinds = new QHBoxLayout;
    // A QButtonGroup is exclusive by default, so checking one kind unchecks the others.
    // CurrentKind relies on this when it treats "neither transfer nor income" as an expense.
    auto* group = new QButtonGroup(this);
    for (auto [button, name] : {std::pair{&BtExpense, "BtExpense"},
                                {&BtIncome, "BtIncome"},
                                {&BtTransfer, "BtTransfer"}}) {
        *button = new QToolButton(LeftPanel);
        (*button)->setObjectName(QString::fromLatin1(name));
        (*button)->setCheckable(true);
        (*button)->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        group->addButton(*button);
        kinds->addWidget(*button);
        // The clicked signal comes from the user and not from setChecked, so OpenEditor can select
        // the kind without running BtTypeClick halfway through its setup.
        connect(*button, &QToolButton::clicked, this, &TFormEditTransaction::BtTypeClick);
    }
    BtExpense->setChecked(true);
    stack->addLayout(kinds);

    // Description, status and favourite.
    auto* description = new QHBoxLayout;
    EdDescription = new kit::ButtonedEdit(LeftPanel);
    EdDescription->setObjectName(QStringLiteral("EdDescription"));
    BtStatus = NewToolButton(LeftPanel, QStringLiteral("BtStatus"), QStringLiteral("cleared"));
    StatusMenu = new QMenu(BtStatus);
    StatusMenu->setObjectName(QStringLiteral("StatusMenu"));
    BtNonCleared = StatusMenu->addAction(QString());
    BtNonCleared->setObjectName(QStringLiteral("BtNonCleared"));
    BtCleared = StatusMenu->addAction(QString());
    BtCleared->setObjectName(QStringLiteral("BtCleared"));
    BtReconciled = StatusMenu->addAction(QString());
    BtReconciled->setObjectName(QStringLiteral("BtReconciled"));
    // The tags follow the list: 0 for uncleared, 1 for cleared, 2 for reconciled. Each lambda
    // captures its own value, and BtStatusItemClick computes the status from it, so reordering the
    // list changes what is stored.
    int tag = 0;
    for (QAction* item : {BtNonCleared, BtCleared, BtReconciled})
        connect(item, &QAction::triggered, this, [this, t = tag++] { BtStatusItemClick(t); });
    BtStatus->setMenu(StatusMenu);
    BtStatus->setPopupMode(QToolButton::InstantPopup);
    BtFavorites = NewToolButton(LeftPanel, QStringLiteral("BtFavorites"), QStringLiteral("star"));
    connect(BtFavorites, &QToolButton::clicked, this, &TFormEditTransaction::BtFavoritesClick);
    description->addWidget(EdDescription, 1);
    description->addWidget(BtStatus);
    description->addWidget(BtFavorites);
    stack->addLayout(description);

    // Accounts and amounts.
    EdWithdrawAccount = new kit::ButtonedEdit(LeftPanel);
    EdWithdrawAccount->setObjectName(QStringLiteral("EdWithdrawAccount"));
    BtSwapAccount =
        NewToolButton(LeftPanel, QStringLiteral("BtSwapAccount"), QStringLiteral("swap"));
    connect(BtSwapAccount, &QToolButton::clicked, this, &TFormEditTransaction::BtSwapAccountClick);
    PanelWithdrawAccount = NewRow(LeftPanel, QStringLiteral("PanelWithdrawAccount"),
                                  LbWithdrawAccount, {EdWithdrawAccount, BtSwapAccount});
    EdWithdrawAmount = NewAmountEdit(QStringLiteral("EdWithdrawAmount"));
    BtShowDetails =
        NewToolButton(LeftPanel, QStringLiteral("BtShowDetails"), QStringLiteral("expand"));
    PanelWithdrawAmount = NewRow(LeftPanel, QStringLiteral("PanelWithdrawAmount"), LbWithdrawAmount,
                                 {EdWithdrawAmount, BtShowDetails});
    EdExRate = NewAmountEdit(QStringLiteral("EdExRate"));
    PanelExRate = NewRow(LeftPanel, QStringLiteral("PanelExRate"), LbExRate, {EdExRate});
    EdTargetAccount = new kit::ButtonedEdit(LeftPanel);
    EdTargetAccount->setObjectName(QStringLiteral("EdTargetAccount"));
    PanelTargetAccount =
        NewRow(LeftPanel, QStringLiteral("PanelTargetAccount"), LbTargetAccount, {EdTargetAccount});
    EdTargetAmount = NewAmountEdit(QStringLiteral("EdTargetAmount"));
    BtShowDetails2 =
        NewToolButton(LeftPanel, QStringLiteral("BtShowDetails2"), QStringLiteral("expand"));
    PanelTargetAmount = NewRow(LeftPanel, QStringLiteral("PanelTargetAmount"), LbTargetAmount,
                               {EdTargetAmount, BtShowDetails2});
    EdQuantity = NewAmountEdit(QStringLiteral("EdQuantity"));
    PanelQuantity = NewRow(LeftPanel, QStringLiteral("PanelQuantity"), LbQuantity, {EdQuantity});
    EdPrice = NewAmountEdit(QStringLiteral("EdPrice"));
    PanelPrice = NewRow(LeftPanel, QStringLiteral("PanelPrice"), LbPrice, {EdPrice});
    for (QToolButton* details : {BtShowDetails, BtShowDetails2})
        connect(details, &QToolButton::clicked, this, &TFormEditTransaction::BtShowDetailsClick);

    // Date or schedule.
    EdDate = new QDateTimeEdit(LeftPanel);
    kit::DateTyping::install(*EdDate);
    EdDate->setObjectName(QStringLiteral("EdDate"));
    EdDate->setCalendarPopup(true);
    EdDate->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat) +
                             QStringLiteral(" HH:mm:ss"));
    // This signal also fires when code sets the date, unlike clicked or activated. That is why
    // FillControls and BtScheduleClick block the field's signals while they write to it.
    connect(EdDate, &QDateTimeEdit::dateTimeChanged, this, &TFormEditTransaction::EdDateChange);
    BtShowSchedule =
        NewToolButton(LeftPanel, QStringLiteral("BtShowSchedule"), QStringLiteral("schedule"));
    connect(BtShowSchedule, &QToolButton::clicked, this,
            &TFormEditTransaction::BtShowScheduleClick);
    PanelDate = NewRow(LeftPanel, QStringLiteral("PanelDate"), LbDate, {EdDate, BtShowSchedule});
    CBSchedule = new QComboBox(LeftPanel);
    CBSchedule->setObjectName(QStringLiteral("CBSchedule"));
    // Four empty entries that ApplyTexts fills by index. Their order, none, daily, weekly,
    // monthly, is also assumed by CBScheduleChange and UpdateLayout.
    CBSchedule->addItems({QString(), QString(), QString(), QString()});
    // The activated signal reports a choice by the user. UpdateLayout can therefore call
    // setCurrentIndex without CBScheduleChange running and replacing the schedule's details.
    connect(CBSchedule, &QComboBox::activated, this, &TFormEditTransaction::CBScheduleChange);
    BtSchedule = NewToolButton(LeftPanel, QStringLiteral("BtSchedule"), QStringLiteral("schedule"));
    connect(BtSchedule, &QToolButton::clicked, this, &TFormEditTransaction::BtScheduleClick);
    PanelSchedule =
        NewRow(LeftPanel, QStringLiteral("PanelSchedule"), LbSchedule, {CBSchedule, BtSchedule});

    // Classifiers and loan.
    auto picker = [this](const QString& name) {
        auto* edit = new kit::ButtonedEdit(LeftPanel);
        edit->setObjectName(name);
        return edit;
    };
    EdCategory = picker(QStringLiteral("EdCategory"));
    BtClearCategory =
        NewToolButton(LeftPanel, QStringLiteral("BtClearCategory"), QStringLiteral("cancel"));
    PanelCategory = NewRow(LeftPanel, QStringLiteral("PanelCategory"), LbCategory,
                           {EdCategory, BtClearCategory});
    EdPayee = picker(QStringLiteral("EdPayee"));
    BtClearPayee =
        NewToolButton(LeftPanel, QStringLiteral("BtClearPayee"), QStringLiteral("cancel"));
    PanelPayee = NewRow(LeftPanel, QStringLiteral("PanelPayee"), LbPayee, {EdPayee, BtClearPayee});
    EdFamilyMember = picker(QStringLiteral("EdFamilyMember"));
    BtClearFamily =
        NewToolButton(LeftPanel, QStringLiteral("BtClearFamily"), QStringLiteral("cancel"));
    PanelFamily =
        NewRow(LeftPanel, QStringLiteral("PanelFamily"), LbFamily, {EdFamilyMember, BtClearFamily});
    EdLoan = picker(QStringLiteral("EdLoan"));
    BtClearLoan = NewToolButton(LeftPanel, QStringLiteral("BtClearLoan"), QStringLiteral("cancel"));
    PanelLoan = NewRow(LeftPanel, QStringLiteral("PanelLoan"), LbLoan, {EdLoan, BtClearLoan});
    EdLoanAmount = NewAmountEdit(QStringLiteral("EdLoanAmount"));
    PanelLoanAmount =
        NewRow(LeftPanel, QStringLiteral("PanelLoanAmount"), LbLoanAmount, {EdLoanAmount});

    // This list sets the order of the rows from top to bottom, whatever order they were created
    // in. Rows that do not suit the current kind are hidden later and take no space.
    for (QWidget* row : {PanelWithdrawAccount, PanelWithdrawAmount, PanelExRate, PanelTargetAccount,
                         PanelTargetAmount, PanelQuantity, PanelPrice, PanelDate, PanelSchedule,
                         PanelCategory, PanelPayee, PanelFamily, PanelLoan, PanelLoanAmount})
        stack->addWidget(row);
    EdComment = new QPlainTextEdit(LeftPanel);
    EdComment->setObjectName(QStringLiteral("EdComment"));
    // Tab leaves the comment for the next field instead of inserting a tab character, so the form
    // can be walked through by keyboard.
    EdComment->setTabChangesFocus(true);
    EdComment->setMinimumHeight(50);
    stack->addWidget(EdComment, 1);

    // The advanced panel at the right.
    AdvancedPanel = new QWidget(Splitter1);
    AdvancedPanel->setObjectName(QStringLiteral("AdvancedPanel"));
    AdvancedPanel->setMinimumWidth(kPanelMinimum);
    auto* panel = new QVBoxLayout(AdvancedPanel);
    panel->setContentsMargins(6, 0, 0, 0);
    auto* heading = new QHBoxLayout;
    LbAdvancedSettings = new QLabel(AdvancedPanel);
    LbAdvancedSettings->setObjectName(QStringLiteral("LbAdvancedSettings"));
    BtCloseAdvancedPanel = NewToolButton(AdvancedPanel, QStringLiteral("BtCloseAdvancedPanel"),
                                         QStringLiteral("hide-sidepanel"));
    connect(BtCloseAdvancedPanel, &QToolButton::clicked, this,
            [this] { ShowAdvancedPanel(false); });
    heading->addWidget(LbAdvancedSettings, 1);
    heading->addWidget(BtCloseAdvancedPanel);
    panel->addLayout(heading);
    AdvancedSettings = new TFrameAdvancedSettings(AdvancedPanel);
    panel->addWidget(AdvancedSettings, 1);
    // The order matters: the left panel must be index 0 and the side panel index 1, because
    // setStretchFactor below and setSizes in the constructor address them by position.
    Splitter1->addWidget(LeftPanel);
    Splitter1->addWidget(AdvancedPanel);
    Splitter1->setStretchFactor(0, 1);

    // The bottom row.
    auto* bottom = new QHBoxLayout;
    BtLock = NewToolButton(this, QStringLiteral("BtLock"), QStringLiteral("lock"));
    connect(BtLock, &QToolButton::clicked, this, &TFormEditTransaction::BtLockClick);
    BtActionLog = NewToolButton(this, QStringLiteral("BtActionLog"), QStringLiteral("journal"));
    connect(BtActionLog, &QToolButton::clicked, this, &TFormEditTransaction::BtActionLogClick);
    BtTranslation = TranslationButton::New(this);
    BtAdvancedPanel =
        NewToolButton(this, QStringLiteral("BtAdvancedPanel"), QStringLiteral("show-sidepanel"));
    connect(BtAdvancedPanel, &QToolButton::clicked, this, [this] { ShowAdvancedPanel(true); });
    BtOk = FormParts::NewButton(this, QStringLiteral("BtOk"));
    // Enter accepts the dialog as long as this button is the default one; ShowReadOnly hands that
    // role to the Cancel button.
    BtOk->setDefault(true);
    connect(BtOk, &QPushButton::clicked, this, &TFormEditTransaction::BtOkClick);
    BtCancel = FormParts::NewButton(this, QStringLiteral("BtCancel"));
    connect(BtCancel, &QPushButton::clicked, this, &QDialog::reject);
    bottom->addWidget(BtLock);
    bottom->addWidget(BtActionLog);
    bottom->addWidget(BtTranslation);
    bottom->addStretch();
    bottom->addWidget(BtAdvancedPanel);
    bottom->addWidget(BtOk);
    bottom->addWidget(BtCancel);
    top->addLayout(bottom);
}

// Sets all fixed texts. It has to run before UpdateStatusButtons, which reads the status action
// texts and the status tooltip back from the widgets. Some lines below also reuse texts set above
// them, such as the tooltips built from the quantity, price and account labels.
void TFormEditTransaction::ApplyTexts() {
    AdvancedSettings->ApplyTexts();
    BtTranslation->setToolTip(Localization::TranslateId(644, QStringLiteral("Translation")));
    BtOk->setText(Tr(1, QStringLiteral("OK")));
    // Once ShowReadOnly has set readOnly_, a further call keeps the word Close instead of turning
    // it back into Cancel.
    BtCancel->setText(readOnly_ ? Tr(8, QStringLiteral("Close")) : Tr(2, QStringLiteral("Cancel")));
    BtExpense->setText(Tr(14, QStringLiteral("Expense")));
    BtIncome->setText(Tr(13, QStringLiteral("Income")));
    BtTransfer->setText(Tr(15, QStringLiteral("Transfer")));
    EdDescription->setPlaceholderText(Tr(2014, QStringLiteral("Description")));
    EdDescription->setAccessibleName(EdDescription->placeholderText());
    LbWithdrawAccount->setText(Tr(2001, QStringLiteral("Withdraw from")));
    LbTargetAccount->setText(Tr(2006, QStringLiteral("Target account")));
    LbWithdrawAmount->setText(Tr(2032, QStringLiteral("Amount")));
    LbTargetAmount->setText(LbWithdrawAmount->text());
    LbQuantity->setText(Tr(402, QStringLiteral("Quantity")));
    LbPrice->setText(Tr(404, QStringLiteral("Price")));
    LbExRate->setText(Tr(2033, QStringLiteral("Exchange rate")));
    LbDate->setText(Tr(2010, QStringLiteral("Date")));
    LbCategory->setText(Tr(2012, QStringLiteral("Category")));
    LbPayee->setText(Tr(419, QStringLiteral("Payee")));
    LbFamily->setText(Tr(407, QStringLiteral("Family member")));
    EdComment->setPlaceholderText(Tr(405, QStringLiteral("Comment")));
    EdComment->setAccessibleName(EdComment->placeholderText());
    const QString schedule = Tr(2040, QStringLiteral("Schedule"));
    LbSchedule->setText(schedule);
    BtShowSchedule->setToolTip(schedule);
    BtSchedule->setToolTip(schedule);
    const QString advanced = Tr(50, QStringLiteral("Advanced settings"));
    BtAdvancedPanel->setToolTip(advanced);
    LbAdvancedSettings->setText(advanced);
    BtStatus->setToolTip(Tr(2065, QStringLiteral("Transaction status")));
    BtNonCleared->setText(Tr(2066, QStringLiteral("Uncleared")));
    BtCleared->setText(Tr(2050, QStringLiteral("Cleared")));
    BtReconciled->setText(Tr(2067, QStringLiteral("Reconciled")));
    BtLock->setToolTip(Tr(25, QStringLiteral("Access restrictions")));
    BtActionLog->setToolTip(Tr(630, QStringLiteral("Activity log")));
    BtFavorites->setToolTip(Tr(98, QStringLiteral("Favorites")));
    CBSchedule->setItemText(0, Tr(2041, QStringLiteral("Not set")));
    CBSchedule->setItemText(1, Tr(17002, QStringLiteral("Daily")));
    CBSchedule->setItemText(2, Tr(17003, QStringLiteral("Weekly")));
    CBSchedule->setItemText(3, Tr(17004, QStringLiteral("Monthly")));
    for (QToolButton* clear : {BtClearCategory, BtClearFamily, BtClearPayee, BtClearLoan})
        clear->setToolTip(Tr(17, QStringLiteral("Clear")));
    LbLoan->setText(Tr(415, QStringLiteral("Loan")));
    LbLoanAmount->setText(Tr(33014, QStringLiteral("Amount to pay")));
    BtShowDetails->setToolTip(LbQuantity->text() + QStringLiteral(", ") + LbPrice->text());
    BtShowDetails2->setToolTip(BtShowDetails->toolTip());
    BtSwapAccount->setToolTip(LbWithdrawAccount->text() + QStringLiteral(" ⇄ ") +
                              LbTargetAccount->text());
    BtCloseAdvancedPanel->setToolTip(Tr(2, QStringLiteral("Cancel")));
    // Texts shown elsewhere by this dialog, so that the translation editor lists them.
    for (uint32_t id : {2052u, 2053u, 640u, 1223u, 2000u, 2055u, 649u, 650u}) Tr(id, QString());
}

// Moves a moment on by one millisecond but keeps its day. {100, 5} becomes {100, 6}; a time at or
// past the last millisecond of the day gives that last millisecond, so day 100 never turns into
// day 101.
moxel::DayTime TFormEditTransaction::OneMsLater(moxel::DayTime base) {
    if (base.ms >= moxel::DayTime::kMsPerDay - 1)
        return {base.days, moxel::DayTime::kMsPerDay - 1};
    return {base.days, base.ms + 1};
}

// Opens the dialog for one entry and returns when it is closed. An id of 0 means a new entry; a
// nonzero id with copy set starts a new entry from the stored one. Nothing happens without a
// document. The order of the steps below matters, as each one reads what the one before has left
// in transaction_.
void TFormEditTransaction::OpenEditor(std::shared_ptr<TDocument> document, int64_t id, bool copy) {
    if (!document)
        return;
    // A new entry the user may not make is refused before a form is filled in vain.
    if ((copy || id == 0) &&
        !document->canCreate(TemplateMode ? moxel::EntryType::kTemplateTransaction
                                          : moxel::EntryType::kTransaction)) {
        kit::MessageBox::show(this, {kit::Icon::Error,
                                     QString(),
                                     UserChanges::Reason(*document, UserChanges::DeniedText()),
                                     QString(),
                                     {kit::Ok},
                                     kit::Ok});
        return;
    }
    ApplyTexts();
    document_ = std::move(document);
    // Remembers how the dialog was called, not whether the entry is new: a copy also has a source
    // id, so showEvent puts the focus on an amount for it too.
    openedWithId_ = id != 0;
    storedId_ = 0;
    moxel::Transaction::resetEditOrder();
    Load(id, copy);
    // Must follow Load, whose values it overrides, and precede ApplyRights and the later checks,
    // which recognise a new entry by the id of 0 set there.
    if (copy || id == 0)
        PrepareNew(copy);
    setWindowTitle(TemplateMode ? Tr(1223, QStringLiteral("Template"))
                                : Tr(2000, QStringLiteral("Transaction")));
    // Read after PrepareNew, which lowers a reconciled status to cleared. The flag is therefore
    // true just for a stored entry that was reconciled when opened.
    wasReconciled_ = transaction_.state.status == moxel::kStatusReconciled;
    ApplyRights();
    FillControls();
    AdvancedSettings->SetTransaction(document_, transaction_);
    // The pickers take their starting ids from transaction_, so they are created after loading and
    // presets, and before the code below copies accounts between them.
    CreatePickers();

    // Selects the kind from the accounts. For an expense or income the one account and amount are
    // mirrored to the other side, so an expense of 50 also gets a destination amount of 50, and
    // switching the kind afterwards starts from the same account and amount.
    if (transaction_.isTransfer()) {
        BtTransfer->setChecked(true);
    } else if (transaction_.sourceAccountId != 0) {
        BtExpense->setChecked(true);
        TargetAccountPicker->Account = WithdrawAccountPicker->Account;
        transaction_.destinationAmount = transaction_.sourceAmount;
    } else {
        BtIncome->setChecked(true);
        WithdrawAccountPicker->Account = TargetAccountPicker->Account;
        transaction_.sourceAmount = transaction_.destinationAmount;
    }
    const bool isNew = transaction_.id() == 0;
    PanelDate->setVisible(!TemplateMode);
    PanelSchedule->setVisible(TemplateMode);
    BtShowSchedule->setVisible(isNew && !TemplateMode);
    // The accounts may just have been assigned directly, which leaves the edit texts behind; both
    // are refreshed before the layout compares their currencies.
    WithdrawAccountPicker->UpdateText();
    TargetAccountPicker->UpdateText();
    UpdateLayout();
    UpdateAmounts(false);
    UpdateStatusButtons();
    // A stored entry that may not be saved is shown without a way to change it. This comes last,
    // so that the setup steps above cannot enable or relabel anything afterwards.
    if (!BtOk->isEnabled() && !isNew)
        ShowReadOnly();

    kit::runModal(*this);
    // Runs after the modal loop has ended, however the dialog was closed, so cancelling an entry
    // still keeps the window settings.
    SaveWindowSettings();
}

// Fills transaction_ and schedule_ from the store, with the schedule reset first so that nothing
// remains from an earlier opening of the same dialog.
void TFormEditTransaction::Load(int64_t id, bool copy) {
    moxel::Transactions& transactions = *document_->transactions;
    schedule_ = moxel::Schedule();
    if (TemplateMode) {
        const moxel::TemplateTransaction entry = transactions.getTemplate(id);
        schedule_ = entry.schedule;
        transaction_ = entry.transaction;
        // The transaction inside a template takes over the template's id and access restrictions.
        // The rest of the form can then test transaction_.id() and pass transaction_.access() on
        // without asking which of the two it is editing.
        transaction_.setId(entry.id());
        transaction_.setAccess(entry.access());
        // A stored template takes its day from the start of its schedule, so the date field agrees
        // with what EdDateChange writes back to schedule_.start.
        if (entry.id() != 0)
            transaction_.date.days = schedule_.start;
    } else {
        transaction_ = transactions.get(id);
    }
    // A copy of a template becomes an ordinary transaction: it drops the schedule, and
    // TemplateMode goes off for everything that follows, including the title and the visible rows.
    // The link to a split is cut as well.
    if (copy) {
        schedule_ = moxel::Schedule();
        TemplateMode = false;
        transaction_.setSplitId(0);
    }
}

// Turns what Load left into a new entry. The values are laid over one another in order: the copied
// entry or the user's default template, then the date, then the presets of the caller. A preset of
// 0 leaves the earlier value in place.
void TFormEditTransaction::PrepareNew(bool copy) {
    moxel::Transactions& transactions = *document_->transactions;
    // The default template applies to a plain new transaction. A copy keeps the values of its
    // source, and a new template is not started from another one.
    if (!copy && !TemplateMode) {
        auto user = std::dynamic_pointer_cast<const moxel::User>(document_->storage->currentUser());
        if (user && user->defaultTemplate != 0) {
            const moxel::TemplateTransaction entry =
                transactions.getTemplate(user->defaultTemplate);
            // An id of 0 means the template was not found, for instance because the setting still
            // names one that is gone; the entry then stays as loaded.
            if (entry.id() != 0) {
                transaction_ = entry.transaction;
                // The template supplies the other fields, but the description is left blank for
                // the user to fill in.
                transaction_.description = std::string();
            }
        }
    }
    // The time never passes the end of the day: a new entry stays on the day it was meant for.
    if (PresetDate) {
        transaction_.date = OneMsLater({*PresetDate, moxel::DayTime::msOfDayNow()});
    } else if (document_->interval.startDay() == document_->interval.endDay()) {
        // When the document shows a single day, the entry goes to that day, one millisecond after
        // midnight, rather than to the day of the last entry.
        transaction_.date = {document_->interval.startDay(), 1};
    } else {
        // Otherwise the new entry follows the last one by a millisecond, so that it sorts after it
        // on the same day.
        transaction_.date = OneMsLater(transactions.lastEntryDate());
    }
    // A new entry has not been through a reconciliation, so the status of the copied entry or
    // template is lowered to cleared.
    if (transaction_.state.status == moxel::kStatusReconciled)
        transaction_.state.status = moxel::kStatusCleared;
    if (PresetCategoryId)
        transaction_.categoryId = PresetCategoryId;
    if (PresetFamilyMemberId)
        transaction_.setFamilyMemberId(PresetFamilyMemberId);
    if (PresetPayeeId)
        transaction_.payeeId = PresetPayeeId;
    if (PresetProjectId)
        transaction_.setProjectId(PresetProjectId);
    if (PresetLoanId)
        transaction_.setLoanId(PresetLoanId);
    // Comes after Load has cleared the split id of a copy, so a split asked for by the caller
    // still takes effect.
    if (PresetSplitId)
        transaction_.setSplitId(PresetSplitId);
    // Without a preset, a copy keeps the account of its source and a new entry gets the default
    // account.
    if (PresetAccountId)
        transaction_.sourceAccountId = PresetAccountId;
    else if (!copy)
        transaction_.sourceAccountId = document_->accounts->defaultAccountId();
    // The id may still be that of the copied entry or the template. Clearing it marks the entry as
    // new for ApplyRights, OpenEditor and CBScheduleChange.
    transaction_.setId(0);
    // Access restrictions belong to the source entry and are not passed on to the new one.
    transaction_.setAccess({});
}

// Enables the buttons that depend on rights. A new entry needs the right to create its type, while
// a stored one is checked as the particular entry it is. The state given to BtOk is more than
// display: OpenEditor reads it to decide on the read-only view.
void TFormEditTransaction::ApplyRights() {
    const bool isNew = transaction_.id() == 0;
    const moxel::EntryTypeCode type =
        TemplateMode ? moxel::EntryType::kTemplateTransaction : moxel::EntryType::kTransaction;
    bool may = false;
    if (isNew)
        may = document_->canCreate(type);
    else if (TemplateMode)
        may = !document_->isSaveDenied(moxel::TemplateTransaction(transaction_));
    else
        may = !document_->isSaveDenied(transaction_);
    BtOk->setEnabled(may);
    BtLock->setEnabled(TFormAccessRestrictions::CanChange(*document_, transaction_, type));
    BtActionLog->setEnabled(!isNew);
    // Marking reconciled outside reconciliation needs the right the reconcile command asks.
    BtReconciled->setEnabled(!document_->isAccessDenied(moxel::Permission::kReconciliation));
}

void TFormEditTransaction::ShowReadOnly() {
    // Kept as a flag as well, since ApplyTexts chooses the caption of the Cancel button by it.
    readOnly_ = true;
    // Nothing of the entry can be stored: every field shows it without offering a change (its
    // text can still be selected and copied), and the one way out is Close. What only shows,
    // hides or tells stays: the details, the side panel, the access rights and the action log.
    for (auto* edit : findChildren<QLineEdit*>())
        edit->setReadOnly(true);
    // The edit inside was made read-only above, but its side buttons could still open a picker or
    // clear the value, so they are disabled separately.
    for (auto* edit : findChildren<kit::ButtonedEdit*>()) {
        edit->rightButton()->setEnabled(false);
        edit->leftButton()->setEnabled(false);
    }
    for (auto* text : findChildren<QPlainTextEdit*>())
        text->setReadOnly(true);
    // The date field is a spin box too, so this also stops changes made with the arrow keys or the
    // wheel.
    for (auto* box : findChildren<QAbstractSpinBox*>())
        box->setReadOnly(true);
    // A combo box has no read-only mode for choosing an item, so it is disabled as a whole.
    for (auto* box : findChildren<QComboBox*>())
        box->setEnabled(false);
    // Buttons that stay usable. The loop below reaches every other button in the dialog, also
    // inside the side panel, so a new button that merely shows something has to be added here.
    const std::set<const QAbstractButton*> kept = {BtCancel,      BtLock,          BtActionLog,
                                                   BtTranslation, BtAdvancedPanel, BtCloseAdvancedPanel,
                                                   BtShowDetails, BtShowDetails2};
    for (auto* button : findChildren<QAbstractButton*>())
        if (!kept.count(button))
            button->setEnabled(false);
    BtOk->setVisible(false);
    BtCancel->setText(Tr(8, QStringLiteral("Close")));
    // The hidden OK button can no longer serve as the default, so Enter now closes the dialog.
    BtCancel->setDefault(true);
}

void TFormEditTransaction::FillControls() {
    EdDescription->setText(QString::fromStdString(transaction_.description.str()));
    EdComment->setPlainText(QString::fromStdString(transaction_.comment()));
    // Setting the date would otherwise run EdDateChange, which overwrites schedule_.start while an
    // entry is merely being loaded.
    const QSignalBlocker quiet(EdDate);
    // Dates are stored as days since 1 January 1970 and milliseconds since midnight: day 1 with
    // 3600000 ms is shown as 2 January 1970, 01:00:00.
    EdDate->setDateTime(
        QDateTime(QDate(1970, 1, 1).addDays(transaction_.date.days),
                  QTime::fromMSecsSinceStartOfDay(static_cast<int>(transaction_.date.ms))));
    if (auto settings = document_->settings->getDBSettings())
        Utils::SetPickerFirstDay(*EdDate, settings->firstDayOfWeek);
}

// Creates the search controllers anew for each opening, bound to the current document and the ids
// in transaction_. Choices come back through the callbacks: accounts to AccountChanged, the loan
// to LoanChanged, a description to DescriptionChosen.
void TFormEditTransaction::CreatePickers() {
    // Both account pickers share this handler, which receives just the chosen id; AccountChanged
    // works out which side it came from.
    auto changed = [this](int64_t id) { AccountChanged(id); };
    WithdrawAccountPicker = std::make_unique<TAccountSearchController>(
        EdWithdrawAccount, nullptr, document_, transaction_.sourceAccountId);
    WithdrawAccountPicker->OnSelect = changed;
    TargetAccountPicker = std::make_unique<TAccountSearchController>(
        EdTargetAccount, nullptr, document_, transaction_.destinationAccountId);
    TargetAccountPicker->OnSelect = changed;
    DescriptionPicker = std::make_unique<TTransactionSearchController>(
        EdDescription, document_,
        [this](std::shared_ptr<moxel::Node> row) { DescriptionChosen(row); });
    DescriptionPicker->EditFont = font();
    CategoryPicker = std::make_unique<TCategorySearchController>(
        EdCategory, BtClearCategory, document_, 4, transaction_.categoryId, false);
    PayeePicker = std::make_unique<TCategorySearchController>(EdPayee, BtClearPayee, document_, 7,
                                                              transaction_.payeeId, false);
    FamilyMemberPicker = std::make_unique<TCategorySearchController>(
        EdFamilyMember, BtClearFamily, document_, 6, transaction_.familyMemberId(), false);
    LoanPicker = std::make_unique<TLoanSearchController>(EdLoan, BtClearLoan, document_,
                                                         transaction_.loanId());
    LoanPicker->OnSelect = [this](int64_t) { LoanChanged(); };
}

TFormEditTransaction::Kind TFormEditTransaction::CurrentKind() const {
    if (BtTransfer->isChecked())
        return Kind::Transfer;
    return BtIncome->isChecked() ? Kind::Income : Kind::Expense;
}

// Shows the rows that suit the kind, the details flag, the loan and the schedule. It changes no
// entry data, so it can be called after any change; the null checks let it run before the pickers
// exist.
void TFormEditTransaction::UpdateLayout() {
    const Kind kind = CurrentKind();
    if (DescriptionPicker)
        DescriptionPicker->KindFilter = kind == Kind::Expense ? -3 : kind == Kind::Income ? -2 : -4;
    PanelLoanAmount->setVisible(LoanPicker && LoanPicker->Loan.id() != 0);
    PanelWithdrawAccount->setVisible(kind != Kind::Income);
    PanelWithdrawAmount->setVisible(kind != Kind::Income);
    PanelTargetAccount->setVisible(kind != Kind::Expense);
    PanelTargetAmount->setVisible(kind != Kind::Expense);
    // A rate is needed when money moves between accounts of different currencies, so a transfer
    // within one currency hides the row.
    PanelExRate->setVisible(kind == Kind::Transfer &&
                            AccountCurrency(WithdrawAccountPicker.get()) !=
                                AccountCurrency(TargetAccountPicker.get()));
    // A transfer never shows quantity and price, even with details switched on; the flag itself is
    // kept and applies again after switching back.
    PanelQuantity->setVisible(kind != Kind::Transfer && showAmountDetails_);
    PanelPrice->setVisible(kind != Kind::Transfer && showAmountDetails_);
    BtSwapAccount->setVisible(kind == Kind::Transfer);
    for (QToolButton* details : {BtShowDetails, BtShowDetails2}) {
        details->setVisible(kind != Kind::Transfer);
        SetImage(*details,
                 showAmountDetails_ ? QStringLiteral("collapse") : QStringLiteral("expand"));
    }
    // The reverse of the mapping in CBScheduleChange: daily is item 1, weekly 2, monthly 3, and
    // any other kind falls back to item 0. Both places must change together.
    const int item = schedule_.kind == moxel::kScheduleDaily     ? 1
                     : schedule_.kind == moxel::kScheduleWeekly  ? 2
                     : schedule_.kind == moxel::kScheduleMonthly ? 3
                                                                 : 0;
    CBSchedule->setCurrentIndex(item);
    BtSchedule->setVisible(schedule_.kind != moxel::kScheduleNone);
}

// Brings the favourite and status buttons in line with transaction_.state. A status that is
// neither uncleared nor reconciled is shown as cleared, both as picture and as text.
void TFormEditTransaction::UpdateStatusButtons() {
    SetImage(*BtFavorites,
             transaction_.state.favorite ? QStringLiteral("star-filled") : QStringLiteral("star"));
    const uint8_t status = transaction_.state.status;
    SetImage(*BtStatus, status == moxel::kStatusUncleared    ? QStringLiteral("uncheck-all")
                        : status == moxel::kStatusReconciled ? QStringLiteral("reconciled")
                                                             : QStringLiteral("cleared"));
    const QString state = status == moxel::kStatusUncleared    ? BtNonCleared->text()
                          : status == moxel::kStatusReconciled ? BtReconciled->text()
                                                               : BtCleared->text();
    // The button shows just a picture, so the state is also spelled out for screen readers, as in
    // "Transaction status: Cleared".
    BtStatus->setAccessibleName(BtStatus->toolTip() + QStringLiteral(": ") + state);
    BtFavorites->setCheckable(true);
    // A click toggles a checkable button by itself before the handler runs. Setting it from the
    // entry keeps the button and the stored flag from drifting apart.
    BtFavorites->setChecked(transaction_.state.favorite != 0);
}

void TFormEditTransaction::BtTypeClick() {
    UpdateLayout();
    UpdateAmounts(true);
}

void TFormEditTransaction::BtShowDetailsClick() {
    showAmountDetails_ = !showAmountDetails_;
    // Stored at once rather than on closing, so the next dialog opens with the same choice.
    AppSettings::WriteInteger(AppSettings::GetIniFile(), kSection, u"ShowAmountDetails",
                              showAmountDetails_ ? 1 : 0);
    UpdateLayout();
}

void TFormEditTransaction::BtSwapAccountClick() {
    // Accounts and amounts change sides together: 100 from A and 90 to B becomes 90 from B and 100
    // to A. The ids in transaction_ are then taken from the swapped pickers, whose texts need a
    // refresh because the accounts were assigned directly.
    std::swap(WithdrawAccountPicker->Account, TargetAccountPicker->Account);
    std::swap(transaction_.sourceAmount, transaction_.destinationAmount);
    transaction_.sourceAccountId = WithdrawAccountPicker->Account.id();
    transaction_.destinationAccountId = TargetAccountPicker->Account.id();
    WithdrawAccountPicker->UpdateText();
    TargetAccountPicker->UpdateText();
    UpdateLayout();
    UpdateAmounts(true);
}

// Called after a choice in either account field. A transfer takes both accounts and looks up a new
// rate; an expense or income has one account, so the other picker is made equal to it and is ready
// if the kind is switched.
void TFormEditTransaction::AccountChanged(int64_t accountId) {
    if (CurrentKind() == Kind::Transfer) {
        transaction_.sourceAccountId = WithdrawAccountPicker->Account.id();
        transaction_.destinationAccountId = TargetAccountPicker->Account.id();
        // The rate of the transaction's own day: a back-dated transfer converts as it did then.
        transaction_.setRate(
            document_->currencies->getRate(AccountCurrency(WithdrawAccountPicker.get()),
                                           AccountCurrency(TargetAccountPicker.get()), RateDay(),
                                           moxel::Currencies::RateDate::kExact));
    } else if (WithdrawAccountPicker->Account.id() == accountId) {
        TargetAccountPicker->Account = WithdrawAccountPicker->Account;
        TargetAccountPicker->UpdateText();
    } else {
        WithdrawAccountPicker->Account = TargetAccountPicker->Account;
        WithdrawAccountPicker->UpdateText();
    }
    UpdateLayout();
    UpdateAmounts(true);
}

void TFormEditTransaction::LoanChanged() {
    UpdateAmounts(true);
    UpdateLayout();
}

// Takes over details from the earlier transaction behind a chosen suggestion. The category always
// follows the suggestion, whereas payee, family member, amounts and quantity fill in just what is
// still at its default, so that values the user has entered are kept.
void TFormEditTransaction::DescriptionChosen(const std::shared_ptr<moxel::Node>& row) {
    if (!row)
        return;
    const moxel::Transaction t = document_->transactions->get(row->id);
    const auto* category = dynamic_cast<const moxel::Category*>(row->entry.get());
    // A suggestion that carries no category gives id 0, so a category chosen earlier is replaced
    // in that case too.
    CategoryPicker->Category = document_->categories->get(category ? category->id() : 0);
    CategoryPicker->UpdateText();
    if (PayeePicker->Category.id() == 0 && t.payeeId != 0) {
        PayeePicker->Category = document_->categories->get(t.payeeId);
        PayeePicker->UpdateText();
    }
    if (FamilyMemberPicker->Category.id() == 0 && t.familyMemberId() != 0) {
        FamilyMemberPicker->Category = document_->categories->get(t.familyMemberId());
        FamilyMemberPicker->UpdateText();
    }
    UpdateAmounts(false);  // what was typed before the pick counts
    if (transaction_.sourceAmount == 0)
        transaction_.sourceAmount = t.sourceAmount;
    if (transaction_.destinationAmount == 0)
        transaction_.destinationAmount = t.destinationAmount;
    // A quantity of 1 counts as not yet entered, in the way that 0 does for the amounts.
    if (transaction_.quantity() == 1)
        transaction_.assignQuantity(t.quantity());
    AdvancedSettings->MergeFromTransaction(t);
    UpdateAmounts(true);
    UpdateStatusButtons();
    // The amount is the likely next thing to correct, so the focus goes there: to the withdrawn
    // amount for an expense or transfer, to the target amount for an income.
    if (PanelWithdrawAmount->isVisible())
        EdWithdrawAmount->setFocus();
    else if (PanelTargetAmount->isVisible())
        EdTargetAmount->setFocus();
}

// The day in the date field is also the schedule's start, counted in days from 1 January 1970, so
// 11 January 1970 gives 10. The time of day plays no part in it.
void TFormEditTransaction::EdDateChange() {
    schedule_.start = static_cast<int32_t>(QDate(1970, 1, 1).daysTo(EdDate->date()));
}

void TFormEditTransaction::BtFavoritesClick() {
    transaction_.state.favorite = transaction_.state.favorite ? 0 : 1;
    UpdateStatusButtons();
}

void TFormEditTransaction::BtStatusItemClick(int tag) {
    if (tag > 2)
        return;
    // A disabled menu action does not trigger, but the right is tested here too, so that a call
    // from elsewhere cannot set the status without it.
    if (tag == 2 && !BtReconciled->isEnabled())
        return;
    // The tags 0, 1 and 2 give -1, 0 and 1, which are stored in a byte as 255, 0 and 1.
    transaction_.state.status = static_cast<uint8_t>(tag - 1);
    UpdateStatusButtons();
}

// Opens the schedule row for a new transaction. The button then hides itself, and the row stays
// open until the next OpenEditor sets both again.
void TFormEditTransaction::BtShowScheduleClick() {
    PanelSchedule->setVisible(true);
    BtShowSchedule->setVisible(false);
    UpdateLayout();
}

void TFormEditTransaction::CBScheduleChange() {
    const int item = CBSchedule->currentIndex();
    schedule_.kind = item == 1   ? moxel::kScheduleDaily
                     : item == 2 ? moxel::kScheduleWeekly
                     : item == 3 ? moxel::kScheduleMonthly
                                 : moxel::kScheduleNone;
    BtSchedule->setVisible(schedule_.kind != moxel::kScheduleNone);
    // A stored entry keeps the day details it already has; the defaults below are meant for a new
    // one.
    if (transaction_.id() != 0)
        return;
    // The defaults follow the chosen date: the 15th makes a monthly schedule fall on day 15 of all
    // months.
    const QDate day = EdDate->date();
    if (schedule_.kind == moxel::kScheduleMonthly) {
        schedule_.dayNumber = static_cast<uint16_t>(day.day());
        schedule_.months = moxel::Schedule::kAllMonths;
    } else if (schedule_.kind == moxel::kScheduleWeekly) {
        // One bit for each weekday, starting with Monday as bit 0. Qt numbers the days 1 to 7, so
        // a Wednesday is 3 and gives 1 << 2 = 4, and a Sunday gives 64.
        schedule_.weekdays = static_cast<uint8_t>(1u << (day.dayOfWeek() - 1));
    } else if (schedule_.kind == moxel::kScheduleDaily) {
        schedule_.dayNumber = 1;
    }
}

void TFormEditTransaction::BtScheduleClick() {
    TFormScheduler scheduler(this);
    // Cancelling the scheduler leaves schedule_ as it was, since the result is fetched after this
    // check.
    if (!scheduler.Execute(document_, schedule_))
        return;
    schedule_ = scheduler.GetSchedule();
    {
        // The date field follows the start of the new schedule; with signals blocked it does not
        // write the value back through EdDateChange. The inner block ends this before UpdateLayout
        // runs.
        const QSignalBlocker quiet(EdDate);
        EdDate->setDate(QDate(1970, 1, 1).addDays(schedule_.start));
    }
    UpdateLayout();
}

void TFormEditTransaction::ShowAdvancedPanel(bool shown) {
    // Measured before the visibility changes. A panel that is hidden counts as 0 and gets the
    // minimum width when shown.
    const int panel = AdvancedPanel->isVisible() ? AdvancedPanel->width() : 0;
    AdvancedPanel->setVisible(shown);
    BtAdvancedPanel->setVisible(!shown);
    AppSettings::WriteInteger(AppSettings::GetIniFile(), kSection, u"PanelVisible", shown ? 1 : 0);
    // The window grows or shrinks by the panel, so the entry fields are not squeezed. With a left
    // panel of 450, opening gives 450 + 300 plus the splitter handle and margins; closing leaves
    // out the 300 and the handle.
    const int width = LeftPanel->width() +
                      (shown ? std::max(kPanelMinimum, panel) + Splitter1->handleWidth() : 0) +
                      layout()->contentsMargins().left() + layout()->contentsMargins().right();
    resize(std::max(width, minimumWidth()), height());
}

void TFormEditTransaction::BtLockClick() {
    TFormAccessRestrictions dialog(this);
    // The chosen restrictions go into transaction_ in memory; cancelling the inner dialog leaves
    // the previous ones.
    if (dialog.Execute(document_, transaction_.access()))
        transaction_.setAccess(dialog.GetRestrictions());
}

void TFormEditTransaction::BtActionLogClick() {
    TFormActionLog log(this);
    // Passes the description as it now stands in the field, which may differ from the stored one.
    // ApplyRights disables the button for a new entry, which has no id to look up.
    log.Execute(document_, 0, transaction_.id(), EdDescription->text());
}

void TFormEditTransaction::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    AdvancedSettings->UpdateConstraints();
    QWidget* first = EdDescription;
    // An entry opened from an existing one most likely needs a new amount. The target amount is
    // tested first, so a transfer starts there, an expense at the withdrawn amount, and a plain
    // new entry at the description.
    if (openedWithId_) {
        if (PanelTargetAmount->isVisible())
            first = EdTargetAmount;
        else if (PanelWithdrawAmount->isVisible())
            first = EdWithdrawAmount;
    }
    first->setFocus();
}

void TFormEditTransaction::SaveWindowSettings() {
    kit::IniFile& ini = AppSettings::GetIniFile();
    if (AdvancedPanel->isVisible())
        AppSettings::WriteInteger(ini, kSection, u"PanelWidth", AdvancedPanel->width());
    // A maximised or minimised window is not recorded, so the last normal size and place remain
    // for the next time.
    if (windowState() == Qt::WindowNoState)
        kit::WindowGeometry::save(*this, ini, kSection);
}
