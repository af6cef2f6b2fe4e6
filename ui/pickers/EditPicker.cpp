/*
 * Runs the edit box, the two menus and the rows' drawing for pickers that supply the choice itself
 * through virtual methods. Typing leads to OnEditChange and the list of matches, the right button
 * or Down to the whole tree; whichever comes first may have to request the rows, and loaded
 * resumes it. Leaving the edit restores the choice or tries to pick the typed name. Text set by
 * the program goes through SetTextQuietly when it must not count as typing.
 */
#include "ui/pickers/EditPicker.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

#include "kit/Drawing.h"
#include "kit/Theme.h"
#include "services/Document.h"
#include "ui/common/PopupListEx.h"
#include "ui/pickers/PickerRows.h"

namespace {

QColor color(TColor c) {
    return kit::toQColor(c, QApplication::palette());
}

constexpr int kIconSide = 18;
constexpr int kRowHeight = 24;

}  // namespace

TEditPicker::TEditPicker(kit::ButtonedEdit* edit, std::shared_ptr<TDocument> document,
                         int64_t ownKind)
    : SearchController(edit, kit::TypeAhead{}),
      Document(std::move(document)),
      Edit_(edit),
      OwnKind(ownKind) {
    nameOf = [](const moxel::Node& row) { return PickerRows::DisplayName(row); };
    for (kit::DrawnMenu* menu : {&treeMenu(), &listMenu()}) {
        // One pair of draw and measure functions serves both menus, so rows look alike in the tree
        // and in the matches.
        menu->draw = [this](QPainter& p, const QAction& item, QRect rect, bool selected) {
            DrawItem(p, item, rect, selected);
        };
        menu->measure = [this](const QAction& item) { return MeasureItem(item); };
    }
    // The typing rule of the program's pop-up list applies to the list of matches only.
    listShown = [](kit::DrawnMenu& menu) { TPopupListEx::Instance().TrackedMenu = &menu; };
    edit->setSelectAllOnEnter(true);
    edit->setToolTipDuration(-1);
    connect(edit, &QLineEdit::textChanged, this, [this] {
        if (!quiet_)
            OnEditChange();
    });
    connect(edit, &kit::ButtonedEdit::rightButtonClicked, this, [this] { DropDown(); });
    // The connection is kept so that DetachKeyUp can cut just this handler.
    keyUp_ = connect(edit, &kit::ButtonedEdit::keyReleased, this, [this](int key) {
        if (key == Qt::Key_Down)
            DropDown();
    });
    connect(edit, &kit::ButtonedEdit::left, this, [this] { LeaveEdit(); });
    // With a left button, its place shows the chosen entry's icon instead.
    if (edit->leftButtonVisible()) {
        edit->setLeftButton(QString(), false);
        edit->setPaintLeft([this](QPainter& p, QRect box) { PaintIcon(p, box); });
    }
}

void TEditPicker::OnEditChange() {
    // Once the rows are there, loaded calls this again and reads the edit afresh, so letters typed
    // during the loading count too.
    if (!tree())
        return requestLoad(kTypeAhead);
    buildMatches(Edit_->text());
}

void TEditPicker::LeaveEdit() {
    // An emptied edit shows the choice again; so does one that names it.
    if (Edit_->text().trimmed().isEmpty() || ShowsChoice()) {
        UpdateText();
        return;
    }
    // A name typed in full is the choice of that entry; anything else stays for the owner's OK.
    if (tree())
        PickTyped();
}

// The comparison is exact. With "Cash" chosen, "cash" does not count as the choice; LeaveEdit then
// lets PickTyped, which ignores case, pick it again, and the usual spelling returns.
bool TEditPicker::ShowsChoice() const {
    const QString text = Edit_->text();
    return text.isEmpty() || (ChosenId() != 0 && text == ChosenName());
}

bool TEditPicker::PickTyped() {
    const QString typed = Edit_->text().trimmed();
    // Noted before loadNow, so that the tree menu is filled here only when this call brought the
    // rows in.
    const bool loaded = tree() != nullptr;
    if (typed.isEmpty() || !loadNow())
        return false;
    if (!loaded)
        FillTreeMenu();
    std::shared_ptr<moxel::Node> found;
    int named = 0;
    // Walks the tree with its own stack instead of recursion. It holds pointers into the children
    // lists, so the tree must not change during the loop.
    std::vector<const moxel::Node::Ptr*> stack;
    for (const auto& child : tree()->children) stack.push_back(&child);
    while (!stack.empty()) {
        const moxel::Node::Ptr& row = *stack.back();
        stack.pop_back();
        // A row without an entry, or one that is not offered, cannot match, but its children are
        // still visited below.
        if (row->entry && (!offered || offered(*row)) &&
            displayName(*row).trimmed().compare(typed, Qt::CaseInsensitive) == 0) {
            // A shared copy, so the row survives even if the owner's reaction to the pick discards
            // the tree.
            found = row;
            ++named;
        }
        for (const auto& child : row->children) stack.push_back(&child);
    }
    // Two entries called "Cash" under different parents count as 2, and the choice is left alone
    // rather than guessed.
    if (named != 1)
        return false;
    picked(found);
    return true;
}

bool TEditPicker::CreateNamed(QWidget*, const QString&) {
    return false;
}

// The edit emits textChanged during setText, so the flag has to be up only around that call.
void TEditPicker::SetTextQuietly(const QString& text) {
    quiet_ = true;
    Edit_->setText(text);
    quiet_ = false;
}

void TEditPicker::loaded(int mode) {
    // The menu must be filled before DropDown shows it.
    FillTreeMenu();
    if (mode == kDropDown)
        DropDown();
    else
        OnEditChange();
}

void TEditPicker::FillTreeMenu() {
    treeMenu().clearRows();
    addMenuItems(tree(), treeMenu(), OwnKind);
}

void TEditPicker::DrawItem(QPainter& painter, const QAction& item, QRect rect,
                           bool selected) const {
    const auto row = kit::DrawnMenu::rowOf(&item);
    painter.setFont(Edit_->font());
    painter.setPen(color(selected ? Utils::SelectedTextColor() : Utils::TextColor()));
    if (!AppSettings::IsDarkMode())
        painter.fillRect(rect, color(selected ? Utils::SelectedBackColor() : Utils::PanelColor()));
    // The margins follow the row height: at 24 pixels, 6 on the left and 12 on the right.
    const int h = rect.height();
    const QRect r(QPoint(rect.left() + h / 4, rect.top()),
                  QPoint(rect.right() - h / 2, rect.bottom()));
    const QString name = PickerRows::DisplayName(*row);
    // Rows with no positive mark get their name alone, without icon or note.
    if (kit::DrawnMenu::markOf(&item) <= 0) {
        Utils::DrawImageText(painter, r, name, kit::TextAlignment::kLeft, nullptr, QString());
        return;
    }
    Utils::DrawEntryCell(painter, r, kIconSide, row->entry ? row->entry->icon() : 0, name, row->id,
                         QString(), selected);
    if (const QString note = RowNote(*row); !note.isEmpty()) {
        // On a selected row the note keeps the selection's text colour set above.
        if (!selected)
            painter.setPen(color(Utils::DimTextColor()));
        Utils::DrawImageText(painter, r, note, kit::TextAlignment::kRight, nullptr, QString());
    }
}

QSize TEditPicker::MeasureItem(const QAction& item) const {
    const auto row = kit::DrawnMenu::rowOf(&item);
    const QFontMetrics metrics(Edit_->font());
    const QString text = PickerRows::DisplayName(*row) + MeasureSuffix(*row);
    // At least the edit's width less the icon: for an edit of 300 and a text of 250, the larger of
    // 300 and 282 is taken.
    const int width = std::max(metrics.horizontalAdvance(text) + 50, Edit_->width() - kIconSide);
    return {width, kRowHeight};
}

void TEditPicker::PaintIcon(QPainter& painter, QRect box) const {
    // Filled even when nothing is chosen, which wipes the icon of an earlier choice.
    painter.fillRect(box, color(Utils::WindowColor()));
    if (ChosenId() != 0)
        Utils::DrawEntryIcon(painter, Utils::IconRect(box, kIconSide), ChosenIcon(), ChosenName(),
                             ChosenId());
}
