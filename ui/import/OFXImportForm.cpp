/*
 * Takes an OFX file from path to stored transactions in one dialog. Execute fills the controls
 * from the settings and shows the dialog; OK then runs the stages in a fixed order: read the
 * records on a worker, settle the accounts, convert the records under the storage's read lock,
 * check refusals and rights, show the preview, store. The later stages share the Transactions
 * member, which the conversion fills and the preview narrows to the checked ones. A stage that
 * fails or is cancelled returns to the open dialog, so the user can change an option and press OK
 * again.
 */
#include "ui/import/OFXImportForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "accounts/Account.h"
#include "accounts/Accounts.h"
#include "kit/ButtonedEdit.h"
#include "kit/FreeLater.h"
#include "kit/IniFile.h"
#include "kit/MessageBox.h"
#include "kit/RunModal.h"
#include "services/AppSettings.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "services/fileio/OfxReader.h"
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
    // Set to true together with the list, so a good run that made no transactions differs from a
    // failed one.
    bool done = false;
    std::vector<moxel::Transaction> transactions;
};

// Names both the settings section and the section of the translated texts, so changing it would
// lose the kept options and the translations alike.
const QString kSection = QStringLiteral("OFXImport");

QString textOf(uint32_t id, const char* english) {
    return Localization::Translate(kSection, id, QString::fromUtf8(english));
}

// One drop-down of the visible accounts per statement, "<none>" leaving it out.
std::vector<int64_t> askStatementAccounts(QWidget* owner, TDocument& document,
                                          const std::vector<moxel::ImportStatement>& statements) {
    // Gives one account id per statement, in the statements' order, with 0 for one left out:
    // account 7 and then none give 7, 0. Cancel gives an empty list.
    QDialog dialog(owner);
    dialog.setObjectName(QStringLiteral("StatementAccounts"));
    dialog.setWindowTitle(textOf(19050, "Statements of the file"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* form = new QFormLayout;
    layout->addWidget(new QLabel(textOf(19051, "Choose the account for each statement:"), &dialog));
    layout->addLayout(form);
    const auto accounts = document.accounts->listVisible();
    std::vector<QComboBox*> boxes;
    for (const moxel::ImportStatement& s : statements) {
        auto* box = new QComboBox(&dialog);
        box->addItem(textOf(19022, "<none>"), QVariant::fromValue<qlonglong>(0));
        for (const auto& account : accounts)
            box->addItem(QString::fromStdString(account->accountName),
                         QVariant::fromValue<qlonglong>(account->id()));
        // Simplifying closes the gap an empty part leaves: account 123, no type, EUR and 12
        // records give "123 EUR (12)".
        const QString caption = QString::fromStdString(s.account.accountId + " " +
                                                       s.account.accountType + " " +
                                                       s.account.currency)
                                    .simplified() +
                                QStringLiteral(" (%1)").arg(s.records);
        form->addRow(caption, box);
        box->setAccessibleName(caption);
        boxes.push_back(box);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    if (kit::runModal(dialog) != QDialog::Accepted)
        return {};
    std::vector<int64_t> chosen;
    for (QComboBox* box : boxes) chosen.push_back(box->currentData().toLongLong());
    return chosen;
}

}  // namespace

// BtOKClick asks through this member and not by calling the function, so whatever is assigned to
// it answers in the dialog's place.
TFormOFXImport::StatementAccounts TFormOFXImport::AskStatementAccounts = askStatementAccounts;

TFormOFXImport::TFormOFXImport(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FormOFXImport"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->setVerticalSpacing(10);
    LbAccount = NewLabel(this, "LbAccount");
    EdAccount = new kit::ButtonedEdit(this);
    EdAccount->setObjectName(QStringLiteral("EdAccount"));
    LbDecimalSeparator = NewLabel(this, "LbDecimalSeparator");
    CBDecimalSeparator = NewBox(this, "CBDecimalSeparator", true);
    CBDecimalSeparator->addItems({QStringLiteral("."), QStringLiteral(",")});
    CBDecimalSeparator->lineEdit()->setMaxLength(1);
    LbMemo = NewLabel(this, "LbMemo");
    LbMemo->setText(QStringLiteral("Memo"));
    CBMemo = NewBox(this, "CBMemo", false);
    LbTransactionID = NewLabel(this, "LbTransactionID");
    CBTransactionID = NewBox(this, "CBTransactionID", false);
    LbCheckNum = NewLabel(this, "LbCheckNum");
    CBCheckNum = NewBox(this, "CBCheckNum", false);
    LbPayee = NewLabel(this, "LbPayee");
    LbPayee->setText(QStringLiteral("Payee"));
    CBPayee = NewBox(this, "CBPayee", false);
    LbEncoding = NewLabel(this, "LbEncoding");
    CBEncoding = NewBox(this, "CBEncoding", false);
    // The position is what counts: the index goes to the settings and to ParseOfxFile, so the
    // entries must not be reordered.
    CBEncoding->addItems({QStringLiteral("Auto"), QStringLiteral("ANSI"), QStringLiteral("Unicode"),
                          QStringLiteral("Big Endian Unicode"), QStringLiteral("UTF-8")});
    CBDuplicates = new QCheckBox(this);
    CBDuplicates->setObjectName(QStringLiteral("CBDuplicates"));
    CBDuplicates->setChecked(true);
    const std::pair<QLabel*, QWidget*> rows[] = {
        {LbAccount, EdAccount},   {LbDecimalSeparator, CBDecimalSeparator},
        {LbMemo, CBMemo},         {LbTransactionID, CBTransactionID},
        {LbCheckNum, CBCheckNum}, {LbPayee, CBPayee},
        {LbEncoding, CBEncoding}};
    for (const auto& [label, control] : rows) {
        form->addRow(label, control);
        // A form layout sets the buddy itself just for labels it makes from text; these are made
        // beforehand, so it is set here.
        label->setBuddy(control);
    }
    form->addRow(QString(), CBDuplicates);
    layout->addLayout(form);
    layout->addStretch(1);
    auto* bottom = new QHBoxLayout;
    BtOk = new QPushButton(this);
    BtOk->setObjectName(QStringLiteral("BtOk"));
    BtOk->setDefault(true);
    BtCancel = new QPushButton(this);
    BtCancel->setObjectName(QStringLiteral("BtCancel"));
    // document_ is still null here; the second function reads it when called, not now.
    BtTranslation = TranslationButton::New(
        this, kSection, [this] { ApplyTexts(); }, [this] { return document_; });
    bottom->addWidget(BtTranslation);
    bottom->addStretch(1);
    bottom->addWidget(BtOk);
    bottom->addWidget(BtCancel);
    layout->addLayout(bottom);
    connect(BtOk, &QPushButton::clicked, this, &TFormOFXImport::BtOKClick);
    connect(BtCancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(458, 354);
    QFont f = font();
    f.setPointSize(AppSettings::GetFontSize(AppSettings::GetIniFile()));
    setFont(f);
}

TFormOFXImport::~TFormOFXImport() {
    // The transactions of a large file take long to free: not on the window's thread.
    kit::freeLater(std::make_shared<std::vector<moxel::Transaction>>(std::move(Transactions)));
}

void TFormOFXImport::ApplyTexts() {
    BtTranslation->setToolTip(Localization::TranslateId(644, QStringLiteral("Translation")));
    BtTranslation->setAccessibleName(BtTranslation->toolTip());
    // Texts shown only later, asked for now so that the translation editor lists them.
    textOf(19020, "Import complete");
    textOf(19021, "Import failed");
    textOf(19026, "Transactions imported:");
    BtOk->setText(textOf(1, "OK"));
    BtCancel->setText(textOf(2, "Cancel"));
    LbAccount->setText(textOf(409, "Account"));
    LbDecimalSeparator->setText(textOf(18030, "Decimal separator"));
    CBDuplicates->setText(textOf(19024, "Detect duplicates"));
    LbCheckNum->setText(textOf(18028, "Check number"));
    // Renames the entry in place, which keeps the chosen index when the texts are applied again
    // after a translation.
    CBEncoding->setItemText(0, textOf(19015, "Auto"));
    LbEncoding->setText(textOf(18029, "Encoding"));
    setWindowTitle(textOf(19032, "Import from OFX"));
    LbTransactionID->setText(textOf(19033, "Transaction ID"));
    NameControls(*this);
}

bool TFormOFXImport::Execute(std::shared_ptr<TDocument> document, const QString& path) {
    path_ = path;
    document_ = std::move(document);
    ApplyTexts();
    AccountPicker = std::make_unique<TAccountSearchController>(
        EdAccount, nullptr, document_, document_->accounts->defaultAccountId());
    FillFieldBox(*CBMemo, *document_, kSection, true, QStringLiteral("Comment"));
    FillFieldBox(*CBTransactionID, *document_, kSection, false, QStringLiteral("Notes"));
    FillFieldBox(*CBCheckNum, *document_, kSection, false, QStringLiteral("Notes"));
    FillFieldBox(*CBPayee, *document_, kSection, true, QStringLiteral("Comment"));
    kit::IniFile& ini = AppSettings::GetIniFile();
    CBDecimalSeparator->setCurrentText(
        ini.readString(kSection, u"DecimalSeparator", CBDecimalSeparator->currentText()));
    // A missing key counts as 1, and any number other than 1 unchecks the box.
    CBDuplicates->setChecked(ini.readInt(kSection, u"DetectDuplicates", 1) == 1);
    ReadIndex(*CBEncoding, ini, kSection, QStringLiteral("Encoding"), CBEncoding->currentIndex());
    // The boxes must be filled before this, as the kept values are positions in their lists. The
    // last number is the position for a key not yet kept.
    ReadIndex(*CBMemo, ini, kSection, QStringLiteral("Memo"), 3);
    ReadIndex(*CBTransactionID, ini, kSection, QStringLiteral("TransactionID"), 1);
    ReadIndex(*CBCheckNum, ini, kSection, QStringLiteral("CheckNumType"), 2);
    ReadIndex(*CBPayee, ini, kSection, QStringLiteral("PayeeType"), 5);
    EdAccount->setFocus();
    return kit::runModal(*this) == QDialog::Accepted;
}

// Keeps positions, not texts, for the boxes with translated entries, so a change of language
// leaves the choices valid. The keys must match those Execute reads. The account is not kept.
void TFormOFXImport::writeOptions() {
    kit::IniFile& ini = AppSettings::GetIniFile();
    ini.writeString(kSection, u"DecimalSeparator", CBDecimalSeparator->currentText());
    ini.writeInt(kSection, u"DetectDuplicates", CBDuplicates->isChecked() ? 1 : 0);
    ini.writeInt(kSection, u"Encoding", CBEncoding->currentIndex());
    ini.writeInt(kSection, u"Memo", CBMemo->currentIndex());
    ini.writeInt(kSection, u"TransactionID", CBTransactionID->currentIndex());
    ini.writeInt(kSection, u"CheckNumType", CBCheckNum->currentIndex());
    ini.writeInt(kSection, u"PayeeType", CBPayee->currentIndex());
}

void TFormOFXImport::BtOKClick() {
    // Enter presses the default button without moving the focus. Taking it here makes the field
    // being edited finish its input before its value is read.
    BtOk->setFocus();
    if (!TypedNames::Confirm(this, {{AccountPicker.get(), LbAccount->text()}}))
        return;
    Transactions.clear();
    std::vector<moxel::ImportRecord> records;
    moxel::ImportProblems problems;
    // Read on a worker: a hostile file may hold half a million broken records. A worker that
    // failed hands over a failure, never an empty success.
    struct Read {
        moxel::FileStatus status =
            moxel::FileStatus::error(moxel::FileStatus::kCannotRead, "The file could not be read.");
    };
    // The control values are copied into the job before it starts, since widgets belong to the
    // window's thread. records and problems go by reference, which works because Run hands back
    // the job's result and so returns after the job is done.
    const moxel::FileStatus read =
        BookWork::Run<Read>(this,
                            [path = path_.toStdString(),
                             separator = DecimalSeparator(*CBDecimalSeparator),
                             encoding = CBEncoding->currentIndex(), &records,
                             &problems](std::atomic<int>&) {
                                return Read{moxel::ParseOfxFile(path, separator, encoding, records,
                                                                problems)};
                            })
            .status;
    if (!read.ok()) {
        ImportCommit::ShowProblem(this, textOf(19021, "Import failed") + QStringLiteral("\n") +
                                            QString::fromStdString(read.message));
        return;
    }
    moxel::OfxImportOptions options;
    // May be 0 for no account; that is refused further down for a file with a single statement and
    // allowed when each statement gets its own.
    options.accountId = AccountPicker->Account.id();
    // The positions go to the converter as they are, so it depends on the order of the entries
    // FillFieldBox makes.
    options.memo = CBMemo->currentIndex();
    options.transactionId = CBTransactionID->currentIndex();
    options.checkNumber = CBCheckNum->currentIndex();
    options.payee = CBPayee->currentIndex();
    const auto statements = moxel::ListImportStatements(records);
    if (statements.size() > 1) {
        options.statementAccounts = AskStatementAccounts(this, *document_, statements);
        // Cancel gave an empty list, which cannot equal a count of at least 2. The user chose to
        // stop, so no message follows.
        if (options.statementAccounts.size() != statements.size())
            return;
    } else if (options.accountId == 0) {
        ImportCommit::ShowProblem(
            this, Localization::Translate(kSection, 19042,
                                          QStringLiteral("Choose the account to import into.")));
        return;
    }
    // Kept apart from problems: rows the reader left out are merely listed in the preview, while
    // one refusal by the conversion stops the whole import.
    moxel::ImportProblems refused;
    Converted converted = BookWork::Run<Converted>(
        this, [document = document_, &records, &options, &refused](std::atomic<int>& progress) {
            // Held until the conversion has returned, so that the accounts and currencies it looks
            // up do not change under it.
            const auto lock = document->storage->readLock();
            return Converted{
                true, moxel::OfxRecordsToTransactions(records, options, *document->importer,
                                                      *document->accounts, *document->currencies,
                                                      refused, &progress)};
        });
    if (!converted.done) {
        // The conversion worked with the importer, so this and each later way out up to the
        // preview's answer has it discard first.
        document_->importer->discard();
        ImportCommit::ShowProblem(this, textOf(19021, "Import failed"));
        return;
    }
    Transactions = std::move(converted.transactions);
    // All or nothing: 1 refusal among 500 records means that none of them is stored.
    if (!refused.empty()) {
        document_->importer->discard();
        kit::MessageBox::show(this, {kit::Icon::Error, textOf(19021, "Import failed"),
                                     QString::fromStdString(moxel::describeImportProblems(refused)),
                                     QString(), {kit::Ok}, kit::Ok});
        return;
    }
    // Checked before the preview, so the user does not pick rows that could not be stored anyway.
    // An empty text means no objection.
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
    // Done after the preview was confirmed, so a cancelled import leaves the kept options alone; a
    // failed Store still keeps the new ones.
    writeOptions();
    size_t stored = 0;
    if (!ImportCommit::Store(this, *document_, Transactions, options.accountId,
                             moxel::Import::SplitTexts::kFromLastLine, kSection, stored))
        return;
    // Reports the number Store gave, and not the size of the list; the message comes while the
    // dialog is still open, as accept follows.
    ImportCommit::ShowComplete(this, kSection, stored);
    accept();
}
