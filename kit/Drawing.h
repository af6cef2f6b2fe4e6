#pragma once

// The painters every list, editor and menu shares: entry icons and badges, cells, progress bars
// and menu items, with their geometry as pure functions. Rectangles are read as {left, top,
// right, bottom} with right and bottom exclusive (QRect's x() + width(), y() + height()).
// Colours come from the theme getters. Main thread only.

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <cstdint>
#include <utility>
#include <vector>

class QAbstractButton;
class QAction;
class QCalendarWidget;
class QDateTimeEdit;
class QFont;
class QLineEdit;
class QPainter;

namespace kit {

class ImageList;

// Which edge a drawn text keeps to; a text that does not fit is cut at the other one.
enum class TextAlignment { kLeft, kRight };

// Where DrawImageText puts its parts, for a text `textWidth` wide.
struct ImageTextLayout {
    QPoint image;      // top left of the image, when there is one
    bool cut = false;  // the text does not fit: an ellipsis marks the cut side
    int ellipsisX = 0;
    QRect clip;  // the text is drawn clipped to this
    int textX = 0;
};
ImageTextLayout layoutImageText(const QRect& rect, int textWidth, int ellipsisWidth,
                                TextAlignment alignment, int imageSize);

// The initials of a badge: the first letters of two words longer than 3 letters, else of two
// longer than 2, 1 or 0 letters; one word gives one letter, an empty name none.
QString badgeInitials(const QString& name);

// The disc of a badge and the pixels that smooth its edge against the background.
struct BadgeShape {
    int diameter = 0;
    QRect disc;  // the bounding box, drawn with a one-pixel pen of the same colour
    int fontPoints = 0;
    std::vector<std::pair<QPoint, QColor>> smoothing;
};
BadgeShape badgeShape(const QRect& rect, QColor color, bool dark);

// The one or two code points of an emoji icon value (negative).
QString emojiText(int64_t icon);

// The three bars of a progress bar; an empty rectangle is not drawn.
struct ProgressBars {
    QRect background, first, second;
    int radius = 0;
};
ProgressBars progressBars(const QRect& rect, double length, double second, double first);

}  // namespace kit

namespace Utils {

// Image holders, set once at start by the form that owns the images; not owned here.
void SetCategoryImages(const kit::ImageList* images);
const kit::ImageList* GetCategoryImages();
void SetEditLinkImages(const kit::ImageList* images);
const kit::ImageList* GetEditLinkImages();
// The program's one table of named pictures: every button that asks for a picture by name takes
// it from here.
void SetNamedImages(const kit::ImageList* images);
const kit::ImageList* GetNamedImages();

// A square of side `size` at the left edge of `rect`, centred vertically (top-aligned when the
// rectangle is lower than the square).
QRect IconRect(const QRect& rect, int size);

// An optional image by name, then the text, cut with an ellipsis at its end (at its beginning
// when right-aligned) when it does not fit.
void DrawImageText(QPainter& painter, const QRect& rect, const QString& text,
                   kit::TextAlignment alignment, const kit::ImageList* images,
                   const QString& imageName);

// An entry's icon: a negative value is one or two emoji code points, a positive one a category
// image number, zero with a colour key a badge with the initials of `name` (key 1 gray, others
// the chart colour of the key). The painter's state is kept.
void DrawEntryIcon(QPainter& painter, const QRect& rect, int64_t icon, const QString& name,
                   int64_t colorKey);

// Entry icons side by side from the left of `rect`, as a cell shows the tags of a transaction.
struct EntryIconItem {
    int64_t icon = 0;
    QString name;
    int64_t colorKey = 0;
};
void DrawEntryIcons(QPainter& painter, const QRect& rect, int iconSize,
                    const std::vector<EntryIconItem>& items);

// Icon and text of a cell, with an optional second, smaller line. The text colour is the
// painter's pen; a selected cell draws in the highlighted-text colour.
void DrawEntryCell(QPainter& painter, const QRect& rect, int iconSize, int64_t icon,
                   const QString& text, int64_t colorKey, const QString& secondText, bool selected);

// How a progress bar looks: `border` gives the background a gray edge, `over` draws the first
// bar in the negative colour, `panel` the background in the panel colour.
struct ProgressBarLook {
    bool border = false;
    bool over = false;
    bool panel = false;
};
// A background bar of `length` (a fraction of the width), a first bar of length × `first` and a
// second one of length × `second` on top.
void DrawProgressBar(QPainter& painter, const QRect& rect, double length, double second,
                     double first, const ProgressBarLook& look);

void DrawMenuItem(const QAction& item, QPainter& painter, const QRect& rect, bool selected,
                  const QFont& font);
QSize MeasureMenuItem(const QAction& item, const QFont& font, double scale);

// One image for every state of a button (no greyed or highlighted forms): by number from the
// edit-link images, by name from the named pictures.
void SetEditButtonImageIndex(QAction& button, int index);
void SetEditButtonImage(QAction& button, const QString& name);
void SetSpeedButtonImage(QAbstractButton& button, const QString& name);

// The first day of the week, numbered as the program does (Monday 0 ... Sunday 6); any other
// value leaves the control as it is.
void SetCalendarFirstDay(QCalendarWidget& calendar, int firstDay);
void SetPickerFirstDay(QDateTimeEdit& picker, int firstDay);
// Makes a date field wide enough for every date of its format whole, whatever the day and the
// month are called; call it once its format and font are set. Qt measures only its earliest and
// latest date, whose names need not be the longest.
void FitDateField(QDateTimeEdit& field);
// Makes a line edit wide enough to show `widest` (a number field's largest figure) whole, in
// whatever font it is given later.
void FitLineField(QLineEdit& field, const QString& widest);
// The start of the week new databases get: Monday.
int DefaultFirstDayOfWeek();

}  // namespace Utils
