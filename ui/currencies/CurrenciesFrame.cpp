/*
 * Lists the books' favourite currencies in a tree whose hooks look up names and rates at paint
 * time, so the rows hold no rate of their own. SetDocument empties the tree and Reload fills it,
 * so a new document shows nothing until Reload is called. focusedId_ carries the selection across
 * a Reload, which replaces the rows: it is saved from the old row, matched by the initRow hook and
 * settled by currencyChosen, which also tells the owner. Disabling a currency and typing a rate go
 * through CurrencyScreens::Change, while the default is written straight to the user object. A
 * quote download is guarded by downloading_ and ends in OnQuotesDownloaded.
 */
#include "ui/currencies/CurrenciesFrame.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "accounts/Currencies.h"
#include "base/DayTime.h"
#include "kit/Color.h"
#include "kit/MessageBox.h"
#include "kit/NodeTreeView.h"
#include "kit/TNotificationCenter.h"
#include "kit/Theme.h"
#include "rows/RowCells.h"
#include "services/CloudThreads.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "services/RowFilter.h"
#include "store/User.h"
#include "ui/common/FormParts.h"
#include "ui/common/ResourcesForm.h"
#include "ui/common/Rights.h"
#include "ui/currencies/CurrenciesForm.h"
#include "ui/currencies/CurrencyScreens.h"
#include "ui/currencies/EditCurrencyForm.h"
#include "ui/currencies/MissingRates.h"
#include "ui/treeview/AmountEditLink.h"

namespace {

const QString kContext = QStringLiteral("Main");
constexpr int kMargin = 8;
constexpr int kIconSize = 18;

QString txt(uint32_t id, const char* english) {
    return Localization::Translate(kContext, id, QString::fromUtf8(english));
}

// Null both for a row without an entry and for an entry of another type, so callers test the
// result before using it.
const moxel::Currency* currencyOf(const moxel::Node& row) {
    return dynamic_cast<const moxel::Currency*>(row.entry.get());
}

QToolButton* newToolButton(QWidget* parent, const char* name, const char* image) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoRaise(true);
    button->setIcon(TFormResources::Image(QLatin1String(image)));
    button->setIconSize({kIconSize, kIconSize});
    return button;
}

void refused(QWidget* parent, const QString& text) {
    kit::MessageBox::show(parent,
                          {kit::Icon::Error, QString(), text, QString(), {kit::Ok}, kit::Ok});
}

}  // namespace

TFrameCurrencies::TFrameCurrencies(QWidget* owner)
    : QWidget(owner), root(std::make_shared<moxel::Node>(0, 0)) {
    setObjectName(QStringLiteral("FrameCurrencies"));
    TreeView = new kit::NodeTreeView(this);
    TreeView->setObjectName(QStringLiteral("TreeView"));
    TreeView->columns().add({9, QString(), Qt::AlignLeft | Qt::AlignVCenter, 50});
    TreeView->header()->hide();
    TreeView->header()->setStretchLastSection(true);
    TreeView->setRootIsDecorated(false);
    TreeView->setDefaultRowHeight(26);
    TreeView->setChangeDelay(100);
    TreeView->setEditDelay(300);
    TreeView->setSelectionMode(QAbstractItemView::SingleSelection);
    TreeView->setContextMenuPolicy(Qt::CustomContextMenu);

    BtAdd = newToolButton(this, "BtAdd", "add");
    BtDelete = newToolButton(this, "BtDelete", "remove");
    BtUpdate = newToolButton(this, "BtUpdate", "download");
    MenuCurrencies = new QMenu(this);
    MenuCurrencies->setObjectName(QStringLiteral("MenuCurrencies"));
    BtSetDefault = MenuCurrencies->addAction(QString());
    BtSetDefault->setObjectName(QStringLiteral("BtSetDefault"));
    BtDisable = MenuCurrencies->addAction(QString());
    BtDisable->setObjectName(QStringLiteral("BtDisable"));

    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->addWidget(BtAdd);
    bottom->addWidget(BtDelete);
    bottom->addStretch();
    bottom->addWidget(BtUpdate);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(TreeView, 1);
    layout->addLayout(bottom);

    auto& hooks = TreeView->hooks();
    // Runs for the rows of a new root and marks the one remembered in focusedId_. Zero means that
    // nothing is remembered, so a row whose own id is 0 must not match it.
    hooks.initRow = [this](moxel::Node& row) {
        kit::RowInit init;
        if (focusedId_ != 0 && row.id == focusedId_)
            init.focused = init.selected = true;
        return init;
    };
    hooks.paintCell = [this](kit::CellPaint& cell) {
        if (!document)
            return;
        // Takes top and height from the cell but the whole width of the viewport, so the icon or
        // rate sits at the panel's right edge whatever the width of the column.
        QRect area(0, cell.cell.top(), TreeView->viewport()->width(), cell.cell.height());
        if (cell.row.kind != moxel::EntryType::kCurrency) {
            cell.p.fillRect(area, kit::toQColor(Utils::PanelColor(), palette()));
            return;
        }
        area.adjust(kMargin, 0, -kMargin, 0);
        const int64_t defaultId = document->currencies->chosenDefaultCurrency();
        if (cell.row.id == defaultId) {
            // Centred by height: in a row 26 pixels high the 18-pixel icon starts (26 - 18) / 2 =
            // 4 pixels below the top.
            const QRect icon(area.right() - kIconSize, area.top() + (area.height() - kIconSize) / 2,
                             kIconSize, kIconSize);
            TFormResources::Image(QStringLiteral("home")).paint(&cell.p, icon);
            area.setRight(icon.left() - kMargin);
        } else {
            const QString text = RateText(cell.row);
            // The rate is measured first because the name gets what is left. With the right edge
            // at 200 and a rate 60 wide, the rate starts at 140 and the name must end at 132,
            // shortened with an ellipsis if it is longer.
            const int width = cell.p.fontMetrics().horizontalAdvance(text);
            const QRect at(area.right() - width, area.top(), width, area.height());
            cell.p.drawText(at, Qt::AlignRight | Qt::AlignVCenter, text);
            area.setRight(at.left() - kMargin);
        }
        const QString name = QString::fromStdString(moxel::RowCells::DisplayName(cell.row));
        cell.p.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                        cell.p.fontMetrics().elidedText(name, Qt::ElideRight, area.width()));
    };
    // Gives a hint only where RateText shows that the rate is missing; the test uses the same
    // pair, day and date rule, so hint and text agree.
    hooks.hint = [this](moxel::Node& row, int) {
        if (!document || row.kind != moxel::EntryType::kCurrency)
            return QString();
        const int64_t defaultId = document->currencies->chosenDefaultCurrency();
        if (row.id == defaultId ||
            document->currencies->hasRate(row.id, defaultId, moxel::DayTime::today(),
                                          moxel::Currencies::RateDate::kBySetting))
            return QString();
        return MissingRates::NoRateHint(*document, row.id, defaultId);
    };
    // The default is left out because its row shows the house mark and no rate. The null tests
    // come first, as the later conditions use both pointers.
    hooks.canEdit = [this](moxel::Node& row, int) {
        const moxel::Currency* currency = currencyOf(row);
        return document && currency && currency->id() != 0 && currency->options.favorite &&
               row.id != document->currencies->chosenDefaultCurrency() &&
               !document->storage->isReadOnly();
    };
    // The editor opens with today's rate and hands the typed number to OnRateEdited, which does
    // the checking and storing.
    hooks.createEditor = [this](moxel::Node& row, int) -> std::unique_ptr<kit::EditLink> {
        if (!document)
            return nullptr;
        const double rate = document->currencies->getRate(
            row.id, document->currencies->defaultCurrency(), moxel::DayTime::today(),
            moxel::Currencies::RateDate::kBySetting);
        return std::make_unique<TAmountEditLink>(
            rate, [this](moxel::Node& edited, int, const QString&, double value) {
                OnRateEdited(edited, value);
            });
    };

    connect(TreeView, &kit::NodeTreeView::selectionChangedDelayed, this, [this] {
        currencyChosen();
        UpdateButtons();
    });
    connect(TreeView, &QTreeView::doubleClicked, this, &TFrameCurrencies::TreeViewDblClick);
    connect(TreeView, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The selection signal above comes with a delay, so it may still be pending when the menu
        // opens; the actions are set for the current row first.
        UpdateButtons();
        MenuCurrencies->popup(TreeView->viewport()->mapToGlobal(at));
    });
    connect(BtAdd, &QToolButton::clicked, this, &TFrameCurrencies::BtAddClick);
    // This button does not delete the currency: it shares its handler with the menu's disable
    // action, which only takes the currency off the favourites.
    connect(BtDelete, &QToolButton::clicked, this, &TFrameCurrencies::BtDisableClick);
    connect(BtUpdate, &QToolButton::clicked, this, &TFrameCurrencies::BtUpdateClick);
    connect(BtSetDefault, &QAction::triggered, this, &TFrameCurrencies::BtSetDefaultClick);
    connect(BtDisable, &QAction::triggered, this, &TFrameCurrencies::BtDisableClick);
    // No document is set at this point, so UpdateButtons has to work with a null one.
    UpdateButtons();
}

TFrameCurrencies::~TFrameCurrencies() = default;

void TFrameCurrencies::SetDocument(std::shared_ptr<TDocument> doc) {
    root = std::make_shared<moxel::Node>(0, 0);
    // Cleared before the next setRoot, since an id from the old books could match an unrelated
    // currency in the new ones.
    focusedId_ = 0;
    TreeView->setRoot(root);
    document = std::move(doc);
    downloading_ = false;  // an answer still coming belongs to the other books
    UpdateButtons();
}

void TFrameCurrencies::ApplyTexts() {
    BtAdd->setToolTip(txt(4, "Add"));
    BtDelete->setToolTip(txt(3007, "Disable"));
    BtUpdate->setToolTip(txt(27000, "Update currency rates"));
    BtDisable->setText(txt(3007, "Disable"));
    BtSetDefault->setText(txt(3005, "Set default"));
    // The buttons carry only icons, so the tooltip also serves as the name for screen readers. The
    // loop has to follow the setToolTip calls, whose text it copies.
    for (QToolButton* button : {BtAdd, BtDelete, BtUpdate})
        button->setAccessibleName(button->toolTip());
    for (uint32_t id : {27006u, 27003u, 9018u, 43102u}) txt(id, "");
    FormParts::ApplyFontSize(*this);
}

QString TFrameCurrencies::RateText(const moxel::Node& row) const {
    if (!document)
        return {};
    const int64_t defaultId = document->currencies->chosenDefaultCurrency();
    if (row.id == defaultId)
        return {};
    // A pair never recorded converts at 1: shown as no rate, not as a rate of 1.
    if (!document->currencies->hasRate(row.id, defaultId, moxel::DayTime::today(),
                                       moxel::Currencies::RateDate::kBySetting))
        return MissingRates::NoRateText();
    // Asked with the same arguments as hasRate above, so the number shown is the one whose
    // presence was just checked.
    const double rate = document->currencies->getRate(row.id, defaultId, moxel::DayTime::today(),
                                                      moxel::Currencies::RateDate::kBySetting);
    return document->FormatMoney(rate, defaultId, moxel::Currencies::Symbol::kShown);
}

bool TFrameCurrencies::IsEditing() const {
    return TreeView->isEditing();
}

void TFrameCurrencies::Reload() {
    if (!document)
        return;
    // Must be read before root is replaced, because the focused row belongs to the old tree. When
    // no row has the focus, the id remembered earlier stays in use.
    if (moxel::Node* focused = TreeView->focusedRow())
        focusedId_ = focused->id;
    root = document->currencies->sortedList(moxel::Currencies::Shown::kFavourites, 0);
    Utils::FilterRowsByText(*root, QString(), 0, moxel::Favourites::kAll);
    TreeView->setRoot(root);
    // A currency that left the list is chosen no more.
    if (!TreeView->focusedRow())
        focusedId_ = 0;
    currencyChosen();
    UpdateButtons();
}

// Runs after each delayed selection change and at the end of Reload, without comparing with the
// previous id, so the owner's callback must bear being told the same currency twice. No row, a row
// of another kind and a row with id 0 all report the default currency.
void TFrameCurrencies::currencyChosen() {
    moxel::Node* focused = focusedCurrency();
    focusedId_ = focused ? focused->id : 0;
    if (!OnCurrencySelected || !document)
        return;
    OnCurrencySelected(focused && focused->id != 0 ? focused->id
                                                   : document->currencies->defaultCurrency());
}

// Rows of another kind give null, so the handlers treat them like an empty selection.
moxel::Node* TFrameCurrencies::focusedCurrency() const {
    moxel::Node* row = TreeView->focusedRow();
    return row && row->kind == moxel::EntryType::kCurrency ? row : nullptr;
}

void TFrameCurrencies::UpdateButtons() {
    const moxel::Node* row = focusedCurrency();
    const moxel::Currency* currency = row ? currencyOf(*row) : nullptr;
    const bool real = currency && currency->id() != 0;
    // Each of these changes the books' currencies or rates.
    const bool edit = Rights::MayEdit(document.get(), moxel::Permission::kCurrencies);
    // The order of the tests matters: without a document there is no currency row, real is false,
    // and document is never dereferenced.
    BtSetDefault->setEnabled(real && currency->options.favorite && edit &&
                             row->id != document->currencies->chosenDefaultCurrency());
    BtDisable->setEnabled(real && edit);
    BtDelete->setEnabled(real && edit);
    BtAdd->setEnabled(edit);
    BtUpdate->setEnabled(Rights::MayEdit(document.get(), moxel::Permission::kExchangeRates));
}

// The list opens on the current document, and the panel does not refill itself after Execute
// returns; changes made there show up once Reload is called.
void TFrameCurrencies::BtAddClick() {
    if (!document)
        return;
    TFormCurrencies list(this);
    list.Execute(document);
}

void TFrameCurrencies::TreeViewDblClick() {
    moxel::Node* row = focusedCurrency();
    // A double click while a rate is being typed in place must not open the form on top of the
    // open editor.
    if (!document || !row || TreeView->isEditing())
        return;
    TFormEditCurrency editor(this);
    editor.Execute(document, row->id);
}

void TFrameCurrencies::BtSetDefaultClick() {
    moxel::Node* row = focusedCurrency();
    if (!document || !row || row->id == 0)
        return;
    auto user = std::dynamic_pointer_cast<moxel::User>(document->storage->currentUser());
    if (!user)
        return;
    // Set on the user object in memory, with no Change around it, so it makes no undo step and
    // sends no notification. The rates in all rows depend on the default, hence the repaint of the
    // whole viewport instead of one row.
    user->defaultCurrency = row->id;
    TreeView->viewport()->update();
    UpdateButtons();
}

void TFrameCurrencies::BtDisableClick() {
    moxel::Node* row = focusedCurrency();
    if (!document || !row || row->id == 0 || TreeView->isEditing())
        return;
    // A local copy is altered, so the currency held by the books stays as it is until update
    // accepts the new state.
    moxel::Currency currency = document->currencies->get(row->id);
    if (currency.id() == 0)
        return;
    currency.options.favorite = false;
    // Has to exist before update runs, because its constructor notes the counts that finish
    // compares. Nothing after finish uses row, which a reload set off by the notification would
    // leave dangling.
    CurrencyScreens::Change change(*document, moxel::kActionEdit);
    // Like every change: a change part for the other computers, and every view reloads.
    if (!change.finish(document->currencies->update(currency)))
        return refused(this, Localization::TranslateId(
                                 640,
                                 "The entry or its parent (account, category, etc) can't be "
                                 "modified!"));
    focusedId_ = 0;
    Reload();
}

void TFrameCurrencies::OnRateEdited(moxel::Node& row, double value) {
    if (!document || row.kind != moxel::EntryType::kCurrency)
        return;
    // The finite test is needed besides the comparison: NaN <= 0 is false, so NaN would otherwise
    // get through.
    if (!std::isfinite(value) || value <= 0)
        return refused(this, txt(43102, "A rate must be a number above zero."));
    // The value is the price of one unit of the row's currency in the default currency: typing 1.1
    // on a EUR row with USD as default records 1.1 for EUR to USD, dated today.
    const int64_t defaultId = document->currencies->defaultCurrency();
    CurrencyScreens::Change change(*document, moxel::kActionEdit);
    if (!change.finish(
            document->currencies->setRate(row.id, defaultId, value, moxel::DayTime::today())))
        refused(this, Localization::TranslateId(
                          640,
                          "The entry or its parent (account, category, etc) can't be "
                          "modified!"));
}

void TFrameCurrencies::BtUpdateClick() {
    if (!document || downloading_ || document->storage->isReadOnly())
        return;
    // Set before the start, so further clicks return at the test above until OnQuotesDownloaded or
    // SetDocument clears it.
    downloading_ = true;
    CurrencyScreens::StartQuotes(
        this, document, moxel::DayTime::today(),
        [this](MoxelCloud::TDownloadQuotesThread& answer) { OnQuotesDownloaded(answer); });
}

void TFrameCurrencies::OnQuotesDownloaded(MoxelCloud::TDownloadQuotesThread& answer) {
    // An answer for books that are no longer here is dropped.
    if (!document || answer.Document.lock() != document)
        return;
    // Cleared before the merge, so a failed or refused answer also allows another try. A dropped
    // answer leaves it alone, since it may by then guard a download for the new books. MergeQuotes
    // does not notify, so the event is sent here when something was stored.
    downloading_ = false;
    if (CurrencyScreens::MergeQuotes(this, kContext, *document, answer, moxel::DayTime::today()))
        TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
}
