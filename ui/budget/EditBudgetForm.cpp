/*
 * Edits one budget in a modal dialog, working on a copy that reaches the document when OK is
 * pressed. Execute loads the copy into budget_ and from there into the controls, and turns the
 * stored conditions into chips held by FilterBar. The icon, the favourite mark and the access
 * restrictions change budget_ as soon as they are chosen, while the other fields are read back in
 * BtOkClick. Store then writes the copy as one action and announces the change. CurrencyPicker and
 * FilterBar are created in Execute, so the filter menu relies on that call having been made.
 */
#include "ui/budget/EditBudgetForm.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "accounts/Accounts.h"
#include "accounts/Categories.h"
#include "accounts/Currencies.h"
#include "kit/ButtonedEdit.h"
#include "kit/Drawing.h"
#include "kit/FlowLayout.h"
#include "kit/MessageBox.h"
#include "kit/NullableDateEdit.h"
#include "kit/RunModal.h"
#include "kit/TNotificationCenter.h"
#include "kit/WindowGeometry.h"
#include "plans/Budgets.h"
#include "services/AppSettings.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "store/AccessRights.h"
#include "store/VersionHistory.h"
#include "ui/common/FormParts.h"
#include "ui/common/ResourcesForm.h"
#include "ui/log/FormActionLog.h"
#include "ui/pickers/CurrencySearchController.h"
#include "ui/pickers/FilterSearchController.h"
#include "ui/pickers/FormImagePicker.h"
#include "ui/transactions/EditTransactionForm.h"
#include "ui/translation/TranslationButton.h"
#include "ui/treeview/CalculatorForm.h"
#include "ui/users/FormAccessRestrictions.h"

namespace {

const QString kContext = QStringLiteral("EditBudget");
// The sizes around the icon depend on each other: a side of 24 gives an icon box of 28 inside a
// button of 32, and moving the box by 2 pixels centres it.
constexpr int kIconSide = 24;
const QDate kEpoch(1970, 1, 1);

QString Tr(uint32_t id, const char* text) {
    return Localization::Translate(kContext, id, QString::fromUtf8(text));
}

QToolButton* NewToolButton(QWidget* parent, const char* name, const char* image) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    if (image)
        button->setIcon(TFormResources::Image(image));
    return button;
}

// Budgets keep their dates as a count of days from 1970-01-01, so day 0 is that date and day 31 is
// 1970-02-01. ToDay is the inverse.
QDate ToDate(int32_t day) {
    return kEpoch.addDays(day);
}

int32_t ToDay(const QDate& date) {
    return static_cast<int32_t>(kEpoch.daysTo(date));
}

// Paints the budget's icon on top of BtIcon. It holds a reference to the form's budget_ and not a
// copy, so after a change of icon a call of update is enough. The referenced budget must exist for
// as long as the box can be painted.
class IconBox : public QWidget {
  public:
    IconBox(QWidget* parent, const moxel::Budget& budget) : QWidget(parent), budget_(budget) {
        setObjectName(QStringLiteral("PBIcon"));
        setFixedSize(kIconSide + 4, kIconSide + 4);
        // The box covers most of the button, so mouse events have to pass through it for BtIcon to
        // be clicked at all.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        Utils::DrawEntryIcon(painter, Utils::IconRect(rect(), kIconSide), budget_.iconValue,
                             QString(), 1);
    }

  private:
    const moxel::Budget& budget_;
};

}  // namespace

TFormEditBudget::TFormEditBudget(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FormEditBudget"));
    setProperty("translationContext", kContext);
    auto* top = new QVBoxLayout(this);
    top->setSpacing(10);

    auto* kinds = new QHBoxLayout;
    BtExpenses = NewToolButton(this, "BtExpenses", nullptr);
    BtIncome = NewToolButton(this, "BtIncome", nullptr);
    for (QToolButton* button : {BtExpenses, BtIncome}) {
        button->setCheckable(true);
        // The two buttons behave like radio buttons: checking one releases the other, and a click
        // on the checked one does not release it. One is checked from the start, so the budget has
        // a kind at any moment.
        button->setAutoExclusive(true);
        button->setAutoRaise(false);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        kinds->addWidget(button, 1);
    }
    kinds->addStretch(1);
    BtExpenses->setChecked(true);
    top->addLayout(kinds);

    auto* nameRow = new QHBoxLayout;
    BtIcon = NewToolButton(this, "BtIcon", nullptr);
    BtIcon->setFixedSize(kIconSide + 8, kIconSide + 8);
    PBIcon = new IconBox(BtIcon, budget_);
    PBIcon->move(2, 2);
    connect(BtIcon, &QToolButton::clicked, this, &TFormEditBudget::BtIconClick);
    EdName = new kit::ButtonedEdit(this);
    EdName->setObjectName(QStringLiteral("EdName"));
    EdName->setFrame(false);
    BtFavorites = NewToolButton(this, "BtFavorites", "star");
    connect(BtFavorites, &QToolButton::clicked, this, &TFormEditBudget::BtFavoritesClick);
    nameRow->addWidget(BtIcon);
    nameRow->addWidget(EdName, 1);
    nameRow->addWidget(BtFavorites);
    top->addLayout(nameRow);
    auto* line1 = new QFrame(this);
    line1->setFrameShape(QFrame::HLine);
    top->addWidget(line1);

    auto* grid = new QGridLayout;
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 2);
    grid->setColumnMinimumWidth(2, 25);
    int rowIndex = 0;
    // Adds one row to the grid. A control without a label takes the first two columns, and the
    // label is tied to its control so that a shortcut in its text moves the focus there.
    const auto addRow = [&](QLabel* label, QWidget* control, QWidget* clear = nullptr) {
        if (label) {
            grid->addWidget(label, rowIndex, 0);
            label->setBuddy(control);
            grid->addWidget(control, rowIndex, 1);
        } else {
            grid->addWidget(control, rowIndex, 0, 1, 2);
        }
        if (clear)
            grid->addWidget(clear, rowIndex, 2);
        ++rowIndex;
    };
    LbCurrency = new QLabel(this);
    BtCurrency = new QPushButton(this);
    BtCurrency->setObjectName(QStringLiteral("BtCurrency"));
    addRow(LbCurrency, BtCurrency);
    LbAmount = new QLabel(this);
    EdAmount = new kit::ButtonedEdit(this);
    EdAmount->setObjectName(QStringLiteral("EdAmount"));
    EdAmount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    EdAmount->setRightButton(QStringLiteral("calculator"), true);
    EdAmount->setSelectAllOnEnter(true);
    // Sends the key presses of the amount field through eventFilter, which opens the calculator on
    // an operator.
    EdAmount->installEventFilter(this);
    connect(EdAmount, &kit::ButtonedEdit::rightButtonClicked, this, [this] {
        double value = 0;
        // Text that cannot be read as a number starts the calculator at 0 instead of blocking it.
        // The field changes just when the calculator is confirmed.
        if (!ReadAmount(value))
            value = 0;
        TFormCalculator calculator(this);
        if (calculator.Run(value, u'=', false))
            ShowAmount(value);
    });
    addRow(LbAmount, EdAmount);
    CBTransferRemainder = new QCheckBox(this);
    CBTransferRemainder->setObjectName(QStringLiteral("CBTransferRemainder"));
    addRow(nullptr, CBTransferRemainder);
    // Builds the row of one date and writes the new widgets into the form's members through the
    // reference parameters.
    const auto dateRow = [&](QLabel*& label, kit::NullableDateEdit*& edit, QToolButton*& clear,
                             const char* name, const char* clearName) {
        label = new QLabel(this);
        edit = new kit::NullableDateEdit(kit::NullableDateEdit::ClearButton, this);
        edit->setObjectName(name);
        edit->dateEdit()->setCalendarPopup(true);
        // The lookup must come before the renaming on the next line, since afterwards no child has
        // the name ClearButton any more.
        clear = edit->findChild<QToolButton*>(QStringLiteral("ClearButton"));
        clear->setObjectName(clearName);
        clear->setIcon(TFormResources::Image("cancel"));
        clear->setAutoRaise(true);
        // The handler outlives this call, so it captures copies of the two pointers by value. The
        // clear button is visible just while there is a date to clear.
        kit::NullableDateEdit* picker = edit;
        QToolButton* button = clear;
        connect(edit, &kit::NullableDateEdit::changed, this,
                [picker, button] { button->setVisible(!picker->isNull()); });
        addRow(label, edit);
    };
    dateRow(LbBeginDate, EdBeginDate, BtClearBeginDate, "EdBeginDate", "BtClearBeginDate");
    dateRow(LbEndDate, EdEndDate, BtClearEndDate, "EdEndDate", "BtClearEndDate");
    top->addLayout(grid);
    auto* line2 = new QFrame(this);
    line2->setFrameShape(QFrame::HLine);
    top->addWidget(line2);

    auto* filterRow = new QHBoxLayout;
    LbFilters = new QLabel(this);
    EdFilter = new kit::ButtonedEdit(this);
    EdFilter->setObjectName(QStringLiteral("EdFilter"));
    EdFilter->setRightButton(QStringLiteral("drop-down"), true);
    connect(EdFilter, &kit::ButtonedEdit::rightButtonClicked, this,
            &TFormEditBudget::EdFilterRightButtonClick);
    LbFilters->setBuddy(EdFilter);
    BtClearFilters = NewToolButton(this, "BtClearFilters", "cancel");
    // Hidden until FiltersChanged finds at least one condition.
    BtClearFilters->hide();
    filterRow->addWidget(LbFilters, 1);
    filterRow->addWidget(EdFilter, 2);
    filterRow->addWidget(BtClearFilters);
    top->addLayout(filterRow);
    FiltersPanel = new QWidget(this);
    FiltersPanel->setObjectName(QStringLiteral("FiltersPanel"));
    new kit::FlowLayout(FiltersPanel);
    top->addWidget(FiltersPanel);
    EdComment = new QPlainTextEdit(this);
    EdComment->setObjectName(QStringLiteral("EdComment"));
    EdComment->setTabChangesFocus(true);
    top->addWidget(EdComment, 1);

    auto* bottom = new QHBoxLayout;
    BtLock = NewToolButton(this, "BtLock", "lock");
    // The chosen restrictions go into budget_ and are stored with OK; cancelling the form drops
    // them together with the rest.
    connect(BtLock, &QToolButton::clicked, this, [this] {
        TFormAccessRestrictions dialog(this);
        if (dialog.Execute(document_, budget_.access()))
            budget_.setAccess(dialog.GetRestrictions());
    });
    BtActionLog = NewToolButton(this, "BtActionLog", "journal");
    connect(BtActionLog, &QToolButton::clicked, this, [this] {
        TFormActionLog log(this);
        log.Execute(document_, 0, budget_.id(), QString::fromStdString(budget_.title));
    });
    BtTranslation = TranslationButton::New(this, kContext, [this] { ApplyTexts(); },
                                                    [this] { return document_; });
    BtOk = FormParts::NewButton(this, QStringLiteral("BtOk"));
    BtOk->setDefault(true);
    connect(BtOk, &QPushButton::clicked, this, &TFormEditBudget::BtOkClick);
    BtCancel = FormParts::NewButton(this, QStringLiteral("BtCancel"));
    connect(BtCancel, &QPushButton::clicked, this, &QDialog::reject);
    bottom->addWidget(BtLock);
    bottom->addWidget(BtActionLog);
    bottom->addWidget(BtTranslation);
    bottom->addStretch();
    bottom->addWidget(BtOk);
    bottom->addWidget(BtCancel);
    top->addLayout(bottom);

    FiltersMenu = new QMenu(this);
    FiltersMenu->setObjectName(QStringLiteral("FiltersMenu"));
    // The entries are created without text, which ApplyTexts supplies, so a change of language can
    // relabel the same menu.
    const auto item = [this](QMenu* menu, const char* name) {
        QAction* action = menu->addAction(QString());
        action->setObjectName(name);
        return action;
    };
    BtAccounts = item(FiltersMenu, "BtAccounts");
    BtCategories = item(FiltersMenu, "BtCategories");
    BtPayees = item(FiltersMenu, "BtPayees");
    BtFamily = item(FiltersMenu, "BtFamily");
    BtProjects = item(FiltersMenu, "BtProjects");
    BtTags = item(FiltersMenu, "BtTags");
    FiltersMenu->addSeparator();
    QMenu* status = FiltersMenu->addMenu(QString());
    // ApplyTexts finds the submenu by this name to set its title, so the two must stay the same.
    status->setObjectName(QStringLiteral("BtStatus"));
    status->menuAction()->setObjectName(QStringLiteral("BtStatusItem"));
    BtUncleared = item(status, "BtUncleared");
    BtCleared = item(status, "BtCleared");
    BtReconciled = item(status, "BtReconciled");
    BtFavoritesFilter = item(FiltersMenu, "BtFavoritesFilter");
    BtTransfers = item(FiltersMenu, "BtTransfers");
    BtLoan = item(FiltersMenu, "BtLoan");
    // The handlers read FilterBar when the entry is chosen and not when they are connected,
    // because at this point it does not exist yet and a later Execute replaces it.
    connect(BtAccounts, &QAction::triggered, this, [this] { FilterBar->ShowAccountsMenu(); });
    const std::pair<QAction*, int64_t> directories[] = {
        {BtCategories, 4}, {BtPayees, 7}, {BtFamily, 6}, {BtProjects, 11}, {BtTags, 5}};
    // The loop variables are structured bindings, so their values are copied into named captures
    // for a handler that runs long after the loop.
    for (const auto& [action, kind] : directories)
        connect(action, &QAction::triggered, this, [this, k = kind] { FilterBar->ShowMenu(k); });
    // The status conditions have kind 6 and the values -1, 0 and 1. AddStoredFilter maps the same
    // values back to captions, so a change here needs the same change there.
    const std::pair<QAction*, int64_t> statuses[] = {
        {BtUncleared, -1}, {BtCleared, 0}, {BtReconciled, 1}};
    for (const auto& [action, value] : statuses)
        connect(action, &QAction::triggered, this, [this, a = action, v = value] {
            FilterBar->AddFilter(v, 6, 0, a->text(), 0, 0);
        });
    connect(BtFavoritesFilter, &QAction::triggered, this,
            [this] { FilterBar->AddFilter(0, 7, 0, Tr(98, "Favorites"), 0, 0); });
    // The first three arguments are value, kind and flags, as AddStoredFilter passes them.
    // Transfers are thus kind 8 with value 2, the pair that AddStoredFilter recognises when the
    // budget is opened again.
    connect(BtTransfers, &QAction::triggered, this,
            [this] { FilterBar->AddFilter(2, 8, 1, BtTransfers->text(), 0, 0); });
    connect(BtLoan, &QAction::triggered, this,
            [this] { FilterBar->AddFilter(0, 9, 1, Tr(2055, "Loan repayment"), 0, 0); });
    connect(BtClearFilters, &QToolButton::clicked, this, [this] {
        if (FilterBar)
            FilterBar->Clear();
    });

    FormParts::ApplyFontSize(*this);
    setMinimumSize(300, 500);
    kit::WindowGeometry::restore(*this, AppSettings::GetIniFile(), kSection, QSize(400, 500));
}

// Cuts the callback before the members are destroyed, so a change reported while FilterBar goes
// away cannot call FiltersChanged on a form that is being taken down.
TFormEditBudget::~TFormEditBudget() {
    if (FilterBar)
        FilterBar->OnFiltersChanged = nullptr;
}

// Execute calls this before anything else, and the translation button calls it again while the
// dialog is open. It touches captions and hints but not the entered values.
void TFormEditBudget::ApplyTexts() {
    setWindowTitle(Tr(1081, "Budget"));
    BtExpenses->setText(Tr(1039, "Expenses"));
    BtIncome->setText(Tr(1038, "Income"));
    BtIcon->setToolTip(Tr(6007, "Icon"));
    EdName->setPlaceholderText(Tr(9, "Name"));
    EdName->setAccessibleName(EdName->placeholderText());
    BtFavorites->setToolTip(Tr(98, "Favorites"));
    LbCurrency->setText(Tr(6001, "Currency"));
    LbAmount->setText(Tr(2032, "Amount"));
    CBTransferRemainder->setText(Tr(26004, "Transfer remainder to the next period"));
    LbBeginDate->setText(Tr(17017, "Start"));
    LbEndDate->setText(Tr(17016, "End"));
    LbFilters->setText(Tr(59, "Filters"));
    EdFilter->setPlaceholderText(Tr(615, "Add filter"));
    BtClearFilters->setToolTip(Tr(17, "Clear"));
    BtClearBeginDate->setToolTip(BtClearFilters->toolTip());
    BtClearEndDate->setToolTip(BtClearFilters->toolTip());
    EdComment->setPlaceholderText(Tr(6002, "Comment"));
    EdComment->setAccessibleName(EdComment->placeholderText());
    BtLock->setToolTip(Tr(25, "Access restrictions"));
    BtActionLog->setToolTip(Tr(630, "Activity log"));
    BtTranslation->setToolTip(Localization::TranslateId(644, QStringLiteral("Translation")));
    BtOk->setText(Tr(1, "OK"));
    BtCancel->setText(Tr(2, "Cancel"));
    BtAccounts->setText(Tr(1005, "Accounts"));
    BtCategories->setText(Tr(1007, "Categories"));
    BtPayees->setText(Tr(33004, "Payees"));
    BtFamily->setText(Tr(7005, "Family members"));
    BtProjects->setText(Tr(57, "Projects"));
    BtTags->setText(Tr(408, "Tags"));
    FiltersMenu->findChild<QMenu*>(QStringLiteral("BtStatus"))->setTitle(Tr(414, "Status"));
    BtUncleared->setText(Tr(2066, "Uncleared"));
    BtCleared->setText(Tr(2050, "Cleared"));
    BtReconciled->setText(Tr(2067, "Reconciled"));
    BtFavoritesFilter->setText(Tr(98, "Favorites"));
    BtTransfers->setText(Tr(1090, "Transfers"));
    BtLoan->setText(Tr(2055, "Loan repayment"));
    // These buttons show an icon and no text, so their tool tips, set above, double as names for
    // screen readers.
    for (QToolButton* button : {BtIcon, BtFavorites, BtLock, BtActionLog, BtClearFilters})
        button->setAccessibleName(button->toolTip());
    EdAmount->setAccessibleName(LbAmount->text());
    for (uint32_t id : {640u, 98u, 2055u, 1090u, 2066u, 2050u, 2067u, 406u, 419u, 407u, 427u, 408u})
        Tr(id, "");
}

// Loads the budget, runs the dialog and returns true when it was closed with OK, which BtOkClick
// allows only after a successful store. An id that finds no budget gives one with id 0, which is
// then treated as new.
bool TFormEditBudget::Execute(std::shared_ptr<TDocument> document, int64_t id) {
    if (!document)
        return false;
    ApplyTexts();
    document_ = std::move(document);
    budget_ = document_->budgets->getBudget(id);
    const bool stored = budget_.id() != 0;
    // A new budget needs the right to create and starts in the default currency. A stored one is
    // asked for the right to change it. Without the right the dialog still opens for reading, with
    // OK disabled.
    if (!stored) {
        budget_.currencyId = document_->currencies->defaultCurrency();
        BtOk->setEnabled(document_->canCreate(moxel::Permission::kBudget));
    } else {
        BtOk->setEnabled(!document_->isSaveDenied(budget_));
    }
    BtLock->setEnabled(
        TFormAccessRestrictions::CanChange(*document_, budget_, moxel::Permission::kBudget));
    BtActionLog->setEnabled(stored);
    // Both calls are needed. Qt ignores unchecking the checked button of an exclusive pair, so for
    // an income budget the first call has no effect, and it is checking BtIncome that releases
    // BtExpenses.
    BtExpenses->setChecked(budget_.isExpense != 0);
    BtIncome->setChecked(budget_.isExpense == 0);
    EdName->setText(QString::fromStdString(budget_.title));
    EdComment->setPlainText(QString::fromStdString(budget_.comment));
    // The amount is formatted with document_ and budget_.currencyId, so both must be set by now,
    // including the default currency of a new budget.
    ShowAmount(budget_.amount);
    CBTransferRemainder->setChecked(budget_.carryRemainder != 0);
    // The day is put in even when its flag is off, and setNull comes last so that the flag decides
    // whether the field appears empty. The clear button is then set directly, without relying on
    // the changed signal.
    EdBeginDate->setDate(ToDate(budget_.beginDay));
    EdBeginDate->setNull(!budget_.hasBeginDay);
    BtClearBeginDate->setVisible(!EdBeginDate->isNull());
    EdEndDate->setDate(ToDate(budget_.endDay));
    EdEndDate->setNull(!budget_.hasEndDay);
    BtClearEndDate->setVisible(!EdEndDate->isNull());
    PBIcon->update();
    CurrencyPicker =
        std::make_unique<TCurrencySearchController>(BtCurrency, document_, budget_.currencyId, true);
    // When Execute runs a second time, the assignment below destroys the previous controller. Its
    // callback is removed first so that it cannot report changes while it is replaced.
    if (FilterBar)
        FilterBar->OnFiltersChanged = nullptr;
    FilterBar = std::make_unique<TFilterSearchController>(
        EdFilter, FiltersPanel, document_, [this] { FiltersChanged(); }, true, false);
    for (const moxel::FilterItem& item : budget_.filters) AddStoredFilter(item);
    // Called once directly, since a budget without conditions adds no chip that could bring the
    // clear button up to date.
    FiltersChanged();
    BtFavorites->setIcon(
        TFormResources::Image(budget_.isFavourite ? "star-filled" : "star"));

    const int result = kit::runModal(*this);
    // The size of a maximized or minimized window is not stored, so the last normal size stays for
    // the next opening.
    if (windowState() == Qt::WindowNoState)
        kit::WindowGeometry::save(*this, AppSettings::GetIniFile(), kSection);
    return result == QDialog::Accepted;
}

// A condition is shown as it is stored, also when the entry it names is gone or its value is
// unknown: dropping it would silently change what the budget counts. Such a chip says so.
void TFormEditBudget::AddStoredFilter(const moxel::FilterItem& item) {
    // Completes the caption of a chip whose entry is not found. A condition on an account 17 that
    // no longer exists reads "Accounts 17 (missing)" in English.
    const QString missing = QStringLiteral(" (") + Tr(26520, "missing") + u')';
    // The value, kind and flags go to FilterBar just as they were stored. The caption and icon are
    // chosen for display, so a missing entry changes what the chip says and not the condition it
    // carries.
    const auto add = [this, &item](const QString& caption, int64_t iconId, int64_t icon) {
        FilterBar->AddFilter(item.value, item.kind, item.flags(), caption, iconId, icon);
    };
    switch (item.kind) {
        case 0: {
            const moxel::Account account = document_->accounts->GetAccount(item.value);
            if (account.id() != 0)
                add(QString::fromStdString(account.accountName), account.id(), account.iconValue);
            else
                add(Tr(1005, "Accounts") + u' ' + QString::number(item.value) + missing, 0, 0);
            return;
        }
        case 6:
            if (item.value == 1)
                add(Tr(2067, "Reconciled"), 0, 0);
            else if (item.value == 0)
                add(Tr(2050, "Cleared"), 0, 0);
            else if (item.value == -1)
                add(Tr(2066, "Uncleared"), 0, 0);
            else
                add(Tr(414, "Status") + u' ' + QString::number(item.value) + missing, 0, 0);
            return;
        case 7:
            add(Tr(98, "Favorites"), 0, 0);
            return;
        case 9:
            add(Tr(2055, "Loan repayment"), 0, 0);
            return;
        default:
            break;
    }
    // Kind 8 with another value is not returned here. It goes on to the category lookup at the end
    // and gets a numbered caption if nothing is found there.
    if (item.kind == 8 && item.value == 2) {
        add(Tr(1090, "Transfers"), 0, 0);
        return;
    }
    // A value of 0 names no entry, so the chip shows the name of the directory instead of being
    // reported as missing. The table is indexed by kind - 1, so kind 3 takes the third pair,
    // "Payee". The range check on kind keeps the index inside its five pairs, whose order must
    // follow the kinds.
    if (item.value == 0 && item.kind >= 1 && item.kind <= 5) {
        static const std::pair<uint32_t, const char*> kNone[] = {
            {406, "Category"}, {407, "Family member"}, {419, "Payee"}, {408, "Tags"}, {427, "Project"}};
        const auto& [textId, text] = kNone[item.kind - 1];
        add(Tr(textId, text), 0, 0);
        return;
    }
    // Categories, family members, payees, tags and projects are all looked up through the same
    // categories collection. Kinds not handled above end here too, so they still get a chip.
    const moxel::Category category = document_->categories->get(item.value);
    if (category.id() != 0)
        add(QString::fromStdString(category.categoryName), category.id(), category.iconValue);
    else
        add(Tr(406, "Category") + u' ' + QString::number(item.value) + missing, 0, 0);
}

// FilterBar is checked because its constructor receives this callback before the new object has
// been assigned to the member.
void TFormEditBudget::FiltersChanged() {
    BtClearFilters->setVisible(FilterBar && !FilterBar->GetFilters().empty());
}

// Shows the amount without its sign, since the expense or income button tells the direction. The
// currency symbol is left out of the text that ReadAmount parses later. Before a document is set
// the plain number is shown.
void TFormEditBudget::ShowAmount(double amount) {
    EdAmount->setText(document_ ? document_->FormatMoney(std::fabs(amount), budget_.currencyId,
                                                          moxel::Currencies::Symbol::kLeftOut)
                                : QString::number(std::fabs(amount)));
}

// An empty field is a valid 0. For other text the result of ParseAmount decides: on false, the
// calculator calls go on with 0, while BtOkClick refuses to store.
bool TFormEditBudget::ReadAmount(double& amount) {
    const QString text = EdAmount->text().trimmed();
    if (text.isEmpty()) {
        amount = 0;
        return true;
    }
    return TFormEditTransaction::ParseAmount(text, amount);
}

// An operator typed in the amount field opens the calculator with the amount so far and that
// operator: 12 followed by * starts it with 12 and a multiplication. Keys without text, such as
// the arrows, give an empty string, so the size is tested before text[0] is read.
bool TFormEditBudget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == EdAmount && event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        if (text.size() == 1 && QStringLiteral("*+-/=").contains(text[0])) {
            double value = 0;
            if (!ReadAmount(value))
                value = 0;
            TFormCalculator calculator(this);
            if (calculator.Run(value, text[0], false))
                ShowAmount(value);
            // The key counts as handled even if the calculator was cancelled, so the operator does
            // not end up in the amount.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// The name gets the focus whenever the dialog is shown, ahead of the first control in the tab
// order.
void TFormEditBudget::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    EdName->setFocus();
}

// What the picker returns becomes the icon without a further check, with the current value passed
// in as the starting point. The box reads budget_ by reference, so a repaint shows the new icon.
void TFormEditBudget::BtIconClick() {
    TFormImagePicker picker(this);
    budget_.iconValue = picker.Execute(budget_.iconValue);
    PBIcon->update();
}

void TFormEditBudget::BtFavoritesClick() {
    budget_.isFavourite = budget_.isFavourite ? 0 : 1;
    BtFavorites->setIcon(TFormResources::Image(budget_.isFavourite ? "star-filled" : "star"));
}

// The button at the right of the filter field has two uses: with text in the field it clears the
// text, and with an empty field it opens the menu of conditions just below it.
void TFormEditBudget::EdFilterRightButtonClick() {
    if (!EdFilter->text().isEmpty()) {
        EdFilter->clear();
        return;
    }
    FiltersMenu->popup(EdFilter->mapToGlobal(QPoint(0, EdFilter->height())));
}

void TFormEditBudget::Refuse(const QString& text) {
    kit::MessageBox::show(this, {kit::Icon::Error, QString(), text, QString(), {kit::Ok}, kit::Ok});
}

// Reads the controls back into budget_ and closes the dialog if the store succeeds. On a refusal
// the dialog stays open with the entered values, and the next click reads all the controls again.
void TFormEditBudget::BtOkClick() {
    // Taking the focus from the field being edited makes a date editor take in text that is still
    // being typed, before the dates are read below.
    BtOk->setFocus();
    double amount = 0;
    // The amount is checked before budget_ is touched, so text that is not a number leaves the
    // copy unchanged.
    if (!ReadAmount(amount)) {
        Refuse(Localization::Translate(QStringLiteral("EditTransaction"), 2056,
                                       QStringLiteral("Not a number: %1"))
                   .arg(EdAmount->text()));
        return;
    }
    budget_.isExpense = BtExpenses->isChecked() ? 1 : 0;
    budget_.title = EdName->text().toStdString();
    budget_.comment = EdComment->toPlainText().toStdString();
    if (CurrencyPicker)
        budget_.currencyId = CurrencyPicker->Currency.id();
    // A typed -50 is stored as 50; whether it is spent or earned is held by isExpense alone.
    budget_.amount = std::fabs(amount);
    budget_.carryRemainder = CBTransferRemainder->isChecked() ? 1 : 0;
    // A cleared date keeps its day; only its flag goes.
    budget_.hasBeginDay = EdBeginDate->isNull() ? 0 : 1;
    if (budget_.hasBeginDay)
        budget_.beginDay = ToDay(EdBeginDate->date());
    budget_.hasEndDay = EdEndDate->isNull() ? 0 : 1;
    if (budget_.hasEndDay)
        budget_.endDay = ToDay(EdEndDate->date());
    budget_.filters = FilterBar ? FilterBar->GetFilters() : moxel::FilterList();
    // Asked again although Execute has already tested a stored budget, because the restrictions,
    // currency and conditions may have changed since then. A new budget comes through this test as
    // well.
    if (document_->isSaveDenied(budget_)) {
        Refuse(Tr(640, "The entry or its parent (account, category, etc) can't be modified!"));
        return;
    }
    if (Store())
        accept();
}

// One undoable action; a refused store is said, leaves no empty undo step and keeps the dialog
// open.
bool TFormEditBudget::Store() {
    moxel::Storage& storage = *document_->storage;
    moxel::VersionHistory& history = storage.versionHistory();
    // Both are taken before beginAction: the copy of the redo list is handed to cancelAction on
    // failure, and the number of undo steps shows whether a step was opened at all.
    const auto redo = history.redoList();
    const size_t actions = history.undoList().size();
    const bool isNew = budget_.id() == 0;
    storage.beginAction(isNew ? moxel::kActionAdd : moxel::kActionEdit);
    bool stored = false;
    if (isNew) {
        // An id of 0 means the budget was refused. A new id is put into budget_, so from then on
        // the copy stands for a stored budget and another Store would update it instead of adding
        // a second one.
        const int64_t id = document_->budgets->addBudget(budget_);
        if (id != 0) {
            budget_.setId(id);
            stored = true;
        }
    } else {
        stored = document_->budgets->updateBudget(budget_);
    }
    if (!stored) {
        // With 4 steps before and 5 now, the fifth belongs to this attempt and is cancelled. With
        // 4 still there, no step was opened, and cancelling could hit the user's previous action.
        if (history.undoList().size() > actions)
            history.cancelAction(redo);
        Refuse(Tr(640, "The entry or its parent (account, category, etc) can't be modified!"));
        return false;
    }
    document_->ExportSyncData();
    // Sent after the budget is stored, so a view that reloads on the event, such as the history
    // window this dialog can be opened from, reads the new values.
    TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
    return true;
}
