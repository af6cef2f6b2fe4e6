/*
 * Checks one account against a statement: the user types the statement's balance and ticks the
 * rows it contains, and the dialog shows how far the two are apart. Execute brings in the
 * document, the register frame and the account picker; until then most methods return early.
 * Recalculate builds rows_ for the account and day, puts the remembered ticks_ back and refreshes
 * balance and filter, while a single tick only updates calculated_ and the difference. BtOkClick
 * stores the result as one undoable action and announces it, and DataChanged rebuilds the list
 * when its stamp is stale. recalculating_ mutes the field handlers while code fills the fields,
 * and followingChange_ protects what the user typed.
 */
#include "ui/accounts/ReconciliationForm.h"

#include <QAction>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "accounts/Accounts.h"
#include "accounts/Currencies.h"
#include "kit/ButtonedEdit.h"
#include "kit/DateTyping.h"
#include "kit/Drawing.h"
#include "kit/MessageBox.h"
#include "kit/NodeTreeView.h"
#include "kit/RunModal.h"
#include "kit/TNotificationCenter.h"
#include "kit/WaitCursor.h"
#include "kit/WindowGeometry.h"
#include "rows/RowCells.h"
#include "services/AppSettings.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "services/RowFilter.h"
#include "store/VersionHistory.h"
#include "transactions/Transactions.h"
#include "ui/accounts/TypedAmount.h"
#include "ui/common/FormParts.h"
#include "ui/common/ResourcesForm.h"
#include "ui/common/ViewRefresh.h"
#include "ui/pickers/AccountSearchController.h"
#include "ui/register/TransactionsFrame.h"
#include "ui/transactions/EditTransactionForm.h"
#include "ui/translation/TranslationButton.h"
#include "ui/treeview/CalculatorForm.h"
#include "ui/pickers/TypedNames.h"

namespace {

const QString kContext = QStringLiteral("Reconciliation");
// Day numbers count from this date: day 0 is 1 January 1970 and day 31 is 1 February 1970.
const QDate kEpoch(1970, 1, 1);
// The settings key is used as spelled here for both reading and writing; another spelling would
// lose the states already saved.
const QString kMaximizedKey = QStringLiteral("windowMaximazed");

QString Tr(uint32_t id, const char* english) {
    return Localization::Translate(kContext, id, QString::fromUtf8(english));
}

QToolButton* NewSpeedButton(QWidget* parent, const char* name, const char* image) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setIcon(TFormResources::Image(image));
    button->setFixedSize(25, 25);
    return button;
}

QLabel* NewValue(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// Other kinds, such as the groups that hold the entries, get no tick of their own in ticks_.
bool IsEntryRow(const moxel::Node& row) {
    return row.kind == moxel::EntryType::kTransaction || row.kind == moxel::EntryType::kSplit;
}

}  // namespace

// Builds the widgets and connections without a document or any captions; Execute calls ApplyTexts
// for the latter and puts the register into registerPlace_.
TFormReconciliation::TFormReconciliation(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FormReconciliation"));
    setProperty("translationContext", kContext);
    // An empty root, so that rows_ can be dereferenced before the first Recalculate.
    rows_ = std::make_shared<moxel::Node>(0, 0);
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    // Creates the label through the reference and places it left of its field: row 1, column 2
    // puts the label in column 2 and the value in column 3.
    const auto pair = [this, grid](QLabel*& label, QWidget* value, int row, int column) {
        label = new QLabel(this);
        label->setBuddy(value);
        grid->addWidget(label, row, column);
        grid->addWidget(value, row, column + 1);
    };
    EdAccount = new kit::ButtonedEdit(this);
    EdAccount->setObjectName(QStringLiteral("EdAccount"));
    EdBalance = new kit::ButtonedEdit(this);
    EdBalance->setObjectName(QStringLiteral("EdBalance"));
    EdBalance->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    EdBalance->setRightButton(QStringLiteral("calculator"), true);
    EdBalance->setSelectAllOnEnter(true);
    // Lets eventFilter see operator keys before the field inserts them.
    EdBalance->installEventFilter(this);
    EdReconciliationDate = NewValue(this, "EdReconciliationDate");
    EdCalculatedBalance = NewValue(this, "EdCalculatedBalance");
    EdDate = new QDateEdit(this);
    kit::DateTyping::install(*EdDate);
    EdDate->setObjectName(QStringLiteral("EdDate"));
    EdDate->setCalendarPopup(true);
    EdDate->setDisplayFormat(QLocale().dateFormat(QLocale::LongFormat));
    Utils::FitDateField(*EdDate);
    EdDifference = NewValue(this, "EdDifference");
    pair(LbAccount, EdAccount, 0, 0);
    pair(LbReconciliationDate, EdReconciliationDate, 0, 2);
    pair(LbBalance, EdBalance, 1, 0);
    pair(LbCalculatedBalance, EdCalculatedBalance, 1, 2);
    pair(LbDate, EdDate, 2, 0);
    pair(LbDifference, EdDifference, 2, 2);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    layout->addLayout(grid);

    auto* tools = new QHBoxLayout;
    EdSearch = new kit::ButtonedEdit(this);
    EdSearch->setObjectName(QStringLiteral("EdSearch"));
    EdSearch->setLeftButton(QStringLiteral("search"), true);
    EdSearch->setRightButton(QStringLiteral("clear"), false);
    BtAdd = NewSpeedButton(this, "BtAdd", "add");
    BtDelete = NewSpeedButton(this, "BtDelete", "remove");
    BtDelete->setEnabled(false);
    BtCheckAll = NewSpeedButton(this, "BtCheckAll", "checkbox-checked");
    BtUncheckAll = NewSpeedButton(this, "BtUncheckAll", "checkbox-unchecked");
    tools->addWidget(BtAdd);
    tools->addWidget(BtDelete);
    tools->addWidget(BtCheckAll);
    tools->addWidget(BtUncheckAll);
    tools->addStretch();
    tools->addWidget(EdSearch);
    layout->addLayout(tools);
    registerPlace_ = new QWidget(this);
    auto* place = new QVBoxLayout(registerPlace_);
    place->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(registerPlace_, 1);

    auto* bottom = new QHBoxLayout;
    BtTranslation = TranslationButton::New(
        this, kContext, [this] { ApplyTexts(); }, [this] { return document_; });
    BtOk = FormParts::NewButton(this, QStringLiteral("BtOk"));
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter typed in a field
    // could then press one.
    BtOk->setAutoDefault(false);
    BtCancel = FormParts::NewButton(this, QStringLiteral("BtCancel"));
    BtCancel->setAutoDefault(false);
    bottom->addWidget(BtTranslation);
    bottom->addStretch();
    bottom->addWidget(BtOk);
    bottom->addWidget(BtCancel);
    layout->addLayout(bottom);

    ActionUndo = new QAction(this);
    ActionUndo->setObjectName(QStringLiteral("ActionUndo"));
    ActionUndo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    ActionRedo = new QAction(this);
    ActionRedo->setObjectName(QStringLiteral("ActionRedo"));
    ActionRedo->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    // The two actions have no button or menu here; adding them to the dialog is what makes their
    // shortcuts work.
    addAction(ActionUndo);
    addAction(ActionRedo);

    connect(BtOk, &QPushButton::clicked, this, &TFormReconciliation::BtOkClick);
    connect(BtCancel, &QPushButton::clicked, this, &TFormReconciliation::BtCancelClick);
    connect(BtAdd, &QToolButton::clicked, this, &TFormReconciliation::BtAddClick);
    connect(BtDelete, &QToolButton::clicked, this, &TFormReconciliation::BtDeleteClick);
    // The argument is the value for Node::unchecked, so 0 ticks and 1 clears.
    connect(BtCheckAll, &QToolButton::clicked, this, [this] { BtCheckAllClick(0); });
    connect(BtUncheckAll, &QToolButton::clicked, this, [this] { BtCheckAllClick(1); });
    connect(ActionUndo, &QAction::triggered, this, &TFormReconciliation::ActionUndoExecute);
    connect(ActionRedo, &QAction::triggered, this, &TFormReconciliation::ActionRedoExecute);
    // textChanged also fires for setText, so a balance filled in by Recalculate or the calculator
    // updates the difference too.
    connect(EdBalance, &QLineEdit::textChanged, this, &TFormReconciliation::UpdateDifference);
    connect(EdBalance, &kit::ButtonedEdit::rightButtonClicked, this,
            [this] { RunCalculator(u'='); });
    // Execute and Recalculate move the date or its limits themselves; without the guard each such
    // change would start another rebuild.
    connect(EdDate, &QDateEdit::dateChanged, this, [this] {
        if (!recalculating_)
            Recalculate();
    });
    // Recalculate may clear the search and runs ApplyFilter itself at its end, so the filter is
    // skipped here meanwhile.
    connect(EdSearch, &QLineEdit::textChanged, this, [this](const QString& text) {
        EdSearch->setRightButton(QStringLiteral("clear"), !text.isEmpty());
        if (!recalculating_)
            ApplyFilter();
    });
    connect(EdSearch, &kit::ButtonedEdit::rightButtonClicked, this, [this] { EdSearch->clear(); });

    FormParts::ApplyFontSize(*this);
    setMinimumSize(500, 400);
    kit::IniFile& ini = AppSettings::GetIniFile();
    // The normal size is restored before the maximised state is added, so there is a size to
    // return to when the user leaves it.
    kit::WindowGeometry::restore(*this, ini, QString::fromLatin1(kSection), QSize(700, 600));
    if (AppSettings::ReadInteger(ini, QString::fromLatin1(kSection), kMaximizedKey, 0) != 0)
        setWindowState(windowState() | Qt::WindowMaximized);
}

TFormReconciliation::~TFormReconciliation() = default;

void TFormReconciliation::ApplyTexts() {
    setWindowTitle(Tr(25000, "Reconciliation"));
    BtTranslation->setToolTip(Localization::TranslateId(644, "Translation"));
    LbAccount->setText(Tr(409, "Account"));
    LbBalance->setText(Tr(25004, "Current balance"));
    LbReconciliationDate->setText(Tr(25001, "Last reconciliation date"));
    LbCalculatedBalance->setText(Tr(25005, "Calculated balance"));
    LbDate->setText(Tr(2010, "Date"));
    LbDifference->setText(Tr(25006, "Difference"));
    EdSearch->setPlaceholderText(Tr(23013, "Search"));
    EdSearch->setAccessibleName(EdSearch->placeholderText());
    BtAdd->setToolTip(Tr(4, "Add"));
    BtDelete->setToolTip(Tr(6, "Delete"));
    BtCheckAll->setToolTip(Tr(25008, "Select all"));
    BtUncheckAll->setToolTip(Tr(25009, "Clear all"));
    BtOk->setText(Tr(25007, "Reconcile"));
    BtCancel->setText(Tr(8, "Close"));
    ActionUndo->setText(Tr(35, "Undo"));
    ActionRedo->setText(Tr(36, "Redo"));
    for (QToolButton* button : {BtAdd, BtDelete, BtCheckAll, BtUncheckAll})
        button->setAccessibleName(button->toolTip());
    // Registered for the translation editor; shown by Reconcile.
    Tr(25003, "");
    Tr(25002, "");
    Tr(67040, "");
    // Execute calls this before the register exists; a later call from the translation button has
    // to reach the register as well.
    if (register_)
        register_->ApplyTexts();
}

// Runs the dialog from setup to saving its geometry and returns once it is closed. Without a
// document it only sets the texts; account 0 means the default account.
void TFormReconciliation::Execute(std::shared_ptr<TDocument> document, int64_t accountId) {
    ApplyTexts();
    document_ = std::move(document);
    if (!document_)
        return;
    if (accountId == 0)
        accountId = document_->accounts->defaultAccountId();
    register_ = std::make_shared<TFrameTransactions>(registerPlace_);
    registerPlace_->layout()->addWidget(register_.get());
    register_->AddColumns(QString::fromLatin1(kSection), {23012});
    register_->OnSelectionChanged = [this](const std::vector<moxel::Node*>& rows, QString&) {
        BtDelete->setEnabled(!rows.empty());
    };
    register_->OnRowChecked = [this](moxel::Node& row) {
        // Ticks are remembered by row id because Recalculate replaces the nodes, and a state kept
        // only in them would be lost.
        ticks_[row.id] = row.unchecked;
        RowTicked();
    };
    register_->show();
    register_->SetDocument(document_);
    register_->ApplyTexts();
    register_->LeaveSplitOnDrop = true;
    setTabOrder(EdSearch, register_->TreeView);

    accountPicker_ =
        std::make_unique<TAccountSearchController>(EdAccount, nullptr, document_, accountId);
    accountPicker_->OnSelect = [this](int64_t id) { AccountChanged(id); };
    // OnSelect is attached only after the picker is built, so the starting account is read from
    // the picker here instead of arriving through AccountChanged.
    accountId_ = accountPicker_->Account.id();

    // Setting the limit and the date could each fire dateChanged; with the handler muted, one
    // Recalculate follows for both.
    recalculating_ = true;
    EdDate->setMaximumDate(kEpoch.addDays(moxel::DayTime::today()));
    EdDate->setDate(kEpoch.addDays(moxel::DayTime::today()));
    recalculating_ = false;
    Recalculate();

    // While open the list follows every change, once per burst and after an open edit.
    refresh_ = new TViewRefresh(this, [this] { DataChanged(); });
    // A rebuild replaces the nodes the tree shows, so it has to wait until an open cell editor is
    // done.
    refresh_->WaitWhile([this] { return register_->TreeView->isEditing(); });
    refresh_->WaitForEdits(register_->TreeView);
    refresh_->TakeOver();
    kit::WindowGeometry::centreOn(*this, parentWidget());
    kit::runModal(*this);
    kit::IniFile& ini = AppSettings::GetIniFile();
    AppSettings::WriteInteger(ini, QString::fromLatin1(kSection), kMaximizedKey,
                              isMaximized() ? 1 : 0);
    // Only the size of a normal window is saved, so a maximised one does not overwrite the size to
    // return to; the maximised flag is stored separately above.
    if (windowState() == Qt::WindowNoState)
        kit::WindowGeometry::save(*this, ini, QString::fromLatin1(kSection));
    refresh_->GiveBack();
    TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
}

// Gives 0 when there is no document or no account.
int64_t TFormReconciliation::Currency() const {
    return document_ && accountId_ ? document_->accounts->currencyOf(accountId_) : 0;
}

// The chosen date as a day number, never later than today even if the field's own limit would let
// it through.
int32_t TFormReconciliation::StatementDay() const {
    return std::min(static_cast<int32_t>(kEpoch.daysTo(EdDate->date())), moxel::DayTime::today());
}

// Rebuilds everything that depends on account and date. Called for a new account, a new date or a
// changed book; followingChange_ tells the last case from the others.
void TFormReconciliation::Recalculate() {
    if (!document_ || !register_)
        return;
    // Notes the state the rows are built from, which DataChanged later compares to decide whether
    // a rebuild is needed.
    stamp_.Building(document_.get(), TViewStamp::CommonInputs(*document_));
    recalculating_ = true;
    const moxel::Account account = document_->accounts->GetAccount(accountId_);
    // A day below 1 counts as never reconciled. The minimum has to be set before StatementDay is
    // read, because it can move the date: with 5 March in the field and a last reconciliation on
    // 10 March, the field jumps to 10 March and the rows are built for that day.
    if (account.lastReconciled.days >= 1) {
        EdDate->setMinimumDate(kEpoch.addDays(account.lastReconciled.days));
        EdReconciliationDate->setText(document_->FormatDate(account.lastReconciled));
    } else {
        EdDate->setMinimumDate(QDate(100, 1, 1));
        EdReconciliationDate->setText(QStringLiteral("-"));
    }
    BtOk->setEnabled(accountId_ != 0);
    // Without an account the register gets an empty list, and recalculating_ must be reset on this
    // way out too, or the date and search handlers would stay mute.
    if (accountId_ == 0) {
        rows_ = std::make_shared<moxel::Node>(0, 0);
        register_->SetNodeList(rows_, 0);
        recalculating_ = false;
        return;
    }
    kit::WaitCursor wait;
    const int64_t currency = Currency();
    rows_ = document_->transactions->buildReconciliationRows(
        accountId_, StatementDay(), moxel::Transactions::ReconciliationRows::kByDate);
    const moxel::RowCells::Collections collections{document_->settings, document_->currencies,
                                                   document_->accounts, document_->categories};
    moxel::RowCells::Fill(*rows_, register_->GetVisibleColumnTags(), document_->storage,
                          collections, currency);
    // A new account or date starts afresh; a change of the book keeps the search and a typed
    // statement balance, or a transaction added from here would wipe what the user typed.
    if (!followingChange_)
        EdSearch->clear();
    // setText clears the modified flag, so a balance filled in here is replaced at the next change
    // of the book, while one the user typed stays.
    if (!followingChange_ || !EdBalance->isModified()) {
        const auto balance = rows_->numberCells.find(403);
        EdBalance->setText(
            document_->FormatMoney(balance == rows_->numberCells.end() ? 0.0 : (*balance).second,
                                   currency, moxel::Currencies::Symbol::kLeftOut));
    }
    // The nodes are new, so ticks made earlier are put back by id; rows without a remembered tick
    // keep the state they were built with.
    for (const auto& group : rows_->children)
        for (const auto& row : group->children)
            if (auto tick = ticks_.find(row->id); tick != ticks_.end())
                row->unchecked = tick->second;
    // The handlers may react again from here. Balances are worked out before ApplyFilter hands the
    // rows to the register.
    recalculating_ = false;
    UpdateCalculatedBalance();
    ApplyFilter();
}

// The full calculation by the model over all rows; RowTicked uses the cheaper TickedSum first and
// comes here afterwards.
void TFormReconciliation::UpdateCalculatedBalance() {
    if (!document_ || accountId_ == 0)
        return;
    calculated_ = document_->accounts->CalculateBalances(rows_, Currency());
    ShowCalculatedBalance();
}

void TFormReconciliation::ShowCalculatedBalance() {
    EdCalculatedBalance->setText(
        document_->FormatMoney(calculated_, Currency(), moxel::Currencies::Symbol::kShown));
    UpdateDifference();
}

// Starts from the root's cell 23012 and adds cell 403 of each ticked entry, a missing cell
// counting as 0. With a start of 100, a ticked transaction of -30, a ticked split with members 10
// and 5 and an unticked 50, the result is 85.
double TFormReconciliation::TickedSum(const moxel::Node& root) {
    const auto amount = [](const moxel::Node& row) {
        const auto cell = row.numberCells.find(403);
        return cell == row.numberCells.end() ? 0.0 : (*cell).second;
    };
    double sum = 0.0;
    const auto start = root.numberCells.find(23012);
    if (start != root.numberCells.end())
        sum = (*start).second;
    for (const auto& group : root.children)
        for (const auto& row : group->children) {
            if (row->unchecked)
                continue;
            // A split counts through its members; its own cell is left out, or the same money
            // could be added twice. The tick of the split row decides for all its members.
            if (row->kind == moxel::EntryType::kSplit)
                for (const auto& member : row->children) sum += amount(*member);
            else if (row->kind == moxel::EntryType::kTransaction)
                sum += amount(*row);
        }
    return sum;
}

void TFormReconciliation::RowTicked() {
    // The balance follows at once; the running balances of the list, which the model works out
    // over every row, follow once the ticks in a row are done.
    calculated_ = TickedSum(*rows_);
    ShowCalculatedBalance();
    // Several ticks before the event loop runs again share one queued calculation. The timer is
    // bound to this dialog, so it does not fire after the dialog is destroyed.
    if (!runningPending_) {
        runningPending_ = true;
        QTimer::singleShot(0, this, [this] {
            runningPending_ = false;
            UpdateCalculatedBalance();
            if (register_)
                register_->TreeView->viewport()->update();
        });
    }
}

// Shows statement minus books: 120 typed against 100 calculated gives 20, and a negative result
// means the books hold more.
void TFormReconciliation::UpdateDifference() {
    if (!document_ || accountId_ == 0)
        return;
    double typed = 0.0;
    if (!ParseTypedAmount(EdBalance->text(), typed)) {
        // No number, no difference: Reconcile refuses it.
        EdDifference->setText(QStringLiteral("-"));
        return;
    }
    EdDifference->setText(
        document_->FormatMoney(typed - calculated_, Currency(), moxel::Currencies::Symbol::kShown));
}

void TFormReconciliation::ApplyFilter() {
    if (!register_)
        return;
    Utils::FilterRowsByText(*rows_, EdSearch->text(), moxel::EntryType::kTransaction,
                            moxel::Favourites::kAll);
    register_->SetNodeList(rows_, Currency());
}

// Sets a row and everything below it. Groups are only passed through, while entries are also noted
// in ticks_ so that the change survives a rebuild.
void TFormReconciliation::SetChecked(moxel::Node& row, uint8_t value) {
    if (IsEntryRow(row)) {
        row.unchecked = value;
        ticks_[row.id] = value;
    }
    for (const auto& child : row.children) SetChecked(*child, value);
}

void TFormReconciliation::BtCheckAllClick(uint8_t value) {
    if (!register_)
        return;
    const std::vector<moxel::Node*> selected = register_->GetSelectedNodes();
    // A single selected row is not taken as a choice: with fewer than two selected the whole list
    // is set, otherwise just the selected rows and what is below them.
    if (selected.size() < 2)
        SetChecked(*rows_, value);
    else
        for (moxel::Node* row : selected) SetChecked(*row, value);
    register_->SetNodeList(rows_, Currency());
    UpdateCalculatedBalance();
}

// Both sides are rounded the same way before the exact comparison, so leftovers of floating-point
// sums do not count: with two decimals, 10.001 and 10.004 both become 10.00 and are equal.
bool TFormReconciliation::BalancesDiffer(double typed, double calculated,
                                         const std::function<double(double)>& rounded) {
    return rounded(typed) != rounded(calculated);
}

void TFormReconciliation::ShowError(const QString& text) {
    kit::MessageBox::show(this, {kit::Icon::Error, QString(), text, QString(), {kit::Ok}, kit::Ok});
}

// Checks the input, asks about a difference, then stores the reconciliation. Each early return
// before beginAction leaves the books untouched, and the dialog stays open after success as well.
void TFormReconciliation::BtOkClick() {
    if (!document_ || accountId_ == 0)
        return;
    // Takes the focus out of the field being edited, so that its edit is finished before the
    // checks below read it.
    BtOk->setFocus();
    if (!TypedNames::Confirm(this, {{accountPicker_.get(), LbAccount->text()}}))
        return;
    double typed = 0.0;
    // A balance that is no number would book a false adjustment.
    if (!ParseTypedAmount(EdBalance->text(), typed)) {
        ShowError(Localization::Translate(QStringLiteral("EditTransaction"), 2056,
                                          QStringLiteral("Not a number: %1"))
                      .arg(EdBalance->text()));
        EdBalance->setFocus();
        return;
    }
    const int64_t account = accountId_;
    moxel::Transactions& transactions = *document_->transactions;
    const auto rounded = [&transactions, account](double amount) {
        return transactions.roundAmount(amount, account);
    };
    // Stays No when the balances agree, so the question is skipped and nothing is adjusted.
    kit::Button answer = kit::No;
    if (BalancesDiffer(typed, calculated_, rounded)) {
        const auto money = [this, account](double amount) {
            return document_->FormatAccountMoney(amount, account,
                                                 moxel::Currencies::Symbol::kShown);
        };
        // With 120.00 on the statement and 100.00 in the books the question offers an adjustment
        // of 20.00. No still reconciles, but without booking it; Cancel gives up the whole step.
        answer = kit::MessageBox::show(
            this, {kit::Icon::Question,
                   QString(),
                   Tr(25003, "Adjust balance?"),
                   Tr(67040, "The statement says %1, the books %2: Yes books an adjustment of %3.")
                       .arg(money(rounded(typed)), money(rounded(calculated_)),
                            money(rounded(typed) - rounded(calculated_))),
                   {kit::Yes, kit::No, kit::Cancel},
                   kit::Yes});
        if (answer == kit::Cancel || answer == kit::NoButton)
            return;
    }
    kit::WaitCursor wait;
    const int32_t day = StatementDay();
    const double amount = rounded(typed) - rounded(calculated_);
    moxel::Storage& storage = *document_->storage;
    moxel::VersionHistory& history = storage.versionHistory();
    // Both are taken before beginAction: the redo list is handed to cancelAction on a refusal, and
    // the count shows whether this action entered the history at all.
    const auto redo = history.redoList();
    const size_t actions = history.undoList().size();
    storage.beginAction(moxel::kActionReconciliation);
    const bool adjust = answer == kit::Yes && amount != 0.0;
    if (!document_->accounts->reconcile(
            account, day, rows_,
            adjust ? moxel::Accounts::Adjustment::kBooked : moxel::Accounts::Adjustment::kNone,
            amount, Tr(25002, "Balance adjustment").toStdString())) {
        // Cancelling is right only if the undo list grew; otherwise the cancel would hit an
        // earlier action of the user.
        if (history.undoList().size() > actions)
            history.cancelAction(redo);
        ShowError(Localization::TranslateId(
            640, QStringLiteral("The entry or its parent (account, category, etc) can't be "
                                "modified!")));
        return;
    }
    // Only now that the books took it: the picker's copy and the ticks move on.
    accountPicker_->Account.lastReconciled =
        moxel::DayTime{std::max(accountPicker_->Account.lastReconciled.days, day), 0};
    accountPicker_->ResetData();
    // The ticks belonged to the rows just settled and must not be applied again when the list is
    // rebuilt.
    ticks_.clear();
    document_->ExportSyncData();
    TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
}

// Does nothing while a cell is being edited, so the edit has to be ended before the dialog can
// close.
void TFormReconciliation::BtCancelClick() {
    if (register_ && register_->TreeView->isEditing())
        return;
    done(QDialog::Rejected);
}

// Escape and the window's close button arrive here, so they obey the same rule as the Close
// button. BtCancelClick ends with done, as calling reject would lead back here without end.
void TFormReconciliation::reject() {
    BtCancelClick();
}

void TFormReconciliation::BtAddClick() {
    if (!document_)
        return;
    TFormEditTransaction editor(this);
    // The new transaction starts with the account being reconciled.
    editor.PresetAccountId = accountId_;
    editor.OpenEditor(document_, 0, false);
}

void TFormReconciliation::BtDeleteClick() {
    if (register_)
        register_->DeleteSelected();
}

// Steps through the history of the whole book, so it can also take back actions made before this
// dialog was opened.
void TFormReconciliation::ActionUndoExecute() {
    if (!document_ || document_->storage->versionHistory().undoList().empty())
        return;
    document_->storage->undo();
    document_->ExportSyncData();
    TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
}

void TFormReconciliation::ActionRedoExecute() {
    if (!document_ || document_->storage->versionHistory().redoList().empty())
        return;
    document_->storage->redo();
    document_->ExportSyncData();
    TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
}

void TFormReconciliation::AccountChanged(int64_t accountId) {
    // Ticks of the previous account are dropped first, or Recalculate would look them up for the
    // new one. As followingChange_ is off, search and balance start afresh too.
    ticks_.clear();
    accountId_ = accountId;
    Recalculate();
}

// Returns without a rebuild when the rows already match the state of the book, for example after a
// notification that changed nothing shown here.
void TFormReconciliation::DataChanged() {
    if (!document_ || !stamp_.Stale(document_.get(), TViewStamp::CommonInputs(*document_)))
        return;
    followingChange_ = true;
    Recalculate();
    followingChange_ = false;
}

// Starts from the typed balance, or from 0 if the text is no number, and passes on the key that
// opened the calculator. The field changes only when Run returns true.
void TFormReconciliation::RunCalculator(QChar key) {
    double value = 0.0;
    if (!ParseTypedAmount(EdBalance->text(), value))
        value = 0.0;
    TFormCalculator calculator(this);
    if (calculator.Run(value, key, false)) {
        EdBalance->setText(document_ ? document_->FormatMoney(value, Currency(),
                                                              moxel::Currencies::Symbol::kLeftOut)
                                     : QString::number(value));
        // Has to follow setText, which clears the flag; without it the next change of the book
        // would overwrite the calculated value.
        EdBalance->setModified(true);  // typed through the calculator
    }
}

bool TFormReconciliation::eventFilter(QObject* watched, QEvent* event) {
    if (watched == EdBalance && event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        // Keys that give no text, such as the arrows, fail the length check and go on to the
        // field.
        if (text.size() == 1 && QStringLiteral("*+-/=").contains(text[0])) {
            // A minus at the very start is a sign and is typed normally: "-50" can be entered,
            // while a minus after "50" opens the calculator.
            if (text[0] == u'-' && EdBalance->cursorPosition() == 0)
                return QDialog::eventFilter(watched, event);
            RunCalculator(text[0]);
            // Swallows the key, so the operator does not also end up in the balance text.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
