/*
 * Asks for the interval, formats, encoding, conditions and columns of an export and writes the
 * matching transactions as lines of text. Execute takes the document, creates the chip controller,
 * fills the controls from the ini file and runs the dialog; on OK it saves the formats and calls
 * write. There ExportFilters settles conditions and currency, a query delivers the rows, and
 * TransactionsFileLines turns them into the lines of the file. Column order and ticks are saved as
 * soon as they change and survive a cancelled dialog, whereas the formats are saved after OK.
 */
#include "ui/import/CSVExportForm.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "accounts/Accounts.h"
#include "accounts/Category.h"
#include "accounts/Currencies.h"
#include "kit/ButtonedEdit.h"
#include "kit/FlowLayout.h"
#include "kit/IniFile.h"
#include "kit/RunModal.h"
#include "kit/WaitCursor.h"
#include "services/AppSettings.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "services/fileio/DatePattern.h"
#include "services/fileio/TransactionsFileWriter.h"
#include "store/DBSettings.h"
#include "store/Settings.h"
#include "transactions/Transactions.h"
#include "ui/common/FormParts.h"
#include "ui/import/ExportDone.h"
#include "ui/import/ImportFormParts.h"
#include "ui/pickers/FilterSearchController.h"
#include "ui/translation/TranslationButton.h"
#include "ui/treeview/TimeIntervalFrame.h"

using namespace ImportFormParts;

namespace {

// Serves both as the translation context and as the ini group, so a new name would cut the form
// off from its saved settings.
const QString kSection = QStringLiteral("CSVExport");

QString textOf(uint32_t id, const char* english) {
    return Localization::Translate(kSection, id, QString::fromUtf8(english));
}

struct ColumnCaption {
    int32_t id;
    const char* english;
};

// The exportable columns in their default order. An id is also the text id of the caption, except
// for 9 (see caption), and part of the ini keys ColumnVisible_ and ColumnsOrder_, so changing one
// loses the user's choice for that column. 16007 and 16009 have no English text because their
// captions come from the database settings.
constexpr ColumnCaption kColumnCaptions[] = {
    {9, "Description"},      {405, "Comment"},          {400, "Date"},
    {429, "Time"},           {404, "Price"},            {402, "Quantity"},
    {403, "Amount"},         {23012, "Balance"},        {421, "Withdraw amount"},
    {422, "Target amount"},  {406, "Category"},         {419, "Payee"},
    {407, "Family member"},  {427, "Project"},          {408, "Tags"},
    {409, "Account"},        {423, "Withdraw account"}, {424, "Target account"},
    {414, "Status"},         {425, "Tax"},              {426, "Amount w/o tax"},
    {16007, ""},             {16009, ""},               {98, "Favorites"},
    {415, "Loan"},           {2059, "Links"},           {629, "Alternative date"},
    {625, "Amortization"},   {45, "User account"},      {93, "ID"},
    {623, "Updated date"},
    // The codes of the accounts' currencies: the withdraw and target amounts, price and tax are
    // in those, the amount and balance in the export currency.
    {1084, "Currency"},
};

// Ticks description, date, amount and category as long as the ini file holds no choice for them.
bool tickedByDefault(int32_t id) {
    return id == 9 || id == 400 || id == 403 || id == 406;
}

}  // namespace

// The list is built from the table at the first call and kept until the program ends, so the
// returned reference stays valid.
const std::vector<int32_t>& TFormCSVExport::CsvExportColumnIds() {
    static const std::vector<int32_t> ids = [] {
        std::vector<int32_t> list;
        for (const ColumnCaption& c : kColumnCaptions) list.push_back(c.id);
        return list;
    }();
    return ids;
}

// Builds and connects the controls. The document is not known yet, so captions, columns and the
// filter controller wait for Execute.
TFormCSVExport::TFormCSVExport(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FormCSVExport"));
    auto* layout = new QVBoxLayout(this);
    auto* main = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    auto* form = new QFormLayout;
    form->setVerticalSpacing(10);
    LbInterval = NewLabel(this, "LbInterval");
    FrameTimeInterval1 = new TFrameTimeInterval(this);
    FrameTimeInterval1->setObjectName(QStringLiteral("FrameTimeInterval1"));
    LbDateFormat = NewLabel(this, "LbDateFormat");
    CBDateFormat = NewBox(this, "CBDateFormat", true);
    CBDateFormat->addItems({QStringLiteral("dd/MM/yy"), QStringLiteral("MM/dd/yy"),
                            QStringLiteral("dd.MM.yyyy"), QStringLiteral("yyyy-mm-dd")});
    LbDateFormatExample = NewLabel(this, "LbDateFormatExample");
    LbTimeFormat = NewLabel(this, "LbTimeFormat");
    CBTimeFormat = NewBox(this, "CBTimeFormat", true);
    CBTimeFormat->addItems(
        {QStringLiteral("HH:mm"), QStringLiteral("HH:mm:ss"), QStringLiteral("HH:mm ampm")});
    LbTimeFormatExample = NewLabel(this, "LbTimeFormatExample");
    LbDecimalSeparator = NewLabel(this, "LbDecimalSeparator");
    CBDecimalSeparator = NewBox(this, "CBDecimalSeparator", true);
    CBDecimalSeparator->addItems({QStringLiteral("."), QStringLiteral(",")});
    // lineEdit() is null for a box that cannot be edited, so this line relies on the `true` passed
    // to NewBox.
    CBDecimalSeparator->lineEdit()->setMaxLength(1);
    LbDelimiter = NewLabel(this, "LbDelimiter");
    CBDelimiter = NewBox(this, "CBDelimiter", true);
    CBDelimiter->addItems({QStringLiteral("TAB"), QStringLiteral(";"), QStringLiteral(",")});
    LbEncoding = NewLabel(this, "LbEncoding");
    CBEncoding = NewBox(this, "CBEncoding", false);
    // The order of these items matters: write passes the index and not the text to exportEncoding,
    // and Execute selects UTF-8 as index 3.
    CBEncoding->addItems({QStringLiteral("ANSI"), QStringLiteral("Unicode"),
                          QStringLiteral("Big Endian Unicode"), QStringLiteral("UTF-8")});
    LbFilters = NewLabel(this, "LbFilters");
    EdFilter = new kit::ButtonedEdit(this);
    EdFilter->setObjectName(QStringLiteral("EdFilter"));
    EdFilter->setRightButton(QStringLiteral("drop-down"), true);
    // A null label marks an example line, which stands below its box without a caption. The other
    // labels become buddies of their controls.
    const std::pair<QLabel*, QWidget*> rows[] = {
        {LbInterval, FrameTimeInterval1}, {LbDateFormat, CBDateFormat},
        {nullptr, LbDateFormatExample},   {LbTimeFormat, CBTimeFormat},
        {nullptr, LbTimeFormatExample},   {LbDecimalSeparator, CBDecimalSeparator},
        {LbDelimiter, CBDelimiter},       {LbEncoding, CBEncoding},
        {LbFilters, EdFilter}};
    for (const auto& [label, control] : rows) {
        if (label) {
            form->addRow(label, control);
            label->setBuddy(control);
        } else {
            form->addRow(QString(), control);
        }
    }
    left->addLayout(form);
    FiltersPanel = new QWidget(this);
    FiltersPanel->setObjectName(QStringLiteral("FiltersPanel"));
    new kit::FlowLayout(FiltersPanel);
    left->addWidget(FiltersPanel);
    left->addStretch(1);
    main->addLayout(left, 1);
    auto* columns = new QVBoxLayout;
    LbColumns = NewLabel(this, "LbColumns");
    VTColumns = new QListWidget(this);
    VTColumns->setObjectName(QStringLiteral("VTColumns"));
    VTColumns->setDragDropMode(QAbstractItemView::InternalMove);
    VTColumns->setDefaultDropAction(Qt::MoveAction);
    LbColumns->setBuddy(VTColumns);
    columns->addWidget(LbColumns);
    columns->addWidget(VTColumns, 1);
    main->addLayout(columns);
    VTColumns->setFixedWidth(244);
    layout->addLayout(main, 1);
    auto* bottom = new QHBoxLayout;
    BtOk = new QPushButton(this);
    BtOk->setObjectName(QStringLiteral("BtOk"));
    BtOk->setDefault(true);
    BtCancel = new QPushButton(this);
    BtCancel->setObjectName(QStringLiteral("BtCancel"));
    // The document is handed over as a function because document_ is still empty when the button
    // is made.
    BtTranslation = TranslationButton::New(
        this, kSection, [this] { ApplyTexts(); }, [this] { return document_; });
    bottom->addWidget(BtTranslation);
    bottom->addStretch(1);
    bottom->addWidget(BtOk);
    bottom->addWidget(BtCancel);
    layout->addLayout(bottom);
    FiltersMenu = new QMenu(this);
    FiltersMenu->setObjectName(QStringLiteral("FiltersMenu"));

    connect(BtOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(BtCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(CBDateFormat, &QComboBox::currentTextChanged, this,
            &TFormCSVExport::CBDateFormatChange);
    connect(CBTimeFormat, &QComboBox::currentTextChanged, this,
            &TFormCSVExport::CBTimeFormatChange);
    // The model reports a move after the rows have changed places, so VTColumnsDragDrop reads the
    // new order.
    connect(VTColumns->model(), &QAbstractItemModel::rowsMoved, this,
            &TFormCSVExport::VTColumnsDragDrop);
    // Saves a tick at once under the id of its column, for example ColumnVisible_405 for the
    // comment, without waiting for OK.
    connect(VTColumns, &QListWidget::itemChanged, this, [](QListWidgetItem* item) {
        AppSettings::GetIniFile().writeInt(
            kSection, QStringLiteral("ColumnVisible_") + QString::number(item->data(Qt::UserRole).toInt()),
            item->checkState() == Qt::Checked ? 1 : 0);
    });
    // The button has two uses: it clears a text that is there, and under an empty field it opens
    // the menu of conditions.
    connect(EdFilter, &kit::ButtonedEdit::rightButtonClicked, this, [this] {
        if (!EdFilter->text().isEmpty())
            EdFilter->clear();
        else
            FiltersMenu->popup(EdFilter->mapToGlobal(EdFilter->rect().bottomLeft()));
    });
    resize(701, 402);
    QFont f = font();
    f.setPointSize(AppSettings::GetFontSize(AppSettings::GetIniFile()));
    setFont(f);
}

TFormCSVExport::~TFormCSVExport() = default;

// Gives the heading of a column, for the list as well as the file. The two custom fields need
// document_ to be set; without database settings, or for an id that is not in the table, the
// result is empty.
QString TFormCSVExport::caption(int32_t id) const {
    if (id == 16007 || id == 16009) {
        if (auto settings = document_->settings->getDBSettings())
            return QString::fromStdString(id == 16007 ? settings->customField1Caption
                                                      : settings->customField2Caption);
        return {};
    }
    // The description column has id 9 but takes text 401. write maps 401 back to 9, so that either
    // number leads to this caption.
    for (const ColumnCaption& c : kColumnCaptions)
        if (c.id == id)
            return id == 9 ? textOf(401, c.english) : textOf(static_cast<uint32_t>(id), c.english);
    return {};
}

// Runs in Execute and again from the translation button. The menu captions are fixed when the
// actions are made, so the menu is emptied and filled anew, and without the clearing a second run
// would double its entries.
void TFormCSVExport::ApplyTexts() {
    BtTranslation->setToolTip(Localization::TranslateId(644, QStringLiteral("Translation")));
    BtTranslation->setAccessibleName(BtTranslation->toolTip());
    BtOk->setText(textOf(1, "OK"));
    BtCancel->setText(textOf(2, "Cancel"));
    LbInterval->setText(textOf(18005, "Interval"));
    LbDateFormat->setText(textOf(18026, "Date format"));
    LbTimeFormat->setText(textOf(18036, "Time format"));
    LbEncoding->setText(textOf(18029, "Encoding"));
    LbDecimalSeparator->setText(textOf(18030, "Decimal separator"));
    LbDelimiter->setText(textOf(18006, "Delimiter"));
    LbFilters->setText(textOf(59, "Filters"));
    EdFilter->setPlaceholderText(textOf(615, "Add filter"));
    LbColumns->setText(textOf(18020, "Columns"));
    FrameTimeInterval1->ApplyTexts(kSection);
    NameControls(*this);

    FiltersMenu->clear();
    auto item = [this](const char* name, uint32_t id, const char* english, QMenu* menu) {
        QAction* a = menu->addAction(textOf(id, english));
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    connect(item("BtAccounts", 1005, "Accounts", FiltersMenu), &QAction::triggered, this,
            [this] { Filters->ShowAccountsMenu(); });
    const std::tuple<const char*, uint32_t, const char*, int64_t> directories[] = {
        {"BtCategories", 1007, "Categories", moxel::CategoryDirectory::kCategories},
        {"BtPayees", 33004, "Payees", moxel::CategoryDirectory::kPayees},
        {"BtFamily", 7005, "Family members", moxel::CategoryDirectory::kFamilyMembers},
        {"BtProjects", 57, "Projects", moxel::CategoryDirectory::kProjects},
        {"BtTags", 408, "Tags", moxel::CategoryDirectory::kTags}};
    // The handler runs long after the loop, so it needs its own copy of the value; before C++20 a
    // structured binding cannot be captured by its plain name, hence `kind = kind`.
    for (const auto& [name, id, english, kind] : directories)
        connect(item(name, id, english, FiltersMenu), &QAction::triggered, this,
                [this, kind = kind] { Filters->ShowMenu(kind); });
    FiltersMenu->addSeparator();
    QMenu* type = FiltersMenu->addMenu(textOf(19012, "Transactions type"));
    type->setObjectName(QStringLiteral("BtType"));
    const std::tuple<const char*, uint32_t, const char*, int64_t> types[] = {
        {"BtIncome", 13, "Income", 1}, {"BtExpense", 14, "Expense", 0},
        {"BtTransfer", 15, "Transfer", 2}};
    // The three types share the 8 and differ in the first argument: Transfer passes 2 and 8,
    // Expense 0 and 8. The chip takes its text from the action at the click.
    for (const auto& [name, id, english, value] : types) {
        QAction* a = item(name, id, english, type);
        connect(a, &QAction::triggered, this, [this, a, value = value] {
            Filters->AddFilter(value, 8, 0, a->text(), 0, 0);
        });
    }
    // Loan repayment stands in the menu of types but passes 9 instead of 8, so it is a condition
    // of another kind.
    connect(item("BtLoan", 2055, "Loan repayment", type), &QAction::triggered, this, [this] {
        Filters->AddFilter(0, 9, 0, textOf(2055, "Loan repayment"), 0, 0);
    });
    QMenu* status = FiltersMenu->addMenu(textOf(414, "Status"));
    status->setObjectName(QStringLiteral("BtStatus"));
    const std::tuple<const char*, uint32_t, const char*, int64_t> statuses[] = {
        {"BtUncleared", 2066, "Uncleared", -1}, {"BtCleared", 2050, "Cleared", 0},
        {"BtReconciled", 2067, "Reconciled", 1}};
    for (const auto& [name, id, english, value] : statuses) {
        QAction* a = item(name, id, english, status);
        connect(a, &QAction::triggered, this, [this, a, value = value] {
            Filters->AddFilter(value, 6, 0, a->text(), 0, 0);
        });
    }
    connect(item("BtFavoritesFilter", 98, "Favorites", FiltersMenu), &QAction::triggered, this,
            [this] { Filters->AddFilter(0, 7, 0, textOf(98, "Favorites"), 0, 0); });
    FiltersMenu->addSeparator();
    connect(item("BtClearFilters", 17, "Clear", FiltersMenu), &QAction::triggered, this,
            [this] { Filters->Clear(); });
    // The results are not used. Asking for the texts lists them for the translation editor before
    // an export has shown them.
    textOf(18022, "Export successful. Show file location?");
    textOf(18023, "Can't open file:");
}

void TFormCSVExport::CBDateFormatChange() {
    LbDateFormatExample->setText(QString::fromStdString(moxel::FormatDateByPattern(
        moxel::DayTime::toDateTime(moxel::DayTime()), CBDateFormat->currentText().toStdString())));
}

void TFormCSVExport::CBTimeFormatChange() {
    LbTimeFormatExample->setText(QString::fromStdString(moxel::FormatDateByPattern(
        moxel::DayTime::toDateTime(moxel::DayTime()), CBTimeFormat->currentText().toStdString())));
}

// Rebuilds the list from Columns, which must be sorted by then. The blocker keeps itemChanged from
// firing while the ticks are set; otherwise the defaults would be written to the ini file as if
// the user had chosen them.
void TFormCSVExport::fillColumns() {
    const QSignalBlocker block(VTColumns);
    VTColumns->clear();
    kit::IniFile& ini = AppSettings::GetIniFile();
    for (const CsvExportColumn& column : Columns) {
        auto* row = new QListWidgetItem(caption(column.id), VTColumns);
        row->setData(Qt::UserRole, column.id);
        // ItemIsDropEnabled is left out so that a dragged row lands between two others; with it
        // the row could be dropped onto another and overwrite it.
        row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable |
                      Qt::ItemIsDragEnabled);
        const int visible = ini.readInt(kSection,
                                        QStringLiteral("ColumnVisible_") + QString::number(column.id),
                                        tickedByDefault(column.id) ? 1 : 0);
        row->setCheckState(visible == 1 ? Qt::Checked : Qt::Unchecked);
    }
}

// Takes over the order of the list after a drag. The places of all columns are saved, since moving
// one shifts others too. They go in steps of two like the defaults in Execute, so the third row
// gets 2 * 2 = 4.
void TFormCSVExport::VTColumnsDragDrop() {
    kit::IniFile& ini = AppSettings::GetIniFile();
    Columns.clear();
    for (int i = 0; i < VTColumns->count(); ++i) {
        const int32_t id = VTColumns->item(i)->data(Qt::UserRole).toInt();
        Columns.push_back({id, 2 * i});
        ini.writeInt(kSection, QStringLiteral("ColumnsOrder_") + QString::number(id), 2 * i);
    }
}

// Returns the ticked ids from top to bottom, so the order of the list becomes the column order
// handed to the writer. The result is empty when nothing is ticked.
std::vector<int32_t> TFormCSVExport::CheckedColumns() const {
    std::vector<int32_t> ids;
    for (int i = 0; i < VTColumns->count(); ++i)
        if (VTColumns->item(i)->checkState() == Qt::Checked)
            ids.push_back(VTColumns->item(i)->data(Qt::UserRole).toInt());
    return ids;
}

// Returns the conditions for the query and sets `currency` to the currency of the export. Kind 0
// marks an account among the conditions; the loop counts those items and, apart from that, the
// ones that are not excluded.
moxel::FilterList TFormCSVExport::ExportFilters(int64_t& currency) const {
    moxel::FilterList filters = Filters->GetFilters();
    int accountItems = 0, includedAccounts = 0;
    int64_t onlyAccount = 0;
    for (const moxel::FilterItem& item : filters)
        if (item.kind == 0) {
            ++accountItems;
            onlyAccount = item.value;
            if (item.exclude == 0)
                ++includedAccounts;
        }
    // Exactly one account item gives the currency of that account, none or several give the
    // default one. This is settled before the visible accounts are added below, so they do not
    // count: with no account chip and a single visible account the default currency is still used.
    currency = accountItems == 1 ? document_->accounts->currencyOf(onlyAccount)
                                 : document_->currencies->defaultCurrency();
    // Excluded chips alone select no account: the visible ones are named, so that the export
    // never reaches an account the user may not see.
    if (includedAccounts == 0)
        for (int64_t id : document_->accounts->VisibleIds()) filters.emplace_back(id, 0);
    return filters;
}

// Runs the dialog and returns 1 when the file was written, 0 when the user cancelled or the export
// did not succeed. `kind` picks the title, and 0 also fixes the delimiter. document_ and Filters
// are set first because captions and menu handlers depend on them.
int TFormCSVExport::Execute(std::shared_ptr<TDocument> document, const QString& path, int kind) {
    document_ = std::move(document);
    Filters = std::make_unique<TFilterSearchController>(EdFilter, FiltersPanel, document_,
                                                        [this] { adjustSize(); }, true, false);
    ApplyTexts();
    FrameTimeInterval1->Interval = document_->interval;
    FrameTimeInterval1->SetDocument(document_);
    if (kind == 0)
        setWindowTitle(textOf(18031, "Export to csv file"));
    else if (kind == 1)
        setWindowTitle(textOf(18032, "Export to text file"));
    else if (kind == 2)
        setWindowTitle(textOf(18033, "Export to html"));
    kit::IniFile& ini = AppSettings::GetIniFile();
    // The text now in the box is the fallback, so without a saved value the first item of the box
    // stays.
    CBDateFormat->setCurrentText(
        ini.readString(kSection, u"DateFormat", CBDateFormat->currentText()));
    CBTimeFormat->setCurrentText(
        ini.readString(kSection, u"TimeFormat", CBTimeFormat->currentText()));
    CBDecimalSeparator->setCurrentText(
        ini.readString(kSection, u"DecimalSeparator", CBDecimalSeparator->currentText()));
    CBDelimiter->setCurrentText(ini.readString(kSection, u"Delimiter", CBDelimiter->currentText()));
    // Called directly because setCurrentText emits no signal when the text stays the same, and the
    // examples would then remain blank.
    CBDateFormatChange();
    CBTimeFormatChange();
    // UTF-8 holds every text; ANSI stays a choice.
    CBEncoding->setCurrentIndex(3);
    // For this kind the semicolon is fixed and the choice hidden. It is set after the saved
    // delimiter was read and so replaces it.
    if (kind == 0) {
        CBDelimiter->setCurrentText(QStringLiteral(";"));
        CBDelimiter->setVisible(false);
        LbDelimiter->setVisible(false);
    }
    Columns.clear();
    const auto& ids = CsvExportColumnIds();
    // A column without a saved place gets twice its position in the table: description 0, comment
    // 2, date 4.
    for (size_t p = 0; p < ids.size(); ++p)
        Columns.push_back({ids[p], ini.readInt(kSection,
                                               QStringLiteral("ColumnsOrder_") + QString::number(ids[p]),
                                               static_cast<int>(2 * p))});
    // A saved place can equal the default of another column that has none saved. The stable sort
    // then keeps the two in the order of the table.
    std::stable_sort(Columns.begin(), Columns.end(),
                     [](const CsvExportColumn& a, const CsvExportColumn& b) {
                         return a.order < b.order;
                     });
    fillColumns();
    FrameTimeInterval1->setFocus();
    if (kit::runModal(*this) != QDialog::Accepted)
        return 0;
    // The formats are saved before the file is written, so the user's choices are kept even if
    // writing fails.
    ini.writeString(kSection, u"DateFormat", CBDateFormat->currentText());
    ini.writeString(kSection, u"TimeFormat", CBTimeFormat->currentText());
    ini.writeString(kSection, u"DecimalSeparator", CBDecimalSeparator->currentText());
    ini.writeString(kSection, u"Delimiter", CBDelimiter->currentText());
    return write(path, kind) ? 1 : 0;
}

// Carries out the export with the settings of the dialog. ExportFilters must run before the
// decimals are looked up, since it is what sets `currency`. Returns false when the user declines
// the loss of characters or the file cannot be written.
bool TFormCSVExport::write(const QString& path, int) {
    const moxel::TextEncoding encoding = moxel::exportEncoding(CBEncoding->currentIndex());
    int64_t currency = 0;
    const moxel::FilterList filters = ExportFilters(currency);
    moxel::TransactionsFileFormat format;
    format.datePattern = CBDateFormat->currentText().toStdString();
    format.timePattern = CBTimeFormat->currentText().toStdString();
    format.decimalSeparator = DecimalSeparator(*CBDecimalSeparator);
    const QString delimiter = CBDelimiter->currentText();
    // Reduces the text of the box to one ASCII character. TAB becomes a tab, an empty text or one
    // starting with a non-ASCII character becomes a semicolon, and of a longer text the first
    // character counts, so "||" gives "|".
    format.delimiter = delimiter == QStringLiteral("TAB") ? '\t'
                       : delimiter.isEmpty() || delimiter.front().unicode() >= 0x80
                           ? ';'
                           : static_cast<char>(delimiter.front().unicode());
    format.currencyDecimals = document_->currencies->decimals(currency);
    // The writer may ask for the description under its text id 401, which the column table does
    // not hold, so it is turned into 9.
    format.caption = [this](int32_t id) { return caption(id == 401 ? 9 : id).toStdString(); };
    std::vector<std::string> lines;
    {
        // The block ends the wait cursor before one of the messages below can appear.
        kit::WaitCursor wait;
        const moxel::TimeInterval interval = FrameTimeInterval1->Interval;
        const auto rows = document_->transactions->query(currency, interval.startDay(),
                                                         interval.endDay(), filters,
                                                         moxel::Transactions::Placement::kByDate);
        lines = moxel::TransactionsFileLines(rows, CheckedColumns(), format, *document_);
    }
    // Asked before writeTextLines runs, so that after a refusal a file already at `path` is left
    // as it was.
    if (!ExportDone::AcceptCharacterNotHeld(this, kSection, lines, encoding))
        return false;
    const moxel::FileStatus status = moxel::writeTextLines(path.toStdString(), lines, encoding);
    if (!status.ok()) {
        ExportDone::ShowWriteError(this, kSection, path, status);
        return false;
    }
    // Reached after a successful write; whatever the user answers, the export counts as done and
    // Execute returns 1.
    ExportDone::AskShowLocation(this, kSection, path);
    return true;
}
