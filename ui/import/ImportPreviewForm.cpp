/*
 * Shows the transactions of an import as a table in which the user unchecks those to leave out.
 * Execute drives it: ImportPreviewBuild::Run makes the rows and their order, TImportPreviewModel
 * presents them, TImportPreviewOrder sorts them for the view, PreviewCellDelegate paints them, and
 * after OK ImportPreviewBuild::Keep replaces the caller's transactions by the checked ones. The
 * check marks live in the shared preview rows, not in the model or the view. kColumns ties the
 * parts together: its index is the model's column, its tag the key of cells and stored settings.
 */
#include "ui/import/ImportPreviewForm.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTime>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

#include "accounts/Category.h"
#include "kit/Drawing.h"
#include "kit/FreeLater.h"
#include "kit/ImageList.h"
#include "kit/IniFile.h"
#include "kit/RunModal.h"
#include "kit/TestMode.h"
#include "kit/Theme.h"
#include "kit/WindowGeometry.h"
#include "services/AppSettings.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "store/DBSettings.h"
#include "store/Settings.h"
#include "store/Storage.h"
#include "ui/common/FormParts.h"
#include "ui/common/ResourcesForm.h"
#include "ui/import/ImportPreviewBuild.h"
#include "ui/import/ImportPreviewOrder.h"
#include "ui/translation/TranslationButton.h"

namespace {

const QString kContext = QStringLiteral("ImportPreview");

// One column of the table. The tag finds the cell in a row's textCells and names the column in the
// ini file, textId and caption give the heading, and right aligns heading and cells to the right.
struct ColumnDesign {
    int tag;
    int textId;
    const char* caption;
    bool right;
};

// The position in this array is the model's column number, and two positions have a meaning
// elsewhere: 0 carries the check box and stays first and shown, 1 is the sort column storedSort
// falls back to. Settings are stored under the tag, so they stay with their column when the array
// is reordered.
constexpr ColumnDesign kColumns[] = {
    {9, 401, "Description", false},    {400, 400, "Date", false},
    {429, 429, "Time", false},         {423, 423, "Withdraw account", false},
    {421, 421, "Withdraw amount", true}, {424, 424, "Target account", false},
    {422, 422, "Target amount", true}, {402, 402, "Quantity", true},
    {425, 425, "Tax", true},           {426, 426, "Amount w/o tax", true},
    {406, 406, "Category", false},     {419, 419, "Payee", false},
    {407, 407, "Family member", false}, {427, 427, "Project", false},
    {408, 408, "Tags", false},         {414, 414, "Status", false},
    {405, 405, "Comment", false},      {16007, 16007, "Custom 1", false},
    {16009, 16009, "Custom 2", false}, {98, 98, "Favorites", false},
    {629, 629, "Alternative date", false}, {625, 625, "Amortization", false},
};

// Null when the row has no entry or one of another type. dynamic_cast lets a null pointer through,
// so callers need to test only the result.
const moxel::Transaction* transactionOf(const moxel::Node& row) {
    return dynamic_cast<const moxel::Transaction*>(row.entry.get());
}


constexpr int kIconSide = 18;
constexpr int kRowHeight = 26;

// Draws the preview's cells as the register does: the star of a favourite, the status picture
// beside its text, one icon per tag when a row has several, and an entry's icon before its name.
// The style draws the background, the selection and the check box first.
class PreviewCellDelegate : public QStyledItemDelegate {
  public:
    // The pictures are loaded once here and then drawn by name, so the list must cover the names
    // StatusImage returns, plus the star.
    PreviewCellDelegate(TFormImportPreview& form, std::shared_ptr<TDocument> document)
        : QStyledItemDelegate(&form), form_(form), document_(std::move(document)), images_(kIconSide) {
        for (const char* name : {"reconciled", "cleared", "help", "star-filled"})
            images_.add(QString::fromLatin1(name), TFormResources::Image(QString::fromLatin1(name)));
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QString text = opt.text;
        // The text is taken out before the style draws, so that the style paints only the
        // background, the selection and the check box, and draw() can place the text itself
        // without doubling it.
        opt.text.clear();
        const QWidget* widget = opt.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        const moxel::Node* row = form_.RowAt(index);
        if (!row)
            return;
        // The style's text area leaves out the check box of the first column, so pictures and text
        // do not cover it.
        QRect rect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
        rect.adjust(2, 0, -2, 0);
        const bool selected = opt.state & QStyle::State_Selected;
        painter->save();
        painter->setFont(opt.font);
        painter->setPen(selected ? opt.palette.color(QPalette::HighlightedText)
                                 : kit::toQColor(Utils::TextColor(), opt.palette));
        draw(*painter, rect, *row, index.column(), text, selected);
        painter->restore();
    }

    // Rows 26 high, as the register's, so that the icons have room.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(std::max(size.height(), kRowHeight));
        return size;
    }

  private:
    void draw(QPainter& p, const QRect& rect, const moxel::Node& row, int column,
              const QString& text, bool selected) const {
        const int tag = kColumns[column].tag;
        const moxel::Transaction* t = transactionOf(row);
        // This column shows the star picture or nothing; the star character the model returns as
        // its text is not drawn.
        if (tag == 98) {
            if (t && t->state.favorite != 0)
                Utils::DrawImageText(p, rect, QString(), kit::TextAlignment::kLeft, &images_,
                                     QStringLiteral("star-filled"));
            return;
        }
        if (tag == 414 && t) {
            Utils::DrawImageText(p, rect, text, kit::TextAlignment::kLeft, &images_,
                                 TFormImportPreview::StatusImage(t->state.status));
            return;
        }
        // A single tag goes on to the general drawing below. From two on only icons are drawn, and
        // an id the storage does not find is left out: tags 5 and 8 with 8 unknown give one icon.
        if (tag == 408 && t && t->tags().size() >= 2) {
            std::vector<Utils::EntryIconItem> icons;
            for (int64_t id : t->tags())
                if (auto category = document_->storage->getCategory(id))
                    icons.push_back(
                        {category->icon(), QString::fromStdString(category->categoryName), id});
            Utils::DrawEntryIcons(p, rect, kIconSide, icons);
            return;
        }
        const auto cell = row.textCells.find(tag);
        if (cell != row.textCells.end() && cell->second.kind() == moxel::TextCell::kEntry) {
            Utils::DrawEntryCell(p, rect, kIconSide, cell->second.icon(), text,
                                 cell->second.entryId(), QString(), selected);
            return;
        }
        Utils::DrawImageText(p, rect, text,
                             kColumns[column].right ? kit::TextAlignment::kRight
                                                    : kit::TextAlignment::kLeft,
                             nullptr, QString());
    }

    TFormImportPreview& form_;
    std::shared_ptr<TDocument> document_;
    kit::ImageList images_;
};

}  // namespace

// Built from kColumns on the first call and then kept. The position of a tag in the list is its
// column number, which storedSort and restoreColumns rely on.
const std::vector<int>& TImportPreviewModel::ColumnTags() {
    static const std::vector<int> tags = [] {
        std::vector<int> list;
        for (const ColumnDesign& c : kColumns) list.push_back(c.tag);
        return list;
    }();
    return tags;
}

// Keeps a reference to the preview, which must outlive the model; the form's destructor therefore
// deletes the model before it lets go of Preview. The captions are those of kColumns until
// restoreColumns sets the translated ones.
TImportPreviewModel::TImportPreviewModel(moxel::ImportPreview& preview,
                                         std::shared_ptr<TDocument> document, QObject* parent)
    : QAbstractTableModel(parent), preview_(preview), document_(std::move(document)) {
    for (const ColumnDesign& c : kColumns) captions_.push_back(QString::fromUtf8(c.caption));
}

int TImportPreviewModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(preview_.rows().size());
}

int TImportPreviewModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(std::size(kColumns));
}

// The column must be valid, as captions_ is indexed without a check. The signal tells the header
// to show the new text.
void TImportPreviewModel::SetCaption(int column, const QString& caption) {
    captions_[column] = caption;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

QVariant TImportPreviewModel::headerData(int section, Qt::Orientation orientation,
                                         int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return {};
    if (role == Qt::DisplayRole)
        return captions_[section];
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(
            (kColumns[section].right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    return {};
}

// Dates, money, numbers and the star are formatted from the transaction at each request. What the
// switch does not list comes from the text cells that ImportPreviewBuild::Run filled beforehand,
// and a tag without a cell gives an empty string.
QString TImportPreviewModel::text(const moxel::Node& row, int tag) const {
    const moxel::Transaction* t = transactionOf(row);
    if (!t)
        return {};
    switch (tag) {
        case 400:
            return document_->FormatDate(moxel::DayTime{t->date.days, 0});
        case 429:
            // The remainder by 86,400,000 is the time within the day: 45,000,000 ms are 12.5 hours
            // and show as 12:30.
            return QTime::fromMSecsSinceStartOfDay(static_cast<int>(t->date.ms % 86400000))
                .toString(QStringLiteral("HH:mm"));
        case 421:
            // An account id of 0 means that this side has no account, so its amount stays blank
            // instead of showing a zero.
            return t->sourceAccountId != 0
                       ? document_->FormatAccountMoney(t->sourceAmount, t->sourceAccountId,
                                                       moxel::Currencies::Symbol::kShown)
                       : QString();
        case 422:
            return t->destinationAccountId != 0
                       ? document_->FormatAccountMoney(t->destinationAmount,
                                                       t->destinationAccountId,
                                                       moxel::Currencies::Symbol::kShown)
                       : QString();
        case 402:
            return document_->FormatNumber(t->isTransfer() ? 1.0 : t->quantity(), 0, 6);
        case 425:
            return t->tax() != 0.0 ? document_->FormatNumber(t->tax(), 2, 6) : QString();
        case 98:
            return t->state.favorite != 0 ? QStringLiteral("\u2605") : QString();
        default:
            break;
    }
    auto it = row.textCells.find(tag);
    return it != row.textCells.end() ? QString::fromUtf8(it->second.text.view()) : QString();
}

QVariant TImportPreviewModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const moxel::Node& row = *preview_.rows()[index.row()];
    const int tag = kColumns[index.column()].tag;
    switch (role) {
        case Qt::DisplayRole:
            return text(row, tag);
        case Qt::CheckStateRole:
            // The box is checked while the row's unchecked field is 0. The other columns return
            // nothing for this role and so have no box.
            if (index.column() == 0)
                return row.unchecked == 0 ? Qt::Checked : Qt::Unchecked;
            return {};
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(
                (kColumns[index.column()].right ? Qt::AlignRight : Qt::AlignLeft) |
                Qt::AlignVCenter);
        default:
            return {};
    }
}

// Accepts only a change of the first column's check box. The mark goes into the preview, where
// Keep finds it after OK, and CheckedChanged then makes the form update its count.
bool TImportPreviewModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole || index.column() != 0 || index.row() >= rowCount())
        return false;
    preview_.setSkipped(static_cast<size_t>(index.row()),
                        value.value<Qt::CheckState>() != Qt::Checked);
    emit dataChanged(index, index, {Qt::CheckStateRole});
    emit CheckedChanged();
    return true;
}

// The rows are model rows, not view rows. One dataChanged over the whole first column stands for
// all of them, so a large selection costs the view one update instead of thousands. With no rows
// given that signal is left out, as index(0, 0) may not exist, but CheckedChanged is still sent.
void TImportPreviewModel::SetChecked(const std::vector<int>& rows, bool checked) {
    for (int row : rows) preview_.setSkipped(static_cast<size_t>(row), !checked);
    if (!rows.empty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::CheckStateRole});
    emit CheckedChanged();
}

Qt::ItemFlags TImportPreviewModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.column() == 0)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

TFormImportPreview::TFormImportPreview(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("TFormImportPreview"));
    setMinimumSize(500, 300);
    auto* layout = new QVBoxLayout(this);
    TreeView = new QTreeView(this);
    TreeView->setObjectName(QStringLiteral("TreeView"));
    TreeView->setRootIsDecorated(false);
    // Lets the view take one row's height for all instead of asking the delegate for each of
    // perhaps 100,000 rows. The height from sizeHint must therefore not come to depend on the row.
    TreeView->setUniformRowHeights(true);
    TreeView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    TreeView->setSelectionBehavior(QAbstractItemView::SelectRows);
    TreeView->header()->setSectionsClickable(true);
    TreeView->header()->setSortIndicatorShown(true);
    TreeView->header()->setSectionsMovable(true);
    // Keeps the user from dragging the description away. The sectionMoved handler in
    // restoreColumns puts it back when another column is dropped before it.
    TreeView->header()->setFirstSectionMovable(false);
    TreeView->header()->setContextMenuPolicy(Qt::CustomContextMenu);
    HeaderMenu = new QMenu(this);
    HeaderMenu->setObjectName(QStringLiteral("HeaderMenu"));
    connect(TreeView->header(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) {
                // The ticks are set afresh from the view at each request, since restoreColumns
                // hides columns without touching the menu. In test mode the ticks are set but no
                // menu opens.
                for (QAction* item : HeaderMenu->actions())
                    item->setChecked(!TreeView->isColumnHidden(item->data().toInt()));
                if (!kit::testMode())
                    HeaderMenu->popup(TreeView->header()->mapToGlobal(pos));
            });
    layout->addWidget(TreeView, 1);
    LbProblemsCaption = new QLabel(this);
    LbProblemsCaption->setObjectName(QStringLiteral("LbProblemsCaption"));
    layout->addWidget(LbProblemsCaption);
    LbProblems = new QListWidget(this);
    LbProblems->setObjectName(QStringLiteral("LbProblems"));
    LbProblems->setMaximumHeight(90);
    layout->addWidget(LbProblems);
    LbProblemsCaption->setBuddy(LbProblems);

    auto* bottom = new QHBoxLayout;
    BtCheckAll = new QToolButton(this);
    BtCheckAll->setObjectName(QStringLiteral("BtCheckAll"));
    BtCheckAll->setIcon(TFormResources::Image(QStringLiteral("check-all")));
    BtUncheckAll = new QToolButton(this);
    BtUncheckAll->setObjectName(QStringLiteral("BtUncheckAll"));
    BtUncheckAll->setIcon(TFormResources::Image(QStringLiteral("uncheck-all")));
    LbTransactions = new QLabel(this);
    LbTransactions->setObjectName(QStringLiteral("LbTransactions"));
    BtOk = new QPushButton(this);
    BtOk->setObjectName(QStringLiteral("BtOk"));
    BtOk->setDefault(true);
    BtCancel = new QPushButton(this);
    BtCancel->setObjectName(QStringLiteral("BtCancel"));
    bottom->addWidget(BtCheckAll);
    bottom->addWidget(BtUncheckAll);
    // A changed translation runs ApplyTexts again. The document is fetched through a lambda
    // because document_ is set only later, in Execute.
    BtTranslation = TranslationButton::New(
        this, kContext, [this] { ApplyTexts(); }, [this] { return document_; });
    bottom->addWidget(BtTranslation);
    bottom->addWidget(LbTransactions, 1);
    bottom->addWidget(BtOk);
    bottom->addWidget(BtCancel);
    layout->addLayout(bottom);
    connect(BtCheckAll, &QToolButton::clicked, this, [this] { BtCheckAllClick(true); });
    connect(BtUncheckAll, &QToolButton::clicked, this, [this] { BtCheckAllClick(false); });
    connect(BtOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(BtCancel, &QPushButton::clicked, this, &QDialog::reject);

    kit::IniFile& ini = AppSettings::GetIniFile();
    kit::WindowGeometry::restore(*this, ini, kContext, {700, 600});
    // Comes after the geometry, so that leaving the maximized state can return to the restored
    // size.
    if (ini.readInt(kContext, u"windowMaximazed", 0) != 0)
        setWindowState(Qt::WindowMaximized);
    QFont f = font();
    f.setPointSize(AppSettings::GetFontSize(ini));
    setFont(f);
}

TFormImportPreview::~TFormImportPreview() {
    // The rows of a large file take long to free: the view and the models that reach them go
    // first, then the rows go on a thread of their own.
    delete TreeView;
    delete Sorted;
    delete Model;
    if (Preview)
        kit::freeLater(std::move(Preview));
}

// With nothing stored the result is the date column, descending. A stored tag that is not in
// kColumns also gives column 1, so the returned number is always a valid index into kColumns.
std::pair<int, Qt::SortOrder> TFormImportPreview::storedSort() {
    kit::IniFile& ini = AppSettings::GetIniFile();
    const auto& tags = TImportPreviewModel::ColumnTags();
    const auto found =
        std::find(tags.begin(), tags.end(), ini.readInt(kContext, u"SortColumn", 400));
    const int column = found == tags.end() ? 1 : static_cast<int>(found - tags.begin());
    const bool ascending = ini.readInt(kContext, u"SortAscending", 0) != 0;
    return {column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder};
}

void TFormImportPreview::ApplyTexts() {
    setWindowTitle(Localization::Translate(kContext, 19008, QStringLiteral("Preview")));
    BtTranslation->setToolTip(Localization::TranslateId(644, QStringLiteral("Translation")));
    BtTranslation->setAccessibleName(BtTranslation->toolTip());
    BtOk->setText(Localization::Translate(kContext, 1, QStringLiteral("OK")));
    BtCancel->setText(Localization::Translate(kContext, 2, QStringLiteral("Cancel")));
    BtCheckAll->setToolTip(Localization::Translate(kContext, 25008, QStringLiteral("Select all")));
    // The button shows only an icon, so its tool tip also serves as its name for a screen reader.
    BtCheckAll->setAccessibleName(BtCheckAll->toolTip());
    BtUncheckAll->setToolTip(Localization::Translate(kContext, 25009, QStringLiteral("Clear all")));
    BtUncheckAll->setAccessibleName(BtUncheckAll->toolTip());
    LbProblemsCaption->setText(Localization::Translate(
        kContext, 19041, QStringLiteral("Rows of the file that are not imported:")));
}

// Reads Preview without a check, so it may run only once Execute has stored the built rows there.
void TFormImportPreview::UpdateCount() {
    LbTransactions->setText(Localization::Translate(kContext, 1011, QStringLiteral("Transactions")) +
                            QStringLiteral(": ") + QString::number(Preview->checkedCount()));
}

void TFormImportPreview::BtCheckAllClick(bool check) {
    std::vector<int> rows;
    const QModelIndexList selected = TreeView->selectionModel()->selectedRows();
    // From two selected rows on the button changes just those; with none or one selected it
    // changes the whole list.
    if (selected.size() >= 2) {
        // The selection holds view rows while SetChecked takes model rows, and the two differ as
        // soon as the table is sorted.
        for (const QModelIndex& index : selected) rows.push_back(Sorted->mapToSource(index).row());
    } else {
        rows.resize(Preview->rows().size());
        for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<int>(i);
    }
    Model->SetChecked(rows, check);
}

QString TFormImportPreview::StatusImage(uint8_t status) {
    if (status == moxel::kStatusReconciled)
        return QStringLiteral("reconciled");
    if (status == moxel::kStatusCleared)
        return QStringLiteral("cleared");
    return QStringLiteral("help");
}

// Accepts an index of the sorted proxy or of the model itself and brings either to a model row.
// Null for an invalid index, while there is no preview yet, or for a row beyond its end.
const moxel::Node* TFormImportPreview::RowAt(const QModelIndex& index) const {
    if (!index.isValid() || !Preview)
        return nullptr;
    const QModelIndex source = index.model() == Sorted ? Sorted->mapToSource(index) : index;
    if (source.row() < 0 || static_cast<size_t>(source.row()) >= Preview->rows().size())
        return nullptr;
    return Preview->rows()[static_cast<size_t>(source.row())].get();
}

void TFormImportPreview::HeaderMenuColumnChange(int column, bool shown) {
    // The description is always shown: it names the row.
    if (column <= 0 || column >= static_cast<int>(std::size(kColumns)))
        return;
    TreeView->setColumnHidden(column, !shown);
    AppSettings::GetIniFile().writeInt(
        kContext, QStringLiteral("ColumnVisible_") + QString::number(kColumns[column].tag),
        shown ? 1 : 0);
}

// Runs after the view got its model, because before that the header has no sections to size, move
// or hide. It adds menu actions and connections without removing earlier ones, so it is meant to
// run once for each dialog.
void TFormImportPreview::restoreColumns() {
    kit::IniFile& ini = AppSettings::GetIniFile();
    QHeaderView* header = TreeView->header();
    const auto& tags = TImportPreviewModel::ColumnTags();
    std::string caption1, caption2;
    if (auto settings = document_->settings->getDBSettings()) {
        caption1 = settings->customField1Caption;
        caption2 = settings->customField2Caption;
    }
    for (int i = 0; i < static_cast<int>(tags.size()); ++i) {
        const int tag = tags[i];
        const ColumnDesign& design = kColumns[i];
        const QString key = QString::number(tag);
        QString caption = Localization::Translate(kContext, static_cast<uint32_t>(design.textId),
                                                  QString::fromUtf8(design.caption));
        // The two custom columns are headed by the captions from the document's settings, which
        // stay empty when there are no settings.
        if (tag == 16007)
            caption = QString::fromStdString(caption1);
        if (tag == 16009)
            caption = QString::fromStdString(caption2);
        Model->SetCaption(i, caption);
        QAction* item = HeaderMenu->addAction(caption);
        item->setObjectName(QStringLiteral("HeaderMenuItem_") + key);
        item->setData(i);
        item->setCheckable(true);
        item->setEnabled(i != 0);
        connect(item, &QAction::triggered, this,
                [this, i](bool shown) { HeaderMenuColumnChange(i, shown); });
        header->resizeSection(i, ini.readInt(kContext, QStringLiteral("ColumnWidth_") + key, 150));
        const int position = ini.readInt(kContext, QStringLiteral("ColumnsOrder_") + key, i);
        // A stored position beyond the present number of columns is ignored, and the column stays
        // where it is.
        if (position >= 0 && position < header->count())
            header->moveSection(header->visualIndex(i), position);
        // Columns whose tag is not among the preview's present tags start hidden; Run asked for
        // text cells of the present ones only.
        TreeView->setColumnHidden(i, Preview->presentTags().count(tag) == 0);
    }
    // The description stays first and shown.
    header->moveSection(header->visualIndex(0), 0);
    TreeView->setColumnHidden(0, false);
    // Sorting starts only now, by the stored column, in which the rows already are: enabling it
    // earlier sorts every row by the first column on the way.
    const auto [sortColumn, sortOrder] = storedSort();
    header->setSortIndicator(sortColumn, sortOrder);
    TreeView->setSortingEnabled(true);

    // Connected only after the stored layout is applied. Any earlier, the resizing, moving and
    // sort indicator set above would be written back as if the user had made them.
    connect(header, &QHeaderView::sectionResized, this, [this](int column, int, int width) {
        AppSettings::GetIniFile().writeInt(
            kContext, QStringLiteral("ColumnWidth_") + QString::number(kColumns[column].tag),
            width);
    });
    // Moving one column shifts others, so all positions are stored. Putting the description back
    // fires this signal again inside the handler; the inner call finds it at 0 and goes straight
    // to writing, so the recursion ends there.
    connect(header, &QHeaderView::sectionMoved, this, [this, header] {
        if (header->visualIndex(0) != 0)
            header->moveSection(header->visualIndex(0), 0);
        for (int i = 0; i < header->count(); ++i)
            AppSettings::GetIniFile().writeInt(
                kContext, QStringLiteral("ColumnsOrder_") + QString::number(kColumns[i].tag),
                header->visualIndex(i));
    });
    connect(header, &QHeaderView::sortIndicatorChanged, this,
            [](int column, Qt::SortOrder order) {
                kit::IniFile& settings = AppSettings::GetIniFile();
                settings.writeInt(kContext, u"SortColumn", kColumns[column].tag);
                settings.writeInt(kContext, u"SortAscending", order == Qt::AscendingOrder ? 1 : 0);
            });
}

// True only when the preview was built, confirmed with OK and its checked rows copied. The three
// ways out before that, a cancelled build, a closed dialog and a cancelled copy, leave the
// caller's transactions as they were.
bool TFormImportPreview::Execute(std::shared_ptr<TDocument> document,
                                 std::vector<moxel::Transaction>& transactions,
                                 bool detectDuplicates, const moxel::ImportProblems& reported) {
    ApplyTexts();
    document_ = std::move(document);
    const auto [sortColumn, sortOrder] = storedSort();
    // The sort column is read before the build so that the worker can already order the rows by
    // it. The count is shown over parentWidget() because this dialog is not visible yet.
    ImportPreviewBuild::Built built = ImportPreviewBuild::Run(
        parentWidget(), document_, transactions, reported, detectDuplicates,
        kColumns[sortColumn].tag, sortOrder,
        Localization::Translate(kContext, 1011, QStringLiteral("Transactions")) +
            QStringLiteral(": %1 / %2"));
    if (!built.preview)
        return false;
    Preview = std::move(built.preview);

    // The model refers to the rows inside Preview, so Preview must be set before and must not be
    // replaced while the model lives.
    Model = new TImportPreviewModel(*Preview, document_, this);
    Sorted = new TImportPreviewOrder(
        Preview, [](int column) { return kColumns[column].tag; }, this);
    Sorted->setSourceModel(Model);
    // The finished order is set together with the column and direction it belongs to, and before
    // the view gets the proxy, so that the view starts out with the rows in that order.
    Sorted->SetOrder(std::move(built.order), sortColumn, sortOrder);
    // The flag marks the start and the end of a sort, and the busy cursor stays over the rows in
    // between.
    connect(Sorted, &TImportPreviewOrder::SortingChanged, this, [this](bool sorting) {
        if (sorting)
            TreeView->viewport()->setCursor(Qt::BusyCursor);
        else
            TreeView->viewport()->unsetCursor();
    });
    TreeView->setModel(Sorted);
    TreeView->setItemDelegate(new PreviewCellDelegate(*this, document_));
    connect(Model, &TImportPreviewModel::CheckedChanged, this, &TFormImportPreview::UpdateCount);
    restoreColumns();

    LbProblems->clear();
    // The first problems, then how many more: a list of a line for each of half a million
    // records would keep the window laying out its lines.
    const size_t listed = std::min(reported.size(), moxel::kShownImportProblems);
    for (size_t i = 0; i < listed; ++i)
        LbProblems->addItem(QString::fromStdString(moxel::describeImportProblem(reported[i])));
    // One closing line stands for all problems not listed: when 10 more exist than are shown, it
    // is given the number 10.
    if (reported.size() > listed)
        LbProblems->addItem(
            QString::fromStdString(moxel::moreImportProblems(reported.size() - listed)));
    LbProblems->setVisible(!reported.empty());
    LbProblemsCaption->setVisible(!reported.empty());
    UpdateCount();
    TreeView->setFocus();

    if (kit::runModal(*this) != QDialog::Accepted)
        return false;
    // The dialog has closed by now, so the count is again shown over parentWidget(). Keep reads
    // the check marks from Preview, and cancelling here counts as cancelling the import.
    if (!ImportPreviewBuild::Keep(
            parentWidget(), Preview, transactions,
            Localization::Translate(kContext, 1011, QStringLiteral("Transactions")) +
                QStringLiteral(": %1 / %2")))
        return false;
    // Reached only after a confirmed and completed copy, so a cancelled preview leaves the stored
    // window state alone.
    kit::IniFile& ini = AppSettings::GetIniFile();
    ini.writeInt(kContext, u"windowMaximazed", isMaximized() ? 1 : 0);
    // The size of a maximized window is not saved, so the last normal size stays stored for later.
    if (windowState() == Qt::WindowNoState)
        kit::WindowGeometry::save(*this, ini, kContext);
    return true;
}
