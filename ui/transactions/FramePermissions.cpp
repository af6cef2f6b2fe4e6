/*
 * Draws one user's rights and lets the acting user switch them. Rights holds the state and
 * Grantable the limits: the event filter turns a click or Space on a symbol into a Toggle, which
 * changes Rights and has UpdateLabels derive the symbols' look from it. Code that writes either
 * array directly must call UpdateLabels or Setup afterwards, or the symbols keep showing the old
 * values.
 */
#include "ui/transactions/FramePermissions.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

#include "kit/Drawing.h"
#include "kit/Theme.h"
#include "services/Localization.h"

namespace {

// Layout and painting share this: the icon starts at x = 6 and ends at 24, and the name starts at
// 18 + 10 = 28.
constexpr int kIconSide = 18;

QLabel* NewSymbol(QWidget* parent, const QString& name, const QString& symbol) {
    auto* label = new QLabel(symbol, parent);
    label->setObjectName(name);
    label->setFocusPolicy(Qt::StrongFocus);
    label->setCursor(Qt::PointingHandCursor);
    return label;
}

}  // namespace

TFramePermissions::TFramePermissions(QWidget* owner,
                                     std::function<void(TFramePermissions*)> onDelete)
    : QWidget(owner), onDelete_(std::move(onDelete)) {
    LbName = new QLabel(this);
    LbName->setObjectName(QStringLiteral("LbName"));
    LbViewing = NewSymbol(this, QStringLiteral("LbViewing"), QStringLiteral("👁"));
    LbEditing = NewSymbol(this, QStringLiteral("LbEditing"), QStringLiteral("✎"));
    LbDeleting = NewSymbol(this, QStringLiteral("LbDeleting"), QStringLiteral("🗑"));
    BtDelete = new QToolButton(this);
    BtDelete->setObjectName(QStringLiteral("BtDelete"));
    BtDelete->setAutoRaise(true);
    Utils::SetSpeedButtonImage(*BtDelete, QStringLiteral("cancel"));
    connect(BtDelete, &QToolButton::clicked, this, &TFramePermissions::BtDeleteClick);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kIconSide + 10, 2, 2, 2);
    row->addWidget(LbName, 1);
    for (QLabel* label : {LbViewing, LbEditing, LbDeleting}) {
        label->installEventFilter(this);
        row->addWidget(label);
        row->addSpacing(8);
    }
    row->addWidget(BtDelete);
    // Needs the three symbol labels to exist, so it comes last.
    UpdateLabels();
}

void TFramePermissions::Setup(const QString& caption, int64_t userId, int64_t iconValue) {
    UserId = userId;
    IconValue = iconValue;
    LbName->setText(caption);
    // User 0 gets no icon in paintEvent, so the name moves left from 28 to 8.
    layout()->setContentsMargins(userId ? kIconSide + 10 : 8, 2, 2, 2);
    UpdateLabels();
}

// Only what the acting user may grant can be switched, either way.
void TFramePermissions::Toggle(Right right) {
    // Create and Permissions have bytes in the row but no symbol here, so they cannot be switched
    // directly.
    if (right != View && right != Edit && right != Delete)
        return;
    if (!Grantable[right])
        return;
    const bool wasOn = Rights[right] != 0;
    Rights[right] = wasOn ? 0 : 1;
    // Switching Edit off in 1,1,1,1,1 gives 1,1,0,1,0. Switching it on again sets only its own
    // byte, so Permissions stays 0.
    if (wasOn)
        Rights[Permissions] = 0;
    UpdateLabels();
}

void TFramePermissions::UpdateLabels() {
    const QPalette& palette = QApplication::palette();
    const std::pair<QLabel*, Right> labels[] = {
        {LbViewing, View}, {LbEditing, Edit}, {LbDeleting, Delete}};
    const QString names[] = {Localization::TranslateId(2070, QStringLiteral("Viewing")),
                             Localization::TranslateId(2071, QStringLiteral("Editing")),
                             Localization::TranslateId(2072, QStringLiteral("Deleting"))};
    // Counts along with the labels, so names must keep the same order as that array.
    int i = 0;
    for (const auto& [label, right] : labels) {
        const bool on = Rights[right] != 0;
        QPalette own = label->palette();
        // Without a colour group this sets the disabled colour too, so a right that cannot be
        // granted still shows whether it is on.
        own.setColor(
            QPalette::WindowText,
            kit::toQColor(on ? Utils::SelectedBackColor() : Utils::FaintTextColor(), palette));
        label->setPalette(own);
        // Not by colour alone: the state is in the name and the hint too.
        const QString state = names[i++] + (on ? QStringLiteral(": ✓") : QStringLiteral(": ✗"));
        label->setAccessibleName(state);
        label->setToolTip(state);
        // Toggle checks the same byte itself, so the refusal does not depend on the disabled
        // state.
        label->setEnabled(Grantable[right] != 0);
    }
}

void TFramePermissions::BtDeleteClick() {
    if (onDelete_)
        onDelete_(this);
}

bool TFramePermissions::eventFilter(QObject* watched, QEvent* event) {
    // The filter is installed on the three symbols only, so what is neither of the first two is
    // LbDeleting. Another watched object would be taken for it.
    const Right right = watched == LbViewing ? View : watched == LbEditing ? Edit : Delete;
    if (event->type() == QEvent::MouseButtonRelease) {
        Toggle(right);
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Space) {
            Toggle(right);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TFramePermissions::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor window = kit::toQColor(Utils::WindowColor(), QApplication::palette());
    painter.setPen(window);
    painter.setBrush(window);
    // Children are painted after their parent, so this panel lies behind the labels.
    painter.drawRoundedRect(rect().adjusted(2, 2, -2, -2), 6, 6);
    if (UserId != 0)
        Utils::DrawEntryIcon(painter, Utils::IconRect(QRect(6, 0, kIconSide, height()), kIconSide),
                             IconValue, LbName->text(), UserId);
}
