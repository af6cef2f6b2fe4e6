/*
 * Runs a modal window around one embedded register, with a period stepper, a grouping menu and a
 * search field above it and buttons below. Execute stores what the caller fixed, creates the
 * register, reads the saved grouping and starts the first build before the window is shown. A new
 * period, a new grouping and an announced change lead to Reload, which hands a copy of the inputs
 * to build_; the finished tree lands in rows_ and ShowRows passes it to the register. The register
 * exists only from Execute on, so the small helpers near the end check for it.
 */
#include "ui/register/TransactionsForm.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "kit/ButtonedEdit.h"
#include "kit/NodeTreeView.h"
#include "kit/NotificationCenter.h"
#include "kit/RunModal.h"
#include "kit/TNotificationCenter.h"
#include "kit/WaitCursor.h"
#include "kit/WindowGeometry.h"
#include "rows/RowCells.h"
#include "services/AppSettings.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "transactions/Transactions.h"
#include "ui/common/FormParts.h"
#include "ui/common/RegisterSearch.h"
#include "ui/common/ResourcesForm.h"
#include "ui/common/Rights.h"
#include "ui/common/ViewRefresh.h"
#include "ui/register/TransactionsFrame.h"
#include "ui/transactions/TransactionEditorCalls.h"
#include "ui/translation/TranslationButton.h"
#include "ui/treeview/TimeIntervalFrame.h"

namespace {

const QString kContext = QStringLiteral("Transactions");

// Looks a text up by its id in this window's translation context and passes the English wording
// along as the default.
QString Tr(uint32_t id, const char* english) {
    return Localization::Translate(kContext, id, QString::fromUtf8(english));
}

// Builds one of the flat icon buttons of the bottom bar. They carry no text, so ApplyTexts gives
// each a tooltip and copies it into the accessible name.
QToolButton* NewSpeedButton(QWidget* parent, const char* name, const char* image) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setIcon(TFormResources::Image(image));
    button->setFixedSize(25, 25);
    return button;
}

}  // namespace

// Only lays out and connects the widgets. There is no document yet, and the English captions stand
// until Execute calls ApplyTexts. The register is not made here because its columns depend on what
// Execute is given.
TFormTransactions::TFormTransactions(QWidget* owner) : QDialog(owner) {
    setObjectName("FormTransactions");
    setMinimumSize(600, 300);
    // An empty root, so that rows_ points to a tree even before the first build delivers one.
    rows_ = std::make_shared<moxel::Node>(0, 0);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 5, 0, 0);
    layout->setSpacing(0);

    TopPanel = new QWidget(this);
    TopPanel->setObjectName("TopPanel");
    TopPanel->setFixedHeight(40);
    auto* top = new QHBoxLayout(TopPanel);
    top->setContentsMargins(8, 0, 6, 0);
    MenuGroup = new QMenu(this);
    MenuGroup->setObjectName("MenuGroup");
    // The exclusive group makes its items behave like radio buttons. The check items added below
    // stay outside it and toggle independently of the grouping and of each other.
    auto* group = new QActionGroup(this);
    group->setExclusive(true);
    // The code kept in the action's data is what groupBy_ takes and what goes into the settings
    // file. The signal used is triggered, which setChecked does not emit, so restoring the items
    // in Execute neither reloads nor writes settings.
    const auto radio = [this, group](const char* name, const char* caption, int64_t code) {
        QAction* action = MenuGroup->addAction(caption);
        action->setObjectName(name);
        action->setCheckable(true);
        action->setData(QVariant::fromValue<qlonglong>(code));
        group->addAction(action);
        connect(action, &QAction::triggered, this, &TFormTransactions::ReloadDataClick);
        return action;
    };
    // These codes are stored in the user's settings, so changing one changes what a saved grouping
    // means. Codes 0 and 1 also count as "no classifier" when Reload sets the register's defaults.
    BtNone = radio("BtNone", "none", 1);
    BtDate = radio("BtDate", "Date", 0);
    BtCategories = radio("BtCategories", "Categories", 4);
    BtPayees = radio("BtPayees", "Payees", 7);
    BtFamily = radio("BtFamily", "Family", 6);
    BtProjects = radio("BtProjects", "Projects", 11);
    BtNone->setChecked(true);
    MenuGroup->addSeparator();
    const auto check = [this](const char* name, const char* caption) {
        QAction* action = MenuGroup->addAction(caption);
        action->setObjectName(name);
        action->setCheckable(true);
        connect(action, &QAction::triggered, this, &TFormTransactions::ReloadDataClick);
        return action;
    };
    BtIncomeExpense = check("BtIncomeExpense", "Income and expenses");
    BtTransfers = check("BtTransfers", "Transfers");
    BtDescriptions = check("BtDescriptions", "Description");
    BtGroup = new QToolButton(TopPanel);
    BtGroup->setObjectName("BtGroup");
    BtGroup->setIcon(TFormResources::Image("categories-small"));
    BtGroup->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    BtGroup->setAutoRaise(true);
    // A click anywhere on the button opens the menu, not only on its arrow.
    BtGroup->setPopupMode(QToolButton::InstantPopup);
    BtGroup->setMenu(MenuGroup);
    top->addWidget(BtGroup);
    top->addSpacing(40);
    FrameTimeInterval1 = new TFrameTimeInterval(TopPanel);
    FrameTimeInterval1->setFixedSize(240, 24);
    // Stepping the period rebuilds the rows, because they are built for its first and last day
    // only.
    FrameTimeInterval1->OnChange = [this] { Reload(); };
    top->addWidget(FrameTimeInterval1);
    top->addStretch();
    EdSearch = new kit::ButtonedEdit(TopPanel);
    EdSearch->setObjectName("EdSearch");
    EdSearch->setFixedWidth(150);
    EdSearch->setLeftButton("search", true);
    EdSearch->setRightButton("clear", false);
    top->addWidget(EdSearch);
    layout->addWidget(TopPanel);
    // Fires for typing and for programmatic changes alike, so the clear button below needs no
    // search call of its own: clearing the text arrives here with an empty string and hides that
    // button again.
    connect(EdSearch, &QLineEdit::textChanged, this, [this](const QString& text) {
        EdSearch->setRightButton("clear", !text.isEmpty());
        ApplySearch();
    });
    connect(EdSearch, &kit::ButtonedEdit::rightButtonClicked, this, [this] { EdSearch->clear(); });

    RegisterPlace = new QWidget(this);
    RegisterPlace->setObjectName("RegisterPlace");
    auto* place = new QVBoxLayout(RegisterPlace);
    place->setContentsMargins(0, 0, 0, 0);
    // The stretch of 1 gives the register all spare height; the panels above and below have fixed
    // heights.
    layout->addWidget(RegisterPlace, 1);

    BottomPanel = new QWidget(this);
    BottomPanel->setObjectName("BottomPanel");
    BottomPanel->setFixedHeight(65);
    auto* bottom = new QHBoxLayout(BottomPanel);
    bottom->setContentsMargins(20, 20, 20, 20);
    bottom->setSpacing(0);
    BtAdd = NewSpeedButton(BottomPanel, "BtAdd", "add");
    BtDelete = NewSpeedButton(BottomPanel, "BtDelete", "remove");
    // Nothing is selected at first; OnSelectionChanged enables the button once rows are chosen and
    // the user's rights allow deleting.
    BtDelete->setEnabled(false);
    BtExport = NewSpeedButton(BottomPanel, "BtExport", "share");
    // The document is handed over as a function, not a value, because it is still null here and is
    // only set by Execute.
    BtTranslation = TranslationButton::New(
        BottomPanel, kContext, [this] { ApplyTexts(); }, [this] { return document; });
    BtTranslation->setFixedSize(25, 25);
    LbTotalSelected = new QLabel("0.0", BottomPanel);
    LbTotalSelected->setObjectName("LbTotalSelected");
    LbTotalSelected->setAlignment(Qt::AlignCenter);
    LbTotalSelected->setVisible(false);
    BtCancel = FormParts::NewButton(BottomPanel, "BtCancel");
    // A push button in a dialog is otherwise an automatic default, and Enter pressed in the search
    // field could then close the window.
    BtCancel->setAutoDefault(false);
    bottom->addWidget(BtAdd);
    bottom->addWidget(BtDelete);
    bottom->addSpacing(20);
    bottom->addWidget(BtExport);
    bottom->addSpacing(4);
    bottom->addWidget(BtTranslation);
    bottom->addStretch();
    bottom->addWidget(LbTotalSelected);
    bottom->addStretch();
    bottom->addWidget(BtCancel);
    layout->addWidget(BottomPanel);
    connect(BtAdd, &QToolButton::clicked, this, &TFormTransactions::BtAddClick);
    connect(BtDelete, &QToolButton::clicked, this, &TFormTransactions::BtDeleteClick);
    connect(BtExport, &QToolButton::clicked, this, &TFormTransactions::BtExportClick);
    connect(BtCancel, &QPushButton::clicked, this, &TFormTransactions::BtCancelClick);

    // Comes last so that the widgets created above are already there when the font size is
    // applied.
    FormParts::ApplyFontSize(*this);
}

TFormTransactions::~TFormTransactions() = default;

// Sets the translated texts. Execute calls it, and so does the translation button after its work,
// so it must be repeatable; captionGiven_ keeps a title chosen by the caller from being replaced
// each time.
void TFormTransactions::ApplyTexts() {
    BtTranslation->setToolTip(Localization::TranslateId(644, "Translation"));
    BtCancel->setText(Tr(8, "Close"));
    if (!captionGiven_)
        setWindowTitle(Tr(1011, "Transactions"));
    BtAdd->setToolTip(Tr(4, "Add"));
    BtDelete->setToolTip(Tr(6, "Delete"));
    EdSearch->setPlaceholderText(Tr(23013, "Search"));
    EdSearch->setAccessibleName(EdSearch->placeholderText());
    BtGroup->setText(Tr(23033, "Group by"));
    BtGroup->setToolTip(BtGroup->text());
    BtNone->setText(Tr(2030, "none"));
    BtDate->setText(Tr(400, "Date"));
    BtCategories->setText(Tr(1007, "Categories"));
    BtPayees->setText(Tr(33004, "Payees"));
    BtFamily->setText(Tr(7005, "Family members"));
    BtProjects->setText(Tr(57, "Projects"));
    BtTransfers->setText(Tr(1090, "Transfers"));
    BtIncomeExpense->setText(Tr(23003, "Income and expenses"));
    BtExport->setToolTip(Tr(1062, "Export"));
    BtDescriptions->setText(Tr(401, "Description"));
    // Copies the tooltips, so it has to follow the lines that set them.
    for (QToolButton* button : {BtAdd, BtDelete, BtExport})
        button->setAccessibleName(button->toolTip());
    FrameTimeInterval1->ApplyTexts(kContext);
}

// Opens the window and returns after it is closed. The order of the steps matters: texts, then
// document and section, then the register that reads both, then the grouping, and only then the
// first Reload, which needs all of them.
void TFormTransactions::Execute(std::shared_ptr<TDocument> doc, const QString& section,
                                const std::vector<int>& extraTags, moxel::DayTime firstDay,
                                moxel::DayTime lastDay, int64_t currency,
                                const moxel::FilterList& filter, bool alternativeDate) {
    // Must be read before ApplyTexts, which puts in the standard title when none was given;
    // afterwards the title would no longer tell whether the caller had set one.
    captionGiven_ = !windowTitle().isEmpty();
    ApplyTexts();
    document = std::move(doc);
    section_ = section;
    FrameTimeInterval1->Interval.setDates(firstDay, lastDay);
    FrameTimeInterval1->SetDocument(document);
    currency_ = currency;
    if (&filter != &filter_)
        filter_ = filter;
    alternativeDate_ = alternativeDate;
    // The register takes section_ for its column settings and document for its contents, so both
    // are set above. Reload in turn asks the register which columns are visible.
    CreateRegister(extraTags);

    kit::IniFile& ini = AppSettings::GetIniFile();
    // Each settings section keeps its own grouping; 1, the code of BtNone, applies when nothing
    // was saved.
    groupBy_ = AppSettings::ReadInt64(ini, section_, QStringLiteral("GroupBy"), 1);
    // A saved 4 checks BtCategories and unchecks the others. A code that matches no item leaves
    // all six unchecked, yet groupBy_ keeps it and Reload still groups by it.
    for (QAction* item : {BtNone, BtDate, BtCategories, BtPayees, BtFamily, BtProjects})
        item->setChecked(item->data().toLongLong() == groupBy_);
    BtIncomeExpense->setChecked(
        AppSettings::ReadInteger(ini, section_, QStringLiteral("GroupIncomeAndExpense"), 1) != 0);
    BtTransfers->setChecked(
        AppSettings::ReadInteger(ini, section_, QStringLiteral("GroupTransfers"), 0) != 0);
    BtDescriptions->setChecked(
        AppSettings::ReadInteger(ini, section_, QStringLiteral("GroupDescriptions"), 0) != 0);
    Reload();

    // While open the window follows every change, once per burst and after an open edit.
    refresh_ = new TViewRefresh(this, [this] { Refresh(); });
    // A refresh while a cell is being edited would replace the rows under the editor, so it is put
    // off until the edit is over.
    refresh_->WaitWhile([this] { return RegisterEditing(); });
    refresh_->WaitForEdits(Register->TreeView);
    refresh_->TakeOver();
    // The saved size comes first and the centring second, so that the window is centred at the
    // size it will really have.
    kit::WindowGeometry::restore(*this, ini, section_, QSize(700, 400));
    kit::WindowGeometry::centreOn(*this, parentWidget());
    kit::runModal(*this);
    // A maximized, minimized or full-screen window is not saved, which keeps the last normal size
    // for the next opening.
    if (windowState() == Qt::WindowNoState)
        kit::WindowGeometry::save(*this, ini, section_);
    // Given back before the event is sent, so that the announcement reaches the screens behind and
    // not this window, which is already closed.
    refresh_->GiveBack();
    TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
}

// Starts a new build from the current period, grouping, search, filter and currency. The call may
// return before the rows are there; until then the register goes on showing rows_. Without a
// document it does nothing.
void TFormTransactions::Reload() {
    if (!document)
        return;
    // Noted as the build starts, with the same inputs that Refresh later compares. Both calls must
    // go through StampInputs, or the comparison would be between different things.
    stamp_.Building(document.get(), StampInputs());
    kit::WaitCursor wait;
    const moxel::TimeInterval& interval = FrameTimeInterval1->Interval;
    using T = moxel::Transactions;
    // The row cells are filled during the build for the visible columns only. The options are
    // moved into the job below, and the state of the widgets is read here and captured by value,
    // so the worker does not touch the window.
    moxel::RowCells::FillOptions fill{
        VisibleColumnTags(),
        document->storage,
        {document->settings, document->currencies, document->accounts, document->categories},
        currency_};
    // On a large book the rows are built, narrowed to the search and totalled on a worker: the
    // window goes on answering, and shows the rows it has until the new ones come.
    build_.start<std::shared_ptr<moxel::Node>>(
        *document,
        [document = document, fill = std::move(fill), first = interval.startDay(),
         last = interval.endDay(), group = groupBy_, currency = currency_, filter = filter_,
         search = EdSearch->text(),
         shareTexts = VisibleColumnTags().count(moxel::ColumnTag::kShare) != 0,
         incomeExpense = BtIncomeExpense->isChecked() ? moxel::IncomeAndExpenses::kSplit
                                                      : moxel::IncomeAndExpenses::kCombined,
         transfers =
             BtTransfers->isChecked() ? T::TransferRows::kGrouped : T::TransferRows::kWithOthers,
         descriptions =
             BtDescriptions->isChecked() ? T::DescriptionRows::kGrouped : T::DescriptionRows::kFlat,
         placement = alternativeDate_ ? T::Placement::kByAlternativeDate : T::Placement::kByDate] {
            // The job holds its own shared pointer to the document, so the book stays alive while
            // the build runs.
            auto rows = document->transactions->buildViewRows(first, last, group, currency, filter,
                                                              incomeExpense, transfers,
                                                              descriptions, placement, &fill);
            // The read lock covers the narrowing, which looks into the transactions again, and is
            // released when the job returns.
            const auto lock = document->storage->readLock();
            NarrowRegisterRows(*document->transactions, rows, search, currency, shareTexts);
            return rows;
        },
        [this](std::shared_ptr<moxel::Node>&& rows) {
            // A null result leaves the rows already shown in place.
            if (!document || !rows)
                return;
            rows_ = std::move(rows);
            ShowRows();
        });
    // From here on nothing waits for the rows: the buttons and the register's defaults are set as
    // soon as the build has been started.
    Rights::EnableExport(document.get(), {BtExport});
    BtAdd->setEnabled(Rights::MayCreate(document.get(), moxel::Permission::kTransactions));
    // Adding proposes the day only while the period is a single day.
    SetRegisterDefaults(static_cast<uint64_t>(groupBy_) < 2,
                        interval.startDay() == interval.endDay()
                            ? std::optional<moxel::DayTime>(moxel::DayTime{interval.startDay(), 0})
                            : std::nullopt);
}

// Gives the values, besides the book itself, that decide whether the shown rows are out of date.
// It dereferences document, so callers must check that first, as Reload and Refresh do.
std::vector<int64_t> TFormTransactions::StampInputs() const {
    std::vector<int64_t> inputs = TViewStamp::CommonInputs(*document);
    TViewStamp::Append(inputs, filter_);
    return inputs;
}

void TFormTransactions::ApplySearch() {
    if (!document)
        return;
    // A long list is narrowed again on a worker, over rows of its own; a short one here, at once.
    if (build_.onWorker(*document))
        return Reload();
    // Narrows the tree already in rows_ in place, so each new search text works on the same rows
    // without another build. The last argument lets share texts take part only while their column
    // is visible.
    NarrowRegisterRows(*document->transactions, rows_, EdSearch->text(), currency_,
                       VisibleColumnTags().count(moxel::ColumnTag::kShare) != 0);
    ShowRows();
}

// Shared by the grouping items and the check items. It saves all four settings whichever was
// clicked, then reloads; Reload takes the grouping from groupBy_ but reads the check items
// directly.
void TFormTransactions::ReloadDataClick() {
    // If none of the items is checked, groupBy_ stays as it was, so toggling a check item does not
    // lose a saved code that has no item.
    for (QAction* item : {BtNone, BtDate, BtCategories, BtPayees, BtFamily, BtProjects})
        if (item->isChecked())
            groupBy_ = item->data().toLongLong();
    kit::IniFile& ini = AppSettings::GetIniFile();
    AppSettings::WriteInt64(ini, section_, QStringLiteral("GroupBy"), groupBy_);
    AppSettings::WriteInteger(ini, section_, QStringLiteral("GroupIncomeAndExpense"),
                              BtIncomeExpense->isChecked() ? 1 : 0);
    AppSettings::WriteInteger(ini, section_, QStringLiteral("GroupTransfers"),
                              BtTransfers->isChecked() ? 1 : 0);
    AppSettings::WriteInteger(ini, section_, QStringLiteral("GroupDescriptions"),
                              BtDescriptions->isChecked() ? 1 : 0);
    Reload();
}

// Opens the editor for a new transaction. The date is preset only when the period is a single day;
// for a longer one the preset keeps its default. The list is not reloaded here: the change is
// announced and arrives through Refresh.
void TFormTransactions::BtAddClick() {
    if (!document)
        return;
    const moxel::TimeInterval& interval = FrameTimeInterval1->Interval;
    TransactionEditorCalls::NewTransaction preset;
    if (interval.startDay() == interval.endDay())
        preset.date = moxel::DayTime{interval.startDay(), 0};
    TransactionEditorCalls::Add(this, document, preset);
}

// Called by the register after each change of the selection and after each new list, also with no
// rows, which is what disables the button again.
void TFormTransactions::OnSelectionChanged(const std::vector<moxel::Node*>& rows,
                                           const QString& totals) {
    BtDelete->setEnabled(!rows.empty() &&
                         Rights::MayDelete(document.get(), moxel::Permission::kTransactions));
    LbTotalSelected->setText(totals);
}

void TFormTransactions::Refresh() {
    if (document && stamp_.Stale(document.get(), StampInputs()))
        Reload();
}

// Does nothing during an in-place edit. Otherwise done ends the modal loop, and Execute goes on
// with saving the geometry.
void TFormTransactions::BtCancelClick() {
    if (RegisterEditing())
        return;
    done(QDialog::Rejected);
}

// QDialog also sends its close event through here and ignores the close if the dialog is still
// visible afterwards, so the title bar's close button is refused during an edit as well.
void TFormTransactions::reject() {
    // Escape ends an in-place edit, not the window.
    if (RegisterEditing())
        return;
    QDialog::reject();
}

// Puts the focus into the list, so that the register's keys work at once without a click.
void TFormTransactions::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FocusRegister();
}

// --- the embedded register ---

void TFormTransactions::CreateRegister(const std::vector<int>& extraTags) {
    // The register has two owners, this pointer and its parent widget. Members are destroyed
    // before the QDialog base deletes its children, and a deleted widget leaves its parent, so it
    // is deleted once.
    Register = std::make_shared<TFrameTransactions>(RegisterPlace);
    RegisterPlace->layout()->addWidget(Register.get());
    // Has to come before SetDocument, which restores the saved column state for this section and
    // needs the columns to be there.
    Register->AddColumns(section_, extraTags);
    Register->OnSelectionChanged = [this](const std::vector<moxel::Node*>& rows, QString& totals) {
        OnSelectionChanged(rows, totals);
    };
    Register->show();
    // Rows that come while a row is edited in place wait for the edit's end.
    build_.holdWhile([this] { return RegisterEditing(); });
    // The counterpart of holdWhile: rows held back during the edit are delivered when it ends.
    connect(Register->TreeView, &kit::NodeTreeView::editEnded, this, [this] { build_.resume(); });
    Register->SetDocument(document);
    Register->ApplyTexts();
    setTabOrder(FrameTimeInterval1, Register->TreeView);
}

// Empty until Execute has created the register.
std::set<int> TFormTransactions::VisibleColumnTags() const {
    return Register ? Register->GetVisibleColumnTags() : std::set<int>{};
}

void TFormTransactions::ShowRows() {
    if (Register)
        Register->SetNodeList(rows_, currency_);
}

// Reload passes true for the grouping codes 0 and 1. It compares them as unsigned, so a negative
// code becomes a huge number and counts as a classifier. The date is empty when the period covers
// more than one day, which clears an earlier preset.
void TFormTransactions::SetRegisterDefaults(bool noClassifier,
                                            std::optional<moxel::DayTime> defaultDate) {
    if (!Register)
        return;
    Register->LeaveSplitOnDrop = noClassifier;
    Register->PresetDate = defaultDate;
}

// The single test for an open in-place edit; closing, refreshing and delivering new rows all
// depend on it. Without a register the answer is no.
bool TFormTransactions::RegisterEditing() const {
    return Register && Register->TreeView->isEditing();
}

void TFormTransactions::FocusRegister() {
    if (Register)
        Register->TreeView->setFocus();
}

void TFormTransactions::BtDeleteClick() {
    if (Register)
        Register->DeleteSelected();
}

void TFormTransactions::BtExportClick() {
    if (Register)
        Register->ExportToCsv();
}
