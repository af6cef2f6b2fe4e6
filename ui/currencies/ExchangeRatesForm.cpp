/*
 * Shows the rates between the favourite currencies as a matrix for one chosen day, each row
 * converting into the currencies of the columns. Reload rebuilds the table from the document,
 * while cells look up their rates when painted, so a new date, a typed rate or a download needs
 * only a repaint. Typed rates go through the cell editor to OnRateEdited, downloaded ones from
 * BtDownloadClick to OnQuotesDownloaded. The window's width follows the table until the user
 * chooses one, and rebuilding_ keeps the program's own column resizing from being taken for the
 * user's. Execute notifies the other views after the window closes.
 */
#include "ui/currencies/ExchangeRatesForm.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "accounts/Currencies.h"
#include "base/DayTime.h"
#include "kit/CellKeys.h"
#include "kit/ColumnFit.h"
#include "kit/DateTyping.h"
#include "kit/IniFile.h"
#include "kit/MessageBox.h"
#include "kit/NodeTreeView.h"
#include "kit/RunModal.h"
#include "kit/TNotificationCenter.h"
#include "kit/WaitCursor.h"
#include "kit/WindowGeometry.h"
#include "rows/RowCells.h"
#include "services/AppSettings.h"
#include "services/CloudThreads.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "services/RowFilter.h"
#include "ui/common/FormParts.h"
#include "ui/common/ResourcesForm.h"
#include "ui/common/ViewRefresh.h"
#include "ui/currencies/CurrencyScreens.h"
#include "ui/currencies/MissingRates.h"
#include "ui/translation/TranslationButton.h"
#include "ui/treeview/AmountEditLink.h"

namespace {

const QString kContext = QStringLiteral("ExchangeRates");
const QString kSection = QStringLiteral("ExchangeRatesWindow");
const QString kNameWidthKey = QStringLiteral("ColumnWidth_9");
// One key serves all the currency columns, because they share a width.
const QString kCurrencyWidthKey = QStringLiteral("ColumnWidth_0");
constexpr int kIconSize = 18;
// Days are counted from here: 1 January 1970 is day 0 and 1 February 1970 is day 31.
const QDate kEpoch(1970, 1, 1);

QString txt(uint32_t id, const char* english) {
    return Localization::Translate(kContext, id, QString::fromUtf8(english));
}

const moxel::Currency* currencyOf(const moxel::Node& row) {
    // Null when the row carries no entry or one of another type, so callers have to test the
    // result.
    return dynamic_cast<const moxel::Currency*>(row.entry.get());
}

int decimalsOf(const moxel::Node& row) {
    const moxel::Currency* currency = currencyOf(row);
    return currency ? currency->options.decimals : 2;
}

}  // namespace

TFormExchangeRates::TFormExchangeRates(QWidget* owner)
    : QDialog(owner), root(std::make_shared<moxel::Node>(0, 0)) {
    setObjectName(QStringLiteral("FormExchangeRates"));
    setMinimumSize(400, 200);
    EdDate = new QDateEdit(this);
    kit::DateTyping::install(*EdDate);
    EdDate->setObjectName(QStringLiteral("EdDate"));
    EdDate->setCalendarPopup(true);
    EdDate->setMinimumWidth(125);
    BtDownload = new QToolButton(this);
    BtDownload->setObjectName(QStringLiteral("BtDownload"));
    BtDownload->setAutoRaise(true);
    BtDownload->setIcon(TFormResources::Image(QStringLiteral("download")));
    BtDownload->setIconSize({kIconSize, kIconSize});
    BtTranslation = TranslationButton::New(this);
    BtCancel = FormParts::NewButton(this, QStringLiteral("BtCancel"));
    // A dialog presses an auto-default button on Enter; without this, the key could close the
    // window while the user works in the table or the date field.
    BtCancel->setAutoDefault(false);

    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(20, 20, 20, 20);
    bottom->addWidget(EdDate);
    bottom->addSpacing(4);
    bottom->addWidget(BtDownload);
    bottom->addSpacing(10);
    bottom->addWidget(BtTranslation);
    bottom->addStretch();
    bottom->addWidget(BtCancel);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    // Needs EdDate and layout_, since it places the table in the layout and links it to the date
    // field in the tab order. Called before the bottom row is added, so that the table stands
    // above it.
    makeTree();
    layout_->addLayout(bottom);

    connect(EdDate, &QDateEdit::dateChanged, this, &TFormExchangeRates::RefreshRows);
    connect(BtDownload, &QToolButton::clicked, this, &TFormExchangeRates::BtDownloadClick);
    connect(BtCancel, &QPushButton::clicked, this, &QDialog::reject);
    // A stored width above 0 counts as the user's choice; a missing key reads as 0 and leaves the
    // window free to fit its table.
    userWidth_ = AppSettings::GetIniFile().readInt(kSection, kit::WindowGeometry::kWidthKey, 0) > 0;
    kit::WindowGeometry::restore(*this, AppSettings::GetIniFile(), kSection, {700, 400});
    FormParts::ApplyFontSize(*this);
}

// The window's width that shows every column whole, measured from the columns' widths: the
// table itself is not laid out before the window is shown.
int TFormExchangeRates::TableWidth() const {
    // A name column of 150 and three currencies of 100 make 450; with a frame of 1 on each side
    // and a scroll bar of 16 the table needs 468. The scroll bar is counted even while it is not
    // shown.
    const int table = TreeView->header()->length() + 2 * TreeView->frameWidth() +
                      TreeView->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, TreeView);
    const QMargins margins = layout_->contentsMargins();
    return std::max(table + margins.left() + margins.right(), layout_->minimumSize().width());
}

// Until the user chose a width, the shown window takes what its laid-out columns need: they
// take their final widths only as the window is shown.
void TFormExchangeRates::GrowToTable() {
    // During Reload the columns are still changing width, and each change arrives here through
    // sectionResized; measuring then would fit the window to a half-built table.
    if (userWidth_ || !isVisible() || rebuilding_)
        return;
    // This only widens: with 900 wanted and room for 800, a window of 700 goes to 800, and one of
    // 850 stays. fittedWidth_ notes the width really taken, for the comparison when the window
    // closes.
    const int wanted = std::min(TableWidth(), ScreenRoom());
    if (wanted > width()) {
        resize(wanted, height());
        fittedWidth_ = width();
    }
}

void TFormExchangeRates::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    GrowToTable();
}

int TFormExchangeRates::ScreenRoom() const {
    const QScreen* screen = this->screen();
    // With no screen to ask, the table's own width is returned, so the minimum taken by the
    // callers sets no limit.
    if (!screen)
        return TableWidth();
    return kit::WindowGeometry::room(screen->availableGeometry(),
                                     kit::WindowGeometry::frameMargins(*this))
        .width();
}

TFormExchangeRates::~TFormExchangeRates() = default;

// The table is made anew for each set of columns: a view's columns are only ever added.
void TFormExchangeRates::makeTree() {
    auto* tree = new kit::NodeTreeView(this);
    tree->setObjectName(QStringLiteral("TreeView"));
    tree->setDefaultRowHeight(26);
    tree->setChangeDelay(100);
    tree->setEditDelay(300);
    kit::editCellsByKeys(*tree);
    tree->setRootIsDecorated(false);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->header()->setStretchLastSection(false);
    tree->header()->setSectionsMovable(false);
    auto& hooks = tree->hooks();
    hooks.paintCell = [this](kit::CellPaint& cell) {
        // The paint, hint and canEdit hooks receive a column's tag, which has to be turned into a
        // logical index first; createEditor receives the index itself.
        const int column = TreeView->columns().logicalOf(cell.tag);
        const QString text = CellText(cell.row, column);
        cell.p.drawText(cell.text, Qt::AlignLeft | Qt::AlignVCenter,
                        cell.p.fontMetrics().elidedText(text, Qt::ElideRight, cell.text.width()));
    };
    hooks.hint = [this](moxel::Node& row, int tag) {
        const moxel::Node* currency = columnCurrency(TreeView->columns().logicalOf(tag));
        // No hint for the name column, a currency against itself or a recorded rate. The lookup
        // matches the one in CellText, so the hint appears on the cells that show the no-rate
        // text.
        if (!document || !currency || currency->id == row.id ||
            document->currencies->hasRate(row.id, currency->id, PickedDay(),
                                          moxel::Currencies::RateDate::kExact))
            return QString();
        return MissingRates::NoRateHint(*document, row.id, currency->id);
    };
    hooks.canEdit = [this](moxel::Node& row, int tag) {
        const moxel::Node* currency = columnCurrency(TreeView->columns().logicalOf(tag));
        return document && currency && currency->id != row.id && !document->storage->isReadOnly();
    };
    hooks.createEditor = [this](moxel::Node& row, int column) -> std::unique_ptr<kit::EditLink> {
        const moxel::Node* currency = columnCurrency(column);
        if (!document || !currency || currency->id == row.id)
            return nullptr;
        // The editor starts from the rate of the picked day; the typed value returns through the
        // callback to OnRateEdited, which checks it.
        const double rate = document->currencies->getRate(row.id, currency->id, PickedDay(),
                                                          moxel::Currencies::RateDate::kExact);
        return std::make_unique<TAmountEditLink>(
            rate, [this](moxel::Node& edited, int at, const QString&, double value) {
                OnRateEdited(edited, at, value);
            });
    };
    connect(tree->header(), &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
        // The order matters: columnResized first brings the currency columns to one width, then
        // the window is measured. Its inner resizes also arrive here, but rebuilding_ stops them
        // in both calls.
        columnResized(logical, size);
        GrowToTable();
    });
    if (TreeView) {
        // replaceWidget hands the old layout item to the caller, who has to delete it. The old
        // view itself goes later, from the event loop, and is hidden until then.
        delete layout_->replaceWidget(TreeView, tree);
        TreeView->hide();
        TreeView->deleteLater();
    } else {
        layout_->addWidget(tree, 1);
    }
    TreeView = tree;
    // Repeated for each new table, as the old one takes its place in the tab order with it.
    setTabOrder(TreeView, EdDate);
}

void TFormExchangeRates::ApplyTexts() {
    BtTranslation->setToolTip(Localization::TranslateId(644, QStringLiteral("Translation")));
    setWindowTitle(txt(1083, "Currency exchange rates"));
    BtCancel->setText(txt(8, "Close"));
    BtDownload->setToolTip(txt(27000, "Update currency rates"));
    BtDownload->setAccessibleName(BtDownload->toolTip());
    BtTranslation->setAccessibleName(BtTranslation->toolTip());
    EdDate->setAccessibleName(Localization::TranslateId(400, QStringLiteral("Date")));
    for (uint32_t id : {27006u, 27003u, 9018u, 43102u}) txt(id, "");
}

void TFormExchangeRates::Execute(std::shared_ptr<TDocument> doc) {
    ApplyTexts();
    document = std::move(doc);
    const QDate today = kEpoch.addDays(moxel::DayTime::today());
    // The maximum comes first: in a window run again on a later day, the old maximum would hold
    // the new date back. It also keeps future days from being picked.
    EdDate->setMaximumDate(today);
    EdDate->setDate(today);
    Reload();
    // While open the list follows every change, once per burst and after an open edit.
    auto* refresh = new TViewRefresh(this, [this] { Reload(); });
    // Reload replaces the table, and an open editor would go with it, losing what was typed.
    refresh->WaitWhile([this] { return TreeView->isEditing(); });
    refresh->WaitForEdits(TreeView);
    refresh->TakeOver();
    TreeView->setFocus();
    kit::runModal(*this);
    // A width the window took for its table is kept as no choice of the user's: at another font
    // or with other currencies the window fits its table again. The height is always kept.
    if (windowState() == Qt::WindowNoState) {
        kit::IniFile& ini = AppSettings::GetIniFile();
        // A window fitted to 820 and closed at 820 stores its height alone; dragged to 900, it
        // goes through the full save.
        if (!userWidth_ && width() == fittedWidth_)
            ini.writeInt(kSection, kit::WindowGeometry::kHeightKey, height());
        else
            kit::WindowGeometry::save(*this, ini, kSection);
    }
    refresh->GiveBack();
    // Sent even when nothing changed. Typed rates finish with kNo and MergeQuotes leaves the
    // notification to its caller, so the other views learn of both here.
    TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
}

void TFormExchangeRates::Reload() {
    if (!document)
        return;
    kit::WaitCursor wait;
    root = document->currencies->sortedList(moxel::Currencies::Shown::kFavourites, 0);
    Utils::FilterRowsByText(*root, QString(), 0, moxel::Favourites::kAll);
    // From here on the column resizes are the program's: columnResized must not write them to the
    // settings, and GrowToTable must not act on them.
    rebuilding_ = true;
    makeTree();
    columns_.clear();
    kit::IniFile& ini = AppSettings::GetIniFile();
    // A stored width of 20 is raised to 50; with nothing stored the columns start at 150 and 100.
    const int nameWidth = std::max(50, ini.readInt(kSection, kNameWidthKey, 150));
    const int currencyWidth = std::max(50, ini.readInt(kSection, kCurrencyWidthKey, 100));
    TreeView->columns().add({kNameTag, Localization::TranslateId(9, QStringLiteral("Name")),
                             Qt::AlignLeft | Qt::AlignVCenter, 50});
    int position = 0;
    for (const auto& row : root->visibleChildren) {
        // These pointers are borrowed from the nodes that root keeps alive, so the list has to be
        // refilled whenever root is replaced. Entry n belongs to logical column n + 1, since
        // column 0 holds the names.
        columns_.push_back(row.get());
        TreeView->columns().add({kFirstCurrencyTag + position++,
                                 QString::fromStdString(moxel::RowCells::DisplayName(*row)),
                                 Qt::AlignLeft | Qt::AlignVCenter, 50});
    }
    TreeView->setRoot(root);
    TreeView->header()->resizeSection(0, nameWidth);
    for (int logical = 1; logical < TreeView->columns().count(); ++logical)
        TreeView->header()->resizeSection(logical, currencyWidth);
    // Names, codes and rates shown whole; the currency columns keep one width.
    kit::fitColumnsToContents(*TreeView, -1, 300, kit::Narrowing::kNone);
    // Columns fitted to 100, 130 and 110 all become 130. The settings keep the user's width,
    // because rebuilding_ is still set.
    int widest = currencyWidth;
    for (int logical = 1; logical < TreeView->columns().count(); ++logical)
        widest = std::max(widest, TreeView->header()->sectionSize(logical));
    for (int logical = 1; logical < TreeView->columns().count(); ++logical)
        TreeView->header()->resizeSection(logical, widest);
    // The window opens as wide as the matrix needs, as far as the screen lets it, unless the
    // user chose a width; while open it grows for a currency that comes in.
    const int columns = TreeView->columns().count();
    // A shownColumns_ of 0 means that Reload has built no table yet. Going from 4 columns to 5
    // counts as growth, which may widen even a window whose width the user chose, but only when
    // the table no longer fits.
    const bool grew = shownColumns_ > 0 && columns > shownColumns_;
    if ((shownColumns_ == 0 && !userWidth_) || (grew && TableWidth() > width())) {
        // With a minimum of 400 and a screen room of 1900, a table needing 2500 gets 1900, and one
        // needing 320 gets 400.
        resize(std::max(minimumWidth(), std::min(TableWidth(), ScreenRoom())), height());
        fittedWidth_ = width();
    }
    shownColumns_ = columns;
    rebuilding_ = false;
}

void TFormExchangeRates::RefreshRows() {
    // Enough for another date or rate, since painting calls CellText again; a changed set of
    // currencies needs Reload.
    TreeView->viewport()->update();
}

int32_t TFormExchangeRates::PickedDay() const {
    return static_cast<int32_t>(kEpoch.daysTo(EdDate->date()));
}

const moxel::Node* TFormExchangeRates::columnCurrency(int column) const {
    // With three currencies, column 1 gives the first and column 3 the last, while -1, 0 and 4
    // give null. Callers use the null to leave out the name column.
    if (column < 1 || column > static_cast<int>(columns_.size()))
        return nullptr;
    return columns_[static_cast<size_t>(column - 1)];
}

int TFormExchangeRates::RateDecimals(double rate, int fromDecimals, int toDecimals) {
    // Small rates need the finer scale: between currencies of 2 and 8 decimals, 0.00002 is shown
    // with 8 and 50000 with 2. A rate of exactly 1 takes the smaller number.
    return rate < 1 ? std::max(fromDecimals, toDecimals) : std::min(fromDecimals, toDecimals);
}

QString TFormExchangeRates::CellText(const moxel::Node& row, int column) const {
    if (column == 0)
        return QString::fromStdString(moxel::RowCells::DisplayName(row));
    const moxel::Node* currency = columnCurrency(column);
    if (!document || !currency || currency->id == row.id)
        return {};
    // A pair never recorded converts at 1: shown as no rate, not as a rate of 1.
    if (!document->currencies->hasRate(row.id, currency->id, PickedDay(),
                                       moxel::Currencies::RateDate::kExact))
        return MissingRates::NoRateText();
    const double rate = document->currencies->getRate(row.id, currency->id, PickedDay(),
                                                      moxel::Currencies::RateDate::kExact);
    return document->FormatNumber(rate, 0,
                                  RateDecimals(rate, decimalsOf(row), decimalsOf(*currency)));
}

void TFormExchangeRates::columnResized(int logical, int size) {
    if (rebuilding_)
        return;
    kit::IniFile& ini = AppSettings::GetIniFile();
    if (logical == 0) {
        ini.writeInt(kSection, kNameWidthKey, size);
        return;
    }
    ini.writeInt(kSection, kCurrencyWidthKey, size);
    // The currency columns share one width.
    rebuilding_ = true;
    // Every call fires sectionResized again; without rebuilding_ each would write the setting and
    // resize the other columns in turn.
    for (int other = 1; other < TreeView->columns().count(); ++other)
        if (other != logical)
            TreeView->header()->resizeSection(other, size);
    rebuilding_ = false;
}

void TFormExchangeRates::OnRateEdited(moxel::Node& row, int column, double value) {
    const moxel::Node* currency = columnCurrency(column);
    if (!document || !currency || currency->id == row.id)
        return;
    // NaN fails every comparison, so the test against zero alone would let it through, and
    // infinity is above zero as well.
    if (!std::isfinite(value) || value <= 0) {
        kit::MessageBox::show(this, {kit::Icon::Error,
                                     QString(),
                                     txt(43102, "A rate must be a number above zero."),
                                     QString(),
                                     {kit::Ok},
                                     kit::Ok});
        return;
    }
    CurrencyScreens::Change change(*document, moxel::kActionEdit);
    // The other views hear of it when the window closes.
    if (!change.finish(document->currencies->setRate(row.id, currency->id, value, PickedDay()),
                       CurrencyScreens::Change::Notify::kNo))
        kit::MessageBox::show(
            this, {kit::Icon::Error,
                   QString(),
                   Localization::TranslateId(
                       640, "The entry or its parent (account, category, etc) can't be modified!"),
                   QString(),
                   {kit::Ok},
                   kit::Ok});
    // Also reached after a refusal, so that the cell shows what is stored and not what was typed.
    RefreshRows();
}

void TFormExchangeRates::BtDownloadClick() {
    // One download runs at a time: further clicks do nothing until OnQuotesDownloaded clears
    // downloading_.
    if (!document || downloading_ || document->storage->isReadOnly())
        return;
    downloading_ = true;
    // The day is read at the click; moving the date field while the answer is on its way does not
    // change where the rates are stored.
    CurrencyScreens::StartQuotes(
        this, document, PickedDay(),
        [this](MoxelCloud::TDownloadQuotesThread& answer) { OnQuotesDownloaded(answer); });
}

void TFormExchangeRates::OnQuotesDownloaded(MoxelCloud::TDownloadQuotesThread& answer) {
    // Cleared before the checks, so that whichever way the method ends, the next download can
    // start.
    downloading_ = false;
    // The answer refers to its document weakly. If that document is gone, or the window has been
    // given another one since, the quotes are dropped without a message.
    if (!document || answer.Document.lock() != document)
        return;
    // Stored under the date that was asked for, not under today.
    if (CurrencyScreens::MergeQuotes(this, kContext, *document, answer, answer.Date))
        RefreshRows();
}
