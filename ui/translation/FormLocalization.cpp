/*
 * Runs the translation editor from loading the texts to saving, sharing or exporting them. Execute
 * builds the rows from Localization, gives them to the model and blocks in the modal loop; after
 * OK it reads them back from the model, saves them and may start the upload. Searching and sorting
 * both go through FillGrid, which has the model show its rows anew from the search text,
 * sortColumn and sortAscending. The constructor only builds the widgets and restores the settings:
 * captions, rows and the choice between the translation and export buttons come with Execute.
 */
#include "ui/translation/FormLocalization.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableView>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "kit/AtomicWrite.h"
#include "kit/ButtonedEdit.h"
#include "kit/Drawing.h"
#include "kit/FileDialog.h"
#include "kit/IniFile.h"
#include "kit/MessageBox.h"
#include "kit/RunModal.h"
#include "kit/WindowGeometry.h"
#include "services/AppSettings.h"
#include "services/CloudClient.h"
#include "services/CloudThreads.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "ui/common/FormParts.h"
#include "ui/common/ResourcesForm.h"

namespace {

QString text(uint32_t id, const QString& english) {
    return Localization::TranslateId(id, english);
}

TFormLocalization::Uploader& uploader() {
    // One starter serves all instances of the dialog, the nested one included, until SetUploader
    // replaces it.
    static TFormLocalization::Uploader start = MoxelCloud::StartTranslationUpload;
    return start;
}

// One ".strings" value: the format reads \\, \" and \n, \r, \t escapes inside double quotes.
QString escaped(const QString& value) {
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
            case u'\\':
                out += QStringLiteral("\\\\");
                break;
            case u'"':
                out += QStringLiteral("\\\"");
                break;
            case u'\n':
                out += QStringLiteral("\\n");
                break;
            case u'\r':
                out += QStringLiteral("\\r");
                break;
            case u'\t':
                out += QStringLiteral("\\t");
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The grid of texts, edited from the keyboard as any grid: F2, Enter or a typed key edits the
// focused row's translation (the typed key is its first), Tab and Shift+Tab go on to the next or
// previous row's translation, Escape abandons the cell's edit. Enter is the grid's, in an edit
// or not, never the dialog's OK; Tab outside an edit leaves the grid.
class TranslationGrid : public QTableView {
  public:
    using QTableView::QTableView;

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        const int key = event->key();
        const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
        // While a cell is being edited the keys belong to its editor, and without a current cell
        // there is no row to edit.
        if (state() != EditingState && currentIndex().isValid()) {
            // The focus may stand on the default text in column 0, but an edit belongs in the
            // translation column of that row.
            const QModelIndex translation = currentIndex().siblingAtColumn(kTranslation);
            const QString text = event->text();
            // Backspace, Tab and Escape carry control characters as their text, which isPrint
            // rejects. Ctrl and Alt combinations are left out so that shortcuts do not start an
            // edit.
            const bool typed = !text.isEmpty() && text.at(0).isPrint() &&
                               !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
            if (enter || (key == Qt::Key_F2 && event->modifiers() == Qt::NoModifier)) {
                setCurrentIndex(translation);
                edit(translation);
                event->accept();
                return;
            }
            // Only the focus moves here. The base class then starts the edit through the
            // AnyKeyPressed trigger and passes the key on to the editor.
            if (typed)
                setCurrentIndex(translation);
        }
        QTableView::keyPressEvent(event);
        // An edit's Enter comes back here when the editor has committed: it stays in the grid.
        if (enter)
            event->accept();
    }

    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override {
        if (action != MoveNext && action != MovePrevious)
            return QTableView::moveCursor(action, modifiers);
        // After Tab or Shift+Tab in an editor the base class asks here for the next cell to edit.
        // In a grid of 3 rows, Tab in row 1 gives row 2, while Tab in row 2 would need row 3 and
        // gets an invalid index, which ends the editing instead of wrapping round.
        const int row = currentIndex().row() + (action == MoveNext ? 1 : -1);
        return row >= 0 && row < model()->rowCount() ? model()->index(row, kTranslation)
                                                     : QModelIndex();
    }

  private:
    static constexpr int kTranslation = 1;
};

}  // namespace

void TFormLocalization::SetUploader(Uploader start) {
    // An empty function would fail when called after OK, so it stands for the cloud upload
    // instead.
    uploader() = start ? std::move(start) : Uploader(MoxelCloud::StartTranslationUpload);
}

TFormLocalization::TFormLocalization(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FormLocalization"));
    setMinimumSize(600, 300);
    StringGrid = new TranslationGrid(this);
    StringGrid->setObjectName(QStringLiteral("StringGrid"));
    // The grid is the parent and so deletes the model; the dialog keeps a plain pointer.
    Model = new TranslationModel(StringGrid);
    StringGrid->setModel(Model);
    StringGrid->verticalHeader()->hide();
    StringGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    StringGrid->setSelectionBehavior(QAbstractItemView::SelectItems);
    StringGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    StringGrid->setEditTriggers(QAbstractItemView::DoubleClicked |
                                QAbstractItemView::EditKeyPressed |
                                QAbstractItemView::AnyKeyPressed);
    StringGrid->setWordWrap(false);
    // With tab navigation on, the grid would use Tab to walk through its cells and the keyboard
    // could not leave it that way.
    StringGrid->setTabKeyNavigation(false);
    StringGrid->horizontalHeader()->setSectionsClickable(true);
    StringGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // The columns are measured against the viewport, whose resize events do not pass through the
    // dialog's resizeEvent.
    StringGrid->viewport()->installEventFilter(this);
    connect(StringGrid->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &TFormLocalization::StringGridFixedCellClick);

    BtTranslation = new QToolButton(this);
    BtTranslation->setObjectName(QStringLiteral("BtTranslation"));
    BtTranslation->setAutoRaise(true);
    BtTranslation->setIcon(TFormResources::Image(QStringLiteral("translation")));
    connect(BtTranslation, &QToolButton::clicked, this, &TFormLocalization::BtTranslationClick);
    BtExport = new QToolButton(this);
    BtExport->setObjectName(QStringLiteral("BtExport"));
    BtExport->setAutoRaise(true);
    BtExport->setIcon(TFormResources::Image(QStringLiteral("share")));
    BtExport->hide();
    connect(BtExport, &QToolButton::clicked, this, &TFormLocalization::BtExportClick);
    EdSearch = new kit::ButtonedEdit(this);
    EdSearch->setObjectName(QStringLiteral("EdSearch"));
    EdSearch->setLeftButton(QStringLiteral("search"), true);
    EdSearch->setRightButton(QStringLiteral("clear"), false);
    EdSearch->setFixedWidth(150);
    connect(EdSearch, &QLineEdit::textChanged, this, &TFormLocalization::EdSearchChange);
    // Clearing changes the text, so EdSearchChange follows by itself, hides the button and refills
    // the grid.
    connect(EdSearch, &kit::ButtonedEdit::rightButtonClicked, EdSearch, &QLineEdit::clear);
    CBShare = new QCheckBox(this);
    CBShare->setObjectName(QStringLiteral("CBShare"));
    CBShare->setChecked(true);
    BtOk = FormParts::NewButton(this, QStringLiteral("BtOk"));
    // As the default button it answers an Enter that the focused widget leaves unaccepted, which
    // is why TranslationGrid accepts its own.
    BtOk->setDefault(true);
    BtCancel = FormParts::NewButton(this, QStringLiteral("BtCancel"));
    connect(BtOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(BtCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* bottom = new QHBoxLayout;
    bottom->setObjectName(QStringLiteral("BottomPanel"));
    bottom->setContentsMargins(12, 12, 12, 12);
    bottom->addWidget(BtTranslation);
    bottom->addWidget(BtExport);
    bottom->addWidget(EdSearch);
    bottom->addWidget(CBShare, 1);
    bottom->addWidget(BtOk);
    bottom->addWidget(BtCancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(StringGrid, 1);
    layout->addLayout(bottom);

    kit::IniFile& ini = AppSettings::GetIniFile();
    // sortColumn indexes the two headings in FillGrid, so whatever the file holds is forced to 0
    // or 1: 5 gives 1 and -3 gives 0. For the direction only 1 means ascending.
    sortColumn =
        ini.readInt(QString::fromLatin1(kSection), QStringLiteral("SortColumn"), 1) > 0 ? 1 : 0;
    sortAscending =
        ini.readInt(QString::fromLatin1(kSection), QStringLiteral("SortAscending"), 1) == 1;
    kit::WindowGeometry::restore(*this, ini, QString::fromLatin1(kSection), {700, 400});
    FormParts::ApplyFontSize(*this);
}

TFormLocalization::~TFormLocalization() = default;

// Kept apart from the constructor because BtTranslationClick calls it again once the nested editor
// has changed the texts.
void TFormLocalization::ApplyTexts() {
    setWindowTitle(text(644, QStringLiteral("Translation")));
    BtTranslation->setToolTip(text(644, QStringLiteral("Translation")));
    BtTranslation->setAccessibleName(BtTranslation->toolTip());
    BtOk->setText(text(1, QStringLiteral("OK")));
    BtCancel->setText(text(2, QStringLiteral("Cancel")));
    BtExport->setToolTip(text(1062, QStringLiteral("Export")));
    BtExport->setAccessibleName(BtExport->toolTip());
    EdSearch->setPlaceholderText(text(23013, QStringLiteral("Search")));
    EdSearch->setAccessibleName(EdSearch->placeholderText());
    CBShare->setText(text(646, QStringLiteral("Share with developers")));
}

void TFormLocalization::FitColumns() {
    // Whole pixels: a viewport of 601 gives two columns of 300, so together they never exceed it
    // and nothing is lost to the hidden horizontal scroll bar.
    const int half = StringGrid->viewport()->width() / 2;
    StringGrid->setColumnWidth(0, half);
    StringGrid->setColumnWidth(1, half);
}

void TFormLocalization::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    FitColumns();
}

bool TFormLocalization::eventFilter(QObject* watched, QEvent* event) {
    // The grid gets its size from the layout after the window's own resize: halve it then.
    if (watched == StringGrid->viewport() && event->type() == QEvent::Resize)
        FitColumns();
    return QDialog::eventFilter(watched, event);
}

bool TFormLocalization::Execute(const QString& context, const std::shared_ptr<TDocument>& doc) {
    context_ = context;
    // The empty context is the nested editor. It hides the button that would open a further one
    // and offers the export instead.
    BtTranslation->setVisible(!context.isEmpty());
    BtExport->setVisible(context.isEmpty());
    document = doc;
    FitColumns();
    ApplyTexts();
    Localization& store = Localization::Instance();
    std::vector<TranslationRow> rows;
    for (const uint32_t id : store.GetContextIds(context))
        rows.push_back(
            {id, store.GetBaseText(id), store.GetProgramText(id), store.GetUserText(id)});
    Model->setRows(std::move(rows));
    FillGrid(EdSearch->text().toUpper());
    FitColumns();
    StringGrid->setFocus();
    // Blocks until the dialog is closed; the rows are read back only after that.
    const int result = kit::runModal(*this);
    if (result == QDialog::Accepted) {
        Localization::TextMap edits;
        std::map<uint32_t, std::string> shared;
        for (const TranslationRow& row : Model->rows()) {
            // Each row goes into the saved map, even with an empty translation. Only a translation
            // that is filled in and differs from the shipped one is shared: with "Ja" shipped,
            // "Ja" is saved but not sent, "Jawohl" is both.
            edits[row.id] = row.userText;
            if (!row.userText.isEmpty() && row.userText != row.programText)
                shared[row.id] = row.userText.toStdString();
        }
        store.SaveFile(edits);
        if (!shared.empty() && CBShare->isChecked()) {
            // The sender is identified by the document's stamp, or by the machine when no document
            // was given.
            const int64_t id = document ? static_cast<int64_t>(document->stamp)
                                        : static_cast<int64_t>(MoxelCloud::MachineId());
            uploader()(id, store.language(), context, std::move(shared));
        }
    }
    // A maximized or minimized window would overwrite the normal size and place. The geometry is
    // stored after Cancel too.
    if (windowState() == Qt::WindowNoState)
        kit::WindowGeometry::save(*this, AppSettings::GetIniFile(), QString::fromLatin1(kSection));
    return result == QDialog::Accepted;
}

void TFormLocalization::FillGrid(const QString& filter) {
    QString headings[2] = {text(64, QStringLiteral("Default")),
                           Localization::Instance().language()};
    // Only the sorted column carries the arrow, up for ascending and down for descending.
    headings[sortColumn] += sortAscending ? QStringLiteral(" \u21E7") : QStringLiteral(" \u21E9");
    Model->setHeadings(headings[0], headings[1]);
    // The model's reset gives the columns their default widths: keep the ones they had.
    const int widths[2] = {StringGrid->columnWidth(0), StringGrid->columnWidth(1)};
    // The caller's filter counts only while the search box holds text; with an empty box it is
    // dropped.
    Model->show(EdSearch->text().isEmpty() ? QString() : filter, sortColumn, sortAscending);
    StringGrid->setColumnWidth(0, widths[0]);
    StringGrid->setColumnWidth(1, widths[1]);
    // A search without hits disables the grid, and the next fill that finds a row enables it
    // again.
    StringGrid->setEnabled(Model->shownCount() > 0);
    // The first translation is the focused cell, ready for a key.
    if (Model->shownCount() > 0)
        StringGrid->setCurrentIndex(Model->index(0, 1));
}

void TFormLocalization::StringGridFixedCellClick(int column) {
    // Starting from column 1 ascending, a click on 1 turns it to descending, and a click on 0 then
    // sorts column 0, still descending: changing the column keeps the direction.
    if (column == sortColumn)
        sortAscending = !sortAscending;
    sortColumn = column;
    kit::IniFile& ini = AppSettings::GetIniFile();
    // Written at once, so the order is remembered even when the dialog is cancelled.
    ini.writeInt(QString::fromLatin1(kSection), QStringLiteral("SortAscending"),
                 sortAscending ? 1 : 0);
    ini.writeInt(QString::fromLatin1(kSection), QStringLiteral("SortColumn"), sortColumn);
    FillGrid(EdSearch->text().toUpper());
}

void TFormLocalization::EdSearchChange() {
    EdSearch->setRightButton(QStringLiteral("clear"), !EdSearch->text().isEmpty());
    FillGrid(EdSearch->text().toUpper());
}

void TFormLocalization::BtTranslationClick() {
    // The nested editor lives on the stack, and Execute returns only once it has closed. After
    // Cancel nothing was saved, so the captions here stay as they are.
    TFormLocalization nested(this);
    if (nested.Execute(QString(), document))
        ApplyTexts();
}

QByteArray TFormLocalization::StringsFile(const std::vector<TranslationRow>& rows) {
    QByteArray out("\xEF\xBB\xBF");
    // Rows are written in the order given; BtExportClick sorts them by id beforehand.
    for (const TranslationRow& row : rows) {
        // The default text is written, not the user's translation. Id 7 with the text Say "hi"
        // gives "7" = "Say \"hi\"";
        const QString line = u'"' + QString::number(row.id) + QStringLiteral("\" = \"") +
                             escaped(row.baseText) + QStringLiteral("\";\r\n");
        out += line.toUtf8();
    }
    return out;
}

void TFormLocalization::BtExportClick() {
    kit::FileRequest request;
    request.mode = kit::FileRequest::Save;
    request.folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    request.filter = QStringLiteral("Localizable Strings (*.strings)");
    QString path = kit::FileDialog::run(this, request);
    // An empty path means no file was chosen.
    if (path.isEmpty())
        return;
    // Compared without regard to case: "a.Strings" stays as it is, while "a.txt" becomes
    // "a.txt.strings".
    if (QFileInfo(path).suffix().toUpper() != QLatin1String("STRINGS"))
        path += QStringLiteral(".strings");
    // Sorts a copy, so the order in the open grid does not change.
    std::vector<TranslationRow> rows = Model->rows();
    std::stable_sort(rows.begin(), rows.end(),
                     [](const TranslationRow& a, const TranslationRow& b) { return a.id < b.id; });
    // A failed write is reported with its path and ends the export before the question about the
    // folder.
    if (!kit::writeFileAtomic(path, StringsFile(rows))) {
        kit::MessageBox::show(
            this, {kit::Icon::Error, QString(),
                   text(87, QStringLiteral("Failed to save file")) + QStringLiteral(": ") + path,
                   QString()});
        return;
    }
    const kit::Button answer = kit::MessageBox::show(
        this, {kit::Icon::Question,
               QString(),
               text(18022, QStringLiteral("Export successful. Show file location?")),
               QString(),
               {kit::Yes, kit::No},
               kit::Yes});
    if (answer == kit::Yes)
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}
