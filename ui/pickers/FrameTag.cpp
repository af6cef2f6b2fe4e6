/*
 * Keeps one include/exclude state in step across Exclude, the items of FilterList, the two menu
 * checks and the painted border. A menu choice or a double click goes through ToggleExclude, which
 * flips the data, calls UpdateColors and then reports to the owner's callback. The chip starts
 * hidden and appears with Setup, which reads Exclude, so the flag has to be in place by then.
 */
#include "ui/pickers/FrameTag.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QToolButton>

#include "kit/Drawing.h"
#include "kit/Theme.h"
#include "services/Localization.h"

namespace {

// In pixels. The icon's strip runs from x = 4 to 22, so the caption's left margin of 18 + 8 = 26
// leaves a gap of 4 after it.
constexpr int kIconSide = 18;

}  // namespace

// Members are initialised in the order the class declares them, and menu_ makes include_ and
// exclude_, so its declaration must stay ahead of theirs.
TFrameTag::TFrameTag(QWidget* owner, std::function<void(TFrameTag*)> onChanged,
                     std::function<void(TFrameTag*)> onDelete)
    : QFrame(owner),
      onChanged_(std::move(onChanged)),
      onDelete_(std::move(onDelete)),
      caption_(new QLabel(this)),
      menuButton_(new QToolButton(this)),
      deleteButton_(new QToolButton(this)),
      menu_(new QMenu(this)),
      include_(menu_->addAction(QString())),
      exclude_(menu_->addAction(QString())) {
    setObjectName("FrameTag");
    caption_->setObjectName("LbCaption");
    deleteButton_->setObjectName("BtDelete");
    menuButton_->setObjectName("BtMenu");
    include_->setCheckable(true);
    exclude_->setCheckable(true);
    menuButton_->setMenu(menu_);
    menuButton_->setPopupMode(QToolButton::InstantPopup);
    menuButton_->setAutoRaise(true);
    // The picture says it drops a menu down; the style's own small arrow would repeat it.
    menuButton_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    Utils::SetSpeedButtonImage(*menuButton_, QStringLiteral("drop-down"));
    menuButton_->hide();
    Utils::SetSpeedButtonImage(*deleteButton_, QStringLiteral("cancel"));
    deleteButton_->setAutoRaise(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kIconSide + 8, 2, 2, 2);
    row->setSpacing(2);
    row->addWidget(caption_);
    row->addWidget(menuButton_);
    row->addWidget(deleteButton_);
    // Qt has already flipped the item's check when this runs, so choosing the ticked item unticks
    // it. UpdateColors therefore sets both checks from Exclude again, even when nothing was
    // toggled. Its setChecked calls do not emit triggered, so they cannot lead back here.
    connect(include_, &QAction::triggered, this, [this] {
        if (Exclude)
            ToggleExclude();
        UpdateColors();
    });
    connect(exclude_, &QAction::triggered, this, [this] {
        if (!Exclude)
            ToggleExclude();
        UpdateColors();
    });
    connect(deleteButton_, &QToolButton::clicked, this, [this] { BtDeleteClick(); });
    ApplyTexts();
    hide();
}

QString TFrameTag::Caption() const {
    return caption_->text();
}

void TFrameTag::ApplyTexts() {
    include_->setText(
        Localization::Translate(QStringLiteral("Accounts"), 616, QStringLiteral("Include")));
    exclude_->setText(
        Localization::Translate(QStringLiteral("Accounts"), 617, QStringLiteral("Exclude")));
    deleteButton_->setToolTip(Localization::TranslateId(6, QStringLiteral("Delete")));
    deleteButton_->setAccessibleName(deleteButton_->toolTip());
    // Comes after the menu texts, because the menu button's tooltip is copied from one of them.
    UpdateColors();
}

void TFrameTag::Setup(const QString& caption, int64_t iconId, int64_t iconValue, bool showMenu) {
    caption_->setText(caption);
    IconId = iconId;
    IconValue = iconValue;
    layout()->setContentsMargins(iconId ? kIconSide + 8 : 6, 2, 2, 2);
    menuButton_->setVisible(showMenu);
    UpdateColors();
    // The size depends on the caption, the margin and whether the menu button shows, so it is
    // taken once all three are settled.
    adjustSize();
    show();
}

void TFrameTag::UpdateColors() {
    include_->setChecked(!Exclude);
    exclude_->setChecked(Exclude);
    // The state in words too, not by the border's colour alone.
    menuButton_->setToolTip((Exclude ? exclude_ : include_)->text());
    menuButton_->setAccessibleName(menuButton_->toolTip());
    update();
}

void TFrameTag::ToggleExclude() {
    Exclude = Exclude ? 0 : 1;
    // Each item is flipped, not set to Exclude, so a mixed list stays mixed: flags 1, 0, 0 become
    // 0, 1, 1.
    for (moxel::FilterItem& item : FilterList) item.exclude = item.exclude ? 0 : 1;
    UpdateColors();
    if (onChanged_)
        onChanged_(this);
}

// The chip neither hides nor frees itself here; removal is left to the callback.
void TFrameTag::BtDeleteClick() {
    if (onDelete_)
        onDelete_(this);
}

void TFrameTag::mouseDoubleClickEvent(QMouseEvent* event) {
    QFrame::mouseDoubleClickEvent(event);
    // A tag chip stands for no condition: there is nothing to include or exclude.
    if (onChanged_)
        ToggleExclude();
}

void TFrameTag::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& palette = QApplication::palette();
    painter.setPen(kit::toQColor(Exclude ? Utils::NegativeColor() : Utils::WindowColor(), palette));
    painter.setBrush(kit::toQColor(Utils::PanelColor(), palette));
    // The one-pixel outline reaches one pixel beyond the rectangle's width and height, so without
    // the -1 the right and bottom edges would be cut off.
    painter.drawRoundedRect(rect().adjusted(0, 0, -1, -1), 6, 6);
    if (IconId != 0)
        Utils::DrawEntryIcon(painter, Utils::IconRect(QRect(4, 0, kIconSide, height()), kIconSide),
                             IconValue, caption_->text(), IconId);
}
