// How the register draws its cells and which hint each shows.

#include <QPainter>
#include <algorithm>

#include "accounts/Accounts.h"
#include "accounts/Categories.h"
#include "book/Users.h"
#include "kit/Color.h"
#include "kit/Drawing.h"
#include "kit/NodeTreeView.h"
#include "kit/Theme.h"
#include "rows/ColumnTag.h"
#include "services/Document.h"
#include "ui/currencies/MissingRates.h"
#include "ui/register/RegisterRowRules.h"
#include "ui/register/TransactionsFrame.h"

using namespace RegisterRows;
namespace Tag = moxel::ColumnTag;

namespace {

// The same 18 that the header gives Images. Entry and tag icons are drawn at this side, so change
// the two together.
constexpr int kIconSide = 18;

// Maps the row rules' colour to the theme's colour under the given palette. kText leaves the
// switch and shares the final return, which also serves a value outside the enum.
QColor colorFor(CellColor color, const QPalette& palette) {
    switch (color) {
        case CellColor::kFaint:
            return kit::toQColor(Utils::FaintTextColor(), palette);
        case CellColor::kPositive:
            return kit::toQColor(Utils::PositiveColor(), palette);
        case CellColor::kNegative:
            return kit::toQColor(Utils::NegativeColor(), palette);
        case CellColor::kText:
            break;
    }
    return kit::toQColor(Utils::TextColor(), palette);
}

}  // namespace

// Rows with a negative kind get the panel colour across the band. For other rows nothing is
// painted, so what is already there stays.
void TFrameTransactions::DrawBand(QPainter& painter, QRect rect, moxel::Node& row) {
    if (row.kind < 0)
        painter.fillRect(rect, kit::toQColor(Utils::PanelColor(), TreeView->palette()));
}

// Goes from special columns to the general case: each special column draws and returns, and what
// is left is drawn as an entry cell or plain text at the end. The font and pen are set first
// because all those branches draw with the same painter.
void TFrameTransactions::DrawCell(kit::CellPaint& c) {
    moxel::Node& row = c.row;
    c.p.setFont(TreeView->font());
    const CellColor color = ColorOf(row, c.tag);
    // On a selected row plain text keeps the pen the painter came with, while faint, positive and
    // negative figures keep their own colour even there.
    if (!c.selected || color != CellColor::kText)
        c.p.setPen(colorFor(color, TreeView->palette()));
    // Past the check box where the row shows one: the style's text rectangle starts after it.
    const QRect text(QPoint(std::max(c.cell.left() + 4, c.text.left()), c.cell.top() + 2),
                     QPoint(c.cell.right(), c.cell.bottom() - 2));
    auto cellIt = row.textCells.find(c.tag);
    if (cellIt == row.textCells.end())
        return;
    const moxel::TextCell& cell = cellIt->second;
    QString value = QString::fromUtf8(cell.text.view());
    // The sign marks a converted figure that lacked a rate. An empty cell stays empty instead of
    // showing a lone sign.
    if (!value.isEmpty() && ConvertedWithoutRate(row, c.tag))
        value.prepend(MissingRates::Sign());
    const auto align =
        c.align & Qt::AlignRight ? kit::TextAlignment::kRight : kit::TextAlignment::kLeft;
    if (c.tag == Tag::kName) {
        // An empty image name means the row has no picture, and the name then goes on to the
        // general drawing below.
        if (const char* image = DescriptionImage(row); *image) {
            Utils::DrawImageText(c.p, text, value, kit::TextAlignment::kLeft, &Images, image);
            return;
        }
    }
    // Returns with or without a star, so the cell's text is never drawn in this column.
    if (c.tag == Tag::kFavourite) {
        if (IsTransaction(row) && row.favorite)
            Utils::DrawImageText(c.p, text, QString(), kit::TextAlignment::kLeft, &Images,
                                 "star-filled");
        return;
    }
    if (c.tag == Tag::kTags && document) {
        auto t = TransactionOf(row);
        // One tag falls through to the general drawing, which has room for its name. From two on
        // only icons are drawn, and an id the storage does not find is left out.
        if (t && t->tags().size() >= 2) {
            std::vector<Utils::EntryIconItem> icons;
            for (int64_t id : t->tags())
                if (auto tag = document->storage->getCategory(id))
                    icons.push_back({tag->icon(), QString::fromStdString(tag->categoryName), id});
            Utils::DrawEntryIcons(c.p, text, kIconSide, icons);
            return;
        }
    }
    if (c.tag == Tag::kProgress) {
        Utils::DrawProgressBar(c.p, text, 1, NumberCell(row, Tag::kProgress), 0,
                               {true, true, true});
        return;
    }
    if (cell.kind() == moxel::TextCell::kEntry)
        Utils::DrawEntryCell(c.p, text, kIconSide, cell.icon(), value, cell.entryId(), QString(),
                             c.selected);
    else
        Utils::DrawImageText(c.p, text, value, align, nullptr, QString());
}

// The first that applies wins: no hint for an empty cell, the missing rates, the full path of the
// entry, then the cell's own text.
QString TFrameTransactions::CellHint(moxel::Node& row, int tag) const {
    auto it = row.textCells.find(tag);
    if (it == row.textCells.end() || it->second.text.empty())
        return QString();
    if (document && ConvertedWithoutRate(row, tag)) {
        // Only the currencies that went into this figure.
        QStringList pairs;
        for (int64_t currency :
             document->currencies->missingRateCurrencies(CurrenciesWithoutRate(row, tag)))
            pairs << MissingRates::PairName(*document, currency, TotalsCurrencyId);
        const QString hint = MissingRates::Hint(pairs);
        // With no hint text for the pairs, the cell gets its ordinary hint from the code below.
        if (!hint.isEmpty())
            return MissingRates::Sign() + QString::fromUtf8(it->second.text.view()) + u'\n' + hint;
    }
    const int64_t id = it->second.entryId();
    if (document) {
        // The cell shows one entry, so the hint gives its whole path, with the levels parted by "
        // > ". Each group of columns asks the collection its ids belong to.
        switch (tag) {
            case Tag::kCategory:
            case Tag::kFamilyMember:
            case Tag::kPayee:
            case Tag::kProject:
                return QString::fromStdString(document->categories->path(id, " > "));
            case Tag::kAccount:
            case Tag::kSourceAccount:
            case Tag::kDestinationAccount:
                return QString::fromStdString(document->accounts->path(id, " > "));
            case Tag::kUser:
            case Tag::kCreatedBy:
                return QString::fromStdString(document->users->pathName(id, " > "));
            default:
                break;
        }
    }
    return QString::fromUtf8(it->second.text.view());
}
