/*
 * Lets a button choose one currency from a flat menu. A click calls DropDown, which asks for the
 * rows if there are none yet; loaded then builds the menu and calls DropDown again to show it.
 * Triggering an item copies the currency, refreshes the caption and reports the id through
 * OnSelect.
 */
#include "ui/pickers/CurrencySearchController.h"

#include <QCursor>
#include <QPushButton>
#include <QToolButton>

#include "accounts/Currencies.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "ui/pickers/PickerRows.h"

// The shared part of both public constructors. It cannot set the caption, because neither Button
// nor SpeedButton is assigned yet; each public constructor stores its own pointer first and then
// calls UpdateText.
TCurrencySearchController::TCurrencySearchController(QAbstractButton* host,
                                                     std::shared_ptr<TDocument> document,
                                                     int64_t currencyId, bool showCode)
    : SearchController(host, kit::TypeAhead{}), ShowCode(showCode), Document(std::move(document)) {
    if (Document)
        Currency = Document->currencies->get(currencyId);
    setLoader(PickerRows::Loader(
        Document, [](const TDocument& d) {
            return d.currencies->sortedList(moxel::Currencies::Shown::kFavourites, 0);
        }));
    connect(host, &QAbstractButton::clicked, this, [this] { DropDown(); });
}

TCurrencySearchController::TCurrencySearchController(QPushButton* button,
                                                     std::shared_ptr<TDocument> document,
                                                     int64_t currencyId, bool showCode)
    : TCurrencySearchController(static_cast<QAbstractButton*>(button), std::move(document),
                                currencyId, showCode) {
    Button = button;
    UpdateText();
}

TCurrencySearchController::TCurrencySearchController(QToolButton* speedButton,
                                                     std::shared_ptr<TDocument> document,
                                                     int64_t currencyId, bool showCode)
    : TCurrencySearchController(static_cast<QAbstractButton*>(speedButton), std::move(document),
                                currencyId, showCode) {
    SpeedButton = speedButton;
    UpdateText();
}

void TCurrencySearchController::UpdateText() {
    // Id 0 gives "none" whatever ShowCode says, so an empty currency never leaves the button
    // blank.
    const QString caption =
        Currency.id() == 0 ? Localization::TranslateId(2030, "none")
                         : QString::fromStdString(ShowCode ? Currency.code : Currency.displayName);
    if (Button)
        Button->setText(caption);
    if (SpeedButton)
        SpeedButton->setText(caption);
}

void TCurrencySearchController::DropDown() {
    // The first click ends here; the menu appears once the rows arrive and loaded calls back with
    // tree() set.
    if (!tree())
        return requestLoad(kDropDown);
    if (Button)
        treeMenu().popupUnder(Button);
    else if (SpeedButton)
        treeMenu().popupAt(QCursor::pos());
}

// The mode is ignored, as this class asks for rows only in order to drop the menu down.
void TCurrencySearchController::loaded(int) {
    treeMenu().clearRows();
    // Only the root's direct children become items, which keeps the menu flat.
    for (const auto& row : tree()->children) {
        QAction* item = treeMenu().addRow(row, 1);
        item->setText(PickerRows::DisplayName(*row));
        // Capturing the shared pointer keeps the row alive for as long as the item can be
        // triggered.
        connect(item, &QAction::triggered, this, [this, row] {
            if (const auto* currency = dynamic_cast<const moxel::Currency*>(row->entry.get()))
                Currency = *currency;
            UpdateText();
            if (OnSelect)
                OnSelect(Currency.id());
        });
    }
    DropDown();
}
