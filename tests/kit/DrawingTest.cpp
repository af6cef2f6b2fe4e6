/*
 * Checks the kit's drawing helpers in two ways. Geometry and text helpers are called with plain
 * rectangles and numbers, and their results compared with values worked out by hand. Painters draw
 * on a small in-memory canvas of one known colour, after which single pixels are compared with the
 * colour the theme gives at that moment. Style and image lists are global state shared by the
 * painters, so a test sets what it needs before drawing and cleanup puts back the light style and
 * no images.
 */
#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QToolButton>
#include <functional>

#include "kit/Drawing.h"
#include "kit/ImageList.h"
#include "kit/Theme.h"

namespace {

// A canvas filled with one colour, to see what a painter changed.
QImage canvas(QSize size, QColor fill = Qt::white) {
    // RGB32 has no transparency, so a pixel the painter left alone still equals the fill, and two
    // whole canvases can be compared directly.
    QImage image(size, QImage::Format_RGB32);
    image.fill(fill);
    return image;
}

QColor at(const QImage& image, int x, int y) {
    return image.pixelColor(x, y);
}

// Resolves the colour against the application palette at the time of the call, so expected values
// have to be computed after ApplyStyle, not kept from before it.
QColor theme(TColor c) {
    return kit::toQColor(c, QApplication::palette());
}

// One flat colour, so a single pixel is enough to tell which icon was drawn.
QIcon solidIcon(QColor color) {
    QPixmap pixmap(16, 16);
    pixmap.fill(color);
    return QIcon(pixmap);
}

}  // namespace

class DrawingTest : public QObject {
    Q_OBJECT

  private slots:
    // Several tests end in the dark style, and the image lists they set are local variables
    // already gone when this runs. Without the reset, a later test could draw with a list that no
    // longer exists.
    void cleanup() {
        AppSettings::ApplyStyle(false);
        Utils::SetCategoryImages(nullptr);
        Utils::SetEditLinkImages(nullptr);
        Utils::SetNamedImages(nullptr);
    }

    // The icon stays at the left edge and is centred only in height. For a height of 26 the top is
    // 20 + (26 - 16) / 2 = 25; for 25 the room of 9 gives 4. A rect lower than the icon keeps its
    // own top instead of moving the icon above it.
    void iconRect_data() {
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<int>("size");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("centred") << QRect(10, 20, 100, 26) << 16 << QRect(10, 25, 16, 16);
        QTest::newRow("odd room rounds down") << QRect(0, 0, 50, 25) << 16 << QRect(0, 4, 16, 16);
        QTest::newRow("lower than the icon") << QRect(5, 7, 50, 10) << 16 << QRect(5, 7, 16, 16);
        QTest::newRow("exact") << QRect(0, 3, 16, 16) << 16 << QRect(0, 3, 16, 16);
    }
    void iconRect() {
        QFETCH(QRect, rect);
        QFETCH(int, size);
        QFETCH(QRect, expected);
        QCOMPARE(Utils::IconRect(rect, size), expected);
    }

    // The rect is 200 wide from x = 100, so with the margin of 5 there are 195 pixels, ending at
    // 295. Right-aligned text of 50 starts at 295 - 50 = 245. Text of 400 is cut: on the left the
    // ellipsis sits at 295 - 10 = 285, on the right it sits at 100 and the text starts at 295 -
    // 400 = -105, its beginning clipped away. An image of 16 takes 1.4 * 16 = 22, leaving 173. A
    // text of exactly 195 is not cut.
    void imageTextLayout_data() {
        QTest::addColumn<int>("textWidth");
        QTest::addColumn<bool>("rightAligned");
        QTest::addColumn<int>("imageSize");
        QTest::addColumn<bool>("cut");
        QTest::addColumn<int>("ellipsisX");
        QTest::addColumn<QRect>("clip");
        QTest::addColumn<int>("textX");
        // rect {100, 0, 300, 20}: a right margin of 20 / 4 = 5; ellipsis 10 wide
        QTest::newRow("fits, left")
            << 50 << false << 0 << false << 0 << QRect(100, 0, 195, 20) << 100;
        QTest::newRow("fits, right")
            << 50 << true << 0 << false << 0 << QRect(100, 0, 195, 20) << 245;
        QTest::newRow("long, left: ends with the ellipsis")
            << 400 << false << 0 << true << 285 << QRect(100, 0, 185, 20) << 100;
        QTest::newRow("long, right: begins with the ellipsis")
            << 400 << true << 0 << true << 100 << QRect(110, 0, 185, 20) << -105;
        QTest::newRow("image moves the text by 1.4 sizes")
            << 50 << false << 16 << false << 0 << QRect(122, 0, 173, 20) << 122;
        QTest::newRow("exactly the room")
            << 195 << false << 0 << false << 0 << QRect(100, 0, 195, 20) << 100;
    }
    void imageTextLayout() {
        QFETCH(int, textWidth);
        QFETCH(bool, rightAligned);
        QFETCH(int, imageSize);
        QFETCH(bool, cut);
        QFETCH(int, ellipsisX);
        QFETCH(QRect, clip);
        QFETCH(int, textX);
        const auto layout = kit::layoutImageText(
            QRect(100, 0, 200, 20), textWidth, 10,
            rightAligned ? kit::TextAlignment::kRight : kit::TextAlignment::kLeft, imageSize);
        QCOMPARE(layout.cut, cut);
        // The ellipsis position has a meaning only for a cut text, so it is not compared in the
        // rows that fit.
        if (cut)
            QCOMPARE(layout.ellipsisX, ellipsisX);
        QCOMPARE(layout.clip, clip);
        QCOMPARE(layout.textX, textX);
    }

    void imagesAreCentredOrTopAligned() {
        // In a height of 24 the image goes to 10 + (24 - 16) / 2 = 14. In a height of 12 it does
        // not fit, and stays at the top, 10, instead of starting above the cell.
        QCOMPARE(
            kit::layoutImageText(QRect(0, 10, 100, 24), 0, 5, kit::TextAlignment::kLeft, 16).image,
            QPoint(0, 14));
        QCOMPARE(
            kit::layoutImageText(QRect(0, 10, 100, 12), 0, 5, kit::TextAlignment::kLeft, 16).image,
            QPoint(0, 10));
    }

    // At most two initials, in upper case, and longer words win over shorter ones: "of" is skipped
    // in "Bank of Lima", and "a bb ccc dddd" gives CD, not AB. Only when there are no long words,
    // as in "Al Bo Cy", do the short ones count. Extra spaces make no empty words.
    void badgeInitials_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initials");
        QTest::newRow("long words first") << "Bank of Lima"
                                          << "BL";
        QTest::newRow("short words") << "Al Bo Cy"
                                     << "AB";
        QTest::newRow("one word") << "savings"
                                  << "S";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("runs of spaces") << "  tax   office "
                                        << "TO";
        QTest::newRow("limit 2 wins over 1") << "a bb ccc dddd"
                                             << "CD";
        QTest::newRow("only the first two") << "North South East West"
                                            << "NS";
        QTest::newRow("non-ASCII") << QString::fromUtf8("ёлка палка") << QString::fromUtf8("ЁП");
    }
    void badgeInitials() {
        QFETCH(QString, name);
        QFETCH(QString, initials);
        QCOMPARE(kit::badgeInitials(name), initials);
    }

    // Widths 8 and 9 lie on either side of the point where smoothing starts; 24 and 40 show that
    // the steps grow with the width, and that the font does too.
    void badgeShapes_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("smoothingSteps");
        QTest::addColumn<int>("fontPoints");
        QTest::newRow("8 wide: no smoothing") << 8 << 0 << 6;
        QTest::newRow("9 wide: one step") << 9 << 1 << 6;
        QTest::newRow("24 wide") << 24 << 6 << 6;
        QTest::newRow("40 wide") << 40 << 12 << 8;
    }
    void badgeShapes() {
        QFETCH(int, width);
        QFETCH(int, smoothingSteps);
        QFETCH(int, fontPoints);
        const auto shape = kit::badgeShape(QRect(0, 0, width, width), Qt::red, false);
        QCOMPARE(shape.diameter, width);
        // Each step adds eight pixels: four at (±a, ±b) and four at (±b, ±a). A badge 24 wide with
        // 6 steps therefore has 48.
        QCOMPARE(int(shape.smoothing.size()), 8 * smoothingSteps);
        QCOMPARE(shape.fontPoints, fontPoints);
    }

    // Smoothing pixels are the badge colour mixed toward white on a light background and toward
    // black on a dark one.
    void badgeSmoothingMixesTowardTheBackground() {
        const QColor c(200, 100, 0);
        const auto light = kit::badgeShape(QRect(0, 0, 24, 24), c, false);
        const auto dark = kit::badgeShape(QRect(0, 0, 24, 24), c, true);
        // w = 1: s = sqrt(144 - 4) = 11.83, t = 11: pixels at C + (±2, ±11) and (±11, ±2).
        QCOMPARE(light.smoothing[0].first, QPoint(11 - 2, 11 - 11));
        // The divisor equals 1 + s - t = 1 + 11.83 - 11. Results are truncated, not rounded: green
        // is 100 + 155 / 1.83 = 184.7, stored as 184.
        QCOMPARE(light.smoothing[0].second, QColor(230, 184, 139));  // c + (255 - c) / 1.83
        QCOMPARE(dark.smoothing[0].second, QColor(90, 45, 0));       // c - c / 1.83
        // The shorter side sets the diameter. In a rect that is too wide the disc stays at the
        // left edge; in one that is too high it moves down.
        QCOMPARE(kit::badgeShape(QRect(0, 0, 30, 24), c, false).disc, QRect(0, 0, 23, 23));
        QCOMPARE(kit::badgeShape(QRect(0, 0, 24, 30), c, false).disc, QRect(0, 2, 23, 23));
    }

    void emojiTexts() {
        QCOMPARE(kit::emojiText(-0x1F604), QString::fromUtf8("\U0001F604"));
        // Two code points share one negative number, the second in the high 32 bits and the first
        // in the low ones, so the text comes out low half first. The int64_t is needed because
        // shifting a plain 32-bit int by 32 is undefined.
        const int64_t flag = -((int64_t{0x1F1F8} << 32) | 0x1F1FA);
        QCOMPARE(kit::emojiText(flag), QString::fromUtf8("\U0001F1FA\U0001F1F8"));
    }

    // Mind the order of the columns: the inputs go length, second, first, as the function takes
    // them, but the expected ends go first, then second. In the 200 pixel rect a first share of
    // 0.5 ends at 100 and a second of 0.25 at 50; 1.5 stops at the background's 200, and 0.3333
    // gives 66.66, truncated to 66.
    void progressBars_data() {
        QTest::addColumn<double>("length");
        QTest::addColumn<double>("second");
        QTest::addColumn<double>("first");
        QTest::addColumn<int>("backgroundEnd");
        QTest::addColumn<int>("firstEnd");
        QTest::addColumn<int>("secondEnd");
        QTest::newRow("budget half spent") << 1.0 << 0.25 << 0.5 << 200 << 100 << 50;
        QTest::newRow("overspent fills the background") << 1.0 << 0.0 << 1.5 << 200 << 200 << 0;
        QTest::newRow("half length") << 0.5 << 1.0 << 1.0 << 100 << 100 << 100;
        QTest::newRow("negatives count as 0") << -1.0 << -1.0 << -1.0 << 0 << 0 << 0;
        QTest::newRow("truncated") << 1.0 << 0.0 << 0.3333 << 200 << 66 << 0;
    }
    void progressBars() {
        QFETCH(double, length);
        QFETCH(double, second);
        QFETCH(double, first);
        QFETCH(int, backgroundEnd);
        QFETCH(int, firstEnd);
        QFETCH(int, secondEnd);
        const auto bars = kit::progressBars(QRect(0, 30, 200, 30), length, second, first);
        QCOMPARE(bars.background.width(), backgroundEnd);
        QCOMPARE(bars.first.width(), firstEnd);
        QCOMPARE(bars.second.width(), secondEnd);
        QCOMPARE(bars.background.top(), 40);
        // The bar takes the middle 10 of the 30 rows, 40 up to 50. The end is computed from y and
        // height because QRect::bottom() would give 49, the last row inside.
        QCOMPARE(bars.background.y() + bars.background.height(), 50);
        QCOMPARE(bars.radius, 6);
    }

    void progressBarColours() {
        for (const bool dark : {false, true}) {
            AppSettings::ApplyStyle(dark);
            QImage image = canvas({200, 30});
            QPainter p(&image);
            // The second bar covers x 0 to 50 and the first 0 to 100, on a background of 200. The
            // samples at 20, 75 and 150 below thus hit the second bar, the part of the first that
            // shows beyond it, and the bare background. The second must be painted after the first
            // to be seen at 20.
            Utils::DrawProgressBar(p, image.rect(), 1.0, 0.25, 0.5, {.border = true});
            // Draws nothing.
            Utils::DrawProgressBar(p, image.rect(), 0, 1, 1,
                                   {.border = true, .over = true, .panel = true});
            // The painter has to end before the image is read.
            p.end();
            QCOMPARE(at(image, 20, 15), theme(Utils::PositiveColor()));
            QCOMPARE(at(image, 75, 15), theme(clHighlight));
            QCOMPARE(at(image, 150, 15), theme(Utils::WindowColor()));
            QCOMPARE(at(image, 150, 10), theme(clGray));     // the border
            QCOMPARE(at(image, 150, 2), QColor(Qt::white));  // above the bars

            QImage over = canvas({200, 30});
            QPainter q(&over);
            // A first share of 1.5 fills the whole width, so x = 190, near the right end, already
            // shows the overspent colour.
            Utils::DrawProgressBar(q, over.rect(), 1.0, 0.0, 1.5, {.over = true, .panel = true});
            q.end();
            QCOMPARE(at(over, 190, 15), theme(Utils::NegativeColor()));
        }
    }

    void badgeColours() {
        QImage image = canvas({24, 24});
        QPainter p(&image);
        // An image number of 0 asks for a badge. The empty name gives it no letters, which leaves
        // the centre pixel in the plain chart colour.
        Utils::DrawEntryIcon(p, image.rect(), 0, "", 7);
        p.end();
        QCOMPARE(at(image, 12, 12), theme(Utils::ChartColor(7)));
        QCOMPARE(at(image, 0, 0), QColor(Qt::white));  // outside the disc

        QImage gray = canvas({24, 24});
        QPainter q(&gray);
        q.setPen(Qt::blue);
        Utils::DrawEntryIcon(q, gray.rect(), 0, "Bank of Lima", 1);
        QCOMPARE(q.pen().color(), QColor(Qt::blue));  // the painter's state is kept
        q.end();
        // Sampled near the left edge of the disc, away from the initials in the middle.
        QCOMPARE(at(gray, 3, 12), QColor(0x80, 0x80, 0x80));

        QImage none = canvas({24, 24});
        QPainter r(&none);
        // With the last argument 0 there is no badge at all, even though a name is given.
        Utils::DrawEntryIcon(r, none.rect(), 0, "Bank", 0);
        r.end();
        QCOMPARE(none, canvas({24, 24}));
    }

    void categoryImagesDrawOnlyWhenSet() {
        QImage without = canvas({16, 16});
        QPainter p(&without);
        Utils::DrawEntryIcon(p, without.rect(), 1, "", 0);
        p.end();
        QCOMPARE(without, canvas({16, 16}));

        kit::ImageList images(16);
        // The two images differ in colour, so picking the wrong index would show up as red.
        images.add("zero", solidIcon(Qt::red));
        images.add("one", solidIcon(Qt::green));
        Utils::SetCategoryImages(&images);
        QImage with = canvas({16, 16});
        QPainter q(&with);
        Utils::DrawEntryIcon(q, with.rect(), (int64_t{5} << 32) | 1, "", 0);  // low 32 bits
        q.end();
        QCOMPARE(at(with, 8, 8), QColor(Qt::green));
    }

    void menuItems() {
        QAction enabled("Cash"), disabled("Bank");
        disabled.setEnabled(false);
        const QFont font = QApplication::font();
        const auto background = [&](const QAction& item, bool selected) {
            // Magenta is not a colour the menu paints with, so finding it afterwards means the
            // background was left untouched.
            QImage image = canvas({120, 24}, Qt::magenta);
            QPainter p(&image);
            Utils::DrawMenuItem(item, p, image.rect(), selected, font);
            p.end();
            return at(image, 2, 2);  // in the left margin, where no text goes
        };
        QCOMPARE(background(enabled, true), theme(clHighlight));
        // A disabled item gets no highlight when selected; it looks the same as one that is not
        // selected.
        QCOMPARE(background(disabled, true), theme(Utils::PanelColor()));
        QCOMPARE(background(enabled, false), theme(Utils::PanelColor()));
        AppSettings::ApplyStyle(true);
        QCOMPARE(background(enabled, true), QColor(Qt::magenta));  // left to the style

        const int caption = QFontMetrics(font).horizontalAdvance("Cash");
        // The width is the caption's own plus 16, and the height is 24 times the scale: 36 at 1.5.
        QCOMPARE(Utils::MeasureMenuItem(enabled, font, 1.0), QSize(16 + caption, 24));
        QCOMPARE(Utils::MeasureMenuItem(enabled, font, 1.5).height(), 36);
    }

    void buttonsShowOneImageInEveryState() {
        kit::ImageList images(16);
        images.add("add", solidIcon(Qt::darkGreen));
        images.add("delete", solidIcon(Qt::darkRed));
        Utils::SetEditLinkImages(&images);
        Utils::SetNamedImages(&images);
        QToolButton speed;
        QAction edit("pick"), byIndex("pick");
        Utils::SetSpeedButtonImage(speed, "delete");
        Utils::SetEditButtonImage(edit, "add");
        Utils::SetEditButtonImageIndex(byIndex, 1);
        // Qt makes a greyed pixmap for the disabled state when an icon has only a normal one, so
        // equal images mean that each state was given the same picture.
        for (const QIcon& icon : {speed.icon(), edit.icon(), byIndex.icon()}) {
            const QImage normal = icon.pixmap(16, QIcon::Normal).toImage();
            // Needed besides the comparisons, because the empty images of a null icon would equal
            // one another.
            QVERIFY(!icon.isNull());
            QCOMPARE(icon.pixmap(16, QIcon::Disabled).toImage(), normal);
            QCOMPARE(icon.pixmap(16, QIcon::Active).toImage(), normal);
        }
        // Index 1 is the second image added, "delete", which is dark red.
        QCOMPARE(byIndex.icon().pixmap(16).toImage().pixelColor(8, 8), QColor(Qt::darkRed));
    }

    // The setting counts from Monday = 0, Qt from Monday = 1, so 5 becomes 6, Saturday. Values
    // outside 0 to 6 change nothing.
    void calendarFirstDay_data() {
        QTest::addColumn<int>("day");
        QTest::addColumn<int>("expected");
        QTest::newRow("Monday") << 0 << int(Qt::Monday);
        QTest::newRow("Saturday") << 5 << int(Qt::Saturday);
        QTest::newRow("Sunday") << 6 << int(Qt::Sunday);
        QTest::newRow("7 leaves it") << 7 << int(Qt::Wednesday);
        QTest::newRow("-1 leaves it") << -1 << int(Qt::Wednesday);
    }
    void calendarFirstDay() {
        QFETCH(int, day);
        QFETCH(int, expected);
        QCalendarWidget calendar;
        // Wednesday is not the expected result of any valid row, so a call that did nothing cannot
        // pass for one that worked.
        calendar.setFirstDayOfWeek(Qt::Wednesday);
        Utils::SetCalendarFirstDay(calendar, day);
        QCOMPARE(int(calendar.firstDayOfWeek()), expected);
        QDateEdit picker;
        // Without the popup switched on, calendarWidget() returns null.
        picker.setCalendarPopup(true);
        picker.calendarWidget()->setFirstDayOfWeek(Qt::Wednesday);
        Utils::SetPickerFirstDay(picker, day);
        QCOMPARE(int(picker.calendarWidget()->firstDayOfWeek()), expected);
        QCOMPARE(Utils::DefaultFirstDayOfWeek(), 0);
    }

    // Every painter draws something inside its cell and nothing outside it, also in a cell too
    // small for what it holds: a long caption, a wide figure; an icon in two pixels may leave
    // them blank, but never draws beside them.
    void everyPainterStaysInItsCell() {
        kit::ImageList images(16);
        images.add("edit", solidIcon(Qt::gray));
        Utils::SetEditLinkImages(&images);
        const QRect cell(20, 10, 60, 20);
        const struct {
            const char* name;
            QRect rect;
            std::function<void(QPainter&, const QRect&)> paint;
            // Rows that leave this out must draw something; the two-pixel icon alone sets it to
            // false.
            bool drawsInside = true;
        } painters[] = {
            {"a cut caption with its image", cell,
             [&](QPainter& p, const QRect& r) {
                 Utils::DrawImageText(p, r, "A long caption that is cut",
                                      kit::TextAlignment::kLeft, &images, "edit");
             }},
            {"a right-aligned figure", cell,
             [](QPainter& p, const QRect& r) {
                 Utils::DrawImageText(p, r, "1 234 567.89", kit::TextAlignment::kRight, nullptr,
                                      "");
             }},
            {"an entry with an emoji and a second line", QRect(20, 10, 120, 40),
             [](QPainter& p, const QRect& r) {
                 Utils::DrawEntryCell(p, r, 24, -0x1F604, "Groceries", 0, "Food", true);
             }},
            {"an entry with a badge", QRect(20, 10, 60, 40),
             [](QPainter& p, const QRect& r) {
                 Utils::DrawEntryCell(p, r, 24, 0, "Bank of Lima", 9, "", false);
             }},
            {"an icon in two pixels", QRect(20, 10, 2, 2),
             [](QPainter& p, const QRect& r) { Utils::DrawEntryIcon(p, r, -0x1F604, "", 0); },
             false},
        };
        for (const bool dark : {false, true}) {
            AppSettings::ApplyStyle(dark);
            for (const auto& painter : painters) {
                // The canvas is larger than the cells on every side, so paint that spills over
                // lands on pixels that are counted.
                QImage image = canvas({200, 80}, Qt::magenta);
                {
                    QPainter p(&image);
                    p.setPen(Qt::black);
                    painter.paint(p, painter.rect);
                }
                // Each pixel that is no longer magenta counts once, for the cell or for its
                // surroundings. A painter that drew nothing would pass the outside check, which is
                // why the inside is counted too.
                int inside = 0, outside = 0;
                for (int y = 0; y < image.height(); ++y)
                    for (int x = 0; x < image.width(); ++x)
                        if (at(image, x, y) != QColor(Qt::magenta))
                            ++(painter.rect.contains(x, y) ? inside : outside);
                QVERIFY2(inside > 0 || !painter.drawsInside, painter.name);
                QVERIFY2(outside == 0, painter.name);
            }
        }
    }
};

QTEST_MAIN(DrawingTest)
#include "DrawingTest.moc"
