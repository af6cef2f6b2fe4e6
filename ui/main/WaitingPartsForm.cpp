/*
 * Shows a modal window listing, by section, the changes that wait, and returns the answer as a
 * kit::Button. The constructor builds the widgets once, with the buttons of both audiences;
 * Execute then fills in the texts, shows the buttons that fit the administrator flag, sizes the
 * window and runs it. Each button closes the dialog with its own code, which Execute hands back to
 * the caller.
 */
#include "ui/main/WaitingPartsForm.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "kit/RunModal.h"
#include "kit/WindowGeometry.h"

namespace {

constexpr int kWidth = 560;
constexpr int kHeight = 360;
constexpr int kPictureSide = 32;

// The box creates and owns the button, so the returned pointer must not be deleted by the caller.
QPushButton* button(QDialogButtonBox* box, const QString& name, const QString& text,
                    QDialogButtonBox::ButtonRole role) {
    QPushButton* b = box->addButton(text, role);
    b->setObjectName(name);
    return b;
}

}  // namespace

TFormWaitingParts::TFormWaitingParts(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("TFormWaitingParts"));
    setWindowTitle(QStringLiteral("Changes wait"));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    Picture = new QLabel(this);
    Picture->setObjectName(QStringLiteral("Picture"));
    Picture->setAlignment(Qt::AlignTop);
    top->addWidget(Picture);
    LbText = new QLabel(this);
    LbText->setObjectName(QStringLiteral("LbText"));
    LbText->setWordWrap(true);
    // Plain text keeps any markup characters in the passed text literal.
    LbText->setTextFormat(Qt::PlainText);
    top->addWidget(LbText, 1);
    layout->addLayout(top);

    TvWaiting = new QTreeWidget(this);
    TvWaiting->setObjectName(QStringLiteral("TvWaiting"));
    TvWaiting->setHeaderHidden(true);
    TvWaiting->setRootIsDecorated(true);
    TvWaiting->setUniformRowHeights(true);
    TvWaiting->setSelectionMode(QAbstractItemView::SingleSelection);
    TvWaiting->setAccessibleName(QStringLiteral("What waits"));
    // Keeps about four lines of text in sight when long labels press on the list.
    TvWaiting->setMinimumHeight(TvWaiting->fontMetrics().height() * 4);
    layout->addWidget(TvWaiting, 1);

    LbDetails = new QLabel(this);
    LbDetails->setObjectName(QStringLiteral("LbDetails"));
    LbDetails->setWordWrap(true);
    LbDetails->setTextFormat(Qt::PlainText);
    LbDetails->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(LbDetails);

    auto* buttons = new QDialogButtonBox(this);
    buttons->setObjectName(QStringLiteral("Buttons"));
    BtTakeIn = button(buttons, QStringLiteral("BtTakeIn"), QStringLiteral("&Take in"),
                      QDialogButtonBox::AcceptRole);
    BtDiscard = button(buttons, QStringLiteral("BtDiscard"), QStringLiteral("&Discard…"),
                       QDialogButtonBox::DestructiveRole);
    BtNo = button(buttons, QStringLiteral("BtNo"), QStringLiteral("&No"),
                  QDialogButtonBox::RejectRole);
    BtClose = button(buttons, QStringLiteral("BtClose"), QStringLiteral("&Close"),
                     QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    // The box's own accepted and rejected signals are not connected, so a button added later needs
    // its own connection here to close the dialog.
    connect(BtTakeIn, &QPushButton::clicked, this, [this] { done(kit::Yes); });
    connect(BtDiscard, &QPushButton::clicked, this, [this] { done(kit::Abort); });
    connect(BtNo, &QPushButton::clicked, this, [this] { done(kit::No); });
    connect(BtClose, &QPushButton::clicked, this, [this] { done(kit::Close); });
}

// Can be called again on the same object: texts, list, visible buttons, default button and size
// are all set anew.
kit::Button TFormWaitingParts::Execute(const QString& text, const std::vector<Section>& sections,
                                       const QString& details, bool administrator) {
    Picture->setPixmap(style()
                           ->standardIcon(administrator ? QStyle::SP_MessageBoxQuestion
                                                        : QStyle::SP_MessageBoxWarning)
                           .pixmap(kPictureSide, kPictureSide));
    LbText->setText(text);
    LbDetails->setText(details);
    // A hidden label takes no room in the layout, so this must precede the height calculation
    // below.
    LbDetails->setVisible(!details.isEmpty());
    // However many lines there are, the list holds a bounded number of items: the window lays
    // them out at once.
    TvWaiting->clear();
    for (const Section& section : sections) {
        auto* head = new QTreeWidgetItem(TvWaiting, {section.caption});
        // With a limit of 50, a section of 53 lines would give 50 items and "and 3 more"; one of
        // exactly 50 gets no extra row.
        const qsizetype shown = std::min<qsizetype>(section.lines.size(), kShownLines);
        for (qsizetype i = 0; i < shown; ++i) new QTreeWidgetItem(head, {section.lines[i]});
        if (section.lines.size() > shown)
            new QTreeWidgetItem(head,
                                {QStringLiteral("and %1 more").arg(section.lines.size() - shown)});
        head->setExpanded(true);
    }
    BtTakeIn->setVisible(administrator);
    BtDiscard->setVisible(administrator);
    BtNo->setVisible(administrator);
    BtClose->setVisible(!administrator);
    // Enter should not take in or discard by default. Without an explicit default, the button box
    // would pick its first accept button, BtTakeIn.
    QPushButton* standing = administrator ? BtNo : BtClose;
    standing->setDefault(true);

    // Within the room its screen leaves beside the frame, however long the texts are: the list
    // scrolls, the buttons stay in sight.
    const QWidget* place = parentWidget() ? parentWidget()->window() : this;
    const QScreen* screen = place->screen() ? place->screen() : this->screen();
    const QSize room = kit::WindowGeometry::room(screen->availableGeometry(),
                                                 kit::WindowGeometry::frameMargins(*this));
    setMaximumSize(room);
    const int width = std::min(kWidth, room.width());
    // Brings the layout up to date with the new texts and visibility before it is measured.
    layout()->activate();
    // Wrapped labels grow taller as the window narrows, so the height is asked for at the width
    // chosen above.
    const int wanted = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width)
                                                     : layout()->totalSizeHint().height();
    // With room for 700, a wanted height of 300 becomes 360 and one of 900 becomes 700.
    resize(width, std::min(std::max(wanted, kHeight), room.height()));
    const int result = kit::runModal(*this);
    // Escape or the title bar's close button ends in Rejected, which is 0 and no button's answer;
    // it counts as the harmless choice on show.
    if (result == QDialog::Rejected)
        return administrator ? kit::No : kit::Close;
    return static_cast<kit::Button>(result);
}
