#include "ui/pickers/TransactionSearchController.h"

#include <QApplication>
#include <QPainter>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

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
    // The row's name is the description (the list's own naming); its entry is the category.
    // A long list is matched on a worker: it reads the categories under the store's read lock.
    if (document)
        matchGuard = [storage = document->storage]() -> std::shared_ptr<void> {
            return std::make_shared<std::shared_lock<std::shared_mutex>>(storage->readLock());
        };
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
    setLoader(PickerRows::Loader(std::move(document), [](const TDocument& d) {
        return d.transactions->buildDescriptionSuggestions();
    }));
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
    // The tests take copies, not the controller: a long list is matched on a worker.
    offered = [kind = KindFilter](const moxel::Node& row) { return kind == 0 || row.kind == kind; };
    // Asked for each suggestion that matched no other way: answered once per category.
    lastGroup = [answers = std::make_shared<std::unordered_map<int64_t, bool>>()](
                    const moxel::Node& row, const QString& text) {
        const moxel::Category* category = categoryOf(row);
        if (!category)
            return false;
        const auto [it, fresh] = answers->try_emplace(category->id(), false);
        if (fresh)
            it->second = QString::fromStdString(category->categoryName).toUpper().contains(text);
        return it->second;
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
