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
#include "ui/common/Rights.h"
#include "ui/import/CSVExportForm.h"
#include "ui/import/CSVImportForm.h"
#include "ui/import/OFXImportForm.h"
#include "ui/import/QIFExportForm.h"
#include "ui/import/QIFImportForm.h"
#include "ui/main/MainForm.h"
#include "ui/main/PasswordForm.h"

namespace {

enum ExportType { kExportQif = 1, kExportCsv = 2, kExportText = 3 };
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

void showDenied(QWidget* owner, uint32_t id, const char* english) {
    kit::MessageBox::show(owner, {kit::Icon::Error, QString(),
                                  Localization::TranslateId(id, QString::fromUtf8(english)),
                                  QString(), {kit::Ok}, kit::Ok});
}

}  // namespace

QString TFormMain::CompletedExportName(const QString& path, int exportType) {
    const QString added = exportType == kExportQif   ? QStringLiteral(".qif")
                          : exportType == kExportCsv ? QStringLiteral(".csv")
                                                     : QStringLiteral(".txt");
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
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
    const int type = kit::FileDialog::lastFileType();
    const QString path = CompletedExportName(chosen, type);
    if (type == kExportQif) {
        TFormQIFExport dialog(this);
        dialog.Execute(Document, path);
    } else {
        TFormCSVExport dialog(this);
        dialog.Execute(Document, path, type == kExportCsv ? 0 : 1);
    }
}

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
    if (database == moxel::DbResult::Ok || database == moxel::DbResult::VersionTooOld ||
        database == moxel::DbResult::VersionTooNew)
        return kImportDatabase;
    // Read only from a regular file: opening a FIFO would wait for a writer for ever.
    kit::FileRead why;
    const int fd = kit::openRegularFile(path, why);
    if (fd < 0)
        return filterType;
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return filterType;
    }
    const QByteArray head = file.read(4096);
    const QByteArray start = head.trimmed();
    if (start.startsWith("OFXHEADER") || head.contains("<OFX>") || head.contains("<ofx>"))
        return kImportOfx;
    if (start.startsWith("!Type") || start.startsWith("!Account") || start.startsWith("!Option"))
        return kImportQif;
    return filterType;
}

void TFormMain::BtImportClick() {
    if (!Document)
        return;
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
            TFormPassword prompt(this);
            const TFormPassword::Answer answer = prompt.AskPassword(QString());
            if (!answer.accepted)
                break;
            // The merge makes its own undo step, and only when it brought something.
            const moxel::DbResult result = Document->ImportFile(path, answer.text);
            if (result != moxel::DbResult::Ok)
                kit::MessageBox::show(
                    this, {kit::Icon::Error, QString(),
                           Utils::GetFileErrorText(static_cast<int>(result), path),
                           QString(), {kit::Ok}, kit::Ok});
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
        default: {
            TFormCSVImport dialog(this);
            dialog.Execute(Document, path, type == kImportCsv ? 0 : 1);
            break;
        }
    }
    TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
}
