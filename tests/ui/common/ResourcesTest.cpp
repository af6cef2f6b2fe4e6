/*
 * Checks the program's icons by drawing them and looking at the pixels, so a picture that is named
 * but empty, or too close to its background, fails. A fresh resource form is built for each test,
 * and its pictures are reached through its collections, through its static lookup by name and
 * through the Utils getters. The appearance is shared by the whole application, so tests that
 * switch to dark rely on the cleanup to switch back.
 */
#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QTest>

#include "kit/Drawing.h"
#include "kit/Theme.h"
#include "ui/common/ResourcesForm.h"

namespace {

// The colour that most pixels of an icon are drawn in, and how many pixels are drawn.
struct Ink {
    // Stays invalid when no pixel is counted, so look at pixels before relying on it.
    QColor color;
    int pixels = 0;
};

// Draws the icon at 36 by 36 and scans it row by row. Each counted pixel overwrites the colour, so
// the last one in the lowest drawn row decides it. A null icon gives an image without rows: the
// loops do not run, and the result is 0 pixels.
Ink inkOf(const QIcon& icon, QIcon::Mode mode = QIcon::Normal) {
    const QImage image =
        icon.pixmap(QSize(36, 36), mode).toImage().convertToFormat(QImage::Format_ARGB32);
    Ink ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Alpha runs from 0 to 255: a pixel of 100 is left out and one of 101 counts, which
            // keeps the faint edges of smoothed lines from setting the colour.
            if (c.alpha() > 100) {
                ++ink.pixels;
                ink.color = c;
            }
        }
    return ink;
}

}  // namespace

class ResourcesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TFormResources> resources;

  private slots:
    void init() { resources = std::make_unique<TFormResources>(); }
    void cleanup() {
        resources.reset();
        // Runs after a failed test too, so a check that stops a test in the dark appearance does
        // not leave it to the next one.
        AppSettings::ApplyStyle(false);
    }

    void theCollectionHoldsTheNamedIconsInOrder() {
        const QStringList expected = {"transactions",
                                      "categories",
                                      "calendar",
                                      "reports",
                                      "loans",
                                      "budget",
                                      "sync",
                                      "add-transaction",
                                      "clock",
                                      "add",
                                      "currency-exchange",
                                      "filter",
                                      "remove",
                                      "split",
                                      "star",
                                      "star-filled",
                                      "collapse",
                                      "expand",
                                      "swap",
                                      "calculator",
                                      "forward",
                                      "back",
                                      "clear",
                                      "settings",
                                      "eye",
                                      "bar-chart",
                                      "line-chart",
                                      "pie-chart",
                                      "uncheck-all",
                                      "check-all",
                                      "reconciled",
                                      "lock",
                                      "cleared",
                                      "help",
                                      "schedule",
                                      "view-more",
                                      "show-sidepanel",
                                      "hide-sidepanel",
                                      "cancel",
                                      "today",
                                      "search",
                                      "refresh",
                                      "logout",
                                      "document_icon",
                                      "drop-down",
                                      "home",
                                      "minus",
                                      "plus",
                                      "open-folder",
                                      "categories-small",
                                      "family",
                                      "payee",
                                      "project",
                                      "tag",
                                      "calendar-small",
                                      "tune",
                                      "credit-card",
                                      "list",
                                      "chevron-right",
                                      "chevron-left",
                                      "chevron-up",
                                      "user",
                                      "warning",
                                      "tick",
                                      "save",
                                      "search-blue",
                                      "sync-error",
                                      "area-chart",
                                      "bottom-panel",
                                      "right-panel",
                                      "profit",
                                      "share",
                                      "history",
                                      "download",
                                      "journal",
                                      "gray-checkbox-checked",
                                      "gray-checkbox-unchecked",
                                      "checkbox-checked",
                                      "checkbox-unchecked",
                                      "translation",
                                      "gear",
                                      "maintenance",
                                      "copy"};
        // Compares order as well as content: the loop below takes a name's position here as the
        // index of its picture in the collection, so a name inserted in the middle moves those
        // that follow it.
        QCOMPARE(resources->IconNames(), expected);
        QCOMPARE(resources->IconsImageCollection.count(), 83);
        for (int i = 0; i < expected.size(); ++i)
            QVERIFY2(inkOf(resources->IconsImageCollection.icon(i)).pixels > 0,
                     qPrintable(expected[i]));
        QVERIFY(TFormResources::Image("no such icon").isNull());
    }

    void theEditorsImagesAndTheDrawingHelpersAreSet() {
        QCOMPARE(resources->EditLinkImages.count(), 5);
        QVERIFY(!resources->EditLinkImages.icon("drop-down_Disabled").isNull());
        // Addresses are compared, so the getters must hand out this form's own collections. As
        // init builds a new form for each test, the pointers have to be set anew with each one.
        QCOMPARE(Utils::GetEditLinkImages(), &resources->EditLinkImages);
        // Buttons that ask for a picture by name take it from the one table.
        QCOMPARE(Utils::GetNamedImages(), &resources->IconsImageCollection);
        QCOMPARE(Utils::GetCategoryImages(), &resources->CategoriesImageCollection);
    }

    // A disabled picture can be had in two ways, by the name with _Disabled added or by drawing
    // the plain icon in Qt's disabled mode; both must end in the same colour.
    void disabledFormsAreGrey() {
        const Ink normal = inkOf(TFormResources::Image("calculator"));
        const Ink named = inkOf(TFormResources::Image("calculator_Disabled"));
        const Ink mode = inkOf(TFormResources::Image("calculator"), QIcon::Disabled);
        QVERIFY(normal.color != named.color);
        // rgb() leaves the alpha out, so the two may differ in opacity but not in colour.
        QCOMPARE(named.color.rgb(), mode.color.rgb());
        QCOMPARE(named.color.red(), named.color.green());  // grey
    }

    // The pictures of the buttons beside fields tell each button from the others, in both
    // appearances: drawn, standing out from the window's background, and none like another.
    void theFieldButtonsPicturesAreDistinctInLightAndDark() {
        const QStringList names = {"minus",  "add",  "calculator", "drop-down",
                                   "search", "copy", "cancel",     "clear"};
        for (const bool dark : {false, true}) {
            AppSettings::ApplyStyle(dark);
            const QColor window = QApplication::palette().color(QPalette::Window);
            std::vector<QImage> images;
            for (const QString& name : names) {
                const QIcon icon = TFormResources::Image(name);
                const Ink ink = inkOf(icon);
                QVERIFY2(ink.pixels > 20, qPrintable(name));
                // Lightness runs from 0 to 255: on a window of 240 the ink must lie below 160, on
                // one of 40 above 120.
                QVERIFY2(std::abs(ink.color.lightness() - window.lightness()) > 80,
                         qPrintable(QString("%1 %2").arg(name).arg(dark)));
                images.push_back(icon.pixmap(QSize(36, 36)).toImage());
            }
            // j starts after i, so no picture meets itself and each pair is compared once: 28
            // pairs for the 8 names. The list is refilled for each appearance, so light pictures
            // are not compared with dark ones.
            for (size_t i = 0; i < images.size(); ++i)
                for (size_t j = i + 1; j < images.size(); ++j)
                    QVERIFY2(images[i] != images[j],
                             qPrintable(names[int(i)] + " looks like " + names[int(j)]));
        }
    }

    void iconsFollowTheAppearance() {
        // The one icon object is kept across the switch and drawn again: it must pick its colour
        // when it is drawn, not when it is fetched, or a button that holds an icon would keep the
        // old colour.
        const QIcon icon = TFormResources::Image("budget");
        const int light = inkOf(icon).color.lightness();
        AppSettings::ApplyStyle(true);
        const int dark = inkOf(icon).color.lightness();
        QVERIFY2(dark > light, qPrintable(QString("%1 %2").arg(light).arg(dark)));
    }
};

QTEST_MAIN(ResourcesTest)
#include "ResourcesTest.moc"
