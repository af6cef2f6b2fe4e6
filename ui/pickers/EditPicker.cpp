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
    keyUp_ = connect(edit, &kit::ButtonedEdit::keyReleased, this, [this](int key) {
        if (key == Qt::Key_Down)
            DropDown();
    });
    connect(edit, &kit::ButtonedEdit::left, this, [this] { UpdateText(); });
    // With a left button, its place shows the chosen entry's icon instead.
    if (edit->leftButtonVisible()) {
        edit->setLeftButton(QString(), false);
        edit->setPaintLeft([this](QPainter& p, QRect box) { PaintIcon(p, box); });
    }
}

void TEditPicker::OnEditChange() {
    if (!tree())
        return requestLoad(kTypeAhead);
    buildMatches(Edit_->text());
}

void TEditPicker::SetTextQuietly(const QString& text) {
    quiet_ = true;
    Edit_->setText(text);
    quiet_ = false;
}

void TEditPicker::loaded(int mode) {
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
    const int h = rect.height();
    const QRect r(QPoint(rect.left() + h / 4, rect.top()),
                  QPoint(rect.right() - h / 2, rect.bottom()));
    const QString name = PickerRows::DisplayName(*row);
    if (kit::DrawnMenu::markOf(&item) <= 0) {
        Utils::DrawImageText(painter, r, name, kit::TextAlignment::kLeft, nullptr, QString());
        return;
    }
    Utils::DrawEntryCell(painter, r, kIconSide, row->entry ? row->entry->icon() : 0, name, row->id,
                         QString(), selected);
    if (const QString note = RowNote(*row); !note.isEmpty()) {
        if (!selected)
            painter.setPen(color(Utils::DimTextColor()));
        Utils::DrawImageText(painter, r, note, kit::TextAlignment::kRight, nullptr, QString());
    }
}

QSize TEditPicker::MeasureItem(const QAction& item) const {
    const auto row = kit::DrawnMenu::rowOf(&item);
    const QFontMetrics metrics(Edit_->font());
    const QString text = PickerRows::DisplayName(*row) + MeasureSuffix(*row);
    const int width = std::max(metrics.horizontalAdvance(text) + 50, Edit_->width() - kIconSide);
    return {width, kRowHeight};
}

void TEditPicker::PaintIcon(QPainter& painter, QRect box) const {
    painter.fillRect(box, color(Utils::WindowColor()));
    if (ChosenId() != 0)
        Utils::DrawEntryIcon(painter, Utils::IconRect(box, kIconSide), ChosenIcon(), ChosenName(),
                             ChosenId());
}
