#include "ui/register/SplitTransactionForm.h"

#include <QDateTimeEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "accounts/Accounts.h"
#include "accounts/Categories.h"
#include "kit/ButtonedEdit.h"
#include "kit/MessageBox.h"
#include "kit/NodeTreeView.h"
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
#include "ui/register/RegisterChange.h"
#include "ui/translation/TranslationButton.h"
#include "ui/treeview/AmountEditLink.h"
#include "ui/treeview/TextEditLink.h"
#include "ui/users/FormAccessRestrictions.h"

namespace {

const QString kContext = "SplitTransaction";
const QString kSection = "SplitTransactionWindow";
constexpr int64_t kTotalsRow = -6;

QDateTime toDateTime(moxel::DayTime d) {
    return QDateTime(QDate(1970, 1, 1).addDays(d.days), QTime(0, 0).addMSecs(int(d.ms)));
}
moxel::DayTime fromDateTime(const QDateTime& dt) {
    return {static_cast<int32_t>(QDate(1970, 1, 1).daysTo(dt.date())),
            static_cast<uint32_t>(dt.time().msecsSinceStartOfDay())};
}
double priceOf(const TFormSplitTransaction::TSplitItem& item) {
    return item.Quantity > 0 ? item.Amount / item.Quantity : item.Amount;
}

}  // namespace

TFormSplitTransaction::TFormSplitTransaction(QWidget* owner)
    : QDialog(owner), root_(std::make_shared<moxel::Node>(0, 0)) {
    setObjectName("TFormSplitTransaction");
    setMinimumSize(600, 300);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QFormLayout;
    EdName = new QLineEdit(this);
    EdName->setObjectName("EdName");
    EdDate = new QDateTimeEdit(this);
    EdDate->setObjectName("EdDate");
    EdDate->setCalendarPopup(true);
    EdAccount = new kit::ButtonedEdit(this);
    EdAccount->setObjectName("EdAccount");
    EdAmount = new QLineEdit("0", this);
    EdAmount->setObjectName("EdAmount");
    EdAmount->setAlignment(Qt::AlignRight);
    top->addRow("Description", EdName);
    top->addRow("Date", EdDate);
    top->addRow("Account", EdAccount);
    top->addRow("Amount", EdAmount);
    layout->addLayout(top);

    TreeView = new kit::NodeTreeView(this);
    TreeView->setObjectName("TreeView");
    TreeView->setSelectionMode(QAbstractItemView::SingleSelection);
    TreeView->setRootIsDecorated(false);
    TreeView->setDefaultRowHeight(26);
    TreeView->setEditDelay(100);
    TreeView->setHeaderMenu(true);
    const struct {
        int tag;
        const char* caption;
        bool right, visible;
    } columns[] = {{9, "Description", false, true}, {406, "Category", false, true},
                   {403, "Amount", true, true},     {402, "Quantity", true, false},
                   {404, "Price", true, false},     {405, "Comment", false, false},
                   {425, "Tax", true, false},       {426, "Amount after tax", true, false}};
    for (const auto& c : columns)
        TreeView->columns().add({c.tag, c.caption,
                                 (c.right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter, 50,
                                 c.visible});
    layout->addWidget(TreeView, 1);

    auto* bottom = new QHBoxLayout;
    auto tool = [this, bottom](const char* name, const char* icon, const QString& hint) {
        auto* button = new QToolButton(this);
        button->setObjectName(name);
        button->setIcon(TFormResources::Image(icon));
        button->setToolTip(hint);
        button->setAccessibleName(hint);
        bottom->addWidget(button);
        return button;
    };
    BtAdd = tool("BtAdd", "plus", "Add");
    BtCopy = tool("BtCopy", "copy", "Copy");
    BtDelete = tool("BtDelete", "minus", "Delete");
    BtLock = tool("BtLock", "lock", "Access restrictions");
    BtTranslation = TranslationButton::New(
        this, kContext, [this] { ApplyTexts(); }, [this] { return document; });
    bottom->addWidget(BtTranslation);
    LbRemainder = new QLabel(this);
    LbRemainder->setObjectName("LbRemainder");
    bottom->addWidget(LbRemainder, 1);
    BtOk = new QPushButton("OK", this);
    BtOk->setObjectName("BtOk");
    BtOk->setDefault(true);
    BtCancel = new QPushButton("Cancel", this);
    BtCancel->setObjectName("BtCancel");
    bottom->addWidget(BtOk);
    bottom->addWidget(BtCancel);
    layout->addLayout(bottom);

    connect(BtAdd, &QToolButton::clicked, this, &TFormSplitTransaction::BtAddClick);
    connect(BtCopy, &QToolButton::clicked, this, &TFormSplitTransaction::BtCopyClick);
    connect(BtDelete, &QToolButton::clicked, this, &TFormSplitTransaction::BtDeleteClick);
    connect(BtLock, &QToolButton::clicked, this, &TFormSplitTransaction::BtLockClick);
    connect(BtOk, &QPushButton::clicked, this, &TFormSplitTransaction::BtOkClick);
    connect(BtCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(EdAmount, &QLineEdit::editingFinished, this, &TFormSplitTransaction::UpdateRemainder);
    connect(TreeView, &kit::NodeTreeView::selectionChangedDelayed, this,
            &TFormSplitTransaction::UpdateButtons);

    auto& h = TreeView->hooks();
    h.canEdit = [](moxel::Node& row, int tag) { return row.kind != kTotalsRow && tag != 0; };
    h.createEditor = [this](moxel::Node& row, int column) -> std::unique_ptr<kit::EditLink> {
        const int index = static_cast<int>(row.id) - 1;
        if (index < 0 || index >= static_cast<int>(Items.size()))
            return nullptr;
        TSplitItem& item = Items[index];
        const int tag = TreeView->columns().tagOf(column);
        auto amount = [this, tag](double value) {
            return std::make_unique<TAmountEditLink>(
                value, [this, tag](moxel::Node& r, int, const QString&, double v) {
                    AmountEdited(r, tag, v);
                });
        };
        switch (tag) {
            case 403:
                return amount(item.Amount);
            case 402:
                return amount(item.Quantity);
            case 404:
                return amount(priceOf(item));
            case 425:
                return amount(item.Tax);
            case 426:
                return amount(item.Amount - item.Tax);
            case 405:
                return std::make_unique<TTextEditLink>(
                    item.Comment, [this](moxel::Node& r, int, const QString& text) {
                        Items[r.id - 1].Comment = text;
                        RefreshRows();
                    });
            case 406:
                return std::make_unique<TCategoryEditLink>(
                    document, 4, item.CategoryId,
                    [this](moxel::Node& r, int, const moxel::Category& c) {
                        Items[r.id - 1].CategoryId = c.id();
                        RefreshRows();
                    });
            case 9:
                return std::make_unique<TDescriptionEditLink>(
                    document, item.Description,
                    [this](moxel::Node& r, int, const QString& text, int64_t category) {
                        Items[r.id - 1].Description = text;
                        if (category != 0)
                            Items[r.id - 1].CategoryId = category;
                        RefreshRows();
                    });
            default:
                return nullptr;
        }
    };

    kit::WindowGeometry::restore(*this, AppSettings::GetIniFile(), kSection, {600, 400});
    TreeView->columnState().restore(AppSettings::GetIniFile(), kSection, {400, false, 200, 100});
    QFont f = font();
    f.setPointSize(AppSettings::GetFontSize(AppSettings::GetIniFile()));
    setFont(f);
}

TFormSplitTransaction::~TFormSplitTransaction() = default;

void TFormSplitTransaction::ApplyTexts() {
    auto tr = [](uint32_t id, const char* text) {
        return Localization::Translate(kContext, id, QString::fromUtf8(text));
    };
    setWindowTitle(tr(28000, "Split transaction"));
    BtAdd->setToolTip(tr(4, "Add"));
    BtDelete->setToolTip(tr(6, "Delete"));
    BtLock->setToolTip(tr(25, "Access restrictions"));
    BtLock->setAccessibleName(BtLock->toolTip());
    BtCopy->setToolTip(tr(10, "Copy"));
    BtOk->setText(tr(1, "OK"));
    BtCancel->setText(tr(2, "Cancel"));
    Localization::Translate(kContext, 2052, QString());
    Localization::Translate(kContext, 649, QString());
    kit::ColumnSet& columns = TreeView->columns();
    for (int logical = 0; logical < columns.count(); ++logical) {
        const int tag = columns.tagOf(logical);
        columns.setCaption(tag, tag == 9 ? tr(401, "Description")
                                         : Localization::Translate(kContext, uint32_t(tag),
                                                                   columns.at(logical).caption));
    }
}

void TFormSplitTransaction::Execute(std::shared_ptr<TDocument> doc, int64_t id) {
    ApplyTexts();
    document = std::move(doc);
    SourceTransaction = document->transactions->get(id);
    if (SourceTransaction.id() == 0) {
        const QTime now = QTime::currentTime();
        SourceTransaction.date = {document->transactions->lastEntryDate().days,
                                  static_cast<uint32_t>(now.msecsSinceStartOfDay())};
        SourceTransaction.sourceAccountId = document->accounts->defaultAccountId();
    }
    const bool source = SourceTransaction.sourceAccountId != 0;
    const int64_t account =
        source ? SourceTransaction.sourceAccountId : SourceTransaction.destinationAccountId;
    const double amount =
        source ? SourceTransaction.sourceAmount : SourceTransaction.destinationAmount;
    EdDate->setDateTime(toDateTime(SourceTransaction.date));
    EdName->setText(QString::fromStdString(SourceTransaction.description.str()));
    AccountPicker =
        std::make_unique<TAccountSearchController>(EdAccount, nullptr, document, account);
    AccountPicker->OnSelect = [this](int64_t) { RefreshRows(); };
    EdAmount->setText(Money(amount));
    if (id != 0)
        Items.push_back({QString::fromStdString(SourceTransaction.description.str()),
                         QString::fromStdString(SourceTransaction.comment()),
                         SourceTransaction.categoryId, amount,
                         SourceTransaction.quantity() > 0 ? SourceTransaction.quantity() : 1,
                         SourceTransaction.tax()});
    // The restrictions go with every part; only a user who may change them sees the lock work.
    BtLock->setEnabled(TFormAccessRestrictions::CanChange(*document, SourceTransaction));
    RefreshRows();
    if (kit::runModal(*this) == QDialog::Accepted)
        Store();
    if (windowState() == Qt::WindowNoState)
        kit::WindowGeometry::save(*this, AppSettings::GetIniFile(), kSection);
}

void TFormSplitTransaction::BtLockClick() {
    TFormAccessRestrictions dialog(this);
    if (dialog.Execute(document, SourceTransaction.access()))
        SourceTransaction.setAccess(dialog.GetRestrictions());
}

int64_t TFormSplitTransaction::AccountId() const {
    return AccountPicker ? AccountPicker->Account.id() : 0;
}

QString TFormSplitTransaction::Money(double value) const {
    return document ? document->FormatAccountMoney(value, AccountId(),
                                                   moxel::Currencies::Symbol::kLeftOut)
                    : QString::number(value);
}

int TFormSplitTransaction::FocusedIndex() const {
    moxel::Node* row = TreeView->focusedRow();
    return row && row->kind != kTotalsRow ? static_cast<int>(row->id) - 1 : -1;
}

void TFormSplitTransaction::RefreshRows() {
    const int focused = FocusedIndex();
    root_ = std::make_shared<moxel::Node>(0, 0);
    double amount = 0, quantity = 0, tax = 0;
    auto text = [](moxel::Node& row, int tag, const QString& value) {
        row.textCells[tag].text = value.toStdString();
    };
    for (size_t i = 0; i < Items.size(); ++i) {
        const TSplitItem& item = Items[i];
        auto row = std::make_shared<moxel::Node>(2000, static_cast<int64_t>(i + 1));
        text(*row, 9, item.Description);
        text(*row, 405, item.Comment);
        if (item.CategoryId != 0 && document)
            text(*row, 406,
                 QString::fromStdString(document->categories->get(item.CategoryId).categoryName));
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
    BtCopy->setEnabled(index >= 0);
    BtDelete->setEnabled(index >= 0 && index < static_cast<int>(Items.size()));
}

void TFormSplitTransaction::UpdateRemainder() {
    double parts = 0;
    for (const TSplitItem& item : Items) parts += item.Amount;
    Remainder = Utils::ParseNumber(EdAmount->text(), 0) - parts;
    LbRemainder->setText(Localization::Translate(kContext, 2056, "Remainder") + ": " +
                         Money(Remainder));
    BtOk->setEnabled(!Items.empty() &&
                     (SourceTransaction.id() == 0 || !document->isSaveDenied(SourceTransaction)));
}

void TFormSplitTransaction::AmountEdited(moxel::Node& row, int tag, double v) {
    TSplitItem& item = Items[row.id - 1];
    const double a = item.Amount, q = item.Quantity, p = priceOf(item);
    auto touch = [this](int slot) {
        std::rotate(std::find(EditOrder.begin(), EditOrder.end(), slot),
                    std::find(EditOrder.begin(), EditOrder.end(), slot) + 1, EditOrder.end());
    };
    switch (tag) {
        case 403:
            touch(0);
            if (EditOrder.front() == 2 && p > 0)
                item.Quantity = v / p;
            item.Amount = v;
            break;
        case 402:
            touch(2);
            if (EditOrder.front() == 0)
                item.Amount = v * p;
            item.Quantity = v > 0 ? v : 1;
            break;
        case 404:
            touch(1);
            if (EditOrder.front() == 0)
                item.Amount = v * q;
            else
                item.Quantity = v > 0 ? a / v : 1;
            break;
        case 426:
            item.Amount = v + item.Tax;
            break;
        case 425:
            item.Tax = v;
            break;
        default:
            break;
    }
    RefreshRows();
}

void TFormSplitTransaction::BtAddClick() {
    Items.push_back({QString(), QString(), 0, Remainder, 1, 0});
    RefreshRows();
    moxel::Node* row = root_->visibleChildren[Items.size() - 1].get();
    TreeView->setFocusedRow(row);
    TreeView->setFocus();
    TreeView->edit(*row, TreeView->nextVisibleColumn(-1, kit::NodeTreeView::ColumnStep::kForward));
}

void TFormSplitTransaction::BtCopyClick() {
    const int index = FocusedIndex();
    if (index < 0 || index >= static_cast<int>(Items.size()))
        return;
    Items.push_back(Items[index]);
    RefreshRows();
}

void TFormSplitTransaction::BtDeleteClick() {
    const int index = FocusedIndex();
    if (TreeView->isEditing() || index < 0 || index >= static_cast<int>(Items.size()))
        return;
    Items.erase(Items.begin() + index);
    RefreshRows();
}

void TFormSplitTransaction::BtOkClick() {
    BtOk->setFocus();
    if (Items.empty())
        return;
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
    accept();
}

// Whole or nothing: every entry is asked first, and the transaction that was split goes only
// once the header and every member are stored.
bool TFormSplitTransaction::Store() {
    TDocument& doc = *document;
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
        m.sourceAmount = m.sourceAccountId != 0 ? item.Amount : 0;
        m.destinationAmount = m.sourceAccountId != 0 ? 0 : item.Amount;
        m.setTax(item.Tax);  // each part its own tax
        members.push_back(std::move(m));
    }

    Refusals refusals;
    auto check = [&](const moxel::Storage::Entry& entry, uint32_t right) {
        if (QString why = RefusalOf(doc, entry, right); !why.isEmpty())
            refusals.Add(QString::fromStdString(entry.name()), why);
    };
    if (SourceTransaction.id() != 0)
        check(SourceTransaction, moxel::kAccessDelete);
    check(moxel::Split(), moxel::kAccessCreate);
    if (!doc.canCreate(moxel::EntryType::kTransaction))
        refusals.Add(QString(),
                     Localization::TranslateId(49002, "You have no right to change it."));
    for (moxel::Transaction m : members) {
        m.setId(0);
        check(m, moxel::kAccessCreate);
    }
    if (!refusals.Empty()) {
        refusals.Show(this);
        return false;
    }
    RegisterChange change(doc, moxel::kActionEdit);
    const int64_t splitId = doc.splits->add(header);
    bool ok = splitId != 0;
    for (size_t i = 0; ok && i < members.size(); ++i) {
        members[i].splitId = splitId;
        ok = doc.transactions->add(members[i]) != 0;
    }
    if (ok && SourceTransaction.id() != 0)
        ok = doc.transactions->remove(SourceTransaction.id());
    if (!ok) {
        change.Abort();
        refusals.Add(QString(), Localization::TranslateId(49004, "The books refused the change."));
        refusals.Show(this);
        return false;
    }
    return change.Commit();
}
