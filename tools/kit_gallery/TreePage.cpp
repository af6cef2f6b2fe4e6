/*
 * Puts a filter box and a four-column tree on one page over generated rows. The constructor sets
 * up the columns, the hooks, the sort order and the rows, but does not hand the rows to the view:
 * showRows does that, so the caller has to call it once, as main does. Typing in the box filters
 * the shared rows in place and then sets the same root again. Edits go through editorFor, whose
 * links write the new value into the row's cells, fill its texts again and repaint.
 */
#include "TreePage.h"

#include <QLineEdit>
#include <QVBoxLayout>

#include "GalleryRows.h"
#include "kit/NodeTreeView.h"
#include "ui/treeview/AmountEditLink.h"
#include "ui/treeview/DateTimeEditLink.h"
#include "ui/treeview/TextEditLink.h"

using namespace gallery;

TreePage::TreePage(int rows, int groupSize, bool keys, QWidget* parent)
    : QWidget(parent), view_(new kit::NodeTreeView(this)), filter_(new QLineEdit(this)) {
    auto* layout = new QVBoxLayout(this);
    filter_->setPlaceholderText("Filter by name");
    filter_->setObjectName("Filter");
    layout->addWidget(filter_);
    layout->addWidget(view_);
    view_->columns().add({kName, "Name", Qt::AlignLeft | Qt::AlignVCenter, 80, true});
    view_->columns().add({kDate, "Date", Qt::AlignLeft | Qt::AlignVCenter, 60, true});
    view_->columns().add({kAmount, "Amount", Qt::AlignRight | Qt::AlignVCenter, 60, true});
    view_->columns().add({kComment, "Comment", Qt::AlignLeft | Qt::AlignVCenter, 60, true});
    view_->setDefaultRowHeight(22);
    view_->setHeaderMenu(true);
    view_->setEditDelay(300);
    view_->hooks().hint = [](moxel::Node& row, int tag) {
        return tag == kName ? QString("Row %1").arg(row.id) : QString();
    };
    // Group rows, kind 3, and the Comment column refuse editing; the other three columns have a
    // matching link in editorFor.
    view_->hooks().canEdit = [](moxel::Node& row, int tag) {
        return row.kind != 3 && tag != kComment;
    };
    view_->hooks().createEditor = [this](moxel::Node& row, int column) {
        return editorFor(row, column);
    };
    // The group stays at the top whatever the order.
    kit::RowOrder order{compareRows, [](const moxel::Node& row, int) { return row.kind == 3; }, {}};
    if (keys)
        order.key = rowKey;
    view_->setRowOrder(order);
    view_->setSortColumn(kName, moxel::SortOrder::kAscending);
    root_ = makeRows(rows, groupSize);
    connect(filter_, &QLineEdit::textChanged, this, [this](const QString& text) {
        filterRows(*root_, text.toStdString());
        showRows();
    });
}

void TreePage::showRows() {
    view_->setRoot(root_);
}

std::unique_ptr<kit::EditLink> TreePage::editorFor(moxel::Node& row, int column) {
    const int tag = view_->columns().tagOf(column);
    // The links copy this lambda because they outlive the call. It still points at the page, so
    // the page must outlive the links.
    auto repaint = [this](moxel::Node& r) {
        fillTexts(r);
        view_->viewport()->update();
    };
    if (tag == kName)
        return std::make_unique<TTextEditLink>(QString::fromUtf8(row.textCells[kName].text.view()),
                                               [repaint](moxel::Node& r, int, const QString& text) {
                                                   r.textCells[kName].text = text.toStdString();
                                                   repaint(r);
                                               });
    if (tag == kDate)
        return std::make_unique<TDateTimeEditLink>(row.numberCells[kDate], false,
                                                   [repaint](moxel::Node& r, int, double value) {
                                                       r.numberCells[kDate] = value;
                                                       repaint(r);
                                                   });
    if (tag == kAmount)
        return std::make_unique<TAmountEditLink>(
            row.numberCells[kAmount], [repaint](moxel::Node& r, int, const QString&, double value) {
                r.numberCells[kAmount] = value;
                repaint(r);
            });
    // Comment has no link of its own, nor would a column added later without a branch above.
    return nullptr;
}
