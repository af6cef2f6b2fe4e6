/*
 * Runs a modal dialog that divides one transaction's amount into parts and stores them as a split
 * with one member transaction per part. Items holds the parts; the tree is only a picture of it,
 * rebuilt by RefreshRows after each change, with row id = index in Items + 1. Editors write into
 * Items through that id, and every rebuild ends by recomputing the buttons and the remainder.
 * Execute must supply the document and the account picker before rows are shown. OK checks the
 * input and passes to Store, which writes everything as one undoable change.
 */
#include "ui/register/SplitTransactionForm.h"

#include <QAction>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

#include "accounts/Accounts.h"
#include "accounts/Categories.h"
#include "kit/ButtonedEdit.h"
#include "kit/DateTyping.h"
#include "kit/Drawing.h"
#include "kit/MessageBox.h"
#include "kit/NodeTreeView.h"
#include "kit/OwnKeys.h"
#include "kit/RunModal.h"
#include "kit/WindowGeometry.h"
#include "services/AppSettings.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "services/NumberText.h"
#include "transactions/Split.h"
#include "transactions/Splits.h"
#include "transactions/Transactions.h"
#include "ui/common/FormParts.h"
#include "ui/common/ResourcesForm.h"
#include "ui/pickers/AccountSearchController.h"
#include "ui/pickers/PickerEditLinks.h"
#include "ui/pickers/TypedNames.h"
#include "ui/register/RegisterChange.h"
#include "ui/translation/TranslationButton.h"
#include "ui/treeview/AmountEditLink.h"
#include "ui/treeview/CalculatorForm.h"
#include "ui/treeview/TextEditLink.h"
#include "ui/users/FormAccessRestrictions.h"

namespace {

const QString kContext = "SplitTransaction";
const QString kSection = "SplitTransactionWindow";
// Kind of the totals row. Its id is 0, so the usual id - 1 gives -1 for it, which the index checks
// reject.
constexpr int64_t kTotalsRow = -6;
// The number cell of a row that holds its category's icon value.
constexpr int32_t kIconCell = 6007;
constexpr int kIconSide = 18;

// The columns' captions as designed, the defaults of their translations.
const std::map<int, QString> kDesignCaptions = {
    {9, "Description"}, {406, "Category"}, {403, "Amount"},  {402, "Quantity"},
    {404, "Price"},     {405, "Comment"},  {425, "Tax"},     {426, "Amount after tax"}};

// Builds local wall-clock time with no zone conversion: day 1 with 3,600,000 ms is 2 January 1970,
// 01:00. fromDateTime is its inverse, and the two must change together.
QDateTime toDateTime(moxel::DayTime d) {
    return QDateTime(QDate(1970, 1, 1).addDays(d.days), QTime(0, 0).addMSecs(int(d.ms)));
}
moxel::DayTime fromDateTime(const QDateTime& dt) {
    return {static_cast<int32_t>(QDate(1970, 1, 1).daysTo(dt.date())),
            static_cast<uint32_t>(dt.time().msecsSinceStartOfDay())};
}
// The price is derived, not stored: 30 for a quantity of 4 gives 7.5. With a quantity of 0 or less
// the amount itself stands as the price, which avoids a division by zero.
double priceOf(const TFormSplitTransaction::TSplitItem& item) {
    return item.Quantity > 0 ? item.Amount / item.Quantity : item.Amount;
}

}  // namespace

// Builds the widgets and wires the hooks while there is no document yet. Captions stay empty or at
// their defaults until ApplyTexts, and the hooks read Items and document when they are called, not
// here.
TFormSplitTransaction::TFormSplitTransaction(QWidget* owner)
    : QDialog(owner), root_(std::make_shared<moxel::Node>(0, 0)) {
    setObjectName("TFormSplitTransaction");
    setMinimumSize(600, 300);
    auto* layout = new QVBoxLayout(this);

    // Two rows of label and field pairs: labels at the right of their fifth, fields in the rest.
    auto* top = new QGridLayout;
    auto label = [this](const char* name) {
        auto* l = new QLabel(this);
        l->setObjectName(name);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return l;
    };
    LbName = label("LbName");
    LbDate = label("LbDate");
    LbAccount = label("LbAccount");
    LbAmount = label("LbAmount");
    EdName = new QLineEdit(this);
    EdName->setObjectName("EdName");
    EdDate = new QDateTimeEdit(this);
    kit::DateTyping::install(*EdDate);
    EdDate->setObjectName("EdDate");
    EdDate->setCalendarPopup(true);
    EdDate->setDisplayFormat(QLocale().dateFormat(QLocale::LongFormat) + " " +
                             QLocale().timeFormat(QLocale::ShortFormat));
    Utils::FitDateField(*EdDate);
    EdAccount = new kit::ButtonedEdit(this);
    EdAccount->setObjectName("EdAccount");
    EdAccount->setRightButton("drop-down", true);
    EdAmount = new kit::ButtonedEdit(this);
    EdAmount->setObjectName("EdAmount");
    EdAmount->setText("0");
    EdAmount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    EdAmount->setRightButton("calculator", true);
    EdAmount->setSelectAllOnEnter(true);
    // Lets eventFilter see the operator keys before the field inserts them as text.
    EdAmount->installEventFilter(this);
    // The date takes its widest date's room: the description and the account keep room for a
    // dozen characters beside it, the window widening for them at a larger font.
    Utils::FitLineField(*EdName, QString(12, u'x'));
    Utils::FitLineField(*EdAccount, QString(12, u'x'));
    top->addWidget(LbName, 0, 0);
    top->addWidget(EdName, 0, 1);
    top->addWidget(LbDate, 0, 2);
    top->addWidget(EdDate, 0, 3);
    top->addWidget(LbAccount, 1, 0);
    top->addWidget(EdAccount, 1, 1);
    top->addWidget(LbAmount, 1, 2);
    top->addWidget(EdAmount, 1, 3);
    for (auto [column, stretch] : {std::pair{0, 20}, {1, 30}, {2, 20}, {3, 30}})
        top->setColumnStretch(column, stretch);
    LbName->setBuddy(EdName);
    LbDate->setBuddy(EdDate);
    LbAccount->setBuddy(EdAccount);
    LbAmount->setBuddy(EdAmount);
    layout->addLayout(top);

    TreeView = new kit::NodeTreeView(this);
    TreeView->setObjectName("TreeView");
    TreeView->setSelectionMode(QAbstractItemView::SingleSelection);
    TreeView->setRootIsDecorated(false);
    TreeView->setIndentation(22);
    TreeView->setDefaultRowHeight(26);
    TreeView->setChangeDelay(100);
    TreeView->setEditDelay(100);
    TreeView->setHeaderMenu(true);
    TreeView->setKeyboardEditing(true);
    TreeView->setEditOnDoubleClick(true);
    TreeView->header()->setSectionsMovable(true);
    // Each tag needs an entry in kDesignCaptions, since at() throws for a missing one. The
    // description must stay first: ApplyTexts gives column 0 its caption separately.
    const struct {
        int tag;
        bool right, visible;
    } columns[] = {{9, false, true},   {406, false, true},  {403, true, true},
                   {402, true, false}, {404, true, false},  {405, false, false},
                   {425, true, false}, {426, true, false}};
    for (const auto& c : columns)
        TreeView->columns().add({c.tag, kDesignCaptions.at(c.tag),
                                 (c.right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                                 c.tag == 9 ? 100 : 50, c.visible});
    layout->addWidget(TreeView, 1);

    auto* bottom = new QHBoxLayout;
    // Each call appends to the bottom row, so the order of the calls is the order of the buttons
    // from left to right.
    auto tool = [this, bottom](const char* name, const char* icon) {
        auto* button = new QToolButton(this);
        button->setObjectName(name);
        button->setAutoRaise(true);
        button->setIcon(TFormResources::Image(icon));
        bottom->addWidget(button);
        return button;
    };
    BtAdd = tool("BtAdd", "add");
    BtCopyButton = tool("BtCopyButton", "copy");
    BtDelete = tool("BtDelete", "remove");
    BtDelete->setEnabled(false);
    // The list's own keys add, copy and delete (Insert, Alt+C, Alt+Del): Tab goes from the list
    // past these to the dialog's buttons.
    for (QToolButton* button : {BtAdd, BtCopyButton, BtDelete})
        button->setFocusPolicy(Qt::NoFocus);
    BtLock = tool("BtLock", "lock");
    // The document is handed over through a callback because it is set only in Execute, after this
    // button is built.
    BtTranslation = TranslationButton::New(
        this, kContext, [this] { ApplyTexts(); }, [this] { return document; });
    bottom->addWidget(BtTranslation);
    LbRemainder = new QLabel(this);
    LbRemainder->setObjectName("LbRemainder");
    bottom->addWidget(LbRemainder, 1);
    BtOk = FormParts::NewButton(this, "BtOk");
    BtOk->setDefault(true);
    BtCancel = FormParts::NewButton(this, "BtCancel");
    bottom->addWidget(BtOk);
    bottom->addWidget(BtCancel);
    layout->addLayout(bottom);

    // The list's menu; its keys work while the list has the focus.
    ContextMenu = new QMenu(this);
    ContextMenu->setObjectName("ContextMenu");
    // The text is left empty here and filled in by ApplyTexts. The widget context keeps a key such
    // as Insert from acting while another field of the dialog has the focus.
    auto item = [this](const char* name, const char* icon, const QKeySequence& key) {
        QAction* action = ContextMenu->addAction(TFormResources::Image(icon), QString());
        action->setObjectName(name);
        action->setShortcut(key);
        action->setShortcutContext(Qt::WidgetShortcut);
        return action;
    };
    BtMenuAdd = item("BtMenuAdd", "add", QKeySequence(Qt::Key_Insert));
    BtCopy = item("BtCopy", "copy", QKeySequence(Qt::ALT | Qt::Key_C));
    BtMenuDel = item("BtMenuDel", "remove", QKeySequence(Qt::ALT | Qt::Key_Delete));
    kit::ownKeys(TreeView, ContextMenu->actions(), [this] { UpdateButtons(); });
    // The button now mirrors the action's icon, tool tip and enabled state and triggers it, so it
    // needs no connection of its own. The add and delete buttons are separate from their menu
    // items and have to be connected and enabled one by one.
    BtCopyButton->setDefaultAction(BtCopy);
    TreeView->setContextMenuPolicy(Qt::CustomContextMenu);
    // The buttons normally follow the selection with a delay, so their state is brought up to date
    // before the menu opens.
    connect(TreeView, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        UpdateButtons();
        ContextMenu->popup(TreeView->viewport()->mapToGlobal(pos));
    });

    connect(BtAdd, &QToolButton::clicked, this, &TFormSplitTransaction::BtAddClick);
    connect(BtMenuAdd, &QAction::triggered, this, &TFormSplitTransaction::BtAddClick);
    connect(BtCopy, &QAction::triggered, this, &TFormSplitTransaction::BtCopyClick);
    connect(BtDelete, &QToolButton::clicked, this, &TFormSplitTransaction::BtDeleteClick);
    connect(BtMenuDel, &QAction::triggered, this, &TFormSplitTransaction::BtDeleteClick);
    connect(BtLock, &QToolButton::clicked, this, &TFormSplitTransaction::BtLockClick);
    connect(BtOk, &QPushButton::clicked, this, &TFormSplitTransaction::BtOkClick);
    connect(BtCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Fires when the field is left or Enter is pressed, not at each key. Text set by code does not
    // fire it, so such code calls UpdateRemainder itself.
    connect(EdAmount, &QLineEdit::editingFinished, this, &TFormSplitTransaction::UpdateRemainder);
    connect(EdAmount, &kit::ButtonedEdit::rightButtonClicked, this,
            [this] { RunCalculator(u'='); });
    connect(TreeView, &kit::NodeTreeView::selectionChangedDelayed, this,
            &TFormSplitTransaction::UpdateButtons);
    // A cancelled edit shows the remainder again too.
    connect(TreeView, &kit::NodeTreeView::editEnded, this, &TFormSplitTransaction::UpdateRemainder);

    auto& h = TreeView->hooks();
    h.canEdit = [](moxel::Node& row, int) { return row.kind != kTotalsRow; };
    // The description, the category and the amount are always shown.
    h.headerMenuLists = [](int tag) { return tag != 9 && tag != 406 && tag != 403; };
    h.paintCell = [this](kit::CellPaint& cell) { DrawCell(cell); };
    // Horizontal grid lines between the rows.
    h.paintRow = [this](QPainter& p, QRect rect, moxel::Node&) {
        p.setPen(TreeView->palette().color(QPalette::Midlight));
        p.drawLine(rect.bottomLeft(), QPoint(TreeView->viewport()->width(), rect.bottom()));
    };
    // Returns the editor for one cell, or null when the row or column has none. The callbacks look
    // the part up again by row id instead of keeping a reference, because Items may move its
    // elements when a part is added.
    h.createEditor = [this](moxel::Node& row, int column) -> std::unique_ptr<kit::EditLink> {
        const int index = static_cast<int>(row.id) - 1;
        if (row.kind == kTotalsRow || index < 0 || index >= static_cast<int>(Items.size()))
            return nullptr;
        TSplitItem& item = Items[index];
        const int tag = TreeView->columns().tagOf(column);
        std::unique_ptr<kit::EditLink> link;
        // The five number columns share one editor type; the captured tag tells AmountEdited which
        // of them was typed in.
        auto amount = [this, tag](double value) {
            return std::make_unique<TAmountEditLink>(
                value, [this, tag](moxel::Node& r, int, const QString&, double v) {
                    AmountEdited(r, tag, v);
                });
        };
        switch (tag) {
            case 403:
                link = amount(item.Amount);
                break;
            case 402:
                link = amount(item.Quantity);
                break;
            case 404:
                link = amount(priceOf(item));
                break;
            case 425:
                link = amount(item.Tax);
                break;
            case 426:
                // Shows the amount less the tax; when the value comes back, AmountEdited adds the
                // tax again before storing it.
                link = amount(item.Amount - item.Tax);
                break;
            case 405:
                link = std::make_unique<TTextEditLink>(
                    item.Comment, [this](moxel::Node& r, int, const QString& text) {
                        Items[r.id - 1].Comment = text;
                        RefreshRows();
                    });
                break;
            case 406:
                link = std::make_unique<TCategoryEditLink>(
                    document, 4, item.CategoryId,
                    [this](moxel::Node& r, int, const moxel::Category& c) {
                        Items[r.id - 1].CategoryId = c.id();
                        RefreshRows();
                    });
                break;
            case 9: {
                auto description = std::make_unique<TDescriptionEditLink>(
                    document, item.Description,
                    [this](moxel::Node& r, int, const QString& text, int64_t category) {
                        // A chosen suggestion may bring a category along. A category of 0 means it
                        // brought none, and the part keeps the one it has.
                        Items[r.id - 1].Description = text;
                        if (category != 0)
                            Items[r.id - 1].CategoryId = category;
                        RefreshRows();
                    });
                // The suggestions of the split's own kind: expenses, or income.
                description->KindFilter = SourceTransaction.sourceAccountId != 0
                                              ? moxel::RowKind::kExpensesGroup
                                              : moxel::RowKind::kIncomeGroup;
                link = std::move(description);
                break;
            }
            default:
                return nullptr;
        }
        link->advanceOnEnter = true;
        return link;
    };
    kit::RowOrder order;
    // The comparison reads Items through the row ids, while the totals row is pinned and so stays
    // out of the sorting.
    order.compare = [this](const moxel::Node& a, const moxel::Node& b, int tag) {
        return Compare(a, b, tag);
    };
    order.pinned = [](const moxel::Node& row, int) { return row.kind == kTotalsRow; };
    TreeView->setRowOrder(std::move(order));
    TreeView->header()->setSortIndicatorShown(false);

    kit::WindowGeometry::restore(*this, AppSettings::GetIniFile(), kSection, {600, 400});
    // Comes after the columns have been added, as there would be nothing to restore the saved
    // state to before that.
    TreeView->columnState().restore(AppSettings::GetIniFile(), kSection, {400, false, 200, 100});
    FormParts::ApplyFontSize(*this);
}

TFormSplitTransaction::~TFormSplitTransaction() = default;

// Sets every visible text in one place, so that it can run again whenever the translation button
// reports a change. It touches no document and may therefore run before one is set, as Execute
// does.
void TFormSplitTransaction::ApplyTexts() {
    auto tr = [](uint32_t id, const char* text) {
        return Localization::Translate(kContext, id, QString::fromUtf8(text));
    };
    setWindowTitle(tr(28000, "Split transaction"));
    LbName->setText(tr(401, "Description"));
    LbDate->setText(tr(2010, "Date"));
    LbAccount->setText(tr(409, "Account"));
    LbAmount->setText(tr(2032, "Amount"));
    BtAdd->setToolTip(tr(4, "Add"));
    BtDelete->setToolTip(tr(6, "Delete"));
    BtLock->setToolTip(tr(25, "Access restrictions"));
    BtMenuAdd->setText(tr(4, "Add"));
    BtCopy->setText(tr(10, "Copy"));
    // The copy button takes its tool tip from this action, so setting it here covers both.
    BtCopy->setToolTip(BtCopy->text());
    BtMenuDel->setText(tr(6, "Delete"));
    BtOk->setText(tr(1, "OK"));
    BtCancel->setText(tr(2, "Cancel"));
    // Each field is given its label's text as its accessible name, found through the buddy link
    // made in the constructor.
    for (QLabel* l : {LbName, LbDate, LbAccount, LbAmount})
        if (l->buddy())
            l->buddy()->setAccessibleName(l->text());
    for (QToolButton* b : {BtAdd, BtDelete, BtLock}) b->setAccessibleName(b->toolTip());
    BtCopyButton->setAccessibleName(BtCopy->text());
    // Shown elsewhere by this dialog, so that the translation editor lists them.
    for (uint32_t id : {2052u, 2056u, 649u}) tr(id, "");
    kit::ColumnSet& columns = TreeView->columns();
    for (int logical = 0; logical < columns.count(); ++logical) {
        const int tag = columns.tagOf(logical);
        columns.setCaption(tag, Localization::Translate(kContext, uint32_t(tag),
                                                        kDesignCaptions.at(tag)));
    }
    // Overrides the caption set in the loop, so the first column uses the same translation as the
    // description label. Logical index 0 stays the description even after the user has moved the
    // columns.
    columns.setCaption(columns.tagOf(0), tr(401, "Description"));
}

// Loads the transaction, fills the dialog and runs it until it is closed. An id of 0 starts an
// empty split; the document must not be null, since it is used at once.
void TFormSplitTransaction::Execute(std::shared_ptr<TDocument> doc, int64_t id) {
    ApplyTexts();
    document = std::move(doc);
    SourceTransaction = document->transactions->get(id);
    // With no stored transaction, the entry starts on the day of the last entry at the present
    // time of day, with the default account as its source.
    if (SourceTransaction.id() == 0) {
        SourceTransaction.date = {document->transactions->lastEntryDate().days,
                                  moxel::DayTime::msOfDayNow()};
        SourceTransaction.sourceAccountId = document->accounts->defaultAccountId();
    }
    // The side that has the account also supplies the amount: the source side when a source
    // account is set, else the destination side.
    const bool source = SourceTransaction.sourceAccountId != 0;
    const int64_t account =
        source ? SourceTransaction.sourceAccountId : SourceTransaction.destinationAccountId;
    const double amount =
        source ? SourceTransaction.sourceAmount : SourceTransaction.destinationAmount;
    // The field keeps the width of its widest date (fitted where it is built): its size hint
    // measures the earliest and latest dates only, and would cut a long weekday's seconds.
    EdDate->setDateTime(toDateTime(SourceTransaction.date));
    EdName->setText(QString::fromStdString(SourceTransaction.description.str()));
    // Must come before the first call of Money, which formats by the picker's account; until the
    // picker exists AccountId gives 0.
    AccountPicker =
        std::make_unique<TAccountSearchController>(EdAccount, nullptr, document, account);
    // Money is formatted for the chosen account, so a new choice rebuilds all the rows.
    AccountPicker->OnSelect = [this](int64_t) { RefreshRows(); };
    EdAmount->setText(Money(amount));
    // An existing transaction becomes the first part with its whole amount, so the remainder
    // starts at 0. A quantity of 0 or less is taken as 1. A new split starts with no parts, which
    // keeps OK disabled.
    if (id != 0)
        Items.push_back({QString::fromStdString(SourceTransaction.description.str()),
                         QString::fromStdString(SourceTransaction.comment()),
                         SourceTransaction.categoryId, amount,
                         SourceTransaction.quantity() > 0 ? SourceTransaction.quantity() : 1,
                         SourceTransaction.tax()});
    // The restrictions go with every part; only a user who may change them sees the lock work.
    BtLock->setEnabled(TFormAccessRestrictions::CanChange(*document, SourceTransaction));
    RefreshRows();
    kit::runModal(*this);
    // Saved only for a window in its normal state, so that a maximized size does not replace the
    // size to go back to.
    if (windowState() == Qt::WindowNoState)
        kit::WindowGeometry::save(*this, AppSettings::GetIniFile(), kSection);
}

// Changes the transaction in memory only. The restrictions reach the books through Store, which
// starts each member as a copy of SourceTransaction; a cancelled dialog leaves them as they were.
void TFormSplitTransaction::BtLockClick() {
    TFormAccessRestrictions dialog(this);
    if (dialog.Execute(document, SourceTransaction.access()))
        SourceTransaction.setAccess(dialog.GetRestrictions());
}

// 0 stands for no account, and is also the answer before Execute has made the picker.
int64_t TFormSplitTransaction::AccountId() const {
    return AccountPicker ? AccountPicker->Account.id() : 0;
}

// The currency symbol is left out, as the result is also put into EdAmount and read back from
// there with ParseNumber. Without a document the plain number is shown.
QString TFormSplitTransaction::Money(double value) const {
    return document ? document->FormatAccountMoney(value, AccountId(),
                                                   moxel::Currencies::Symbol::kLeftOut)
                    : QString::number(value);
}

// Gives the focused part's index in Items, or -1 for no row and for the totals row. Callers still
// compare it with the size of Items.
int TFormSplitTransaction::FocusedIndex() const {
    moxel::Node* row = TreeView->focusedRow();
    return row && row->kind != kTotalsRow ? static_cast<int>(row->id) - 1 : -1;
}

// Must run after every change of Items. It builds a new tree from scratch, adds up the totals on
// the way, and finishes with the buttons and the remainder, so callers need not update those
// themselves.
void TFormSplitTransaction::RefreshRows() {
    // Read before the new tree is set, because the focused row is a node of the old one.
    const int focused = FocusedIndex();
    root_ = std::make_shared<moxel::Node>(0, 0);
    double amount = 0, quantity = 0, tax = 0;
    auto text = [](moxel::Node& row, int tag, const QString& value) {
        row.textCells[tag].text = value.toStdString();
    };
    for (size_t i = 0; i < Items.size(); ++i) {
        const TSplitItem& item = Items[i];
        // Ids start at 1 and follow the order of Items: the part at index 0 has id 1. Editors,
        // sorting and drawing all find the part again by subtracting 1.
        auto row = std::make_shared<moxel::Node>(2000, static_cast<int64_t>(i + 1));
        text(*row, 9, item.Description);
        text(*row, 405, item.Comment);
        if (item.CategoryId != 0 && document) {
            const moxel::Category category = document->categories->get(item.CategoryId);
            text(*row, 406, QString::fromStdString(category.categoryName));
            // Number cells hold doubles, so the icon value is stored as one and DrawCell casts it
            // back. A part without a category gets neither this cell nor a name.
            row->numberCells[kIconCell] = static_cast<double>(category.iconValue);
        }
        text(*row, 403, Money(item.Amount));
        text(*row, 402, document ? document->FormatNumber(item.Quantity, 0, 4) : QString());
        text(*row, 404, Money(priceOf(item)));
        text(*row, 425, Money(item.Tax));
        text(*row, 426, Money(item.Amount - item.Tax));
        amount += item.Amount;
        quantity += item.Quantity;
        tax += item.Tax;
        root_->children.push_back(row);
        root_->visibleChildren.push_back(row);
    }
    // The totals row exists only when there is at least one part. Its price cell is left blank, as
    // prices of different parts do not add up to anything.
    if (!Items.empty()) {
        auto totals = std::make_shared<moxel::Node>(kTotalsRow, 0);
        text(*totals, 403, Money(amount));
        text(*totals, 402, document ? document->FormatNumber(quantity, 0, 4) : QString());
        text(*totals, 425, Money(tax));
        text(*totals, 426, Money(amount - tax));
        root_->children.push_back(totals);
        root_->visibleChildren.push_back(totals);
    }
    TreeView->setRoot(root_);
    if (focused >= 0 && focused < static_cast<int>(Items.size()))
        TreeView->setFocusedRow(root_->visibleChildren[focused].get());
    UpdateButtons();
    UpdateRemainder();
}

void TFormSplitTransaction::UpdateButtons() {
    const int index = FocusedIndex();
    BtCopy->setEnabled(TreeView->focusedRow() != nullptr);
    BtDelete->setEnabled(index >= 0 && index < static_cast<int>(Items.size()));
    BtMenuDel->setEnabled(BtDelete->isEnabled());
}

// Remainder is the typed amount less the sum of the parts: 100 with parts of 60 and 25 leaves 15,
// and it turns negative when the parts exceed the amount. BtAddClick uses the stored value for the
// next part.
void TFormSplitTransaction::UpdateRemainder() {
    double parts = 0;
    for (const TSplitItem& item : Items) parts += item.Amount;
    Remainder = Utils::ParseNumber(EdAmount->text(), 0) - parts;
    LbRemainder->setText(Localization::Translate(kContext, 2056, "Remainder") + ": " +
                         Money(Remainder));
    // OK needs at least one part and a document, and for a stored transaction also that saving it
    // is not denied. The remainder plays no role in this test.
    BtOk->setEnabled(!Items.empty() && document &&
                     (SourceTransaction.id() == 0 || !document->isSaveDenied(SourceTransaction)));
}

// Keeps amount = price x quantity when one of the three is typed, by adjusting the one edited
// longest ago. Slot 0 is the amount, 1 the price and 2 the quantity; EditOrder lists them from the
// oldest edit to the latest and is shared by all the parts.
void TFormSplitTransaction::AmountEdited(moxel::Node& row, int tag, double v) {
    TSplitItem& item = Items[row.id - 1];
    // Taken before anything is assigned, because priceOf would change as soon as the amount or the
    // quantity does.
    const double a = item.Amount, q = item.Quantity, p = priceOf(item);
    auto touch = [this](int slot) {
        auto it = std::find(EditOrder.begin(), EditOrder.end(), slot);
        // Moves the slot to the end: touching 0 turns 0, 1, 2 into 1, 2, 0. EditOrder must always
        // contain all three slots, as a slot not found would put it + 1 past the end.
        std::rotate(it, it + 1, EditOrder.end());
    };
    switch (tag) {
        case 403:
            touch(0);
            // From 30 for 3 at a price of 10, typing 60 gives a quantity of 6 when the quantity is
            // the oldest edit. Otherwise the quantity stays 3 and the derived price becomes 20.
            if (EditOrder.front() == 2 && p > 0)
                item.Quantity = v / p;
            item.Amount = v;
            break;
        case 402:
            touch(2);
            // Typing a quantity of 4 at a price of 10 makes the amount 40 when the amount is the
            // oldest edit; otherwise the amount stays and the price follows.
            if (EditOrder.front() == 0)
                item.Amount = v * p;
            item.Quantity = v > 0 ? v : 1;
            break;
        case 404:
            touch(1);
            // From 30 for 3, a typed price of 15 gives an amount of 45 when the amount is the
            // oldest edit, else a quantity of 2. The division is done only for a price above 0.
            if (EditOrder.front() == 0)
                item.Amount = v * q;
            else
                item.Quantity = v > 0 ? a / v : 1;
            break;
        case 426:
            // The tax is kept and the amount follows: 90 typed after a tax of 10 makes the amount
            // 100. Typing the tax instead keeps the amount, and the figure after tax moves.
            item.Amount = v + item.Tax;
            break;
        case 425:
            item.Tax = v;
            break;
        default:
            break;
    }
    // Comes last, since the rebuild replaces the node that row refers to.
    RefreshRows();
}

// Compares the values in Items and not the formatted cell texts, so 9 sorts before 10. Rows that
// stand for no part compare as equal.
int TFormSplitTransaction::Compare(const moxel::Node& a, const moxel::Node& b, int tag) const {
    const int ia = static_cast<int>(a.id) - 1, ib = static_cast<int>(b.id) - 1;
    const int count = static_cast<int>(Items.size());
    if (ia < 0 || ib < 0 || ia >= count || ib >= count)
        return 0;
    const TSplitItem &x = Items[ia], &y = Items[ib];
    auto numbers = [](double l, double r) { return l < r ? -1 : l > r ? 1 : 0; };
    auto texts = [](const QString& l, const QString& r) {
        // An empty text sorts before any other, and two empty ones are equal.
        if (l.isEmpty() || r.isEmpty())
            return l.isEmpty() == r.isEmpty() ? 0 : l.isEmpty() ? -1 : 1;
        return QString::localeAwareCompare(l, r);
    };
    switch (tag) {
        case 402:
            return numbers(x.Quantity, y.Quantity);
        case 403:
            return numbers(x.Amount, y.Amount);
        case 404:
            return numbers(priceOf(x), priceOf(y));
        case 425:
            return numbers(x.Tax, y.Tax);
        case 426:
            return numbers(x.Amount - x.Tax, y.Amount - y.Tax);
        case 9:
            return texts(x.Description, y.Description);
        case 405:
            return texts(x.Comment, y.Comment);
        case 406: {
            // Items holds only the category's id, so the name is taken from the row's cell, where
            // RefreshRows put it; a missing cell counts as an empty name.
            auto it = a.textCells.find(406), jt = b.textCells.find(406);
            return texts(
                it == a.textCells.end() ? QString() : QString::fromUtf8(it->second.text.view()),
                jt == b.textCells.end() ? QString() : QString::fromUtf8(jt->second.text.view()));
        }
        default:
            return 0;
    }
}

// Called for each cell through the paintCell hook. The bold flag is set for the totals row and
// cleared for the others, so it never depends on the font the painter arrives with.
void TFormSplitTransaction::DrawCell(kit::CellPaint& c) const {
    const bool totals = c.row.kind == kTotalsRow;
    QFont font = c.p.font();
    font.setBold(totals);
    c.p.setFont(font);
    const auto it = c.row.textCells.find(c.tag);
    const QString text =
        it == c.row.textCells.end() ? QString() : QString::fromUtf8(it->second.text.view());
    // Only a part with a category name is drawn with an icon. The totals test also protects the
    // index below, as that row's id of 0 would point before the first part.
    if (c.tag == 406 && !totals && !text.isEmpty()) {
        const auto icon = c.row.numberCells.find(kIconCell);
        Utils::DrawEntryCell(c.p, c.text, kIconSide,
                             icon == c.row.numberCells.end() ? 0 : int64_t(icon->second), text,
                             Items[c.row.id - 1].CategoryId, QString(), c.selected);
        return;
    }
    Utils::DrawImageText(c.p, c.text, text,
                         c.align & Qt::AlignRight ? kit::TextAlignment::kRight
                                                  : kit::TextAlignment::kLeft,
                         nullptr, QString());
}

void TFormSplitTransaction::BtAddClick() {
    // An open editor has to finish first, because the rebuild would replace the row it stands on.
    // If it refuses to end, nothing is added.
    if (TreeView->isEditing() && !TreeView->endEdit())
        return;
    // The new part takes what is still left: with 100 to divide and one part of 60 it starts at
    // 40, with a quantity of 1 and no tax, and the remainder drops to 0.
    Items.push_back({QString(), QString(), 0, Remainder, 1, 0});
    RefreshRows();
    moxel::Node* row = root_->visibleChildren[Items.size() - 1].get();
    TreeView->setFocusedRow(row);
    TreeView->setFocus();
    // Starting from -1 finds the first visible column, so the user can type into the new part at
    // once.
    TreeView->edit(*row, TreeView->nextVisibleColumn(-1, kit::NodeTreeView::ColumnStep::kForward));
}

void TFormSplitTransaction::BtCopyClick() {
    const int index = FocusedIndex();
    if (TreeView->isEditing() || index < 0 || index >= static_cast<int>(Items.size()))
        return;
    // Copies the whole part, its amount included, so the remainder falls by that amount.
    Items.push_back(Items[index]);
    RefreshRows();
}

void TFormSplitTransaction::BtDeleteClick() {
    const int index = FocusedIndex();
    if (TreeView->isEditing() || index < 0 || index >= static_cast<int>(Items.size()))
        return;
    // Removing the only part leaves the list empty: the totals row disappears and OK is disabled
    // by the rebuild.
    Items.erase(Items.begin() + index);
    RefreshRows();
}

bool TFormSplitTransaction::eventFilter(QObject* watched, QEvent* event) {
    // The amount's operator keys open the calculator on it; the key is taken either way.
    if (watched == EdAmount && event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        // The length test leaves out keys that produce no text, such as the arrows, and makes
        // text[0] valid. Returning true keeps the operator out of the field.
        if (text.size() == 1 && QStringLiteral("*+-/=").contains(text[0])) {
            RunCalculator(text[0]);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Starts from the field's present value and the key that opened it. A cancelled calculator leaves
// the field as it was.
void TFormSplitTransaction::RunCalculator(QChar key) {
    double value = Utils::ParseNumber(EdAmount->text(), 0);
    TFormCalculator calculator(this);
    if (!calculator.Run(value, key, false))
        return;
    EdAmount->setText(Money(value));
    UpdateRemainder();
}

void TFormSplitTransaction::BtOkClick() {
    // Pressing Enter triggers the default button without moving the focus. Moving it here makes
    // the field being typed in finish its edit, so the values below are current.
    BtOk->setFocus();
    if (Items.empty())
        return;
    // A typed account name that is not confirmed keeps the dialog open.
    if (!TypedNames::Confirm(this, {{AccountPicker.get(), LbAccount->text()}}))
        return;
    // Splitting deletes the original, so a reconciled one is refused outright when the books
    // protect such entries; otherwise the user must agree first, and any answer but OK returns to
    // the dialog.
    if (SourceTransaction.state.status == moxel::kStatusReconciled) {
        if (document->transactions->reconciledProtected()) {
            kit::MessageBox::show(
                this, {kit::Icon::Error,
                       QString(),
                       Localization::Translate(
                           kContext, 649, "It's not allowed to modify reconciled transactions."),
                       QString(),
                       {kit::Ok},
                       kit::Ok});
            return;
        }
        if (kit::MessageBox::show(
                this, {kit::Icon::Warning,
                       QString(),
                       Localization::Translate(kContext, 2052,
                                               "It's not recommended to modify reconciled "
                                               "transactions. Proceed anyway?"),
                       QString(),
                       {kit::Ok, kit::Cancel},
                       kit::Cancel}) != kit::Ok)
            return;
    }
    // Stored while the dialog is open: a refusal keeps it, with the rows as typed.
    if (Store())
        accept();
}

// Whole or nothing: every entry is asked first, and the transaction that was split goes only
// once the header and every member are stored.
bool TFormSplitTransaction::Store() {
    TDocument& doc = *document;
    // The header takes its description, date and account from the form; the comment, custom fields
    // and status come from the transaction being split.
    moxel::Split header;
    header.description = EdName->text().toStdString();
    header.comment = SourceTransaction.comment();
    header.customField1 = SourceTransaction.customField1();
    header.customField2 = SourceTransaction.customField2();
    header.memberStatus = SourceTransaction.state.status;
    header.date = fromDateTime(EdDate->dateTime());
    header.accountId = AccountId();

    std::vector<moxel::Transaction> members;
    for (const TSplitItem& item : Items) {
        // Starts as a copy so that what the form does not show, such as the access restrictions,
        // carries over to every part.
        moxel::Transaction m = SourceTransaction;
        m.date = header.date;
        m.description = item.Description.toStdString();
        m.setComment(item.Comment.toStdString());
        m.categoryId = item.CategoryId;
        if (m.sourceAccountId != 0 && AccountId() != 0)
            m.sourceAccountId = AccountId();
        if (m.destinationAccountId != 0 && AccountId() != 0)
            m.destinationAccountId = AccountId();
        m.setQuantity(item.Quantity);
        // The amount is written to one side only and the other is set to 0: a part of 40 with a
        // source account has a source amount of 40 and a destination amount of 0.
        m.sourceAmount = m.sourceAccountId != 0 ? item.Amount : 0;
        m.destinationAmount = m.sourceAccountId != 0 ? 0 : item.Amount;
        m.setTax(item.Tax);  // each part its own tax
        members.push_back(std::move(m));
    }

    // All refusals are gathered before anything is written, so the user sees them in one message
    // instead of meeting them one at a time.
    Refusals refusals;
    auto check = [&](const moxel::Storage::Entry& entry, uint32_t right) {
        if (QString why = RefusalOf(doc, entry, right); !why.isEmpty())
            refusals.Add(QString::fromStdString(entry.name()), why);
    };
    // An empty split has no stored transaction behind it, so there is nothing to ask the delete
    // right for.
    if (SourceTransaction.id() != 0)
        check(SourceTransaction, moxel::kAccessDelete);
    check(moxel::Split(), moxel::kAccessCreate);
    if (!doc.canCreate(moxel::EntryType::kTransaction))
        refusals.Add(QString(),
                     Localization::TranslateId(49002, "You have no right to change it."));
    // Works on a copy of each member: clearing its id makes RefusalOf judge it as a new entry and
    // leaves the member itself unchanged.
    for (moxel::Transaction m : members) {
        m.setId(0);
        check(m, moxel::kAccessCreate);
    }
    // Returns before the change is begun, so there is nothing to take back.
    if (!refusals.Empty()) {
        refusals.Show(this);
        return false;
    }
    // Must be constructed before the first write, since Abort can take back only what was stored
    // after this point.
    RegisterChange change(doc, moxel::kActionEdit);
    // The header goes first because the members need its id; an id of 0 means it was not stored.
    const int64_t splitId = doc.splits->add(header);
    bool ok = splitId != 0;
    // Stops at the first member that cannot be stored; the failure is then handled once, below.
    for (size_t i = 0; ok && i < members.size(); ++i) {
        members[i].setSplitId(splitId);
        ok = doc.transactions->add(members[i]) != 0;
    }
    if (ok && SourceTransaction.id() != 0)
        ok = doc.transactions->remove(SourceTransaction.id());
    if (!ok) {
        // Taken back before the message appears, so the books are not left half changed while the
        // user reads it.
        change.Abort();
        refusals.Add(QString(), Localization::TranslateId(49004, "The books refused the change."));
        refusals.Show(this);
        return false;
    }
    // True only when something was stored, and this is what lets BtOkClick close the dialog.
    return change.Commit();
}
