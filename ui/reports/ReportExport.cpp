/*
 * Helpers that turn report values into a written file and then offer to show its folder. A page
 * builds its lines from TextField and NumberField, joined by semicolons, and hands them to
 * WriteLines. After a successful write it calls AskShowFileLocation, which in test mode records
 * the folder in Opened instead of opening it.
 */
#include "ui/reports/ReportExport.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include "kit/AtomicWrite.h"
#include "kit/MessageBox.h"
#include "kit/TestMode.h"
#include "services/Localization.h"
#include "services/fileio/CsvField.h"

namespace ReportExport {

namespace {

QStringList& Opened() {
    static QStringList folders;
    return folders;
}

}  // namespace

QString WithSuffix(const QString& path, const QString& suffix) {
    return path.endsWith(suffix, Qt::CaseInsensitive) ? path : path + suffix;
}

std::string TextField(const QString& text) {
    // The formula guard runs first, so the quoting also covers whatever the guard changed in the
    // text.
    return moxel::QuoteCsvField(moxel::ProtectCsvFormula(text.toStdString()), ';');
}

std::string NumberField(const QString& text) {
    return moxel::QuoteCsvField(text.toStdString(), ';');
}

bool WriteLines(const QString& path, const std::vector<std::string>& lines) {
    QByteArray bytes("\xEF\xBB\xBF");
    for (const std::string& line : lines) {
        bytes.append(line.data(), static_cast<qsizetype>(line.size()));
        bytes.append("\r\n");
    }
    return kit::writeFileAtomic(path, bytes);
}

void AskShowFileLocation(QWidget* parent, const QString& context, const QString& path) {
    const QString question =
        Localization::Translate(context, 18022, "Export successful. Show file location?");
    if (kit::MessageBox::show(
            parent,
            {kit::Icon::Question, QString(), question, QString(), {kit::Yes, kit::No}, kit::Yes}) !=
        kit::Yes)
        return;
    const QString folder = QFileInfo(path).absolutePath();
    static bool wasTestMode = false;
    if (kit::testMode()) {
        // The list starts afresh at the first folder recorded after a call outside test mode, not
        // at the moment the mode is switched on.
        if (!wasTestMode)
            Opened().clear();
        wasTestMode = true;
        Opened() << folder;
        return;
    }
    wasTestMode = false;
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

QStringList OpenedFolders() {
    return Opened();
}

}  // namespace ReportExport
