/*
 * Builds the shared widgets of dialogs and handles keyboard focus for pages. Tab order is worked
 * out in two steps: the layout tree is walked depth first into a flat list of stops, then
 * neighbours in that list are linked. Main lists are found through a dynamic property set on the
 * widget, so no registry has to be kept as lists come and go. The edit actions of a list page are
 * dispatched to callbacks the page supplies.
 */
#include "ui/common/FormParts.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>

#include "kit/NodeTreeView.h"
#include "kit/PopupFont.h"
#include "kit/TNotificationCenter.h"
#include "kit/WebPage.h"
#include "services/AppSettings.h"
#include "services/Localization.h"
#include "ui/common/ResourcesForm.h"

namespace FormParts {

namespace {

// Declared ahead because the two overloads call each other: a layout holds widgets, and a widget
// may hold a layout.
void CollectTabStops(QWidget& widget, QWidgetList& stops);

void CollectTabStops(const QLayout& layout, QWidgetList& stops) {
    for (int i = 0; i < layout.count(); ++i) {
        QLayoutItem* item = layout.itemAt(i);
        if (QWidget* widget = item->widget())
            CollectTabStops(*widget, stops);
        else if (const QLayout* inner = item->layout())
            CollectTabStops(*inner, stops);
    }
}

// A control that takes the focus by Tab is one stop, whatever it holds (a list's cell editors
// go with it).
void CollectTabStops(QWidget& widget, QWidgetList& stops) {
    // A child that is a window of its own, such as a dialog, keeps its own Tab order.
    if (widget.isWindow())
        return;
    if (widget.focusPolicy() & Qt::TabFocus) {
        stops << &widget;
        return;
    }
    // A splitter places its panes itself, without a QLayout, so they are read by index, which is
    // their order on screen.
    if (auto* splitter = qobject_cast<QSplitter*>(&widget)) {
        for (int i = 0; i < splitter->count(); ++i) CollectTabStops(*splitter->widget(i), stops);
        return;
    }
    if (const QLayout* layout = widget.layout()) {
        CollectTabStops(*layout, stops);
        return;
    }
    // Without a layout only the order of the child list is left to go by.
    for (QObject* child : widget.children())
        if (auto* inner = qobject_cast<QWidget*>(child))
            CollectTabStops(*inner, stops);
}

}  // namespace

void TabInLayoutOrder(QWidget& page) {
    QWidgetList stops;
    if (const QLayout* layout = page.layout())
        CollectTabStops(*layout, stops);
    // Links run front to back, each starting from the stop just placed: stops A, B, C give A to B,
    // then B to C. Fewer than two stops change nothing.
    for (qsizetype i = 1; i < stops.size(); ++i) QWidget::setTabOrder(stops[i - 1], stops[i]);
}

void ApplyFontSize(QWidget& window) {
    ApplyFontSize(window, AppSettings::GetFontSize(AppSettings::GetIniFile()));
}

void ApplyFontSize(QWidget& window, int points) {
    // Starts from the application's font rather than the window's, so repeated calls replace the
    // size and keep nothing of an earlier window font.
    QFont font = QApplication::font();
    font.setPointSize(points);
    window.setFont(font);
    kit::popupsFollowFont(window);
}

QHBoxLayout* NewBottomRow(QWidget* translation, QPushButton* ok, QPushButton* cancel) {
    auto* row = new QHBoxLayout;
    row->addWidget(translation);
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

QPushButton* NewButton(QWidget* parent, const QString& name) {
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    button->setMinimumWidth(100);
    return button;
}

QLineEdit* NewPasswordEdit(QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QStringLiteral("EdPassword"));
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

QLabel* NewWrappingLabel(QWidget* parent, const QString& name) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

bool OpenWebPage(QWidget* parent, const QString& address) {
    return kit::openWebPage(
        parent, address,
        Localization::TranslateId(
            1106, QStringLiteral("The web page could not be opened: no web browser took it. "
                                 "Copy its address into a browser:")));
}

bool RunEditAction(QEvent* event, kit::NodeTreeView& list, QWidget& search,
                   const ListPageActions& actions) {
    // The cast below is valid only after this check, as the event type is registered at run time.
    if (event->type() != kit::EditActionEvent::type())
        return false;
    const bool onRow = list.hasFocus() && !list.isEditing();
    switch (static_cast<kit::EditActionEvent*>(event)->code) {
        case EditAction::Add:
            actions.add();
            break;
        case EditAction::Search:
            search.setFocus();
            break;
        case EditAction::Edit:
            if (onRow)
                actions.edit();
            break;
        case EditAction::Delete:
            if (onRow)
                actions.remove();
            break;
        default:
            break;
    }
    // An edit or delete ignored for lack of a focused row still counts as handled, as does an
    // unknown code.
    return true;
}

namespace {
const char* const kMainList = "moxelMainList";
}  // namespace

void MarkMainList(QWidget& list) {
    list.setProperty(kMainList, true);
}

bool FocusMainList(QWidget& page) {
    // In Tab order, so that of two lists shown the one read first is the page's.
    QWidget* w = &page;
    // The focus chain is a ring through the whole window, so widgets outside the page are passed
    // over and the walk ends on returning to the page. An unmarked widget has no such property,
    // which reads as false.
    do {
        w = w->nextInFocusChain();
        if (page.isAncestorOf(w) && w->property(kMainList).toBool() && w->isVisible() &&
            w->isEnabled()) {
            w->setFocus(Qt::ShortcutFocusReason);
            return true;
        }
    } while (w != &page);
    return false;
}

}  // namespace FormParts
