/*
 * Imports a QIF file into an account through a modal dialog whose OK button runs the whole import
 * while the dialog stays open. BtOKClick reads the file, converts its records on a worker, checks
 * the user's rights, shows the preview, expands the long splits that were kept and stores the
 * result; Transactions carries the rows from step to step. Categories made on the way are pending
 * in the document's importer and are discarded by every exit up to and including the preview.
 * While a file is being read, reading_ is set, and reject then stops the reading instead of
 * closing.
 */
#include "ui/import/QIFImportForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <optional>
#include <stop_token>

#include "accounts/Accounts.h"
#include "kit/ButtonedEdit.h"
#include "kit/FreeLater.h"
#include "kit/IniFile.h"
#include "kit/RunModal.h"
#include "kit/Worker.h"
#include "services/AppSettings.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "services/fileio/DatePattern.h"
#include "services/fileio/ImportConversion.h"
#include "services/fileio/QifReader.h"
#include "store/Storage.h"
#include "transactions/Import.h"
#include "ui/common/BookWork.h"
#include "ui/common/FormParts.h"
#include "ui/import/ImportCommit.h"
#include "ui/import/ImportFormParts.h"
#include "ui/import/ImportPreviewForm.h"
#include "ui/pickers/AccountSearchController.h"
#include "ui/translation/TranslationButton.h"
#include "ui/pickers/TypedNames.h"

using namespace ImportFormParts;

namespace {

// The transactions a worker made of the records; not done when the worker failed.
struct Converted {
    // False in a default result, which is what a failed worker leaves. It tells a failure from a
    // file that simply holds no transactions.
    bool done = false;
    std::vector<moxel::Transaction> transactions;
};

// Used for the ini section as well as for the translated texts, so renaming it would lose sight of
// the saved options.
const QString kSection = QStringLiteral("QIFImport");

QString textOf(uint32_t id, const char* english) {
    return Localization::Translate(kSection, id, QString::fromUtf8(english));
}

}  // namespace

TFormQIFImport::TFormQIFImport(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FormQIFImport"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->setVerticalSpacing(10);
    LbAccount = NewLabel(this, "LbAccount");
    EdAccount = new kit::ButtonedEdit(this);
    EdAccount->setObjectName(QStringLiteral("EdAccount"));
    LbDecimalSeparator = NewLabel(this, "LbDecimalSeparator");
    // Must be editable: lineEdit() below returns null for a box that is not.
    CBDecimalSeparator = NewBox(this, "CBDecimalSeparator", true);
    CBDecimalSeparator->addItems({QStringLiteral("."), QStringLiteral(",")});
    // One character at most, since the reader takes a single separator; one other than the two
    // listed may be typed.
    CBDecimalSeparator->lineEdit()->setMaxLength(1);
    LbDateFormat = NewLabel(this, "LbDateFormat");
    CBDateFormat = NewBox(this, "CBDateFormat", true);
    CBDateFormat->addItems({QStringLiteral("dd/MM/yy"), QStringLiteral("MM/dd/yy"),
                            QStringLiteral("dd.MM.yyyy"), QStringLiteral("yyyy-mm-dd")});
    LbDateFormatExample = NewLabel(this, "LbDateFormatExample");
    LbCheckNum = NewLabel(this, "LbCheckNum");
    CBCheckNum = NewBox(this, "CBCheckNum", false);
    LbPayee = NewLabel(this, "LbPayee");
    LbPayee->setText(QStringLiteral("Payee"));
    CBPayee = NewBox(this, "CBPayee", false);
    LbEncoding = NewLabel(this, "LbEncoding");
    CBEncoding = NewBox(this, "CBEncoding", false);
    // The index is passed to the reader and saved in the ini file, so the order is fixed. With
    // Auto in front, the positions are one higher than in the export dialog: UTF-8 is 4 here and 3
    // there.
    CBEncoding->addItems({QStringLiteral("Auto"), QStringLiteral("ANSI"), QStringLiteral("Unicode"),
                          QStringLiteral("Big Endian Unicode"), QStringLiteral("UTF-8")});
    CBDuplicates = new QCheckBox(this);
    CBDuplicates->setObjectName(QStringLiteral("CBDuplicates"));
    CBDuplicates->setChecked(true);
    CBSkipOpeningBalance = new QCheckBox(this);
    CBSkipOpeningBalance->setObjectName(QStringLiteral("CBSkipOpeningBalance"));
    CBSkipOpeningBalance->setChecked(true);
    // The rows are split over two tables because the date example, which has no label, goes
    // between them.
    const std::pair<QLabel*, QWidget*> rows[] = {{LbAccount, EdAccount},
                                                 {LbDecimalSeparator, CBDecimalSeparator},
                                                 {LbDateFormat, CBDateFormat}};
    for (const auto& [label, control] : rows) {
        form->addRow(label, control);
        label->setBuddy(control);
    }
    form->addRow(QString(), LbDateFormatExample);
    const std::pair<QLabel*, QWidget*> more[] = {
        {LbCheckNum, CBCheckNum}, {LbPayee, CBPayee}, {LbEncoding, CBEncoding}};
    for (const auto& [label, control] : more) {
        form->addRow(label, control);
        label->setBuddy(control);
    }
    form->addRow(QString(), CBDuplicates);
    form->addRow(QString(), CBSkipOpeningBalance);
    layout->addLayout(form);
    layout->addStretch(1);
    PbReading = new QProgressBar(this);
    PbReading->setObjectName(QStringLiteral("PbReading"));
    // In thousandths, the unit of ReadProgress::permille, so readFile can pass that value on
    // unchanged.
    PbReading->setRange(0, 1000);
    PbReading->setTextVisible(false);
    PbReading->hide();
    layout->addWidget(PbReading);
    auto* bottom = new QHBoxLayout;
    BtOk = new QPushButton(this);
    BtOk->setObjectName(QStringLiteral("BtOk"));
    BtOk->setDefault(true);
    BtCancel = new QPushButton(this);
    BtCancel->setObjectName(QStringLiteral("BtCancel"));
    BtTranslation = TranslationButton::New(
        this, kSection, [this] { ApplyTexts(); }, [this] { return document_; });
    bottom->addWidget(BtTranslation);
    bottom->addStretch(1);
    bottom->addWidget(BtOk);
    bottom->addWidget(BtCancel);
    layout->addLayout(bottom);
    // Not connected to accept: BtOKClick closes the dialog itself, and only after the transactions
    // are stored.
    connect(BtOk, &QPushButton::clicked, this, &TFormQIFImport::BtOKClick);
    // The call is virtual, so the override at the end runs, as it does for Escape and for closing
    // the window.
    connect(BtCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(CBDateFormat, &QComboBox::currentTextChanged, this,
            &TFormQIFImport::CBDateFormatChange);
    resize(468, 378);
    QFont f = font();
    f.setPointSize(AppSettings::GetFontSize(AppSettings::GetIniFile()));
    setFont(f);
}

// Moving the vector hands over its buffer without copying a transaction, so almost nothing is left
// to destroy here.
TFormQIFImport::~TFormQIFImport() {
    // The transactions of a large file take long to free: not on the window's thread.
    kit::freeLater(std::make_shared<std::vector<moxel::Transaction>>(std::move(Transactions)));
}

void TFormQIFImport::ApplyTexts() {
    BtTranslation->setToolTip(Localization::TranslateId(644, QStringLiteral("Translation")));
    BtTranslation->setAccessibleName(BtTranslation->toolTip());
    // Texts shown only later, asked for now so that the translation editor lists them.
    textOf(19021, "Import failed");
    textOf(19020, "Import complete");
    textOf(19026, "Transactions imported:");
    textOf(19031, "Opening balance");
    PbReading->setAccessibleName(textOf(19053, "Reading the file"));
    BtOk->setText(textOf(1, "OK"));
    BtCancel->setText(textOf(2, "Cancel"));
    setWindowTitle(textOf(19023, "Import from QIF"));
    LbAccount->setText(textOf(409, "Account"));
    LbDateFormat->setText(textOf(18026, "Date format"));
    LbCheckNum->setText(textOf(18028, "Check number"));
    LbEncoding->setText(textOf(18029, "Encoding"));
    LbDecimalSeparator->setText(textOf(18030, "Decimal separator"));
    // Only Auto is translated, the rest being names of encodings. Replacing an item's text keeps
    // the selection.
    CBEncoding->setItemText(0, textOf(19015, "Auto"));
    CBDuplicates->setText(textOf(19024, "Detect duplicates"));
    CBSkipOpeningBalance->setText(textOf(19030, "Skip opening balance"));
    NameControls(*this);
}

// Updates the sample date whenever the pattern is edited, which lets the user compare it with the
// dates in the file.
void TFormQIFImport::CBDateFormatChange() {
    LbDateFormatExample->setText(QString::fromStdString(moxel::FormatDateByPattern(
        moxel::DayTime::toDateTime(moxel::DayTime()), CBDateFormat->currentText().toStdString())));
}

// True means that the import is already stored, since BtOKClick does all the work before it
// accepts the dialog.
bool TFormQIFImport::Execute(std::shared_ptr<TDocument> document, const QString& path) {
    ApplyTexts();
    path_ = path;
    document_ = std::move(document);
    AccountPicker = std::make_unique<TAccountSearchController>(
        EdAccount, nullptr, document_, document_->accounts->defaultAccountId());
    // The field boxes must be filled before their saved positions are read below, as an index can
    // only be selected among existing entries.
    FillFieldBox(*CBCheckNum, *document_, kSection, false, QStringLiteral("Comment"));
    FillFieldBox(*CBPayee, *document_, kSection, true, QStringLiteral("Comment"));
    kit::IniFile& ini = AppSettings::GetIniFile();
    CBDateFormat->setCurrentText(
        ini.readString(kSection, u"DateFormat", CBDateFormat->currentText()));
    ReadIndex(*CBCheckNum, ini, kSection, QStringLiteral("CheckNumType"), 2);
    // The default of 5 is the same entry that BtOKClick tests when it chooses the split texts; the
    // two numbers must change together.
    ReadIndex(*CBPayee, ini, kSection, QStringLiteral("PayeeType"), 5);
    CBDuplicates->setChecked(ini.readInt(kSection, u"DetectDuplicates", 1) == 1);
    CBSkipOpeningBalance->setChecked(ini.readInt(kSection, u"SkipOpeningBalance", 1) == 1);
    CBDecimalSeparator->setCurrentText(
        ini.readString(kSection, u"DecimalSeparator", CBDecimalSeparator->currentText()));
    ReadIndex(*CBEncoding, ini, kSection, QStringLiteral("Encoding"), CBEncoding->currentIndex());
    // Called directly because no signal comes when the saved pattern equals the one already shown,
    // and the example would stay empty.
    CBDateFormatChange();
    EdAccount->setFocus();
    return kit::runModal(*this) == QDialog::Accepted;
}

// The keys and the meaning of the values must match what Execute reads. The chosen account is not
// saved.
void TFormQIFImport::writeOptions() {
    kit::IniFile& ini = AppSettings::GetIniFile();
    ini.writeString(kSection, u"DateFormat", CBDateFormat->currentText());
    ini.writeInt(kSection, u"CheckNumType", CBCheckNum->currentIndex());
    ini.writeInt(kSection, u"PayeeType", CBPayee->currentIndex());
    ini.writeInt(kSection, u"DetectDuplicates", CBDuplicates->isChecked() ? 1 : 0);
    ini.writeInt(kSection, u"SkipOpeningBalance", CBSkipOpeningBalance->isChecked() ? 1 : 0);
    ini.writeString(kSection, u"DecimalSeparator", CBDecimalSeparator->currentText());
    ini.writeInt(kSection, u"Encoding", CBEncoding->currentIndex());
}

// Every early return leaves the dialog open with its options, so the user can change something and
// press OK again. Each attempt must therefore start clean and leave no pending categories behind.
void TFormQIFImport::BtOKClick() {
    // Takes the focus out of the account field, which Enter alone would not do, so that its input
    // is finished before it is confirmed.
    BtOk->setFocus();
    if (!TypedNames::Confirm(this, {{AccountPicker.get(), LbAccount->text()}}))
        return;
    // Drops the rows of an earlier attempt, for example one whose preview was cancelled.
    Transactions.clear();
    const int64_t accountId = AccountPicker->Account.id();
    // An id of 0 means that no account is chosen, and there is nothing to import into without one.
    if (accountId == 0) {
        ImportCommit::ShowProblem(
            this, Localization::Translate(kSection, 19042,
                                          QStringLiteral("Choose the account to import into.")));
        return;
    }
    moxel::QifFileContent content;
    const moxel::FileStatus read = readFile(content);
    // Whatever an earlier attempt left pending goes with a read that did not end.
    if (!read.ok())
        document_->importer->discard();
    // Stopping was requested, so no message is shown; this has to follow the discard above and
    // precede the general failure message.
    if (read.code == moxel::FileStatus::kStopped)
        return;
    if (!read.ok()) {
        ImportCommit::ShowProblem(this, textOf(19021, "Import failed") + QStringLiteral("\n") +
                                            QString::fromStdString(read.message));
        return;
    }
    // Kept apart from the records, which the worker consumes, because the preview shows the
    // problems later.
    moxel::ImportProblems problems = std::move(content.problems);
    moxel::QifImportOptions options;
    options.accountId = accountId;
    options.checkNumber = CBCheckNum->currentIndex();
    options.payee = CBPayee->currentIndex();
    options.skipOpeningBalance = CBSkipOpeningBalance->isChecked();
    // Translated here, before the work starts, so the worker only receives finished text.
    options.openingBalanceDescription = textOf(19031, "Opening balance").toStdString();
    // A file may hold a million lines: they become transactions on a worker while the dialog
    // shows how far it is, and the records are freed there. A split too long to preview line by
    // line stays as it was read until the import is confirmed. Only a file read to its end makes
    // categories; they are dropped with the preview or the refusal below.
    std::vector<moxel::QifLongSplit> longSplits;
    // The worker uses locals by reference. That holds because Run hands back the result here,
    // before any of them goes out of scope.
    Converted converted = BookWork::Run<Converted>(
        this, [document = document_, &content, &options, &longSplits](std::atomic<int>& progress) {
            // One lock covers both steps, so the categories and the transactions are made from the
            // same state of the book.
            const auto lock = document->storage->readLock();
            moxel::MakeQifCategories(*document->importer, content.categoryNames);
            return Converted{true, moxel::QifRecordsToTransactions(
                                       std::move(content.records), options, *document->importer,
                                       *document->accounts, longSplits, &progress)};
        });
    if (!converted.done) {
        document_->importer->discard();
        ImportCommit::ShowProblem(this, textOf(19021, "Import failed"));
        return;
    }
    Transactions = std::move(converted.transactions);
    // The head is an index into Transactions, valid only while the vector is as the conversion
    // left it, so this comes before the preview. A split of 5000 lines appears there as one row
    // reading "5000 split lines".
    for (const moxel::QifLongSplit& split : longSplits)
        Transactions[split.head].description =
            textOf(19054, "%1 split lines").arg(split.lines.size()).toStdString();
    // Checked before the preview, so the user does not work through rows that could not be stored.
    // An empty text means there is no objection.
    if (const QString problem = ImportCommit::RightsProblem(*document_, Transactions, kSection);
        !problem.isEmpty()) {
        document_->importer->discard();
        ImportCommit::ShowProblem(this, problem);
        return;
    }
    TFormImportPreview preview(this);
    if (!preview.Execute(document_, Transactions, CBDuplicates->isChecked(), problems)) {
        document_->importer->discard();
        return;
    }
    // Saved only after the preview is confirmed: an abandoned attempt does not replace the earlier
    // options, while a failed store still keeps the new ones.
    writeOptions();
    if (!longSplits.empty()) {
        // The long splits kept become the transactions of their lines only now.
        std::vector<moxel::Transaction> kept = std::move(Transactions);
        Transactions = BookWork::Run<std::vector<moxel::Transaction>>(
            this, [&kept, &longSplits](std::atomic<int>& progress) {
                std::vector<moxel::Transaction> all =
                    moxel::ExpandQifSplits(std::move(kept), longSplits, &progress);
                // The split lines are destroyed on the worker too, as there may be very many.
                // Nothing after this block may rely on them.
                longSplits = {};
                return all;
            });
    }
    size_t stored = 0;
    // Payee entry 5 selects kBlank; any other entry, such as 2, selects kFromLastLine. The number
    // depends on the order in which FillFieldBox adds its entries.
    const auto splitTexts = CBPayee->currentIndex() == 5 ? moxel::Import::SplitTexts::kBlank
                                                         : moxel::Import::SplitTexts::kFromLastLine;
    // On failure the dialog stays open; on success the count in stored goes into the closing
    // message.
    if (!ImportCommit::Store(this, *document_, Transactions, accountId, splitTexts, kSection,
                             stored))
        return;
    ImportCommit::ShowComplete(this, kSection, stored);
    accept();
}

// Waits for a worker in a nested event loop: the caller gets an ordinary return value, while the
// window keeps repainting and Cancel keeps working.
moxel::FileStatus TFormQIFImport::readFile(moxel::QifFileContent& content) {
    struct Read {
        // A worker that failed hands over a default result: a failure, never an empty success.
        moxel::FileStatus status =
            moxel::FileStatus::error(moxel::FileStatus::kCannotRead, "The file could not be read.");
        moxel::QifFileContent content;
    };
    // Shared by the worker, the timer and reject, so it lives as long as the last of them needs
    // it.
    auto progress = std::make_shared<moxel::ReadProgress>();
    // From here until the reset below, reject takes a cancel as a request to stop reading.
    reading_ = progress;
    showReading(true);
    std::optional<Read> result;
    QEventLoop loop;
    // The option values are copied into the lambda here, on the window's thread, because a worker
    // must not touch widgets.
    kit::Worker::start<Read>(
        this,
        [path = path_.toStdString(), pattern = CBDateFormat->currentText().toStdString(),
         separator = DecimalSeparator(*CBDecimalSeparator), encoding = CBEncoding->currentIndex(),
         progress](const kit::StopToken& stop) {
            // A program that ends stops the reading too.
            const std::stop_callback ending(stop, [&progress] { progress->stop = true; });
            Read read;
            read.status = moxel::ReadQifFile(path, pattern, separator, encoding, read.content,
                                             progress.get());
            return read;
        },
        [&](Read&& read) {
            // Runs from inside loop.exec() below, so the captured locals still exist.
            result = std::move(read);
            loop.quit();
        });
    QTimer tick;
    tick.setInterval(100);
    // The bar is polled ten times a second instead of being set by the worker, which may only
    // write to the shared progress.
    connect(&tick, &QTimer::timeout, this,
            [this, progress] { PbReading->setValue(progress->permille); });
    tick.start();
    // The loop ends only when the worker's result arrives, which it does while this dialog lives.
    loop.exec();
    tick.stop();
    // Cleared before the controls come back, so the next cancel closes the dialog again.
    reading_.reset();
    showReading(false);
    // The loop ends only through the callback that fills result, so it holds a value here. The
    // content is handed over even after a failure; the caller checks the status first.
    content = std::move(result->content);
    return result->status;
}

// Locks the options during a read. With OK disabled, the nested loop cannot start a second import;
// Cancel is left out because it is the way to stop. The bar returns to 0 both ways, so the next
// read starts empty.
void TFormQIFImport::showReading(bool on) {
    PbReading->setValue(0);
    PbReading->setVisible(on);
    for (QWidget* control : std::initializer_list<QWidget*>{
             EdAccount, CBDecimalSeparator, CBDateFormat, CBCheckNum, CBPayee, CBEncoding,
             CBDuplicates, CBSkipOpeningBalance, BtOk, BtTranslation})
        control->setEnabled(!on);
}

// During a read this only raises the stop flag: the worker ends, readFile returns and BtOKClick
// leaves without a message. The dialog stays open, and a second cancel closes it. Closing at once
// would destroy the dialog while readFile still waits in its loop.
void TFormQIFImport::reject() {
    if (reading_) {
        reading_->stop = true;
        return;
    }
    QDialog::reject();
}
