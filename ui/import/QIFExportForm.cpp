/*
 * Collects the choices for a QIF export in a modal dialog, then writes the file once the dialog is
 * accepted. The constructor only builds and connects the controls; Execute adds what depends on
 * the book, restores the saved choices, runs the dialog, saves the choices and calls write. That
 * method reads the choices straight from the controls, queries the rows, turns them into text
 * lines and passes those to the file writer. Each Execute appends its entries to CBCheckNum, so a
 * dialog object serves one run.
 */
#include "ui/import/QIFExportForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "accounts/Accounts.h"
#include "base/FilterItem.h"
#include "kit/ButtonedEdit.h"
#include "kit/IniFile.h"
#include "kit/RunModal.h"
#include "kit/WaitCursor.h"
#include "services/AppSettings.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "services/fileio/DatePattern.h"
#include "services/fileio/QifWriter.h"
#include "store/DBSettings.h"
#include "store/Settings.h"
#include "transactions/Transactions.h"
#include "ui/common/FormParts.h"
#include "ui/import/ExportDone.h"
#include "ui/import/ImportFormParts.h"
#include "ui/pickers/AccountSearchController.h"
#include "ui/translation/TranslationButton.h"
#include "ui/treeview/TimeIntervalFrame.h"
#include "ui/pickers/TypedNames.h"

using namespace ImportFormParts;

namespace {

// Names both the ini section of the saved choices and the section of the translated texts; under
// another name the choices saved so far would no longer be found.
const QString kSection = QStringLiteral("QIFExport");

QString textOf(uint32_t id, const char* english) {
    return Localization::Translate(kSection, id, QString::fromUtf8(english));
}

}  // namespace

// No book is known yet: CBCheckNum stays empty and the labels have no text until Execute runs.
TFormQIFExport::TFormQIFExport(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FormQIFExport"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->setVerticalSpacing(10);
    LbInterval = NewLabel(this, "LbInterval");
    FrameTimeInterval1 = new TFrameTimeInterval(this);
    FrameTimeInterval1->setObjectName(QStringLiteral("FrameTimeInterval1"));
    LbAccount = NewLabel(this, "LbAccount");
    EdAccount = new kit::ButtonedEdit(this);
    EdAccount->setObjectName(QStringLiteral("EdAccount"));
    LbDateFormat = NewLabel(this, "LbDateFormat");
    // Editable, so a pattern outside the list can be typed; Execute can then restore such a
    // pattern as well.
    CBDateFormat = NewBox(this, "CBDateFormat", true);
    CBDateFormat->addItems({QStringLiteral("dd/MM/yy"), QStringLiteral("MM/dd/yy"),
                            QStringLiteral("dd.MM.yyyy"), QStringLiteral("yyyy-mm-dd")});
    LbDateFormatExample = NewLabel(this, "LbDateFormatExample");
    LbCheckNum = NewLabel(this, "LbCheckNum");
    CBCheckNum = NewBox(this, "CBCheckNum", false);
    LbEncoding = NewLabel(this, "LbEncoding");
    CBEncoding = NewBox(this, "CBEncoding", false);
    // The position in this list is what write passes to exportEncoding, and Execute selects UTF-8
    // as index 3, so the order must not change on its own.
    CBEncoding->addItems({QStringLiteral("ANSI"), QStringLiteral("Unicode"),
                          QStringLiteral("Big Endian Unicode"), QStringLiteral("UTF-8")});
    CBExportCategories = new QCheckBox(this);
    CBExportCategories->setObjectName(QStringLiteral("CBExportCategories"));
    CBExportTransactions = new QCheckBox(this);
    CBExportTransactions->setObjectName(QStringLiteral("CBExportTransactions"));
    // Only the rows above the date example go through this table; the example has no label of its
    // own and must follow the date format directly.
    const std::pair<QLabel*, QWidget*> rows[] = {{LbInterval, FrameTimeInterval1},
                                                 {LbAccount, EdAccount},
                                                 {LbDateFormat, CBDateFormat}};
    for (const auto& [label, control] : rows) {
        form->addRow(label, control);
        label->setBuddy(control);
    }
    form->addRow(QString(), LbDateFormatExample);
    form->addRow(LbCheckNum, CBCheckNum);
    LbCheckNum->setBuddy(CBCheckNum);
    form->addRow(LbEncoding, CBEncoding);
    LbEncoding->setBuddy(CBEncoding);
    form->addRow(QString(), CBExportCategories);
    form->addRow(QString(), CBExportTransactions);
    layout->addLayout(form);
    layout->addStretch(1);
    auto* bottom = new QHBoxLayout;
    BtOk = new QPushButton(this);
    BtOk->setObjectName(QStringLiteral("BtOk"));
    BtOk->setDefault(true);
    BtCancel = new QPushButton(this);
    BtCancel->setObjectName(QStringLiteral("BtCancel"));
    // The book is passed as a function because document_ is still null here; it is looked up when
    // the button needs it.
    BtTranslation = TranslationButton::New(
        this, kSection, [this] { ApplyTexts(); }, [this] { return document_; });
    bottom->addWidget(BtTranslation);
    bottom->addStretch(1);
    bottom->addWidget(BtOk);
    bottom->addWidget(BtCancel);
    layout->addLayout(bottom);
    // Enter triggers the default button without taking the focus out of the field being edited.
    // Moving the focus first lets that field finish its input before the typed account is
    // confirmed; if it is not confirmed, the dialog stays open.
    connect(BtOk, &QPushButton::clicked, this, [this] {
        BtOk->setFocus();
        if (TypedNames::Confirm(this, {{AccountPicker.get(), LbAccount->text()}}))
            accept();
    });
    connect(BtCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(CBDateFormat, &QComboBox::currentTextChanged, this,
            &TFormQIFExport::CBDateFormatChange);
    // Both boxes share one slot, which looks at the two states itself and needs no argument from
    // the signal.
    connect(CBExportCategories, &QCheckBox::toggled, this,
            &TFormQIFExport::CBExportCategoriesClick);
    connect(CBExportTransactions, &QCheckBox::toggled, this,
            &TFormQIFExport::CBExportCategoriesClick);
    resize(458, 347);
    QFont f = font();
    f.setPointSize(AppSettings::GetFontSize(AppSettings::GetIniFile()));
    setFont(f);
}

// Defined here rather than in the header, where TAccountSearchController is only declared: the
// unique_ptr needs the complete type to delete it.
TFormQIFExport::~TFormQIFExport() = default;

// Runs from Execute and again from the translation button, so it must only replace texts and leave
// the user's choices as they are.
void TFormQIFExport::ApplyTexts() {
    FrameTimeInterval1->ApplyTexts(kSection);
    BtTranslation->setToolTip(Localization::TranslateId(644, QStringLiteral("Translation")));
    BtTranslation->setAccessibleName(BtTranslation->toolTip());
    // Texts shown only later, asked for now so that the translation editor lists them.
    textOf(18022, "Export successful. Show file location?");
    textOf(18023, "Can't open file:");
    BtOk->setText(textOf(1, "OK"));
    BtCancel->setText(textOf(2, "Cancel"));
    setWindowTitle(textOf(18025, "Export to QIF"));
    LbInterval->setText(textOf(18005, "Interval"));
    LbAccount->setText(textOf(409, "Account"));
    LbDateFormat->setText(textOf(18026, "Date format"));
    LbCheckNum->setText(textOf(18028, "Check number"));
    LbEncoding->setText(textOf(18029, "Encoding"));
    // The box is empty until Execute fills it. Only entry 0 is translated; entries 1 and 2 carry
    // captions from the book's settings.
    if (CBCheckNum->count() > 0)
        CBCheckNum->setItemText(0, textOf(19022, "<none>"));
    CBExportTransactions->setText(textOf(18034, "Export transactions"));
    CBExportCategories->setText(textOf(18035, "Export categories"));
    NameControls(*this);
}

// Shows a sample date in the pattern as typed so far, so that its effect is visible before
// anything is exported.
void TFormQIFExport::CBDateFormatChange() {
    LbDateFormatExample->setText(QString::fromStdString(moxel::FormatDateByPattern(
        moxel::DayTime::toDateTime(moxel::DayTime()), CBDateFormat->currentText().toStdString())));
}

// At least one of the two parts must be chosen, as there would be nothing to export otherwise.
void TFormQIFExport::CBExportCategoriesClick() {
    BtOk->setEnabled(CBExportTransactions->isChecked() || CBExportCategories->isChecked());
}

// Returns false on cancel and also when write gives up or fails, so the caller cannot tell these
// apart.
bool TFormQIFExport::Execute(std::shared_ptr<TDocument> document, const QString& path) {
    document_ = std::move(document);
    // Placeholder for the choice of no field: ApplyTexts below gives entry 0 its text, so it has
    // to exist by then.
    CBCheckNum->addItem(QString());
    QString custom1, custom2;
    if (auto settings = document_->settings->getDBSettings()) {
        custom1 = QString::fromStdString(settings->customField1Caption);
        custom2 = QString::fromStdString(settings->customField2Caption);
    }
    // Both entries are added even when the settings are absent or a caption is empty, because the
    // index itself is the check number source: the second custom field must remain 2.
    CBCheckNum->addItem(custom1);
    CBCheckNum->addItem(custom2);
    ApplyTexts();
    AccountPicker = std::make_unique<TAccountSearchController>(
        EdAccount, nullptr, document_, document_->accounts->defaultAccountId());
    FrameTimeInterval1->Interval = document_->interval;
    FrameTimeInterval1->SetDocument(document_);
    // UTF-8 holds every text; ANSI stays a choice.
    CBEncoding->setCurrentIndex(3);
    kit::IniFile& ini = AppSettings::GetIniFile();
    // With nothing saved, the current text is kept, which is the first pattern of the list,
    // dd/MM/yy.
    CBDateFormat->setCurrentText(
        ini.readString(kSection, u"DateFormat", CBDateFormat->currentText()));
    ReadIndex(*CBCheckNum, ini, kSection, QStringLiteral("CheckNumType"),
              CBCheckNum->currentIndex());
    // Only a stored 1 ticks a box. Without stored values transactions are exported and categories
    // are not.
    CBExportTransactions->setChecked(ini.readInt(kSection, u"ExportTransactions", 1) == 1);
    CBExportCategories->setChecked(ini.readInt(kSection, u"ExportCategories", 0) == 1);
    CBDateFormatChange();
    // Called directly because setChecked emits toggled only on a change. If both values are stored
    // as 0, the boxes stay unticked as they began, no signal comes, and OK would remain enabled.
    CBExportCategoriesClick();
    EdAccount->setFocus();
    if (kit::runModal(*this) != QDialog::Accepted)
        return false;
    // Saved before writing, so the choices survive a failed export. Account, interval and encoding
    // are not saved; the encoding starts at UTF-8 on each run.
    ini.writeString(kSection, u"DateFormat", CBDateFormat->currentText());
    ini.writeInt(kSection, u"CheckNumType", CBCheckNum->currentIndex());
    ini.writeInt(kSection, u"ExportTransactions", CBExportTransactions->isChecked() ? 1 : 0);
    ini.writeInt(kSection, u"ExportCategories", CBExportCategories->isChecked() ? 1 : 0);
    return write(path);
}

bool TFormQIFExport::write(const QString& path) {
    const moxel::TextEncoding encoding = moxel::exportEncoding(CBEncoding->currentIndex());
    const int64_t accountId = AccountPicker->Account.id();
    moxel::QifExport options;
    options.datePattern = CBDateFormat->currentText().toStdString();
    const moxel::TimeInterval interval = FrameTimeInterval1->Interval;
    // Taken from the same first day that the query below starts at, so the opening date and the
    // exported rows agree.
    options.openingDate = moxel::DayTime::toDateTime(moxel::DayTime{interval.startDay(), 0});
    options.accountId = accountId;
    options.checkNumberSource = CBCheckNum->currentIndex();
    options.writeCategories = CBExportCategories->isChecked();
    options.writeTransactions = CBExportTransactions->isChecked();
    std::vector<std::string> lines;
    {
        // The inner block ends the wait cursor before any question or message below appears.
        kit::WaitCursor wait;
        // Stays empty when no account is chosen or transactions are unticked; the lines are still
        // made, so categories can be exported without an account.
        std::vector<moxel::TransactionRow> rows;
        // Only an account the user may see: the query of another selects nothing.
        if (accountId != 0 && options.writeTransactions)
            rows = document_->transactions->query(
                document_->accounts->currencyOf(accountId), interval.startDay(),
                interval.endDay(), moxel::FilterList{moxel::FilterItem(accountId, 0)},
                moxel::Transactions::Placement::kByDate);
        lines = moxel::QifFileLines(rows, options, *document_);
    }
    // Comes before the path is touched, so a refusal here leaves an existing file as it was.
    if (!ExportDone::AcceptCharacterNotHeld(this, kSection, lines, encoding))
        return false;
    const moxel::FileStatus status = moxel::writeTextLines(path.toStdString(), lines, encoding);
    if (!status.ok()) {
        ExportDone::ShowWriteError(this, kSection, path, status);
        return false;
    }
    // The file is already written at this point, so the answer does not affect the result.
    ExportDone::AskShowLocation(this, kSection, path);
    return true;
}
