/*
 * Draws entry icons, badges, cells, progress bars and menu rows, and sizes date and line fields to
 * their widest text. The functions in kit work out geometry, colours and strings from plain values
 * and need no painter; those in Utils measure with the painter's current font, pass the numbers to
 * kit and paint what comes back. Three image list pointers are the only state kept between calls:
 * they start null, so they have to be set before a button or a category icon asks for its picture.
 * The field functions at the end leave an event filter on the field that repeats the sizing later.
 */
#include "kit/Drawing.h"

#include <QAbstractButton>
#include <QAction>
#include <QCalendarWidget>
#include <QDateTimeEdit>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIconEngine>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionSpinBox>
#include <algorithm>
#include <cmath>
#include <functional>

#include "kit/ImageList.h"
#include "kit/Theme.h"

namespace {

const QString kEllipsis = QStringLiteral("\u2026");

// QRect::right() and bottom() give the last pixel inside, one less than the exclusive edges used
// here, so the geometry below goes through these helpers: x 10 and width 5 give 15, where right()
// gives 14.
int rightEdge(const QRect& r) {
    return r.x() + r.width();
}
int bottomEdge(const QRect& r) {
    return r.y() + r.height();
}
QRect fromEdges(int l, int t, int r, int b) {
    return QRect(l, t, r - l, b - t);
}

}  // namespace

namespace kit {

// Example: a 100 by 20 rectangle at 0,0 with a 16 pixel image. The right margin brings r to 95,
// the image goes to (0,2) and the text starts at 22. A text 80 wide exceeds the 73 left, so with a
// 10 pixel ellipsis a left-aligned one is clipped to 22..85 with the ellipsis at 85.
ImageTextLayout layoutImageText(const QRect& rect, int textWidth, int ellipsisWidth,
                                TextAlignment alignment, int imageSize) {
    const bool rightAligned = alignment == TextAlignment::kRight;
    int l = rect.x(), r = rightEdge(rect);
    const int t = rect.y(), b = bottomEdge(rect), h = b - t;
    ImageTextLayout layout;
    r -= h / 4;
    // A size of 0 means no image, and the text then starts at the left edge itself.
    if (imageSize > 0) {
        layout.image = QPoint(l, t + std::max((h - imageSize) / 2, 0));
        l = static_cast<int>(l + 1.4 * imageSize);
    }
    if (textWidth > r - l) {
        layout.cut = true;
        if (rightAligned) {
            layout.ellipsisX = l;
            l += ellipsisWidth;
        } else {
            layout.ellipsisX = r - ellipsisWidth;
            r -= ellipsisWidth;
        }
    }
    layout.clip = fromEdges(l, t, r, b);
    // A cut right-aligned text starts left of its clip, so its beginning is what disappears: in
    // the example above the ellipsis is at 22, the clip is 32..95 and the text starts at 95 - 80 =
    // 15.
    layout.textX = rightAligned ? r - textWidth : l;
    return layout;
}

QString badgeInitials(const QString& name) {
    const QStringList words = name.split(u' ', Qt::SkipEmptyParts);
    QString initials;
    // Each pass starts over with a lower limit until two words are longer than it. "Bank of
    // America" gives BA at limit 3; "Joe of Rome" finds only Rome there and gives JR at limit 2.
    // After limit 0 whatever was found stands, so one word gives one letter.
    for (int limit = 3; limit >= 0; --limit) {
        initials.clear();
        int found = 0;
        for (const QString& word : words) {
            if (word.size() <= limit)
                continue;
            // A character outside the basic plane takes two UTF-16 units; taking one of them would
            // leave half a character.
            const bool pair = word.size() > 1 && word[0].isHighSurrogate();
            initials += word.left(pair ? 2 : 1);
            if (++found == 2)
                break;
        }
        if (found == 2)
            break;
    }
    return QLocale().toUpper(initials);
}

BadgeShape badgeShape(const QRect& rect, QColor color, bool dark) {
    BadgeShape shape;
    const int d = std::min(rect.width(), rect.height());
    const int yoff = (rect.height() - 1 - d) / 2;
    shape.diameter = d;
    // One pixel less than the diameter, because the outline pen adds a pixel: a 24 pixel badge has
    // a 23 pixel box and covers 24.
    shape.disc = QRect(rect.x(), rect.y() + yoff, d - 1, d - 1);
    shape.fontPoints = std::max(d / 8 + 3, 6);
    // A small disc gets no smoothing. The return also protects the root below: with d = 3, rho is
    // 1 and reach 2, which would give the root of -3.
    if (d < 9)
        return shape;
    const QColor bg = dark ? Qt::black : Qt::white;
    const int rho = d / 2;
    const QPoint centre(rect.x() + rho - 1, rect.y() + yoff + rho - 1);
    // Walks along the edge from next to each axis towards the diagonal, eight mirrored pixels a
    // step. With d = 24 it runs from w = 1 to 6, so reach goes from 2 to 7 and stays below rho =
    // 12.
    for (int w = 1;; ++w) {
        const int reach = w + 1;
        const double s = std::sqrt(static_cast<double>(rho * rho - reach * reach));
        const int t = static_cast<int>(s);
        // Blends the disc's colour c towards the background g by the fraction of s that t cuts
        // off: none gives pure background, nearly one gives about half. With rho 12 and reach 2, s
        // is 11.83 and t 11, so a channel of 0 on white becomes 255 / 1.83 = 139.
        const auto mix = [&](int c, int g) { return static_cast<int>(c + (g - c) / (1 + s - t)); };
        const QColor pixel(mix(color.red(), bg.red()), mix(color.green(), bg.green()),
                           mix(color.blue(), bg.blue()));
        for (const int sx : {-1, 1})
            for (const int sy : {-1, 1}) {
                shape.smoothing.emplace_back(centre + QPoint(sx * reach, sy * t), pixel);
                shape.smoothing.emplace_back(centre + QPoint(sx * t, sy * reach), pixel);
            }
        if (w + 2 >= d / 3.0)
            break;
    }
    return shape;
}

QString emojiText(int64_t icon) {
    // Negated as an unsigned number, since the lowest int64_t has no positive counterpart and
    // negating it signed would overflow.
    const uint64_t magnitude =
        icon < 0 ? 0 - static_cast<uint64_t>(icon) : static_cast<uint64_t>(icon);
    const char32_t low = static_cast<char32_t>(magnitude & 0xFFFFFFFF);
    const char32_t high = static_cast<char32_t>(magnitude >> 32);
    // The low 32 bits hold the first code point and the high 32 bits the second, where zero means
    // there is none: -0x1F600 gives the single character U+1F600.
    const char32_t points[] = {low, high};
    return QString::fromUcs4(points, high ? 2 : 1);
}

// Note that `second` comes before `first` in the parameters but after it in the result. With width
// 200, length 0.5 and first 0.5 the background is 100 wide and the first bar 50. Negative
// fractions count as 0, and a bar longer than the rectangle stops at its right edge.
ProgressBars progressBars(const QRect& rect, double length, double second, double first) {
    length = std::max(length, 0.0);
    second = std::max(second, 0.0);
    first = std::max(first, 0.0);
    const int l = rect.x(), w = rect.width(), h = rect.height();
    // The bars take the middle third of the height: 18 pixels leave 6 above, 6 for the bar and 6
    // below.
    const int top = rect.y() + h / 3, bot = bottomEdge(rect) - h / 3;
    const auto bar = [&](double fraction) {
        return fromEdges(l, top, static_cast<int>(l + w * std::min(fraction, 1.0)), bot);
    };
    return {bar(length), bar(length * first), bar(length * second), h / 5};
}

}  // namespace kit

namespace Utils {

namespace {

// Borrowed pointers: the lists must outlive every use here. The drawing and the button functions
// below test them for null and do nothing without a list.
const kit::ImageList* categoryImages = nullptr;
const kit::ImageList* editLinkImages = nullptr;
const kit::ImageList* namedImages = nullptr;

QColor qcolor(TColor c) {
    return kit::toQColor(c, QGuiApplication::palette());
}

// Text with its top-left corner at (x, y): the drawing here places texts by their top, where
// QPainter takes the baseline.
void textOut(QPainter& p, int x, int y, const QString& text) {
    p.drawText(x, y + p.fontMetrics().ascent(), text);
}

// A clip already set on the painter is narrowed, not replaced, so the text stays inside the area
// the caller allowed; restore() then brings the caller's clip back.
void clippedTextOut(QPainter& p, const QRect& clip, int x, int y, const QString& text) {
    p.save();
    p.setClipRect(clip, p.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    textOut(p, x, y, text);
    p.restore();
}

// A filled shape over {l, t, r, b} with the right and bottom edges excluded, as the outline
// of a one-pixel pen covers one pixel more than the rectangle.
QRect shapeBox(const QRect& r) {
    return r.adjusted(0, 0, -1, -1);
}

// QFont refuses sizes of zero or less, and a very small rectangle can round down to 0, hence the
// minimum of 1.
void setPointSize(QPainter& p, int points) {
    QFont font = p.font();
    font.setPointSize(std::max(points, 1));
    p.setFont(font);
}

// Draws another icon's normal form in every mode, asked for at each paint: an icon that follows
// the appearance (light or dark) keeps following it.
class NormalInEveryMode : public QIconEngine {
  public:
    explicit NormalInEveryMode(QIcon icon) : icon_(std::move(icon)) {}
    // The requested mode is ignored here and in the methods below, while the on or off state is
    // passed through, so a checkable button can still show two pictures.
    void paint(QPainter* p, const QRect& rect, QIcon::Mode, QIcon::State state) override {
        icon_.paint(p, rect, Qt::AlignCenter, QIcon::Normal, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State state) override {
        return icon_.pixmap(size, QIcon::Normal, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode, QIcon::State state, qreal scale) override {
        return icon_.pixmap(size, scale, QIcon::Normal, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State state) override {
        return icon_.actualSize(size, QIcon::Normal, state);
    }
    // QIcon asks for a copy when it detaches and owns the result; the wrapped icon is shared
    // implicitly, so this is cheap.
    QIconEngine* clone() const override { return new NormalInEveryMode(icon_); }
    QString key() const override { return QStringLiteral("NormalInEveryMode"); }
    bool isNull() override { return icon_.isNull(); }

  private:
    QIcon icon_;
};

// A null icon is returned unwrapped, so the button has a plain null icon. Otherwise the new QIcon
// owns the engine.
QIcon sameInAllStates(const QIcon& icon) {
    return icon.isNull() ? icon : QIcon(new NormalInEveryMode(icon));
}

// Changes pen, brush and font without putting them back; DrawEntryIcon wraps the call in save()
// and restore().
void drawBadge(QPainter& p, const QRect& rect, const QString& name, int64_t colorKey) {
    const QColor c = colorKey == 1 ? QColor(0x80, 0x80, 0x80) : qcolor(ChartColor(colorKey));
    const kit::BadgeShape shape = kit::badgeShape(rect, c, AppSettings::IsDarkMode());
    p.setPen(c);
    p.setBrush(c);
    p.drawEllipse(shape.disc);
    // Painted after the disc, since these pixels have to lie over its edge.
    for (const auto& [point, color] : shape.smoothing) {
        p.setPen(color);
        p.drawPoint(point);
    }
    p.setPen(Qt::white);
    p.setBrush(Qt::NoBrush);
    // The painter may carry a cell's bold or italic font; the initials keep one look, and their
    // size follows the disc. The metrics are read only after the font is set, or the centring
    // would use the wrong widths.
    QFont font = p.font();
    font.setStyle(QFont::StyleNormal);
    font.setBold(false);
    font.setPointSize(shape.fontPoints);
    p.setFont(font);
    const QString initials = kit::badgeInitials(name);
    const QFontMetrics metrics = p.fontMetrics();
    const int d = shape.diameter;
    const int x =
        rect.x() - 1 + static_cast<int>((d - metrics.horizontalAdvance(initials)) * 0.5 + 0.5);
    textOut(p, x, shape.disc.y() + (d - metrics.height()) / 2, initials);
}

}  // namespace

void SetCategoryImages(const kit::ImageList* images) {
    categoryImages = images;
}
const kit::ImageList* GetCategoryImages() {
    return categoryImages;
}
void SetEditLinkImages(const kit::ImageList* images) {
    editLinkImages = images;
}
const kit::ImageList* GetEditLinkImages() {
    return editLinkImages;
}
void SetNamedImages(const kit::ImageList* images) {
    namedImages = images;
}
const kit::ImageList* GetNamedImages() {
    return namedImages;
}

// A 16 pixel icon in a 20 pixel high row starts 2 pixels down.
QRect IconRect(const QRect& rect, int size) {
    const int offset = std::max((bottomEdge(rect) - size - rect.y()) / 2, 0);
    return QRect(rect.x(), rect.y() + offset, size, size);
}

// The layout decides everything before anything is painted. The ellipsis is drawn outside the
// text's clip, in the strip the layout took from the text, so the two do not overlap.
void DrawImageText(QPainter& painter, const QRect& rect, const QString& text,
                   kit::TextAlignment alignment, const kit::ImageList* images,
                   const QString& imageName) {
    const QFontMetrics metrics = painter.fontMetrics();
    const int imageSize = images ? images->size() : 0;
    const kit::ImageTextLayout layout =
        kit::layoutImageText(rect, metrics.horizontalAdvance(text),
                             metrics.horizontalAdvance(kEllipsis), alignment, imageSize);
    if (images)
        images->icon(imageName).paint(&painter, QRect(layout.image, QSize(imageSize, imageSize)));
    const int y = rect.y() + (rect.height() - metrics.height()) / 2;
    if (layout.cut)
        textOut(painter, layout.ellipsisX, y, kEllipsis);
    clippedTextOut(painter, layout.clip, layout.textX, y, text);
}

void DrawEntryIcons(QPainter& painter, const QRect& rect, int iconSize,
                    const std::vector<EntryIconItem>& items) {
    int x = rect.left();
    for (const EntryIconItem& item : items) {
        DrawEntryIcon(painter, IconRect(QRect(x, rect.top(), iconSize, rect.height()), iconSize),
                      item.icon, item.name, item.colorKey);
        // A fifth of the size separates the icons: 16 pixels step by 19. An item that draws
        // nothing still takes its place, and keeping within the right edge is left to the
        // painter's clip.
        x += static_cast<int>(iconSize * 1.2);
    }
}

// The sign of `icon` chooses the form, and `colorKey` counts only when `icon` is 0; with both 0
// nothing is drawn.
void DrawEntryIcon(QPainter& painter, const QRect& rect, int64_t icon, const QString& name,
                   int64_t colorKey) {
    painter.save();
    if (icon < 0) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(qcolor(TextColor()));
        QFont font = painter.font();
        font.setFamilies({QStringLiteral("Noto Color Emoji"), QStringLiteral("Segoe UI Emoji")});
        font.setStyle(QFont::StyleNormal);
        font.setBold(false);
        painter.setFont(font);
        // Has to follow setFont(), as it changes the size of the painter's current font, and
        // precede the metrics used for centring. A 16 pixel square gives 16 / 3.2 = 5 points.
        setPointSize(painter, static_cast<int>(std::min(rect.width(), rect.height()) / 3.2));
        const QString text = kit::emojiText(icon);
        const QFontMetrics metrics = painter.fontMetrics();
        textOut(painter, rect.x() + (rect.width() - metrics.horizontalAdvance(text)) / 2,
                rect.y() + (rect.height() - metrics.height()) / 2, text);
    } else if (icon > 0) {
        // Only the low 32 bits are used as the image number.
        if (categoryImages)
            categoryImages->icon(static_cast<int>(icon & 0xFFFFFFFF)).paint(&painter, rect);
    } else if (colorKey != 0) {
        drawBadge(painter, rect, name, colorKey);
    }
    painter.restore();
}

void DrawEntryCell(QPainter& painter, const QRect& rect, int iconSize, int64_t icon,
                   const QString& text, int64_t colorKey, const QString& secondText,
                   bool selected) {
    DrawEntryIcon(painter, IconRect(rect, iconSize), icon, text, colorKey);
    // The text starts 1.4 icon sizes in even when no icon is drawn, so the texts of a column line
    // up.
    const int l = static_cast<int>(rect.x() + 1.4 * iconSize), t = rect.y(), b = bottomEdge(rect);
    const int h = rect.height();
    int r = rightEdge(rect);
    if (selected)
        painter.setPen(qcolor(clHighlightText));
    const QFontMetrics metrics = painter.fontMetrics();
    if (secondText.isEmpty()) {
        if (metrics.horizontalAdvance(text) > r - l) {
            const int width = metrics.horizontalAdvance(kEllipsis);
            textOut(painter, r - width, t + (h - metrics.height()) / 2, kEllipsis);
            r -= width;
        }
        clippedTextOut(painter, QRect(l, t, r - l, b - t), l, t + h / 2 - metrics.height() / 2,
                       text);
        return;
    }
    // The two lines are centred at 0.3 and 0.7 of the height: at 12 and 28 in a cell 40 pixels
    // high.
    textOut(painter, l, static_cast<int>(t + 0.3 * h - metrics.height() / 2.0), text);
    const QFont font = painter.font();
    QFont smaller = font;
    // A font sized in pixels reports a point size of -1, so it has to be reduced through its pixel
    // size instead. Both ways stop at 1.
    if (font.pointSizeF() > 0)
        smaller.setPointSizeF(std::max(font.pointSizeF() - 1, 1.0));
    else
        smaller.setPixelSize(std::max(font.pixelSize() - 1, 1));
    painter.setFont(smaller);
    painter.setPen(selected ? qcolor(clHighlightText)
                            : qcolor(AppSettings::IsDarkMode() ? clMedGray : clGray));
    const int secondHeight = painter.fontMetrics().height();
    textOut(painter, l, static_cast<int>(t + 0.7 * h - secondHeight / 2.0), secondText);
    painter.setFont(font);
}

void DrawProgressBar(QPainter& painter, const QRect& rect, double length, double second,
                     double first, const ProgressBarLook& look) {
    const kit::ProgressBars bars = kit::progressBars(rect, length, second, first);
    // Fill and edge are both given because the outline is always drawn: passing the fill colour as
    // the edge makes it invisible.
    const auto draw = [&](const QRect& bar, const QColor& fill, const QColor& edge) {
        if (bar.width() <= 0 || bar.height() <= 0)
            return;
        painter.setBrush(fill);
        painter.setPen(edge);
        painter.drawRoundedRect(shapeBox(bar), bars.radius, bars.radius);
    };
    const QColor back = qcolor(look.panel ? PanelColor() : WindowColor());
    draw(bars.background, back, look.border ? qcolor(clGray) : back);
    const QColor firstColor = qcolor(look.over ? NegativeColor() : clHighlight);
    // The order matters: the first bar covers the background and the second covers the first, both
    // starting at the left edge.
    draw(bars.first, firstColor, firstColor);
    const QColor positive = qcolor(PositiveColor());
    draw(bars.second, positive, positive);
}

void DrawMenuItem(const QAction& item, QPainter& painter, const QRect& rect, bool selected,
                  const QFont& font) {
    painter.setFont(font);
    // A disabled item under the cursor keeps its normal colours.
    const bool highlighted = selected && item.isEnabled();
    painter.setPen(qcolor(highlighted ? clHighlightText : TextColor()));
    // In the dark appearance the style has drawn the item's background.
    if (!AppSettings::IsDarkMode())
        painter.fillRect(rect, qcolor(highlighted ? clHighlight : PanelColor()));
    painter.setBrush(Qt::NoBrush);
    // The left indent equals the margin layoutImageText keeps at the right: 6 pixels each in a row
    // 24 high.
    DrawImageText(painter, rect.adjusted(rect.height() / 4, 0, 0, 0), item.text(),
                  kit::TextAlignment::kLeft, nullptr, QString());
}

// The 16 units beside the caption cover the two margins DrawMenuItem leaves, with some to spare.
// At scale 1 a caption of 80 gives 96 by 24; the margins take 12, so 84 remain and the caption is
// not cut.
QSize MeasureMenuItem(const QAction& item, const QFont& font, double scale) {
    const int caption = QFontMetrics(font).horizontalAdvance(item.text());
    return {static_cast<int>(16 * scale + caption), static_cast<int>(24 * scale)};
}

// Takes the picture at the time of the call: without a list the button keeps the icon it has, and
// a list set later does not reach it.
void SetEditButtonImageIndex(QAction& button, int index) {
    if (editLinkImages)
        button.setIcon(sameInAllStates(editLinkImages->icon(index)));
}

void SetEditButtonImage(QAction& button, const QString& name) {
    if (namedImages)
        button.setIcon(sameInAllStates(namedImages->icon(name)));
}

void SetSpeedButtonImage(QAbstractButton& button, const QString& name) {
    if (namedImages)
        button.setIcon(sameInAllStates(namedImages->icon(name)));
}

void SetCalendarFirstDay(QCalendarWidget& calendar, int firstDay) {
    // Qt numbers the days from Monday 1 to Sunday 7, hence the added 1: 6 becomes Qt::Sunday.
    if (firstDay >= 0 && firstDay <= 6)
        calendar.setFirstDayOfWeek(Qt::DayOfWeek(firstDay + 1));
}

void SetPickerFirstDay(QDateTimeEdit& picker, int firstDay) {
    // Qt gives a calendar only to a picker with its calendar popup on, so turn that on before the
    // call; otherwise this does nothing.
    if (QCalendarWidget* calendar = picker.calendarWidget())
        SetCalendarFirstDay(*calendar, firstDay);
}

namespace {

// The width a date field needs for its widest date, in its font as it is now.
int DateFieldWidth(QDateTimeEdit& field) {
    const QFontMetrics metrics = field.fontMetrics();
    const int year = QDate::currentDate().year();
    int widest = 0;
    for (int month = 1; month <= 12; ++month)
        for (int day = 22; day <= 28; ++day) {  // every day of the week
            const QDateTime date(QDate(year, month, day), field.time());
            widest = std::max(widest, metrics.horizontalAdvance(
                                          field.locale().toString(date, field.displayFormat()) + u' '));
        }
    // As Qt sizes the field around its text: room for the cursor, the frame and the button.
    const QSize text(widest + 2, field.sizeHint().height());
    // With a calendar popup Qt draws the field as a combo box, otherwise as a spin box, and the
    // style adds different room for each. The height only completes the size; the width alone is
    // returned.
    if (field.calendarPopup()) {
        QStyleOptionComboBox option;
        option.initFrom(&field);
        return field.style()->sizeFromContents(QStyle::CT_ComboBox, &option, text, &field).width();
    }
    QStyleOptionSpinBox option;
    option.initFrom(&field);
    option.buttonSymbols = field.buttonSymbols();
    option.frame = field.hasFrame();
    option.subControls = QStyle::SC_SpinBoxFrame | QStyle::SC_SpinBoxEditField |
                         QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown;
    return field.style()->sizeFromContents(QStyle::CT_SpinBox, &option, text, &field).width();
}

// The width a line edit needs to show `widest` whole, in its font as it is now: its size hint
// less the room the hint gives its text, plus the text's own width.
int LineFieldWidth(QLineEdit& field, const QString& widest) {
    const QFontMetrics metrics = field.fontMetrics();
    constexpr int kHintedCharacters = 17;  // what QLineEdit's size hint makes room for
    // With a hint of 150, an x 7 wide and a text of 80 this gives 150 - 119 + 80 + 1 = 112; the 31
    // left of the hint is the room around the text.
    return field.sizeHint().width() - kHintedCharacters * metrics.horizontalAdvance(u'x') +
           metrics.horizontalAdvance(widest) + 1;
}

// Sizes its field again whenever the field's font or language changes: windows set their font
// after they are built.
class FieldFitter : public QObject {
  public:
    // The field is the parent and deletes the fitter with itself, so the references held here and
    // in the width function stay valid. The first fit happens at once; the caller installs the
    // filter.
    FieldFitter(QWidget& field, std::function<int()> width)
        : QObject(&field), field_(field), width_(std::move(width)) {
        fit();
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A style change counts too, as frame and button widths come from the style. A new display
        // format sends none of these events, so it has to be set before the fitter is made.
        if (watched == &field_ &&
            (event->type() == QEvent::FontChange || event->type() == QEvent::LocaleChange ||
             event->type() == QEvent::StyleChange))
            fit();
        // The event is only watched; the field must still handle it itself.
        return false;
    }

  private:
    // A minimum, not a fixed width: a layout may still make the field wider.
    void fit() { field_.setMinimumWidth(width_()); }
    QWidget& field_;
    std::function<int()> width_;
};

}  // namespace

void FitDateField(QDateTimeEdit& field) {
    field.installEventFilter(new FieldFitter(field, [&field] { return DateFieldWidth(field); }));
}

// The text is copied into the function, because it is measured again at later font changes, long
// after the caller's string may be gone.
void FitLineField(QLineEdit& field, const QString& widest) {
    field.installEventFilter(
        new FieldFitter(field, [&field, widest] { return LineFieldWidth(field, widest); }));
}

int DefaultFirstDayOfWeek() {
    return 0;
}

}  // namespace Utils
