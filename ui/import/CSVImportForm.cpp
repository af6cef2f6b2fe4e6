/*
 * Drives a modal dialog that turns a delimited file into transactions. Execute fills the profile
 * list and type menu, then loads a profile, which rereads the file on a worker; showRead takes
 * over the rows, and the user gives each column a type. OK maps rows to records, resolves them to
 * transactions, checks rights, shows the import preview and stores the result. Ready holds back
 * rereads while controls are being filled, and readSerial_ marks which read still counts. The
 * preview model works on Rows by address, so it is cleared before Rows is replaced or freed.
 */
#include "ui/import/CSVImportForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <memory>

#include "accounts/Accounts.h"
#include "kit/ButtonedEdit.h"
#include "kit/FreeLater.h"
#include "kit/IniFile.h"
#include "kit/MessageBox.h"
#include "kit/RunModal.h"
#include "kit/TestMode.h"
#include "kit/WindowGeometry.h"
#include "kit/Worker.h"
#include "services/AppSettings.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "services/fileio/ImportConversion.h"
#include "store/DBSettings.h"
#include "store/Settings.h"
#include "store/Storage.h"
#include "transactions/Import.h"
#include "ui/common/BookWork.h"
#include "ui/common/FormParts.h"
#include "ui/common/ResourcesForm.h"
#include "ui/import/CsvPreviewColumns.h"
#include "ui/import/CsvPreviewModel.h"
#include "ui/import/ImportCommit.h"
#include "ui/import/ImportPreviewForm.h"
#include "ui/pickers/AccountSearchController.h"
#include "ui/pickers/TypedNames.h"
#include "ui/translation/TranslationButton.h"

namespace {

// This is both the ini section of the dialog's own settings and the section its texts are
// translated under, so changing it detaches saved profile names as well as translations.
const QString kSection = QStringLiteral("CSVImport");
const QString kProfilePrefix = QStringLiteral("CSVImportProfile_");
const QString kDefaultProfile = QStringLiteral("Default");
// Bounds the loop in Execute that reads ProfileName_0, ProfileName_1 and so on, should no empty
// name end it earlier.
constexpr int kMaxProfiles = 10000;
constexpr int kMaxFirstRow = 10000;

// Ties a column type to its caption. The code is what ColumnTypes holds and what the profiles
// store as ColType_N, so an existing code must keep its meaning.
struct TypeCaption {
    moxel::CsvColumnType code;
    int textId;  // 0: a custom field's caption
    const char* english;
};

// The order here is the order of the type menu. Rows can be moved freely, since lookups go by code
// and profiles store the code, not the position.
constexpr TypeCaption kTypes[] = {
    {-1, 19022, "<none>"},
    // The field is the transaction's description, named as every other list and the import
    // preview name it: "Name" read as the payee's, and a bank file's description column went
    // under Payee or Comment for want of a "Description".
    {0, 401, "Description"},
    {1, 405, "Comment"},
    {2, 400, "Date"},
    {24, 429, "Time"},
    {3, 403, "Amount"},
    {12, 421, "Debit"},
    {13, 422, "Credit"},
    {14, 404, "Price"},
    {15, 402, "Quantity"},
    {9, 409, "Account"},
    {10, 423, "Withdraw account"},
    {11, 424, "Target account"},
    {4, 406, "Category"},
    {5, 407, "Family member"},
    {6, 33107, "Payee"},
    {7, 427, "Project"},
    {8, 408, "Tags"},
    {17, 425, "Tax/Discount"},
    {18, 426, "Amount (wo tax/discount)"},
    {22, 414, "Status"},
    {34, 629, "Alternative date"},
    {35, 625, "Amortization"},
    {19, 0, ""},
    {20, 98, "Favorites"},
    {21, 0, ""},
};

// NoInsert matters for the editable boxes: by default Qt adds typed text to the list on Enter,
// which for the profile box would show a name that was never saved.
QComboBox* comboBox(QWidget* parent, const char* name, bool editable, const QStringList& items) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setEditable(editable);
    box->addItems(items);
    if (editable)
        box->setInsertPolicy(QComboBox::NoInsert);
    return box;
}

// Gives the reader its one delimiter byte from the box's free text. The word TAB stands for the
// tab character; otherwise the first character counts, so "||" gives '|'. Empty text, a quote, a
// line break or a non-ASCII character such as "é" falls back to ';'.
char delimiterOf(const QString& text) {
    if (text == QStringLiteral("TAB"))
        return '\t';
    if (text.isEmpty())
        return ';';
    const QChar c = text.front();
    // The reader takes one ASCII byte that is no quote or line break.
    if (c.unicode() >= 0x80 || c == u'"' || c == u'\r' || c == u'\n')
        return ';';
    // The checks above leave a value below 0x80, so the cast loses nothing.
    return static_cast<char>(c.unicode());
}

}  // namespace

// The list is built from kTypes on the first call and shared afterwards, so the returned reference
// stays valid. Execute relies on its order to number the menu items.
const std::vector<moxel::CsvColumnType>& TFormCSVImport::MenuTypes() {
    static const std::vector<moxel::CsvColumnType> codes = [] {
        std::vector<moxel::CsvColumnType> list;
        for (const TypeCaption& t : kTypes) list.push_back(t.code);
        return list;
    }();
    return codes;
}

// Loading and saving both build the section name here; a name encoded in one place but not in the
// other would lead to a different section.
QString TFormCSVImport::ProfileSection(const QString& name) {
    return kProfilePrefix + kit::IniFile::encodeSection(name);
}

// Builds the widgets and connects them, but reads no file: that waits for Execute, which knows the
// document and the path. Handlers such as ReloadPreview and CBProfileChange do nothing until Ready
// is set there.
TFormCSVImport::TFormCSVImport(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FormCSVImport"));
    setMinimumSize(800, 400);
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    auto label = [this](const char* name) {
        auto* l = new QLabel(this);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    LbProfile = label("LbProfile");
    CBProfile = comboBox(this, "CBProfile", true, {});
    BtSaveProfile = new QToolButton(this);
    BtSaveProfile->setObjectName(QStringLiteral("BtSaveProfile"));
    BtSaveProfile->setIcon(TFormResources::Image(QStringLiteral("save")));
    LbEncoding = label("LbEncoding");
    // The position in this list is what the reader receives and what a profile stores, so entries
    // must keep their order. The upper limit of 4 in CBProfileChange is the last index here and
    // has to follow when an entry is added.
    CBEncoding = comboBox(this, "CBEncoding", false,
                          {QStringLiteral("Auto"), QStringLiteral("ANSI"), QStringLiteral("Unicode"),
                           QStringLiteral("Big Endian Unicode"), QStringLiteral("UTF-8")});
    LbDateFormat = label("LbDateFormat");
    CBDateFormat = comboBox(this, "CBDateFormat", true,
                            {QStringLiteral("dd/MM/yy"), QStringLiteral("MM/dd/yy"),
                             QStringLiteral("dd.MM.yyyy"), QStringLiteral("yyyy-MM-dd")});
    LbAccount = label("LbAccount");
    EdAccount = new kit::ButtonedEdit(this);
    EdAccount->setObjectName(QStringLiteral("EdAccount"));
    LbFirstRow = label("LbFirstRow");
    EdSkipRows = new QSpinBox(this);
    EdSkipRows->setObjectName(QStringLiteral("EdSkipRows"));
    // Row numbers count from 1, so 1 means that nothing at the top of the file is skipped.
    EdSkipRows->setRange(1, 32767);
    EdSkipRows->setValue(1);
    LbDelimiter = label("LbDelimiter");
    CBDelimiter = comboBox(this, "CBDelimiter", true,
                           {QStringLiteral("TAB"), QStringLiteral(";"), QStringLiteral(",")});
    LbTimeFormat = label("LbTimeFormat");
    CBTimeFormat = comboBox(this, "CBTimeFormat", true,
                            {QStringLiteral("HH:mm"), QStringLiteral("HH:mm:ss"),
                             QStringLiteral("HH:mm ampm")});
    LbDecimalSeparator = label("LbDecimalSeparator");
    CBDecimalSeparator =
        comboBox(this, "CBDecimalSeparator", true, {QStringLiteral("."), QStringLiteral(",")});
    // The import takes a single character as the decimal separator, so no more can be typed.
    CBDecimalSeparator->lineEdit()->setMaxLength(1);

    auto* profileRow = new QHBoxLayout;
    profileRow->addWidget(CBProfile, 1);
    profileRow->addWidget(BtSaveProfile);
    // Four columns: label, control, label, control.
    const std::pair<QLabel*, QWidget*> left[] = {
        {LbProfile, nullptr}, {LbDateFormat, CBDateFormat}, {LbFirstRow, EdSkipRows},
        {LbTimeFormat, CBTimeFormat}};
    const std::pair<QLabel*, QWidget*> right[] = {{LbEncoding, CBEncoding},
                                                  {LbAccount, EdAccount},
                                                  {LbDelimiter, CBDelimiter},
                                                  {LbDecimalSeparator, CBDecimalSeparator}};
    // A null control marks the profile row, whose cell holds a layout with the box and the save
    // button. A layout cannot be a label's buddy, which is why LbProfile gets CBProfile separately
    // below.
    for (int r = 0; r < 4; ++r) {
        grid->addWidget(left[r].first, r, 0);
        if (left[r].second)
            grid->addWidget(left[r].second, r, 1);
        else
            grid->addLayout(profileRow, r, 1);
        grid->addWidget(right[r].first, r, 2);
        grid->addWidget(right[r].second, r, 3);
    }
    LbProfile->setBuddy(CBProfile);
    for (const auto& [l, w] : left)
        if (w)
            l->setBuddy(w);
    for (const auto& [l, w] : right) l->setBuddy(w);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    layout->addLayout(grid);

    LbPreview = label("LbPreview");
    LbPreview->setAlignment(Qt::AlignCenter);
    layout->addWidget(LbPreview);
    PreviewGrid = new QTableView(this);
    PreviewGrid->setObjectName(QStringLiteral("PreviewGrid"));
    PreviewModel = new CsvPreviewModel(this);
    PreviewGrid->setModel(PreviewModel);
    PreviewColumns = new CsvPreviewColumns(*PreviewGrid, *PreviewModel);
    // A column is what the grid types: the focused one is shown whole.
    PreviewGrid->setSelectionBehavior(QAbstractItemView::SelectColumns);
    PreviewGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    PreviewGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    // Lets eventFilter see the grid's keys first, so that the type menu can be opened without a
    // mouse.
    PreviewGrid->installEventFilter(this);
    PreviewGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    PreviewGrid->horizontalHeader()->setSectionsClickable(true);
    PreviewGrid->verticalHeader()->setDefaultSectionSize(PreviewGrid->fontMetrics().height() + 6);
    layout->addWidget(PreviewGrid, 1);
    LbPreview->setBuddy(PreviewGrid);
    TypeMenu = new QMenu(this);
    TypeMenu->setObjectName(QStringLiteral("TypeMenu"));

    auto* bottom = new QHBoxLayout;
    CBDuplicates = new QCheckBox(this);
    CBDuplicates->setObjectName(QStringLiteral("CBDuplicates"));
    CBDuplicates->setChecked(true);
    BtOk = new QPushButton(this);
    BtOk->setObjectName(QStringLiteral("BtOk"));
    BtOk->setDefault(true);
    BtCancel = new QPushButton(this);
    BtCancel->setObjectName(QStringLiteral("BtCancel"));
    BtTranslation = TranslationButton::New(
        this, kSection, [this] { ApplyTexts(); }, [this] { return document_; });
    PreviewProgress = new QProgressBar(this);
    PreviewProgress->setObjectName(QStringLiteral("PreviewProgress"));
    // Minimum and maximum both 0 make Qt show a moving busy bar, as the read reports no progress.
    PreviewProgress->setRange(0, 0);
    PreviewProgress->setTextVisible(false);
    PreviewProgress->setMaximumWidth(160);
    PreviewProgress->hide();
    bottom->addWidget(BtTranslation);
    bottom->addWidget(CBDuplicates);
    bottom->addStretch(1);
    bottom->addWidget(PreviewProgress);
    bottom->addWidget(BtOk);
    bottom->addWidget(BtCancel);
    layout->addLayout(bottom);

    connect(CBProfile, &QComboBox::currentTextChanged, this, &TFormCSVImport::CBProfileChange);
    connect(BtSaveProfile, &QToolButton::clicked, this, &TFormCSVImport::BtSaveProfileClick);
    connect(CBDelimiter, &QComboBox::currentTextChanged, this, &TFormCSVImport::ReloadPreview);
    connect(CBEncoding, &QComboBox::currentIndexChanged, this, &TFormCSVImport::ReloadPreview);
    // Goes through EdSkipRowsChange and not straight to ReloadPreview, so that a value already in
    // effect causes no new read.
    connect(EdSkipRows, &QSpinBox::valueChanged, this, &TFormCSVImport::EdSkipRowsChange);
    connect(PreviewGrid->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &TFormCSVImport::PreviewGridFixedCellClick);
    // Outside the columns columnAt gives -1, which ShowTypeMenu turns away.
    connect(PreviewGrid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { ShowTypeMenu(PreviewGrid->columnAt(at.x())); });
    connect(BtOk, &QPushButton::clicked, this, &TFormCSVImport::BtOKClick);
    connect(BtCancel, &QPushButton::clicked, this, &QDialog::reject);

    kit::IniFile& ini = AppSettings::GetIniFile();
    kit::WindowGeometry::restore(*this, ini, kSection, {824, 529});
    QFont f = font();
    f.setPointSize(AppSettings::GetFontSize(ini));
    setFont(f);
}

TFormCSVImport::~TFormCSVImport() {
    // A large file's rows and transactions take long to free: not on the window's thread.
    PreviewModel->Clear();
    // The model was given the address of Rows, so it had to be cleared before the rows are moved
    // out; ClearPreview and showRead keep the same order.
    kit::freeLater(std::make_shared<moxel::CsvRows>(std::move(Rows)));
    kit::freeLater(std::make_shared<std::vector<moxel::Transaction>>(std::move(Transactions)));
}

// Runs from Execute and again from the translation button. It reads kind_ for the title and
// ReadRefusal for the preview label, so Execute sets kind_ before the first call.
void TFormCSVImport::ApplyTexts() {
    auto tr = [](uint32_t id, const char* english) {
        return Localization::Translate(kSection, id, QString::fromUtf8(english));
    };
    BtSaveProfile->setToolTip(tr(19049, "Save profile"));
    BtSaveProfile->setAccessibleName(BtSaveProfile->toolTip());
    BtTranslation->setToolTip(Localization::TranslateId(644, QStringLiteral("Translation")));
    BtTranslation->setAccessibleName(BtTranslation->toolTip());
    // Texts shown only later, asked for now so that the translation editor lists them.
    for (const auto& [id, english] : {std::pair{19020u, "Import complete"},
                                      std::pair{19021u, "Import failed"},
                                      std::pair{19025u, "Transactions:"},
                                      std::pair{19026u, "Transactions imported:"},
                                      std::pair{19027u, "Duplicates found:"}})
        tr(id, english);
    BtOk->setText(tr(1, "OK"));
    BtCancel->setText(tr(2, "Cancel"));
    LbProfile->setText(tr(19035, "Profile"));
    LbDecimalSeparator->setText(tr(18030, "Decimal separator"));
    LbDelimiter->setText(tr(18006, "Delimiter"));
    LbAccount->setText(tr(43, "Default account"));
    LbDateFormat->setText(tr(18026, "Date format"));
    LbTimeFormat->setText(tr(18036, "Time format"));
    LbPreview->setText(PreviewCaption());
    LbFirstRow->setText(tr(19018, "First row"));
    CBDuplicates->setText(tr(19024, "Detect duplicates"));
    LbEncoding->setText(tr(18029, "Encoding"));
    // Index 0 is the one entry that is a word to translate; the others are names of encodings.
    // Changing the text leaves the index alone, so no reread follows.
    CBEncoding->setItemText(0, tr(19015, "Auto"));
    setWindowTitle(kind_ == 1 ? tr(19029, "Import from text file") : tr(19028, "Import from csv file"));
    // The busy bar has no label: it is named after what it reads for.
    PreviewProgress->setAccessibleName(windowTitle());
    // Screen readers get each control's name from its label, so this has to come after all the
    // label texts are set.
    for (QLabel* l : findChildren<QLabel*>())
        if (l->buddy())
            l->buddy()->setAccessibleName(l->text());
}

// Shows either the hint on how to use the grid or the reason of the last refused read. As
// ApplyTexts also asks here, a change of language does not wipe a refusal off the label.
QString TFormCSVImport::PreviewCaption() const {
    return ReadRefusal.isEmpty()
               ? Localization::Translate(kSection, 19034,
                                         QStringLiteral("Click on the caption to set column type"))
               : ReadRefusal;
}

QString TFormCSVImport::ColumnTypeCaption(moxel::CsvColumnType code) const {
    // Codes 19 and 21 are the two custom fields, whose captions come from the document's settings
    // and not from the translations. Without a document or settings the caption is empty.
    if (code == 19 || code == 21) {
        if (document_)
            if (auto settings = document_->settings->getDBSettings())
                return QString::fromStdString(code == 19 ? settings->customField1Caption
                                                         : settings->customField2Caption);
        return {};
    }
    for (const TypeCaption& t : kTypes)
        if (t.code == code)
            return Localization::Translate(kSection, static_cast<uint32_t>(t.textId),
                                           QString::fromUtf8(t.english));
    // Reached by a code that kTypes does not list, for example one read from a profile: 16 shows
    // as "Column #16" rather than as an empty header.
    return QStringLiteral("Column #") + QString::number(code);
}

// Order matters: the document, kind and path are stored before ApplyTexts and the menu use them,
// and Ready is set last, so the CBProfileChange call below starts the first read with everything
// in place. Returns true when the dialog was accepted.
bool TFormCSVImport::Execute(std::shared_ptr<TDocument> document, const QString& path, int kind) {
    document_ = std::move(document);
    AccountPicker = std::make_unique<TAccountSearchController>(
        EdAccount, nullptr, document_, document_->accounts->defaultAccountId());
    kit::IniFile& ini = AppSettings::GetIniFile();
    if (ini.readInt(kSection, u"windowMaximazed", 0) != 0)
        setWindowState(Qt::WindowMaximized);

    ProfileNames.insert(kDefaultProfile);
    // Names are numbered without gaps, so the first empty one ends the list. The done method
    // writes them back with consecutive numbers to keep it that way.
    for (int i = 0; i < kMaxProfiles; ++i) {
        const QString name =
            ini.readString(kSection, QStringLiteral("ProfileName_") + QString::number(i), {});
        if (name.isEmpty())
            break;
        ProfileNames.insert(name);
    }
    {
        const QSignalBlocker block(CBProfile);
        for (const QString& name : ProfileNames) CBProfile->addItem(name);
        CBProfile->setCurrentText(kDefaultProfile);
    }
    CurrentProfileSection = ProfileSection(kDefaultProfile);
    kind_ = kind;
    path_ = path;
    ApplyTexts();
    TypeMenu->clear();
    for (size_t i = 0; i < MenuTypes().size(); ++i) {
        const moxel::CsvColumnType code = MenuTypes()[i];
        QAction* item = TypeMenu->addAction(ColumnTypeCaption(code));
        item->setObjectName(QStringLiteral("TypeMenuItem_") + QString::number(i));
        item->setData(code);
        connect(item, &QAction::triggered, this, [this, code] { BtTypeMenuClick(code); });
    }
    // From here on changes of the controls reread the file. The explicit call loads the default
    // profile, whose change of text was blocked above.
    Ready = true;
    CBProfileChange();
    PreviewGrid->setFocus();
    return kit::runModal(*this) == QDialog::Accepted;
}

void TFormCSVImport::CBProfileChange() {
    const QString name = CBProfile->currentText();
    // The box is editable, so this runs while a name is being typed. Text that is no known profile
    // leaves the settings and column types as they are.
    if (!Ready || ProfileNames.count(name) == 0)
        return;
    // Emptied so that showRead finds no types left from the previous profile and fills them from
    // the ColType_ values of the new one.
    ColumnTypes.clear();
    CurrentProfileSection = ProfileSection(name);
    kit::IniFile& ini = AppSettings::GetIniFile();
    const bool wasReady = Ready;
    Ready = false;  // one rebuild below, not one per control
    CBDelimiter->setCurrentText(
        ini.readString(CurrentProfileSection, u"Delimiter", QStringLiteral(";")));
    // A missing date format, decimal separator or encoding keeps what the control shows now, while
    // a missing delimiter becomes ";" and a missing first row 1.
    CBDateFormat->setCurrentText(
        ini.readString(CurrentProfileSection, u"DateFormat", CBDateFormat->currentText()));
    CBDecimalSeparator->setCurrentText(ini.readString(
        CurrentProfileSection, u"DecimalSeparator", CBDecimalSeparator->currentText()));
    const int firstRow =
        std::clamp(ini.readInt(CurrentProfileSection, u"FirstRow", 1), 1, kMaxFirstRow);
    EdSkipRows->setValue(firstRow);
    // Set by hand because the control changed while Ready was off; a later signal with the same
    // value then counts as no change.
    LastFirstRow = firstRow;
    CBEncoding->setCurrentIndex(
        std::clamp(ini.readInt(CurrentProfileSection, u"Encoding", CBEncoding->currentIndex()), 0,
                   4));
    Ready = wasReady;
    ReloadPreview();
}

// Runs on the save button and also from BtOKClick after the import preview is accepted. An empty
// name saves nothing; an existing name is overwritten without a question.
void TFormCSVImport::BtSaveProfileClick() {
    const QString name = CBProfile->currentText();
    if (name.isEmpty())
        return;
    const QString section = ProfileSection(name);
    // True for a new name only. Signals are blocked while it joins the box, since CBProfileChange
    // would now find a known name whose section has not been written yet.
    if (ProfileNames.insert(name).second) {
        const QSignalBlocker block(CBProfile);
        CBProfile->addItem(name);
        CBProfile->setCurrentText(name);
    }
    kit::IniFile& ini = AppSettings::GetIniFile();
    ini.writeInt(section, u"Encoding", CBEncoding->currentIndex());
    ini.writeString(section, u"Delimiter", CBDelimiter->currentText());
    ini.writeString(section, u"DateFormat", CBDateFormat->currentText());
    ini.writeString(section, u"DecimalSeparator", CBDecimalSeparator->currentText());
    ini.writeInt(section, u"FirstRow", EdSkipRows->value());
    // Keys carry the zero-based column position, so a profile fits files with the same column
    // order: the third column's type is under ColType_2.
    for (size_t i = 0; i < ColumnTypes.size(); ++i)
        ini.writeInt(section, QStringLiteral("ColType_") + QString::number(i), ColumnTypes[i]);
}

void TFormCSVImport::ClearPreview() {
    PreviewModel->Clear();
    PreviewGrid->setEnabled(false);
}

// Copies the settings out of the widgets on the window's thread, so that the worker does not touch
// the dialog.
TFormCSVImport::ReadRequest TFormCSVImport::readRequest() const {
    return {path_.toStdString(), delimiterOf(CBDelimiter->currentText()),
            CBEncoding->currentIndex()};
}

// Works on the request and its own result alone, which lets both the background read and the one
// in BtOKClick run it off the window's thread.
TFormCSVImport::PreviewRead TFormCSVImport::read(const ReadRequest& request) {
    PreviewRead result;
    result.status = moxel::ReadCsvFile(request.path, request.delimiter, request.encoding,
                                       result.rows, result.columns, result.problems);
    return result;
}

void TFormCSVImport::setReading(bool reading) {
    // BtOKClick looks at this flag to tell whether Rows still belongs to an earlier request.
    reading_ = reading;
    PreviewProgress->setVisible(reading);
}

void TFormCSVImport::ReloadPreview() {
    if (!Ready)
        return;
    ClearPreview();
    // Each request takes a new number. If the delimiter is changed twice quickly, reads 5 and 6
    // may both finish, but 5 no longer equals readSerial_ and its rows are dropped, whichever ends
    // first.
    const uint64_t serial = ++readSerial_;
    setReading(true);
    // A large file takes a while to read and cut: on a worker, while the dialog answers. A
    // later request supersedes this one; a closed dialog gets no result.
    kit::Worker::start<PreviewRead>(
        this, [request = readRequest()](const kit::StopToken&) { return read(request); },
        [this, serial](PreviewRead&& result) {
            if (serial != readSerial_) {
                kit::freeLater(std::make_shared<moxel::CsvRows>(std::move(result.rows)));
                return;
            }
            showRead(std::move(result), true);
        });
}

// Takes over a finished read and fills the grid. Pass tell as false when the caller reports a
// refusal itself, as BtOKClick does; otherwise the user would see the same message twice.
void TFormCSVImport::showRead(PreviewRead&& result, bool tell) {
    setReading(false);
    ClearPreview();
    kit::freeLater(std::make_shared<moxel::CsvRows>(std::move(Rows)));
    Rows = std::move(result.rows);
    ReadProblems = std::move(result.problems);
    // Stays 0 after a refusal or an empty file, so UpdateColumnCaptions makes no captions for
    // columns that are not there.
    columns_ = 0;
    const bool refused = !result.status.ok();
    ReadRefusal = refused ? QString::fromStdString(result.status.message) : QString();
    // The label above the empty grid says why it is empty until a read succeeds.
    LbPreview->setText(PreviewCaption());
    if (refused) {
        if (tell)
            ImportCommit::ShowProblem(
                this, Localization::Translate(kSection, 19021, QStringLiteral("Import failed")) +
                          QStringLiteral("\n") + ReadRefusal);
        return;
    }
    if (result.columns == 0 || Rows.empty())
        return;
    columns_ = result.columns;
    // Grows and never shrinks, so types already chosen outlast a reread that finds fewer columns,
    // such as one with the wrong delimiter.
    if (ColumnTypes.size() < columns_)
        ColumnTypes.resize(columns_, moxel::CsvColumn::kNone);
    kit::IniFile& ini = AppSettings::GetIniFile();
    // Fills the slots without a type from the profile; types that were chosen already are kept.
    for (size_t j = 0; j < ColumnTypes.size(); ++j)
        if (ColumnTypes[j] == moxel::CsvColumn::kNone)
            ColumnTypes[j] = ini.readInt(CurrentProfileSection,
                                         QStringLiteral("ColType_") + QString::number(j), -1);
    // Passes the address of Rows, not a copy. Rows must stay unchanged until the model is cleared.
    PreviewModel->SetRows(&Rows, columns_, EdSkipRows->value());
    UpdateColumnCaptions();
    PreviewGrid->setEnabled(true);
}

void TFormCSVImport::UpdateColumnCaptions() {
    QStringList captions;
    // Both limits are needed: ColumnTypes can be longer than the current file is wide, after a
    // read that found more columns.
    for (size_t j = 0; j < columns_ && j < ColumnTypes.size(); ++j)
        captions << ColumnTypeCaption(ColumnTypes[j]);
    PreviewModel->SetCaptions(captions);
    PreviewColumns->Fit();
}

void TFormCSVImport::EdSkipRowsChange() {
    const int value = EdSkipRows->value();
    if (value != LastFirstRow) {
        LastFirstRow = value;
        ReloadPreview();
    }
}

void TFormCSVImport::PreviewGridFixedCellClick(int column) {
    // Remembered before the menu opens, because the menu's actions carry only the type. In test
    // mode the popup is left out, but the column is still set for BtTypeMenuClick.
    ClickedColumn = column;
    if (kit::testMode())
        return;
    TypeMenu->popup(QCursor::pos());
}

void TFormCSVImport::ShowTypeMenu(int column) {
    if (column < 0 || column >= PreviewModel->columnCount())
        return;
    ClickedColumn = column;
    PreviewGrid->selectColumn(column);
    const QHeaderView* header = PreviewGrid->horizontalHeader();
    // Opens at the lower left corner of the column's header, so the menu appears at the column
    // even when it was called by key.
    TypeMenu->popup(header->mapToGlobal(
        QPoint(header->sectionViewportPosition(column), header->height())));
}

bool TFormCSVImport::eventFilter(QObject* watched, QEvent* event) {
    if (watched == PreviewGrid && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The keypad flag is removed first, so it does not count as a modifier; with Shift, Ctrl
        // or Alt held the key goes on to the grid.
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        // Enter stays the dialog's OK: no cell of the grid is edited.
        const bool opens = modifiers == Qt::NoModifier &&
                           (key->key() == Qt::Key_F2 || key->key() == Qt::Key_Space);
        if (opens && PreviewGrid->currentIndex().isValid()) {
            ShowTypeMenu(PreviewGrid->currentIndex().column());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFormCSVImport::BtTypeMenuClick(moxel::CsvColumnType code) {
    // ClickedColumn may date from a wider file or from before any read, so it is checked against
    // the types there are now. Another column with the same type is left alone.
    if (ClickedColumn >= 0 && static_cast<size_t>(ClickedColumn) < ColumnTypes.size()) {
        ColumnTypes[static_cast<size_t>(ClickedColumn)] = code;
        UpdateColumnCaptions();
    }
}

void TFormCSVImport::BtOKClick() {
    // Takes the focus out of the field being edited before its content is checked and read.
    BtOk->setFocus();
    if (!TypedNames::Confirm(this, {{AccountPicker.get(), LbAccount->text()}}))
        return;
    auto tr = [](uint32_t id, const char* english) {
        return Localization::Translate(kSection, id, QString::fromUtf8(english));
    };
    if (reading_) {
        // The preview is still being read: what OK maps is the file as the dialog now asks for
        // it, read here once more while the dialog shows that it works. The running read's
        // result is dropped.
        ++readSerial_;
        showRead(BookWork::Run<PreviewRead>(
                     this, [request = readRequest()](std::atomic<int>&) { return read(request); }),
                 false);
    }
    if (!ReadRefusal.isEmpty()) {
        ImportCommit::ShowProblem(this,
                                  tr(19021, "Import failed") + QStringLiteral("\n") + ReadRefusal);
        return;
    }
    // Also true for an empty list, so a file that gave no columns ends here with the hint and not
    // with an empty import.
    if (std::all_of(ColumnTypes.begin(), ColumnTypes.end(),
                    [](moxel::CsvColumnType t) { return t == moxel::CsvColumn::kNone; })) {
        kit::MessageBox::show(this, {kit::Icon::Information,
                                     QString(),
                                     tr(19034, "Click on the caption to set column type"),
                                     QString(),
                                     {kit::Ok},
                                     kit::Ok});
        return;
    }
    const int64_t defaultAccount = AccountPicker->Account.id();
    // A previous OK whose preview was turned down leaves its transactions here; they are released
    // before the new ones are made.
    kit::freeLater(std::make_shared<std::vector<moxel::Transaction>>(std::move(Transactions)));
    Transactions.clear();
    const QString separatorText = CBDecimalSeparator->currentText();
    // A character outside Latin-1 becomes 0 here, and the capture below turns that into '.', as it
    // is for empty text.
    const char separator =
        separatorText.isEmpty() ? '.' : static_cast<char>(separatorText.front().toLatin1());
    // Mapping many rows and resolving them against the books' accounts and categories takes
    // seconds: on a worker, the resolving under the store's read lock, while this dialog shows
    // the count and a Cancel. Rows stay as they are meanwhile: a read still running was
    // superseded above, and the dialog is disabled until Run returns.
    struct Converted {
        bool mapped = false;
        std::vector<moxel::Transaction> transactions;
        moxel::ImportProblems problems;
    };
    const int firstRow = EdSkipRows->value();
    // The rows mapped and the records made count half each.
    struct Counts {
        // Shared between the worker, which counts up, and the dialog, which reads; atomics let
        // them do so without a lock.
        std::atomic<size_t> mapped{0}, converted{0};
    };
    const auto counts = std::make_shared<Counts>();
    const size_t rows = Rows.size();
    BookWork::Stoppable count;
    count.caption = tr(19025, "Transactions:") + QStringLiteral(" %1 / %2");
    count.total = static_cast<int64_t>(rows);
    // Every row is counted once when mapped and once when converted. With 1000 rows, 1000 mapped
    // and 500 converted, this gives 1500 / 2 = 750 of 1000.
    count.done = [counts] {
        return static_cast<int64_t>((counts->mapped.load() + counts->converted.load()) / 2);
    };
    // The same halving on a scale of 1000: 1500 * 500 / 1000 = 750. The test for 0 rows avoids a
    // division by zero.
    count.thousandths = [counts, rows] {
        return rows == 0 ? -1
                         : static_cast<int>((counts->mapped.load() + counts->converted.load()) *
                                            500 / rows);
    };
    // The formats, types and account are captured by value on the window's thread. Rows is
    // captured by reference to spare a copy of a large file, which is possible because Run does
    // not return before the worker is done.
    Converted converted = BookWork::Run<Converted>(
        this,
        [document = document_, &rows = Rows, types = ColumnTypes, firstRow,
         date = CBDateFormat->currentText().toStdString(),
         time = CBTimeFormat->currentText().toStdString(), separator = separator ? separator : '.',
         problems = ReadProblems, defaultAccount, counts, stop = count.stop](std::atomic<int>&) {
            Converted result;
            // Starts from the problems found while reading, so the preview gets those together
            // with the ones from mapping and converting.
            result.problems = problems;
            std::vector<moxel::ImportRecord> records;
            if (!moxel::CsvRowsToImportRecords(rows, types, firstRow, date, time, separator,
                                               records, result.problems,
                                               {&counts->mapped, stop.get()}))
                return result;
            result.mapped = true;
            // Stopping here avoids waiting for the store's lock when the user has already
            // cancelled.
            if (stop->load())
                return result;
            const auto lock = document->storage->readLock();
            result.transactions = moxel::CsvRecordsToTransactions(
                std::move(records), defaultAccount, *document->importer, *document->accounts,
                {&counts->converted, stop.get()});
            return result;
        },
        count);
    // Must come before the test of mapped: a cancel during mapping can also leave mapped false,
    // and it would then be reported as a failed import.
    if (count.stop->load()) {
        // Cancelled: nothing of it stays.
        document_->importer->discard();
        return;
    }
    // Nothing is discarded here, since the importer comes into play only in the conversion after
    // mapping.
    if (!converted.mapped) {
        ImportCommit::ShowProblem(this, tr(19021, "Import failed"));
        return;
    }
    Transactions = std::move(converted.transactions);
    const moxel::ImportProblems& problems = converted.problems;
    // Checked before the preview, so the user does not go through the rows of an import that may
    // not be stored. A text that is not empty is the reason, and the dialog stays open.
    if (const QString problem = ImportCommit::RightsProblem(*document_, Transactions, kSection);
        !problem.isEmpty()) {
        document_->importer->discard();
        ImportCommit::ShowProblem(this, problem);
        return;
    }
    TFormImportPreview preview(this);
    // Turning the preview down returns to this dialog with its settings intact, so the columns can
    // be corrected and OK pressed again.
    if (!preview.Execute(document_, Transactions, CBDuplicates->isChecked(), problems)) {
        document_->importer->discard();
        return;
    }
    // The settings have proved usable once the preview is accepted, so they are kept under the
    // name in the box even if storing fails afterwards.
    BtSaveProfileClick();
    size_t stored = 0;
    // On failure the dialog stays open and neither the completion message nor accept follows.
    if (!ImportCommit::Store(this, *document_, Transactions, defaultAccount,
                             moxel::Import::SplitTexts::kFromLastLine, kSection, stored))
        return;
    ImportCommit::ShowComplete(this, kSection, stored);
    accept();
}

// Accepting and rejecting both end here, so window state and profile names are kept on Cancel too.
void TFormCSVImport::done(int result) {
    // A closed dialog shows no read that ends later (nor its refusal).
    ++readSerial_;
    setReading(false);
    kit::IniFile& ini = AppSettings::GetIniFile();
    ini.writeInt(kSection, u"windowMaximazed", isMaximized() ? 1 : 0);
    // The size is saved only for a normal window. A maximized one is recorded by the flag above,
    // which Execute reads, so its full-screen size does not replace the normal one.
    if (windowState() == Qt::WindowNoState)
        kit::WindowGeometry::save(*this, ini, kSection);
    int i = 0;
    // Every write rewrites the file: only the names whose place changed are written.
    for (const QString& name : ProfileNames) {
        const QString key = QStringLiteral("ProfileName_") + QString::number(i++);
        // An absent key reads as empty and differs from the name, so a newly added profile is
        // written here as well.
        if (ini.readString(kSection, key, {}) != name)
            ini.writeString(kSection, key, name);
    }
    QDialog::done(result);
}
