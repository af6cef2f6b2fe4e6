// The Tools menu's export and import: the export dialog follows the file type chosen, the
// import dialog the kind of file chosen (its name, else its content); every import
// ends with one notification so that the pages reload.

#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QMenu>

#include "kit/FileDialog.h"
#include "kit/MessageBox.h"
#include "kit/RegularFile.h"
#include "kit/TNotificationCenter.h"
#include "services/AppSettings.h"
#include "services/Document.h"
#include "services/FileStream.h"
#include "services/Localization.h"
#include "services/SiteTexts.h"
#include "store/AccessRights.h"
#include "transactions/ImportProblem.h"
#include "ui/common/BookWork.h"
#include "ui/common/Rights.h"
#include "ui/import/CSVExportForm.h"
#include "ui/import/CSVImportForm.h"
#include "ui/import/OFXImportForm.h"
#include "ui/import/QIFExportForm.h"
#include "ui/import/QIFImportForm.h"
#include "ui/main/MainForm.h"
#include "ui/main/PasswordForm.h"

namespace {

// BtExportClick compares lastFileType() with these numbers, which run in the order of the patterns
// in kExportFilter, so the two must change together.
enum ExportType { kExportQif = 1, kExportCsv = 2, kExportText = 3 };
// The same pairing with kImportFilter; ImportTypeOf also returns these values when it settles the
// type from the name or the content.
enum ImportType {
    kImportDatabase = 1,
    kImportQif = 2,
    kImportOfx = 3,
    kImportCsv = 4,
    kImportText = 5
};

const char* kExportFilter =
    "Quicken Interchange Format (*.qif);;Comma separated values (*.csv);;Plain text (*.txt)";
const char* kImportFilter =
    "Moxel Finance database (*.mfd);;Quicken Interchange Format (*.qif);;Open Financial "
    "Exchange (*.ofx *.qfx);;Comma separated values (*.csv);;Plain text (*.txt)";

// The kinds of entries and what a change did to one, as the action log names them.
struct EntryTypeItem {
    // In kEntryKinds this is matched against a block's entryType(); the text shown comes from
    // textId and english.
    int64_t code;
    uint32_t textId;
    const char* english;
};
constexpr EntryTypeItem kEntryKinds[] = {
    {1084, 1084, "Currency"},    {409, 409, "Account"}, {406, 406, "Category"},
    {2000, 2000, "Transaction"}, {1223, 1223, "Template"}, {415, 415, "Loan"},
    {1081, 1081, "Budget"},      {59, 59, "Filters"},    {45, 45, "User"},
};
constexpr EntryTypeItem kAdd{0, 4, "Add"};
constexpr EntryTypeItem kEdit{1, 5, "Edit"};
constexpr EntryTypeItem kDelete{2, 6, "Delete"};

void showDenied(QWidget* owner, uint32_t id, const char* english) {
    kit::MessageBox::show(owner, {kit::Icon::Error, QString(),
                                  Localization::TranslateId(id, QString::fromUtf8(english)),
                                  QString(), {kit::Ok}, kit::Ok});
}

void showFileError(QWidget* owner, moxel::DbResult result, const QString& path) {
    kit::MessageBox::show(owner, {kit::Icon::Error, QString(),
                                  Utils::GetFileErrorText(static_cast<int>(result), path),
                                  QString(), {kit::Ok}, kit::Ok});
}

// One change an import left out, as the user knows its entry: "Transaction "Rent": Delete".
QString leftOutLine(const TDocument& document, const moxel::Storage::Block& version) {
    // Starts as the bare number, so an entry type that kEntryKinds lacks still gets a readable
    // line.
    QString kind = QString::number(version.entryType());
    for (const EntryTypeItem& item : kEntryKinds)
        if (item.code == version.entryType())
            kind = Localization::TranslateId(item.textId, QString::fromUtf8(item.english));
    // The entry as this book holds it now. Its name is preferred, and the left-out version's own
    // name field serves only when there is no such entry or its name is empty.
    const auto live = document.storage->getEntry(version.entryType(), version.entryId());
    std::string name = live ? live->name() : std::string();
    if (name.empty() && version.fields.count(moxel::Field::kName) != 0)
        name = std::string(version.fields.at(moxel::Field::kName));
    // Removal is tested first, because a removed version says Delete whether or not the entry
    // exists here. Otherwise an entry present in this book means Edit and an absent one means Add.
    const EntryTypeItem& action = version.status() == moxel::Status::kRemoved ? kDelete
                                  : live                                   ? kEdit
                                                                           : kAdd;
    // Without a name the quotes are dropped too: a nameless new budget reads "Budget: Add", a
    // named account "Account "Cash": Edit".
    return kind + (name.empty() ? QString() : QStringLiteral(" \"%1\"").arg(QString::fromStdString(name))) +
           QStringLiteral(": ") +
           Localization::TranslateId(action.textId, QString::fromUtf8(action.english));
}

// Merges another book as the logged-in user's own change, read and merged on a worker while the
// window shows the work; then says what was left out for want of the user's rights.
void importBook(QWidget* owner, const std::shared_ptr<TDocument>& document, const QString& path,
                const QString& password) {
    // Carries both results of the worker back in one value, since the sync part is written there
    // but finished by the caller.
    struct Imported {
        moxel::MergeResult merged;
        TDocument::SyncPart part;
    };
    // The lambda captures the shared pointer, path and password by value, so the work holds its
    // own copies and keeps the document alive.
    const Imported imported = BookWork::Run<Imported>(
        owner, [document, path, password](std::atomic<int>& progress) {
            Imported done;
            done.merged = document->ImportFile(path, password, &progress);
            // The sync part is written only after a successful merge. On failure it stays
            // default-constructed, and the check after Run returns before anything uses it.
            if (done.merged.code == moxel::DbResult::Ok)
                done.part = document->WriteSyncPart();
            return done;
        });
    if (imported.merged.code != moxel::DbResult::Ok)
        return showFileError(owner, imported.merged.code, path);
    document->FinishSyncExport(imported.part);
    const std::vector<moxel::Storage::BlockPtr>& leftOut = imported.merged.leftOut;
    if (leftOut.empty())
        return;
    QString details;
    // At most kShownImportProblems lines are listed and the rest become one closing count. Were
    // the limit 20, 23 left-out changes would give 20 lines and a remark about the other 3.
    for (size_t i = 0; i < leftOut.size() && i < moxel::kShownImportProblems; ++i)
        details += leftOutLine(*document, *leftOut[i]) + u'\n';
    if (leftOut.size() > moxel::kShownImportProblems)
        details += QString::fromStdString(
            moxel::moreImportProblems(leftOut.size() - moxel::kShownImportProblems));
    kit::MessageBox::show(
        owner, {kit::Icon::Warning, QString(),
                Localization::TranslateId(
                    67300, QStringLiteral("%1 changes of the imported book were left out: you may "
                                          "not make them in this book."))
                    .arg(leftOut.size()),
                details.trimmed(),
                {kit::Ok},
                kit::Ok});
}

}  // namespace

// Adds the ending of the chosen type unless the name already has it in any letter case. For CSV,
// "book" becomes "book.csv", "book.CSV" stays, and "book.v2" becomes "book.v2.csv", as a different
// ending is kept and not replaced.
QString TFormMain::CompletedExportName(const QString& path, int exportType) {
    const QString added = exportType == kExportQif   ? QStringLiteral(".qif")
                          : exportType == kExportCsv ? QStringLiteral(".csv")
                                                     : QStringLiteral(".txt");
    // Only the last path component is searched, so the dot in "/my.data/book" is not taken for the
    // start of an extension.
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    // The dot stays in the extension to match the form of the added ending. A name without a dot
    // gives an empty string, which equals none of the endings.
    const QString extension = dot < 0 ? QString() : name.mid(dot);
    return extension.toUpper() == added.toUpper() ? path : path + added;
}

void TFormMain::BtExportClick() {
    if (!Document)
        return;
    if (!Rights::CheckExport(this, Document.get()))
        return;
    kit::FileRequest request;
    request.mode = kit::FileRequest::Save;
    request.folder = AppSettings::GetDataFolder();
    request.filter = QString::fromLatin1(kExportFilter);
    const QString chosen = kit::FileDialog::run(this, request);
    if (chosen.isEmpty())
        return;
    // The type comes from a static call and not from the request, so it is read straight after
    // run(), before another file dialog can be shown.
    const int type = kit::FileDialog::lastFileType();
    const QString path = CompletedExportName(chosen, type);
    if (type == kExportQif) {
        TFormQIFExport dialog(this);
        dialog.Execute(Document, path);
    } else {
        // One form writes both remaining types, told apart by the last argument: 0 for CSV, 1 for
        // text. Any type other than QIF and CSV counts as text, as it does in CompletedExportName.
        TFormCSVExport dialog(this);
        dialog.Execute(Document, path, type == kExportCsv ? 0 : 1);
    }
}

// Decides in order: a known extension, a database header, marks in the first bytes of text, and
// last the filter picked in the dialog. So "bank.qif" chosen under the CSV filter is still
// imported as QIF, without a look at its content.
int TFormMain::ImportTypeOf(const QString& path, int filterType) {
    const QString extension = QFileInfo(path).suffix().toLower();
    if (extension == u"mfd")
        return kImportDatabase;
    if (extension == u"qif")
        return kImportQif;
    if (extension == u"ofx" || extension == u"qfx")
        return kImportOfx;
    if (extension == u"csv")
        return kImportCsv;
    if (extension == u"txt")
        return kImportText;
    moxel::format::FileHeader header;
    const moxel::DbResult database = ReadFileHeader(path, header);
    // A book of an unsupported version is still a book. Returning the database type lets
    // BtImportClick read the header again and report the version, instead of passing the file to a
    // text import.
    if (database == moxel::DbResult::Ok || database == moxel::DbResult::VersionTooOld ||
        database == moxel::DbResult::VersionTooNew)
        return kImportDatabase;
    // Read only from a regular file: opening a FIFO would wait for a writer for ever.
    kit::FileRead why;
    const int fd = kit::openRegularFile(path, why);
    if (fd < 0)
        return filterType;
    QFile file;
    // Once open succeeds, AutoCloseHandle makes QFile close the descriptor on every later return.
    // If it fails, the descriptor is still ours and is closed by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return filterType;
    }
    // The first 4096 bytes are enough to tell the formats apart. An empty file matches no mark and
    // ends with the filter's type.
    const QByteArray head = file.read(4096);
    const QByteArray start = head.trimmed();
    // The OFX tag may stand after other header lines, so it is looked for anywhere in the head,
    // while OFXHEADER must be the first text after any blank space.
    if (start.startsWith("OFXHEADER") || head.contains("<OFX>") || head.contains("<ofx>"))
        return kImportOfx;
    if (start.startsWith("!Type") || start.startsWith("!Account") || start.startsWith("!Option"))
        return kImportQif;
    // CSV and plain text have no mark to recognise, so here the user's choice of filter decides.
    return filterType;
}

void TFormMain::BtImportClick() {
    if (!Document)
        return;
    // Both are needed: the import permission and the right to change this book. Either one missing
    // ends the import before a file is asked for.
    if (Document->isAccessDenied(moxel::Permission::kImport) ||
        !Rights::MayChange(Document.get())) {
        showDenied(this, 19040, "You are not allowed to import into this data base.");
        return;
    }
    kit::FileRequest request;
    request.mode = kit::FileRequest::Open;
    request.folder = AppSettings::GetDataFolder();
    request.filter = QString::fromLatin1(kImportFilter);
    const QString path = kit::FileDialog::run(this, request);
    if (path.isEmpty())
        return;
    // A typed name may be a FIFO, a device or a folder: said so before anything opens it.
    kit::FileRead why;
    // The file is opened only to test it and closed at once; the code further down opens it again
    // by path.
    if (const int fd = kit::openRegularFile(path, why); fd >= 0) {
        ::close(fd);
    } else {
        kit::MessageBox::show(
            this, {kit::Icon::Error, QString(),
                   Utils::GetFileErrorText(static_cast<int>(moxel::DbResult::CannotOpen), path),
                   QString(), {kit::Ok}, kit::Ok});
        return;
    }
    const int type = ImportTypeOf(path, kit::FileDialog::lastFileType());
    switch (type) {
        case kImportDatabase: {
            // What is no book is said so before its password is asked for.
            moxel::format::FileHeader header;
            // ImportTypeOf accepts the .mfd extension on the name alone and lets versions too old
            // or too new through, so the header is checked here. A text file renamed to
            // "notes.mfd" stops at this point.
            if (const moxel::DbResult book = ReadFileHeader(path, header);
                book != moxel::DbResult::Ok) {
                showFileError(this, book, path);
                break;
            }
            TFormPassword prompt(this);
            const TFormPassword::Answer answer = prompt.AskPassword(QString());
            // Cancelling the prompt leaves the switch and not the method, so the notification
            // below is still sent.
            if (!answer.accepted)
                break;
            importBook(this, Document, path, answer.text);
            break;
        }
        case kImportQif: {
            TFormQIFImport dialog(this);
            dialog.Execute(Document, path);
            break;
        }
        case kImportOfx: {
            TFormOFXImport dialog(this);
            dialog.Execute(Document, path);
            break;
        }
        // Takes CSV, text and any other number the filter may give; everything but CSV is passed
        // on as text.
        default: {
            TFormCSVImport dialog(this);
            dialog.Execute(Document, path, type == kImportCsv ? 0 : 1);
            break;
        }
    }
    // Reached from every branch of the switch, also after a cancelled or failed import; only the
    // early returns above skip it.
    TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
}
