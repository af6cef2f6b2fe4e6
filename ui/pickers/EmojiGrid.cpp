/*
 * Shows a pop-up grid of the emoji that the emoji font can draw and hands the clicked one to the
 * picked callback. Available works out the list once, and each grid fills itself from it when
 * constructed; PopupUnder then places and shows it.
 */
#include "ui/pickers/EmojiGrid.h"

#include <QFont>
#include <QListWidget>
#include <QRawFont>
#include <QVBoxLayout>

namespace {

// The emoji blocks of Unicode that a picker offers.
constexpr std::pair<char32_t, char32_t> kBlocks[] = {
    {0x1F600, 0x1F64F},  // emoticons
    {0x1F300, 0x1F5FF},  // symbols and pictographs
    {0x1F680, 0x1F6FF},  // transport and map
    {0x1F900, 0x1F9FF},  // supplemental symbols and pictographs
    {0x1FA70, 0x1FAFF},  // symbols and pictographs, extended
    {0x2600, 0x26FF},    // miscellaneous symbols
    {0x2700, 0x27BF},    // dingbats
};

}  // namespace

QString TEmojiGrid::FontFamily() {
    return QStringLiteral("Noto Color Emoji");
}

QStringList TEmojiGrid::Available() {
    // A function-local static: the scan of the font runs at the first call, and its result is kept
    // until the program ends.
    static const QStringList emoji = [] {
        QFont font(FontFamily());
        font.setPixelSize(24);
        const QRawFont raw = QRawFont::fromFont(font);
        QStringList result;
        // The result follows the order of kBlocks, not of code points. Qt may substitute another
        // font for a missing one, so the family name is compared as well; without the emoji font
        // the list stays empty.
        for (const auto& [first, last] : kBlocks)
            for (char32_t point = first; point <= last; ++point)
                if (raw.isValid() && raw.familyName() == FontFamily() &&
                    raw.supportsCharacter(static_cast<uint>(point)))
                    result << QString::fromUcs4(&point, 1);
        return result;
    }();
    return emoji;
}

TEmojiGrid::TEmojiGrid(QWidget* parent) : QFrame(parent, Qt::Popup), list_(new QListWidget(this)) {
    setObjectName(QStringLiteral("EmojiGrid"));
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(list_);
    QFont font(FontFamily());
    font.setPixelSize(24);
    list_->setFont(font);
    list_->setViewMode(QListView::IconMode);
    list_->setResizeMode(QListView::Adjust);
    list_->setMovement(QListView::Static);
    list_->setGridSize(QSize(36, 36));
    list_->setUniformItemSizes(true);
    for (const QString& emoji : Available()) list_->addItem(emoji);
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        // The text is copied first, and the grid closes before the callback runs, so the receiver
        // can open a window of its own.
        const QString emoji = item->text();
        close();
        if (picked)
            picked(emoji);
    });
    resize(400, 300);
}

void TEmojiGrid::PopupUnder(QWidget* widget) {
    // A pop-up is placed in screen coordinates, hence the mapping; for a widget 30 pixels high the
    // grid starts at its left edge, 30 below its top.
    move(widget->mapToGlobal(QPoint(0, widget->height())));
    show();
    list_->setFocus();
}
