// Pictures of the saved-filter editor (with chips, one of them of an entry that is gone) and the
// saved-filters window, light and dark, at the default size and at font size 11, written under
// the build folder for people to look at. Nothing compares them.

#include <QDir>
#include <QFileInfo>

#include "BesideProgram.h"
#include "FiltersBook.h"
#include "kit/RunModal.h"
#include "kit/Theme.h"
#include "services/AppSettings.h"
#include "ui/filters/EditFiltersForm.h"
#include "ui/filters/FiltersForm.h"

using moxel::FilterItem;
namespace Kind = moxel::FilterKind;

class FiltersScreenshotTest : public QObject {
    Q_OBJECT
    FiltersBook book;

    // Installs the handler first, then calls run, which opens the dialog. The handler shows it,
    // processes events so that it is laid out and painted, grabs it into file and closes it with
    // Rejected, so nothing is saved to the book.
    void picture(const QString& file, const std::function<void()>& run) {
        kit::setNextModalHandler([&](QDialog& shown) {
            shown.show();
            QCoreApplication::processEvents();
            shown.grab().save(file);
            return int(QDialog::Rejected);
        });
        run();
        // The size is 0 for a missing file too, so this catches both a failed save and a dialog
        // that never opened.
        QVERIFY2(QFileInfo(file).size() > 0, qPrintable(file));
    }

  private slots:
    void initTestCase() { static TFormResources resources; }
    void init() { book.open(); }
    void cleanup() {
        // The style belongs to the whole application, so the light one is put back for whatever
        // runs next.
        AppSettings::ApplyStyle(false);
        book.close();
    }

    void filterWindowsInLightAndDark() {
        const QDir folder(
            QString::fromStdString(moxel::test::besideProgram(MOXEL_SCREENSHOT_FOLDER).string()));
        QDir().mkpath(folder.path());
        // A mix of filter kinds to show different chips; 987654 is an id the book never gave out,
        // which yields the chip of an entry that is gone.
        const int64_t trips = book.saved(
            "Trips",
            {FilterItem(book.cash, Kind::kAccount), FilterItem(book.food, Kind::kCategory, 1),
             FilterItem(book.shop, Kind::kPayee), FilterItem(-1, Kind::kStatus),
             FilterItem(2, Kind::kTransactionType), FilterItem(987654, Kind::kCategory)},
            true, "Everything spent while away");
        book.saved("Groceries", {FilterItem(book.food, Kind::kCategory)}, false, "Weekly");
        book.saved("Salary", {FilterItem(1, Kind::kTransactionType)});
        // Two sizes times two styles times two windows give eight pictures.
        for (const int font : {10, 11}) {
            AppSettings::SetFontSize(AppSettings::GetIniFile(), font);
            for (const bool dark : {false, true}) {
                AppSettings::ApplyStyle(dark);
                const QString suffix =
                    QString("%1%2.png").arg(font == 11 ? "-font11" : "", dark ? "-dark" : "-light");
                picture(folder.filePath("filter-editor" + suffix), [&] {
                    TFormEditFilters editor(nullptr);
                    editor.Execute(*book.doc, trips, {});
                });
                picture(folder.filePath("saved-filters" + suffix), [&] {
                    TFormFilters window(nullptr);
                    window.Execute(book.doc);
                });
            }
        }
    }
};

QTEST_MAIN(FiltersScreenshotTest)
#include "FiltersScreenshotTest.moc"
