// Every text shown whole, and every text shipped. The program opens a book with entries of every
// kind, shows each page of the main window and opens each of its dialogs and entry editors, at the
// default size and at 1100 x 700 with font size 11 (set before the book opens, and chosen with it
// open, as the settings do), and fails where a header, label, button caption, menu item or visible
// cell shows a text elided or cut at a side, the top or the bottom (wider or higher than its room
// in its own font; a row half out of a scrolled view excepted), where a list hides columns behind a
// horizontal scroll bar (a list fitted to its width any column, while its figures whole and its
// free text at its least fit) or cuts a text with room to spare, a number field cuts its figure, a
// field is squeezed below its height or a typing field below ten characters, a field touches the
// window's side, a control lies outside its parent, a tool bar hides commands behind its chevron or
// shows one without its caption, or a menu is not in its window's font size. The calendar draws its
// days itself: there no text runs into another or lies under a picture (a label drawn on its badge
// or ring excepted), and its day menu, opened on the busiest day, shows each name beside its
// amount. Charts count: their axis captions, legend and title, in every chart the reports page can
// draw. A list may shorten a long free text whose cell hint shows it whole (a date or an amount
// never), and a table whose columns need more than its width scrolls sideways. It also collects
// every text id the windows, menus, messages and columns ask for without an English default, and
// every entry type and field the action log names, and fails on one the shipped English file lacks.
// The screen is this program's own: 1600 x 1000.

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QDir>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyleOption>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QTreeView>
#include <QtCharts/QAbstractAxis>
#include <QtCharts/QChartView>
#include <QtCharts/QLegend>
#include <cmath>
#include <optional>
#include <set>
#include <utility>

#include "ShellFixture.h"
#include "TextProbe.h"
#include "accounts/Account.h"
#include "accounts/Accounts.h"
#include "accounts/Categories.h"
#include "accounts/Category.h"
#include "accounts/Currencies.h"
#include "accounts/Currency.h"
#include "accounts/FiltersSet.h"
#include "kit/ColumnFit.h"
#include "kit/ContextMenuKey.h"
#include "kit/DrawnMenu.h"
#include "kit/FileDialog.h"
#include "kit/NodeTreeView.h"
#include "kit/PopupFont.h"
#include "kit/RunModal.h"
#include "kit/Worker.h"
#include "plans/Budget.h"
#include "plans/Budgets.h"
#include "plans/Loan.h"
#include "plans/Loans.h"
#include "services/LanguageFile.h"
#include "services/SettingsKeys.h"
#include "book/Users.h"
#include "store/User.h"
#include "transactions/Schedule.h"
#include "transactions/Split.h"
#include "transactions/TemplateTransaction.h"
#include "transactions/Transaction.h"
#include "transactions/Transactions.h"
#include "ui/common/EntryEditors.h"
#include "ui/calendar/CalendarFrame.h"
#include "ui/calendar/CalendarGrid.h"
#include "ui/main/MainForm.h"
#include "ui/main/RegisterEntryEditors.h"
#include "ui/register/SplitTransactionForm.h"
#include "ui/users/FormUserPermissions.h"


namespace {

// The least room between a field and the window's left or right side.
constexpr int kLeastSideMargin = 2;

// The names of a widget and those it lies in, from the window down.
QString pathOf(QWidget& window, QWidget& widget) {
    QStringList names;
    for (QWidget* w = &widget; w && w != &window; w = w->parentWidget())
        if (!w->objectName().isEmpty() && !w->objectName().startsWith(QStringLiteral("qt_")))
            names.prepend(w->objectName());
    return names.join(u'/');
}

// Where a point of the window lies: the names of the widgets from the window down.
QString placeOf(QWidget& window, QPointF at) {
    QWidget* widget = window.childAt(at.toPoint());
    return widget ? pathOf(window, *widget) : QString();
}

// The chart whose drawing shows the point, if any.
QChartView* chartAt(QWidget& window, QPointF at) {
    for (QWidget* w = window.childAt(at.toPoint()); w && w != &window; w = w->parentWidget())
        if (auto* view = qobject_cast<QChartView*>(w))
            return view;
    return nullptr;
}

// Whether a chart draws text of its own: the labels of a visible axis, a shown legend or a title.
bool drawsText(QChartView& view) {
    QChart& chart = *view.chart();
    if (!chart.title().isEmpty() || (chart.legend()->isVisible() && !chart.series().isEmpty()))
        return true;
    for (const QAbstractAxis* axis : chart.axes())
        if (axis->isVisible() && axis->labelsVisible())
            return true;
    return false;
}

bool insideTypedText(QWidget& window, QPointF at) {
    for (QWidget* w = window.childAt(at.toPoint()); w && w != &window; w = w->parentWidget())
        if (qobject_cast<QLineEdit*>(w) || qobject_cast<QTextEdit*>(w) ||
            qobject_cast<QPlainTextEdit*>(w))
            return true;
    return false;
}

// The list whose viewport shows the point, if any, and the point in the viewport.
QAbstractItemView* listAt(QWidget& window, QPointF at, QPoint* inViewport) {
    QWidget* widget = window.childAt(at.toPoint());
    auto* view = widget ? qobject_cast<QAbstractItemView*>(widget->parentWidget()) : nullptr;
    if (!view || view->viewport() != widget)
        return nullptr;
    *inViewport = widget->mapFrom(&window, at.toPoint());
    return view;
}

// A table whose columns need more room than its view has scrolls sideways: that is no fault.
bool scrollsForWidth(QAbstractItemView& view) {
    auto* tree = qobject_cast<kit::NodeTreeView*>(&view);
    if (!tree)
        return false;
    int total = 0;
    for (int width : kit::contentWidths(*tree)) total += width;
    return total > view.viewport()->width();
}

// The columns of a list fitted to its width that lie wholly or partly behind its horizontal scroll
// bar although it has the room for them: every figure whole, a free text at its least. Each is
// named by its caption.
QStringList columnsBehindTheScroll(kit::NodeTreeView& view) {
    const std::optional<kit::Fitting> fitting = kit::fittingOf(view);
    if (!fitting || fitting->narrowing != kit::Narrowing::kToFit)
        return {};
    const QHeaderView& header = *view.header();
    const std::vector<int> needed = kit::contentWidths(view, fitting->rows);
    const int flexible =
        fitting->flexibleTag < 0 ? -1 : view.columns().logicalOf(fitting->flexibleTag);
    int least = 0;
    for (int logical = 0; logical < header.count(); ++logical)
        if (!header.isSectionHidden(logical))
            least += logical == flexible
                         ? std::min(needed[static_cast<size_t>(logical)],
                                    kit::leastFlexibleWidth(view, logical, fitting->rows))
                         : needed[static_cast<size_t>(logical)];
    const int room = view.viewport()->width();
    QStringList hidden;
    // No column of such a list needs more than the whole list: the free text gives way, and a
    // figure is narrower.
    for (int logical = 0; logical < header.count(); ++logical)
        if (!header.isSectionHidden(logical) && logical != flexible &&
            header.sectionSize(logical) > room)
            hidden << QStringLiteral("\"%1\" (%2 px, wider than the list's %3 px)")
                          .arg(view.columns().at(logical).caption)
                          .arg(header.sectionSize(logical))
                          .arg(room);
    if (!hidden.isEmpty() || least > room)
        return hidden;
    for (int logical = 0; logical < header.count(); ++logical)
        if (!header.isSectionHidden(logical) &&
            header.sectionPosition(logical) + header.sectionSize(logical) > room)
            hidden << QStringLiteral("\"%1\" (%2 px at %3; the columns need %4 of %5 px)")
                          .arg(view.columns().at(logical).caption)
                          .arg(header.sectionSize(logical))
                          .arg(header.sectionPosition(logical))
                          .arg(least)
                          .arg(room);
    return hidden;
}

// The hint the window shows at the point, as a person resting the mouse there reads it.
QString hintAt(QWidget& window, QPointF at) {
    QWidget* widget = window.childAt(at.toPoint());
    if (!widget)
        return {};
    const QPoint local = widget->mapFrom(&window, at.toPoint());
    QHelpEvent help(QEvent::ToolTip, local, widget->mapToGlobal(local));
    QToolTip::hideText();
    QCoreApplication::sendEvent(widget, &help);
    const QString hint = QToolTip::isVisible() ? QToolTip::text() : QString();
    QToolTip::hideText();
    return hint;
}

// The list row at the point and the tag of its column there; no row where no list is.
std::pair<const moxel::Node*, int> rowAt(QWidget& window, QPointF centre) {
    QPoint at;
    auto* nodes = qobject_cast<kit::NodeTreeView*>(listAt(window, centre, &at));
    if (!nodes)
        return {nullptr, -1};
    const QModelIndex index = nodes->indexAt(at);
    if (!index.isValid())
        return {nullptr, -1};
    return {nodes->nodes().row(index), nodes->columns().tagOf(index.column())};
}

// Whether the list cell at the point shows a figure (a date, an amount, a balance): a number
// the row holds, whatever text it shows it as.
bool figureAt(QWidget& window, QPointF centre) {
    const auto [row, tag] = rowAt(window, centre);
    return row && tag >= 0 &&
           (row->numberCells.find(tag) != row->numberCells.end() ||
            row->pairCells.find(tag) != row->pairCells.end());
}

// Whether the list row at the point is a line the list writes itself, its caption no free text:
// a row of a kind of the list's own that holds no rows (an overall balance, a total).
bool captionRowAt(QWidget& window, QPointF centre) {
    const moxel::Node* row = rowAt(window, centre).first;
    return row && row->kind < 0 && row->children.empty();
}

// The calendar's grid at the point, if any: it draws its days itself.
QWidget* calendarAt(QWidget& window, QPointF at) {
    for (QWidget* w = window.childAt(at.toPoint()); w && w != &window; w = w->parentWidget())
        if (w->objectName() == QStringLiteral("CalendarGrid"))
            return w;
    return nullptr;
}

// The viewport of the scrolled area that shows the point, in the window's pixels: a row there
// may lie in part beyond its edge.
std::optional<QRectF> scrolledAreaAt(QWidget& window, QPointF at) {
    for (QWidget* w = window.childAt(at.toPoint()); w && w != &window; w = w->parentWidget())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w->parentWidget());
            area && area->viewport() == w)
            return QRectF(w->mapTo(&window, QPoint()), w->size());
    return std::nullopt;
}

// Whether a list shows the text's column narrower than it could be: room to spare beside its
// columns, or in a stretched last column wider than what it shows.
bool roomToSpare(QWidget& window, QPointF centre) {
    QPoint at;
    auto* tree = qobject_cast<QTreeView*>(listAt(window, centre, &at));
    if (!tree || tree->horizontalScrollBar()->isVisible())
        return false;
    const QHeaderView& header = *tree->header();
    int used = 0, last = -1;
    for (int visual = 0; visual < header.count(); ++visual) {
        const int logical = header.logicalIndex(visual);
        if (header.isSectionHidden(logical))
            continue;
        used += header.sectionSize(logical);
        last = logical;
    }
    const int column = tree->columnAt(at.x());
    int spare = tree->viewport()->width() - used;
    if (header.stretchLastSection() && last >= 0) {
        if (column == last)
            return false;  // it has what the others leave
        auto* nodes = qobject_cast<kit::NodeTreeView*>(tree);
        spare = nodes ? header.sectionSize(last) - kit::contentWidths(*nodes)[size_t(last)] : 0;
    }
    return spare > tree->fontMetrics().averageCharWidth() * 8;
}

// A long free text (a name, a description, a day's line) may be shortened where its hint shows
// it whole, a figure or a caption never; a table wider than its view shows the texts at its
// edges in part.
bool allowedShortened(QWidget& window, const QString& text, QPointF centre) {
    // A day's figures in the calendar are figures too; a list with room to spare has no reason.
    if (calendarAt(window, centre) && text.contains(QRegularExpression(QStringLiteral("\\d"))))
        return false;
    if (roomToSpare(window, centre))
        return false;
    const QString kept = text.section(QChar(0x2026), 0, 0).trimmed();
    const QString hint = hintAt(window, centre);
    if (!kept.isEmpty() && hint.contains(kept) && hint.size() >= text.size() - 1 &&
        !figureAt(window, centre) && !captionRowAt(window, centre))
        return true;
    // A header's captions scroll with their table.
    for (QWidget* w = window.childAt(centre.toPoint()); w && w != &window; w = w->parentWidget())
        if (auto* header = qobject_cast<QHeaderView*>(w)) {
            auto* table = qobject_cast<QAbstractItemView*>(header->parentWidget());
            return table && table->horizontalScrollBar()->isVisible() && scrollsForWidth(*table);
        }
    QPoint at;
    QAbstractItemView* view = listAt(window, centre, &at);
    if (!view)
        return false;
    // The column the text is in runs past the view's edge.
    bool atEdge = false;
    if (auto* tree = qobject_cast<QTreeView*>(view)) {
        const int column = tree->columnAt(at.x());
        const int left = tree->columnViewportPosition(column);
        atEdge = left < 0 || left + tree->columnWidth(column) > view->viewport()->width();
    }
    return atEdge && view->horizontalScrollBar()->isVisible() && scrollsForWidth(*view);
}

// The width a line edit shows its text in: its contents less its text margins and the buttons
// its actions put inside it.
int textRoomOf(QLineEdit& edit) {
    QStyleOptionFrame panel;
    panel.initFrom(&edit);
    panel.lineWidth = edit.hasFrame() ? edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth,
                                                                  &panel, &edit)
                                      : 0;
    int room = edit.style()->subElementRect(QStyle::SE_LineEditContents, &panel, &edit).width() -
               edit.textMargins().left() - edit.textMargins().right();
    for (const QToolButton* button : edit.findChildren<QToolButton*>(Qt::FindDirectChildrenOnly))
        if (button->isVisible())
            room -= button->width();
    return room;
}

// What the window shows cut or hidden, each fault with the window and the text.
QStringList faultsOf(QWidget& window, const QString& where) {
    QStringList faults;
    const auto fault = [&](const QString& place, const QString& what) {
        faults << where + QStringLiteral(" \u203A ") + place + QStringLiteral(": ") + what;
    };
    const std::vector<kit::TextRecorder::Text> texts = moxel::test::textsOf(window);
    for (const kit::TextRecorder::Text& seen : texts) {
        const QString text = seen.text.trimmed();
        // A text shortened by its painter ends in an ellipsis drawn on its own: the text beside
        // it tells.
        if (text.isEmpty() || text == QString(QChar(0x2026)) ||
            text == QString(kit::TextRecorder::kPicture) || !seen.shown.intersects(seen.drawn))
            continue;  // nothing of it shows: scrolled away or covered
        // Where the visible part of it lies.
        const QPointF centre = seen.shown.intersected(seen.drawn).center();
        if (insideTypedText(window, centre))
            continue;  // what a person typed scrolls in its field
        // A chart shortens its labels, legend and title with three dots.
        const bool elided = text.contains(QChar(0x2026)) ||
                            (text.endsWith(QStringLiteral("...")) && chartAt(window, centre));
        // Cut at a side, or at the top or the bottom by anything but the edge of a scrolled
        // area (a row half out of the view).
        const std::optional<QRectF> scrolled = scrolledAreaAt(window, centre);
        const bool cutAtTop = seen.drawn.top() < seen.shown.top() - 1 &&
                              !(scrolled && seen.shown.top() <= scrolled->top() + 1);
        const bool cutAtBottom = seen.drawn.bottom() > seen.shown.bottom() + 1 &&
                                 !(scrolled && seen.shown.bottom() >= scrolled->bottom() - 1);
        const bool cut = seen.drawn.left() < seen.shown.left() - 1 ||
                         seen.drawn.right() > seen.shown.right() + 1 || cutAtTop || cutAtBottom;
        if ((!elided && !cut) || allowedShortened(window, text, centre))
            continue;
        QString where;
        QPoint inView;
        if (auto* view = listAt(window, centre, &inView); view && qobject_cast<QTreeView*>(view)) {
            auto* tree = static_cast<QTreeView*>(view);
            const int column = tree->columnAt(inView.x());
            auto* nodes = qobject_cast<kit::NodeTreeView*>(view);
            where = QStringLiteral(" [column %1 of %2 px (needs %5) in a view %3 px wide%4]")
                        .arg(column)
                        .arg(tree->columnWidth(column))
                        .arg(view->viewport()->width())
                        .arg(view->horizontalScrollBar()->isVisible() ? ", scrolling" : "")
                        .arg(nodes && column >= 0
                                 ? kit::contentWidths(*nodes)[static_cast<size_t>(column)]
                                 : -1);
        }
        if (elided)
            fault(placeOf(window, centre), QStringLiteral("elided \"%1\"").arg(text) + where);
        else
            fault(placeOf(window, centre),
                  QStringLiteral("cut \"%1\" (%2 x %3 in %4 x %5)")
                      .arg(text)
                      .arg(qRound(seen.drawn.width()))
                      .arg(qRound(seen.drawn.height()))
                      .arg(qRound(seen.shown.intersected(seen.drawn).width()))
                      .arg(qRound(seen.shown.intersected(seen.drawn).height())) +
                      where);
    }
    // The calendar draws its days itself: in a day no text runs into another or under a
    // picture (an entry's icon), and texts on one line keep a space apart.
    std::vector<QRectF> words, pictures;
    std::vector<QString> wordTexts;
    for (const kit::TextRecorder::Text& seen : texts) {
        const QRectF visible = seen.shown.intersected(seen.drawn);
        if (visible.isEmpty() || !calendarAt(window, visible.center()))
            continue;
        if (seen.text == QString(kit::TextRecorder::kPicture)) {
            // Icons, not the lines and backgrounds the day is drawn with.
            if (visible.width() >= 6 && visible.height() >= 6 && visible.width() <= 60 &&
                visible.height() <= 60)
                pictures.push_back(visible);
        } else if (!seen.text.trimmed().isEmpty() && seen.text.trimmed() != QString(QChar(0x2026))) {
            // An ellipsis stands for the rest of the text beside it.
            words.push_back(visible);
            wordTexts.push_back(seen.text.trimmed());
        }
    }
    for (size_t i = 0; i < words.size(); ++i) {
        for (size_t j = i + 1; j < words.size(); ++j) {
            const QRectF& a = words[i];
            const QRectF& b = words[j];
            const bool oneLine = std::abs(a.bottom() - b.bottom()) < 2;
            const double gap = std::max(a.left(), b.left()) - std::min(a.right(), b.right());
            const QRectF both = a.intersected(b);
            if ((both.width() > 1 && both.height() > 1) || (oneLine && gap < 3))
                fault(placeOf(window, a.center()),
                      QStringLiteral("\"%1\" runs into \"%2\"").arg(wordTexts[i], wordTexts[j]));
        }
        for (const QRectF& picture : pictures) {
            // A label drawn on its picture on purpose (an entry's initials on its badge, today's
            // number in its ring) lies wholly inside it.
            const QRectF both = words[i].intersected(picture);
            const bool onPurpose = picture.adjusted(-1, -1, 1, 1).contains(words[i]);
            if (both.width() > 1 && both.height() > 1 && !onPurpose)
                fault(placeOf(window, words[i].center()),
                      QStringLiteral("\"%1\" drawn over a picture").arg(wordTexts[i]));
        }
    }
    // A chart that draws text where the check reads none would hide its faults from it.
    for (QChartView* chart : window.findChildren<QChartView*>()) {
        if (!chart->isVisible() || !drawsText(*chart))
            continue;
        const QRectF area(chart->mapTo(&window, QPoint()), chart->size());
        bool read = false;
        for (const kit::TextRecorder::Text& seen : texts)
            read = read || (seen.text.trimmed().size() > 0 &&
                            seen.text != QString(kit::TextRecorder::kPicture) &&
                            area.intersects(seen.drawn));
        if (!read)
            fault(chart->objectName(), QStringLiteral("a chart whose texts the check cannot read"));
    }
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (!widget->isVisible())
            continue;
        const QString name = widget->objectName().isEmpty()
                                 ? QString::fromLatin1(widget->metaObject()->className())
                                 : widget->objectName();
        if (auto* view = qobject_cast<QAbstractItemView*>(widget);
            view && view->horizontalScrollBar()->isVisible() && !scrollsForWidth(*view))
            fault(name, QStringLiteral("columns hidden behind a horizontal scroll bar"));
        if (auto* view = qobject_cast<kit::NodeTreeView*>(widget))
            for (const QString& column : columnsBehindTheScroll(*view))
                fault(pathOf(window, *view),
                      QStringLiteral("column %1 behind the horizontal scroll bar").arg(column));
        // A field shows one whole line; a text box at least two.
        if ((qobject_cast<QLineEdit*>(widget) &&
             !qobject_cast<QAbstractSpinBox*>(widget->parentWidget()) &&
             !qobject_cast<QComboBox*>(widget->parentWidget())) ||
            qobject_cast<QComboBox*>(widget) || qobject_cast<QAbstractSpinBox*>(widget)) {
            if (widget->height() < widget->minimumSizeHint().height())
                fault(name, QStringLiteral("squeezed to %1 of %2 pixels high")
                                .arg(widget->height())
                                .arg(widget->minimumSizeHint().height()));
        }
        // A field keeps a margin from the window's sides: one that touches them looks cut off.
        if ((qobject_cast<QLineEdit*>(widget) || qobject_cast<QComboBox*>(widget) ||
             qobject_cast<QAbstractSpinBox*>(widget)) &&
            !qobject_cast<QAbstractSpinBox*>(widget->parentWidget()) &&
            !qobject_cast<QComboBox*>(widget->parentWidget()) &&
            !qobject_cast<QAbstractItemView*>(widget->parentWidget()) &&
            !(widget->parentWidget() &&
              qobject_cast<QAbstractItemView*>(widget->parentWidget()->parentWidget()))) {
            const QRect area(widget->mapTo(&window, QPoint()), widget->size());
            if (area.left() < kLeastSideMargin ||
                area.right() > window.width() - 1 - kLeastSideMargin)
                fault(name, QStringLiteral("touches the window's side (%1 to %2 of %3 pixels)")
                                .arg(area.left())
                                .arg(area.right())
                                .arg(window.width()));
        }
        // A field a person types a name or a text into keeps room for ten characters of it
        // beside its buttons.
        if (auto* edit = qobject_cast<QLineEdit*>(widget);
            edit && !edit->isReadOnly() &&
            !qobject_cast<QAbstractSpinBox*>(widget->parentWidget()) &&
            !qobject_cast<QComboBox*>(widget->parentWidget()) &&
            !(edit->alignment() & (Qt::AlignRight | Qt::AlignHCenter))) {
            const int room = textRoomOf(*edit);
            if (room < 10 * edit->fontMetrics().averageCharWidth())
                fault(name, QStringLiteral("squeezed to %1 pixels of text, less than ten "
                                           "characters")
                                .arg(room));
        }
        // A date or number field's own text is no typing: it shows whole, and a date field
        // shows every date whole, whatever its day and month are called.
        if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget)) {
            const QLineEdit* edit = spin->findChild<QLineEdit*>();
            const int room = edit ? edit->width() - 4 : 0;
            QString widest = edit ? edit->text() : QString();
            if (auto* date = qobject_cast<QDateTimeEdit*>(spin))
                for (int month = 1; month <= 12; ++month)
                    for (int day = 22; day <= 28; ++day) {  // every day of the week
                        const QString text = date->locale().toString(
                            QDateTime(QDate(date->date().year(), month, day), date->time()),
                            date->displayFormat());
                        if (edit->fontMetrics().horizontalAdvance(text) >
                            edit->fontMetrics().horizontalAdvance(widest))
                            widest = text;
                    }
            if (edit && edit->fontMetrics().horizontalAdvance(widest) > room)
                fault(name, QStringLiteral("cut \"%1\" (%2 wide in %3)")
                                .arg(widest)
                                .arg(edit->fontMetrics().horizontalAdvance(widest))
                                .arg(room));
        }
        // A number field (right or centre aligned) shows its figure whole: a text wider than its
        // room scrolls, and the cursor then travels less than the text's width across it.
        if (auto* edit = qobject_cast<QLineEdit*>(widget);
            edit && !edit->hasFocus() && !edit->text().isEmpty() &&
            !qobject_cast<QAbstractSpinBox*>(widget->parentWidget()) &&
            !qobject_cast<QComboBox*>(widget->parentWidget()) &&
            (edit->alignment() & (Qt::AlignRight | Qt::AlignHCenter))) {
            const int kept = edit->cursorPosition();
            // The line edit scrolls its text as it paints.
            edit->setCursorPosition(int(edit->text().size()));
            edit->grab();
            const int end = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
            edit->setCursorPosition(0);
            edit->grab();
            const int start = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
            edit->setCursorPosition(kept);
            const int wide = edit->fontMetrics().horizontalAdvance(edit->text());
            if (end - start < wide - 1)
                fault(name, QStringLiteral("cut \"%1\" (%2 wide, %3 shown)")
                                .arg(edit->text())
                                .arg(wide)
                                .arg(end - start));
        }
        if (auto* box = qobject_cast<QAbstractScrollArea*>(widget);
            box && (qobject_cast<QTextEdit*>(widget) || qobject_cast<QPlainTextEdit*>(widget))) {
            const int lines = 2 * box->fontMetrics().lineSpacing();
            if (box->viewport()->height() < lines)
                fault(name, QStringLiteral("squeezed to %1 pixels, less than two lines")
                                .arg(box->viewport()->height()));
        }
        if (auto* bar = qobject_cast<QToolBar*>(widget)) {
            const auto* chevron = bar->findChild<QToolButton*>("qt_toolbar_ext_button");
            if (chevron && chevron->isVisible())
                fault(name, QStringLiteral("commands hidden behind the chevron"));
            // A command on a bar that shows captions shows its own: a picture alone says less.
            for (QAction* command : bar->actions()) {
                const auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(command));
                if (button && button->isVisible() && !command->iconText().isEmpty() &&
                    button->toolButtonStyle() == Qt::ToolButtonIconOnly)
                    fault(name, QStringLiteral("\"%1\" shown without its caption")
                                    .arg(command->iconText().remove(u'&')));
            }
        }
        QWidget* parent = widget->parentWidget();
        if (parent && !widget->isWindow() && !parent->inherits("QAbstractScrollArea") &&
            !parent->inherits("QScrollArea") && parent->objectName() != "qt_scrollarea_viewport" &&
            !parent->rect().contains(widget->geometry()))
            fault(name, QStringLiteral("lies outside its parent %1 (%2,%3 %4x%5 in %6x%7)")
                            .arg(parent->objectName())
                            .arg(widget->x())
                            .arg(widget->y())
                            .arg(widget->width())
                            .arg(widget->height())
                            .arg(parent->width())
                            .arg(parent->height()));
    }
    return faults;
}

// The menus a window drops down: each in the window's font size, its items whole.
QStringList menuFaults(QWidget& window, const QString& where) {
    QStringList faults;
    for (QMenu* menu : window.findChildren<QMenu*>()) {
        if (menu->actions().isEmpty())
            continue;
        menu->ensurePolished();  // as when it first drops down
        const QString name = menu->objectName().isEmpty() ? menu->title() : menu->objectName();
        if (menu->font().pointSizeF() != window.font().pointSizeF())
            faults << where + QStringLiteral(" \u203A menu %1: %2 pt where the window shows %3 pt")
                                  .arg(name)
                                  .arg(menu->font().pointSizeF())
                                  .arg(window.font().pointSizeF());
        menu->resize(menu->sizeHint());
        faults << faultsOf(*menu, where + QStringLiteral(" menu ") + name);
    }
    return faults;
}

// Lets the windows settle: workers done, their results shown, layouts made.
void settle() {
    for (int round = 0; round < 3; ++round) {
        kit::Worker::waitForIdle(20000);
        QCoreApplication::processEvents();
        // A chart lets go of the drawing of an axis it dropped as the event loop does.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
}

}  // namespace

class ScreenTextsTest : public QObject, ShellFixture {
    Q_OBJECT

    std::unique_ptr<TFormMain> form;
    std::map<std::string, int64_t> ids;  // of the entries added to the book, by kind
    bool loginAsked = false;             // the book made has users to choose from
    QStringList faults;

    // `doc` opened on a copy of the demo book at `file`, as its administrator.
    static void openDemoCopy(const QString& file, TDocument& doc) {
        if (!QFile::copy(AppSettings::GetProgramFolder() + "Demo/demo_en.mfd", file))
            qFatal("no demo book");
        if (doc.Open(file) != moxel::DbResult::Ok)
            qFatal("the demo book does not open");
        doc.setCurrentUser(moxel::FixedId::kAdministrator);
    }

    // A copy of the demo book with an entry of every kind the windows show.
    QString bookWithEverything() {
        const QString file = path("Everything.mfd");
        TDocument doc;
        openDemoCopy(file, doc);
        const int32_t today = moxel::DayTime::today();
        const auto accounts = doc.accounts->list();
        const int64_t bank = accounts.back()->id();
        ids["account"] = bank;
        int64_t euro = 0;
        for (const auto& currency : doc.currencies->list())
            if (currency->code == "EUR")
                euro = currency->id();
        moxel::Currency enabled = doc.currencies->get(euro);
        enabled.options.favorite = 1;
        doc.currencies->update(enabled);
        ids["currency"] = euro;
        moxel::Account abroad;
        abroad.accountName = "Euro savings account";
        abroad.currencyId = euro;
        abroad.openingBalance = 1000;
        const int64_t euroAccount = doc.accounts->add(abroad);
        moxel::Transaction transfer;
        transfer.sourceAccountId = bank;
        transfer.destinationAccountId = euroAccount;
        transfer.sourceAmount = 1100;
        transfer.destinationAmount = 1000;
        transfer.date = moxel::DayTime(today - 3, 0);
        transfer.description = "Transfer to the euro account";
        transfer.setComment("Yearly top-up");
        ids["transfer"] = doc.transactions->add(transfer);
        moxel::Transaction bought;
        bought.sourceAccountId = bank;
        bought.sourceAmount = 1341.28;
        bought.destinationAmount = 1341.28;
        bought.date = moxel::DayTime(today - 2, 0);
        bought.description = "Furniture";
        ids["transaction"] = doc.transactions->add(bought);
        // Balances as wide as a large book's: ten digits before the point.
        moxel::Transaction house;
        house.sourceAccountId = bank;
        house.sourceAmount = house.destinationAmount = 1'234'567'890.12;
        house.date = moxel::DayTime(today - 1, 0);
        house.description = "House";
        doc.transactions->add(house);
        moxel::Category category;
        category.categoryName = "Household appliances and repairs";
        category.setParentId(moxel::CategoryDirectory::kCategories);
        ids["category"] = doc.categories->add(category);
        // A long name the reports list with its figures.
        moxel::Transaction repair = bought;
        repair.sourceAmount = repair.destinationAmount = 86.40;
        repair.description = "Washing machine repair";
        repair.categoryId = ids["category"];
        doc.transactions->add(repair);
        moxel::Loan loan;
        loan.title = "Car loan";
        loan.currencyId = accounts.front()->currencyId;
        loan.accountId = bank;
        loan.amount = 12000;
        loan.interestRate = 4.5f;
        loan.isOnceInterest = 0;
        loan.paymentCount = 24;
        loan.date = moxel::DayTime(today - 200, 0);
        ids["loan"] = doc.loans->add(loan);
        for (int month = 1; month <= 2; ++month) {
            moxel::Transaction repayment;
            repayment.sourceAccountId = bank;
            repayment.sourceAmount = repayment.destinationAmount = 523.86;
            repayment.date = moxel::DayTime(today - 200 + 30 * month, 0);
            repayment.description = "Car loan repayment";
            repayment.setLoanId(ids["loan"]);
            doc.transactions->add(repayment);
        }
        moxel::Budget budget;
        budget.title = "Groceries budget";
        budget.currencyId = accounts.front()->currencyId;
        budget.amount = 400;
        ids["budget"] = doc.budgets->addBudget(budget);
        moxel::FiltersSet filters;
        filters.title = "Card spending";
        ids["filters"] = doc.budgets->addFiltersSet(filters);
        moxel::Schedule monthly;
        monthly.kind = moxel::kScheduleMonthly;
        monthly.dayNumber = 1;
        monthly.start = today + 1;
        moxel::Transaction rent;
        rent.sourceAccountId = bank;
        rent.sourceAmount = rent.destinationAmount = 1100;
        rent.description = "Rent";
        ids["template"] = doc.transactions->addTemplate(rent, monthly);
        ids["user"] = moxel::FixedId::kAdministrator;
        // A user whose name is longer than the users window's columns start: renamed, as the
        // action log then names it.
        moxel::User accountant;
        accountant.userName = "Accountant";
        accountant = doc.users->get(doc.users->add(accountant));
        accountant.userName = "Accountant (outside the family)";
        doc.users->update(accountant);
        loginAsked = true;
        if (doc.SaveTo(file) != moxel::DbResult::Ok)
            qFatal("the book cannot be saved");
        return file;
    }

    // A copy of the demo book with an account in a currency that has no rate into the book's
    // own, holding billions: the overview's figures are long and carry the missing rate's sign.
    QString bookWithBigFigures() {
        const QString file = path("Big.mfd");
        TDocument doc;
        openDemoCopy(file, doc);
        const int32_t today = moxel::DayTime::today();
        const int64_t shown = doc.currencies->defaultCurrency();
        int64_t unrated = 0;
        for (const auto& currency : doc.currencies->list())
            if (!unrated && currency->id() != shown && !currency->code.empty() &&
                !doc.currencies->hasRate(currency->id(), shown, today,
                                         moxel::Currencies::RateDate::kBySetting))
                unrated = currency->id();
        if (!unrated)
            qFatal("every currency has a rate");
        moxel::Currency enabled = doc.currencies->get(unrated);
        enabled.options.favorite = 1;
        doc.currencies->update(enabled);
        moxel::Account holdings;
        holdings.accountName = "Holdings";
        holdings.currencyId = unrated;
        const int64_t account = doc.accounts->add(holdings);
        // Before the period and in it: the period's start, end and change are all long.
        for (const auto& [amount, day] :
             {std::pair{2'500'719'671.91, today - 400}, std::pair{10'973'199.38, today}}) {
            moxel::Transaction spent;
            spent.sourceAccountId = account;
            spent.sourceAmount = spent.destinationAmount = amount;
            spent.date = moxel::DayTime(day, 0);
            spent.description = "Acquisition";
            doc.transactions->add(spent);
        }
        if (doc.SaveTo(file) != moxel::DbResult::Ok)
            qFatal("the book cannot be saved");
        return file;
    }

    void openMainWindow(const QString& book, QSize size) {
        form = std::make_unique<TFormMain>();
        form->CommandLine = {book};
        if (loginAsked) {
            // The administrator, chosen at first and without a password, logs in.
            loginAsked = false;
            kit::setNextModalHandler([this](QDialog& login) {
                faults << faultsOf(login, QStringLiteral("login (%1)").arg(login.objectName()));
                auto* ok = login.findChild<QPushButton*>(QStringLiteral("BtOk"));
                if (ok)
                    ok->click();
                return login.result();
            });
        }
        form->show();
        form->ApplicationEventsActivate();
        if (!QTest::qWaitFor([&] { return !form->IsBusy() && form->Document; }, 60000))
            qFatal("the book did not open");
        form->resize(size);
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        settle();
    }

    // The loans page with the loan chosen: its repayments fill the panel beside the list.
    void showRepayments() {
        auto* loans = form->findChild<QWidget*>(QStringLiteral("FrameLoans"));
        auto* listPanel = loans ? loans->findChild<QWidget*>(QStringLiteral("TreePanel")) : nullptr;
        auto* list = listPanel ? listPanel->findChild<kit::NodeTreeView*>(
                                     QStringLiteral("TreeView"), Qt::FindDirectChildrenOnly)
                               : nullptr;
        auto* panel =
            loans ? loans->findChild<QWidget*>(QStringLiteral("RepaymentsRegister")) : nullptr;
        auto* repayments =
            panel ? panel->findChild<kit::NodeTreeView*>(QStringLiteral("TreeView")) : nullptr;
        QVERIFY(list && repayments);
        const QModelIndex loan = list->nodes().indexOfId(ids.at("loan"));
        QVERIFY(loan.isValid());
        list->setCurrentIndex(loan);
        QVERIFY(QTest::qWaitFor([&] { return repayments->model()->rowCount() > 0; }));
        settle();
    }

    // The calendar's menu of the day with the most transactions, opened by a right click on it:
    // each name beside its amount, the day's income and expenses beside their sums.
    void checkDayMenu(const QString& setting) {
        auto* calendar = form->findChild<TFrameCalendar*>();
        QVERIFY(calendar);
        int32_t busiest = calendar->FirstShownDay;
        for (int32_t day = calendar->FirstShownDay; day <= calendar->LastShownDay; ++day)
            if (calendar->Report().transactions(day).size() >
                calendar->Report().transactions(busiest).size())
                busiest = day;
        QVERIFY(!calendar->Report().transactions(busiest).empty());
        const int offset = busiest - calendar->FirstShownDay;
        TCalendarGrid& grid = *calendar->CalendarGrid;
        const int row = offset / TCalendarGrid::kColumns;
        grid.verticalScrollBar()->setValue(row * grid.rowHeight());  // as far as it goes
        const QPoint centre = grid.cellRect(offset % TCalendarGrid::kColumns, row).center();
        QTest::mouseClick(grid.viewport(), Qt::RightButton, {}, centre);
        QTRY_VERIFY(calendar->DetailsMenu->isVisible());
        settle();
        faults << faultsOf(*calendar->DetailsMenu, setting + QStringLiteral(" calendar's day menu"));
        calendar->DetailsMenu->close();
        settle();
    }

    // Opens a dialog through `open`, checks it as it first shows, and closes it.
    void checkDialog(const QString& what, const std::function<void()>& open) {
        bool shown = false;
        kit::setNextModalHandler([&](QDialog& dialog) {
            shown = true;
            if (!QTest::qWaitForWindowExposed(&dialog))
                faults << what + QStringLiteral(": not shown");
            settle();
            faults << faultsOf(dialog, what + QStringLiteral(" (") + dialog.objectName() + u')');
            faults << menuFaults(dialog, what);
            return int(QDialog::Rejected);
        });
        open();
        settle();
        if (!shown)
            faults << what + QStringLiteral(": no dialog opened");
        for (const QString& unanswered : kit::takeUnansweredDialogs())
            faults << what + QStringLiteral(": unanswered ") + unanswered;
    }

    void checkEverything(const QString& setting) {
        for (QAction* page : {form->BtOverview, form->BtTransactions, form->BtCategories,
                              form->BtCalendar, form->BtReports, form->BtPnLReport, form->BtLoans,
                              form->BtBudget}) {
            page->trigger();
            settle();
            if (page == form->BtLoans)
                showRepayments();
            faults << faultsOf(*form, setting + QStringLiteral(" page ") +
                                          page->iconText().remove(u'&'));
            if (page == form->BtCalendar)
                checkDayMenu(setting);
        }
        // The reports page draws a chart of each kind for each of its reports.
        form->BtReports->trigger();
        settle();
        auto* report = form->findChild<QComboBox*>(QStringLiteral("CBReport"));
        QVERIFY(report);
        for (int i = 0; i < report->count(); ++i) {
            report->setCurrentIndex(i);
            settle();
            for (const char* kind : {"BtPieLine", "BtBars", "BtArea"}) {
                auto* button = form->findChild<QToolButton*>(QLatin1String(kind));
                QVERIFY(button);
                if (!button->isEnabled())
                    continue;
                button->click();
                settle();
                faults << faultsOf(*form, setting + QStringLiteral(" reports chart ") +
                                              report->currentText() + u' ' + button->toolTip());
            }
        }
        form->BtOverview->trigger();
        settle();
        faults << menuFaults(*form, setting);
        const std::pair<QString, QAction*> commands[] = {
            {"add transaction", form->BtAddTransaction}, {"users", form->BtUsers},
            {"currencies", form->BtCurrencies},          {"scheduler", form->BtTemplates},
            {"filters", form->BtFilters},                {"action log", form->BtActionLog},
            {"exchange rates", form->BtExchangeRates},   {"reconciliation", form->BtReconciliation},
            {"settings", form->BtSettings},              {"about", form->BtAbout},
            {"calculator", form->BtMenuCalculator},
        };
        for (const auto& [name, command] : commands)
            checkDialog(setting + u' ' + name, [command = command] { command->trigger(); });
        const std::pair<const char*, uint32_t> editors[] = {
            {"account", 409},  {"category", 406}, {"transaction", 2000}, {"transfer", 2000},
            {"template", 1223}, {"filters", 59},   {"budget", 1081},      {"loan", 415},
            {"user", 45},       {"currency", 1084},
        };
        for (const auto& [kind, type] : editors) {
            const int64_t id = ids.at(kind);
            checkDialog(setting + QStringLiteral(" editor of the ") + QLatin1String(kind),
                        [this, type = type, id] {
                            EntryEditors::Open(type, form.get(), *form->Document, id);
                        });
        }
        checkDialog(setting + QStringLiteral(" a user's permissions"), [this] {
            TFormUserPermissions permissions(form.get());
            permissions.Execute(form->Document, moxel::EntryAccessMap{});
        });
        checkDialog(setting + QStringLiteral(" split editor"), [this] {
            TFormSplitTransaction editor(form.get());
            editor.Execute(form->Document, ids.at("transaction"));
        });
        for (const auto& [name, type] : {std::pair{"QIF export", 1}, std::pair{"CSV export", 2}}) {
            checkDialog(setting + u' ' + QLatin1String(name), [this, type = type] {
                kit::FileDialog::setNextFileName(path("export.out"), type);
                form->BtExport->trigger();
            });
        }
        const std::tuple<const char*, const char*, QByteArray> imports[] = {
            // A description wider than a narrow table's column: this table has the room for it.
            {"CSV import", "bank.csv",
             "Date;Description;Amount\n"
             "2024-03-01;Supermarket weekly shop: fruit, vegetables, bread and milk;-52.10\n"
             "2024-03-02;Salary;3200\n"},
            {"QIF import", "bank.qif", "!Type:Bank\nD03/01/2024\nT-52.10\nPSupermarket\n^\n"},
        };
        for (const auto& [name, file, content] : imports) {
            writeFile(path(file), content);
            checkDialog(setting + u' ' + QLatin1String(name), [this, file = file] {
                kit::FileDialog::setNextFileName(path(file));
                form->BtImport->trigger();
            });
        }
    }

  private slots:
    void initTestCase() {
        initProgram();
        EntryEditors::RegisterEntryEditors();
        // As the program starts: menus in the windows' font size.
        kit::popupsTakeTheirParentsFont(*qApp);
        kit::openContextMenusOnShiftF10(*qApp);
    }
    void init() {
        initHome();
        // The shipped language files, as the program finds them beside itself.
        const QDir shipped(
            QString::fromStdString(moxel::test::besideProgram(MOXEL_LANG_FOLDER).string()));
        const QDir lang(AppSettings::GetProgramFolder() + "Lang");
        for (const QString& name : shipped.entryList({"*.txt"}, QDir::Files))
            QFile::copy(shipped.filePath(name), lang.filePath(name));
        Localization::Instance().Init(lang.path(), AppSettings::GetLocalizationFolder(), "English");
        Localization::Instance().SetLanguage("English");
        AppSettings::WriteMainInteger(AppSettings::GetIniFile(), AppSettings::Keys::kStartDate,
                                      45000);
        faults.clear();
    }
    void cleanup() {
        if (form)
            form->Document.reset();  // nothing to save on close
        form.reset();
        cleanupHome();
    }

    void everyTextIsShownWhole_data() {
        QTest::addColumn<int>("fontSize");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("chosenLater");  // in the settings, with the book open
        QTest::newRow("default size") << 0 << QSize(1100, 700) << false;
        QTest::newRow("1100 x 700 at font size 11") << 11 << QSize(1100, 700) << false;
        QTest::newRow("1100 x 700, font size 11 chosen with the book open")
            << 11 << QSize(1100, 700) << true;
    }
    void everyTextIsShownWhole() {
        QFETCH(int, fontSize);
        QFETCH(QSize, size);
        QFETCH(bool, chosenLater);
        if (fontSize && !chosenLater)
            AppSettings::SetFontSize(AppSettings::GetIniFile(), fontSize);
        openMainWindow(bookWithEverything(), size);
        if (chosenLater) {
            // As the settings' OK does: the lists keep the rows they show.
            AppSettings::SetFontSize(AppSettings::GetIniFile(), fontSize);
            form->ApplyTexts();
            settle();
            faults << faultsOf(*form, QStringLiteral("at once page Overview"));
        }
        checkEverything(QString::fromLatin1(QTest::currentDataTag()));
        for (const QString& each : faults) qInfo().noquote() << each;
        QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("%1 texts not shown whole, listed above")
                                                  .arg(faults.size())));
    }

    // The overview's figures stay whole when they are long and carry the missing rate's sign.
    void longFiguresWithoutARateAreShownWhole_data() {
        QTest::addColumn<int>("fontSize");
        QTest::newRow("default size") << 0;
        QTest::newRow("1100 x 700 at font size 11") << 11;
    }
    void longFiguresWithoutARateAreShownWhole() {
        QFETCH(int, fontSize);
        if (fontSize)
            AppSettings::SetFontSize(AppSettings::GetIniFile(), fontSize);
        openMainWindow(bookWithBigFigures(), QSize(1100, 700));
        form->BtOverview->trigger();
        settle();
        auto* end = form->findChild<QLabel*>(QStringLiteral("LbEnd"));
        QVERIFY(end && end->isVisible());
        QVERIFY2(end->text().startsWith(QChar(0x26A0)), qPrintable(end->text()));
        faults << faultsOf(*form, QString::fromLatin1(QTest::currentDataTag()));
        for (const QString& each : faults) qInfo().noquote() << each;
        QVERIFY2(faults.isEmpty(),
                 qPrintable(
                     QStringLiteral("%1 texts not shown whole, listed above").arg(faults.size())));
    }

    // Where the commands' captions find no room, the "More" button offers them by name: its
    // menu names each and runs it.
    void aNarrowToolbarOffersItsCommandsByName() {
        AppSettings::SetFontSize(AppSettings::GetIniFile(), 11);
        openMainWindow(bookWithEverything(), QSize(1100, 700));
        QVERIFY(form->BtMore->isVisible());
        QCOMPARE(form->BtMore->text(), QStringLiteral("More"));
        QCOMPARE(form->BtMore->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        QStringList named;
        for (const QAction* command : form->BtMore->menu()->actions())
            if (command->isVisible() && command->isEnabled())
                named << command->text();
        QCOMPARE(named, (QStringList{"Add transaction", "Sync now"}));
        QVERIFY(!form->AddTransactionItem->isVisible() && !form->SyncItem->isVisible());
        // Wide enough again, each command shows on its own button with its caption.
        form->resize(1500, 700);
        settle();
        QVERIFY(!form->BtMore->isVisible());
        const auto* button = qobject_cast<QToolButton*>(
            form->ToolBar2->widgetForAction(form->AddTransactionItem));
        QVERIFY(button && button->isVisible());
        QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    }

    // Every text the windows ask for without an English default, and every entry type and field
    // the action log names (its columns take their texts by those numbers), is shipped.
    void everyTextAskedForIsShipped() {
        openMainWindow(bookWithEverything(), QSize(1100, 700));
        checkEverything(QStringLiteral("texts"));
        std::set<uint32_t> asked = Localization::Instance().IdsAskedWithoutDefault();
        // The action log: the type of every entry kind it lists and every field such an entry
        // stores, as a new entry of each kind writes them.
        std::vector<std::unique_ptr<moxel::Storage::Entry>> kinds;
        kinds.push_back(std::make_unique<moxel::Account>());
        kinds.push_back(std::make_unique<moxel::Category>());
        kinds.push_back(std::make_unique<moxel::Currency>());
        kinds.push_back(std::make_unique<moxel::FiltersSet>());
        kinds.push_back(std::make_unique<moxel::Budget>());
        kinds.push_back(std::make_unique<moxel::Loan>());
        kinds.push_back(std::make_unique<moxel::User>());
        auto transaction = std::make_unique<moxel::Transaction>();
        transaction->setAlternativeDate(moxel::DayTime(moxel::DayTime::today(), 0));
        kinds.push_back(std::move(transaction));
        kinds.push_back(std::make_unique<moxel::Split>());
        kinds.push_back(std::make_unique<moxel::TemplateTransaction>());
        for (const auto& entry : kinds) {
            moxel::Storage::Block block;
            entry->write(block);
            asked.insert(static_cast<uint32_t>(entry->typeCode()));
            for (const auto& field : block.fields)
                if (field.first > 0)
                    asked.insert(static_cast<uint32_t>(field.first));
        }
        QString error;
        const LanguageFile::TextMap shipped =
            LanguageFile::read(AppSettings::GetProgramFolder() + "Lang/English.txt", &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // A translation credits its translator here; the English texts leave both empty.
        const std::set<uint32_t> emptyInEnglish{10002, 10003};
        QStringList missing;
        for (uint32_t id : asked)
            if (!emptyInEnglish.count(id) &&
                (shipped.find(id) == shipped.end() || shipped.at(id).isEmpty()))
                missing << QString::number(id);
        QVERIFY2(missing.isEmpty(),
                 qPrintable(QStringLiteral("no shipped English text for ") + missing.join(", ")));
    }
};

int main(int argc, char** argv) {
    // A desktop screen of 1600 x 1000: the windows keep the sizes they are given.
    QTemporaryDir config;
    QFile screen(config.filePath("screen.json"));
    if (!screen.open(QIODevice::WriteOnly) ||
        screen.write(R"({"screens": [{"name": "desktop", "x": 0, "y": 0, "width": 1600,
                         "height": 1000, "logicalDpi": 96, "logicalBaseDpi": 96}]})") <
            0)
        return 2;
    screen.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(screen.fileName()));
    QApplication app(argc, argv);
    ScreenTextsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ScreenTextsTest.moc"
