#pragma once

// What a person would see as a blank button in a window: a button with neither text nor a
// picture that draws anything, and a field's button (a picker's drop-down, a calculator, a
// search box's magnifier) whose picture draws nothing. Buttons hidden on purpose do not count.

#include <QAbstractButton>
#include <QAction>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QStringList>
#include <QToolButton>
#include <QWidget>

#include "kit/ButtonedEdit.h"

namespace blank {

// Whether the picture draws at least a few pixels.
inline bool draws(const QIcon& icon) {
    if (icon.isNull())
        return false;
    const QImage image =
        icon.pixmap(QSize(18, 18)).toImage().convertToFormat(QImage::Format_ARGB32);
    int ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 100)
                ++ink;
    return ink > 5;
}

// Whether a widget painted inside a button (an entry's icon box) shows anything.
inline bool paintsSomething(QWidget& widget) {
    const QImage image = widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    if (image.isNull())
        return false;
    const QRgb corner = image.pixel(0, 0);
    int ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != corner)
                ++ink;
    return ink > 5;
}

inline QString nameOf(const QWidget& window, const QObject& object) {
    return window.objectName() + "/" +
           (object.objectName().isEmpty() ? QString(object.metaObject()->className())
                                          : object.objectName());
}

// Every blank button of `window` and the windows it holds.
inline QStringList buttons(const QWidget& window) {
    QStringList found;
    for (const QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(&window))
            continue;
        // Check boxes and radio buttons draw their own mark.
        if (button->inherits("QCheckBox") || button->inherits("QRadioButton"))
            continue;
        const auto* tool = qobject_cast<const QToolButton*>(button);
        if (tool && tool->arrowType() != Qt::NoArrow)
            continue;  // the style draws it
        // A tab bar's scroll arrows and the like are the style's own, without a name; so is a
        // table's corner, which draws as the headers beside it do.
        if (button->objectName().startsWith("qt_") || button->inherits("QTableCornerButton"))
            continue;
        // A tool button showing only its icon shows its text when it has no icon at all.
        const bool textShown =
            !button->text().isEmpty() &&
            !(tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly && !button->icon().isNull());
        bool inner = false;
        for (QWidget* child : button->findChildren<QWidget*>())
            inner = inner || (child->isVisibleTo(button) && paintsSomething(*child));
        if (!textShown && !draws(button->icon()) && !inner)
            found << nameOf(window, *button);
    }
    for (const kit::ButtonedEdit* edit : window.findChildren<kit::ButtonedEdit*>()) {
        if (!edit->isVisibleTo(&window))
            continue;
        for (const QAction* action : {edit->leftButton(), edit->rightButton()})
            if (edit->actions().contains(const_cast<QAction*>(action)) && !draws(action->icon()))
                found << nameOf(window, *edit) + ":" + action->objectName() + " \"" +
                             action->data().toString() + "\"";
    }
    return found;
}

}  // namespace blank
