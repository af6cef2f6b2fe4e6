#include "ui/pickers/TransactionSearchController.h"

#include <QApplication>
#include <QPainter>
#include <memory>
#include <unordered_set>

#include "accounts/Categories.h"
#include "accounts/Category.h"
#include "kit/Drawing.h"
#include "kit/Theme.h"
#include "services/Document.h"
#include "store/Storage.h"
#include "transactions/Transactions.h"
#include "ui/common/PopupListEx.h"
#include "ui/pickers/PickerRows.h"

namespace {

const moxel::Category* categoryOf(const moxel::Node& row) {
    return dynamic_cast<const moxel::Category*>(row.entry.get());
}

QColor color(TColor c) {
    return kit::toQColor(c, QApplication::palette());
}

}  // namespace

TTransactionSearchController::TTransactionSearchController(
    QLineEdit* edit, std::shared_ptr<TDocument> document,
    std::function<void(std::shared_ptr<moxel::Node>)> onPick)
    : SearchController(edit, kit::TypeAhead{.groups = 3,
                                            .descendingBytes = false,
                                            .limit = kLimit,
                                            .submenus = false,
                                            .deep = false}),
      OnPick(std::move(onPick)),
      EditFont(edit->font()),
      Edit(edit) {
    Document = document;
    // The row's name is the description (the list's own naming); its entry is the category.
    listShown = [](kit::DrawnMenu& menu) { TPopupListEx::Instance().TrackedMenu = &menu; };
    listMenu().draw = [this](QPainter& p, const QAction& item, QRect rect, bool selected) {
        const auto row = kit::DrawnMenu::rowOf(&item);
        p.setFont(EditFont);
        p.setPen(color(selected ? Utils::SelectedTextColor() : Utils::TextColor()));
        p.fillRect(rect, color(selected ? Utils::SelectedBackColor() : Utils::PanelColor()));
        const QRect text = rect.adjusted(rect.height() / 4, 0, 0, 0);
        const moxel::Category* category = categoryOf(*row);
        Utils::DrawEntryCell(p, text, 24, category ? category->iconValue : 0,
                             QString::fromStdString(row->name), row->id,
                             category ? QString::fromStdString(category->categoryName) : QString(),
                             selected);
    };
    listMenu().measure = [this](const QAction&) {
        return QSize(Edit ? Edit->width() - 20 : 0, 34);
    };
    // A list of a million suggestions is walked, not held as rows.
    setLoader(PickerRows::SuggestionsLoader(std::move(document)));
    connect(edit, &QLineEdit::textChanged, this, [this] {
        if (!quiet_)
            FilterSuggestions();
    });
}

void TTransactionSearchController::FilterSuggestions() {
    if (!Loaded())
        return requestLoad(kTypeAhead);
    // An empty text leaves the last suggestions as they are.
    if (!Edit || Edit->text().isEmpty())
        return;
    // The tests take copies, not the controller, and read no live entry: a long list is matched
    // on a worker. The third group is the rows of the categories whose names hold the text.
    offered = [kind = KindFilter](const moxel::Node& row) { return kind == 0 || row.kind == kind; };
    auto holding = std::make_shared<std::unordered_set<const moxel::Storage::Entry*>>();
    if (Document) {
        const QString upper = Edit->text().toUpper();
        for (const auto& category : Document->categories->list())
            if (QString::fromStdString(category->categoryName).toUpper().contains(upper))
                holding->insert(category.get());
    }
    lastGroup = [holding](const moxel::Node& row, const QString&) {
        return row.entry && holding->count(row.entry.get()) > 0;
    };
    buildMatches(Edit->text());
}

void TTransactionSearchController::loaded(int) {
    FilterSuggestions();
}

void TTransactionSearchController::picked(const std::shared_ptr<moxel::Node>& row) {
    if (Edit) {
        quiet_ = true;
        Edit->setText(QString::fromStdString(row->name));
        quiet_ = false;
    }
    if (OnPick)
        OnPick(row);
}
