// Pictures of the currency list, the currency editor and the exchange-rate table, light and
// dark, at the default size and at font size 11, written under the build folder for people to
// look at. Nothing compares them.

#include <QDir>
#include <QFileInfo>

#include "BesideProgram.h"
#include "CurrencyFixture.h"
#include "base/DayTime.h"
#include "kit/RunModal.h"
#include "kit/Theme.h"
#include "ui/currencies/CurrenciesForm.h"
#include "ui/currencies/EditCurrencyForm.h"
#include "ui/currencies/ExchangeRatesForm.h"

// The one test goes through two font sizes, two styles and three windows, which makes twelve
// pictures. picture() builds a window and runs it with a modal handler in the user's place, which
// shows the dialog, saves its image and rejects it, so Execute returns without input. Sample
// quotes are merged first, so the book has rates to show.
class CurrencyScreenshotTest : public QObject {
    Q_OBJECT
    CurrencyBook book;

    template <class Window>
    void picture(const QString& file, QSize size, std::function<void(Window&)> run) {
        // Must be set before run(), whose Execute hands the dialog over. Capturing by reference
        // holds because run() finishes inside this call.
        kit::setNextModalHandler([&](QDialog& shown) {
            // The callers pass {}, an invalid QSize, which leaves the window at its own size.
            if (size.isValid())
                shown.resize(size);
            shown.show();
            QCoreApplication::processEvents();
            shown.grab().save(file);
            return int(QDialog::Rejected);
        });
        Window window(nullptr);
        run(window);
        // A missing file also has size 0, so a failed save is caught here.
        QVERIFY2(QFileInfo(file).size() > 0, qPrintable(file));
    }

  private slots:
    void initTestCase() { static TFormResources resources; }
    void init() { book.open(); }
    void cleanup() {
        AppSettings::ApplyStyle(false);
        book.close();
    }

    void currencyScreensInLightAndDark() {
        const QDir folder(
            QString::fromStdString(moxel::test::besideProgram(MOXEL_SCREENSHOT_FOLDER).string()));
        QDir().mkpath(folder.path());
        book.doc->storage->beginAction(moxel::kActionEdit);
        QVERIFY(book.doc->currencies->mergeJson(sampleQuotes(), moxel::DayTime::today()));
        for (const int font : {10, 11}) {
            AppSettings::SetFontSize(AppSettings::GetIniFile(), font);
            for (const bool dark : {false, true}) {
                AppSettings::ApplyStyle(dark);
                // Size 10 adds nothing to the name: currencies-light.png, but
                // currencies-font11-dark.png.
                const QString suffix =
                    QString("%1%2.png").arg(font == 11 ? "-font11" : "", dark ? "-dark" : "-light");
                picture<TFormCurrencies>(folder.filePath("currencies" + suffix), {},
                                         [&](TFormCurrencies& w) { w.Execute(book.doc); });
                picture<TFormEditCurrency>(
                    folder.filePath("currency-editor" + suffix), {},
                    [&](TFormEditCurrency& w) { w.Execute(book.doc, book.euro); });
                picture<TFormExchangeRates>(folder.filePath("exchange-rates" + suffix), {},
                                            [&](TFormExchangeRates& w) { w.Execute(book.doc); });
            }
        }
    }
};

QTEST_MAIN(CurrencyScreenshotTest)
#include "CurrencyScreenshotTest.moc"
