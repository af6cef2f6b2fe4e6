// The calendar page's CSV export: income, expenses, cash flow and balance of every day of the
// period, from the report the page shows.

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include "kit/FileDialog.h"
#include "kit/MessageBox.h"
#include "services/AppSettings.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "services/fileio/CsvField.h"
#include "services/fileio/TextCodec.h"
#include "ui/calendar/CalendarFrame.h"
#include "ui/common/CsvFileName.h"
#include "ui/common/Rights.h"

namespace {

QString Tr(uint32_t id, const char* english) {
    return Localization::Translate(QStringLiteral("Calendar"), id, QString::fromUtf8(english));
}

// Every field by the one CSV rule; texts a spreadsheet would run as a formula are defused first,
// amounts are written as they are.
std::string textField(const QString& text) {
    // The guard works on the bare text and quoting comes last, so the quoting rule sees the final
    // characters. The ';' has to match the separator BtExportClick joins fields with.
    return moxel::QuoteCsvField(moxel::ProtectCsvFormula(text.toStdString()), ';');
}
std::string amountField(const QString& text) {
    return moxel::QuoteCsvField(text.toStdString(), ';');
}

}  // namespace

// Works in three stages: settle the file name, build every line in memory, write them in one call.
// Cancelling in the first stage leaves the disk untouched. The rights check stands last in the
// condition, so it runs only when there is a document and a report to export.
void TFrameCalendar::BtExportClick() {
    if (!document || report.empty() || !Rights::CheckExport(this, document.get()))
        return;
    kit::FileRequest request;
    request.mode = kit::FileRequest::Save;
    request.folder = AppSettings::GetDataFolder();
    request.fileName = ExportFileName;
    request.filter = QStringLiteral("Comma separated values (*.csv)");
    const QString chosen = kit::FileDialog::run(this, request);
    if (chosen.isEmpty())
        return;
    // From here on only the completed name counts: it is checked, remembered, written and shown.
    const QString name = CompleteCsvName(chosen);
    // The dialog asked about the name as chosen; a completed name is asked about here.
    if (name != chosen && QFileInfo::exists(name)) {
        // No is the preset button, and any answer other than Yes keeps the existing file.
        const kit::Button answer =
            kit::MessageBox::show(this, {kit::Icon::Question,
                                         QString(),
                                         Tr(18023, "%1 already exists. Do you want to replace it?")
                                             .arg(QDir::toNativeSeparators(name)),
                                         QString(),
                                         {kit::Yes, kit::No},
                                         kit::No});
        if (answer != kit::Yes)
            return;
    }
    // Stored before the write, so the next export proposes this name even if writing fails; a
    // refused replacement keeps the earlier proposal.
    ExportFileName = name;

    std::vector<std::string> lines;
    std::string header;
    // The captions stand in the order in which the loop below appends its values; a column moved
    // here has to move there too.
    for (const auto& [id, english] : {std::pair<uint32_t, const char*>{400, "Date"},
                                      {1038, "Income"},
                                      {1039, "Expenses"},
                                      {21029, "Cashflow"},
                                      {5002, "Balance"}}) {
        if (!header.empty())
            header += ';';
        header += textField(Tr(id, english));
    }
    lines.push_back(std::move(header));
    const moxel::TimeInterval& interval = document->interval;
    // The end day is included: a period of days 100 to 102 gives the header and three lines.
    for (int32_t day = interval.startDay(); day <= interval.endDay(); ++day) {
        std::string line = textField(document->FormatDate(moxel::DayTime{day, 0}));
        for (const auto value : {report.income(day), report.expenses(day), report.cashFlow(day),
                                 report.balance(day)}) {
            line += ';';
            // A day for which a row has no cell is written as a formatted zero, so each line keeps
            // its five fields. The page differs here: it shows a day without a balance as having
            // no data.
            line += amountField(document->FormatMoney(value.value_or(0), DisplayCurrency,
                                                      moxel::Currencies::Symbol::kShown));
        }
        lines.push_back(std::move(line));
    }

    const moxel::FileStatus written =
        moxel::writeTextLines(name.toStdString(), lines, moxel::TextEncoding::kUtf8);
    if (!written.ok()) {
        kit::MessageBox::show(this, {kit::Icon::Error,
                                     QString(),
                                     QString::fromStdString(written.message),
                                     QString(),
                                     {kit::Ok},
                                     kit::Ok});
        return;
    }
    const kit::Button answer =
        kit::MessageBox::show(this, {kit::Icon::Question,
                                     QString(),
                                     Tr(18022, "Export successful. Show file location?"),
                                     QString(),
                                     {kit::Yes, kit::No},
                                     kit::Yes});
    // Opens the folder, not the file: absolutePath drops the last part, so /data/x.csv leads to
    // /data.
    if (answer == kit::Yes)
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(name).absolutePath()));
}
